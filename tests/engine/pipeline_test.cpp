/*
 * Tests node pipelines, the radix sort and immediate-mode 3D drawing through their public calls.
 * The pipeline tests build a node graph while a pipeline is locked, unlock it to have the graph
 * checked, ordered and given cluster slots, then inspect its fields or execute it. Node
 * definitions share counters in this namespace, which tell a test which callbacks ran and how
 * often. The drawing tests prepare a vertex batch inside a camera render, draw from it, and read
 * the calls and states recorded by a fake Direct3D 8 device.
 */
#include "engine/core/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "d3d8_fixture.h"
#include "engine/core/im3d.h"
#include "engine/core/modules.h"
#include "engine/d3d8/d3d8_im2d.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine_test_helpers.h"
#include "test_device.h"

namespace {

// ---- node definitions for the tests ----

int bodyRuns = 0;
void* lastData = nullptr;
// These counters last for the whole process, so the Pipelines fixture zeroes them before each
// test; a test on another fixture has to reset what it reads.
int nodeInits = 0, nodeTerms = 0, pipelineNodeInits = 0, pipelineNodeTerms = 0;
// When set, pipelineNodeInit counts the call and then reports failure, which makes an unlock fail
// during initialisation.
bool refuseInit = false;

// Draws nothing and just records the call, so a pipeline built from it can be told apart from one
// that reaches the device.
bool countingBody(PipelineNode*, const PipelineExecuteParams* params)
{
    ++bodyRuns;
    lastData = params->data;
    return true;
}

bool failingBody(PipelineNode*, const PipelineExecuteParams*)
{
    return false;
}

bool nodeInit(NodeDefinition*)
{
    ++nodeInits;
    return true;
}

void nodeTerm(NodeDefinition*)
{
    ++nodeTerms;
}

bool pipelineNodeInit(PipelineNode*)
{
    ++pipelineNodeInits;
    return !refuseInit;
}

void pipelineNodeTerm(PipelineNode*)
{
    ++pipelineNodeTerms;
}

// Builds a definition around the counting callbacks; the defaults give a node without outputs or
// clusters. The initialiser is positional, so its order must match the fields of NodeDefinition.
// The tables are passed as pointers and must outlast the definition, which is why the tests hold
// them in static storage.
NodeDefinition definition(const char* name, std::uint32_t outputs = 0, const NodeOutput* out = nullptr,
                          std::uint32_t clusters = 0, const ClusterOfInterest* interest = nullptr,
                          const std::uint32_t* requirements = nullptr)
{
    return NodeDefinition{name,     countingBody, nodeInit,      nodeTerm, pipelineNodeInit, pipelineNodeTerm,
                          nullptr,  nullptr,      clusters,      interest, requirements,     outputs,
                          out,      0,            nullptr,       0};
}

const ClusterDefinition positions{"positions", 12, 7};
const ClusterDefinition colours{"colours", 4, 9};
// With no list of modes per cluster, the last field decides what happens to a cluster at this
// output.
const NodeOutput passAll{"out", nullptr, clusterPassedThrough};
const NodeOutput invalidateAll{"out", nullptr, clusterInvalidated};

class Pipelines : public ::testing::Test {
protected:
    TestEngine engine;

    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        bodyRuns = nodeInits = nodeTerms = pipelineNodeInits = pipelineNodeTerms = 0;
        refuseInit = false;
        takeError();
    }

    // Gives a fresh pipeline that accepts nodes. The function returns a value, so it has to use
    // EXPECT: ASSERT expands to a bare return and would not compile here.
    static Pipeline* locked()
    {
        Pipeline* p = pipelineCreate();
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(pipelineLock(p), p);
        return p;
    }
};

