// The start, loading and demo screens on the Direct3D 8 driver over
// FakeDevice: the screen rectangle and the states it leaves, where the start
// screen's line ends, the tip messages, the demo banner's place and its
// automatic camera changes, and the video error screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "view/camera/cameras.h"
#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/screens.h"
#include "view/hud/hud.h"
#include "car/car_data.h"
#include "draw2d_fixture.h"
#include "../engine_world_fixture.h"
#include "objects/objects.h"

namespace {

struct Extent {
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
};

// The box over every 2D vertex drawn since the draws were cleared.
Extent drawnExtent(const FakeDevice& fake)
{
    Extent e;
    for (const FakeDraw& draw : fake.draws())
        for (const Im2DVertex& v : drawnVertices(draw)) {
            e.left = std::min(e.left, v.x);
            e.right = std::max(e.right, v.x);
            e.top = std::min(e.top, v.y);
            e.bottom = std::max(e.bottom, v.y);
        }
    return e;
}

class Screens : public Draw2dTest {
protected:
    void SetUp() override
    {
        Draw2dTest::SetUp();
        appActivated = 1;
        levelNumber = 0;
    }
    void TearDown() override
    {
        screenWidth = 640;
        screenHeight = 480;
        levelNumber = 0;
        Draw2dTest::TearDown();
    }
};

TEST_F(Screens, QuadIsAFanAndPutsTheDepthStatesBack)
{
    ASSERT_TRUE(renderStateSet(reRENDERSTATEVERTEXALPHAENABLE, renderStateValue(1)));
    Texture* texture = makeTexture(16, 8);
    const ColourRGBA colour{10, 20, 30, 40};
    const ScreenQuadUV uv{0.1f, 0.2f, 0.9f, 0.8f};
    screenQuadDraw(5.0f, 6.0f, 100.0f, 50.0f, texture->raster, &colour, &uv);
    ASSERT_EQ(fake.draws().size(), 1u);
    EXPECT_EQ(fake.draws()[0].type, D3DPT_TRIANGLEFAN);
    const std::vector<Im2DVertex> v = drawnVertices(fake.draws()[0]);
    ASSERT_EQ(v.size(), 4u);
    const float expected[4][4] = {{5, 6, 0.1f, 0.2f}, {5, 56, 0.1f, 0.8f}, {105, 56, 0.9f, 0.8f}, {105, 6, 0.9f, 0.2f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, expected[i][3]) << i;
        EXPECT_EQ(v[i].colour, 0x280A141Eu) << i;
    }
    EXPECT_EQ(engineState(reRENDERSTATEZTESTENABLE), 1u);
    EXPECT_EQ(engineState(reRENDERSTATEZWRITEENABLE), 1u);
    EXPECT_EQ(engineState(reRENDERSTATEVERTEXALPHAENABLE), 0u);
    EXPECT_EQ(engineState(reRENDERSTATETEXTUREFILTER), textureFilterLinear);
    EXPECT_EQ(engineRaster(), texture->raster);
    textureRelease(texture);
}

// The notice line is right-aligned 10 pixels in from the right edge, its top
// 60 480ths of the height up from the bottom.
TEST_F(Screens, StartScreenLineEndsWhereTheScreenSizeSays)
{
    struct Case {
        std::int32_t width, height;
        float right, top;
    };
    const Case cases[] = {{640, 480, 630.0f, 420.0f}, {1024, 768, 1014.0f, 672.0f}, {800, 600, 790.0f, 525.0f}};
    for (const Case& c : cases) {
        screenWidth = c.width;
        screenHeight = c.height;
        fake.clearDraws();
        const int presents = fake.presentCount();
        startScreenDraw(nullptr, "Loading...");
        EXPECT_EQ(fake.presentCount(), presents + 1);
        const Extent e = drawnExtent(fake);
        EXPECT_FLOAT_EQ(e.top, c.top) << c.width;
        EXPECT_LE(e.right, c.right) << c.width;
        EXPECT_GT(e.right, c.right - 10.0f) << c.width;
    }
    // Nothing while the application is not active.
    appActivated = 0;
    fake.clearDraws();
    const int presents = fake.presentCount();
    startScreenDraw(nullptr, "Loading...");
    EXPECT_TRUE(fake.draws().empty());
    EXPECT_EQ(fake.presentCount(), presents);
    ASSERT_TRUE(d3d8BeginScene());
}

TEST(LoadingTips, TipOrTriviaByIndex)
{
    struct Case {
        std::int32_t index, title, body;
    };
    const Case cases[] = {{0, 259, 260}, {37, 259, 297}, {38, 298, 299}, {53, 298, 314}};
    for (const Case& c : cases) {
        std::int32_t title = 0, body = 0;
        loadingTipMessages(c.index, &title, &body);
        EXPECT_EQ(title, c.title) << c.index;
        EXPECT_EQ(body, c.body) << c.index;
    }
}

class DemoBanner : public Screens {
protected:
    CarData player{}, opponent{};
    GenObject* playerObject = nullptr;
    GenObject* opponentObject = nullptr;

