/*
 * Exercises the transform-frame hierarchy of the engine: linking, dirty marking, syncing, cloning
 * and destroying. Changes to a frame put its root on the dirty list in renderEngine, and a sync
 * walks the listed hierarchies, recomputes world matrices and calls the sync callbacks of attached
 * objects. The tests watch this from three sides: the raw dirty list, Probe objects that log their
 * callbacks into static vectors, and the live and construction counters kept by the frame plug-in.
 * The fixture brings up an engine and empties the probe logs for each test, while the last test
 * goes through open, start, stop and close by hand.
 */
#include "engine/core/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine_test_helpers.h"
#include "frame_test_plugin.h"
#include "maths_reference.h"
#include "test_device.h"

namespace {

// Walks the circular dirty list from the front, so the result keeps list order. The links sit
// inside the frames, which is why the offset of dirtyLink is subtracted to get from a link to its
// frame.
std::vector<TransformFrame*> listedRoots()
{
    std::vector<TransformFrame*> roots;
    EngineLink* head = &renderEngine->dirtyFrames;
    // The head is a bare link in the engine block with no frame around it, so the walk has to stop
    // before converting it. An empty list has head->next == head and yields nothing.
    for (EngineLink* l = head->next; l != head; l = l->next)
        roots.push_back(reinterpret_cast<TransformFrame*>(reinterpret_cast<char*>(l) -
                                                          offsetof(TransformFrame, dirtyLink)));
    return roots;
}

// Collects the direct children in sibling order, the most recently added first. Grandchildren are
// not included.
std::vector<TransformFrame*> children(TransformFrame* frame)
{
    std::vector<TransformFrame*> list;
    frameVisitChildren(
        frame, [](TransformFrame* c, void* data) {
            // The lambda captures nothing so that it converts to a plain function pointer; the
            // vector travels through the data argument. Returning the child keeps the visit going,
            // as null would end it.
            static_cast<std::vector<TransformFrame*>*>(data)->push_back(c);
            return c;
        },
        &list);
    return list;
}

// Replaces the whole local matrix, so a rotation set earlier is lost. Tests that need both write
// turned(moved(...)), never the other way round.
TransformFrame* moved(TransformFrame* frame, float x, float y, float z)
{
    Vector3 v{x, y, z};
    return frameTranslate(frame, &v, matrixCombineReplace);
}

// Combines with the existing local matrix instead of replacing it. The tilted axis gives a matrix
// with no simple symmetry, so a product taken in the wrong order shows up in the comparisons.
TransformFrame* turned(TransformFrame* frame, float degrees)
{
    Vector3 axis{0.3f, 1.0f, -0.2f};
    return frameRotate(frame, &axis, degrees, matrixCombinePostConcat);
}

// An attached object that logs its sync with its frame's world position.
struct Probe {
    // Must stay the first member: probeSync gets a pointer to the header and casts it back to the
    // whole Probe.
    FramedObjectHeader header;
    const char* name;
    // Shared by all probes, so the log shows the order of callbacks across frames. An entry in
    // positions has the same index as its name here.
    static std::vector<std::string> log;
    static std::vector<Vector3> positions;
    // Optional hook that runs after the probe has logged itself; null means none. It lets a test
    // change frames in the middle of a sync.
    static void (*extra)(Probe* probe);
};
std::vector<std::string> Probe::log;
std::vector<Vector3> Probe::positions;
void (*Probe::extra)(Probe*) = nullptr;

// Reads the world matrix at the moment of the call, which makes the recorded position proof of
// whether the matrix was current by then. The object must have a parent frame.
void* probeSync(FramedObjectHeader* object)
{
    auto* probe = reinterpret_cast<Probe*>(object);
    Probe::log.push_back(probe->name);
    Probe::positions.push_back(object->parent->worldMatrix.position);
    if (Probe::extra)
        Probe::extra(probe);
    return object;
}

// Returns a detached probe with the rest of its header zeroed. Attach it only once it sits in its
// final variable, because the frame's object list refers to the header by address.
Probe makeProbe(const char* name)
{
    Probe p{};
    p.header.type = 4;
    p.header.sync = probeSync;
    p.name = name;
    return p;
}

class Frames : public ::testing::Test {
protected:
    // The probe logs are static and outlive a test, so they are emptied here. The plug-in counters
    // start afresh in attachTestFramePlugin instead.
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        Probe::log.clear();
        Probe::positions.clear();
        Probe::extra = nullptr;
        // The result is dropped on purpose, so that an error recorded before the test body does
        // not turn up in a later takeError check.
        takeError();
    }
    // GoogleTest builds a new fixture object per test, so each test gets an engine of its own, set
    // up before SetUp checks it.
    TestEngine engine{0x10000, attachTestFramePlugin};
};

