// Hierarchies: their records, the matrices of an update against frames
// built by hand, the node flags' stack, the frame flags, and the frame
// extension with its copy, destruction and stream chunk.
#include <cstdint>

#include "anim_test_support.h"
#include "assetwriter/anim_chunks.h"
#include "engine/core/frame.h"

namespace {

using assetwriter::ChunkWriter;
using assetwriter::FrameFields;
using assetwriter::HanimFrameFields;
using Bytes = std::vector<std::uint8_t>;

// Compares the three axes and the position within 1e-4. The words between the rows, such as the
// flags, are left out, so matrices marked differently still match.
void expectMatrix(const Matrix& m, const Matrix& expected, const char* what)
{
    const Vector3* rows[] = {&m.right, &m.up, &m.at, &m.position};
    const Vector3* want[] = {&expected.right, &expected.up, &expected.at, &expected.position};
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(rows[r]->x, want[r]->x, 1e-4f) << what << " row " << r;
        EXPECT_NEAR(rows[r]->y, want[r]->y, 1e-4f) << what << " row " << r;
        EXPECT_NEAR(rows[r]->z, want[r]->z, 1e-4f) << what << " row " << r;
    }
}

// The first factor applies first: a node's matrix under its parent is product(local, parent).
Matrix product(const Matrix& a, const Matrix& b)
{
    Matrix out{};
    matrixMultiply(&out, &a, &b);
    return out;
}

// Expected matrices built with this rest on hanimKeyframeToMatrix, so they check how the nodes are
// combined and not the conversion itself. The cast only fits the parameter type.
Matrix slotMatrix(const HanimInterpFrame& slot)
{
    Matrix m{};
    hanimKeyframeToMatrix(&m, const_cast<HanimInterpFrame*>(&slot));
    return m;
}

// Four nodes in depth-first order: 0 with children 1 and 3, 1 with child 2.
constexpr std::uint32_t treeFlags[] = {hanimPush, hanimPush, hanimPop, hanimPop};
constexpr std::int32_t treeIds[] = {10, 11, 12, 13};
// The parents that treeFlags work out to. Nodes 0 and 1 push, so each saves the matrix it hangs
// from and becomes the parent of the next node. Node 2 pops, which brings node 0 back as the
// parent for node 3.
constexpr std::int32_t treeParent[] = {-1, 0, 1, 0};

// Holds one frame and one hierarchy alive through a test, so that storage kept while a record of
// its kind lives is already in the baseline. Tests compare the live count with that baseline after
// destroying what they made.
class HierarchyTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        keeper = frameCreate();
        ASSERT_NE(keeper, nullptr);
        keeperHierarchy = hanimHierarchyCreate(1, nullptr, nullptr, 0, hanimInterpFrameSize);
        ASSERT_NE(keeperHierarchy, nullptr);
        baseline = testMemory().live;
        // The axis has length one, and angle and translation differ from node to node, so a matrix
        // combined with the wrong parent does not match. Slot 2, for example, turns by 0.9 radians
        // and moves by (3, -4, 0.5).
        for (int i = 0; i < 4; ++i) {
            slots[i] = HanimInterpFrame{nullptr, nullptr, axisAngle(0.6f, 0.0f, 0.8f, 0.3f * (i + 1)),
                                        {1.0f + i, -2.0f * i, 0.5f}};
        }
    }
    // The engine is a member of the base fixture and is still there at this point; it goes with
    // the fixture object.
    void TearDown() override
    {
        hanimHierarchyDestroy(keeperHierarchy);
        frameDestroy(keeper);
    }

    // Fills the interpolator's slots directly, so no animation is needed before
    // hanimUpdateMatrices. Gives null when the hierarchy cannot be made. The caller destroys it,
    // or hands it to a frame that does.
    HanimHierarchy* makeTree(std::uint32_t flags)
    {
        HanimHierarchy* h = hanimHierarchyCreate(4, treeFlags, treeIds, flags, hanimInterpFrameSize);
        if (h)
            for (int i = 0; i < 4; ++i)
                *slotOf(h->interpolator, i) = slots[i];
        return h;
    }

    // base -> f0 -> f1 -> f2, f0 -> f3; the frames' local matrices as the
    // slots give them when withLocals, else identity.
    void buildFrames(bool withLocals)
    {
        base = frameCreate();
        // The base is turned and shifted so that world space and local space give different
        // matrices.
        Vector3 axis{0, 1, 0}, shift{3, 4, 5};
        frameRotate(base, &axis, 40.0f, matrixCombineReplace);
        frameTranslate(base, &shift, matrixCombinePostConcat);
        for (int i = 0; i < 4; ++i) {
            frames[i] = frameCreate();
            if (withLocals) {
                Matrix m = slotMatrix(slots[i]);
                frameTransform(frames[i], &m, matrixCombineReplace);
            }
            // The nodes are in depth-first order, so a parent's index is lower than its child's
            // and its frame already exists.
            frameAddChild(treeParent[i] < 0 ? base : frames[treeParent[i]], frames[i]);
        }
        // Settles the frames after building, so that a dirty hierarchy found later comes from the
        // update under test.
        frameSyncDirtyFrames();
    }

    // The nodes' matrices relative to f0's parent.
    Matrix expectedLocal(int i)
    {
        Matrix m = slotMatrix(slots[i]);
        // Walks up to node 0 and stops short of the base. Node 2 gives slot 2 times slot 1 times
        // slot 0.
        for (int p = treeParent[i]; p >= 0; p = treeParent[p])
            m = product(m, slotMatrix(slots[p]));
        return m;
    }

    TransformFrame* keeper = nullptr;
    HanimHierarchy* keeperHierarchy = nullptr;
    std::size_t baseline = 0;
    // Written in SetUp and read both by makeTree and by the expected matrices, so the two sides
    // start from the same values.
    HanimInterpFrame slots[4];
    TransformFrame* base = nullptr;
    // Filled by buildFrames, along with base. Destroying the hierarchy under base destroys these
    // too.
    TransformFrame* frames[4] = {};
};

