// Object animation: set-up from the definition's table, the advance thinned
// by distance and visibility, hidden looping and play-once animations, and
// the release. The occlusion manager: the wall test, the walk over a list
// in passes that carry on where the last stopped, and its cursor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "view/camera/cameras.h"
#include "kit/loop/frame_words.h"
#include "car/car_data.h"
#include "engine/anim/anim.h"
#include "engine/anim/hanim.h"
#include "engine/core/frame.h"
#include "engine/world/atomic.h"
#include "objects/level.h"
#include "objects/object_anim.h"
#include "objects/occlusion.h"
#include "objects_test_support.h"

namespace {

// Steps object animations and occlusion passes one call at a time, setting frameCounter, ids,
// distances and visibility by hand and then reading the resulting times and flags. Creation from a
// definition with a model and an animation table gives an object its animation record, and
// objectAnimAdvance decides from the id and the frame whether that record moves and by how much.
// For occlusion, walls are written straight into the manager's data, and occlusionSetListLimits
// runs a pass from a saved cursor. SetUp puts the frame globals back before each animation test.
constexpr float duration = 10.0f;
constexpr float step = 0.01f;

// An animation of one node with keys at 0 and at the end.
Animation* oneNodeAnimation()
{
    Animation* animation = animCreate(hanimSchemeId, 2, 0, duration);
    auto* first = static_cast<HanimKeyframe*>(animKeyframe(animation, 0));
    auto* last = static_cast<HanimKeyframe*>(animKeyframe(animation, 1));
    *first = HanimKeyframe{};
    *last = HanimKeyframe{};
    first->q.w = last->q.w = 1.0f;
    last->time = duration;
    last->t.x = 1.0f;
    // Keys of one node are chained backwards, so the last key must name the one before it. The two
    // differ in t.x, which gives the interpolation a movement to show.
    last->prev = first;
    return animation;
}

class ObjectAnimTest : public ObjectsTest {
protected:
    // An animated prop whose model carries a one-node hierarchy and whose
    // table holds one animation at index 3.
    GenObject* animatedProp(std::uint32_t animationFlags)
    {
        Clump* model = makeModel();
        TransformFrame* bone = model->frame->child;
        HanimHierarchy* hierarchy = hanimHierarchyCreate(1, nullptr, nullptr, 0, 0);
        hanimFrameSetHierarchy(bone, hierarchy);
        const std::int32_t index = define("dancer", objKindAnimated, model);
        auto* table = static_cast<ObjAnimTable*>(std::calloc(1, sizeof(ObjAnimTable)));
        // Slots 0 to 2 stay null from calloc, so set-up has to pass over them to find this one.
        table->animations[3] = oneNodeAnimation();
        table->flags[3] = animationFlags;
        definition(index).animTable = table;
        GenObject* object = objectCreate(nullptr, index, objKindAnimated, nullptr);
        // With a radius of 1, a camera distance reads directly as a number of radii.
        object->boundingRadius = 1.0f;
        return object;
    }

    static float timeOf(const GenObject* object)
    {
        return object->anim->interpolated->interpolator->currentTime;
    }

    void SetUp() override
    {
        ObjectsTest::SetUp();
        // With a rate factor of 1, one full advance adds 0.01 to the time, the unit in which the
        // expected times are written.
        frameTime = step;
        animationRateFactor = 1.0f;
        frameCounter = 0;
        carFullRateAnimationHook = carFullRateAnimation;  // as start-up sets it
    }
};

TEST_F(ObjectAnimTest, SetUpStartsTheFirstAnimationOfTheTable)
{
    GenObject* object = animatedProp(0);
    ObjectAnim* record = object->anim;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->object, object);
    EXPECT_EQ(record->current, 3);
    EXPECT_EQ(record->playing, 1);
    EXPECT_FLOAT_EQ(record->speed, 1.0f);
    ASSERT_NE(record->model, nullptr);
    EXPECT_EQ(record->model->flags, hanimUpdateModelling | hanimUpdateLtms);
    ASSERT_NE(record->interpolated, nullptr);
    EXPECT_EQ(record->interpolated->interpolator->currentAnim, definition(0).animTable->animations[3]);
    ASSERT_NE(record->blend, nullptr);
    EXPECT_EQ(record->blend->numFrames, 2) << "two keyframes per node";
    EXPECT_NE(record->frameCopy, nullptr);
    EXPECT_NE(record->frameCopy, definition(0).model->frame->child) << "a clone, not the definition's frames";
    clearAll();
    expectNothingLeft();
}