TEST_F(Frames, CreatedFramesAreCleanIdentityRoots)
{
    TransformFrame* f = frameCreate();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->root, f);
    EXPECT_EQ(f->parent, nullptr);
    EXPECT_EQ(f->localMatrix.flags, 0x20003u);
    EXPECT_EQ(f->worldMatrix.flags, 0x20003u);
    // An empty object list is a link pointing at itself, not a null pointer.
    EXPECT_EQ(f->objects.next, &f->objects);
    EXPECT_EQ(frameHierarchyDirty(f), 0u);
    EXPECT_TRUE(listedRoots().empty());
    // The tag is written by the plug-in's constructor, so finding it shows the constructor ran and
    // the registered offset is right.
    EXPECT_EQ(testFrameData(f)->tag, testFramePluginTag);
    EXPECT_TRUE(testMemory().sawHint(0x4000E));
    EXPECT_EQ(frameModuleOpenCount(), 1);
    EXPECT_TRUE(frameDestroy(f));
    EXPECT_EQ(testFramePlugin.live, 0);
}

TEST_F(Frames, DirtyListHoldsEachDirtyRootOnceNewestFirst)
{
    TransformFrame* a = frameCreate();
    TransformFrame* b = frameCreate();
    TransformFrame* c = frameCreate();
    frameAddChild(a, b);
    frameAddChild(b, c);
    // Linking alone marks the hierarchy dirty. Only the root a is listed; b and c are reached
    // through it.
    EXPECT_EQ(listedRoots(), std::vector<TransformFrame*>{a});
    frameMarkDirty(c);
    frameMarkDirty(b);
    moved(c, 1, 0, 0);
    EXPECT_EQ(listedRoots(), std::vector<TransformFrame*>{a});
    // The question is put to c, but the answer is about its whole hierarchy, whose state is kept
    // at the root.
    EXPECT_EQ(frameHierarchyDirty(c), 3u);
    EXPECT_EQ(frameGetRoot(c), a);

    TransformFrame* d = frameCreate();
    frameMarkDirty(d);
    EXPECT_EQ(listedRoots(), (std::vector<TransformFrame*>{d, a}));

    ASSERT_TRUE(frameSyncDirtyFrames());
    EXPECT_TRUE(listedRoots().empty());
    for (TransformFrame* f : {a, b, c, d})
        EXPECT_EQ(f->privateFlags & 0x0F, 0) << f;

    // A listed root added below a clean hierarchy leaves the list; the new
    // root takes its place.
    TransformFrame* e = frameCreate();
    frameMarkDirty(e);
    EXPECT_EQ(listedRoots(), std::vector<TransformFrame*>{e});
    frameAddChild(d, e);
    EXPECT_EQ(listedRoots(), std::vector<TransformFrame*>{d});
    // The flag has to go together with the list entry; a frame still flagged as listed could be
    // passed over when it becomes a dirty root again.
    EXPECT_EQ(e->privateFlags & frameRootDirty, 0);
    frameDestroyHierarchy(a);
    // This hierarchy is still dirty, so destroying it must also take d off the list, or the list
    // would point into freed memory.
    frameDestroyHierarchy(d);
    EXPECT_TRUE(listedRoots().empty());
    EXPECT_EQ(testFramePlugin.live, 0);
}

