// Golden pictures of effects drawn by their own routines on the OpenGL device:
// turned smoke puffs and sparks over a ground decal, and a spark trail with
// its caps. Each test also checks pixels it can work out, so that a golden
// frozen wrong would still fail.
#include <gtest/gtest.h>

#include <cmath>

#include "../../engine/gl_engine_fixture.h"
#include "kit/state/startup_words.h"
#include "kit/loop/window.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/objects.h"
#include "support/golden.h"

namespace {

// Window size, screen size and screenOf all use this one value; the expected pixels hold only
// while they agree.
constexpr std::int32_t side = 96;

// A soft white disc: alpha falls from the centre to the edge.
std::uint32_t blob(int x, int y)
{
    // Takes the centre of the texel and maps 0 to 31 onto about -0.97 to 0.97, so the disc lies
    // evenly between texels 15 and 16. The brightest alpha is therefore 232, not 255.
    const float dx = (static_cast<float>(x) + 0.5f) / 16.0f - 1.0f;
    const float dy = (static_cast<float>(y) + 0.5f) / 16.0f - 1.0f;
    const float r = std::sqrt(dx * dx + dy * dy);
    // The corners lie beyond r = 1, where the square of 1 - r would grow again, so they are set to
    // 0.
    const float a = r < 1.0f ? (1.0f - r) * (1.0f - r) : 0.0f;
    return static_cast<std::uint32_t>(a * 255.0f) << 24 | 0xFFFFFFu;
}

// Left half bright, right half dim, rows fading toward the edges: the ends of
// a trail show its caps.
std::uint32_t trailTexel(int x, int y)
{
    // Row 0 gives 0.0625 and alpha 15, row 7 gives 0.9375 and alpha 239, and rows 8 to 15 mirror
    // them.
    const float across = 1.0f - std::fabs((static_cast<float>(y) + 0.5f) / 8.0f - 1.0f);
    const std::uint32_t a = static_cast<std::uint32_t>(across * 255.0f);
    return a << 24 | (x < 16 ? 0xFFFFFFu : 0xFFC080u);
}

// Runs the effect routines on a real device: the tests create pools, draw them between
// cameraStartRender and cameraFinishRender, and read the picture back.
class FxGolden : public GlEngineTest {
protected:
    std::int32_t windowWidth() const override { return side; }
    std::int32_t windowHeight() const override { return side; }

    void SetUp() override
    {
        GlEngineTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it must be checked
        // before the camera is used below.
        if (HasFatalFailure())
            return;
        objectPoolInit();
        fxContextReset();
        screenWidth = side;
        screenHeight = side;
        // Entry i holds the sine and cosine of i steps of 1/1024 turn plus 45 degrees. The added
        // eighth of a turn points entry 0 at a corner, (0.7071, 0.7071), so a sprite at angle 0
        // stands level.
        for (int i = 0; i < 1024; ++i) {
            const float angle = static_cast<float>(i) * 0.0061360206f + 0.7853982f;
            rotationTable[i][0] = std::sin(angle);
            rotationTable[i][1] = std::cos(angle);
        }
        cameraSetNearPlane(camera, 0.1f);
    }

    void TearDown() override
    {
        // The loop reads allNext after the object has been destroyed, so it relies on the object
        // staying readable until objectReclaimDead, which must come after the loop.
        for (GenObject* object = objectAllList; object; object = object->allNext)
            objectDestroy(object);
        objectReclaimDead();
        objectPoolInit();
        GlEngineTest::TearDown();
    }

    // Depth test and depth writes are off, so what covers what depends only on the order of the
    // draw calls. The tests pass 6 to blend by alpha and 2 to add light.
    static void blendStates(std::uint32_t destination)
    {
        state(reRENDERSTATEZTESTENABLE, 0);
        state(reRENDERSTATEZWRITEENABLE, 0);
        state(reRENDERSTATECULLMODE, 1);
        state(reRENDERSTATEVERTEXALPHAENABLE, 1);
        state(reRENDERSTATESRCBLEND, 5);
        state(reRENDERSTATEDESTBLEND, destination);
        state(reRENDERSTATETEXTUREFILTER, 2);
    }

