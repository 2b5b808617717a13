// Ground probes on a hand-built level (a slope, a floor with a hole over a
// lower floor, a platform atomic), the level floor height, temporary decals
// placed, grown, faded and retired, the decal shadow's quads, bone points.
#include <cmath>
#include <cstring>
#include <vector>

#include "view/camera/cameras.h"
#include "kit/loop/frame_words.h"
#include "kit/state/startup_words.h"
#include "objects/character.h"
#include "collision_fixture.h"
#include "engine/core/frame.h"
#include "engine/world/atomic.h"
#include "engine/world/light.h"
#include "objects/fx/ground_probes.h"
#include "objects/collision/world_collision.h"
#include "objects/fx/fx_context.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"

namespace {

// The box is wider than its triangles: x = 15 lies inside it but over no ground, which the
// off-world rows use. Its bottom, y = -5, is what the probes fall back on when they hit nothing.
constexpr float levelLo[3] = {-20, -5, -20};
constexpr float levelHi[3] = {20, 10, 20};

// Appends one quad as two triangles. Both are wound so that edge one cross edge two points to +y:
// for a flat quad (0, 0, 1) x (1, 0, 0) = (0, 1, 0). Swapping two indices would turn a floor into
// a ceiling.
void quadUp(MeshFields& m, float x0, float x1, float z0, float z1, float y0, float y1)
{
    // Heights y0 at x0 and y1 at x1; the triangles face up.
    const auto base = static_cast<std::uint16_t>(m.positions.size());
    // The base index was read before this insert, so the six indices below name these four corners
    // however many quads the mesh already holds. Indices are 16 bits wide.
    m.positions.insert(m.positions.end(), {{x0, y0, z0}, {x0, y0, z1}, {x1, y1, z0}, {x1, y1, z1}});
    m.triangles.push_back({base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)});
    m.triangles.push_back({static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 1),
                           static_cast<std::uint16_t>(base + 3)});
}

// A slope rising 1 in 2 over x in [0, 4]; a floor at 0 over x in [-4, 0]
// with a hole over x in [-2, -1], z in [0, 1]; a lower floor at -2 under the
// hole; a platform atomic at 0.5 over x in [-4, -3.5].
class GroundProbes : public WorldCollisionTest {
protected:
    void SetUp() override
    {
        WorldCollisionTest::SetUp();
        MeshFields m;
        // Height here is x / 2, so a probe at x = 2 finds ground at 1.
        quadUp(m, 0, 4, -2, 2, 0, 2);
        // Sixteen unit squares less one. The skipped square, i = -2 and j = 0, is the hole over x
        // in [-2, -1], z in [0, 1].
        for (int i = -4; i < 0; ++i)
            for (int j = -2; j < 2; ++j)
                if (!(i == -2 && j == 0))
                    quadUp(m, static_cast<float>(i), static_cast<float>(i + 1), static_cast<float>(j),
                           static_cast<float>(j + 1), 0, 0);
        // Reaches one unit past the hole on each side, so a probe through the hole meets the
        // inside of this quad and not its edge.
        quadUp(m, -3, 0, -1, 2, -2, -2);
        // A single leaf with the bounds of the whole world holds all the static triangles.
        std::vector<LeafMesh> leaves{{{levelLo[0], levelLo[1], levelLo[2]}, {levelHi[0], levelHi[1], levelHi[2]}, m}};
        ASSERT_NE(useWorld(worldFields(leaves, levelLo, levelHi)), nullptr);
        MeshFields platform;
        // It hangs over the floor at 0, so the two height functions can be told apart there: one
        // that sees atomics answers 0.5, one that sees just the level answers 0.
        quadUp(platform, -4, -3.5f, -2, -1, 0.5f, 0.5f);
        Geometry* g = makeGeometry(platform);
        ASSERT_NE(g, nullptr);
        // With an identity placement the platform's mesh coordinates are world coordinates.
        place(g, identity());
        // Late enough for the known floor height to count in groundHeightAt. The rows about the
        // first frames set 1 instead.
        frameCounter = 5;
    }
};