TEST_F(Frames, WorldMatricesFollowTopDownAndObjectsAreToldAfterwards)
{
    TransformFrame* root = moved(frameCreate(), 10, 0, 0);
    TransformFrame* mid = turned(moved(frameCreate(), 0, 5, 0), 30);
    TransformFrame* leaf = moved(frameCreate(), 0, 0, 2);
    TransformFrame* other = moved(frameCreate(), 1, 1, 1);
    frameAddChild(root, mid);
    frameAddChild(mid, leaf);
    // Added after mid, so other stands in front of it among root's children and is visited first.
    frameAddChild(root, other);
    Probe probes[] = {makeProbe("root"), makeProbe("mid"), makeProbe("leaf"), makeProbe("other"),
                      makeProbe("leaf 2")};
    // The leaf appears twice, giving it two objects, so the order within one frame can be checked
    // as well.
    TransformFrame* at[] = {root, mid, leaf, other, leaf};
    for (int i = 0; i < 5; ++i)
        objectSetParentFrame(&probes[i].header, at[i]);

    ASSERT_TRUE(frameSyncDirtyFrames());
    // Pre-order; the last object attached to a frame is told first.
    EXPECT_EQ(Probe::log, (std::vector<std::string>{"root", "other", "mid", "leaf 2", "leaf"}));
    // Expected values are built with the separate reference maths, each as local matrix times
    // parent world. The root has no parent, so its world matrix equals its local one.
    RefMatrix rootWorld = toRef(root->localMatrix);
    RefMatrix midWorld = refMultiply(toRef(mid->localMatrix), rootWorld);
    RefMatrix leafWorld = refMultiply(toRef(leaf->localMatrix), midWorld);
    EXPECT_LT(refMaxDifference(rootWorld, root->worldMatrix), 1e-6);
    EXPECT_LT(refMaxDifference(midWorld, mid->worldMatrix), 1e-6);
    EXPECT_LT(refMaxDifference(leafWorld, leaf->worldMatrix), 1e-6);
    EXPECT_LT(refMaxDifference(refMultiply(toRef(other->localMatrix), rootWorld), other->worldMatrix), 1e-6);
    // Each object saw its frame's world matrix already current.
    EXPECT_NEAR(Probe::positions[3].z, leafWorld.m[3][2], 1e-5);
    // Positions follow the log order: index 2 is mid, and index 3 above is leaf 2.
    EXPECT_NEAR(Probe::positions[2].y, midWorld.m[3][1], 1e-5);

    // A clean hierarchy does no work: a local matrix written without a mark
    // stays out of the world matrices, and nobody is told.
    Probe::log.clear();
    mid->localMatrix.position.x = 99;
    ASSERT_TRUE(frameSyncDirtyFrames());
    EXPECT_TRUE(Probe::log.empty());
    EXPECT_LT(refMaxDifference(midWorld, mid->worldMatrix), 1e-6);

    // Marking the leaf recomputes the leaf alone, and tells every object.
    moved(leaf, 0, 0, 3);
    ASSERT_TRUE(frameSyncDirtyFrames());
    EXPECT_EQ(Probe::log.size(), 5u);
    // The unmarked x of 99 is still in mid's local matrix, so a needless recompute of mid would
    // show here.
    EXPECT_LT(refMaxDifference(midWorld, mid->worldMatrix), 1e-6);
    EXPECT_LT(refMaxDifference(refMultiply(toRef(leaf->localMatrix), midWorld), leaf->worldMatrix), 1e-6);

    for (Probe& p : probes)
        objectSetParentFrame(&p.header, nullptr);
    frameDestroyHierarchy(root);
}

// Asking for a world matrix brings the matrices up to date at once but tells no object. The
// hierarchy therefore stays listed with only its object mark left, and the next sync delivers the
// callbacks.
TEST_F(Frames, LazyWorldMatrixLeavesTheRootListedForItsObjects)
{
    TransformFrame* root = moved(frameCreate(), 1, 2, 3);
    TransformFrame* child = turned(moved(frameCreate(), 4, 0, 0), 45);
    frameAddChild(root, child);
    Probe probe = makeProbe("child");
    objectSetParentFrame(&probe.header, child);

    Matrix* world = frameGetWorldMatrix(child);
    EXPECT_EQ(world, &child->worldMatrix);
    EXPECT_LT(refMaxDifference(refMultiply(toRef(child->localMatrix), toRef(root->localMatrix)), *world), 1e-6);
    EXPECT_EQ(listedRoots(), std::vector<TransformFrame*>{root});
    EXPECT_EQ(frameHierarchyDirty(child), unsigned{frameRootObjectsDirty});
    EXPECT_TRUE(Probe::log.empty());

    // The sync tells the object without recomputing: a silent local change
    // does not show.
    root->localMatrix.position.x = 50;
    ASSERT_TRUE(frameSyncDirtyFrames());
    EXPECT_EQ(Probe::log, std::vector<std::string>{"child"});
    // Still the 1 from the lazy update. A second recompute would have brought in the 50 written
    // above.
    EXPECT_EQ(root->worldMatrix.position.x, 1.0f);
    EXPECT_TRUE(listedRoots().empty());
    objectSetParentFrame(&probe.header, nullptr);
    frameDestroyHierarchy(root);
}

