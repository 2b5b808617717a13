// The effect draw routines as data: which slots survive the near and size
// culls and how they fade, the vertices each routine writes (positions,
// colours, texture coordinates) for fixed slots, the batch limits, and the
// render states the strip and puddle routines leave behind.
#include <algorithm>
#include <cmath>

#include "frame/render.h"
#include "kit/loop/window.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "fx_test_support.h"
#include "menu/menu.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/fx/fx_internal.h"
#include "objects/script/object_defs.h"

namespace {

// Offset of a corner along each axis for the slots of size 4 used below: half extent 0.25 x 4 = 1,
// times 0.7071.
constexpr float h = 0.7071f;

// Checks position and texture coordinates but not colour. The second texture coordinate is passed
// as t because v is the vertex. These are EXPECT checks, so one call can report several wrong
// components under the same label.
void expectAt(const Im3dVertex& v, float x, float y, float z, float u, float t, const char* what)
{
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
    EXPECT_NEAR(v.u, u, 1e-5f) << what;
    EXPECT_NEAR(v.v, t, 1e-5f) << what;
}

// Adds a pool with a single filled slot to the FxTest fixture. The tests call a draw routine
// directly on a pool and then read what it handed over from batches(), which they clear between
// draws.
class FxDraw : public FxTest {
protected:
    // One slot at the position with the size, colour and angle.
    GenObject* oneSlot(const Vector3& at, float size, std::uint32_t colour, float angle = 0.0f)
    {
        // The pool has room for more slots than the one filled. The caller owns it and must
        // destroy it.
        GenObject* pool = drawPool(4);
        objectSlotAddOne(pool, &at, size, angle, &colour);
        return pool;
    }
};

TEST_F(FxDraw, SpritesNearerThanTheLimitOrTooLargeAreCulledAndNearOnesFade)
{
    struct Case {
        const char* what;
        float z;
        float size;  // half extent 0.25 x size at view scale 1
        bool drawn;
        std::int32_t alpha;  // from slot alpha 100
    };
    // What counts is 0.25 x size / z. Sizes 1.0, 1.2 and 1.4 at depth 1 give 0.25, 0.30 and 0.35;
    // 0.30 lies midway between full alpha and the cull, so half of the doubled alpha 200 is left.
    // The two cases near depth 0.005 use size 0.001, for a ratio of about 0.05, so that only the
    // depth limit can decide them.
    const Case cases[] = {
        {"a quarter of the view keeps full alpha", 1.0f, 1.0f, true, 200},
        {"halfway through the fade", 1.0f, 1.2f, true, 100},
        {"exactly 0.35 of the view is not drawn", 1.0f, 1.4f, false, 0},
        {"at depth 0.005", 0.005f, 0.001f, false, 0},
        {"just beyond depth 0.005", 0.0051f, 0.001f, true, 200},
        {"behind the camera", -2.0f, 1.0f, false, 0},
    };
    // The three routines share the same limits and fade, so each case runs through all of them.
    for (ObjectCode routine : {fxDrawSpark, fxDrawSprite, fxDrawFeedback}) {
        for (const Case& c : cases) {
            batches().clear();
            GenObject* pool = oneSlot({0.0f, 0.0f, c.z}, c.size, slotRgba(10, 10, 10, 100));
            routine(pool);
            // A culled slot leaves no batch at all, so the first one may be read only after this
            // check.
            const std::size_t vertices = batches().empty() ? 0 : batches()[0].vertices.size();
            EXPECT_EQ(vertices != 0, c.drawn) << c.what;
            if (c.drawn && vertices) {
                // The feedback fan's first vertex is its centre.
                const Im3dVertex& v = batches()[0].vertices[0];
                EXPECT_NEAR(vertexAlpha(v), c.alpha, 1) << c.what;
            }
            // A routine with nothing left to draw must not hand over an empty batch either.
            EXPECT_EQ(batches().size(), c.drawn ? 1u : 0u) << c.what;
            objectDestroy(pool);
        }
    }
}

TEST_F(FxDraw, SlotColourBytesAreDoubled)
{
    struct Case {
        ObjectCode routine;
        std::uint8_t byte;
        std::uint32_t rgb;
    };
    // Sprites double each colour byte and sparks also add 1: 127 gives 254 (FE) or 255 (FF), and 0
    // gives 0 or 1. At 200 the sum 400 keeps only its low eight bits, 144 (90) or 145 (91), and
    // nothing carries into the next byte. Alpha is doubled without the extra 1 in both routines,
    // 64 to 128.
    const Case cases[] = {
        {fxDrawSpark, 127, 0xFFFFFF},  {fxDrawSprite, 127, 0xFEFEFE}, {fxDrawSpark, 0, 0x010101},
        {fxDrawSprite, 200, 0x909090}, {fxDrawSpark, 200, 0x919191},
    };
    for (const Case& c : cases) {
        batches().clear();
        // Size 1 at depth 10 covers 0.025 of the view, far from the fade, so the alpha shows the
        // doubling alone.
        GenObject* pool = oneSlot({0.0f, 0.0f, 10.0f}, 1.0f, slotRgba(c.byte, c.byte, c.byte, 64));
        c.routine(pool);
        ASSERT_EQ(batches().size(), 1u);
        for (const Im3dVertex& v : batches()[0].vertices) {
            EXPECT_EQ(vertexRgb(v), c.rgb) << int(c.byte);
            EXPECT_EQ(vertexAlpha(v), 128);
        }
        objectDestroy(pool);
    }
}

TEST_F(FxDraw, ASparkIsASquareAboutItsCentreInCameraSpace)
{
    Texture texture{};
    // An arbitrary address stands for the raster. The test only compares the pointer, so nothing
    // may read through it.
    texture.raster = reinterpret_cast<Raster*>(0x40);
    for (std::int32_t width : {640, 1280}) {
        screenWidth = width;
        // The division is between whole numbers on purpose: 640 / 480 gives 1 and 1280 / 480 gives
        // 2, not 2.67. Only the vertical offset is scaled by it, so ay is 0.7071 and then 1.4142.
        const float aspect = static_cast<float>(width / 480);
        batches().clear();
        GenObject* pool = oneSlot({1.0f, 2.0f, 10.0f}, 4.0f, slotRgba(50, 60, 70, 40));
        pool->texture = &texture;
        fxDrawSpark(pool);
        ASSERT_EQ(batches().size(), 1u);
        const CapturedBatch& b = batches()[0];
        ASSERT_EQ(b.vertices.size(), 6u);
        EXPECT_EQ(b.primitive, 3);
        EXPECT_TRUE(b.hasMatrix);
        EXPECT_EQ(b.raster, texture.raster);
        const float ay = aspect * h;
        // The quad is two triangles, a b c and c b d, that share the edge from b to c; this is why
        // b and c come twice.
        expectAt(b.vertices[0], 1 - h, 2 + ay, 10, 0, 1, "a");
        expectAt(b.vertices[1], 1 - h, 2 - ay, 10, 0, 0, "b");
        expectAt(b.vertices[2], 1 + h, 2 + ay, 10, 1, 1, "c");
        expectAt(b.vertices[3], 1 + h, 2 + ay, 10, 1, 1, "c again");
        expectAt(b.vertices[4], 1 - h, 2 - ay, 10, 0, 0, "b again");
        expectAt(b.vertices[5], 1 + h, 2 - ay, 10, 1, 0, "d");
        // Alpha 40 x 2 = 0x50, then red 50 x 2 + 1 = 0x65, green 60 x 2 + 1 = 0x79 and blue 70 x 2
        // + 1 = 0x8D.
        EXPECT_EQ(b.vertices[0].colour, 0x5065798Du);
        objectDestroy(pool);
    }
}

TEST_F(FxDraw, ASpriteTurnsWithItsAngleAndAFullTurnIsNoTurn)
{
    // Returns a copy of the vertices, since the next call clears the batches. If nothing was drawn
    // the result is empty, which the size checks below catch.
    auto corners = [&](float angle) {
        batches().clear();
        GenObject* pool = oneSlot({0.0f, 0.0f, 5.0f}, 4.0f, slotRgba(1, 1, 1, 1), angle);
        fxDrawSprite(pool);
        objectDestroy(pool);
        EXPECT_EQ(batches().size(), 1u);
        return batches().empty() ? std::vector<Im3dVertex>{} : batches()[0].vertices;
    };
    const std::vector<Im3dVertex> level = corners(0.0f);
    ASSERT_EQ(level.size(), 6u);
    // Angle 0 is an axis-aligned square of half extent 1.
    expectAt(level[0], -h, -h, 5, 0, 0, "a");
    expectAt(level[1], h, -h, 5, 1, 0, "b");
    expectAt(level[2], -h, h, 5, 0, 1, "c");
    expectAt(level[5], h, h, 5, 1, 1, "d");
    // A full turn has to come round to the same corners as angle 0 rather than run past the last
    // angle step.
    const std::vector<Im3dVertex> full = corners(360.0f);
    for (std::size_t i = 0; i < level.size(); ++i)
        expectAt(full[i], level[i].x, level[i].y, level[i].z, level[i].u, level[i].v, "360");
    // A quarter turn takes corner a to where c was.
    const std::vector<Im3dVertex> quarter = corners(90.0f);
    // Corner a goes from (-h, -h) to (-h, h). The tolerance is ten times wider than in expectAt,
    // which leaves room for rounding in the turned angle.
    EXPECT_NEAR(quarter[0].x, level[2].x, 1e-4f);
    EXPECT_NEAR(quarter[0].y, level[2].y, 1e-4f);
    // A broken angle still selects an entry.
    for (float angle : {NAN, INFINITY, -1.0e30f, 4.0e9f})
        EXPECT_EQ(corners(angle).size(), 6u) << angle;
}

TEST_F(FxDraw, OversizedPoolsUseTheHeapOrDrawNothing)
{
    struct Case {
        const char* what;
        ObjectCode routine;
        bool decals;
        std::int32_t count;
        std::size_t vertices;  // 0: nothing handed over
    };
    // A quad takes six vertices and a feedback fan twelve. 666 quads or 333 fans make 3996
    // vertices, which fit the buffer; 667 quads make 4002 and 334 fans 4008, which do not. Past
    // the limit sparks and sprites go through the heap, while decals, puddles and feedback sprites
    // drop the whole pool rather than draw part of it.
    const Case cases[] = {
        {"667 sparks through a heap buffer", fxDrawSpark, false, 667, 4002},
        {"667 sprites through a heap buffer", fxDrawSprite, false, 667, 4002},
        {"666 decals fill the buffer", fxDrawDecal, true, 666, 3996},
        {"667 decals draw nothing", fxDrawDecal, true, 667, 0},
        {"667 puddles draw nothing", fxDrawPuddle, true, 667, 0},
        {"333 feedback sprites fill the buffer", fxDrawFeedback, false, 333, 3996},
        {"334 feedback sprites draw nothing", fxDrawFeedback, false, 334, 0},
    };
    for (const Case& c : cases) {
        batches().clear();
        GenObject* pool = c.decals ? decalObjectCreate(nullptr, nullptr, nullptr, c.count, nullptr, "decals")
                                   : drawPool(c.count);
        ASSERT_NE(pool, nullptr);
        const Vector3 at{0.0f, 0.0f, 10.0f};
        const std::uint32_t colour = slotRgba(1, 2, 3, 4);
        // All slots share one place, and the decals have four equal corners. Such flat quads still
        // yield their six vertices, and only the count matters here.
        for (std::int32_t i = 0; i < c.count; ++i) {
            if (c.decals)
                objectSlotAddQuad(pool, &at, &at, &at, &at, &colour);
            else
                objectSlotAddOne(pool, &at, 1.0f, 0.0f, &colour);
        }
        c.routine(pool);
        // The heap path also hands everything over as one batch, not as several buffers full.
        EXPECT_EQ(batches().size(), c.vertices ? 1u : 0u) << c.what;
        if (!batches().empty()) {
            EXPECT_EQ(batches()[0].vertices.size(), c.vertices) << c.what;
        }
        objectDestroy(pool);
    }
}

TEST_F(FxDraw, ATrailOfFivePointsHasTwoCapsAndFourSegments)
{
    // Ten slots handed out five at a time: a single objectSlotAdd claims a whole trail and returns
    // the index of its first slot, here 0.
    GenObject* pool = drawPool(10, 5);
    const std::uint32_t colour = slotRgba(100, 50, 25, 120);
    ASSERT_EQ(objectSlotAdd(pool, nullptr, 0.2f, &colour), 0);
    for (std::int32_t k = 0; k < 5; ++k)
        pool->slots[k].position = Vector3{static_cast<float>(k), 0.0f, 10.0f};
    // Only the last point gets another colour, so the check on v[35] proves that the end cap takes
    // its colour from the last point and not from the first.
    pool->slots[4].colour = slotRgba(10, 20, 30, 40);
    fxDrawTrail(pool);
    ASSERT_EQ(batches().size(), 1u);
    const std::vector<Im3dVertex>& v = batches()[0].vertices;
    // Two caps and four segments are six quads of six vertices. The half width is 0.5 x size 0.2 =
    // 0.1, and each cap reaches that far beyond its end point.
    ASSERT_EQ(v.size(), 36u);
    // Along +x on screen the side vector is (0, -1): the + side lies below.
    expectAt(v[0], -0.1f, -0.1f, 10, 0, 0, "start cap a");
    expectAt(v[1], 0.0f, -0.1f, 10, 0.5f, 0, "start cap b");
    expectAt(v[2], -0.1f, 0.1f, 10, 0, 1, "start cap c");
    expectAt(v[5], 0.0f, 0.1f, 10, 0.5f, 1, "start cap d");
    // The segments between the caps use only the middle column of the texture. The start cap runs
    // from 0 to 0.5 and the end cap from 0.5 to 1.
    for (std::size_t i = 6; i < 30; ++i)
        EXPECT_FLOAT_EQ(v[i].u, 0.5f) << i;
    expectAt(v[30], 4.1f, -0.1f, 10, 1, 0, "end cap a");
    expectAt(v[31], 4.0f, -0.1f, 10, 0.5f, 0, "end cap b");
    EXPECT_EQ(v[0].colour, fxRibbonColour(colour));
    EXPECT_EQ(v[35].colour, fxRibbonColour(pool->slots[4].colour));
    objectDestroy(pool);
}

TEST_F(FxDraw, RibbonsThatDoNotFitTheBufferOrHaveOnePointDrawNothing)
{
    struct Case {
        ObjectCode routine;
        std::int32_t points;
        std::size_t vertices;
    };
    // A trail of n points needs n - 1 segments and two caps, n + 1 quads: 665 points make 666
    // quads or 3996 vertices, and 666 points make 4002. A strip has no caps and needs n - 1 quads,
    // so it reaches the same limit two points later, at 667.
    const Case cases[] = {
        {fxDrawTrail, 1, 0},   {fxDrawTrail, 665, 3996}, {fxDrawTrail, 666, 0},
        {fxDrawStrip, 1, 0},   {fxDrawStrip, 667, 3996}, {fxDrawStrip, 668, 0},
    };
    for (const Case& c : cases) {
        batches().clear();
        GenObject* pool = drawPool(c.points, c.points);
        ASSERT_NE(pool, nullptr);
        const std::uint32_t colour = slotRgba(1, 1, 1, 1);
        if (c.points > 1) {
            ASSERT_EQ(objectSlotAdd(pool, nullptr, 0.1f, &colour), 0);
        } else {
            // The ribbon of one point is put together by hand: a single slot is added and then
            // declared to be a whole request.
            objectSlotAddOne(pool, nullptr, 0.1f, 0.0f, &colour);
            pool->slotsPerRequest = 1;
        }
        // The points are spaced apart so that each segment has a length and a direction from which
        // its sides can be found.
        for (std::int32_t k = 0; k < pool->slotsUsed; ++k)
            pool->slots[k].position = Vector3{0.01f * static_cast<float>(k), 0.0f, 3.0f};
        c.routine(pool);
        EXPECT_EQ(batches().size(), c.vertices ? 1u : 0u) << c.points;
        if (!batches().empty()) {
            EXPECT_EQ(batches()[0].vertices.size(), c.vertices) << c.points;
        }
        objectDestroy(pool);
    }
}

TEST_F(FxDraw, AStripWrapsWhileItDrawsAndLeavesClampBehind)
{
    // The start value is neither of the two expected below, so both writes are real changes of
    // state.
    states()[reRENDERSTATETEXTUREADDRESS] = 7;
    GenObject* pool = drawPool(3, 3);
    const std::uint32_t colour = slotRgba(127, 0, 0, 127);
    ASSERT_EQ(objectSlotAdd(pool, nullptr, 2.0f, &colour), 0);
    for (std::int32_t k = 0; k < 3; ++k) {
        ObjectSlot& slot = pool->slots[k];
        slot.position = Vector3{0.0f, static_cast<float>(k), 4.0f};
        // Effect words 0 and 1 are the texture coordinates on the + side of the point, 2 and 3
        // those on the other side. Point 2 thus has (0, 1) and (1, 1).
        slot.effect[0].f = 0.0f;
        slot.effect[1].f = 0.5f * static_cast<float>(k);
        slot.effect[2].f = 1.0f;
        slot.effect[3].f = 0.5f * static_cast<float>(k);
    }
    fxDrawStrip(pool);
    ASSERT_EQ(batches().size(), 1u);
    const std::vector<Im3dVertex>& v = batches()[0].vertices;
    ASSERT_EQ(v.size(), 12u);
    // Upward on screen the + side is +x; width 0.5 x size = 1.
    expectAt(v[0], 0.5f, 0.0f, 4, 0.0f, 0.0f, "left of point 0");
    expectAt(v[1], 0.5f, 1.0f, 4, 0.0f, 0.5f, "left of point 1");
    expectAt(v[2], -0.5f, 0.0f, 4, 1.0f, 0.0f, "right of point 0");
    expectAt(v[11], -0.5f, 2.0f, 4, 1.0f, 1.0f, "right of point 2");
    // Strips double their bytes without the extra 1 of the sparks: alpha and red 127 become 254
    // (FE), while green and blue stay 0.
    EXPECT_EQ(v[0].colour, 0xFEFE0000u);
    // The log is reduced to writes of the address state, in order: wrap (1) for the drawing, then
    // clamp (3). The 7 from before the draw is not put back, so a caller cannot count on its own
    // address mode surviving a strip.
    std::vector<std::uint32_t> address;
    for (const auto& [state, value] : stateLog()) {
        if (state == reRENDERSTATETEXTUREADDRESS)
            address.push_back(value);
    }
    EXPECT_EQ(address, (std::vector<std::uint32_t>{1, 3}));
    objectDestroy(pool);
}

TEST_F(FxDraw, DecalsDrawInWorldSpaceSkippingClearedOnesAndSpillingBrightBytes)
{
    GenObject* pool = decalObjectCreate(nullptr, nullptr, nullptr, 4, nullptr, "decals");
    const Vector3 c[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    const std::uint32_t colour = slotRgba(200, 0, 0, 127);
    // Two decals with the same corners: once the first is cleared, the six vertices that remain
    // must come from the second.
    objectSlotAddQuad(pool, &c[0], &c[1], &c[2], &c[3], &colour);
    objectSlotAddQuad(pool, &c[0], &c[1], &c[2], &c[3], &colour);
    pool->decals[0].state = 0;
    // A coordinate that differs from the other decal's shows that the vertices read this decal's
    // own texCoords.
    pool->decals[1].texCoords[3] = Vector2{0.25f, 0.75f};
    fxDrawDecal(pool);
    ASSERT_EQ(batches().size(), 1u);
    const CapturedBatch& b = batches()[0];
    // The corners are already world positions, so no matrix goes with the batch, unlike the camera
    // space sparks.
    EXPECT_FALSE(b.hasMatrix);
    ASSERT_EQ(b.vertices.size(), 6u);
    // The triangles 0 1 2 and 2 1 3 share the edge from corner 1 to corner 2.
    const std::int32_t order[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) {
        expectAt(b.vertices[i], c[order[i]].x, c[order[i]].y, c[order[i]].z,
                 pool->decals[1].texCoords[order[i]].x, pool->decals[1].texCoords[order[i]].y, "decal");
        // Red 400 carries into the alpha byte: 254 + 1.
        EXPECT_EQ(b.vertices[i].colour, 0xFF900000u);
    }
    // With every decal cleared nothing is handed over.
    pool->decals[1].state = 0;
    // The earlier batch has to go first, or the check for an empty list would see it.
    batches().clear();
    fxDrawDecal(pool);
    EXPECT_TRUE(batches().empty());
    objectDestroy(pool);
}

TEST_F(FxDraw, PuddlesSampleTheScreenAtTheirCornersAndRestoreTheBlendStates)
{
    Texture own{};
    own.raster = reinterpret_cast<Raster*>(0x100);
    Texture water{};
    water.raster = reinterpret_cast<Raster*>(0x200);
    GenObject* pool = decalObjectCreate(nullptr, nullptr, nullptr, 4, &own, "puddles");
    const Vector3 c[4] = {{-1, 0, 2}, {1, 0, 2}, {-1, 0, 4}, {1, 0, 4}};
    const std::uint32_t colour = slotRgba(10, 10, 10, 20);
    objectSlotAddQuad(pool, &c[0], &c[1], &c[2], &c[3], &colour);
    pool->decals[0].texCoords[1] = Vector2{0.5f, 0.25f};

    struct Case {
        std::uint8_t options;
        Texture* loadedWater;
        Raster* bound;
    };
    // The loaded water texture is bound only while option bit 4 is clear. With the bit set, or
    // with no water texture loaded, the pool's own texture is used.
    const Case cases[] = {{0, &water, water.raster}, {4, &water, own.raster}, {0, nullptr, own.raster}};
    // The option flags are global, so they are put back after the loop.
    const std::uint8_t savedOptions = graphicsOptionFlags;
    for (const Case& k : cases) {
        graphicsOptionFlags = k.options;
        effectTextures.water = k.loadedWater;
        // The starting blend states differ from the destination blend of 7 that the draw sets, so
        // a routine that failed to restore it would be noticed.
        states()[reRENDERSTATESRCBLEND] = 6;
        states()[reRENDERSTATEDESTBLEND] = 2;
        states()[reRENDERSTATEVERTEXALPHAENABLE] = 0;
        batches().clear();
        // Clearing the log means that the entry searched for below must come from this draw.
        stateLog().clear();
        fxDrawPuddle(pool);
        ASSERT_EQ(batches().size(), 1u);
        EXPECT_EQ(batches()[0].raster, k.bound);
        EXPECT_EQ(states()[reRENDERSTATESRCBLEND], 6u);
        EXPECT_EQ(states()[reRENDERSTATEDESTBLEND], 2u);
        EXPECT_EQ(states()[reRENDERSTATEVERTEXALPHAENABLE], 0u);
        // The blend during the draw was source alpha over destination alpha.
        EXPECT_NE(std::find(stateLog().begin(), stateLog().end(),
                            std::pair<std::int32_t, std::uint32_t>{reRENDERSTATEDESTBLEND, 7}),
                  stateLog().end());
    }
    graphicsOptionFlags = savedOptions;
    // Offset mode: corner 1 at (1, 0, 2) with its own coordinate (0.5, 0.25).
    const Im3dVertex& v1 = batches()[0].vertices[1];
    // The batch is still that of the last case. Position and own coordinate are added, divided by
    // the depth 2 and moved by one pixel of a 640 x 480 screen: u = 1.5 / 2 + 1 / 640 = 0.7516 and
    // v = 0.25 / 2 + 1 / 480 = 0.1271.
    EXPECT_NEAR(v1.u, (1.0f + 0.5f) / 2.0f + 1.0f / 640.0f, 1e-6f);
    EXPECT_NEAR(v1.v, 0.25f / 2.0f + 1.0f / 480.0f, 1e-6f);
    objectDestroy(pool);
}

TEST_F(FxDraw, AFeedbackSpriteIsAFanSamplingTheScreenAroundItsShiftedCentre)
{
    GenObject* pool = oneSlot({0.5f, 0.25f, 10.0f}, 4.0f, slotRgba(127, 64, 0, 100));
    // The first two effect words shift the point where the screen is sampled, not the sprite: the
    // centre stays at (0.5, 0.25) but samples at (0.6, 0.05), each divided by depth 10.
    pool->slots[0].effect[0].f = 0.1f;
    pool->slots[0].effect[1].f = -0.2f;
    fxDrawFeedback(pool);
    ASSERT_EQ(batches().size(), 1u);
    const std::vector<Im3dVertex>& v = batches()[0].vertices;
    ASSERT_EQ(v.size(), 12u);
    const float du = 1.0f / 640.0f, dv = 1.0f / 480.0f;
    // The fan is sent as four separate triangles, each beginning with the centre. Its colour is
    // the doubled slot colour: alpha 200 (C8), red 254 (FE), green 128 (80), blue 0.
    for (int i : {0, 3, 6, 9}) {
        expectAt(v[i], 0.5f, 0.25f, 10.0f, 0.6f / 10.0f + du, 0.05f / 10.0f + dv, "centre");
        EXPECT_EQ(v[i].colour, 0xC8FE8000u);
    }
    // K1 = (x + g, y - e) with e = g = 0.7071 x the half extent 1.
    expectAt(v[2], 0.5f + h, 0.25f - h, 10.0f, (0.5f + h) / 10.0f + du, (0.25f - h) / 10.0f + dv, "K1");
    // The corner is white with alpha 0, so the sprite fades out from its centre. It samples at its
    // own position, without the shift of the centre.
    EXPECT_EQ(v[2].colour, 0x00FFFFFFu);

    // Locked to the camera, the slot is taken relative to the camera's place:
    // unlocked it lies behind this camera.
    camera->viewMatrix.position = Vector3{0.0f, 0.0f, -100.0f};
    batches().clear();
    fxDrawFeedback(pool);
    EXPECT_TRUE(batches().empty());
    // The flag belongs to the pool. Once it is set the slot's own z of 10 serves as the depth,
    // wherever the camera is.
    fxCameraLocked(pool) = 1;
    fxDrawFeedback(pool);
    ASSERT_EQ(batches().size(), 1u);
    EXPECT_FLOAT_EQ(batches()[0].vertices[0].z, 10.0f);
    objectDestroy(pool);
}

}  // namespace

namespace {

// One call of the render callback. The alpha is noted at that moment because the fade changes it
// from frame to frame, and a later look would find only the newest value.
struct SkyDraw {
    Atomic* atomic;
    std::int32_t alpha;
};
// Global because the callback receives nothing but the atomic. The test clears it before each
// stretch of frames it wants to count.
std::vector<SkyDraw> skyDraws;

Atomic* recordSkyDraw(Atomic* atomic)
{
    const Geometry* g = atomic->geometry;
    // An atomic without geometry or materials is recorded as -1, which no real alpha can equal.
    const std::int32_t alpha = g && g->materials.count ? g->materials.materials[0]->colour.alpha : -1;
    skyDraws.push_back({atomic, alpha});
    return atomic;
}

}  // namespace

// Two domes of one model in one place, the later opaque: the first is not
// drawn, yet its fade keeps stepping, so when the later one turns
// translucent the first shows at the alpha it has reached by then.
TEST_F(FxTest, AHiddenSkyDomeKeepsFadingAndShowsAtTheAlphaItReached)
{
    define("skydome", objKindBasic, makeModel());
    const Vector3 at{0.0f, 0.0f, 0.0f};
    ASSERT_NE(skyObjectCreate(objDefFindResolved("skydome"), "skydome", 0.0f, 0.5f, &at, 0, nullptr), nullptr);
    ASSERT_NE(skyObjectCreate(objDefFindResolved("skydome"), "skydome", 0.0f, 0.5f, &at, 0, nullptr), nullptr);
    // In the list's drawing order.
    GenObject* under = objectRenderLists[5];
    ASSERT_NE(under, nullptr);
    GenObject* over = under->renderNext;
    ASSERT_NE(over, nullptr);
    ASSERT_NE(under->atomic, nullptr);
    under->atomic->renderCallback = over->atomic->renderCallback = recordSkyDraw;
    // Starting well below opaque leaves room for the fade to be seen stepping, by 1 for each call
    // of renderSkyList.
    under->alpha = 100;

    skyDraws.clear();
    for (int frame = 0; frame < 10; ++frame)
        renderSkyList();
    EXPECT_EQ(under->alpha, 110) << "the hidden dome's fade steps every frame";
    // Ten frames with ten draws means exactly one dome per frame, and the loop below shows which
    // one.
    ASSERT_EQ(skyDraws.size(), 10u);
    for (const SkyDraw& d : skyDraws)
        EXPECT_EQ(d.atomic, over->atomic) << "only the covering dome is drawn";

    // Both domes step once more before they are drawn, so this frame shows 110 + 1 = 111 and 200 +
    // 1 = 201, the lower dome first.
    over->alpha = 200;
    skyDraws.clear();
    renderSkyList();
    ASSERT_EQ(skyDraws.size(), 2u) << "a translucent dome covers nothing";
    EXPECT_EQ(skyDraws[0].atomic, under->atomic);
    EXPECT_EQ(skyDraws[0].alpha, 111);
    EXPECT_EQ(skyDraws[1].atomic, over->atomic);
    EXPECT_EQ(skyDraws[1].alpha, 201);
}
