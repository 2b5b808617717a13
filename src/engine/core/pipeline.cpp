/*
 * Builds, checks and runs pipelines, which are graphs of nodes that pass a packet of data clusters
 * along their outputs. A locked pipeline can be given nodes; unlocking sorts them so that feeders
 * come first, works out which clusters each node needs, gives every travelling cluster a packet
 * slot and then runs the nodes' init and config callbacks. Execution calls only the first node's
 * body, and bodies move on through pipelinePacketDispatch, which drops clusters that do not
 * continue. Nodes and run-time tables share one block per pipeline, which may move when it grows,
 * so node pointers do not outlast an unlock. The scratch bounds and the module data are shared by
 * all pipelines, so two unlocks must not overlap.
 */
#include "engine/core/pipeline.h"

#include <cstdarg>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/pipeline_heap.h"

// One requirement of a node for a cluster, while a pipeline is unlocked.
struct RequirementEntry;
struct ClusterGroup;

// Lives in the high end of the scratch area and is meaningful only while layOutClusters runs. Each
// node has at most one entry per cluster, since addEntry looks for an existing one first.
struct RequirementEntry {
    const ClusterDefinition* cluster;
    std::uint32_t requirement;  // 0 present only, 1 required, 2 optional
    std::uint32_t analysis;
    ClusterGroup* group;
    RequirementEntry* nextInGroup;
    RequirementTable* table;
    // A cluster leaving along outputs 0 and 2 has mask 1 + 4 = 5. The mask is later copied into
    // the node's continuationMasks.
    std::uint32_t outputMask;  // bit k: the cluster leaves the node along output k
    std::uint32_t slot;
    PipelineNode* node;
};

// One per node, reached through node->unlockRecord. The capacity is the number of distinct
// clusters in the pipeline, enough for one entry each; slotMask collects the slots already given
// to this node's entries.
struct RequirementTable {
    std::uint32_t count;
    std::uint32_t capacity;
    std::uint32_t slotMask;
    RequirementEntry* entries;
    PipelineNode* node;
};

// A cluster as it travels from node to node: groups joined into one chain
// under a root.
struct ClusterGroup {
    // Entries are chained through nextInGroup; merged groups hang behind their root through
    // nextInChain. Only roots stay on the nextInList chain, and parent is null for a root.
    RequirementEntry* first;
    ClusterGroup* nextInChain;
    ClusterGroup* nextInList;
    ClusterGroup* parent;
};