// A sync callback that moves a hierarchy already synced in the same pass
// leaves it listed for the next sync instead of losing the mark.
TEST_F(Frames, HierarchyDirtiedDuringSyncWaitsForTheNextOne)
{
    // Static so that the captureless lambda below can use it; a captured local would not convert
    // to the plain function pointer in extra.
    static TransformFrame* target;
    TransformFrame* a = frameCreate();
    target = frameCreate();
    Probe probe = makeProbe("a");
    objectSetParentFrame(&probe.header, a);  // a listed first
    frameMarkDirty(target);                  // target listed in front of it
    ASSERT_EQ(listedRoots(), (std::vector<TransformFrame*>{target, a}));
    Probe::extra = [](Probe*) { moved(target, 7, 0, 0); };

    ASSERT_TRUE(frameSyncDirtyFrames());
    Probe::extra = nullptr;
    EXPECT_EQ(listedRoots(), std::vector<TransformFrame*>{target});
    // The list was walked target first, then a. Target's matrix was done with x 0 before the probe
    // on a moved it, so the 7 only arrives with the second sync.
    EXPECT_EQ(target->worldMatrix.position.x, 0.0f);
    ASSERT_TRUE(frameSyncDirtyFrames());
    EXPECT_EQ(target->worldMatrix.position.x, 7.0f);
    EXPECT_TRUE(listedRoots().empty());
    objectSetParentFrame(&probe.header, nullptr);
    frameDestroy(a);
    frameDestroy(target);
}

TEST_F(Frames, ChildrenLinkAndMoveBetweenParents)
{
    TransformFrame* p = frameCreate();
    TransformFrame* q = frameCreate();
    TransformFrame* c1 = frameCreate();
    TransformFrame* c2 = frameCreate();
    TransformFrame* g = frameCreate();
    EXPECT_EQ(frameAddChild(p, c1), p);
    frameAddChild(p, c2);
    frameAddChild(c1, g);
    // New children go in at the front, so c2 precedes c1.
    EXPECT_EQ(children(p), (std::vector<TransformFrame*>{c2, c1}));
    EXPECT_EQ(g->root, p);

    // Moving c1 (with g) under q: out of p's list, roots follow.
    frameSyncDirtyFrames();
    frameAddChild(q, c1);
    EXPECT_EQ(children(p), std::vector<TransformFrame*>{c2});
    EXPECT_EQ(children(q), std::vector<TransformFrame*>{c1});
    EXPECT_EQ(c1->parent, q);
    EXPECT_EQ(g->root, q);
    // c1 was a listed root for a moment between leaving p and joining q.
    EXPECT_EQ(listedRoots(), std::vector<TransformFrame*>{q});

    // A frame cannot go below itself or its own descendants.
    EXPECT_EQ(frameAddChild(g, q), nullptr);
    EXPECT_EQ(frameAddChild(c1, c1), nullptr);
    // A refused link must leave everything as it was: q is still a root and g has no children.
    EXPECT_EQ(q->parent, nullptr);
    EXPECT_EQ(children(g), std::vector<TransformFrame*>{});

    // Visiting stops at a null result, and a callback may destroy its child.
    frameAddChild(p, frameCreate());
    // p has two children at this point, c2 and the new one, so a count of 1 proves that the null
    // result ended the visit.
    int visits = 0;
    frameVisitChildren(
        p, [](TransformFrame*, void* n) -> TransformFrame* {
            ++*static_cast<int*>(n);
            return nullptr;
        },
        &visits);
    EXPECT_EQ(visits, 1);
    // Here c is destroyed and then returned merely as a non-null value. The visitor has to fetch
    // the next sibling before it makes the call, since c can no longer be read afterwards.
    frameVisitChildren(
        p, [](TransformFrame* c, void*) -> TransformFrame* {
            frameDestroy(c);
            return c;
        },
        nullptr);
    EXPECT_TRUE(children(p).empty());
    frameDestroyHierarchy(p);
    frameDestroyHierarchy(q);
    EXPECT_EQ(testFramePlugin.live, 0);
    EXPECT_TRUE(listedRoots().empty());
}