// Each broken graph must fail to unlock with its own error, leave the pipeline locked so that it
// can still be edited, and stop before a node is initialised.
TEST_F(Pipelines, UnlockRefusesBadNodeSets)
{
    struct Case {
        const char* name;
        void (*build)(Pipeline* p);
        ErrorRecord error;
    };
    // Static for two reasons: the captureless lambdas in the table can name these definitions, and
    // nodes keep a pointer to their definition.
    static NodeDefinition chain = definition("chain", 1, &passAll);
    static NodeDefinition loose = definition("loose");
    static const ClusterOfInterest twice[2] = {{&positions, 0, 0, 0}, {&positions, 0, 0, 0}};
    static NodeDefinition named2 = definition("twice", 0, nullptr, 2, twice);
    static const ClusterOfInterest nothing[1] = {{nullptr, 0, 0, 0}};
    static NodeDefinition unnamed = definition("unnamed", 0, nullptr, 1, nothing);
    static const ClusterOfInterest wantPositions[1] = {{&positions, 0, 0, 0}};
    // Requirements run parallel to the interests, so entry 0 applies to positions.
    static const std::uint32_t required[1] = {clusterRequired};
    static NodeDefinition needs = definition("needs", 0, nullptr, 1, wantPositions, required);
    static NodeDefinition spoils = definition("spoils", 1, &invalidateAll);
    // Nodes are linked as they are added, output 0 of one to the next. Loose has no output, so
    // loose followed by loose leaves the second unreached, while chain followed by loose gives a
    // link that the lambdas can then spoil.
    const Case cases[] = {
        {"a node no output reaches",
         [](Pipeline* p) { pipelineAddNodes(p, nullptr, &loose, &loose, nullptr); }, {1, pipelineErrorUnreached}},
        {"an entry node beyond the nodes",
         [](Pipeline* p) {
             // With one node, 0 is the sole valid entry index.
             pipelineAddNodes(p, nullptr, &loose, nullptr);
             p->entryNode = 3;
         },
         {1, pipelineErrorBadEntry}},
        {"an entry node something feeds",
         [](Pipeline* p) {
             pipelineAddNodes(p, nullptr, &chain, &loose, nullptr);
             p->entryNode = 1;
         },
         {1, pipelineErrorBadEntry}},
        {"a cycle",
         [](Pipeline* p) {
             // The nodes are linked 0 to 1 to 2. Sending node 2 back to 1 closes a loop and leaves
             // node 0 unfed; a link back to 0 would feed the entry, which is the case above.
             pipelineAddNodes(p, nullptr, &chain, &chain, &chain, nullptr);
             p->nodes[2].outputs[0] = 1;
         },
         {1, pipelineErrorCycle}},
        {"a cluster named twice", [](Pipeline* p) { pipelineAddNodes(p, nullptr, &named2, nullptr); },
         {1, pipelineErrorClusterTwice}},
        {"a cluster without a definition", [](Pipeline* p) { pipelineAddNodes(p, nullptr, &unnamed, nullptr); },
         {1, pipelineErrorNoClusterDefinition}},
        {"a required cluster invalidated on the way",
         [](Pipeline* p) { pipelineAddNodes(p, nullptr, &spoils, &needs, nullptr); },
         {1, pipelineErrorRequiredInvalidated}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline* p = locked();
        c.build(p);
        // Drops errors raised while building, so that the next one taken comes from the unlock.
        takeError();
        EXPECT_EQ(pipelineUnlock(p), nullptr);
        ErrorRecord e = takeError();
        EXPECT_TRUE(e == c.error) << describe(e);
        EXPECT_EQ(p->locked, 1u) << "left locked";
        pipelineDestroy(p);
    }
    EXPECT_EQ(pipelineNodeInits, 0) << "nothing was initialised";
}

TEST_F(Pipelines, AddNodesChecksItsArguments)
{
    static NodeDefinition plain = definition("plain", 1, &passAll);
    // The trailing null ends the list of definitions. The second argument may be null when the
    // index of the first new node is not wanted.
    EXPECT_EQ(pipelineAddNodes(nullptr, nullptr, &plain, nullptr), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000016u}));
    Pipeline* p = pipelineCreate();
    // A new pipeline starts unlocked, so adding and unlocking are both refused until it has been
    // locked.
    EXPECT_EQ(pipelineAddNodes(p, nullptr, &plain, nullptr), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, pipelineErrorNotLocked}));
    EXPECT_EQ(pipelineUnlock(p), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, pipelineErrorNotLocked}));
    pipelineLock(p);
    EXPECT_EQ(pipelineAddNodes(p, nullptr, nullptr), nullptr);
    // Fills the pipeline to 64 nodes; the call after the loop asks for the 65th and must leave the
    // count alone.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(pipelineAddNodes(p, nullptr, &plain, nullptr), p);
    EXPECT_EQ(pipelineAddNodes(p, nullptr, &plain, nullptr), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, pipelineErrorTooManyNodes}));
    EXPECT_EQ(p->nodeCount, 64u);
    pipelineDestroy(p);

    // Both counts are 33 and both tables are null, so the refusal has to come from the count,
    // before a table entry is read.
    static NodeDefinition wide = definition("wide", 33, nullptr);
    static NodeDefinition curious = definition("curious", 0, nullptr, 33, nullptr);
    p = locked();
    ASSERT_EQ(pipelineAddNodes(p, nullptr, &plain, nullptr), p);
    std::uint32_t first = 99;
    // Plain would become node 1 before wide is refused. That node and the link to it from node 0
    // must both be taken back, as the count and the still empty output show.
    EXPECT_EQ(pipelineAddNodes(p, &first, &plain, &wide, nullptr), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, pipelineErrorTooManyOutputs}));
    EXPECT_EQ(p->nodeCount, 1u) << "the nodes of the failed call are gone";
    EXPECT_EQ(p->nodes[0].outputs[0], pipelineNoOutput);
    EXPECT_EQ(pipelineAddNodes(p, nullptr, &curious, nullptr), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, pipelineErrorTooManyClusters}));
    // One node exists already, so the first new index is 1, and the free output of node 0 is
    // linked across the two calls.
    EXPECT_EQ(pipelineAddNodes(p, &first, &plain, nullptr), p);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(p->nodes[0].outputs[0], 1u) << "chained from the node before";
    pipelineDestroy(p);
}