namespace {

constexpr std::uint32_t hintPipelineList = 0x40409;
constexpr std::uint32_t hintPipeline = 0x30409;
constexpr std::uint32_t hintBlock = 0x30409;
constexpr std::uint32_t hintScratch = 0x10409;
constexpr std::uint32_t noSlot = 0xFFFFFFFFu;
constexpr std::size_t heapHeader = sizeof(PipelineHeapBlock);
constexpr std::uint32_t defaultDriverConfig[pipelineDriverConfigWords] = {7, 2, 5, 6, 0, 1, 1, 2,
                                                                         0xFFFFFFFFu, 0, 0xFFFFFFFFu};

// Set by pipelineModuleOpen; every later look-up of the module data depends on it.
std::int32_t moduleOffset = -1;

// The scratch area of the unlock in progress.
std::uint8_t* scratchLow = nullptr;
// The free room lies between scratchLow and scratchHigh: run-time tables grow up from below,
// analysis records down from above. Both are null outside layOutClusters, which makes the two
// allocators refuse.
std::uint8_t* scratchHigh = nullptr;

PipelineModuleData* moduleData()
{
    return static_cast<PipelineModuleData*>(renderEnginePluginData(moduleOffset));
}

void fail(std::uint32_t code)
{
    errorPostCode(engineCoreModuleId, code);
}

std::size_t roundUp(std::size_t size)
{
    // Pointer-sized steps keep every table naturally aligned.
    return (size + alignof(void*) - 1) & ~(alignof(void*) - 1);
}

std::size_t nodeArrayBytes()
{
    return roundUp(pipelineMaxNodes * sizeof(PipelineNode));
}

// A superblock counts as unused when the block behind its leading one is free and spans everything
// but three headers. Anything else, such as a smaller free block after a split, means that
// something is allocated.
bool heapHoldsAllocations(const PipelineHeap* heap)
{
    for (PipelineSuperBlock* sb = heap->firstSuperBlock; sb; sb = sb->next) {
        auto* lead = reinterpret_cast<const PipelineHeapBlock*>(sb->dataStart);
        const PipelineHeapBlock* free = lead->next;
        if (!free || !free->entry || free->size != sb->size - 3 * heapHeader)
            return true;
    }
    return false;
}

// Undoes the initialisation of one node: its own term callback first, then the definition's
// nodeTerm once no initialised node uses that definition. The initialised flag makes a repeated
// call do nothing, so callers can run it over nodes that were never set up.
void finaliseNode(PipelineNode* node)
{
    if (!node->initialised)
        return;
    NodeDefinition* def = node->definition;
    if (def->pipelineNodeTerm)
        def->pipelineNodeTerm(node);
    if (def->useCount > 0 && --def->useCount == 0 && def->nodeTerm)
        def->nodeTerm(def);
    node->initialised = false;
}

std::int32_t interestIndex(const NodeDefinition* def, const ClusterDefinition* cluster)
{
    for (std::uint32_t j = 0; j < def->clusterCount; ++j)
        if (def->clusters[j].cluster == cluster)
            return static_cast<std::int32_t>(j);
    return -1;
}

// Tells what happens to a cluster on one output. A mode given for a cluster the node names wins;
// any other cluster takes the output's default mode; a definition without an output table lets
// everything pass.
std::uint32_t outputMode(const PipelineNode* node, std::uint32_t output, const ClusterDefinition* cluster)
{
    const NodeDefinition* def = node->definition;
    if (!def->outputs || output >= def->outputCount)
        return clusterPassedThrough;
    const NodeOutput& out = def->outputs[output];
    std::int32_t j = interestIndex(def, cluster);
    if (j >= 0 && out.clusterModes)
        return out.clusterModes[j];
    return out.defaultMode;
}

RequirementEntry* findEntry(RequirementTable* table, const ClusterDefinition* cluster)
{
    for (std::uint32_t i = 0; i < table->count; ++i)
        if (table->entries[i].cluster == cluster)
            return &table->entries[i];
    return nullptr;
}

// Adds or strengthens an entry: a required need outweighs an optional one.
RequirementEntry* addEntry(RequirementTable* table, const ClusterDefinition* cluster, std::uint32_t requirement)
{
    if (RequirementEntry* e = findEntry(table, cluster)) {
        // The values cannot simply be compared, as required is 1 and optional 2. An optional need
        // followed by a required one becomes required; the other way round the entry stays
        // required.
        if (requirement == clusterRequired || (requirement == clusterOptional && e->requirement == 0))
            e->requirement = requirement;
        return e;
    }
    if (table->count >= table->capacity)
        return nullptr;
    RequirementEntry* e = &table->entries[table->count++];
    *e = RequirementEntry{cluster, requirement, 0, nullptr, nullptr, table, 0, noSlot, table->node};
    return e;
}

// The parent links are not shortened, so the walk takes as many steps as groups were joined on top
// of each other.
ClusterGroup* rootOf(ClusterGroup* g)
{
    while (g->parent)
        g = g->parent;
    return g;
}

// Restores the node array as it was before the unlock began.
void restoreNodes(Pipeline* p, const PipelineNode* saved, std::uint32_t count, std::uint32_t entry)
{
    std::memcpy(p->nodes, saved, count * sizeof(PipelineNode));
    p->nodeCount = count;
    p->entryNode = entry;
    p->locked = 1;
}

bool growBlock(Pipeline* p, std::size_t size)
{
    // The block only ever grows. A later lock therefore finds enough room and leaves the nodes
    // where they are.
    if (p->block && p->blockSize >= size)
        return true;
    // On failure the old block is still valid and still owned by the pipeline, so its fields are
    // left untouched.
    void* block = engineRealloc(p->block, size, hintBlock | (p->block ? memoryHintResize : 0));
    if (!block) {
        fail(errorOutOfMemory);
        return false;
    }
    // Only a first block is zeroed; after a resize the added bytes are undefined until
    // layOutClusters clears them.
    if (!p->block)
        std::memset(block, 0, size);
    p->block = block;
    p->blockSize = size;
    // The resize may have moved the block, so the node pointer is renewed here and node pointers
    // held by callers are no longer valid.
    p->nodes = static_cast<PipelineNode*>(block);
    return true;
}

// The cluster analysis and the run-time tables (unlock step 6).
bool layOutClusters(Pipeline* p, const ClusterDefinition* const* distinct, std::uint32_t distinctCount)
{
    // Runs on nodes already sorted by pipelineUnlock, so every output leads to a higher index.
    // Needs are gathered from the last node back, the outputs each cluster leaves by from the
    // first node on, then connected entries are joined into groups and each group chain gets a
    // slot. Returning false can leave tables half filled; the caller then restores the node array.
    std::uint32_t n = p->nodeCount;
    PipelineNode* nodes = p->nodes;
    for (std::uint32_t i = 0; i < n; ++i)
        nodes[i].unlockRecord = nullptr;

    // Requirements travel up from the last node to the first.
    for (std::uint32_t i = n; i-- > 0;) {
        // All targets of this node have higher indices, so their tables are already complete when
        // they are read below.
        PipelineNode* node = &nodes[i];
        auto* table = static_cast<RequirementTable*>(pipelineHeapAllocHigh(sizeof(RequirementTable)));
        auto* entries = static_cast<RequirementEntry*>(
            pipelineHeapAllocHigh(sizeof(RequirementEntry) * (distinctCount ? distinctCount : 1)));
        if (!table || !entries) {
            fail(pipelineErrorNoRoom);
            return false;
        }
        *table = RequirementTable{0, distinctCount, 0, entries, node};
        node->unlockRecord = table;
        for (std::uint32_t k = 0; k < node->outputCount; ++k) {
            std::uint32_t t = node->outputs[k];
            if (t == pipelineNoOutput)
                continue;
            RequirementTable* below = nodes[t].unlockRecord;
            for (std::uint32_t r = 0; r < below->count; ++r) {
                const RequirementEntry& R = below->entries[r];
                if (R.requirement != clusterRequired && R.requirement != clusterOptional)
                    continue;
                // A passed need becomes this node's own need. A supplied one ends here, because
                // this node produces the cluster. If the output invalidates the cluster, an
                // optional need is dropped, but a required one could never be met and the unlock
                // fails.
                switch (outputMode(node, k, R.cluster)) {
                case clusterPassedThrough:
                    addEntry(table, R.cluster, R.requirement);
                    break;
                case clusterSupplied:
                    break;
                default:
                    if (R.requirement == clusterRequired) {
                        fail(pipelineErrorRequiredInvalidated);
                        return false;
                    }
                    break;
                }
            }
        }
        const NodeDefinition* def = node->definition;
        // inputRequirements runs parallel to clusters. Adding the node's own needs after those
        // from below lets addEntry keep the stronger of the two.
        for (std::uint32_t j = 0; def->inputRequirements && j < def->clusterCount; ++j) {
            std::uint32_t req = def->inputRequirements[j];
            if (req == clusterRequired || req == clusterOptional)
                addEntry(table, def->clusters[j].cluster, req);
        }
    }

    // Entries of clusters that leave each node, and where they go.
    for (std::uint32_t i = 0; i < n; ++i) {
        PipelineNode* node = &nodes[i];
        RequirementTable* table = node->unlockRecord;
        const NodeDefinition* def = node->definition;
        // Forced clusters get an entry without a need, so they receive a slot here but ask nothing
        // of the nodes above.
        for (std::uint32_t j = 0; j < def->clusterCount; ++j)
            if (def->clusters[j].forcePresent && !findEntry(table, def->clusters[j].cluster))
                addEntry(table, def->clusters[j].cluster, 0);
        for (std::uint32_t k = 0; k < node->outputCount; ++k) {
            std::uint32_t t = node->outputs[k];
            if (t == pipelineNoOutput)
                continue;
            // The target has not had its turn in this loop, so its table still holds nothing but
            // needs; entries that are merely present are added when the loop reaches it.
            RequirementTable* below = nodes[t].unlockRecord;
            for (std::uint32_t r = 0; r < below->count; ++r) {
                const ClusterDefinition* cluster = below->entries[r].cluster;
                std::uint32_t mode = outputMode(node, k, cluster);
                if (mode == clusterPassedThrough) {
                    if (RequirementEntry* e = findEntry(table, cluster))
                        e->outputMask |= 1u << k;
                } else if (mode == clusterSupplied) {
                    // A supplied cluster may have no entry here, because the upward pass stopped
                    // its need at this node. It gets one that is only present, so that the
                    // supplier too has a slot to write to.
                    RequirementEntry* e = findEntry(table, cluster);
                    if (!e)
                        e = addEntry(table, cluster, 0);
                    if (e)
                        e->outputMask |= 1u << k;
                }
            }
        }
    }

    // Groups: one root group for each cluster as it travels.
    ClusterGroup* groups = nullptr;
    for (std::uint32_t i = 0; i < n; ++i) {
        PipelineNode* node = &nodes[i];
        RequirementTable* table = node->unlockRecord;
        for (std::uint32_t e = 0; e < table->count; ++e) {
            RequirementEntry& entry = table->entries[e];
            // Feeders come earlier in the order and have already drawn the entries they feed into
            // their groups. An entry without a group is therefore where a cluster begins its way,
            // by being supplied, forced or expected from the caller.
            if (entry.group)
                continue;
            auto* g = static_cast<ClusterGroup*>(pipelineHeapAllocHigh(sizeof(ClusterGroup)));
            if (!g) {
                fail(pipelineErrorNoRoom);
                return false;
            }
            *g = ClusterGroup{&entry, nullptr, groups, nullptr};
            groups = g;
            entry.group = g;
        }
        for (std::uint32_t k = 0; k < node->outputCount; ++k) {
            std::uint32_t t = node->outputs[k];
            if (t == pipelineNoOutput)
                continue;
            RequirementTable* below = nodes[t].unlockRecord;
            for (std::uint32_t r = 0; r < below->count; ++r) {
                RequirementEntry& F = below->entries[r];
                // An entry that is only present at the target takes nothing from above and starts
                // a group of its own there.
                if (F.requirement == 0)
                    continue;
                RequirementEntry* E = findEntry(table, F.cluster);
                // The cluster must really leave by this output; otherwise the two entries are
                // unrelated and may use different slots.
                if (!E || !(E->outputMask & (1u << k)))
                    continue;
                // The target already belongs to a group when several paths meet. If nodes 1 and 2
                // both supply a cluster to node 3, node 1 draws the entry of node 3 into its
                // group, and node 2's group is then chained behind that one. Both suppliers so end
                // up writing to the same slot, where node 3 reads.
                if (F.group) {
                    ClusterGroup* rootF = rootOf(F.group);
                    ClusterGroup* rootE = rootOf(E->group);
                    // Joining a chain to itself would close it into a ring, and the walks over
                    // nextInChain would not end.
                    if (rootF == rootE)
                        continue;
                    ClusterGroup* last = rootF;
                    while (last->nextInChain)
                        last = last->nextInChain;
                    last->nextInChain = rootE;
                    rootE->parent = rootF;
                    // A joined group must leave the list of roots, or the slot loop would handle
                    // it a second time and give it a slot of its own.
                    for (ClusterGroup** link = &groups; *link; link = &(*link)->nextInList) {
                        if (*link == rootE) {
                            *link = rootE->nextInList;
                            break;
                        }
                    }
                } else {
                    F.group = E->group;
                    F.nextInGroup = E->group->first;
                    E->group->first = &F;
                }
            }
        }
    }

    // Slots: the lowest one free at every node a root group's chain visits.
    std::uint32_t slotCount = 0;
    for (ClusterGroup* root = groups; root; root = root->nextInList) {
        // Collects the slots taken at all nodes the chain visits. With masks 0001 and 0100 the
        // union is 0101, so slot 1 is the lowest free everywhere. Clusters that never meet at a
        // node can share a slot number.
        std::uint32_t used = 0;
        for (ClusterGroup* g = root; g; g = g->nextInChain)
            for (RequirementEntry* e = g->first; e; e = e->nextInGroup)
                used |= e->table->slotMask;
        // All 32 bits are taken; the search for a clear bit below would not end.
        if (used == 0xFFFFFFFFu) {
            fail(pipelineErrorNoRoom);
            return false;
        }
        std::uint32_t slot = 0;
        while (used & (1u << slot))
            ++slot;
        for (ClusterGroup* g = root; g; g = g->nextInChain) {
            for (RequirementEntry* e = g->first; e; e = e->nextInGroup) {
                e->slot = slot;
                e->table->slotMask |= 1u << slot;
            }
        }
        // slotCount is one more than the highest slot given out, since it sizes the tables indexed
        // by slot.
        if (slot + 1 > slotCount)
            slotCount = slot + 1;
    }
    p->slotCount = slotCount;

    // Run-time tables, from the low end of what is left.
    if (scratchHigh > scratchLow)
        std::memset(scratchLow, 0, static_cast<std::size_t>(scratchHigh - scratchLow));
    // The room between the two ends was just cleared, so everything taken from the low end starts
    // as zero, while the analysis records above scratchHigh stay intact. The slots follow the
    // packet header in the same allocation.
    auto* packet = static_cast<PipelinePacket*>(
        pipelineHeapAllocLow(sizeof(PipelinePacket) + slotCount * sizeof(PipelinePacketSlot)));
    if (!packet)
        return false;
    packet->flags = 0;
    packet->slotCount = static_cast<std::uint16_t>(slotCount);
    packet->pipeline = p;
    p->packet = packet;
    // Zero means that no packet has been dispatched; pipelineExecute releases the packet only for
    // states above 1.
    p->packetState = 0;

    // One cluster record per cluster that heads a root group.
    PipelineClusterRecord* records[pipelineMaxNodes * pipelineMaxClusters];
    std::uint32_t recordCount = 0;
    // A linear search by definition. Several root groups may carry the same cluster, and they then
    // share one record.
    auto recordOf = [&](const ClusterDefinition* cluster) -> PipelineClusterRecord* {
        for (std::uint32_t i = 0; i < recordCount; ++i)
            if (records[i]->cluster == cluster)
                return records[i];
        return nullptr;
    };
    for (ClusterGroup* root = groups; root; root = root->nextInList) {
        const ClusterDefinition* cluster = root->first ? root->first->cluster : nullptr;
        if (!cluster || recordOf(cluster))
            continue;
        auto* record = static_cast<PipelineClusterRecord*>(pipelineHeapAllocLow(sizeof(PipelineClusterRecord)));
        if (!record)
            return false;
        *record = PipelineClusterRecord{cluster, cluster->defaultAttributes};
        records[recordCount++] = record;
    }

    for (std::uint32_t i = 0; i < n; ++i) {
        PipelineNode* node = &nodes[i];
        const NodeDefinition* def = node->definition;
        RequirementTable* table = node->unlockRecord;
        node->slotClusters = nullptr;
        if (slotCount) {
            // Maps each slot to the record of the cluster that uses it at this node, or null where
            // this node has no such cluster.
            node->slotClusters =
                static_cast<PipelineClusterRecord**>(pipelineHeapAllocLow(slotCount * sizeof(PipelineClusterRecord*)));
            if (!node->slotClusters)
                return false;
        }
        // Element 0 sums up all slots and element 1 + s belongs to slot s, hence one element more
        // than there are slots. Slots without a cluster here keep the mask 0.
        node->continuationMasks =
            static_cast<std::uint32_t*>(pipelineHeapAllocLow((slotCount + 1) * sizeof(std::uint32_t)));
        if (!node->continuationMasks)
            return false;
        node->interestSlots = nullptr;
        if (def->clusterCount) {
            node->interestSlots =
                static_cast<std::uint32_t*>(pipelineHeapAllocLow(def->clusterCount * sizeof(std::uint32_t)));
            if (!node->interestSlots)
                return false;
        }
        // Taken anew and zeroed at every unlock, so private data does not survive a lock and
        // unlock. It is aligned for pointers and lies in the pipeline's block, so it must not be
        // freed on its own.
        node->privateData = nullptr;
        if (def->privateDataSize) {
            node->privateData = pipelineHeapAllocLow(def->privateDataSize);
            if (!node->privateData)
                return false;
        }
        // The AND of all outgoing masks: with masks 3 and 1 the result is 1, so everything
        // continues along output 0 while output 1 needs a look at each slot. Without any entries
        // it stays all ones and dispatch has nothing to drop.
        std::uint32_t all = 0xFFFFFFFFu;
        for (std::uint32_t e = 0; e < table->count; ++e) {
            const RequirementEntry& entry = table->entries[e];
            if (entry.slot == noSlot)
                continue;
            node->slotClusters[entry.slot] = recordOf(entry.cluster);
            node->continuationMasks[1 + entry.slot] = entry.outputMask;
            all &= entry.outputMask;
        }
        node->continuationMasks[0] = all;
        for (std::uint32_t j = 0; j < def->clusterCount; ++j) {
            // Lets a node find its j-th named cluster without a search at run time; noSlot stays
            // when the cluster is neither needed nor present here.
            node->interestSlots[j] = noSlot;
            for (std::uint32_t s = 0; s < slotCount; ++s) {
                if (node->slotClusters[s] && node->slotClusters[s]->cluster == def->clusters[j].cluster) {
                    node->interestSlots[j] = s;
                    break;
                }
            }
        }
    }

    // What the pipeline needs of its caller: the first node's needs.
    RequirementTable* first = nodes[0].unlockRecord;
    std::uint32_t needs = 0;
    for (std::uint32_t e = 0; e < first->count; ++e)
        if (first->entries[e].requirement == clusterRequired || first->entries[e].requirement == clusterOptional)
            ++needs;
    p->inputRequirementCount = needs;
    p->inputRequirements = nullptr;
    if (needs) {
        auto* out = static_cast<PipelineRequirement*>(pipelineHeapAllocLow(needs * sizeof(PipelineRequirement)));
        if (!out)
            return false;
        std::uint32_t at = 0;
        for (std::uint32_t e = 0; e < first->count; ++e) {
            const RequirementEntry& entry = first->entries[e];
            if (entry.requirement != clusterRequired && entry.requirement != clusterOptional)
                continue;
            std::uint32_t key = 0;
            // The key is the cluster's position in distinct, that is, the order in which the
            // sorted nodes first name it. The search always finds it, because every entry comes
            // from a cluster some definition names.
            while (key < distinctCount && distinct[key] != entry.cluster)
                ++key;
            out[at++] = PipelineRequirement{key, entry.requirement, entry.slot, entry.cluster};
        }
        // Puts the list in key order, as the table holds its entries in the order the analysis
        // added them.
        radixSortRecords(out, needs, sizeof(PipelineRequirement), offsetof(PipelineRequirement, key), 0, 0xFFFFFFFFu);
        p->inputRequirements = out;
    }
    return true;
}

void releaseSlot(PipelinePacketSlot& slot)
{
    PipelineModuleData* m = moduleData();
    // Cluster data is returned to the execution heap only if the slot owns it; data flagged as not
    // owned stays with its owner. The slot is cleared either way, so a second release finds
    // nothing to free.
    if (slot.active && slot.data && !(slot.flags & packetSlotNotOwned) && m && m->heap)
        pipelineHeapFree(m->heap, slot.data);
    slot = PipelinePacketSlot{};
}

}  // namespace