    void SetUp() override
    {
        Screens::SetUp();
        objectPoolInit();
        playerObject = objectCreate(nullptr, -1, 5, nullptr);
        opponentObject = objectCreate(nullptr, -1, 5, nullptr);
        player.object = playerObject;
        opponent.object = opponentObject;
        playerCar = &player;
        opponentCar = &opponent;
        levelNumber = 3;
        demoRaceActive = 1;
        raceComputerOnly = 1;
        attractMode = 0;
        demoCameraTimer = 0;
        randomRaceSetupPending = 0;
        cameraSlots[0].camera = camera;
        cameraSlots[0].aspect = 0.75f;
        cameraSlots[0].mode = 4;
        cameraSlots[0].target = nullptr;
        cameraAutoFlags[0] = cameraAutoFlags[1] = 0;
        cameraFollowPlayer = cameraFollowOpponent = 0;
        cameraTargetObject = nullptr;
        ASSERT_EQ(randomPoolInit(randomPoolDefaultSize), 1);
        // An even spread of draws, the same on every run.
        for (float* f = randomPool.floatStart; f <= randomPool.floatLast; ++f)
            *f = std::fmod(static_cast<float>(f - randomPool.floatStart) * 0.618034f, 1.0f);
    }

    void TearDown() override
    {
        randomPoolFree();
        cameraSlots[0] = CameraSlot{};
        playerCar = opponentCar = nullptr;
        demoRaceActive = 0;
        raceComputerOnly = 0;
        attractMode = 0;
        objectPoolInit();
        Screens::TearDown();
    }

    float bannerTop()
    {
        fake.clearDraws();
        hudDemoBanner();
        return drawnExtent(fake).top;
    }
};

TEST_F(DemoBanner, PlacesTheBannerByRaceAndClass)
{
    const float demo = bannerTop();
    player.carClass = 2;
    EXPECT_FLOAT_EQ(bannerTop(), demo - 15.0f) << "Pro Stock: 15 pixels higher";
    // Both cars driven by the computer outside a demo: spectating, at the top.
    demoRaceActive = 0;
    const float spectator = bannerTop();
    EXPECT_LT(spectator, 40.0f);
    EXPECT_GE(spectator, 30.0f);
    // Nothing in the front end.
    levelNumber = 0;
    fake.clearDraws();
    hudDemoBanner();
    EXPECT_TRUE(fake.draws().empty());
}

// Every 501st frame the camera changes: it follows one car from a car mode,
// or leaves the choice to the race; in attract mode each change also asks for
// a new race.
TEST_F(DemoBanner, ChangesTheCameraEvery501Frames)
{
    for (int i = 0; i < demoCameraChangeFrames; ++i)
        hudDemoBanner();
    EXPECT_EQ(cameraSlots[0].mode, 4);
    EXPECT_EQ(cameraFollowPlayer + cameraFollowOpponent + cameraAutoFlags[0], 0);
    attractMode = 1;
    int followedPlayer = 0, followedOpponent = 0, automatic = 0;
    for (int change = 0; change < 40; ++change) {
        demoCameraTimer = demoCameraChangeFrames;
        cameraFollowPlayer = cameraFollowOpponent = 0;
        cameraAutoFlags[0] = cameraAutoFlags[1] = 0;
        cameraSlots[0].target = nullptr;
        randomRaceSetupPending = 0;
        hudDemoBanner();
        EXPECT_EQ(demoCameraTimer, 0);
        EXPECT_EQ(randomRaceSetupPending, 1);
        if (cameraAutoFlags[0]) {
            ++automatic;
            EXPECT_EQ(cameraAutoFlags[1], 1);
            EXPECT_EQ(cameraSlots[0].target, nullptr);
            continue;
        }
        GenObject* followed = cameraFollowPlayer ? playerObject : opponentObject;
        followedPlayer += cameraFollowPlayer;
        followedOpponent += cameraFollowOpponent;
        EXPECT_EQ(cameraFollowPlayer + cameraFollowOpponent, 1);
        EXPECT_EQ(cameraSlots[0].target, followed);
        EXPECT_EQ(cameraTargetObject, followed);
        EXPECT_GE(cameraSlots[0].mode, 17);
        EXPECT_LE(cameraSlots[0].mode, 25);
        EXPECT_FLOAT_EQ(cameraSlots[0].viewWindow, 0.5f);
    }
    EXPECT_GT(followedPlayer, 0);
    EXPECT_GT(followedOpponent, 0);
    EXPECT_GT(automatic, 0);
}

// The error screen shows once and comes back, with nothing of it left: a
// missing video never holds the game up. (On the stand-in driver with the
// world library, whose cameras the screen's own camera is made like.)
class VideoErrorScreen : public EngineWorldTest {};

TEST_F(VideoErrorScreen, ShowsOnceAndReturns)
{
    testDevice().rasterCalls.clear();
    videoErrorText = "videos\\GAME.BIK: no such file";
    videoErrorScreen();
    const auto shows = std::count_if(testDevice().rasterCalls.begin(), testDevice().rasterCalls.end(),
                                     [](const TestRasterCall& c) { return c.slot == rasterStdShow; });
    EXPECT_EQ(shows, 1);
    expectNothingLeft("the error screen");
}

}  // namespace
