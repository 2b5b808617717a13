// Level-of-detail atomics: the level chosen from the depth in front of the
// current camera, the geometry swapped in before the saved render callback,
// levels without geometry hiding the atomic, and the geometry references the
// record holds.
#include <cmath>
#include <limits>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/world/lod.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "world_test_support.h"

namespace {

// File scope, because a render callback is a plain function pointer that receives only the atomic.
// SetUp resets it for each test.
int renders;

// Stands in for the drawing callback that the level-of-detail set-up saves. Returning the atomic
// reports it as drawn, which renderAt passes on.
Atomic* countRender(Atomic* atomic)
{
    ++renders;
    return atomic;
}

TEST(LodLevels, FromDepthAtRangeTen)
{
    struct Case {
        float depth;
        std::int32_t level;
    };
    // The level is depth times scale, cut to a whole number and held within 0..9: 5.5 gives 5, 250
    // gives 9 and -3 gives 0. The scale is 10 / range, here 1.
    const Case cases[] = {{0.99f, 0}, {1.0f, 1}, {9.99f, 9}, {250.0f, 9}, {-3.0f, 0}, {0.0f, 0}, {5.5f, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(lodLevelForDepth(c.depth, 10.0f / 10.0f), c.level) << c.depth;
    // A range of 0 makes the scale infinite: depth 0 is near, not undefined.
    EXPECT_EQ(lodLevelForDepth(0.0f, std::numeric_limits<float>::infinity()), 0);
    // 0.1 times infinity is infinity and lands on the last level, while 0 times infinity is not a
    // number and has to give 0. Neither converts to an integer in a defined way, so the bounds
    // must be settled before the conversion.
    EXPECT_EQ(lodLevelForDepth(0.1f, std::numeric_limits<float>::infinity()), 9);
    EXPECT_EQ(lodLevelForDepth(std::numeric_limits<float>::quiet_NaN(), 1.0f), 0);
}

// Sets up a camera looking along +x and an atomic that starts with geometries[0] and countRender.
// The test keeps its own reference on the three geometries until TearDown, so the counts checked
// in the tests include it.
class Lod : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        renders = 0;
        camera = cameraObjectCreate();
        TransformFrame* eye = frameCreate();
        ASSERT_TRUE(camera && eye);
        objectSetParentFrame(&camera->object, eye);
        // Looking along +x from (0, 0, 0): depth is x.
        eye->localMatrix.right = Vector3{0.0f, 0.0f, -1.0f};
        eye->localMatrix.up = Vector3{0.0f, 1.0f, 0.0f};
        // The three axes stay orthonormal: right x up = (0, 0, -1) x (0, 1, 0) = (1, 0, 0), which
        // is at.
        eye->localMatrix.at = Vector3{1.0f, 0.0f, 0.0f};
        // The matrix was written directly instead of through frameTranslate, so the frame has to
        // be marked as changed by hand.
        frameMarkDirty(eye);
        // No render is begun here; the level code takes its depth from whatever camera is current,
        // so it is set directly and cleared again in TearDown.
        renderEngine->currentCamera = camera;

        for (Geometry*& g : geometries) {
            g = geometryCreate(3, 1, 0);
            ASSERT_NE(g, nullptr);
        }
        atomic = atomicCreate();
        frame = frameCreate();
        ASSERT_TRUE(atomic && frame);
        atomicAttachToFrame(atomic, frame);
        atomicSetGeometry(atomic, geometries[0], 0);
        // Has to be in place before the first level-of-detail call, which saves the callback it
        // finds.
        atomic->renderCallback = countRender;
    }
    void TearDown() override
    {
        renderEngine->currentCamera = nullptr;
        TransformFrame* eye = cameraGetFrame(camera);
        // The camera lets go of its frame before the frame is destroyed.
        objectSetParentFrame(&camera->object, nullptr);
        frameDestroy(eye);
        cameraObjectDestroy(camera);
        // AClonedAtomicHasItsOwnRecord destroys the atomic itself and leaves null here.
        if (atomic)
            atomicDestroy(atomic);
        frameDestroy(frame);
        for (Geometry* g : geometries)
            geometryRelease(g);
        expectNothingLeft();
    }

    // Puts the atomic at the depth and renders it.
    Atomic* renderAt(float depth)
    {
        // The sideways offset tells depth from distance: at depth -3 the distance is about 3.05,
        // which would be level 3, but the depth gives level 0.
        const Vector3 at{depth, 0.5f, -0.25f};
        frameTranslate(frame, &at, matrixCombineReplace);
        // Called through the pointer, so this runs lodRenderAtomic once it is installed and
        // countRender before that.
        return atomic->renderCallback(atomic);
    }

    Camera* camera = nullptr;
    Atomic* atomic = nullptr;
    TransformFrame* frame = nullptr;
    Geometry* geometries[3] = {};
};

TEST_F(Lod, RenderingSwapsInTheLevelForTheDepth)
{
    ASSERT_EQ(lodSetAtomicLevelGeometry(atomic, 1, geometries[1]), atomic);
    ASSERT_EQ(lodSetAtomicLevelGeometry(atomic, 2, geometries[2]), atomic);
    ASSERT_EQ(lodSetAtomicRange(atomic, 10.0f), atomic);
    ASSERT_EQ(lodEnableAtomic(atomic), atomic);
    EXPECT_EQ(atomic->renderCallback, &lodRenderAtomic);

    struct Step {
        float depth;
        std::int32_t level;
        int geometry;  // shown afterwards
        bool drawn;
    };
    // With range 10 the scale is 1, so the level is the whole part of the depth. The steps go up,
    // back and past the end, because a hidden level must not stop a later one from being drawn.
    const Step steps[] = {
        {0.5f, 0, 0, true},   {1.5f, 1, 1, true}, {2.0f, 2, 2, true}, {-3.0f, 0, 0, true},
        {7.0f, 7, 0, false},  // no geometry at level 7: not drawn, the last geometry stays
        {250.0f, 9, 0, false}, {1.0f, 1, 1, true},
    };
    int drawn = 0;
    for (const Step& s : steps) {
        Atomic* result = renderAt(s.depth);
        EXPECT_EQ(result != nullptr, s.drawn) << s.depth;
        drawn += s.drawn ? 1 : 0;
        EXPECT_EQ(renders, drawn) << "the saved callback draws it, depth " << s.depth;
        // The current level is updated even when that level has no geometry and the atomic is
        // hidden.
        EXPECT_EQ(lodGetRecord(atomic)->currentLevel, s.level) << s.depth;
        EXPECT_EQ(atomic->geometry, geometries[s.geometry]) << s.depth;
    }
}

TEST_F(Lod, TheRecordHoldsOneReferencePerLevel)
{
    EXPECT_EQ(lodEnableAtomic(atomic), nullptr) << "no record yet";
    // Taken before a record exists, so the record's reference shows as own + 1.
    const std::int16_t own = geometries[0]->refCount;
    ASSERT_NE(lodSetAtomicRange(atomic, 10.0f), nullptr);
    LodRecord* record = lodGetRecord(atomic);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->levels[0], geometries[0]) << "level 0 is the atomic's own geometry";
    EXPECT_EQ(geometries[0]->refCount, own + 1);
    EXPECT_FLOAT_EQ(record->levelScale, 1.0f);

