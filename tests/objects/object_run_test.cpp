// The per-frame run and destruction: handlers that destroy or move objects
// while the lists are walked, destroying twice, destroy callbacks and child
// chains that lead back, owner slots, visibility and camera distance, the
// one-shot hooks and the engine frame built from position and rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "view/camera/cameras.h"
#include "kit/loop/profiler.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "objects_test_support.h"

namespace {

// Handlers find what to do by the object's first handler word.
enum Action : std::int32_t {
    none,
    destroySelf,
    destroyOther,
    moveOtherToList2,
    moveOtherToList4,
    moveSelfToList30,
    destroySelfAndOther,
};

// Shared by the handlers and the tests at namespace scope, because a handler receives nothing but
// its object. SetUp empties the log and the name map, since both outlive a single test.
std::vector<std::string> runLog;
std::map<GenObject*, std::string> names;
GenObject* other;

// Logs the object's name before acting on it, so a handler that destroys its own object still
// leaves a record of the run. The action comes from the object itself, which lets one routine play
// each part in a case.
void scripted(GenObject* object)
{
    runLog.push_back(names[object]);
    switch (object->words7[0].i) {
    case destroySelf:
        objectDestroy(object);
        break;
    case destroyOther:
        objectDestroy(other);
        break;
    case moveOtherToList2:
        objectSetStateList(other, 2);
        break;
    case moveOtherToList4:
        objectSetStateList(other, 4);
        break;
    case moveSelfToList30:
        objectSetStateList(object, 30);
        break;
    case destroySelfAndOther:
        objectDestroy(object);
        objectDestroy(other);
        break;
    default:
        break;
    }
}

// Six objects are made per case, so liveAfterReclaim is 6 less the number destroyed: 5 after one
// destruction, 4 after two, and still 6 when an object only moves to another list.
struct RunCase {
    const char* what;
    // Objects a to e on state list 3 (run newest first: e, d, c, b, a) and
    // x on list 9; c acts on `other`. The log holds every run of a to e.
    Action action;
    char otherName;
    std::vector<std::string> expected;
    std::int32_t liveAfterReclaim;
};

class ObjectRunTest : public ObjectsTest {
protected:
    // The object is created first and then moved to the wanted list. Assigning the name overwrites
    // an older entry when a record comes back at an address used by an earlier case, so the log
    // never shows a stale name.
    GenObject* make(const std::string& name, std::int32_t list, Action action = none)
    {
        GenObject* object = objectCreateNamed(nullptr, -1, objKindCode, scripted, "scripted");
        objectSetStateList(object, list);
        object->words7[0].i = action;
        names[object] = name;
        return object;
    }