TEST_F(HierarchyTest, CreateFillsTheNodesAndAlignsTheMatrices)
{
    HanimHierarchy* h = makeTree(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->numNodes, 4);
    EXPECT_EQ(h->rootHierarchy, h);
    EXPECT_EQ(h->parentFrame, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h->matrices) % 16, 0u);
    // Ties the matrices pointer to its place as the record's third word; a field added before it
    // would break this.
    EXPECT_EQ(recordGetThirdWord(h), h->matrices);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(h->nodes[i].nodeId, treeIds[i]);
        EXPECT_EQ(h->nodes[i].nodeIndex, i);
        EXPECT_EQ(h->nodes[i].flags, treeFlags[i]);
        EXPECT_EQ(h->nodes[i].frame, nullptr);
    }
    EXPECT_EQ(hanimHierarchyFindNodeIndex(h, 12), 2);
    EXPECT_EQ(hanimHierarchyFindNodeIndex(h, 99), -1);

    // The flags and the slot size come from the arguments, while the node ids and node flags come
    // from the source. With hanimNoMatrices the copy has no matrix array.
    HanimHierarchy* copy = hanimHierarchyCopy(h, hanimNoMatrices | hanimUpdateLtms, 2 * hanimInterpFrameSize);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->flags, hanimNoMatrices | hanimUpdateLtms);
    EXPECT_EQ(copy->matrices, nullptr);
    EXPECT_EQ(copy->interpolator->maxInterpKeyframeSize, 2 * hanimInterpFrameSize);
    EXPECT_EQ(copy->nodes[3].nodeId, 13);
    EXPECT_EQ(copy->nodes[1].flags, hanimPush);

    // The node only borrows the frame. Clearing must drop the pointer and leave the keeper alive,
    // because TearDown destroys it. Index 4 is one past the last node and has to be ignored.
    h->nodes[1].frame = keeper;
    hanimClearNodeFrame(h, 1);
    hanimClearNodeFrame(h, 4);
    EXPECT_EQ(h->nodes[1].frame, nullptr);

    // Slots too small for the scheme's keyframes are not made.
    HanimHierarchy* small = hanimHierarchyCreate(2, nullptr, nullptr, 0, 8);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->interpolator->maxInterpKeyframeSize, hanimInterpFrameSize);
    hanimUpdateMatrices(small);

    EXPECT_EQ(hanimHierarchyDestroy(small), nullptr);
    EXPECT_EQ(hanimHierarchyDestroy(copy), nullptr);
    EXPECT_EQ(hanimHierarchyDestroy(h), nullptr);
    EXPECT_EQ(testMemory().live, baseline);
}