    // Renders unchanged at level 0, not at all where there is no level.
    EXPECT_NE(renderAt(0.5f), nullptr);
    // Level 4 is empty. The null result also shows that setting the range has installed the
    // level-of-detail callback, since countRender would have returned the atomic.
    EXPECT_EQ(renderAt(4.0f), nullptr);

    // Replacing level 0 gives back the record's reference on the old one.
    lodSetAtomicLevelGeometry(atomic, 0, geometries[2]);
    EXPECT_EQ(geometries[0]->refCount, own);
    // One reference is the test's and one the record's; the atomic has not been rendered with this
    // geometry yet.
    EXPECT_EQ(geometries[2]->refCount, 2);
    EXPECT_EQ(lodSetAtomicLevelGeometry(atomic, 10, geometries[1]), nullptr) << "no level 10";
    EXPECT_EQ(lodSetAtomicLevelGeometry(atomic, -1, geometries[1]), nullptr);
    EXPECT_EQ(geometries[1]->refCount, 1);

    // Installed once: a second set-up keeps the callback saved the first time.
    lodSetAtomicRange(atomic, 20.0f);
    // Saving again would store lodRenderAtomic as its own saved callback, and a render would then
    // call itself without end.
    EXPECT_EQ(record->savedRenderCallback, &countRender);
}

TEST_F(Lod, AClonedAtomicHasItsOwnRecord)
{
    lodSetAtomicLevelGeometry(atomic, 1, geometries[1]);
    lodSetAtomicRange(atomic, 10.0f);
    Atomic* clone = atomicClone(atomic);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(lodGetRecord(clone), nullptr);
    EXPECT_NE(lodGetRecord(clone), lodGetRecord(atomic));
    EXPECT_EQ(lodGetRecord(clone)->levels[1], geometries[1]);
    // The source goes first, so the clone's record must live on its own reference to
    // geometries[1].
    atomicDestroy(atomic);
    atomic = nullptr;
    EXPECT_EQ(geometries[1]->refCount, 2) << "the test's and the clone's record";
    TransformFrame* cloneFrame = frameCreate();
    atomicAttachToFrame(clone, cloneFrame);
    const Vector3 at{1.5f, 0.0f, 0.0f};
    frameTranslate(cloneFrame, &at, matrixCombineReplace);
    // Depth 1.5 is level 1, so the clone swaps in the geometry that its own record holds.
    EXPECT_NE(clone->renderCallback(clone), nullptr);
    EXPECT_EQ(clone->geometry, geometries[1]);
    atomicDestroy(clone);
    frameDestroy(cloneFrame);
}

TEST_F(Lod, NoRecordWithoutMemory)
{
    // Only allocations carrying this hint fail. Both calls below would create the record on
    // demand, so both have to report failure and leave the reference counts alone.
    testMemory().failHint = lodRecordHint;
    EXPECT_EQ(lodSetAtomicRange(atomic, 10.0f), nullptr);
    EXPECT_EQ(lodSetAtomicLevelGeometry(atomic, 1, geometries[1]), nullptr);
    testMemory().failHint = 0;
    EXPECT_EQ(lodGetRecord(atomic), nullptr);
    EXPECT_EQ(atomic->renderCallback, &countRender) << "the atomic is unchanged";
    EXPECT_EQ(geometries[1]->refCount, 1);
    // Clears the error so that it does not outlast the test.
    takeError();
}

}  // namespace
