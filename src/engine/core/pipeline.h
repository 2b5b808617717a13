// Render pipelines: an ordered set of nodes whose first node's body does the
// work. A pipeline is created empty, locked, filled with nodes, unlocked
// (which checks, orders and initialises them and lays out the cluster slots
// of its packet), then executed. The pipeline module is engine module 0x409.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/memory.h"

struct Pipeline;
struct PipelineNode;
struct PipelineHeap;
struct RequirementTable;

// A kind of data that travels between nodes.
struct ClusterDefinition {
    const char* name;
    std::uint32_t defaultStride;
    std::uint32_t defaultAttributes;  // carried in the pipeline's cluster records
};

// A cluster a node works on.
struct ClusterOfInterest {
    const ClusterDefinition* cluster;
    std::uint32_t forcePresent;  // non-zero: the node's table always lists it
    std::uint32_t minimumStride;
    std::uint32_t attributes;
};

// Input requirements, one per cluster of interest.
constexpr std::uint32_t clusterNotWanted = 0;
constexpr std::uint32_t clusterRequired = 1;
constexpr std::uint32_t clusterOptional = 2;

// What an output does to a cluster.
constexpr std::uint32_t clusterPassedThrough = 0;
constexpr std::uint32_t clusterSupplied = 1;
constexpr std::uint32_t clusterInvalidated = 2;

struct NodeOutput {
    const char* name;
    const std::uint32_t* clusterModes;  // per cluster of interest
    std::uint32_t defaultMode;          // for every other cluster
};

struct PipelineExecuteParams {
    void* data;
    Pipeline* pipeline;
};

struct NodeDefinition {
    const char* name;
    bool (*body)(PipelineNode* node, const PipelineExecuteParams* params);
    bool (*nodeInit)(NodeDefinition* definition);  // use count 0 -> 1
    void (*nodeTerm)(NodeDefinition* definition);  // back to 0
    bool (*pipelineNodeInit)(PipelineNode* node);
    void (*pipelineNodeTerm)(PipelineNode* node);
    bool (*pipelineNodeConfig)(PipelineNode* node, Pipeline* pipeline);
    void* reserved;
    std::uint32_t clusterCount;  // at most 32
    const ClusterOfInterest* clusters;
    const std::uint32_t* inputRequirements;
    std::uint32_t outputCount;  // at most 32
    const NodeOutput* outputs;
    std::uint32_t privateDataSize;
    void* reserved2;
    std::uint32_t useCount;
};

constexpr std::uint32_t pipelineMaxOutputs = 32;
constexpr std::uint32_t pipelineMaxClusters = 32;
constexpr std::uint32_t pipelineMaxNodes = 64;
constexpr std::uint32_t pipelineNoOutput = 0xFFFFFFFFu;

struct PipelineClusterRecord {
    const ClusterDefinition* cluster;
    std::uint32_t attributes;
};

struct PipelineNode {
    NodeDefinition* definition;
    std::uint32_t outputCount;
    std::uint32_t outputs[pipelineMaxOutputs];  // node indices, pipelineNoOutput when not connected
    // Laid out by unlock.
    PipelineClusterRecord** slotClusters;  // per slot
    std::uint32_t* continuationMasks;      // slot count + 1
    void* privateData;
    std::uint32_t* interestSlots;  // per cluster of interest, 0xFFFFFFFF when none
    RequirementTable* unlockRecord;
    void* data;  // owned by the node, freed when it is removed
    std::uint32_t dataSize;
    bool initialised;
};

// A slot of a packet: the cluster data travelling between nodes.
constexpr std::uint32_t packetSlotNotOwned = 0x2;
struct PipelinePacketSlot {
    void* data;
    std::uint32_t flags;
    std::uint32_t active;
    std::uint32_t stride;
    std::uint32_t count;
};

struct PipelinePacket {
    std::uint16_t flags;
    std::uint16_t slotCount;
    Pipeline* pipeline;
    PipelineClusterRecord** slotClusters;  // of the node the packet is at
    std::uint32_t outputMask;
    PipelinePacketSlot* slots() { return reinterpret_cast<PipelinePacketSlot*>(this + 1); }
};