// The hierarchy hangs on f0 but starts from f0's parent. Slot 0 already stands for f0's own local
// matrix, so starting from f0 itself would apply it twice.
TEST_F(HierarchyTest, MatricesMatchFramesBuiltByHand)
{
    buildFrames(true);
    HanimHierarchy* h = makeTree(0);
    hanimFrameSetHierarchy(frames[0], h);
    hanimUpdateMatrices(h);
    for (int i = 0; i < 4; ++i)
        expectMatrix(h->matrices[i], *frameGetWorldMatrix(frames[i]), "world space");

    // The flags are read at each update, so the same hierarchy can change space without being made
    // again. The base's turn and shift now drop out of the result.
    h->flags = hanimLocalSpace;
    hanimUpdateMatrices(h);
    for (int i = 0; i < 4; ++i)
        expectMatrix(h->matrices[i], expectedLocal(i), "local space");
    // f0 owns the hierarchy through its extension, so destroying the frames frees it as well and
    // no separate destroy call is made.
    frameDestroyHierarchy(base);
    EXPECT_EQ(testMemory().live, baseline);
}

// The frames start with identity local matrices, so a match can only come from the update writing
// the slots into them.
TEST_F(HierarchyTest, ModellingFlagWritesTheFramesLocalMatrices)
{
    buildFrames(false);
    HanimHierarchy* h = makeTree(hanimUpdateModelling);
    hanimFrameSetHierarchy(frames[0], h);
    for (int i = 0; i < 4; ++i)
        h->nodes[i].frame = frames[i];
    hanimUpdateMatrices(h);
    // The update writes local matrices and leaves the world matrices to the sync, so the tree must
    // be marked dirty.
    EXPECT_NE(frameHierarchyIsDirty(base), 0u);
    frameSyncDirtyFrames();
    for (int i = 0; i < 4; ++i) {
        expectMatrix(frames[i]->localMatrix, slotMatrix(slots[i]), "local");
        // Without hanimLocalSpace the hierarchy's matrices include the base and so equal the
        // frames' world matrices.
        expectMatrix(frames[i]->worldMatrix, h->matrices[i], "world");
    }
    frameDestroyHierarchy(base);
}

TEST_F(HierarchyTest, WorldFlagWritesTheFramesWorldMatrices)
{
    // The game's flags: world matrices in local space, written to the frames.
    buildFrames(false);
    // A copy by value, so that the expected results do not depend on what the update or the sync
    // writes to the frames.
    Matrix baseWorld = *frameGetWorldMatrix(base);
    HanimHierarchy* h = makeTree(hanimUpdateLtms | hanimLocalSpace);
    hanimFrameSetHierarchy(frames[0], h);
    for (int i = 0; i < 4; ++i)
        h->nodes[i].frame = frames[i];
    hanimUpdateMatrices(h);
    EXPECT_NE(frameHierarchyIsDirty(base), 0u) << "the objects on the frames are told at the next sync";
    // The sync must keep the world matrices the update wrote. Rebuilding them from the identity
    // local matrices would put the four frames on top of the base.
    frameSyncDirtyFrames();
    for (int i = 0; i < 4; ++i) {
        expectMatrix(h->matrices[i], expectedLocal(i), "hierarchy");
        // The two results differ on purpose: the hierarchy's matrices stop at f0's parent, while
        // the frames' world matrices have the base multiplied in.
        expectMatrix(frames[i]->worldMatrix, product(expectedLocal(i), baseWorld), "frame");
        // The local matrices stay identity. expectMatrix does not look at the number among the
        // rows.
        expectMatrix(frames[i]->localMatrix, Matrix{{1, 0, 0}, 0x20003, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0},
                     "local untouched");
    }
    frameDestroyHierarchy(base);
}