struct RateCase {
    const char* what;
    float distanceRadii;
    std::int32_t visible;
    std::int32_t notOccluded;
    bool fullRateCar;
    std::vector<float> times;  // after each of frames 2 to 9, in steps
};

// A skipped frame is made up for by a longer step, so the average speed stays the same. Time
// stands at 2 steps after frames 0 and 1. At 22 radii, id 2 moves on frame 2 by four steps to 6
// and again on frame 6 to 10. When occluded it moves on frame 2 by sixteen to 18, and its next
// turn, frame 18, lies beyond the frames run here.
TEST_F(ObjectAnimTest, TheAdvanceIsThinnedByDistanceAndVisibility)
{
    // Ids are odd and even in turn; frame 2 on, after two full advances.
    const RateCase cases[] = {
        {"near", 10.0f, 1, 1, false, {3, 4, 5, 6, 7, 8, 9, 10}},
        {"at 20 radii: every other frame by two", 20.0f, 1, 1, false, {4, 4, 6, 6, 8, 8, 10, 10}},
        {"at 22 radii: every fourth frame by four", 22.0f, 1, 1, false, {6, 6, 6, 6, 10, 10, 10, 10}},
        {"a car that asks for the full rate", 22.0f, 1, 1, true, {3, 4, 5, 6, 7, 8, 9, 10}},
        {"occluded: one frame in sixteen by sixteen", 5.0f, 1, 0, false, {18, 18, 18, 18, 18, 18, 18, 18}},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.what);
        GenObject* object = animatedProp(0);
        object->id = 2;  // (id ^ frame) & 3 is 0 on frames 2, 6, 10, ...
        CarData car{};
        car.flags = c.fullRateCar ? carFlagFullRateAnimation : 0;
        // The global itself is the loop variable because the advance reads it to decide whose turn
        // it is.
        for (frameCounter = 0; frameCounter < 2; ++frameCounter)
            objectAnimAdvance(object, &car);
        ASSERT_NEAR(timeOf(object), 2 * step, 1e-5f);
        object->cameraDistance = c.distanceRadii * object->boundingRadius;
        object->visible = c.visible;
        object->notOccluded = c.notOccluded;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            frameCounter = static_cast<std::uint32_t>(i + 2);
            objectAnimAdvance(object, &car);
            EXPECT_NEAR(timeOf(object), c.times[i] * step, 1e-5f) << "frame " << frameCounter;
        }
        clearAll();
    }
}

// At 20 radii the lowest bit of id and frame decides. On frame 2, id 4 matches and moves while id
// 5 waits; on frame 3 they change places, which spreads the work over the frames.
TEST_F(ObjectAnimTest, TwoObjectsWithIdsOfDifferentParityAlternate)
{
    GenObject* even = animatedProp(0);
    GenObject* odd = animatedProp(0);
    even->id = 4;
    odd->id = 5;
    for (frameCounter = 0; frameCounter < 2; ++frameCounter) {
        objectAnimAdvance(even, nullptr);
        objectAnimAdvance(odd, nullptr);
    }
    even->cameraDistance = odd->cameraDistance = 20.0f;
    for (frameCounter = 2; frameCounter < 4; ++frameCounter) {
        const float evenBefore = timeOf(even);
        const float oddBefore = timeOf(odd);
        objectAnimAdvance(even, nullptr);
        objectAnimAdvance(odd, nullptr);
        // Both sides are true for an object that stood still, so unequal sides mean that one moved
        // and the other did not.
        EXPECT_NE(timeOf(even) == evenBefore, timeOf(odd) == oddBefore)
            << "exactly one moves on frame " << frameCounter;
    }
}

TEST_F(ObjectAnimTest, HiddenLoopingAnimationsStandStillAndPlayOnceOnesRunToTheirEnd)
{
    GenObject* looping = animatedProp(0);
    GenObject* once = animatedProp(objAnimPlayOnce);
    looping->visible = once->visible = 0;
    looping->id = once->id = 16;  // advances in frames whose low four bits match
    std::int32_t onceAdvances = 0;
    // The hidden play-once object gets a turn every sixteenth frame, 120 turns in all. Steps of 16
    // x 0.01 = 0.16 could cover 19.2, well over the duration of 10, so it has to reach its end.
    // The looping one must not move even on its first frames.
    for (frameCounter = 0; frameCounter < 16 * 120; ++frameCounter) {
        const float before = timeOf(once);
        objectAnimAdvance(looping, nullptr);
        objectAnimAdvance(once, nullptr);
        onceAdvances += timeOf(once) != before;
    }
    EXPECT_FLOAT_EQ(timeOf(looping), 0.0f);
    EXPECT_EQ(once->anim->finished, 1);
    EXPECT_NEAR(timeOf(once), duration - 0.001f, 1e-4f) << "held on its last frame";
    EXPECT_GT(onceAdvances, 2);

    // Once finished it stays, visible or not.
    once->visible = 1;
    objectAnimAdvance(once, nullptr);
    EXPECT_NEAR(timeOf(once), duration - 0.001f, 1e-4f);
}

