// Dynamic particles that land on the level: a stamp particle leaves a mark
// in the level's stamp pool where it lands, which holds, then fades.
#include <cstdint>

#include "view/camera/cameras.h"
#include "kit/loop/frame_words.h"
#include "collision_fixture.h"
#include "objects/fx/ground_probes.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_internal.h"
#include "objects/level.h"
#include "objects/objects.h"

namespace {

// The single leaf below has the same bounds, with the floor halfway up.
constexpr float levelLo[3] = {-2, -1, -2};
constexpr float levelHi[3] = {2, 1, 2};

// A level whose collision world is a floor at y 0 facing up.
class LandingParticles : public WorldCollisionTest {
protected:
    void SetUp() override
    {
        WorldCollisionTest::SetUp();
        MeshFields floor;
        // Together with the triangles below, this corner order makes both normals point up, the
        // side the particles land on.
        floor.positions = {{-2, 0, -2}, {-2, 0, 2}, {2, 0, -2}, {2, 0, 2}};
        floor.triangles = {{0, 1, 2}, {2, 1, 3}};
        ASSERT_NE(useWorld(worldFields({LeafMesh{{-2, -1, -2}, {2, 1, 2}, floor}}, levelLo, levelHi)), nullptr);
        // These are globals shared with other tests, so their values are kept here and put back in
        // TearDown.
        savedLimit = objectRunDistanceLimit;
        savedEye = cameraSlots[0].eye;
        savedSlot = currentCameraSlot;
        savedFrameTime = frameTimeSmoothed;
        objectRunDistanceLimit = 100.0f;
        currentCameraSlot = 0;
        // One whole frame period per step, so the velocity in drop acts as a distance per frame.
        frameTimeSmoothed = mainGetFramePeriod();
    }
    void TearDown() override
    {
        objectRunDistanceLimit = savedLimit;
        cameraSlots[0].eye = savedEye;
        currentCameraSlot = savedSlot;
        frameTimeSmoothed = savedFrameTime;
        WorldCollisionTest::TearDown();
        // Checked after the base TearDown, which ends the objects and with them the mark pool.
        EXPECT_EQ(decalStampPool, nullptr) << "the pool's end leaves no pointer behind";
    }

    // A falling particle above (0.5, 0, 0.3) that lands in its second frame.
    static void drop(GenObject* pool, std::int32_t stamp, std::uint32_t colour)
    {
        // The height goes 0.15, 0.05, -0.05 at a velocity of -0.1, so the second step crosses the
        // floor.
        const Vector3 at{0.5f, 0.15f, 0.3f};
        const std::int32_t i = objectSlotAddOne(pool, &at, 0.04f, 0.0f, &colour);
        // A failed assertion leaves just this helper; the calling test goes on with its checks.
        ASSERT_GE(i, 0);
        ObjectSlot& slot = pool->slots[i];
        setSlotVector(slot, dynamicWord::velocity, Vector3{0.0f, -0.1f, 0.0f});
        // No acceleration, so the fall stays even and the landing frame is known.
        setSlotVector(slot, dynamicWord::acceleration, Vector3{});
        // The life is also the alpha that the mark takes over: 200 is 0xC8. With a fade of 0 it is
        // still 200 at the landing.
        slotFloat(slot, dynamicWord::life) = 200.0f;
        slotFloat(slot, dynamicWord::fade) = 0.0f;
        slotInt(slot, dynamicWord::stamp) = stamp;
    }

    float savedLimit = 0.0f;
    Vector3 savedEye{};
    std::int32_t savedSlot = 0;
    float savedFrameTime = 0.0f;
};

TEST_F(LandingParticles, AStampParticleLeavesAMarkWhereItLandsThatHoldsThenFades)
{
    // Both pools are made once and shared by all the rows, so every row has to leave them empty.
    GenObject* particles = dynamicParticlePoolCreate(&levelWorldCentre, 1000.0f, 0, 8);
    GenObject* marks = tempDecalPoolCreate(128, nullptr);
    ASSERT_NE(particles, nullptr);
    ASSERT_NE(marks, nullptr);
    decalStampPoolRemember(marks);
    struct Case {
        const char* name;
        std::int32_t stamp;
        bool withPool;
        Vector3 eye;
        // A landed stamp particle is used up whether or not a mark could be made, hence 0 left out
        // of sight and without a pool.
        std::int32_t particlesLeft;
        std::int32_t marks;
    } const cases[] = {
        {"stamp particle", 1, true, {0.5f, 1.0f, 0.3f}, 0, 1},
        {"plain particle falls on through", 0, true, {0.5f, 1.0f, 0.3f}, 1, 0},
        {"landing out of sight", 1, true, {0.5f, 1.0f, 500.0f}, 0, 0},
        {"no mark pool in the level", 1, false, {0.5f, 1.0f, 0.3f}, 0, 0},
    };
    for (const Case& c : cases) {
        cameraSlots[0].eye = c.eye;
        // Set for each row, since one of them runs with no pool to stamp into.
        decalStampPool = c.withPool ? marks : nullptr;
        drop(particles, c.stamp, 0x80402010u);
        for (int frame = 0; frame < 2; ++frame) {
            dynamicParticleCode(particles);
            // Run after each step, so that slots stamped by it drop out of the counts checked
            // below.
            objectCompactSlots();
        }
        EXPECT_EQ(particles->slotsUsed, c.particlesLeft) << c.name;
        EXPECT_EQ(marks->decalsUsed, c.marks) << c.name;
        if (c.marks == 1) {
            const DecalSlot& mark = marks->decals[0];
            EXPECT_NEAR(mark.effect[tempDecalCentre].f, 0.5f, 1e-5f) << "where it landed";
            // The eye is straight above the landing point, so the lift of 0.002 shows in y alone
            // and x and z stay exact.
            EXPECT_NEAR(mark.effect[tempDecalCentre + 1].f, 0.002f, 1e-5f) << "lifted towards the camera";
            EXPECT_NEAR(mark.effect[tempDecalCentre + 2].f, 0.3f, 1e-5f);
            // The colour bits 0x402010 are kept; the alpha 0x80 given at the drop gives way to
            // 0xC8.
            EXPECT_EQ(mark.colours[0], 0xC8402010u) << "the particle's colour at its life's alpha";
            EXPECT_FLOAT_EQ(mark.effect[tempDecalGrowth].f, 0.002f);
            // The pool's own step: held 180 frames, then 1 alpha a frame.
            for (int frame = 0; frame < 180; ++frame)
                tempDecalCode(marks);
            EXPECT_EQ(marks->decals[0].colours[0] >> 24, 0xC8u) << "still held";
            // Step 181 is the first past the hold and takes the alpha from 200 to 199.
            tempDecalCode(marks);
            EXPECT_EQ(marks->decals[0].colours[0] >> 24, 0xC7u) << "fading";
            // Gives the slot back, so the next row's mark would again be decals[0].
            objectDecalFree(marks, &marks->decals[0]);
        }
        // The plain particle is still falling at this point and must go, or it would be counted in
        // the next row.
        for (std::int32_t i = 0; i < particles->slotsUsed; ++i)
            fxSlotKill(particles, &particles->slots[i]);
        // One pass removes both the killed particles and the freed mark; the two assertions then
        // stop the test if either pool is not empty.
        objectCompactSlots();
        ASSERT_EQ(particles->slotsUsed, 0);
        ASSERT_EQ(marks->decalsUsed, 0);
    }
    // The last row left this null. Pointing it at the pool again gives TearDown's check something
    // to see cleared.
    decalStampPool = marks;
}

}  // namespace
