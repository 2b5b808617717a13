// Box and footprint tests on a turned object, and the level lights of the
// front end and of a track.
#include <cmath>

#include "view/camera/cameras.h"
#include "collision_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/world/light.h"
#include "objects/collision/world_collision.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "objects/setup/level_setup.h"

namespace {

// Every test gets one object at (1, 0, 2), turned a quarter about y, so its own axes differ from
// the world's and a point test that left out the turn would give wrong coordinates.
class BoxTests : public WorldCollisionTest {
protected:
    void SetUp() override
    {
        WorldCollisionTest::SetUp();
        const Vector3 at{1, 0, 2};
        object = objectCreate(&at, -1, objKindCode, nullptr);
        object->frame = frameCreate();
        const Matrix turned = placement(90, 0, 0, 1, at);
        frameTransform(object->frame, &turned, matrixCombineReplace);
        // The upper corner comes first, then the lower: x runs from -1 to 1, y from 0 to 2, z from
        // -3 to 3.
        object->box = BoundingBox{{1, 2, 3}, {-1, 0, -3}};
    }

    // The world point at the object's own coordinates.
    Vector3 at(float right, float up, float along) const
    {
        const Matrix& m = object->frame->localMatrix;
        // The axes come from the frame but the origin from the object's position, so both must
        // hold the same place, as SetUp arranges. This is the inverse of what the tested functions
        // compute, which lets the tests compare their local output with the numbers put in here.
        return Vector3{object->position.x + right * m.right.x + up * m.up.x + along * m.at.x,
                       object->position.y + right * m.right.y + up * m.up.y + along * m.at.y,
                       object->position.z + right * m.right.z + up * m.up.z + along * m.at.z};
    }

    GenObject* object = nullptr;
};

TEST_F(BoxTests, PointsInTheBoxWithItsMargin)
{
    struct Case {
        const char* name;
        Vector3 local;
        bool inside;
    };
    // Each bound is stretched by 5% of its own value. Along, 3 becomes 3.15, so 3.1 is in and 3.2
    // out; at the side, 1 becomes 1.05, so 1.04 is in and 1.1 out. The bottom lies at 0, where 5%
    // adds nothing, so even -0.01 is out.
    const Case cases[] = {
        {"the middle", {0, 1, 0}, true},
        {"within the 5% along", {0, 1, 3.1f}, true},
        {"past it along", {0, 1, 3.2f}, false},
        {"behind, within", {0, 1, -3.1f}, true},
        {"past the side", {1.1f, 1, 0}, false},
        {"within the side", {-1.04f, 1, 0}, true},
        {"above", {0, 2.2f, 0}, false},
        {"below the bottom", {0, -0.01f, 0}, false},
    };
    for (const Case& c : cases) {
        const Vector3 p = at(c.local.x, c.local.y, c.local.z);
        // Starting from 9 shows that the local point is written for points outside the box as
        // well.
        Vector3 local{9, 9, 9};
        EXPECT_EQ(objectBoxContainsPoint(object, &p, &local), c.inside) << c.name;
        EXPECT_NEAR(local.x, c.local.x, 1e-4f) << c.name;
        EXPECT_NEAR(local.y, c.local.y, 1e-4f) << c.name;
        EXPECT_NEAR(local.z, c.local.z, 1e-4f) << c.name;
    }
    // An object given neither a frame nor a box here contains nothing, and the call accepts a null
    // local output.
    GenObject* bare = objectCreate(nullptr, -1, objKindCode, nullptr);
    const Vector3 p{0, 0, 0};
    EXPECT_FALSE(objectBoxContainsPoint(bare, &p, nullptr));
}

TEST_F(BoxTests, PointsOnTheFootprint)
{
    // Across runs along heading x (0, 1, 0); the extents lean to that side.
    const BoundingBox extents{{0.5f, 99, 2}, {-0.3f, -99, -2}};
    const Vector3& heading = object->frame->localMatrix.at;
    // This is heading x (0, 1, 0) written out; it has unit length because the object is unscaled
    // and turned about y alone.
    const Vector3 side{-heading.z, 0, heading.x};
    struct Case {
        const char* name;
        float across, height, along;
        bool inside;
    };
    // The margins differ by direction. Along, 2 grows by 1% to 2.02, between 2.015 and 2.03.
    // Across, 3% takes 0.5 to 0.515 and 0.3 to 0.309, so 0.51 and -0.305 are in while -0.4 is out.
    const Case cases[] = {
        {"the middle, at any height", 0, 7, 0, true},
        {"within the 1% ahead", 0, 0, 2.015f, true},
        {"past it ahead", 0, 0, 2.03f, false},
        {"within the 1% behind", 0, 0, -2.015f, true},
        {"within the 3% on the wide side", 0.51f, 0, 0, true},
        {"past the narrow side", -0.4f, 0, 0, false},
        {"within the narrow side", -0.305f, 0, 0, true},
    };
    for (const Case& c : cases) {
        const Vector3 p{object->position.x + c.across * side.x + c.along * heading.x,
                        object->position.y + c.height,
                        object->position.z + c.across * side.z + c.along * heading.z};
        Vector3 local{9, 9, 9};
        EXPECT_EQ(objectFootprintContainsPoint(object, &extents, &p, &local), c.inside) << c.name;
        EXPECT_NEAR(local.x, c.across, 1e-4f) << c.name;
        // The height is dropped rather than measured, hence the exact zero even for the point 7
        // up.
        EXPECT_EQ(local.y, 0.0f) << c.name;
        EXPECT_NEAR(local.z, c.along, 1e-4f) << c.name;
    }
}

// Fills the global level lights with two directional lights and an ambient one, each on a frame of
// its own, so the tests can read back the colour, flags and turn that the level code gives them.
class LevelLights : public WorldCollisionTest {
protected:
    void SetUp() override
    {
        WorldCollisionTest::SetUp();
        const std::uint8_t kinds[3] = {lightDirectional, lightDirectional, lightAmbient};
        for (int i = 0; i < 3; ++i) {
            levelLights[i] = lightCreate(kinds[i]);
            frames[i] = frameCreate();
            objectSetParentFrame(&levelLights[i]->object, frames[i]);
            // With the flags cleared, a 1 found later must have been set by the call under test.
            levelLights[i]->object.flags = 0;
        }
    }