TEST_F(ObjectAnimTest, PlayRestartsAndShowsThePoseAtOnceWhenAlreadyAdvanced)
{
    GenObject* object = animatedProp(0);
    frameCounter = 7;
    objectAnimAdvance(object, nullptr);
    // Stale values that a restart has to clear: left at 1, finished would hold the animation on
    // its last frame.
    object->anim->finished = 1;
    object->anim->advanceCount = 5;
    objectAnimPlay(object, 0);
    EXPECT_EQ(object->anim->finished, 0);
    EXPECT_EQ(object->anim->advanceCount, 0);
    objectAnimPlay(object, 1);  // no other channel
    // A play request for an empty slot must leave the interpolator on the animation it already
    // has, not hand it a null one.
    object->anim->current = 200;  // no animation there
    objectAnimPlay(object, 0);
    EXPECT_EQ(object->anim->interpolated->interpolator->currentAnim, definition(0).animTable->animations[3]);
}

// ---- occlusion ----

class OcclusionTest : public ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        cameraSlots[0].eye = Vector3{0.0f, 0.0f, 0.0f};
        occlusionManagerCreate();
        ASSERT_NE(occlusionManager, nullptr);
        // Points into the block owned by the manager object, so it is good for as long as the
        // manager lives.
        data = static_cast<OcclusionData*>(occlusionManager->data);
    }

    // New members go to the head of a list, so a walk meets them in the reverse of the order they
    // were made.
    GenObject* onList(std::int32_t list, float x, float z)
    {
        const Vector3 at{x, 0.0f, z};
        GenObject* object = objectCreate(&at, -1, objKindCode, nullptr);
        objectSetStateList(object, list);
        return object;
    }

    OcclusionData* data = nullptr;
};

// The test works in the x-z plane, on the line from eye to point. For (0.5, 9) that line crosses z
// = 5 at x = 0.5 x 5 / 9 = 0.28, inside the wall, so the point is hidden. For (5, 10) it crosses
// at 2.5, past the end at 1, so it is seen.
TEST_F(OcclusionTest, AWallHidesWhatLiesBehindItOnly)
{
    // A wall across the z axis from x = -1 to x = 1 at z = 5.
    data->count = 1;
    data->occluders[0] = Occluder{{-1.0f, 0.0f, 5.0f}, {1.0f, 0.0f, 5.0f}};
    const Vector3 eye{0.0f, 0.0f, 0.0f};
    struct Case {
        Vector3 point;
        std::int32_t visible;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 10.0f}, 0},   // straight behind
        {{0.5f, 3.0f, 9.0f}, 0},    // height does not count
        {{0.0f, 0.0f, 3.0f}, 1},    // in front of the wall
        {{5.0f, 0.0f, 10.0f}, 1},   // past its end
        {{0.0f, 0.0f, -10.0f}, 1},  // behind the eye
    };
    for (const Case& c : cases)
        EXPECT_EQ(occlusionPointVisible(data, &eye, &c.point), c.visible) << c.point.x << "," << c.point.z;
    data->count = 0;
    EXPECT_EQ(occlusionPointVisible(data, &eye, &cases[0].point), 1) << "no walls";
    data->count = 100000;
    EXPECT_EQ(occlusionPointVisible(data, &eye, &cases[2].point), 1) << "a count beyond the table is bounded";
}