// A node without interests still yields a packet, tied to its pipeline but with zero slots.
TEST_F(Pipelines, NodesWithoutClustersNeedNoSlots)
{
    static NodeDefinition only = definition("only");
    Pipeline* p = locked();
    pipelineAddNodes(p, nullptr, &only, nullptr);
    ASSERT_EQ(pipelineUnlock(p), p);
    EXPECT_EQ(p->locked, 0u);
    EXPECT_EQ(p->slotCount, 0u);
    ASSERT_NE(p->packet, nullptr);
    EXPECT_EQ(p->packet->slotCount, 0u);
    EXPECT_EQ(p->packet->pipeline, p);
    EXPECT_EQ(p->inputRequirementCount, 0u);
    EXPECT_EQ(p->nodes[0].continuationMasks[0], 0xFFFFFFFFu);
    pipelineDestroy(p);
}

// The first node names no cluster, yet its output lets positions through to the second. The
// requirement therefore travels back to the pipeline's input, and a single slot, numbered 0,
// serves both ends.
TEST_F(Pipelines, AClusterPassedThroughSharesOneSlot)
{
    static NodeDefinition first = definition("first", 1, &passAll);
    static const ClusterOfInterest wantPositions[1] = {{&positions, 0, 0, 0}};
    static const std::uint32_t required[1] = {clusterRequired};
    static NodeDefinition second = definition("second", 0, nullptr, 1, wantPositions, required);
    Pipeline* p = locked();
    pipelineAddNodes(p, nullptr, &first, &second, nullptr);
    ASSERT_EQ(pipelineUnlock(p), p) << describe(takeError());
    EXPECT_EQ(p->slotCount, 1u);
    EXPECT_NE(p->nodes[0].continuationMasks[1] & 1u, 0u);
    ASSERT_NE(p->nodes[1].slotClusters[0], nullptr);
    EXPECT_EQ(p->nodes[1].slotClusters[0]->cluster, &positions);
    // The interest itself gives no attributes; the 7 comes from the definition of positions.
    EXPECT_EQ(p->nodes[1].slotClusters[0]->attributes, 7u);
    EXPECT_EQ(p->nodes[1].interestSlots[0], 0u);
    ASSERT_EQ(p->inputRequirementCount, 1u);
    EXPECT_EQ(p->inputRequirements[0].cluster, &positions);
    EXPECT_EQ(p->inputRequirements[0].requirement, clusterRequired);
    EXPECT_EQ(p->inputRequirements[0].slot, 0u);
    pipelineDestroy(p);
}

