// The cameras against a hand-built world: the close chase fades its target
// as a wall comes between, and the trackside cameras, whose points are
// hidden behind a wall, give up after a bounded number of draws and stay on
// the last point drawn, while a point with a clear line is taken at once.
#include <cmath>
#include <vector>

#include "view/camera/cameras.h"
#include "kit/input/pads.h"
#include "collision_fixture.h"
#include "engine/world/world.h"
#include "objects/level.h"
#include "objects/objects.h"

namespace {

constexpr float levelLo[3] = {-20, -5, -20};
constexpr float levelHi[3] = {20, 10, 20};

// A wall across z at `z` from x -3 to 3 and y -1 to 3, facing toward +z
// (or -z).
void wall(MeshFields& m, float z, bool facesPlusZ)
{
    const auto base = static_cast<std::uint16_t>(m.positions.size());
    m.positions.insert(m.positions.end(), {{-3, -1, z}, {3, -1, z}, {-3, 3, z}, {3, 3, z}});
    const auto b = [&](int i) { return static_cast<std::uint16_t>(base + i); };
    if (facesPlusZ) {
        m.triangles.push_back({b(0), b(1), b(2)});
        m.triangles.push_back({b(2), b(1), b(3)});
    } else {
        m.triangles.push_back({b(0), b(2), b(1)});
        m.triangles.push_back({b(2), b(3), b(1)});
    }
}

class CameraWorld : public WorldCollisionTest {
protected:
    void SetUp() override
    {
        WorldCollisionTest::SetUp();
        padResetAll();
        for (CameraSlot& slot : cameraSlots)
            slot = CameraSlot{};
        tracksideRow = 0;
        tracksideVisibilityCounter = 100;
        tracksidePointCount = 0;
    }
    void TearDown() override
    {
        tracksidePointCount = 0;
        for (CameraSlot& slot : cameraSlots)
            slot = CameraSlot{};
        WorldCollisionTest::TearDown();
    }

    void useWall(float z, bool facesPlusZ)
    {
        MeshFields m;
        wall(m, z, facesPlusZ);
        std::vector<LeafMesh> leaves{{{levelLo[0], levelLo[1], levelLo[2]}, {levelHi[0], levelHi[1], levelHi[2]}, m}};
        ASSERT_NE(useWorld(worldFields(leaves, levelLo, levelHi)), nullptr);
    }
};

// The close chase looks from 0.44 behind the target: a wall an eighth of
// the way there fades the target to t x t x 16 x 255.
TEST_F(CameraWorld, CloseChaseFadesItsTargetNearAWall)
{
    struct Case {
        float t;
        std::int32_t opacity;
    } const cases[] = {{0.125f, 63}, {0.2f, 163}, {0.3f, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        useWall(-0.44f * c.t, true);
        GenObject target{};
        target.alpha = 255;
        CameraSlot& slot = cameraSlots[0];
        slot.mode = 12;
        slot.target = &target;
        cameraUpdate(0);
        EXPECT_EQ(target.alpha, c.opacity);
        EXPECT_NEAR(slot.eye.y, 0.048f + c.t * 0.02f, 1e-4f);
        worldDestroy(world);
        world = nullptr;
        levelWorld = levelWorld2 = collisionWorld = nullptr;
    }
}

TEST_F(CameraWorld, TracksidePointsBehindAWallAreGivenUp)
{
    // Every point 10 behind the start line, a wall at 5 between them and
    // the cars at the line.
    useWall(-5.0f, false);
    for (std::int32_t i = 0; i < tracksidePointLimit; ++i)
        tracksidePoints[i] = Vector3{0.1f * static_cast<float>(i) - 1.5f, 0.5f, -10.0f};
    tracksidePointCount = tracksidePointLimit;
    GenObject target{};
    target.position = Vector3{0.455f, 0.0f, 0.0f};
    for (std::int32_t mode : {27, 38}) {
        SCOPED_TRACE(mode);
        CameraSlot& slot = cameraSlots[0];
        slot.mode = mode;
        slot.target = &target;
        slot.holdCounter = 0;
        tracksideVisibilityCounter = 100;
        cameraUpdate(0);
        const std::int32_t point = slot.tracksidePoint;
        ASSERT_GE(point, 0);
        ASSERT_LT(point, tracksidePointCount);
        EXPECT_FLOAT_EQ(slot.eye.z, -10.0f) << "the last point drawn";
        EXPECT_TRUE(std::isfinite(slot.at.x) && std::isfinite(slot.at.z));
    }

    // A point before the wall has a clear line: it is taken at once.
    const std::int32_t first = tracksideTable[tracksideRow][0];
    tracksidePoints[first] = Vector3{1.5f, 0.5f, -3.0f};
    CameraSlot& slot = cameraSlots[0];
    slot.mode = 27;
    slot.holdCounter = 0;
    tracksideVisibilityCounter = 100;
    cameraUpdate(0);
    EXPECT_EQ(slot.tracksidePoint, first);
    EXPECT_FLOAT_EQ(slot.eye.z, -3.0f);
}

}  // namespace