// With no matrix array the walk still has to combine parents and children, and the linked frames
// are the one place where the results can be seen.
TEST_F(HierarchyTest, WithoutMatricesOnlyTheFramesGetResults)
{
    buildFrames(false);
    HanimHierarchy* h = makeTree(hanimNoMatrices | hanimUpdateLtms);
    hanimFrameSetHierarchy(frames[0], h);
    for (int i = 0; i < 4; ++i)
        h->nodes[i].frame = frames[i];
    hanimUpdateMatrices(h);
    Matrix baseWorld = *frameGetWorldMatrix(base);
    for (int i = 0; i < 4; ++i)
        expectMatrix(frames[i]->worldMatrix, product(expectedLocal(i), baseWorld), "frame");
    frameDestroyHierarchy(base);
}

// Node 0 has no flags, so it becomes the parent of the next node. Node 1 saves that parent and
// takes it straight back, which leaves node 0 as the parent of node 2 as well. This is how a
// childless node with later siblings is marked.
TEST_F(HierarchyTest, PushAndPopTogetherKeepTheParent)
{
    const std::uint32_t flags[] = {0, hanimPush | hanimPop, 0};
    HanimHierarchy* h = hanimHierarchyCreate(3, flags, nullptr, hanimLocalSpace, hanimInterpFrameSize);
    for (int i = 0; i < 3; ++i)
        *slotOf(h->interpolator, i) = slots[i];
    hanimUpdateMatrices(h);
    Matrix m0 = slotMatrix(slots[0]);
    expectMatrix(h->matrices[1], product(slotMatrix(slots[1]), m0), "node 1 under node 0");
    expectMatrix(h->matrices[2], product(slotMatrix(slots[2]), m0), "node 2 under node 0 too");
    hanimHierarchyDestroy(h);
}

TEST_F(HierarchyTest, DeepNestingFitsAndDeeperIsHarmless)
{
    // A chain of unit steps along x, every node pushing.
    for (int count : {40, 100}) {
        std::vector<std::uint32_t> flags(count, hanimPush);
        HanimHierarchy* h = hanimHierarchyCreate(count, flags.data(), nullptr, hanimLocalSpace, hanimInterpFrameSize);
        ASSERT_NE(h, nullptr);
        for (int i = 0; i < count; ++i)
            *slotOf(h->interpolator, i) = HanimInterpFrame{nullptr, nullptr, identityQuat, {1, 0, 0}};
        hanimUpdateMatrices(h);
        // Nodes within the stack depth must be exact: node 0 lies at x 1 and node 39 at x 40. Past
        // that depth the last matrix just has to be finite.
        for (int i = 0; i < count && i < hanimStackDepth; ++i)
            EXPECT_EQ(h->matrices[i].position.x, static_cast<float>(i + 1));
        EXPECT_TRUE(std::isfinite(h->matrices[count - 1].position.x));
        hanimHierarchyDestroy(h);
    }
    // More pops than pushes go back to where the walk started.
    const std::uint32_t pops[] = {hanimPop, hanimPop, 0};
    HanimHierarchy* h = hanimHierarchyCreate(3, pops, nullptr, hanimLocalSpace, hanimInterpFrameSize);
    for (int i = 0; i < 3; ++i)
        *slotOf(h->interpolator, i) = HanimInterpFrame{nullptr, nullptr, identityQuat, {1, 0, 0}};
    hanimUpdateMatrices(h);
    // With no push to match, the pops lead back to the identity start, so node 2 lies one step
    // out. Hanging from node 1 it would lie further along.
    EXPECT_EQ(h->matrices[2].position.x, 1.0f);
    hanimHierarchyDestroy(h);
}

TEST_F(HierarchyTest, AnimationDrivesTheMatrices)
{
    // One node turning a quarter about z over a second, copied from an
    // animation's interpolator into the hierarchy's as the game does.
    Animation* anim = makeAnimation(1.0f, {{0.0f, identityQuat, {0, 0, 0}, -1},
                                           {1.0f, axisAngle(0, 0, 1, 3.14159265f / 2), {0, 2, 0}, 0}});
    AnimInterpolator* player = animInterpCreate(1, hanimInterpFrameSize);
    ASSERT_TRUE(animInterpSetAnimation(player, anim));
    animInterpSetTime(player, 0.5f);
    HanimHierarchy* h = hanimHierarchyCreate(1, nullptr, nullptr, hanimLocalSpace, hanimInterpFrameSize);
    // Copies the player's current slots, so the hierarchy's interpolator needs no animation of its
    // own. It has to come after the time is set and before the matrices are updated.
    animInterpCopyState(h->interpolator, player);
    hanimUpdateMatrices(h);
    Matrix* expected = matrixCreate();
    Vector3 z{0, 0, 1}, t{0, 1, 0};
    // Built with the matrix functions and not from a slot, so this also checks the conversion from
    // keyframe to matrix. Half of the quarter turn is 45 degrees, and half of the move by 2 is 1.
    matrixRotate(expected, &z, 45.0f, matrixCombineReplace);
    matrixTranslate(expected, &t, matrixCombinePostConcat);
    expectMatrix(h->matrices[0], *expected, "half way");
    matrixDestroy(expected);
    hanimHierarchyDestroy(h);
    animInterpDestroy(player);
    animDestroy(anim);
}