// ---- module ----------------------------------------------------------------------

void* pipelineModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    moduleOffset = offset;
    PipelineModuleData* m = moduleData();
    // An open module is refused, since clearing its data below would lose the heap and the free
    // list.
    if (!m || m->opened)
        return nullptr;
    *m = PipelineModuleData{};
    m->heap = pipelineHeapCreate(4096);
    if (!m->heap)
        return nullptr;
    m->pipelines = freeListCreate(sizeof(Pipeline), 64, alignof(Pipeline), 0, hintPipelineList);
    if (!m->pipelines) {
        pipelineHeapDestroy(m->heap);
        m->heap = nullptr;
        return nullptr;
    }
    m->maxNodes = pipelineMaxNodes;
    std::memcpy(m->driverConfig, defaultDriverConfig, sizeof defaultDriverConfig);
    // Set last, because the other functions take this flag as proof that the heap and the free
    // list exist.
    m->opened = 1;
    return instance;
}

void* pipelineModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* m = static_cast<PipelineModuleData*>(renderEnginePluginData(offset));
    // Pipeline records live in the free list destroyed here, so pipelines have to be destroyed
    // before the module closes.
    if (m && m->opened) {
        freeListDestroy(m->pipelines);
        pipelineHeapDestroy(m->heap);
        *m = PipelineModuleData{};
    }
    return instance;
}