TEST_F(OcclusionTest, PassesWalkAListInTurnAndCarryOn)
{
    // The wall is far wider than needed, so the points at z = 10 lie behind it and a flag that
    // stays 1 has another cause.
    data->count = 1;
    data->occluders[0] = Occluder{{-100.0f, 0.0f, 5.0f}, {100.0f, 0.0f, 5.0f}};
    std::vector<GenObject*> objects;
    for (std::int32_t i = 0; i < 5; ++i)
        objects.push_back(onList(7, 0.0f, 10.0f));
    for (GenObject* object : objects)
        object->notOccluded = 1;
    objects[4]->neverOcclude = 1;
    objects[3]->visible = 0;

    // The list runs from the newest: objects 4, 3, 2, 1, 0.
    occlusionSetListLimits(occlusionManager, 2);
    EXPECT_EQ(objects[4]->notOccluded, 1) << "never occluded";
    EXPECT_EQ(objects[3]->notOccluded, 0) << "not visible";
    EXPECT_EQ(objects[2]->notOccluded, 1) << "not reached yet";
    // The first pass spent its limit of 2 on objects 4 and 3, the never-occluded one included. The
    // cursor names the next in line and keeps its id to recognise it later.
    EXPECT_EQ(occlusionCursors[0].object, objects[2]);
    EXPECT_EQ(occlusionCursors[0].id, objects[2]->id);
    occlusionSetListLimits(occlusionManager, 2);
    EXPECT_EQ(objects[2]->notOccluded, 0);
    EXPECT_EQ(objects[1]->notOccluded, 0);
    // A pass saves the old answer before it writes the new one, so this still holds the 1 set at
    // the start.
    EXPECT_EQ(objects[1]->previousNotOccluded, 1);
    EXPECT_EQ(objects[0]->notOccluded, 1);
    EXPECT_FLOAT_EQ(occlusionManager->position.x, cameraSlots[0].eye.x) << "the manager follows the camera";

    // A limit above the list's length walks it once and stops where it began.
    occlusionSetListLimits(occlusionManager, 7);
    EXPECT_EQ(objects[0]->notOccluded, 0);
    // The pass goes 0, 4, 3, 2, 1 and is back at its start after five objects, although seven were
    // allowed.
    EXPECT_EQ(occlusionCursors[0].object, objects[0]);
}

TEST_F(OcclusionTest, ACursorOnADestroyedOrReusedObjectStartsAtTheHead)
{
    GenObject* a = onList(9, 0.0f, 1.0f);
    GenObject* b = onList(9, 0.0f, 2.0f);
    GenObject* c = onList(9, 0.0f, 3.0f);
    (void)a;
    occlusionSetListLimits(occlusionManager, 1);
    // The list runs c, b, a, so a pass of one object handles c and leaves the cursor on b.
    ASSERT_EQ(occlusionCursors[1].object, b);
    objectDestroy(b);
    objectReclaimDead();
    GenObject* reused = objectCreate(nullptr, -1, objKindCode, nullptr);
    // The rest of the test depends on getting the same record back: the cursor's pointer then
    // still matches and the new id alone gives the change away.
    ASSERT_EQ(reused, b);
    objectSetStateList(reused, 9);
    GenObject* head = onList(9, 0.0f, 4.0f);
    // A pass would store the old notOccluded here, which is 1, so a 5 that remains marks an object
    // not visited.
    for (GenObject* object : {c, reused, head})
        object->previousNotOccluded = 5;
    occlusionSetListLimits(occlusionManager, 1);
    EXPECT_EQ(head->previousNotOccluded, 1) << "the pass starts at the head";
    EXPECT_EQ(reused->previousNotOccluded, 5) << "not at the record the cursor named";
    EXPECT_EQ(c->previousNotOccluded, 5);
}

// The nearest corners of the small box are at x = 0.5, z = 9.5 and cross the wall's plane at 0.26,
// within its half width of 1. Those of the wide box, at x = 10, cross at 5.26 and are seen. The
// small one changes although the limit is 0, so that limit does not hold back list 34.
TEST_F(OcclusionTest, TheBoxTestOfList34SeesAnyCornerPastTheWall)
{
    data->count = 1;
    data->occluders[0] = Occluder{{-1.0f, 0.0f, 5.0f}, {1.0f, 0.0f, 5.0f}};
    GenObject* small = onList(34, 0.0f, 10.0f);
    GenObject* wide = onList(34, 0.0f, 10.0f);
    small->box = BoundingBox{{0.5f, 1.0f, 0.5f}, {-0.5f, 0.0f, -0.5f}};
    wide->box = BoundingBox{{10.0f, 1.0f, 0.5f}, {-10.0f, 0.0f, -0.5f}};
    occlusionSetListLimits(occlusionManager, 0);
    EXPECT_EQ(small->notOccluded, 0);
    EXPECT_EQ(wide->notOccluded, 1);
}

TEST_F(OcclusionTest, TheManagerPointerGoesWithTheManager)
{
    // A copy is needed because destroying the manager nulls the global at once, without waiting
    // for a reclaim.
    GenObject* manager = occlusionManager;
    EXPECT_FLOAT_EQ(manager->boundingRadius, 200.0f);
    EXPECT_EQ(manager->update, updateOcclusionManager);
    objectDestroy(manager);
    EXPECT_EQ(occlusionManager, nullptr);
}

}  // namespace