// Maker supplies colours, so they begin at the first node and are not asked of whoever feeds the
// pipeline, whereas positions are. The two clusters are in use together and need different slots.
TEST_F(Pipelines, SuppliedClustersStartWhereTheyAreMade)
{
    // One mode per cluster of interest: entry 0 belongs to colours. Positions are not in maker's
    // list and fall back to clusterPassedThrough.
    static const std::uint32_t supplyModes[1] = {clusterSupplied};
    static const NodeOutput supply{"out", supplyModes, clusterPassedThrough};
    static const ClusterOfInterest makesColours[1] = {{&colours, 0, 0, 0}};
    static NodeDefinition maker = definition("maker", 1, &supply, 1, makesColours);
    static const ClusterOfInterest wantBoth[2] = {{&positions, 0, 0, 0}, {&colours, 0, 0, 0}};
    static const std::uint32_t needs[2] = {clusterRequired, clusterOptional};
    static NodeDefinition user = definition("user", 0, nullptr, 2, wantBoth, needs);
    Pipeline* p = locked();
    pipelineAddNodes(p, nullptr, &maker, &user, nullptr);
    ASSERT_EQ(pipelineUnlock(p), p) << describe(takeError());
    EXPECT_EQ(p->slotCount, 2u);
    ASSERT_EQ(p->inputRequirementCount, 1u) << "colours come from the first node";
    EXPECT_EQ(p->inputRequirements[0].cluster, &positions);
    EXPECT_NE(p->nodes[1].interestSlots[0], p->nodes[1].interestSlots[1]);
    pipelineDestroy(p);
}

// Unlock moves a node behind the one that feeds it and must renumber to match: fork goes from 1 to
// 0, its output from 0 to 1, and the entry from 1 to 0.
TEST_F(Pipelines, NodesAreOrderedAfterWhatFeedsThem)
{
    static NodeDefinition fork = definition("fork", 1, &passAll);
    static NodeDefinition tail = definition("tail");
    Pipeline* p = locked();
    // Added as tail, fork; the fork (entry) feeds the tail.
    pipelineAddNodes(p, nullptr, &tail, nullptr);
    pipelineAddNodes(p, nullptr, &fork, nullptr);
    // Set by hand, because automatic linking goes from an earlier node to a later one and this
    // link runs backwards.
    p->nodes[1].outputs[0] = 0;
    p->entryNode = 1;
    ASSERT_EQ(pipelineUnlock(p), p) << describe(takeError());
    EXPECT_STREQ(p->nodes[0].definition->name, "fork");
    EXPECT_EQ(p->nodes[0].outputs[0], 1u);
    EXPECT_EQ(p->entryNode, 0u);
    std::int32_t index = -1;
    EXPECT_EQ(pipelineFindNode(p, "tail", nullptr, &index), &p->nodes[1]);
    EXPECT_EQ(index, 1);
    // The third argument is the node to search after. Fork is that node itself, so nothing is
    // found and the index becomes -1.
    EXPECT_EQ(pipelineFindNode(p, "fork", &p->nodes[0], &index), nullptr);
    EXPECT_EQ(index, -1);
    pipelineDestroy(p);
}

// Definition callbacks run once per definition and pipeline callbacks once per node, so node, node
// and last give 2 and 3. Locking again terminates what unlock initialised.
TEST_F(Pipelines, InitialisationRunsOnceAndIsUndoneOnFailure)
{
    static NodeDefinition node = definition("node", 1, &passAll);
    static NodeDefinition last = definition("last");
    // The definitions are static, so counts from an earlier run in the same process could
    // otherwise remain.
    node.useCount = last.useCount = 0;
    Pipeline* p = locked();
    pipelineAddNodes(p, nullptr, &node, &node, &last, nullptr);
    ASSERT_EQ(pipelineUnlock(p), p);
    EXPECT_EQ(nodeInits, 2) << "once per definition";
    EXPECT_EQ(pipelineNodeInits, 3);
    EXPECT_EQ(node.useCount, 2u);
    ASSERT_EQ(pipelineLock(p), p);
    EXPECT_EQ(pipelineNodeTerms, 3);
    EXPECT_EQ(nodeTerms, 2);
    EXPECT_EQ(node.useCount, 0u);

    // The graph is still valid, so this unlock gets past the checks and fails during
    // initialisation. The use counts must drop back to 0 and the pipeline must stay locked.
    refuseInit = true;
    EXPECT_EQ(pipelineUnlock(p), nullptr);
    EXPECT_EQ(p->locked, 1u);
    EXPECT_EQ(last.useCount, 0u) << "undone";
    EXPECT_EQ(node.useCount, 0u);
    refuseInit = false;
    pipelineDestroy(p);
}