TEST_F(GroundProbes, HeightsUnderPoints)
{
    struct Case {
        const char* name;
        Vector3 point;
        // Frame counter for the row. In frame 1 groundHeightAt ignores the floor height and gives
        // the ground itself, 0 or -2; in frame 5 it gives the floor height, 1 or -1.
        std::uint32_t frame;
        float floor;
        float height;
        // Differs from height in three rows. It misses the platform atomic, it gives the floor
        // height to a point below it even in frame 1, and it does not raise ground at -2 to a
        // floor height of -1.
        float far;  // groundHeightAtFar
    };
    // Rows with this value test the ground alone, with no floor height in play.
    const float none = levelFloorUnknown;
    // For the point off the world the drop from y = 1 to the bottom at -5 is -6, and twice that
    // gives 1 - 12 = -11. A point already under the box, at -6, gets the bottom itself, -5.
    const Case cases[] = {
        {"on the slope", {2, 3, 0.5f}, 5, none, 1, 1},
        {"on the floor", {-3, 1, 1.5f}, 5, none, 0, 0},
        {"through the hole", {-1.5f, 1, 0.5f}, 5, none, -2, -2},
        {"on the platform", {-3.8f, 1, -1.5f}, 5, none, 0.5f, 0},
        {"off the world: twice the drop", {15, 1, 0}, 5, none, 1 + 2 * (-5 - 1), 1 + 2 * (-5 - 1)},
        {"below the world", {0, -6, 0}, 5, none, -5, -5},
        {"below the floor height", {-3, 0.5f, 1.5f}, 5, 1, 1, 1},
        {"below the floor height, first frames", {-3, 0.5f, 1.5f}, 1, 1, 0, 1},
        {"ground under the floor height", {-1.5f, 1, 0.5f}, 5, -1, -1, -2},
        {"ground under the floor height, first frames", {-1.5f, 1, 0.5f}, 1, -1, -2, -2},
    };
    for (const Case& c : cases) {
        // Both globals are written for every row, so no row depends on the one before it.
        frameCounter = c.frame;
        levelFloorHeight = c.floor;
        EXPECT_NEAR(groundHeightAt(&c.point), c.height, 1e-4f) << c.name;
        EXPECT_NEAR(groundHeightAtFar(&c.point), c.far, 1e-4f) << c.name;
    }
    // Without a collision world a point is its own ground.
    collisionWorld = nullptr;
    // The last row left -1 here, which would mix the floor height into the check below.
    levelFloorHeight = none;
    const Vector3 p{1, 2, 3};
    EXPECT_EQ(groundHeightAt(&p), 2.0f);
}

TEST_F(GroundProbes, ProbeLines)
{
    struct Case {
        const char* name;
        Vector3 from, to;
        // Scales the hit's fraction when out is worked out, but not the returned value. On the
        // slope the hit is at 0.5 of a 4 unit drop; with 0.7 the point is 3 - 4 x 0.5 x 0.7 = 1.6
        // and the result stays 0.5.
        float scale;
        // Fraction along the line, or -1 for a miss and for a line of no length.
        float result;
        // Written on a miss too, at the scaled end: from 1 towards -1 with scale 0.5 gives 0.
        Vector3 out;
    };
    const Case cases[] = {
        {"down onto the slope", {2, 3, 0}, {2, -1, 0}, 1, 0.5f, {2, 1, 0}},
        {"scaled short of it", {2, 3, 0}, {2, -1, 0}, 0.7f, 0.5f, {2, 1.6f, 0}},
        {"into the platform atomic", {-3.8f, 1, -1.5f}, {-3.8f, 0, -1.5f}, 1, 0.5f, {-3.8f, 0.5f, -1.5f}},
        {"a miss", {15, 1, 0}, {15, -1, 0}, 0.5f, -1, {15, 0, 0}},
        {"no length", {2, 3, 0}, {2, 3, 0}, 1, -1, {2, 3, 0}},
    };
    for (const Case& c : cases) {
        // Starts at a value no row expects, so a probe that leaves out unwritten fails.
        Vector3 out{9, 9, 9};
        EXPECT_NEAR(groundProbeLine(&c.from, &c.to, &out, c.scale), c.result, 1e-5f) << c.name;
        expectNear(out, c.out, 1e-5f, c.name);
    }
}