bool pipelineModuleIsOpen()
{
    PipelineModuleData* m = moduleData();
    return m && m->opened;
}

PipelineHeap* pipelineGetExecutionHeap()
{
    PipelineModuleData* m = moduleData();
    return m ? m->heap : nullptr;
}

bool pipelineGetDriverConfig(std::uint32_t* out)
{
    PipelineModuleData* m = moduleData();
    // The configuration is given out only once the engine has started, not merely when the module
    // is open.
    if (!out || !m || !m->opened || renderEngine->state != renderEngineStarted) {
        fail(pipelineErrorDriverConfig);
        return false;
    }
    std::memcpy(out, m->driverConfig, sizeof m->driverConfig);
    return true;
}

// ---- pipelines ---------------------------------------------------------------------

Pipeline* pipelineCreate()
{
    PipelineModuleData* m = moduleData();
    // The entry comes from the free list unzeroed, so the record is reset below before anyone
    // reads it.
    auto* p = m && m->opened ? static_cast<Pipeline*>(renderEngine->freeListAllocFunc(m->pipelines, hintPipeline))
                             : nullptr;
    if (!p) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    *p = Pipeline{};
    return p;
}

void pipelineDestroy(Pipeline* pipeline)
{
    PipelineModuleData* m = moduleData();
    if (!pipeline)
        return;
    // Removing from the end leaves no nodes to move. Each removal ends the node's initialisation
    // and frees its data, which must happen before the block that holds the nodes is freed.
    while (pipeline->nodeCount > 0)
        pipelineRemoveNode(&pipeline->nodes[pipeline->nodeCount - 1], pipeline);
    engineFree(pipeline->block);
    if (m && m->opened)
        renderEngine->freeListFreeFunc(m->pipelines, pipeline);
}