// Execute gives null while the pipeline is locked, the pipeline itself when the body succeeds, and
// null when the body fails.
TEST_F(Pipelines, ExecuteRunsTheFirstNode)
{
    static NodeDefinition node = definition("node");
    static NodeDefinition refusing = definition("refusing");
    refusing.body = failingBody;
    Pipeline* p = locked();
    pipelineAddNodes(p, nullptr, &node, nullptr);
    int data = 0;
    EXPECT_EQ(pipelineExecute(p, &data, false), nullptr) << "still locked";
    EXPECT_TRUE(takeError() == (ErrorRecord{1, pipelineErrorNotLocked}));
    ASSERT_EQ(pipelineUnlock(p), p);
    EXPECT_EQ(pipelineExecute(p, &data, true), p);
    EXPECT_EQ(bodyRuns, 1);
    EXPECT_EQ(lastData, &data);
    pipelineDestroy(p);

    p = locked();
    pipelineAddNodes(p, nullptr, &refusing, nullptr);
    pipelineUnlock(p);
    EXPECT_EQ(pipelineExecute(p, &data, false), nullptr);
    pipelineDestroy(p);
}

// ---- radix sort ----

struct Record {
    // The record's original index, used to show that sorting neither loses nor duplicates a
    // record.
    std::uint32_t tag;
    std::uint32_t key;
    std::uint32_t other;
};

// Keys are compared with those from std::stable_sort, but ties may come out in another order. The
// sorted tags must then read 0 to count - 1. With 1000 records over 500 possible keys, duplicates
// are certain.
TEST(RadixSort, SortsByTheKeyAtItsOffset)
{
    // The fixed seed repeats the same keys in each run.
    std::mt19937 random(2081);
    for (std::uint32_t count : {0u, 1u, 3u, 5u, 6u, 100u, 1000u}) {
        std::vector<Record> records(count);
        for (std::uint32_t i = 0; i < count; ++i)
            records[i] = {i, static_cast<std::uint32_t>(random()) % 500u, 0xABCDu};
        std::vector<Record> expected = records;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Record& a, const Record& b) { return a.key < b.key; });
        // The keys lie in 0 to 499, inside the bounds 0 and 512 passed here.
        radixSortRecords(records.data(), count, sizeof(Record), offsetof(Record, key), 0, 512);
        for (std::uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(records[i].key, expected[i].key) << count << " at " << i;
            EXPECT_EQ(records[i].other, 0xABCDu);
        }
        std::vector<std::uint32_t> tags;
        for (const Record& r : records)
            tags.push_back(r.tag);
        std::sort(tags.begin(), tags.end());
        for (std::uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(tags[i], i) << "the same records";
    }
}

// Keys on both sides of 0x80000000 catch a signed comparison, which would put 0x80000000 before 0.
// The largest key, 0xFFFFFFF0, stays below the upper bound.
TEST(RadixSort, FullRangeKeys)
{
    std::vector<Record> records = {{0, 0xFFFFFFF0u, 0}, {1, 0, 0},  {2, 0x80000000u, 0}, {3, 7, 0},
                                   {4, 0x7FFFFFFFu, 0}, {5, 1, 0}, {6, 0x80000001u, 0}};
    radixSortRecords(records.data(), 7, sizeof(Record), offsetof(Record, key), 0, 0xFFFFFFFFu);
    for (std::size_t i = 1; i < records.size(); ++i)
        EXPECT_LE(records[i - 1].key, records[i].key);
}