TEST_F(Frames, ObjectsAttachMoveAndDetach)
{
    TransformFrame* a = frameCreate();
    TransformFrame* b = frameCreate();
    Probe one = makeProbe("one"), two = makeProbe("two");
    objectSetParentFrame(&one.header, a);
    objectSetParentFrame(&two.header, a);
    // Attaching an object marks the hierarchy, because the new object has yet to be told where its
    // frame is.
    EXPECT_EQ(listedRoots(), std::vector<TransformFrame*>{a});
    std::vector<FramedObjectHeader*> seen;
    frameVisitObjects(
        a, [](FramedObjectHeader* o, void* d) {
            static_cast<std::vector<FramedObjectHeader*>*>(d)->push_back(o);
            return o;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<FramedObjectHeader*>{&two.header, &one.header}));

    frameSyncDirtyFrames();
    objectSetParentFrame(&one.header, b);
    EXPECT_EQ(one.header.parent, b);
    // Only the frame that gains the object becomes dirty; a, which loses it, stays off the list.
    EXPECT_EQ(listedRoots(), std::vector<TransformFrame*>{b});
    frameSyncDirtyFrames();
    // The first sync tells two and then one on frame a. The second walks b alone and adds just the
    // last entry.
    EXPECT_EQ(Probe::log, (std::vector<std::string>{"two", "one", "one"}));

    // Unlinking keeps the parent pointer and is safe to repeat; the frame
    // no longer tells the object.
    objectUnlinkFromFrame(&two.header);
    objectRemoveFromFrame(&two.header);
    EXPECT_EQ(two.header.parent, a);
    EXPECT_EQ(a->objects.next, &a->objects);
    objectSetParentFrame(&two.header, nullptr);
    EXPECT_EQ(two.header.parent, nullptr);

    // A frame that goes with an object still on it detaches the object.
    frameDestroy(b);
    // The probe outlives the frame, so its parent pointer must be cleared or it would dangle. The
    // detach on the next line then has to accept an object without a parent.
    EXPECT_EQ(one.header.parent, nullptr);
    objectSetParentFrame(&one.header, nullptr);
    frameDestroy(a);
}

// Builds a > b > (c > d, e) and destroys b in the middle. Its children are cut loose with their
// own sub-trees intact instead of being handed to a.
TEST_F(Frames, DestroyedFrameLeavesItsChildrenAsDirtyRoots)
{
    TransformFrame* a = moved(frameCreate(), 100, 0, 0);
    TransformFrame* b = moved(frameCreate(), 0, 10, 0);
    TransformFrame* c = moved(frameCreate(), 0, 0, 1);
    TransformFrame* d = moved(frameCreate(), 0, 0, 2);
    TransformFrame* e = moved(frameCreate(), 0, 0, 3);
    frameAddChild(a, b);
    frameAddChild(b, c);
    frameAddChild(c, d);
    frameAddChild(b, e);
    frameSyncDirtyFrames();
    // The 100 comes from a, three levels up, so it will vanish once the chain is cut at b.
    EXPECT_EQ(d->worldMatrix.position.x, 100.0f);

    ASSERT_TRUE(frameDestroy(b));
    EXPECT_EQ(testFramePlugin.live, 4);
    EXPECT_TRUE(children(a).empty());
    for (TransformFrame* f : {c, e}) {
        EXPECT_EQ(f->parent, nullptr);
        EXPECT_EQ(f->root, f);
        // c and e were siblings under b. As separate roots they must not stay chained, or walking
        // one would run into the other.
        EXPECT_EQ(f->sibling, nullptr);
    }
    EXPECT_EQ(d->root, c);
    std::vector<TransformFrame*> listed = listedRoots();
    // Only the count is checked, so the order in which c and e are listed is left open.
    EXPECT_EQ(listed.size(), 2u);
    // They are roots now: their world matrices are their own local ones.
    frameSyncDirtyFrames();
    EXPECT_EQ(c->worldMatrix.position.x, 0.0f);
    EXPECT_EQ(c->worldMatrix.position.z, 1.0f);
    // c's 1 plus d's own 2: d still follows its parent c.
    EXPECT_EQ(d->worldMatrix.position.z, 3.0f);
    EXPECT_EQ(e->worldMatrix.position.y, 0.0f);

    for (TransformFrame* f : {a, c, e})
        frameDestroyHierarchy(f);
    EXPECT_EQ(testFramePlugin.live, 0);
}