    void expectGolden(const char* name, const Picture& p)
    {
        EXPECT_TRUE(matchesGolden(name, p.width, p.height, p.rgba, 3, 4));
    }
};

// Where a world point at depth z shows on the screen of the test camera
// (looking along +z, its right vector on the screen's left).
void screenOf(float x, float y, float z, int* sx, int* sy)
{
    *sx = static_cast<int>((0.5f - 0.5f * x / z) * side);
    *sy = static_cast<int>((0.5f - 0.5f * y / z) * side);
}

TEST_F(FxGolden, SmokePuffsAndSparksOverAGroundDecal)
{
    Texture* soft = makeTexture(32, 32, reRASTERFORMAT8888, blob);
    ASSERT_NE(soft, nullptr);
    GenObject* ground = decalObjectCreate(nullptr, nullptr, fxDrawDecal, 1, soft, "ground");
    GenObject* smoke = fxObjectCreate(nullptr, nullptr, fxDrawSprite, 8, soft, "smoke");
    GenObject* sparks = fxObjectCreate(nullptr, nullptr, fxDrawSpark, 8, soft, "sparks");
    ASSERT_TRUE(ground && smoke && sparks);

    // Corners 0 and 1 are the near edge and 2 and 3 the far one, the order that the decal's two
    // triangles expect.
    const Vector3 g[4] = {{-3.0f, -2.0f, 4.0f}, {3.0f, -2.0f, 4.0f}, {-3.0f, -2.0f, 9.0f}, {3.0f, -2.0f, 9.0f}};
    const std::uint32_t mud = slotRgba(90, 60, 30, 127);
    objectSlotAddQuad(ground, &g[0], &g[1], &g[2], &g[3], &mud);
    struct Puff {
        Vector3 at;
        float size;
        float angle;
        std::uint32_t colour;
    };
    // Each covers less than 0.35 of the view, else it would be culled.
    const Puff puffs[] = {{{-1.0f, 0.2f, 6.0f}, 7.0f, 0.0f, slotRgba(110, 110, 120, 110)},
                          {{0.8f, 0.6f, 7.0f}, 8.0f, 30.0f, slotRgba(60, 60, 70, 90)},
                          {{0.2f, -0.5f, 5.0f}, 5.0f, 200.0f, slotRgba(127, 100, 60, 127)}};
    // The shares of the view are 0.25 x 7 / 6 = 0.29, 0.25 x 8 / 7 = 0.29 and 0.25 x 5 / 5 = 0.25,
    // so the first two puffs already lose some alpha to the near fade.
    for (const Puff& p : puffs)
        objectSlotAddOne(smoke, &p.at, p.size, p.angle, &p.colour);
    for (int i = 0; i < 6; ++i) {
        const Vector3 at{-1.5f + 0.6f * static_cast<float>(i), 1.2f - 0.15f * static_cast<float>(i), 5.0f};
        const std::uint32_t hot = slotRgba(127, 90 - 10 * i, 20, 127);
        objectSlotAddOne(sparks, &at, 1.2f, 0.0f, &hot);
    }

    clear(camera, 30, 40, 60);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    blendStates(6);
    // The ground goes first and the smoke over it; the sparks come last, after the switch to
    // adding, so they brighten what is already there.
    fxDrawDecal(ground);
    fxDrawSprite(smoke);
    blendStates(2);
    fxDrawSpark(sparks);
    ASSERT_NE(cameraFinishRender(camera), nullptr);

    const Picture p = readBack();
    ASSERT_EQ(p.width, unsigned(side));
    // No effect reaches the corner, so it must still show the clear colour.
    EXPECT_TRUE(near(p.at(0, 0), 30, 40, 60)) << text(p.at(0, 0));
    int sx = 0, sy = 0;
    // The third puff is drawn after the other two, so its warm colour prevails at its centre,
    // pixel (46, 52).
    screenOf(0.2f, -0.5f, 5.0f, &sx, &sy);
    const Pixel warm = p.at(unsigned(sx), unsigned(sy));
    EXPECT_GT(warm.r, warm.b + 40) << "the warm puff's centre " << text(warm);
    screenOf(-1.5f, 1.2f, 5.0f, &sx, &sy);
    const Pixel spark = p.at(unsigned(sx), unsigned(sy));
    EXPECT_GT(spark.r, 200) << "an added spark " << text(spark);
    expectGolden("fx_smoke_sparks", p);
    textureRelease(soft);
}

TEST_F(FxGolden, ASparkTrailWithItsCaps)
{
    Texture* band = makeTexture(32, 16, reRASTERFORMAT8888, trailTexel);
    ASSERT_NE(band, nullptr);
    GenObject* trail = fxObjectCreateMulti(nullptr, nullptr, fxDrawTrail, 10, 5, band, "trail");
    ASSERT_NE(trail, nullptr);
    const std::uint32_t colour = slotRgba(127, 120, 80, 127);
    for (int t = 0; t < 2; ++t) {
        ASSERT_GE(objectSlotAdd(trail, nullptr, 0.25f, &colour), 0);
        for (int k = 0; k < 5; ++k) {
            // The second request follows directly on the first, so trail t owns slots t * 5 to t *
            // 5 + 4.
            ObjectSlot& s = trail->slots[t * 5 + k];
            const float f = static_cast<float>(k);
            s.position = Vector3{1.8f - 0.8f * f, (t ? -0.8f : 0.6f) + 0.05f * f * f, 5.0f};
            // Alpha falls along the trail in whole numbers: 127, 101, 76, 50, 25.
            s.colour = slotWithAlpha(colour, static_cast<std::uint32_t>(127 * (5 - k) / 5));
        }
    }
    clear(camera, 10, 10, 20);
    ASSERT_NE(cameraStartRender(camera), nullptr);
    blendStates(2);
    fxDrawTrail(trail);
    ASSERT_NE(cameraFinishRender(camera), nullptr);

    const Picture p = readBack();
    int sx = 0, sy = 0;
    // This is point 1 of the first trail: x = 1.8 - 0.8 and y = 0.6 + 0.05.
    screenOf(1.0f, 0.65f, 5.0f, &sx, &sy);
    EXPECT_GT(p.at(unsigned(sx), unsigned(sy)).r, 120) << "on the first trail";
    // At x = 1 the trails run at y = 0.65 and y = -0.75 with a half width of 0.125, so y = 0 is
    // clear of both.
    screenOf(1.0f, 0.0f, 5.0f, &sx, &sy);
    EXPECT_TRUE(near(p.at(unsigned(sx), unsigned(sy)), 10, 10, 20)) << "between the trails";
    expectGolden("fx_trail", p);
    textureRelease(band);
}

}  // namespace