// A cluster the pipeline needs from its caller; key is the cluster's order of
// first appearance in the pipeline, so that the records sort reproducibly.
struct PipelineRequirement {
    std::uint32_t key;
    std::uint32_t requirement;
    std::uint32_t slot;
    const ClusterDefinition* cluster;
};

struct Pipeline {
    std::uint32_t locked;
    std::uint32_t nodeCount;
    PipelineNode* nodes;
    std::uint32_t slotCount;
    std::uint32_t packetState;
    PipelinePacket* packet;
    std::uint32_t inputRequirementCount;
    PipelineRequirement* inputRequirements;
    void* block;
    std::size_t blockSize;
    std::uint32_t entryNode;
    std::uint32_t kind;  // 1 immediate mode and atomics, 2 world sectors
    std::uint32_t pluginId;
    std::uint32_t pluginData;
};

constexpr std::uint32_t pipelineKindImmediate = 1;

// Module data, in the instance.
constexpr int pipelineDriverConfigWords = 11;
struct PipelineModuleData {
    FreeList* pipelines;
    std::uint32_t maxNodes;
    std::uint32_t driverConfig[pipelineDriverConfigWords];
    PipelineHeap* heap;
    std::uint32_t opened;
    Pipeline* currentPipeline;
    void* currentData;
};
void* pipelineModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* pipelineModuleClose(void* instance, std::int32_t offset, std::int32_t size);
bool pipelineModuleIsOpen();

PipelineHeap* pipelineGetExecutionHeap();
// The driver configuration record; false with {1, 0x80000018} unless the
// engine is started.
bool pipelineGetDriverConfig(std::uint32_t* out);

// Errors are posted with module 1.
Pipeline* pipelineCreate();
void pipelineDestroy(Pipeline* pipeline);
Pipeline* pipelineLock(Pipeline* pipeline);
// Appends a chain of nodes, null-terminated; each is fed from the previous
// node's first output when that is unconnected. The first new index goes to
// firstIndex when given.
Pipeline* pipelineAddNodes(Pipeline* pipeline, std::uint32_t* firstIndex, NodeDefinition* definition, ...);
Pipeline* pipelineUnlock(Pipeline* pipeline);
// The first node after `after` (or from the start) whose definition has the
// name; null and -1 when none.
PipelineNode* pipelineFindNode(Pipeline* pipeline, const char* name, PipelineNode* after, std::int32_t* index);
Pipeline* pipelineExecute(Pipeline* pipeline, void* data, bool resetHeap);
Pipeline* pipelineRemoveNode(PipelineNode* node, Pipeline* pipeline);

// Scratch of unlock: from the low or the high end; 0 with {1, 0x80000013}
// when the ends would cross.
void* pipelineHeapAllocLow(std::size_t size);
void* pipelineHeapAllocHigh(std::size_t size);

// The packet of the pipeline being executed moves to the node behind output
// k of `node`; null for an unconnected output.
PipelineNode* pipelinePacketDispatch(PipelinePacket* packet, PipelineNode* node, std::uint32_t output);
// Gives the data of every active slot that owns its data back to the heap.
void pipelinePacketRelease(PipelinePacket* packet);

// Sorts records in place by an unsigned 32-bit key at keyOffset, for keys in
// [minKey, limitKey).
void radixSortRecords(void* base, std::uint32_t count, std::uint32_t stride, std::uint32_t keyOffset,
                      std::uint32_t minKey, std::uint32_t limitKey);

// Error codes of the pipelines (module 1).
constexpr std::uint32_t pipelineErrorCycle = 28;
constexpr std::uint32_t pipelineErrorRequiredInvalidated = 29;
constexpr std::uint32_t pipelineErrorClusterTwice = 30;
constexpr std::uint32_t pipelineErrorNoClusterDefinition = 31;
constexpr std::uint32_t pipelineErrorNoRoom = 32;
constexpr std::uint32_t pipelineErrorUnreached = 34;
constexpr std::uint32_t pipelineErrorBadEntry = 36;
constexpr std::uint32_t pipelineErrorTooManyClusters = 40;
constexpr std::uint32_t pipelineErrorTooManyOutputs = 41;
constexpr std::uint32_t pipelineErrorTooManyNodes = 42;
constexpr std::uint32_t pipelineErrorNotLocked = 52;
constexpr std::uint32_t pipelineErrorDriverConfig = 0x80000018u;