TEST_F(HierarchyTest, FrameExtensionLifecycle)
{
    TransformFrame* root = frameCreate();
    TransformFrame* child = frameCreate();
    frameAddChild(root, child);
    // A frame that was given nothing reports node id -1 and no hierarchy.
    EXPECT_EQ(hanimFrameGetNodeId(root), -1);
    EXPECT_EQ(hanimFrameGetHierarchy(root), nullptr);
    hanimFrameSetNodeId(child, 11);
    HanimHierarchy* h = makeTree(hanimLocalSpace);
    hanimFrameSetHierarchy(root, h);
    h->nodes[1].frame = child;

    // The copy gets a hierarchy of its own with no frames.
    TransformFrame* clone = frameCloneHierarchy(root);
    ASSERT_NE(clone, nullptr);
    HanimHierarchy* copy = hanimFrameGetHierarchy(clone);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, h);
    EXPECT_EQ(copy->parentFrame, clone);
    EXPECT_EQ(copy->flags, h->flags);
    EXPECT_EQ(copy->nodes[2].nodeId, 12);
    // The source's node 1 points at a frame of the source tree. The copy must not keep that
    // pointer, so whoever clones a tree has to link the nodes to the new frames again.
    EXPECT_EQ(copy->nodes[1].frame, nullptr);
    EXPECT_EQ(hanimFrameGetNodeId(clone->child), 11);

    // Destroying a parent frame destroys its hierarchy.
    frameDestroyHierarchy(clone);
    frameDestroyHierarchy(root);
    EXPECT_EQ(testMemory().live, baseline);

    // Destroying the hierarchy first clears the frame's word.
    TransformFrame* f = frameCreate();
    HanimHierarchy* own = makeTree(0);
    hanimFrameSetHierarchy(f, own);
    // The frame has to forget the hierarchy here, or destroying the frame next would free it a
    // second time.
    hanimHierarchyDestroy(own);
    EXPECT_EQ(hanimFrameGetHierarchy(f), nullptr);
    frameDestroy(f);
    EXPECT_EQ(testMemory().live, baseline);
}

// Frame-list bytes of one frame carrying the payload.
Bytes oneFrame(const assetwriter::Extension& extension)
{
    FrameFields f;
    f.plugins.push_back(extension);
    return ChunkWriter().frameListChunk({f}).data();
}

// Gives the single frame of the list, which the caller then owns, or null when the chunk is not
// found, the read fails or the list does not hold exactly one frame.
TransformFrame* readOneFrame(const Bytes& bytes)
{
    MemoryReader in(bytes);
    std::uint32_t length;
    if (!streamSeekChunk(in.get(), chunkFrameList, &length, nullptr))
        return nullptr;
    FrameList list{};
    if (!frameListStreamRead(in.get(), &list))
        return nullptr;
    // Taken before the list is let go. frameListDeinitialise drops the list and leaves the frame
    // alive.
    TransformFrame* frame = list.count == 1 ? list.frames[0] : nullptr;
    frameListDeinitialise(&list);
    return frame;
}

Bytes writeExtension(TransformFrame* frame)
{
    MemoryWriter out;
    pluginRegistryWriteExtensions(&frameRegistry, out.get(), frame);
    return out.finish();
}