TEST_F(Frames, DestroyHierarchyRemovesEveryFrame)
{
    EXPECT_TRUE(frameDestroyHierarchy(nullptr));
    TransformFrame* top = frameCreate();
    TransformFrame* keep = frameCreate();
    TransformFrame* below = frameCreate();
    frameAddChild(top, keep);
    frameAddChild(keep, below);
    for (int i = 0; i < 40; ++i) {
        TransformFrame* f = frameCreate();
        // Multiples of 3 from 0 to 39 give 14 frames under top, the other 26 go under below. Each
        // gets one child, so the loop adds 80 frames to the 3 made before it.
        frameAddChild(i % 3 ? below : top, f);
        frameAddChild(f, frameCreate());
    }
    EXPECT_EQ(testFramePlugin.live, 83);

    // A frame below another leaves its parent first.
    frameDestroyHierarchy(below);
    EXPECT_TRUE(children(keep).empty());
    // Gone are below itself and its 26 pairs, 53 frames in all. The 30 left are top, keep and the
    // 14 pairs under top.
    EXPECT_EQ(testFramePlugin.live, 83 - 1 - 2 * 26);
    EXPECT_TRUE(frameDestroyHierarchy(top));
    EXPECT_EQ(testFramePlugin.live, 0);
    EXPECT_TRUE(listedRoots().empty());
}

// A chain deeper than any stack would hold if the walks recursed.
TEST_F(Frames, DeepChainsAreWalkedWithoutRecursion)
{
    TransformFrame* top = frameCreate();
    TransformFrame* last = top;
    Vector3 step{0, 0, 1};
    for (int i = 0; i < 100000; ++i) {
        TransformFrame* f = frameCreate();
        ASSERT_NE(f, nullptr);
        frameTranslate(f, &step, matrixCombineReplace);
        frameAddChild(last, f);
        last = f;
    }
    // Exact comparison is fine here: whole numbers up to 2^24 are exact in a float, and the sum
    // grows by 1 per link.
    EXPECT_EQ(frameGetWorldMatrix(last)->position.z, 100000.0f);
    TransformFrame* copy = frameCloneHierarchy(top);
    ASSERT_NE(copy, nullptr);
    frameSyncDirtyFrames();
    EXPECT_TRUE(frameDestroyHierarchy(top));
    EXPECT_TRUE(frameDestroyHierarchy(copy));
    EXPECT_EQ(testFramePlugin.live, 0);
}