// The keys stand as 3, 1, 2, so a sort that ran in spite of its bad arguments would be noticed.
TEST(RadixSort, LeavesBadRequestsAlone)
{
    std::vector<Record> records = {{0, 3, 0}, {1, 1, 0}, {2, 2, 0}};
    std::vector<Record> before = records;
    radixSortRecords(nullptr, 3, sizeof(Record), 4, 0, 10);
    // A record has 12 bytes and the key 4, so 8 is the last offset that fits.
    radixSortRecords(records.data(), 3, sizeof(Record), 10, 0, 10);  // key beyond the record
    radixSortRecords(records.data(), 3, sizeof(Record), 4, 10, 10);  // empty range
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].key, before[i].key);
}

// ---- immediate-mode 3D on the driver ----

class Immediate3D : public D3d8Test {
protected:
    Camera* camera = nullptr;

    // The device and engine must be up before a camera can be made, and the render opened here
    // stays open for the whole test body.
    void SetUp() override
    {
        D3d8Test::SetUp();
        ASSERT_TRUE(start());
        camera = makeCamera();
        ASSERT_EQ(cameraStartRender(camera), camera);
        takeError();
    }

    // Goes backwards through SetUp: batch, render, camera, device. Testing camera first keeps
    // renderEngine from being read when SetUp stopped before making one.
    void TearDown() override
    {
        im3dReleaseVertices();
        if (camera && renderEngine->currentCamera)
            cameraFinishRender(camera);
        destroyCamera(camera);
        D3d8Test::TearDown();
    }

    // Stores the vertex's index in x, so the data sent to the device reveals which vertices were
    // picked.
    static std::vector<Im3dVertex> vertices(std::size_t n)
    {
        std::vector<Im3dVertex> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = {static_cast<float>(i), 1.0f, 2.0f, 0, 0, 1, 0xFF00FF00u, 0.25f, 0.75f};
        return v;
    }
};

// The largest batch has 65536 vertices, a count that would read 0 if kept in 16 bits. As triangles
// it gives 65536 / 3 = 21845, with one vertex left over.
TEST_F(Immediate3D, BatchesAreBoundedAndKeepTheirFullCount)
{
    std::vector<Im3dVertex> v = vertices(65537);
    EXPECT_EQ(im3dPrepareVertices(v.data(), 65537, nullptr, 0), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, im3dErrorTooManyVertices}));
    ASSERT_EQ(im3dPrepareVertices(v.data(), 65536, nullptr, im3dNoClip), v.data());
    EXPECT_EQ(im3dCurrentBatch()->vertexCount, 65536u);
    std::size_t draws = fake.draws().size();
    ASSERT_TRUE(im3dDrawPrimitive(primitiveTriangleList));
    ASSERT_EQ(fake.draws().size(), draws + 1);
    EXPECT_EQ(fake.draws().back().primitiveCount, 65536u / 3);
    EXPECT_TRUE(im3dReleaseVertices());
    // The batch is already gone, which a second release reports as false.
    EXPECT_FALSE(im3dReleaseVertices());
}

// Without a batch even a good type fails, with an error of its own. The bad types are then tried
// with a batch in place, so that their error can only concern the type.
TEST_F(Immediate3D, DrawChecksTheBatchAndTheType)
{
    EXPECT_FALSE(im3dDrawPrimitive(primitiveTriangleList));
    EXPECT_TRUE(takeError() == (ErrorRecord{1, im3dErrorNoBatch}));
    std::vector<Im3dVertex> v = vertices(3);
    ASSERT_NE(im3dPrepareVertices(v.data(), 3, nullptr, 0), nullptr);
    for (std::int32_t type : {0, 6, 7}) {
        EXPECT_FALSE(im3dDrawPrimitive(type)) << type;
        EXPECT_TRUE(takeError() == (ErrorRecord{1, im3dErrorBadPrimitive})) << type;
    }
    EXPECT_EQ(im3dSetRenderPipeline(nullptr, 7), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{1, im3dErrorBadPrimitive}));
}