TEST_F(HierarchyTest, FrameChunkRoundTrips)
{
    HanimFrameFields fields;
    fields.nodeId = 7;
    fields.flags = hanimUpdateLtms | hanimLocalSpace | hanimNoMatrices;
    fields.nodes = {{7, 0, hanimPush}, {8, 1, hanimPop}, {9, 2, 0}};
    assetwriter::Extension ext = assetwriter::hanimFrameExtension(fields);
    // 20 bytes of fixed fields and 12 for each node, 56 for these three.
    EXPECT_EQ(ext.payload.size(), 20u + 12u * 3);

    TransformFrame* frame = readOneFrame(oneFrame(ext));
    ASSERT_NE(frame, nullptr) << describe(takeError());
    EXPECT_EQ(hanimFrameGetNodeId(frame), 7);
    HanimHierarchy* h = hanimFrameGetHierarchy(frame);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->parentFrame, frame);
    EXPECT_EQ(h->rootHierarchy, h);
    EXPECT_EQ(h->flags, fields.flags);
    EXPECT_EQ(h->matrices, nullptr);
    EXPECT_EQ(h->interpolator->maxInterpKeyframeSize, hanimInterpFrameSize);
    EXPECT_EQ(h->nodes[1].nodeId, 8);
    EXPECT_EQ(h->nodes[1].flags, hanimPop);
    EXPECT_EQ(h->nodes[2].nodeIndex, 2);
    // Writing the frame again gives the same bytes, so the ids, flags and slot size came through
    // the read unchanged.
    EXPECT_EQ(writeExtension(frame), ChunkWriter().extensionChunk({ext}).data());
    frameDestroy(frame);

    // A node id without a hierarchy is 12 bytes; neither writes nothing.
    for (std::int32_t nodeId : {5, -1}) {
        HanimFrameFields plain;
        plain.nodeId = nodeId;
        assetwriter::Extension e = assetwriter::hanimFrameExtension(plain);
        TransformFrame* f = readOneFrame(oneFrame(e));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(hanimFrameGetNodeId(f), nodeId);
        EXPECT_EQ(hanimFrameGetHierarchy(f), nullptr);
        // Node id -1 is the state of a frame without the data, so its extension chunk is written
        // empty even though one was read.
        Bytes expected = nodeId == -1 ? ChunkWriter().extensionChunk({}).data()
                                      : ChunkWriter().extensionChunk({e}).data();
        EXPECT_EQ(writeExtension(f), expected) << nodeId;
        frameDestroy(f);
    }
    EXPECT_EQ(testMemory().live, baseline);
}

TEST_F(HierarchyTest, MalformedFrameChunksFailWithoutLeaks)
{
    // A valid two-node payload to start from; a case changes one thing in it.
    auto base = [] {
        HanimFrameFields f;
        f.nodeId = 1;
        f.nodes = {{1, 0, hanimPush}, {2, 1, hanimPop}};
        return f;
    };
    struct Case {
        const char* what;
        Bytes payload;
        ErrorRecord error;
    };
    std::vector<Case> cases;
    {
        HanimFrameFields f = base();
        f.version = 0xFF;
        cases.push_back({"version", assetwriter::hanimFrameExtension(f).payload, {hanimPluginId, errorBadVersion}});
    }
    {
        HanimFrameFields f = base();
        f.count = -3;
        cases.push_back({"negative count", assetwriter::hanimFrameExtension(f).payload, {0, errorReadFailed}});
    }
    {
        HanimFrameFields f = base();
        // The payload still holds two nodes, so the third would lie past its end.
        f.count = 3;
        cases.push_back({"count beyond the chunk", assetwriter::hanimFrameExtension(f).payload, {0, errorReadFailed}});
    }
    {
        HanimFrameFields f = base();
        // 12 times this count does not fit in 32 bits, so a byte size computed in that width would
        // wrap.
        f.count = 0x7FFFFFFF;
        cases.push_back({"huge count", assetwriter::hanimFrameExtension(f).payload, {0, errorReadFailed}});
    }
    {
        HanimFrameFields f = base();
        // With two nodes the valid indexes are 0 and 1, so 2 is the first one out of range.
        f.nodes[1].nodeIndex = 2;
        cases.push_back({"node index", assetwriter::hanimFrameExtension(f).payload, {0, errorReadFailed}});
    }
    {
        HanimFrameFields f = base();
        f.nodes[0].nodeIndex = -1;
        cases.push_back({"negative node index", assetwriter::hanimFrameExtension(f).payload, {0, errorReadFailed}});
    }
    for (std::int32_t size : {-1, 0, 35, 0x10000}) {
        HanimFrameFields f = base();
        f.maxKeyframeSize = size;
        cases.push_back({"keyframe size", assetwriter::hanimFrameExtension(f).payload, {0, errorReadFailed}});
    }
    {
        Bytes p = assetwriter::hanimFrameExtension(base()).payload;
        // Even a frame without a hierarchy takes 12 bytes, so 8 end inside the shortest valid
        // payload.
        p.resize(8);
        cases.push_back({"short header", p, {0, errorReadFailed}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readOneFrame(oneFrame({hanimPluginId, c.payload})), nullptr);
        ErrorRecord e = takeError();
        EXPECT_EQ(e.code, c.error.code) << describe(e);
        // By the time the extension fails the frame has been made, so the failed read has to free
        // it along with any arrays.
        EXPECT_EQ(testMemory().live, baseline);
    }
}

TEST_F(HierarchyTest, ReadsAreBoundToTheirChunk)
{
    // A count that fits the stream but not its own chunk: the next chunk's
    // bytes are not taken for nodes.
    HanimFrameFields f;
    f.nodes = {{1, 0, 0}, {2, 1, 0}};
    assetwriter::Extension ext = assetwriter::hanimFrameExtension(f);
    // Two nodes make 44 bytes. Cutting one node off leaves 32 while the count still says 2.
    ext.payload.resize(ext.payload.size() - 12);
    FrameFields frame;
    // The second extension gives the stream enough bytes for the lost node, so the read can only
    // be stopped by the length of its own chunk.
    frame.plugins = {ext, {0x7777, Bytes(64, 0)}};
    EXPECT_EQ(readOneFrame(ChunkWriter().frameListChunk({frame}).data()), nullptr);
    EXPECT_EQ(takeError().code, errorReadFailed);
    EXPECT_EQ(testMemory().live, baseline);
}

}  // namespace