TEST_F(GroundProbes, FloorDecalsLowerTheFloor)
{
    struct Step {
        const char* name;
        Vector3 point;
        float floor;  // after
    };
    // The steps share levelFloorHeight and must run in this order. The floor is kept 0.002 above
    // the lowest ground met so far: 0 gives 0.002, the slope's 1 is higher and changes nothing,
    // and -2 through the hole gives -1.998.
    const Step steps[] = {
        {"a first floor", {-3, 0.05f, 1.5f}, 0.002f},
        {"higher ground keeps it", {2, 1.5f, 0}, 0.002f},
        {"lower ground lowers it", {-1.5f, 0.05f, 0.5f}, -1.998f},
        {"no ground leaves it", {15, 0, 0}, -1.998f},
    };
    for (const Step& s : steps) {
        levelLowerFloorToGround(&s.point);
        EXPECT_NEAR(levelFloorHeight, s.floor, 1e-5f) << s.name;
    }
    // Over no ground with no floor known yet, the floor stays unknown rather
    // than becoming the top of the world.
    levelFloorHeight = levelFloorUnknown;
    // Inside the world box, but no triangle lies below it.
    const Vector3 off{15, 0, 0};
    levelLowerFloorToGround(&off);
    EXPECT_EQ(levelFloorHeight, levelFloorUnknown);
    const Vector3 floor{-3, 1, 1.5f};
    // The unknown mark is not used as a height: the probe still returns the floor at 0.
    EXPECT_NEAR(groundHeightAt(&floor), 0.0f, 1e-5f);

    // The level unload forgets it.
    levelFloorHeight = 0.5f;
    // The floor was set to 0.5 just before, so the reset to unknown can be seen.
    collisionMeshesFree();
    EXPECT_EQ(levelFloorHeight, levelFloorUnknown);
}

TEST_F(GroundProbes, AFloorDecalSitsOnTheGround)
{
    const Vector3 at{-3, 0.05f, 1.5f};
    GenObject* decal = objectCreate(&at, -1, objKindCode, floorDecalCode);
    ASSERT_NE(decal, nullptr);
    // Run by hand in place of the frame loop, which would call it as the object's update.
    floorDecalCode(decal);
    // The start height of 0.05 is replaced by the ground's height, 0, plus a lift of 0.0015.
    EXPECT_NEAR(decal->position.y, 0.0015f, 1e-6f);
    // The update clears itself, so the ground is looked up once and not in each frame.
    EXPECT_EQ(decal->update, nullptr);
}

// ---- temporary decals -------------------------------------------------------------

std::uint32_t alpha(std::uint32_t colour)
{
    // Alpha is the top byte, so 0xFF804020 gives 255.
    return colour >> 24;
}

class TempDecals : public WorldCollisionTest {};

TEST_F(TempDecals, APoolOnItsList)
{
    GenObject* pool = tempDecalPoolCreate(4, nullptr);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->stateList, 19);
    EXPECT_EQ(pool->boundingRadius, 1000.0f);
    EXPECT_EQ(pool->update, tempDecalCode);
    EXPECT_EQ(pool->decalCapacity, 4);
    const Vector3 c{0, 0, 0}, a{0, 0, 1}, b{1, 0, 0};
    // Slots are handed out in order, and the returned value is the slot's index.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tempDecalAdd(pool, &c, &a, &b, 0, 1, 1, 0xFF000000u), i);
    EXPECT_EQ(tempDecalAdd(pool, &c, &a, &b, 0, 1, 1, 0xFF000000u), -1) << "full";
    // A missing pool gets the same answer as a full one, so a caller need not tell them apart.
    EXPECT_EQ(tempDecalAdd(nullptr, &c, &a, &b, 0, 1, 1, 0xFF000000u), -1);
}