Pipeline* pipelineLock(Pipeline* pipeline)
{
    if (!pipeline) {
        fail(errorNullArgument);
        return nullptr;
    }
    // Locking twice is allowed and does not nest: one unlock ends it.
    if (pipeline->locked)
        return pipeline;
    // Reserves room for the largest node count at once, so pipelineAddNodes never has to resize
    // the block. If this fails the pipeline stays unlocked and keeps its initialised nodes.
    if (!growBlock(pipeline, nodeArrayBytes()))
        return nullptr;
    for (std::uint32_t i = 0; i < pipeline->nodeCount; ++i) {
        // Ends what the last unlock set up, so term callbacks run here and the next unlock
        // initialises every node afresh.
        finaliseNode(&pipeline->nodes[i]);
        pipeline->nodes[i].slotClusters = nullptr;
    }
    pipeline->locked = 1;
    return pipeline;
}

Pipeline* pipelineAddNodes(Pipeline* pipeline, std::uint32_t* firstIndex, NodeDefinition* definition, ...)
{
    if (!pipeline) {
        fail(errorNullArgument);
        return nullptr;
    }
    if (!pipeline->locked) {
        fail(pipelineErrorNotLocked);
        return nullptr;
    }
    // The definitions follow as variable arguments and must end with a null pointer. The array
    // holds one more than the limit, so an overlong list is cut there yet still counts as too many
    // in the check below.
    NodeDefinition* definitions[pipelineMaxNodes + 1];
    std::uint32_t count = 0;
    va_list args;
    va_start(args, definition);
    for (NodeDefinition* d = definition; d; d = va_arg(args, NodeDefinition*)) {
        if (count > pipelineMaxNodes)
            break;
        definitions[count++] = d;
    }
    va_end(args);
    if (count == 0)
        return nullptr;
    if (pipeline->nodeCount + count > pipelineMaxNodes) {
        fail(pipelineErrorTooManyNodes);
        return nullptr;
    }
    std::uint32_t start = pipeline->nodeCount;
    for (std::uint32_t i = 0; i < count; ++i) {
        NodeDefinition* d = definitions[i];
        std::uint32_t code = 0;
        if (d->outputCount > pipelineMaxOutputs)
            code = pipelineErrorTooManyOutputs;
        else if (d->clusterCount > pipelineMaxClusters)
            code = pipelineErrorTooManyClusters;
        if (code) {
            fail(code);
            // Takes back the nodes added by this call. Removal also resets the link from the
            // formerly last node to the first new one, so the pipeline is as it was.
            while (pipeline->nodeCount > start)
                pipelineRemoveNode(&pipeline->nodes[pipeline->nodeCount - 1], pipeline);
            return nullptr;
        }
        PipelineNode* node = &pipeline->nodes[pipeline->nodeCount];
        *node = PipelineNode{};
        node->definition = d;
        node->outputCount = d->outputCount;
        for (std::uint32_t& o : node->outputs)
            o = pipelineNoOutput;
        ++pipeline->nodeCount;
        // Chains nodes by default: an unset output 0 of the node before leads to the new one.
        // Adding A, B and C to an empty pipeline gives A to 1 and B to 2. The last node from an
        // earlier call is linked in the same way.
        if (pipeline->nodeCount >= 2) {
            PipelineNode* previous = &pipeline->nodes[pipeline->nodeCount - 2];
            if (previous->outputCount > 0 && previous->outputs[0] == pipelineNoOutput)
                previous->outputs[0] = pipeline->nodeCount - 1;
        }
    }
    if (firstIndex)
        *firstIndex = start;
    return pipeline;
}