namespace {

// Bone i's parent is (i - 1) / 3; listed depth first with the flags that
// walk the tree: a bone with children pushes unless it is the last child,
// a leaf pops when it is the last child and does both otherwise.
void visit(int bone, const std::vector<std::vector<int>>& children, int parentIndex, bool last,
           std::vector<int>& parents, std::vector<std::uint32_t>& flags)
{
    // A bone's place in the walk, not its number. It is taken before the recursion so that the
    // children can name it as their parent.
    int index = static_cast<int>(parents.size());
    parents.push_back(parentIndex);
    bool hasChildren = !children[bone].empty();
    // A bone saves its parent only when a later sibling needs it. Bone 4 pushes bone 1, its leaves
    // 13 and 14 push and pop to keep bone 4, and leaf 15 pops back to bone 1 for bone 5. Bone 6 is
    // bone 1's last child and has no flags, so its last leaf, 21, pops right back to bone 0.
    flags.push_back(hasChildren ? (last ? 0u : hanimPush) : (last ? hanimPop : hanimPush | hanimPop));
    for (std::size_t c = 0; c < children[bone].size(); ++c)
        visit(children[bone][c], children, index, c + 1 == children[bone].size(), parents, flags);
}

TEST_F(HierarchyTest, SkeletonMatchesItsFrames)
{
    // 1 + 3 + 9 + 27 bones: bones 0 to 12 have three children each and the rest are leaves.
    const int bones = 40;
    std::vector<std::vector<int>> children(bones);
    for (int i = 1; i < bones; ++i)
        children[(i - 1) / 3].push_back(i);
    std::vector<int> parents;
    std::vector<std::uint32_t> flags;
    // The root has no siblings and counts as a last child, so it does not push.
    visit(0, children, -1, true, parents, flags);

    HanimHierarchy* h = hanimHierarchyCreate(bones, flags.data(), nullptr, 0, hanimInterpFrameSize);
    TransformFrame* top = frameCreate();
    Vector3 shift{1, 2, 3};
    frameTranslate(top, &shift, matrixCombineReplace);
    std::vector<TransformFrame*> frames;
    for (int i = 0; i < bones; ++i) {
        // Here i is the place in the walk, which is the order of the hierarchy's nodes and slots.
        HanimInterpFrame* slot = slotOf(h->interpolator, i);
        *slot = HanimInterpFrame{nullptr, nullptr, axisAngle(0, 0.6f, 0.8f, 0.1f * static_cast<float>(i % 7)),
                                 {0.5f, 0.1f * static_cast<float>(i % 4), 0}};
        Matrix local = slotMatrix(*slot);
        TransformFrame* f = frameCreate();
        frameTransform(f, &local, matrixCombineReplace);
        // A parent comes earlier in the walk, so its frame is already in the list.
        frameAddChild(parents[i] < 0 ? top : frames[parents[i]], f);
        frames.push_back(f);
    }
    hanimFrameSetHierarchy(frames[0], h);
    hanimUpdateMatrices(h);
    for (int i = 0; i < bones; ++i)
        expectMatrix(h->matrices[i], *frameGetWorldMatrix(frames[i]), "bone");
    frameDestroyHierarchy(top);
    EXPECT_EQ(testMemory().live, baseline);
}

}  // namespace