TEST_F(TempDecals, PlacedGrownFadedAndRetired)
{
    GenObject* pool = tempDecalPoolCreate(4, nullptr);
    ASSERT_NE(pool, nullptr);
    // The two axes are half extents. The corners are centre + A - B, + A + B, - A - B and - A + B,
    // which makes corner 0 (1 - 0.25, 0, 2 + 0.5).
    const Vector3 centre{1, 0, 2}, a{0, 0, 0.5f}, b{0.25f, 0, 0};
    // After the axes come growth per frame, frames held, alpha lost per fading frame, and the
    // colour.
    ASSERT_EQ(tempDecalAdd(pool, &centre, &a, &b, 0.1f, 3, 20, 0xFF804020u), 0);
    DecalSlot& d = pool->decals[0];
    expectNear(d.corners[0], {0.75f, 0, 2.5f}, 1e-6f, "placed 0");
    expectNear(d.corners[1], {1.25f, 0, 2.5f}, 1e-6f, "placed 1");
    expectNear(d.corners[2], {0.75f, 0, 1.5f}, 1e-6f, "placed 2");
    expectNear(d.corners[3], {1.25f, 0, 1.5f}, 1e-6f, "placed 3");

    // A floor decal grows along both axes.
    tempDecalCode(pool);
    // Growth of 0.1 makes each half axis 1.1 times as long: 0.25 becomes 0.275 and 0.5 becomes
    // 0.55, about an unmoved centre.
    expectNear(d.corners[0], {1 - 0.275f, 0, 2.55f}, 1e-6f, "grown 0");
    expectNear(d.corners[3], {1 + 0.275f, 0, 1.45f}, 1e-6f, "grown 3");

    // Held for three frames, then 20 less a frame: 255 - 12 x 20 = 15 is
    // below 20, so the twelfth fading frame, the fifteenth in all, retires it.
    std::vector<std::uint32_t> seen{alpha(d.colours[0])};
    // The step above was frame 1, so seen[n] holds the alpha after frame n + 1. That is why the
    // first faded value, 235, is at index 3.
    for (int frame = 2; frame <= 15; ++frame) {
        tempDecalCode(pool);
        seen.push_back(alpha(d.colours[0]));
        // Frame 14 leaves alpha 35, still enough for another step of 20, so the slot must not be
        // stamped yet.
        if (frame < 15) {
            ASSERT_EQ(d.freeStamp, 0u) << frame;
        }
    }
    EXPECT_EQ(seen[0], 255u);
    EXPECT_EQ(seen[2], 255u);
    EXPECT_EQ(seen[3], 235u);
    EXPECT_EQ(seen[14], 15u);
    // Retiring stamps the slot and leaves it in place. The reference d stays usable until the
    // slots are compacted.
    EXPECT_EQ(d.freeStamp, objectSlotFreeStamp);
    EXPECT_EQ(d.colours[3] & 0x00FFFFFFu, 0x804020u) << "the colour is kept";
    // Compaction is what takes stamped slots out of the count.
    objectCompactSlots();
    EXPECT_EQ(pool->decalsUsed, 0);
}

TEST_F(TempDecals, WallDecalsRunDownAndFaintOnesGoAtOnce)
{
    GenObject* pool = tempDecalPoolCreate(4, nullptr);
    ASSERT_NE(pool, nullptr);
    // Its normal is along x: a wall decal.
    const Vector3 centre{0, 1, 0}, a{0, 0.5f, 0}, b{0, 0, 0.25f};
    ASSERT_EQ(tempDecalAdd(pool, &centre, &a, &b, 0.1f, 5, 20, 0xFF000000u), 0);
    // Fainter than its fade step: gone in its first fading frame.
    ASSERT_EQ(tempDecalAdd(pool, &centre, &a, &b, 0, 0, 20, 0x0A000000u), 1);
    tempDecalCode(pool);
    // Effect words are read as floats: an offset of 1 from a vector's first word is its y, 2 its
    // z.
    const DecalSlot& wall = pool->decals[0];
    EXPECT_FLOAT_EQ(wall.effect[tempDecalCentre + 1].f, 1 - 0.0003611111f);
    EXPECT_FLOAT_EQ(wall.effect[tempDecalAxisA + 1].f, 0.5f) << "not grown along A";
    // On a wall the growth of 0.1 goes into B alone, at twice the floor's share: 0.25 x 1.2 = 0.3.
    EXPECT_FLOAT_EQ(wall.effect[tempDecalAxisB + 2].f, 0.25f * 1.2f);
    EXPECT_EQ(wall.freeStamp, 0u);
    // Alpha 0x0A is 10, less than the step of 20. It ends at 0 and does not wrap round to a large
    // value.
    EXPECT_EQ(alpha(pool->decals[1].colours[0]), 0u);
    EXPECT_EQ(pool->decals[1].freeStamp, objectSlotFreeStamp);
}