Pipeline* pipelineUnlock(Pipeline* pipeline)
{
    if (!pipeline) {
        fail(errorNullArgument);
        return nullptr;
    }
    if (!pipeline->locked) {
        fail(pipelineErrorNotLocked);
        return nullptr;
    }
    std::uint32_t n = pipeline->nodeCount;
    // An empty pipeline needs no tables and can be unlocked at once.
    if (n == 0) {
        pipeline->locked = 0;
        return pipeline;
    }
    std::uint32_t entry = pipeline->entryNode;
    if (entry >= n || !pipeline->nodes[entry].definition) {
        fail(pipelineErrorBadEntry);
        return nullptr;
    }

    // Every node but the entry is fed by some output.
    std::uint32_t inputs[pipelineMaxNodes] = {};
    for (std::uint32_t i = 0; i < n; ++i) {
        const PipelineNode& node = pipeline->nodes[i];
        for (std::uint32_t k = 0; k < node.outputCount; ++k) {
            std::uint32_t t = node.outputs[k];
            if (t == pipelineNoOutput)
                continue;
            if (t >= n) {
                fail(pipelineErrorUnreached);
                return nullptr;
            }
            // Counts links rather than feeding nodes: two outputs of one node leading to the same
            // target count twice, and the sort below counts them the same way.
            ++inputs[t];
        }
    }
    // Execution starts at the entry node, so nothing may lead back to it.
    if (inputs[entry] != 0) {
        fail(pipelineErrorBadEntry);
        return nullptr;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (i != entry && inputs[i] == 0) {
            fail(pipelineErrorUnreached);
            return nullptr;
        }
    }

    // Each node after everything that feeds it, from the entry node on.
    std::uint32_t order[pipelineMaxNodes];
    std::uint32_t visited[pipelineMaxNodes] = {};
    std::uint32_t placed = 0;
    order[placed++] = entry;
    // order is result and queue in one. A node is appended when its last incoming link has been
    // followed: with 0 leading to 1 and 2, and both to 3, node 3 waits for its second visit and
    // the order is 0, 1, 2, 3.
    for (std::uint32_t at = 0; at < placed; ++at) {
        const PipelineNode& node = pipeline->nodes[order[at]];
        for (std::uint32_t k = 0; k < node.outputCount; ++k) {
            std::uint32_t t = node.outputs[k];
            if (t != pipelineNoOutput && ++visited[t] == inputs[t])
                order[placed++] = t;
        }
    }
    // Nodes on a cycle wait for each other and never reach their full count, so they are missing
    // from the order.
    if (placed != n) {
        fail(pipelineErrorCycle);
        return nullptr;
    }

    // The clusters the nodes name: each a definition, each named once per node.
    const ClusterDefinition* distinct[pipelineMaxNodes * pipelineMaxClusters];
    std::uint32_t distinctCount = 0;
    std::size_t privateBytes = 0;
    std::uint32_t interestTotal = 0;
    for (std::uint32_t at = 0; at < n; ++at) {
        const NodeDefinition* def = pipeline->nodes[order[at]].definition;
        for (std::uint32_t j = 0; j < def->clusterCount; ++j) {
            const ClusterDefinition* c = def->clusters ? def->clusters[j].cluster : nullptr;
            if (!c) {
                fail(pipelineErrorNoClusterDefinition);
                return nullptr;
            }
            // One node must not name a cluster twice, because its modes and slots are looked up by
            // cluster and only the first would be found.
            for (std::uint32_t i = 0; i < j; ++i) {
                if (def->clusters[i].cluster == c) {
                    fail(pipelineErrorClusterTwice);
                    return nullptr;
                }
            }
            std::uint32_t d = 0;
            while (d < distinctCount && distinct[d] != c)
                ++d;
            if (d == distinctCount)
                distinct[distinctCount++] = c;
        }
        interestTotal += def->clusterCount;
        privateBytes += roundUp(def->privateDataSize);
    }

    // Room for the analysis (high end) and the run-time tables (low end).
    std::size_t slots = distinctCount < pipelineMaxClusters ? distinctCount : pipelineMaxClusters;
    std::size_t dc = distinctCount ? distinctCount : 1;
    // Adds up analysis tables, groups, packet, records, per-node tables, private data and the
    // caller's requirements, rounded as the allocators round them. A table added to layOutClusters
    // needs a term here as well. The allocators still check the room left on each call.
    std::size_t scratch = n * (roundUp(sizeof(RequirementTable)) + roundUp(dc * sizeof(RequirementEntry))) +
                          n * dc * roundUp(sizeof(ClusterGroup)) +
                          roundUp(sizeof(PipelinePacket) + slots * sizeof(PipelinePacketSlot)) +
                          dc * roundUp(sizeof(PipelineClusterRecord)) +
                          n * (roundUp(slots * sizeof(void*)) + roundUp((slots + 1) * 4)) +
                          roundUp(interestTotal * 4) + n * alignof(void*) + privateBytes +
                          roundUp(dc * sizeof(PipelineRequirement));
    std::size_t nodesBytes = nodeArrayBytes();
    // Serves twice: as the source for reordering and as the state to return to when the layout or
    // a callback fails.
    auto* saved = static_cast<PipelineNode*>(engineAlloc(n * sizeof(PipelineNode), hintScratch));
    if (!saved) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    if (!growBlock(pipeline, nodesBytes + scratch)) {
        engineFree(saved);
        return nullptr;
    }
    // Copied after the resize, through the renewed node pointer.
    std::memcpy(saved, pipeline->nodes, n * sizeof(PipelineNode));

    // Reorder, renumbering the outputs.
    std::uint32_t newIndex[pipelineMaxNodes];
    // Inverts order: with order 2, 0, 1 the old node 2 becomes 0, node 0 becomes 1 and node 1
    // becomes 2, so an output that led to old node 1 now leads to 2.
    for (std::uint32_t at = 0; at < n; ++at)
        newIndex[order[at]] = at;
    for (std::uint32_t at = 0; at < n; ++at) {
        // Read from the saved copy, since writing in place would overwrite nodes not yet moved.
        // After a successful unlock an index from pipelineAddNodes may name another node.
        PipelineNode node = saved[order[at]];
        for (std::uint32_t k = 0; k < node.outputCount; ++k)
            if (node.outputs[k] != pipelineNoOutput)
                node.outputs[k] = newIndex[node.outputs[k]];
        pipeline->nodes[at] = node;
    }
    pipeline->entryNode = 0;

    scratchLow = static_cast<std::uint8_t*>(pipeline->block) + nodesBytes;
    // Uses the real block size, which can exceed this unlock's need when an earlier one was
    // larger.
    scratchHigh = static_cast<std::uint8_t*>(pipeline->block) + pipeline->blockSize;
    bool laidOut = layOutClusters(pipeline, distinct, distinctCount);
    // Closed before the callbacks run, so a node callback that calls pipelineHeapAllocLow or
    // pipelineHeapAllocHigh gets null.
    scratchLow = scratchHigh = nullptr;
    if (!laidOut) {
        restoreNodes(pipeline, saved, n, entry);
        engineFree(saved);
        return nullptr;
    }
    // The tables these pointers lead to were scratch for the layout and must not be used from here
    // on.
    for (std::uint32_t i = 0; i < n; ++i)
        pipeline->nodes[i].unlockRecord = nullptr;

    // Initialise from the last node to the first, then configure.
    bool failed = false;
    for (std::uint32_t i = n; i-- > 0 && !failed;) {
        PipelineNode* node = &pipeline->nodes[i];
        NodeDefinition* def = node->definition;
        // useCount counts initialised nodes over all pipelines that share the definition, so
        // nodeInit runs only for the first. A failed nodeInit takes its count back, since
        // finaliseNode skips a node that is not marked initialised.
        if (def->useCount++ == 0 && def->nodeInit && !def->nodeInit(def)) {
            --def->useCount;
            failed = true;
            break;
        }
        if (def->pipelineNodeInit && !def->pipelineNodeInit(node)) {
            // This node will be skipped by finaliseNode too, so its share in the definition is
            // given up here, with nodeTerm when it was the only user.
            if (--def->useCount == 0 && def->nodeTerm)
                def->nodeTerm(def);
            failed = true;
            break;
        }
        node->initialised = true;
    }
    // Configuration starts only after all nodes are initialised, so a config callback can rely on
    // the other nodes of the pipeline.
    for (std::uint32_t i = n; i-- > 0 && !failed;) {
        PipelineNode* node = &pipeline->nodes[i];
        if (node->definition->pipelineNodeConfig && !node->definition->pipelineNodeConfig(node, pipeline))
            failed = true;
    }
    if (failed) {
        // Must come before restoreNodes: the initialised flags are in the current array, and the
        // saved copy would overwrite them.
        for (std::uint32_t i = 0; i < n; ++i)
            finaliseNode(&pipeline->nodes[i]);
        restoreNodes(pipeline, saved, n, entry);
        engineFree(saved);
        return nullptr;
    }
    engineFree(saved);
    pipeline->locked = 0;
    return pipeline;
}