namespace {

TEST_F(HierarchyTest, ReadWithoutARecordKeepsTheFrameWithoutAHierarchy)
{
    HanimFrameFields fields;
    fields.nodeId = 4;
    fields.nodes = {{4, 0, 0}, {5, 1, 0}};
    Bytes bytes = oneFrame(assetwriter::hanimFrameExtension(fields));

    // Fill the records' first block, then let no new block be made.
    std::vector<HanimHierarchy*> taken;
    // The keeper hierarchy takes the first of the block's 32 records, so 31 more fill it and the
    // next one needs a new block.
    for (int i = 1; i < 32; ++i)
        taken.push_back(hanimHierarchyCreate(1, nullptr, nullptr, hanimNoMatrices, hanimInterpFrameSize));
    std::size_t live = testMemory().live;
    // Makes allocations with this hint fail until it is set back to 0, so it is reset before the
    // checks and the clean-up.
    testMemory().failHint = 0x3011E;
    TransformFrame* frame = readOneFrame(bytes);
    testMemory().failHint = 0;
    // Failing to get a record is not a read error: the frame and its node id are kept, no error is
    // set and the hierarchy is simply absent.
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(takeError(), noError);
    EXPECT_EQ(hanimFrameGetNodeId(frame), 4);
    EXPECT_EQ(hanimFrameGetHierarchy(frame), nullptr);
    frameDestroy(frame);
    EXPECT_EQ(testMemory().live, live);
    for (HanimHierarchy* h : taken)
        hanimHierarchyDestroy(h);

    // Any other allocation failing fails the read.
    testMemory().failHint = 0x3001B;
    // Here the frame is not kept. The read gives null with an out-of-memory error, and whatever it
    // had made is freed again.
    EXPECT_EQ(readOneFrame(bytes), nullptr);
    testMemory().failHint = 0;
    EXPECT_EQ(takeError().code, errorOutOfMemory);
    EXPECT_EQ(testMemory().live, baseline);
}

}  // namespace

namespace {

TEST_F(HierarchyTest, ReadHierarchyOwnsItsArraysWhateverItsFlagsSay)
{
    HanimFrameFields fields;
    fields.flags = hanimSubHierarchy | hanimLocalSpace;
    fields.nodes = {{1, 0, 0}, {2, 1, 0}};
    TransformFrame* frame = readOneFrame(oneFrame(assetwriter::hanimFrameExtension(fields)));
    ASSERT_NE(frame, nullptr);
    HanimHierarchy* h = hanimFrameGetHierarchy(frame);
    ASSERT_NE(h, nullptr);
    // The read drops hanimSubHierarchy and keeps the other flag, so the hierarchy has matrices of
    // its own, which are freed with the frame.
    EXPECT_EQ(h->flags, hanimLocalSpace);
    ASSERT_NE(h->matrices, nullptr);
    frameDestroy(frame);
    EXPECT_EQ(testMemory().live, baseline);

    // One made with the flag by a caller frees its own arrays as well.
    HanimHierarchy* made = hanimHierarchyCreate(3, nullptr, nullptr, hanimSubHierarchy, hanimInterpFrameSize);
    ASSERT_NE(made, nullptr);
    hanimHierarchyDestroy(made);
    EXPECT_EQ(testMemory().live, baseline);
}

}  // namespace