TEST_F(Frames, CloneCopiesTheHierarchyInReverseChildOrder)
{
    TransformFrame* s = moved(frameCreate(), 5, 0, 0);
    TransformFrame* a = moved(frameCreate(), 0, 1, 0);
    TransformFrame* b = turned(frameCreate(), 20);
    TransformFrame* a1 = moved(frameCreate(), 0, 0, 7);
    frameAddChild(s, b);
    frameAddChild(s, a);  // children a, b in that order
    frameAddChild(a, a1);
    ASSERT_EQ(children(s), (std::vector<TransformFrame*>{a, b}));
    // Set on the deepest frame, to see that the plug-in's copy callback runs below the top level
    // too.
    testFrameData(a1)->value = 77;
    Probe probe = makeProbe("s");
    objectSetParentFrame(&probe.header, s);
    frameSyncDirtyFrames();
    // Drops the source frames from the log, leaving just the constructions made by the clone.
    testFramePlugin.constructed.clear();

    TransformFrame* copy = frameCloneHierarchy(s);
    ASSERT_NE(copy, nullptr);
    std::vector<TransformFrame*> copies = children(copy);
    ASSERT_EQ(copies.size(), 2u);
    // Source order is a, b. The copy of a is linked first and the copy of b then goes in front of
    // it, so the copies come out as b, a.
    TransformFrame* bc = copies[0];
    TransformFrame* ac = copies[1];
    EXPECT_EQ(std::memcmp(&bc->localMatrix, &b->localMatrix, sizeof(Matrix)), 0);
    EXPECT_EQ(std::memcmp(&ac->localMatrix, &a->localMatrix, sizeof(Matrix)), 0);
    ASSERT_EQ(children(ac).size(), 1u);
    TransformFrame* a1c = children(ac)[0];
    EXPECT_EQ(testFrameData(a1c)->value, 77u);
    EXPECT_EQ(a1c->parent, ac);
    for (TransformFrame* f : {copy, ac, bc, a1c})
        EXPECT_EQ(f->root, copy);
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->objects.next, &copy->objects);  // objects are not copied

    // Plug-ins are constructed children first, and saw the source-to-copy
    // mapping; afterwards the source's roots are back.
    EXPECT_EQ(testFramePlugin.constructed, (std::vector<const TransformFrame*>{a1c, ac, bc, copy}));
    EXPECT_TRUE(testFramePlugin.copySawMapping);
    for (TransformFrame* f : {s, a, b, a1})
        EXPECT_EQ(f->root, s);
    // The new copy needs its first sync, while the source is clean and must not have been marked
    // by the cloning.
    EXPECT_EQ(listedRoots(), std::vector<TransformFrame*>{copy});

    frameSyncDirtyFrames();
    EXPECT_EQ(std::memcmp(&a1c->worldMatrix, &a1->worldMatrix, sizeof(Matrix)), 0);
    EXPECT_EQ(Probe::log, std::vector<std::string>{"s"});  // only the first sync

    // A sub-tree clones into a root of its own; the source keeps its root.
    TransformFrame* part = frameCloneHierarchy(a);
    ASSERT_NE(part, nullptr);
    // The source a has a parent, but its copy is not linked below anything.
    EXPECT_EQ(part->root, part);
    EXPECT_EQ(a->root, s);
    EXPECT_EQ(a1->root, s);

    objectSetParentFrame(&probe.header, nullptr);
    for (TransformFrame* f : {s, copy, part})
        frameDestroyHierarchy(f);
    EXPECT_EQ(testFramePlugin.live, 0);
}

TEST_F(Frames, FailedCloneLeavesNothingBehind)
{
    TransformFrame* s = frameCreate();
    TransformFrame* a = frameCreate();
    TransformFrame* b = frameCreate();
    frameAddChild(s, a);
    frameAddChild(s, b);
    frameAddChild(a, frameCreate());
    frameSyncDirtyFrames();
    // Four frames: s, a, b and the child of a. A clone that fails must bring the count back to
    // this.
    const int live = testFramePlugin.live;

    // A plug-in refusing any one of the four constructions.
    for (int refuse = 0; refuse < 4; ++refuse) {
        // The plug-in's counter keeps running, so the target is relative to its present value.
        // With refuse at 2, two copies are built, the third is refused and the two have to be
        // undone.
        testFramePlugin.refuseConstruction = testFramePlugin.constructions + refuse;
        EXPECT_EQ(frameCloneHierarchy(s), nullptr) << refuse;
        EXPECT_EQ(testFramePlugin.live, live) << refuse;
        EXPECT_EQ(a->root, s);
        EXPECT_EQ(b->root, s);
        EXPECT_TRUE(listedRoots().empty());
    }
    // The counter starts at 0 and goes up, so -1 matches no construction.
    testFramePlugin.refuseConstruction = -1;

    // The free list running dry at each of the copies: fill its first block
    // (50 frames) up to the point where the clone needs a new one.
    for (int made = 0; made < 4; ++made) {
        std::vector<TransformFrame*> filler;
        // With made at 2 this stops at 48 live frames: two copies still fit into the block, and
        // the third asks for a new block and fails.
        while (testFramePlugin.live < 50 - made)
            filler.push_back(frameCreate());
        testMemory().failHint = 0x3000E;
        EXPECT_EQ(frameCloneHierarchy(s), nullptr) << made;
        // Reset straight away so that later allocations with this hint succeed again.
        testMemory().failHint = 0;
        // The partial copies have gone back, so the count is where the filling stopped.
        EXPECT_EQ(testFramePlugin.live, 50 - made) << made;
        EXPECT_EQ(a->root, s);
        for (TransformFrame* f : filler)
            frameDestroy(f);
        EXPECT_EQ(testFramePlugin.live, live);
    }
    frameDestroyHierarchy(s);
}