    void TearDown() override
    {
        for (int i = 0; i < 3; ++i) {
            // A test may leave a slot null, but its frame still has to be destroyed. The light
            // lets go of the frame first, so neither outlives the other while linked.
            if (levelLights[i]) {
                objectSetParentFrame(&levelLights[i]->object, nullptr);
                lightDestroy(levelLights[i]);
            }
            levelLights[i] = nullptr;
            frameDestroy(frames[i]);
        }
        WorldCollisionTest::TearDown();
    }

    TransformFrame* frames[3] = {};
};

TEST_F(LevelLights, TheFrontEndScene)
{
    // The third light may be missing; the others are set all the same.
    lightDestroy(levelLights[2]);
    // The slot must be null before the next call, or the level code and TearDown would use a
    // destroyed light.
    levelLights[2] = nullptr;
    levelSetMenuLights();
    struct Expect {
        ColourReal colour;
        Vector3 axis;
        float angle;
    };
    const Expect expect[2] = {{{0.8f, 0.85f, 0.8f, 1}, {1, 0, 0}, 45}, {{0.55f, 0.55f, 0.55f, 1}, {0, 1, 0}, 170}};
    for (int i = 0; i < 2; ++i) {
        const Light* l = levelLights[i];
        EXPECT_EQ(l->object.flags, 1) << i;
        EXPECT_FLOAT_EQ(l->colour.red, expect[i].colour.red) << i;
        EXPECT_FLOAT_EQ(l->colour.green, expect[i].colour.green) << i;
        EXPECT_FLOAT_EQ(l->colour.blue, expect[i].colour.blue) << i;
        Matrix want = identity();
        matrixRotate(&want, &expect[i].axis, expect[i].angle, matrixCombineReplace);
        const Matrix& got = frames[i]->localMatrix;
        EXPECT_NEAR(got.at.x, want.at.x, 1e-5f) << i;
        EXPECT_NEAR(got.at.y, want.at.y, 1e-5f) << i;
        EXPECT_NEAR(got.at.z, want.at.z, 1e-5f) << i;
        // Up.y tells the axes apart: the turn of 45 about x lowers it to 0.707, while a turn about
        // y leaves it at 1.
        EXPECT_NEAR(got.up.y, want.up.y, 1e-5f) << i;
    }

    levelLights[2] = lightCreate(lightAmbient);
    objectSetParentFrame(&levelLights[2]->object, frames[2]);
    levelSetMenuLights();
    EXPECT_EQ(levelLights[2]->object.flags, 1);
    EXPECT_FLOAT_EQ(levelLights[2]->colour.green, 0.25f);
}

TEST_F(LevelLights, ARefreshSetsTheCamerasFarAndFog)
{
    Camera* camera = cameraObjectCreate();
    // This is checked before any global is changed. The later checks don't return early, so the
    // restoring lines at the end are reached even if one fails.
    ASSERT_NE(camera, nullptr);
    Camera* saved = cameraSlots[1].camera;
    cameraSlots[1].camera = camera;
    const float far = levelFarDistance, fog = levelFogDistance;
    levelFarDistance = 150;
    levelFogDistance = 124;
    levelRefreshLighting(-1.35f, 4, 1.0f);
    EXPECT_EQ(camera->farPlane, 150.0f);
    EXPECT_EQ(camera->fogPlane, 124.0f);
    // The slot gets its old camera back before the test's own is destroyed, so it doesn't point at
    // a dead one.
    cameraSlots[1].camera = saved;
    levelFarDistance = far;
    levelFogDistance = fog;
    cameraObjectDestroy(camera);
}

}  // namespace