    void SetUp() override
    {
        // The base set-up comes first because it empties the object pool. The viewport count,
        // camera slot and main camera are globals that a previous test may have changed, so they
        // go back to one viewport, an eye at the origin and no main camera.
        ObjectsTest::SetUp();
        runLog.clear();
        names.clear();
        viewportCount = 1;
        currentCameraSlot = 0;
        cameraSlots[0].eye = Vector3{};
        mainCamera = nullptr;
    }
};

// The walk has to survive losing its current object, the next one or a later one. The lists run in
// rising order within a frame: b moved from list 3 to list 2 misses its turn, while b moved to
// list 4 runs after a. An object that has already run must not run again when it lands on a later
// list, as with e moved to 4 or c moved to 30.
TEST_F(ObjectRunTest, HandlersDestroyAndMoveObjectsWhileTheListsAreWalked)
{
    const RunCase cases[] = {
        {"c destroys itself", destroySelf, 'c', {"e", "d", "c", "b", "a"}, 5},
        {"c destroys one already run", destroyOther, 'e', {"e", "d", "c", "b", "a"}, 5},
        {"c destroys the next one", destroyOther, 'b', {"e", "d", "c", "a"}, 5},
        {"c destroys one later in the list", destroyOther, 'a', {"e", "d", "c", "b"}, 5},
        {"c destroys itself and the next", destroySelfAndOther, 'b', {"e", "d", "c", "a"}, 4},
        {"c moves the next to an earlier list", moveOtherToList2, 'b', {"e", "d", "c", "a"}, 6},
        {"c moves the next to a later list", moveOtherToList4, 'b', {"e", "d", "c", "a", "b"}, 6},
        {"c moves one already run to a later list", moveOtherToList4, 'e', {"e", "d", "c", "b", "a"}, 6},
        {"c moves itself to a later list", moveSelfToList30, 'c', {"e", "d", "c", "b", "a"}, 6},
        {"c destroys one on a later list", destroyOther, 'x', {"e", "d", "c", "b", "a"}, 5},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        runLog.clear();
        std::map<char, GenObject*> byName;
        // Creating a to e in this order puts e at the front of the walk, so c acts when e and d
        // have run and b and a are still waiting.
        for (char n : std::string("abcde"))
            byName[n] = make(std::string(1, n), 3, n == 'c' ? c.action : none);
        byName['x'] = make("x", 9);
        // Set after the map is filled and before the run: the handler of c reads it during the
        // walk, and looking up a missing letter would give a null pointer.
        other = byName[c.otherName];
        objectRunAll();
        // x is taken out of the log so that each case can state the order of a to e alone; x is
        // counted separately below.
        std::vector<std::string> listThree;
        for (const std::string& name : runLog) {
            if (name != "x")
                listThree.push_back(name);
        }
        EXPECT_EQ(listThree, c.expected);
        // Nothing ran twice, and x ran unless destroyed first.
        EXPECT_EQ(std::count(runLog.begin(), runLog.end(), "x"), c.otherName == 'x' ? 0 : 1);
        objectReclaimDead();
        EXPECT_EQ(objectLiveCount(), c.liveAfterReclaim);
        // Survivors would otherwise run again in the next case and spoil its log and live count.
        clearAll();
    }
}

// Runs one list directly instead of through the whole frame. c runs first and destroys itself and
// a, the last in the walk, so the walk must still reach b and then stop without running a.
TEST_F(ObjectRunTest, TheFramesOwnListRunsAreAsSafe)
{
    GenObject* a = make("a", 36);
    make("b", 36);
    make("c", 36, destroySelfAndOther);
    other = a;
    objectRunStateList(36);
    EXPECT_EQ(runLog, (std::vector<std::string>{"c", "b"}));
    // The dead list now holds c and a, so an unchanged log shows that running it is refused. The
    // other two calls are just below and just above the valid range of list numbers.
    objectRunStateList(objectDeadList);
    objectRunStateList(-1);
    objectRunStateList(objectStateListCount);
    EXPECT_EQ(runLog.size(), 2u) << "the dead list and lists outside the table never run";
}

std::int32_t callbackRuns;
// Destroys the object again from within its own destruction and then its child, so an
// implementation that did not mark the object before calling back would recurse without end.
void destroyAgain(GenObject* object)
{
    ++callbackRuns;
    objectDestroy(object);
    if (object->child)
        objectDestroy(object->child);
}

// One call on a reaches b through the child link, and b leads back to a. The count of 2 shows that
// neither the cycle, the nested calls nor the second outer call runs a callback twice.
TEST_F(ObjectRunTest, DestroyRunsOnceEvenWhenItLeadsBackToTheObject)
{
    GenObject* a = make("a", 3);
    GenObject* b = make("b", 3);
    a->child = b;
    b->child = a;  // a cycle
    a->destroyCallback = destroyAgain;
    b->destroyCallback = destroyAgain;
    // Set explicitly so that the null check below can pass only if destruction cleared it.
    a->update = scripted;
    callbackRuns = 0;
    objectDestroy(a);
    objectDestroy(a);
    EXPECT_EQ(callbackRuns, 2) << "each callback once";
    EXPECT_EQ(a->stateList, objectDeadList);
    EXPECT_EQ(b->stateList, objectDeadList);
    EXPECT_EQ(a->id, 0u);
    EXPECT_EQ(a->update, nullptr);
    EXPECT_EQ(a->destroyCallback, nullptr);
    // Counts entries on the dead list, so a repeated destroy that linked or counted an object
    // twice would show here as more than 2.
    EXPECT_EQ(objectStateCounts[objectDeadList], 2);
    objectReclaimDead();
    EXPECT_EQ(objectLiveCount(), 0);
    // The pointer is used after the reclaim, which relies on the pool keeping the record's memory.
    // A free record has list number 0 and must not be put back on the dead list, or it would be
    // reclaimed twice.
    objectDestroy(a);
    EXPECT_EQ(a->stateList, 0) << "a free record is not destroyed";
    objectDestroy(nullptr);
}

TEST_F(ObjectRunTest, TheOwnerSlotIsClearedOnlyWhileItNamesTheObject)
{
    GenObject* a = make("a", 3);
    GenObject* b = make("b", 3);
    GenObject* slot = a;
    a->ownerSlot = &slot;
    objectDestroy(a);
    EXPECT_EQ(slot, nullptr);
    // The slot names a again while b points to it as its owner slot. Destroying b must compare
    // before clearing, or it would wipe an entry that now belongs to another object.
    slot = a;
    b->ownerSlot = &slot;
    objectDestroy(b);
    EXPECT_EQ(slot, a) << "pointed elsewhere since";
}

TEST_F(ObjectRunTest, ADestroyedObjectCannotBeMovedOffTheDeadList)
{
    GenObject* a = make("a", 3);
    objectDestroy(a);
    // If this move took effect, the reclaim would no longer find the object on the dead list and
    // the live count would stay at 1.
    objectSetStateList(a, 5);
    EXPECT_EQ(a->stateList, objectDeadList);
    objectReclaimDead();
    EXPECT_EQ(objectLiveCount(), 0);
}

struct VisibilityCase {
    const char* what;
    Vector3 position;
    float radius;
    std::int32_t viewports;
    std::int32_t visible;
    float distance;
};

TEST_F(ObjectRunTest, VisibilityAndCameraDistance)
{
    // The main camera looks down +z from the origin, 100 units far.
    mainCamera = cameraObjectCreate();
    TransformFrame* frame = frameCreate();
    objectSetParentFrame(&mainCamera->object, frame);
    cameraSetFarPlane(mainCamera, 100.0f);
    // With the far plane at 100, a sphere at 102 with radius 1 reaches back only to 101 and is
    // hidden, while radius 3 reaches 99 and is seen. The side case lies sqrt(50² + 10²) =
    // sqrt(2600) away. At 1.4 behind, a radius of 1 is inside the 1.5 limit. With two viewports
    // the object counts as visible at distance 0.1, wherever it is.
    const VisibilityCase cases[] = {
        {"ahead", {0.0f, 0.0f, 50.0f}, 1.0f, 1, 1, 50.0f},
        {"beyond the far plane and its radius", {0.0f, 0.0f, 102.0f}, 1.0f, 1, 0, 102.0f},
        {"reaching back within the far plane", {0.0f, 0.0f, 102.0f}, 3.0f, 1, 1, 102.0f},
        {"behind", {0.0f, 0.0f, -50.0f}, 1.0f, 1, 0, 50.0f},
        {"well to the side", {50.0f, 0.0f, 10.0f}, 1.0f, 1, 0, std::sqrt(2600.0f)},
        {"behind but within 1.5 radii", {0.0f, 0.0f, -1.4f}, 1.0f, 1, 1, 1.4f},
        {"two viewports", {0.0f, 0.0f, -50.0f}, 1.0f, 2, 1, 0.1f},
    };
    for (const VisibilityCase& c : cases) {
        SCOPED_TRACE(c.what);
        viewportCount = c.viewports;
        GenObject* object = make("o", 12);
        object->position = c.position;
        object->boundingRadius = c.radius;
        object->visible = 0;
        objectRunAll();
        EXPECT_EQ(object->visible, c.visible);
        EXPECT_NEAR(object->cameraDistance, c.distance, 1e-3f);
        // With two viewports the run's answer no longer follows the single camera, so the direct
        // sphere test is compared only when there is one.
        if (c.viewports == 1) {
            EXPECT_EQ(cameraSphereVisible(&c.position, c.radius), c.visible);
        }
        clearAll();
    }
    EXPECT_FLOAT_EQ(objectRunDistanceLimit, 100.0f);
    // The camera goes before the frame it is attached to, and the global is cleared so that
    // nothing later reaches the destroyed camera.
    cameraObjectDestroy(mainCamera);
    frameDestroy(frame);
    mainCamera = nullptr;
}

TEST_F(ObjectRunTest, ProfilerMarksArePairedWhenTheRingIsFull)
{
    profilerReset();
    profilerState.enabled = 1;
    // Leaves room for exactly one more entry while two objects are about to run, so the ring fills
    // in the middle of the frame. A stack depth of 0 afterwards shows that no opening mark was
    // left without its closing one.
    profilerState.writeCursor = profilerState.ring + profilerRingEntries - 1;
    make("a", 3);
    make("b", 3);
    objectRunAll();
    EXPECT_EQ(profilerState.stackDepth, 0);
    EXPECT_EQ(profilerState.enabled, 0) << "the full ring restarted the profiler";
    EXPECT_NE(profilerState.ring[profilerRingEntries - 1].object, nullptr) << "the last entry was used";
    profilerReset();
}

std::int32_t hookRuns;
void countHook(GenObject*)
{
    ++hookRuns;
}

// Five objects on five different lists, with the hooks run twice: a total of 5 means each hook was
// dropped after its first call, where keeping them would give 10.
TEST_F(ObjectRunTest, OneShotHooksRunOnceOnEveryList)
{
    hookRuns = 0;
    for (std::int32_t list : {1, 21, 36, 40, objectTemporaryList})
        make("h", list)->oneShotHook = countHook;
    objectRunFrameHooks();
    objectRunFrameHooks();
    EXPECT_EQ(hookRuns, 5);
}

struct FrameCase {
    const char* what;
    void (*build)(GenObject*);
    float rotation[3];
    Vector3 scale;
    Vector3 right, up, at;
};

TEST_F(ObjectRunTest, TheEngineFrameFollowsPositionRotationAndScale)
{
    // The build rows expect unit axes despite a scale of 2, while the update row with scale (2, 3,
    // 4) expects axes of those lengths. In the yaw row the rotation holds a direction instead of
    // degrees, and (0, 1, 0) gives the same axes as 90 about Y. The last row ignores both 45s and
    // the scale.
    const FrameCase cases[] = {
        {"build, no rotation", objectBuildFrame, {0, 0, 0}, {2, 2, 2}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"build, 90 about Y", objectBuildFrame, {90, 0, 0}, {2, 2, 2}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {"update, scaled", objectUpdateFrame, {0, 0, 0}, {2, 3, 4}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}},
        {"update, 90 about X", objectUpdateFrame, {0, 90, 0}, {1, 1, 1}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"yaw from a direction", objectSetFrameYaw, {0, 1, 0}, {1, 1, 1}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {"Y alone", objectRotateFrameY, {90, 45, 45}, {2, 2, 2}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    GenObject* object = make("f", 3);
    object->frame = frameCreate();
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.what);
        // One object serves every case, so position, rotation and scale are written afresh each
        // time.
        object->position = Vector3{5.0f, 6.0f, 7.0f};
        object->rotation[0] = c.rotation[0];
        object->rotation[1] = c.rotation[1];
        object->rotation[2] = c.rotation[2];
        object->scale = c.scale;
        c.build(object);
        const Matrix* m = frameGetWorldMatrix(object->frame);
        for (auto [got, want] : {std::pair{m->right, c.right}, std::pair{m->up, c.up}, std::pair{m->at, c.at}}) {
            EXPECT_NEAR(got.x, want.x, 1e-3f);
            EXPECT_NEAR(got.y, want.y, 1e-3f);
            EXPECT_NEAR(got.z, want.z, 1e-3f);
        }
        EXPECT_FLOAT_EQ(m->position.x, 5.0f);
        EXPECT_FLOAT_EQ(m->position.z, 7.0f);
    }
}

}  // namespace