TEST_F(Frames, MovesMarkTheFrameAndBadModesChangeNothing)
{
    TransformFrame* f = frameCreate();
    Vector3 v{1, 2, 3};
    EXPECT_EQ(frameTranslate(f, &v, 7), nullptr);
    EXPECT_EQ(frameRotate(f, &v, 10, 3), nullptr);
    EXPECT_EQ(frameTransform(f, &f->worldMatrix, 3), nullptr);
    EXPECT_TRUE(takeError() == (ErrorRecord{0, 0x80000003u}));
    // A rejected combine mode must leave neither a dirty mark nor a changed matrix.
    EXPECT_EQ(frameHierarchyDirty(f), 0u);
    EXPECT_EQ(f->localMatrix.flags, 0x20003u);

    // Works on a copy, so the frame's own matrix changes only through frameTransform.
    Matrix m = f->localMatrix;
    matrixTranslate(&m, &v, 0);
    EXPECT_EQ(frameTransform(f, &m, 2), f);
    EXPECT_EQ(frameHierarchyDirty(f), 3u);
    frameSyncDirtyFrames();
    EXPECT_EQ(f->worldMatrix.position.z, 3.0f);

    EXPECT_EQ(frameSetIdentity(f), f);
    EXPECT_EQ(f->localMatrix.flags, 0x20003u);
    EXPECT_EQ(f->localMatrix.position.z, 0.0f);
    // Clears the marks, so that the dirty state checked below can only come from
    // frameOrthonormalise.
    frameSyncDirtyFrames();
    Vector3 big{0, 0, 4};
    // Written directly, which marks nothing. The length of 4 is what orthonormalising has to bring
    // back to 1.
    f->localMatrix.at = big;
    EXPECT_EQ(frameOrthonormalise(f), f);
    EXPECT_EQ(frameHierarchyDirty(f), 3u);
    EXPECT_NEAR(f->localMatrix.at.z, 1.0f, 1e-6);
    frameDestroy(f);
}

// The dirty-frame list head lives in the instance's own fields, which move
// between the static block and the allocated block at open and close.
TEST(FrameListHead, FollowsTheInstanceAtOpenAndClose)
{
    // No fixture is used here, so an engine left by an earlier test is shut down before the steps
    // are done by hand.
    testEngineShutdown();
    testDeviceInstall();
    ASSERT_TRUE(renderEngineInitialise(nullptr, 0, 0));
    RenderEngineOpenParams params{nullptr};
    ASSERT_TRUE(renderEngineOpen(&params));
    EngineLink* head = &renderEngine->dirtyFrames;
    EXPECT_EQ(head->next, head);
    EXPECT_EQ(head->prev, head);
    ASSERT_TRUE(renderEngineStart());
    TransformFrame* f = frameCreate();
    frameMarkDirty(f);
    frameSyncDirtyFrames();
    ASSERT_TRUE(renderEngineStop());

    // Whatever is listed at close moves with the head.
    EngineLink stray{head, head};
    // Makes a ring of two links. It is done only after the stop because stray is not part of a
    // frame, and a sync would treat it as one.
    head->next = head->prev = &stray;
    ASSERT_TRUE(renderEngineClose());
    // The head must be fetched again, as closing has moved the instance and the old pointer leads
    // to the former block. Both neighbours in stray have to be redirected too, which the next
    // checks confirm.
    EngineLink* staticHead = &renderEngine->dirtyFrames;
    EXPECT_EQ(staticHead->next, &stray);
    EXPECT_EQ(stray.next, staticHead);
    EXPECT_EQ(stray.prev, staticHead);
    // Takes stray, a local variable, out of the list before the engine is opened again and carries
    // the list along.
    staticHead->next = staticHead->prev = staticHead;

    // Open again: the empty list points at the new block's head.
    ASSERT_TRUE(renderEngineOpen(&params));
    head = &renderEngine->dirtyFrames;
    EXPECT_EQ(head->next, head);
    ASSERT_TRUE(renderEngineClose());
    // An empty list must point at its own new head after the move; copying the fields alone would
    // leave it pointing into the old block.
    EXPECT_EQ(renderEngine->dirtyFrames.next, &renderEngine->dirtyFrames);
    testEngineShutdown();
}

}  // namespace