// ---- the decal shadow -------------------------------------------------------------

void setLightMode(DecalSlot& slot, std::uint32_t mode)
{
    // The effect words are copied out, changed and copied back, so the other fields of the shadow
    // survive. Going through memcpy avoids reading the words through a pointer of another type.
    DecalShadowSlot s;
    std::memcpy(&s, slot.effect, sizeof s);
    s.lightMode = mode;
    std::memcpy(slot.effect, &s, sizeof s);
}

class DecalShadows : public WorldCollisionTest {
protected:
    void SetUp() override
    {
        WorldCollisionTest::SetUp();
        light = lightCreate(lightDirectional);
        frame = frameCreate();
        // The light takes its direction from this frame, so the tests turn the light by writing
        // the frame's matrix.
        objectSetParentFrame(&light->object, frame);
        pointLightDown(0.70710677f, -0.70710677f);
        levelLights[0] = light;
        // Standing at 0.1 with a foot offset of -0.1 puts the feet at 0, level with the ground
        // height set below.
        const Vector3 at{0, 0.1f, 0};
        owner = objectCreate(&at, -1, objKindCode, nullptr);
        character = static_cast<CharacterData*>(objectAllocData(owner, sizeof(CharacterData)));
        character->footOffset = -0.1f;
        character->groundHeight = 0;
        // These values make the shadow show: nearer than 2 and not hidden. HiddenOrFreed changes
        // them row by row.
        owner->cameraDistance = 1;
        owner->notOccluded = 1;
        owner->boundingRadius = 0.5f;
    }

    void TearDown() override
    {
        // The global goes first, then the link between light and frame, so neither points at
        // something already destroyed.
        levelLights[0] = nullptr;
        objectSetParentFrame(&light->object, nullptr);
        lightDestroy(light);
        frameDestroy(frame);
        // One test fills a sphere. Left behind, it would light the row that expects no light near.
        for (LevelSphere& s : levelSpheres)
            s = LevelSphere{};
        WorldCollisionTest::TearDown();
    }

    // Sets the directional light's direction, not a point light. With equal parts along +x and -y
    // the light falls at 45 degrees.
    void pointLightDown(float x, float y)
    {
        frame->localMatrix.at = Vector3{x, y, 0};
    }

    Light* light = nullptr;
    TransformFrame* frame = nullptr;
    // Not touched by TearDown, since HiddenOrFreed destroys the owner itself.
    GenObject* owner = nullptr;
    CharacterData* character = nullptr;
};

TEST_F(DecalShadows, OneShadowObjectWithItsTexture)
{
    // A made-up address that the test compares and does not read through.
    Texture* marker = reinterpret_cast<Texture*>(0x1000);
    levelTextures[5] = marker;
    decalShadowCreate(5);
    // Cleared as soon as the shadow has taken it, so the made-up address does not stay in the
    // level's table.
    levelTextures[5] = nullptr;
    GenObject* shadow = decalShadowObject;
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->texture, marker);
    EXPECT_EQ(shadow->renderList, 19);
    EXPECT_EQ(shadow->boundingRadius, 100.0f);
    EXPECT_EQ(shadow->decalCapacity, decalShadowCapacity);
    decalShadowCreate(6);
    EXPECT_EQ(decalShadowObject, shadow) << "made once";
    // Destroying it must also clear decalShadowObject, or the next create would keep the old
    // pointer and make nothing.
    objectDestroy(shadow);
    EXPECT_EQ(decalShadowObject, nullptr) << "forgotten when destroyed";
    // A slot past the level textures gives no texture.
    decalShadowCreate(100000);
    ASSERT_NE(decalShadowObject, nullptr);
    EXPECT_EQ(decalShadowObject->texture, nullptr);
}