// Leftover indices are dropped, not refused: 7 indices make 2 triangles and 5 make 2 lines, with
// one index unused in both.
TEST_F(Immediate3D, IndexCountsAreCutToWholePrimitives)
{
    std::vector<Im3dVertex> v = vertices(12);
    ASSERT_NE(im3dPrepareVertices(v.data(), 12, nullptr, 0), nullptr);
    std::uint16_t indices[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(im3dDrawIndexedPrimitive(primitiveTriangleList, indices, 7));
    EXPECT_EQ(fake.draws().back().primitiveCount, 2u);
    ASSERT_TRUE(im3dDrawIndexedPrimitive(primitiveLineList, indices, 5));
    EXPECT_EQ(fake.draws().back().primitiveCount, 2u);
    EXPECT_EQ(fake.draws().back().type, D3DPT_LINELIST);
}

// Four vertices allow indices 0 to 3. A short and a long list are tried because the two are drawn
// in different ways; in the long one the bad index comes last, so the whole list has to be checked
// before drawing.
TEST_F(Immediate3D, AnIndexBeyondTheBatchDrawsNothing)
{
    std::vector<Im3dVertex> v = vertices(4);
    ASSERT_NE(im3dPrepareVertices(v.data(), 4, nullptr, 0), nullptr);
    std::size_t draws = fake.draws().size();
    std::uint16_t few[3] = {0, 1, 4};
    EXPECT_FALSE(im3dDrawIndexedPrimitive(primitiveTriangleList, few, 3));
    std::vector<std::uint16_t> many(30, 0);
    many[29] = 9;
    EXPECT_FALSE(im3dDrawIndexedPrimitive(primitiveTriangleList, many.data(), 30));
    EXPECT_EQ(fake.draws().size(), draws);
}

// Three indices are resolved into a plain vertex draw, while twelve go through the shared index
// buffer. Lists are placed there one after another, and d3d8SharedIndexPosition tells where the
// next one goes.
TEST_F(Immediate3D, ShortIndexListsAreDeIndexedLongOnesUseTheSharedBuffer)
{
    std::vector<Im3dVertex> v = vertices(10);
    ASSERT_NE(im3dPrepareVertices(v.data(), 10, nullptr, im3dVertexUV), nullptr);
    std::uint16_t few[3] = {9, 5, 1};
    ASSERT_TRUE(im3dDrawIndexedPrimitive(primitiveTriangleList, few, 3));
    const FakeDraw& picked = fake.draws().back();
    EXPECT_EQ(picked.method, "DrawPrimitive");
    EXPECT_EQ(picked.vertexShader, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    // Position takes 12 bytes, colour 4 and one pair of texture coordinates 8, together 24; the
    // normal is left out.
    EXPECT_EQ(picked.stride, 24u);
    float x;
    // Vertices are sent in index order, so the first float is the x of vertex 9.
    std::memcpy(&x, picked.vertices.data(), 4);
    EXPECT_EQ(x, 9.0f);

    std::vector<std::uint16_t> many;
    for (int i = 0; i < 4; ++i)
        many.insert(many.end(), {0, 1, 2});
    UINT before = d3d8SharedIndexPosition;
    ASSERT_TRUE(im3dDrawIndexedPrimitive(primitiveTriangleList, many.data(), 12));
    EXPECT_EQ(fake.draws().back().method, "DrawIndexedPrimitive");
    EXPECT_EQ(fake.draws().back().primitiveCount, 4u);
    EXPECT_EQ(d3d8SharedIndexPosition, before + 12);
    // Near the end of the shared buffer the next list starts again at 0.
    d3d8SharedIndexPosition = d3d8SharedIndexCount - 6;
    // Six places are left and twelve are needed, so this list has to wrap. Noting the log's length
    // first limits the filter to locks made by this draw.
    std::size_t from = fake.log().size();
    ASSERT_TRUE(im3dDrawIndexedPrimitive(primitiveTriangleList, many.data(), 12));
    auto locks = fake.log().filter({"Lock"}, from);
    ASSERT_FALSE(locks.empty());
    EXPECT_EQ(locks.back().args[0], "0");
    // Discard lets the driver hand out fresh memory, so restarting at 0 does not overwrite indices
    // that earlier draws may still be using.
    EXPECT_EQ(locks.back().args[2], fakeArg(std::uint64_t{D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK}));
    EXPECT_EQ(d3d8SharedIndexPosition, 12u);
}

// With the shared buffer gone, a long list falls back to the call in which the driver reads
// vertices and indices straight from the caller's memory.
TEST_F(Immediate3D, WithoutTheSharedBufferIndexedDrawsComeFromTheCaller)
{
    d3d8SharedIndexBufferRelease();
    std::vector<Im3dVertex> v = vertices(10);
    ASSERT_NE(im3dPrepareVertices(v.data(), 10, nullptr, 0), nullptr);
    std::vector<std::uint16_t> many(12, 3);
    ASSERT_TRUE(im3dDrawIndexedPrimitive(primitiveTriangleList, many.data(), 12));
    EXPECT_EQ(fake.draws().back().method, "DrawIndexedPrimitiveUP");
    // The whole vertex is sent: nine 4-byte fields make 36. Its format 0x152 is position 0x002,
    // normal 0x010, diffuse colour 0x040 and one texture set 0x100.
    EXPECT_EQ(fake.draws().back().stride, 36u);
    EXPECT_EQ(fake.draws().back().vertexShader, static_cast<DWORD>(0x152));
}

// Draws twice with opposite settings, so a state left over from the first draw would show up in
// the second.
TEST_F(Immediate3D, TheFlagsChooseTheState)
{
    std::vector<Im3dVertex> v = vertices(3);
    Matrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.position = {0, 0, 7};
    ASSERT_NE(im3dPrepareVertices(v.data(), 3, &m, im3dAllOpaque | im3dNoClip), nullptr);
    ASSERT_TRUE(im3dDrawPrimitive(primitiveTriangleList));
    EXPECT_EQ(fake.renderState(D3DRS_CLIPPING), 0u);
    EXPECT_EQ(fake.renderState(D3DRS_LIGHTING), 0u);
    EXPECT_EQ(fake.renderState(D3DRS_ALPHABLENDENABLE), 0u);
    // Direct3D keeps translation in the fourth row of a matrix, so the move of 7 along z appears
    // as _43.
    EXPECT_EQ(fake.transform(D3DTS_WORLD)->_43, 7.0f);
    EXPECT_EQ(fake.draws().back().vertexShader, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    im3dReleaseVertices();
    // Without a matrix the translation must go back to 0. The vertices are the same opaque ones,
    // so blending comes on because the flag is absent and not because of their alpha.
    ASSERT_NE(im3dPrepareVertices(v.data(), 3, nullptr, 0), nullptr);
    ASSERT_TRUE(im3dDrawPrimitive(primitiveTriangleFan));
    EXPECT_EQ(fake.renderState(D3DRS_CLIPPING), 1u);
    EXPECT_EQ(fake.renderState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(fake.transform(D3DTS_WORLD)->_43, 0.0f);
}

// The replacement's node counts and draws nothing, so a draw through it raises bodyRuns and adds
// no device draw. Setting null brings the standard pipeline back.
TEST_F(Immediate3D, ARenderPipelineCanBeReplacedAndRestored)
{
    static NodeDefinition node = definition("replacement");
    Pipeline* own = pipelineCreate();
    pipelineLock(own);
    pipelineAddNodes(own, nullptr, &node, nullptr);
    ASSERT_EQ(pipelineUnlock(own), own);
    Pipeline* standard = im3dGetRenderPipeline(primitiveTriangleList);
    EXPECT_EQ(im3dSetRenderPipeline(own, primitiveTriangleList), own);
    std::vector<Im3dVertex> v = vertices(3);
    ASSERT_NE(im3dPrepareVertices(v.data(), 3, nullptr, 0), nullptr);
    // This fixture does not reset the counters shared with the pipeline tests.
    bodyRuns = 0;
    std::size_t draws = fake.draws().size();
    ASSERT_TRUE(im3dDrawPrimitive(primitiveTriangleList));
    EXPECT_EQ(bodyRuns, 1);
    EXPECT_EQ(fake.draws().size(), draws);
    // Has to come before own is destroyed, or drawing would still be directed to a destroyed
    // pipeline.
    EXPECT_EQ(im3dSetRenderPipeline(nullptr, primitiveTriangleList), standard);
    ASSERT_TRUE(im3dDrawPrimitive(primitiveTriangleList));
    EXPECT_EQ(fake.draws().size(), draws + 1);
    pipelineDestroy(own);
}

}  // namespace