PipelineNode* pipelineFindNode(Pipeline* pipeline, const char* name, PipelineNode* after, std::int32_t* index)
{
    // Set to -1 first, so every path that finds nothing leaves a defined value.
    if (index)
        *index = -1;
    if (!pipeline || !name)
        return nullptr;
    std::uint32_t start = 0;
    // Passing the previous result continues behind it, which lets a caller step through nodes of
    // the same name. A pointer from outside the node array is ignored and the search starts at the
    // first node.
    if (after && after >= pipeline->nodes && after < pipeline->nodes + pipeline->nodeCount)
        start = static_cast<std::uint32_t>(after - pipeline->nodes) + 1;
    for (std::uint32_t i = start; i < pipeline->nodeCount; ++i) {
        const NodeDefinition* def = pipeline->nodes[i].definition;
        if (def && def->name && std::strcmp(def->name, name) == 0) {
            if (index)
                *index = static_cast<std::int32_t>(i);
            return &pipeline->nodes[i];
        }
    }
    return nullptr;
}

Pipeline* pipelineExecute(Pipeline* pipeline, void* data, bool resetHeap)
{
    PipelineModuleData* m = moduleData();
    if (!pipeline || !m || !m->opened) {
        fail(errorNullArgument);
        return nullptr;
    }
    if (pipeline->locked) {
        fail(pipelineErrorNotLocked);
        return nullptr;
    }
    // All pipelines share this heap, so a nested run that asks for a reset also discards cluster
    // data of the outer run.
    if (resetHeap && m->heap && heapHoldsAllocations(m->heap))
        pipelineHeapReset(m->heap);
    if (pipeline->nodeCount == 0)
        return pipeline;
    bool result = true;
    // Kept on the stack and put back at the end, so a node body may execute another pipeline.
    Pipeline* outerPipeline = m->currentPipeline;
    void* outerData = m->currentData;
    m->currentPipeline = pipeline;
    m->currentData = data;
    PipelineNode* first = &pipeline->nodes[0];
    PipelineExecuteParams params{data, pipeline};
    // Only the entry node's body is called from here; the other nodes run as far as bodies lead to
    // them.
    if (!first->definition->body || !first->definition->body(first, &params))
        result = false;
    // Dispatch sets the state to 3. It falls back to 2, not 0, so after the first dispatch the
    // packet is released at the end of every run until the next unlock. The release also happens
    // when the body failed.
    if (pipeline->packetState > 1) {
        pipeline->packetState = 2;
        if (pipeline->packet)
            pipelinePacketRelease(pipeline->packet);
    }
    m->currentPipeline = outerPipeline;
    m->currentData = outerData;
    return result ? pipeline : nullptr;
}

Pipeline* pipelineRemoveNode(PipelineNode* node, Pipeline* pipeline)
{
    if (!pipeline || !node || node < pipeline->nodes || node >= pipeline->nodes + pipeline->nodeCount) {
        fail(errorNullArgument);
        return nullptr;
    }
    auto index = static_cast<std::uint32_t>(node - pipeline->nodes);
    finaliseNode(node);
    // node->data belongs to the node and must come from the engine's memory functions.
    engineFree(node->data);
    std::memmove(node, node + 1, (pipeline->nodeCount - index - 1) * sizeof(PipelineNode));
    --pipeline->nodeCount;
    for (std::uint32_t i = 0; i < pipeline->nodeCount; ++i) {
        PipelineNode& n = pipeline->nodes[i];
        for (std::uint32_t k = 0; k < n.outputCount; ++k) {
            if (n.outputs[k] == pipelineNoOutput)
                continue;
            // Links to the removed node are cut and later indices move down by one. Removing node
            // 1 from the chain 0, 1, 2 leaves node 0 without a target, as the gap is not bridged,
            // and old node 2 becomes node 1.
            if (n.outputs[k] == index)
                n.outputs[k] = pipelineNoOutput;
            else if (n.outputs[k] > index)
                --n.outputs[k];
        }
    }
    // Keeps the entry on the same node when an earlier one goes: entry 2 becomes 1 after node 0 is
    // removed. If the entry itself goes, its successor takes the index, or the node before it when
    // it was the last.
    if (pipeline->entryNode > index || pipeline->entryNode >= pipeline->nodeCount)
        pipeline->entryNode = pipeline->entryNode > 0 ? pipeline->entryNode - 1 : 0;
    return pipeline;
}