TEST_F(DecalShadows, QuadsFromTheFeetAwayFromTheLight)
{
    decalShadowCreate(0);
    // W is 0.05 and the head's height 0.2. Light mode 0 means the directional light; 1, set
    // further down, means the nearest point light.
    ASSERT_EQ(decalShadowAdd(owner, nullptr, nullptr, 0.05f, 0.2f, 0), 0);
    DecalSlot& d = decalShadowObject->decals[0];
    cameraSlots[0].eye = Vector3{3, 4, 5};
    struct Corner {
        Vector3 at;
        std::uint32_t alpha;
    };
    // The feet at the ground, the head's point 0.2 above: the light falling
    // at 45 degrees lays the head's end 0.2 away along x; each end reaches
    // out by 0.8 W; the feet end is W wide each way, the other end 2 W.
    const Corner directional[4] = {{{-0.04f, 0.003f, 0.05f}, 67},
                                   {{-0.04f, 0.003f, -0.05f}, 67},
                                   {{0.24f, 0.003f, 0.1f}, 0},
                                   {{0.24f, 0.003f, -0.1f}, 0}};
    decalShadowCode(decalShadowObject);
    expectNear(decalShadowObject->position, {3, 4, 5}, 0, "at the camera");
    EXPECT_EQ(d.state, 1u);
    for (int k = 0; k < 4; ++k) {
        expectNear(d.corners[k], directional[k].at, 1e-3f, "directional");
        EXPECT_EQ(d.colours[k] >> 24, directional[k].alpha) << k;
    }

    // From a point light up and to the side: closeness 1 - 1.345 / 5.5,
    // strength at most 1.7; the head's direction is too flat and is
    // steepened to -0.65 first.
    levelSpheres[3] = LevelSphere{{-1, 1, 0}, 5, 1};
    setLightMode(d, 1);
    decalShadowCode(decalShadowObject);
    // From the light to the head's point at 0.2 the unit direction is about (0.781, -0.625). With
    // y steepened to -0.65 the head lands 0.2 x 0.781 / 0.65 = 0.240 away, and the reach of 0.04
    // makes 0.280.
    const Corner point[4] = {{{-0.04f, 0.003f, 0.05f}, 163},
                             {{-0.04f, 0.003f, -0.05f}, 163},
                             {{0.28027f, 0.003f, 0.1f}, 0},
                             {{0.28027f, 0.003f, -0.1f}, 0}};
    for (int k = 0; k < 4; ++k) {
        expectNear(d.corners[k], point[k].at, 1e-3f, "point light");
        EXPECT_EQ(d.colours[k] >> 24, point[k].alpha) << k;
    }
}

TEST_F(DecalShadows, HiddenOrFreed)
{
    decalShadowCreate(0);
    ASSERT_EQ(decalShadowAdd(owner, nullptr, nullptr, 0.05f, 0.2f, 0), 0);
    DecalSlot& d = decalShadowObject->decals[0];
    struct Case {
        const char* name;
        float cameraDistance;
        std::int32_t notOccluded;
        std::int32_t alpha;
        std::uint32_t lightMode;
        bool shown;
    };
    // The distance limit excludes 2 itself, and the alpha cut lies between 36 and 128. The last
    // row asks for a point light while the level spheres are empty.
    const Case cases[] = {
        {"near and seen", 1.9f, 1, 255, 0, true},
        {"two away from the camera", 2.0f, 1, 255, 0, false},
        {"hidden behind something", 1, 0, 255, 0, false},
        {"nearly transparent", 1, 1, 36, 0, false},
        {"half transparent", 1, 1, 128, 0, true},
        {"no light near", 1, 1, 255, 1, false},
    };
    for (const Case& c : cases) {
        owner->cameraDistance = c.cameraDistance;
        owner->notOccluded = c.notOccluded;
        owner->alpha = c.alpha;
        setLightMode(d, c.lightMode);
        // Painted opaque before each run, so a hidden shadow passes only if the code really clears
        // its alpha.
        for (std::uint32_t& colour : d.colours)
            colour = 0xFF000000u;
        decalShadowCode(decalShadowObject);
        EXPECT_EQ(d.state, c.shown ? 1u : 0u) << c.name;
        EXPECT_EQ((d.colours[0] >> 24) != 0, c.shown) << c.name;
        // Hiding keeps the slot, so the shadow can come back in a later row.
        EXPECT_EQ(d.freeStamp, 0u) << c.name;
    }
    // The owner gone: its slot goes too.
    objectDestroy(owner);
    // The slot is not freed by the destroy itself; the shadow's next update notices that the owner
    // is gone.
    decalShadowCode(decalShadowObject);
    EXPECT_EQ(d.freeStamp, objectSlotFreeStamp);
}

// ---- bones --------------------------------------------------------------------------

class Bones : public WorldCollisionTest {};

TEST_F(Bones, PointsCarriedByTheBoneAndTheObject)
{
    const Vector3 at{1, 2, 3};
    GenObject* object = objectCreate(&at, -1, objKindCode, nullptr);
    object->frame = frameCreate();
    const Matrix place = placement(90, 0, 0, 1, at);
    frameTransform(object->frame, &place, matrixCombineReplace);
    // The bone has no parent frame. The functions under test must combine its matrix with the
    // object's.
    TransformFrame* bone = frameCreate();
    const Matrix bonePlace = placement(0, 0, 0, 1, {0.5f, 0, 0});
    frameTransform(bone, &bonePlace, matrixCombineReplace);

    // (0.5, 0, 0) turned a quarter about y, then moved to (1, 2, 3).
    const Vector3 turned{0.5f * place.right.x + 1, 0.5f * place.right.y + 2, 0.5f * place.right.z + 3};
    Vector3 p;
    objectBonePosition(object, bone, &p);
    expectNear(p, turned, 1e-5f, "bone position");
    Matrix m;
    // The caller's matrix is filled in and returned, so the call can be used inside an expression.
    EXPECT_EQ(objectBoneMatrix(object, &m, bone), &m);
    expectNear(m.position, turned, 1e-5f, "bone matrix");

    auto* character = static_cast<CharacterData*>(objectAllocData(object, sizeof(CharacterData)));
    TransformFrame* bones[1] = {bone};
    // Each entry gives an offset in the bone's space, a bone index and the world point to fill.
    // The worlds of the two bad entries start at 9 and 8, so any write to them shows.
    CharacterAttachPoint points[3] = {
        {{0, 1, 0}, 0, {}, {}},
        {{0, 0, 0}, 7, {9, 9, 9}, {}},   // no such bone: left alone
        {{0, 0, 0}, -1, {8, 8, 8}, {}},
    };
    character->attachCount = 3;
    character->attachPoints = points;
    character->boneFrames = bones;
    // Bone 7 is past this count and -1 below zero; the update must check both ends.
    character->boneFrameCount = 1;
    character->stateWord = 42;
    character->boneTable = points;
    // The count covers all the points, including the two that were skipped.
    EXPECT_EQ(characterUpdateAttachPoints(object), 3);
    // The offset lies along y, the axis of the turn, so it arrives as a plain +1 in y.
    expectNear(points[0].world, {turned.x, turned.y + 1, turned.z}, 1e-5f, "attach point");
    expectNear(points[1].world, {9, 9, 9}, 0, "bad bone");
    expectNear(points[2].world, {8, 8, 8}, 0, "negative bone");
    EXPECT_EQ(characterGetWord(object), 42);
    EXPECT_EQ(characterGetBoneTable(object), points);

    // An object without character data: the functions must check for it and answer 0 or null.
    GenObject* plain = objectCreate(&at, -1, objKindCode, nullptr);
    EXPECT_EQ(characterUpdateAttachPoints(plain), 0);
    EXPECT_EQ(characterGetWord(plain), 0);
    EXPECT_EQ(characterGetBoneTable(plain), nullptr);
    frameDestroy(bone);
}

}  // namespace