void* pipelineHeapAllocLow(std::size_t size)
{
    size = roundUp(size);
    // The first test catches calls outside the layout. The second keeps the low end from running
    // into the records allocated from above.
    if (!scratchLow || static_cast<std::size_t>(scratchHigh - scratchLow) < size) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    void* at = scratchLow;
    scratchLow += size;
    return at;
}

void* pipelineHeapAllocHigh(std::size_t size)
{
    size = roundUp(size);
    if (!scratchLow || static_cast<std::size_t>(scratchHigh - scratchLow) < size) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    // Stays aligned for pointers, because the block size is a sum of rounded parts and each step
    // down is rounded too.
    scratchHigh -= size;
    return scratchHigh;
}

PipelineNode* pipelinePacketDispatch(PipelinePacket* packet, PipelineNode* node, std::uint32_t output)
{
    // Returns null for an output that leads nowhere, without touching the packet, so its clusters
    // stay until the run ends.
    if (!packet || !node || output >= node->outputCount || node->outputs[output] == pipelineNoOutput)
        return nullptr;
    Pipeline* p = packet->pipeline;
    PipelineNode* next = &p->nodes[node->outputs[output]];
    std::uint32_t bit = 1u << output;
    // Element 0 answers the common case at once: if its bit is set, all clusters at this node
    // continue. Otherwise slots are checked singly: on output 1 the bit is 2, so a slot with mask
    // 1 is released and one with mask 3 stays. Pointers to released data are invalid afterwards.
    if (node->continuationMasks && !(node->continuationMasks[0] & bit)) {
        PipelinePacketSlot* slots = packet->slots();
        for (std::uint32_t s = 0; s < packet->slotCount; ++s)
            if (slots[s].active && !(node->continuationMasks[1 + s] & bit))
                releaseSlot(slots[s]);
    }
    // Switched only after the releases, which go by the masks of the node being left.
    packet->slotClusters = next->slotClusters;
    p->packetState = 3;
    return next;
}

void pipelinePacketRelease(PipelinePacket* packet)
{
    if (!packet)
        return;
    PipelinePacketSlot* slots = packet->slots();
    for (std::uint32_t s = 0; s < packet->slotCount; ++s)
        if (slots[s].active)
            releaseSlot(slots[s]);
}

// ---- radix sort ------------------------------------------------------------------------

void radixSortRecords(void* base, std::uint32_t count, std::uint32_t stride, std::uint32_t keyOffset,
                      std::uint32_t minKey, std::uint32_t limitKey)
{
    // The key must fit inside the record; the sum is made in 64 bits so that a huge offset cannot
    // wrap. minKey serves this check only and does not filter records.
    if (!base || std::uint64_t{keyOffset} + 4 > stride || minKey >= limitKey || count < 2)
        return;
    auto* bytes = static_cast<std::uint8_t*>(base);
    auto key = [&](std::uint32_t i) {
        std::uint32_t k;
        // Copied bytewise, so records need no particular alignment.
        std::memcpy(&k, bytes + std::size_t{i} * stride + keyOffset, 4);
        return k;
    };
    auto swap = [&](std::uint32_t a, std::uint32_t b) {
        std::uint8_t* pa = bytes + std::size_t{a} * stride;
        std::uint8_t* pb = bytes + std::size_t{b} * stride;
        for (std::uint32_t i = 0; i < stride; ++i) {
            std::uint8_t t = pa[i];
            pa[i] = pb[i];
            pb[i] = t;
        }
    };
    if (count > 5) {
        // Radix exchange from the highest bit of the limit down; the ranges
        // still to split wait on a stack.
        std::int32_t topBit = 31;
        // Bits above the highest one in limitKey are not split on: a limit of 100 starts at bit 6.
        // Keys beyond the limit still end up in order, because the insertion pass compares whole
        // keys.
        while (topBit > 0 && !(limitKey & (1u << topBit)))
            --topBit;
        struct Range {
            std::uint32_t first;
            std::uint32_t last;  // inclusive
            std::int32_t bit;
        };
        // Each range taken off puts back at most two with the next lower bit, so with 32 bits no
        // more than 33 wait at a time.
        Range stack[33 * 2];
        std::uint32_t depth = 0;
        stack[depth++] = {0, count - 1, topBit};
        while (depth > 0) {
            Range r = stack[--depth];
            if (r.first >= r.last || r.bit < 0)
                continue;
            std::uint32_t mask = 1u << r.bit;
            // Two indices close in from both ends. With mask 2 and keys 3, 0, 2, 1 the outer pair
            // is swapped to give 1, 0, 2, 3; then i stops at 2 and the halves are 0 to 1 and 2 to
            // 3.
            std::uint32_t i = r.first, j = r.last;
            while (true) {
                while (i <= j && !(key(i) & mask))
                    ++i;
                while (j >= i && (key(j) & mask)) {
                    // j is unsigned and would wrap below zero when every key from index 0 on has
                    // the bit set.
                    if (j == 0)
                        break;
                    --j;
                }
                if (i >= j)
                    break;
                swap(i, j);
            }
            // [first, i) have the bit clear, [i, last] set.
            if (i > r.first + 1)
                stack[depth++] = {r.first, i - 1, r.bit - 1};
            // Ranges of a single record are already sorted and are not put on the stack.
            if (i < r.last)
                stack[depth++] = {i, r.last, r.bit - 1};
        }
    }
    // Insertion pass, the smallest key first as a sentinel.
    std::uint32_t smallest = 0;
    // With the smallest key at index 0 the inner loop below always stops there and needs no test
    // for the start of the array.
    for (std::uint32_t i = 1; i < count; ++i)
        if (key(i) < key(smallest))
            smallest = i;
    if (smallest != 0)
        swap(0, smallest);
    // Index 1 cannot be smaller than index 0, so the pass begins at 2. For up to five records this
    // is the whole sort; for more it finds them nearly ordered. Equal keys may change places,
    // because the earlier swaps do not keep their order.
    for (std::uint32_t i = 2; i < count; ++i)
        for (std::uint32_t j = i; key(j) < key(j - 1); --j)
            swap(j, j - 1);
}
