// Level changes: the countdown with its music steps, the transition, the
// dictionaries and menu sets of each mode, and the level a track leads to.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/level_transition.h"
#include "game_loop_support.h"
#include "frame/level_world.h"
#include "frame/startup.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "frame/sets/menu_sets.h"
#include "test_device.h"

namespace {

struct Rect2 {
    std::int32_t x, y, w, h;
    bool operator==(const Rect2&) const = default;
};

class LevelTransition : public GameLoopTest {
protected:
    // The level world is a world of the world library.
    TestEngine engine{0x10000, worldPluginAttach};

    void SetUp() override
    {
        // As at start-up: the menu items' release frees what their builders made.
        menuRegisterHandlers();
        GameLoopTest::SetUp();
    }

    void TearDown() override
    {
        unloadLevel();
        GameLoopTest::TearDown();
    }

    // The level change's unload and pool reset: the objects go through their
    // destroy callbacks before the pool is wiped.
    static void unloadLevel()
    {
        levelShutdownFlag = 1;
        mainUnloadLevel();
        levelShutdownFlag = 0;
        objectPoolInit();
    }

    std::vector<std::string> musicSteps()
    {
        return traced({"soundFreeAllSamples", "musicSetVolume", "musicStop", "musicUnload"});
    }
};

TEST_F(LevelTransition, ACountOfNineWindsTheMusicDownAndChangesOnTheEighthCall)
{
    gameState = 2;
    levelReloadRequest = 9;
    const std::vector<std::vector<std::string>> expected = {
        {"soundFreeAllSamples", "musicSetVolume"},  // 9
        {"musicStop"},                              // 8
        {}, {}, {}, {},                             // 7 to 4
        {"musicUnload"},                            // 3
        {"musicSetVolume"},                         // 2, then the change
    };
    for (std::size_t call = 0; call < expected.size(); ++call) {
        SCOPED_TRACE(call + 1);
        tracedCalls().clear();
        mainLevelTransition();
        EXPECT_EQ(musicSteps(), expected[call]);
        EXPECT_EQ(traced({"bgmControlStop"}).size(), 1u) << "every call stops the controller";
        const bool changed = !traced({"levelUnload"}).empty();
        EXPECT_EQ(changed, call + 1 == expected.size());
        EXPECT_EQ(levelReloadRequest, changed ? 0 : static_cast<std::int32_t>(8 - call));
    }
    EXPECT_EQ(levelLoading, 1);
}

TEST_F(LevelTransition, ACountOfTwoChangesAfterOneDecrement)
{
    gameState = 2;
    levelReloadRequest = 2;
    mainLevelTransition();
    EXPECT_EQ(levelReloadRequest, 0);
    EXPECT_EQ(traced({"levelUnload"}).size(), 1u);
}

TEST_F(LevelTransition, ANegativeRequestIsDroppedWithoutMusicSteps)
{
    gameState = 2;
    for (const std::int32_t request : {-1, -9, INT32_MIN}) {
        SCOPED_TRACE(request);
        tracedCalls().clear();
        levelReloadRequest = request;
        mainLevelTransition();
        EXPECT_EQ(levelReloadRequest, 0);
        EXPECT_TRUE(tracedCalls().empty());
    }
}

TEST_F(LevelTransition, ARequestWaitsWhilePaused)
{
    gameState = 3;
    levelReloadRequest = 5;
    mainLevelTransition();
    mainLevelTransition();
    EXPECT_EQ(levelReloadRequest, 5);
    EXPECT_TRUE(tracedCalls().empty());
}

TEST_F(LevelTransition, TheChangeUnloadsLoadsTheDictionaryAndStartsTheMode)
{
    gameState = 2;
    trackNumber = 0;
    gameMode = 1;
    levelReloadRequest = 1;
    mainLevelTransition();
    EXPECT_EQ(traced({"levelUnload", "texDictionaryLoad", "menuBuildSet", "bgmControlCreate"}),
              (std::vector<std::string>{"levelUnload=5", "texDictionaryLoad:art/level0_quick.dic",
                                        "menuBuildSet:quick", "bgmControlCreate"}));
    EXPECT_EQ(levelNumber, 0);
    EXPECT_EQ(trackNumber, -1);
    EXPECT_EQ(gameState, 1) << "the front end";
    EXPECT_NE(levelWorld, nullptr) << "the front end's world";
    EXPECT_NE(playerSoundObject, nullptr);
    EXPECT_EQ(loadingScreenShown, 0);
}

// The unload frees the fonts with the level; they come back before the
// loading screen, the first thing of the next level that prints.
TEST_F(LevelTransition, TheFontsFreedWithTheLevelAreLoadedAgainBeforeTheLoadingScreen)
{
    gameState = 2;
    trackNumber = 3;
    gameMode = 1;
    levelReloadRequest = 1;
    mainLevelTransition();
    // The loading screen goes up just before the level's dictionary loads.
    EXPECT_EQ(traced({"fontsFree", "fontsLoad", "texDictionaryLoad"}),
              (std::vector<std::string>{"fontsFree", "fontsLoad", "texDictionaryLoad:art/level4.dic"}));
}

TEST_F(LevelTransition, AnOfflineTrackLevelRacesAndOpensItsPages)
{
    gameState = 1;
    trackNumber = 3;
    levelReloadRequest = 1;
    mainLevelTransition();
    EXPECT_EQ(levelNumber, 4) << "odd tracks load the following even level";
    EXPECT_EQ(traced({"levelFileLoad", "texDictionaryLoad", "menuBuildSet", "levelSetupScene"}),
              (std::vector<std::string>{"texDictionaryLoad:art/level4.dic", "levelFileLoad=3", "levelSetupScene",
                                        "menuBuildSet:pause", "menuBuildSet:results"}));
    EXPECT_EQ(gameState, 2);
    EXPECT_EQ(levelLoading, 0);
    EXPECT_TRUE(traced({"bgmControlCreate"}).empty());
}

TEST_F(LevelTransition, AnOnlineTrackLevelWaitsForTheMatch)
{
    netOnline = 1;
    trackNumber = 2;
    levelReloadRequest = 1;
    mainLevelTransition();
    EXPECT_EQ(levelNumber, 2);
    EXPECT_EQ(gameState, 1);
}

TEST_F(LevelTransition, ARequestWithNoNewTrackGoesToTheFrontEnd)
{
    gameState = 2;
    trackNumber = 5;
    levelReloadRequest = 1;
    mainLevelTransition();
    ASSERT_EQ(trackNumber, -1);
    tracedCalls().clear();
    levelReloadRequest = 1;
    mainLevelTransition();
    EXPECT_EQ(levelNumber, 0);
    // The front end's dictionary, then the class's for the menu cars.
    EXPECT_EQ(traced({"texDictionaryLoad"}), (std::vector<std::string>{"texDictionaryLoad:art/level0.dic",
                                                                       "texDictionaryLoad:art/topfuel.dic"}));
    EXPECT_EQ(traced({"menuBuildSet"}), (std::vector<std::string>{"menuBuildSet:main"}));
}

TEST(LevelTables, LevelOfATrack)
{
    struct Case {
        std::int32_t track, alternate, level;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 2}, Case{3, 0, 4}, Case{3, 1, 3}, Case{4, 0, 4}, Case{37, 0, 38},
                          Case{-1, 0, 0}, Case{-1, 1, 0}}) {
        EXPECT_EQ(levelForTrack(c.track, c.alternate), c.level) << c.track << " " << c.alternate;
    }
}

TEST(LevelTables, DictionaryOfALevel)
{
    struct Case {
        std::int32_t level, mode, versus;
        const char* name;
    };
    const Case cases[] = {
        {7, 3, 1, "art/level7.dic"},          {0, 2, 1, "art/level0_vs.dic"},   {0, 1, 0, "art/level0_quick.dic"},
        {0, 2, 0, "art/level0_event.dic"},    {0, 3, 0, "art/level0_career.dic"}, {0, 4, 0, "art/level0_ghost.dic"},
        {0, 0, 0, "art/level0.dic"},          {0, 9, 0, "art/level0.dic"},
    };
    for (const Case& c : cases) {
        char name[64];
        levelDictionaryName(c.level, c.mode, c.versus, name, sizeof name);
        EXPECT_STREQ(name, c.name);
    }
}

TEST(LevelTables, LoadingPictures)
{
    EXPECT_STREQ(loadingPictureName(0), "Loading screen_003.png");
    EXPECT_STREQ(loadingPictureName(2), "Loading-Pomona.png") << "(2 + 1) / 2 = 1";
    EXPECT_STREQ(loadingPictureName(4), "Loading-NationalTrail.png");
    EXPECT_STREQ(loadingPictureName(40), "Loading-DeathValley.png");
    EXPECT_EQ(loadingPictureName(41), nullptr);
    EXPECT_EQ(loadingPictureName(-5), nullptr);
}

TEST_F(LevelTransition, MenuSetsOfTheFrontEnd)
{
    struct Case {
        std::int32_t online, mode;
        std::vector<std::string> sets;
    };
    const Case cases[] = {
        {1, 1, {"menuBuildSet:onlinePlay"}}, {1, 3, {"menuBuildSet:onlineMain"}}, {0, 0, {"menuBuildSet:main"}},
        {0, 1, {"menuBuildSet:quick"}},      {0, 2, {"menuBuildSet:event"}},      {0, 3, {"menuBuildSet:career"}},
        {0, 4, {"menuBuildSet:ghost"}},      {0, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        tracedCalls().clear();
        netOnline = c.online;
        gameMode = c.mode;
        levelNumber = 0;
        unloadLevel();
        EXPECT_EQ(mainStartGameMode(), 1);
        EXPECT_EQ(traced({"menuBuildSet"}), c.sets);
    }
    netOnline = 0;
}

// The game-mode start lays the viewports out for the players, keeps a usable
// level far distance, and puts the cameras of the front end in its world.
TEST_F(LevelTransition, GameModeStartLaysOutTheCameras)
{
    cameraCreateViewports(2);
    ASSERT_NE(cameraSlots[1].camera, nullptr);

    struct Case {
        float far, expected;
        std::int32_t versus, split;
        Rect2 second;
    };
    const Case cases[] = {
        {0.2f, 6.0f, 1, 0, {0, 240, 640, 240}},  // two players, stacked
        {0.3f, 0.3f, 1, 1, {320, 0, 320, 480}},  // side by side
    };
    // The far distance the game-mode start leaves is what the level set-up
    // finds when it begins; the set-up then gives the level its own.
    static float farAtSetup;
    callTraceHook = [](const char* call, const char* text, std::int32_t value) {
        if (std::string(call) == "levelSetupScene")
            farAtSetup = levelFarDistance;
        recordCall(call, text, value);
    };
    for (const Case& c : cases) {
        levelNumber = 4;
        levelFarDistance = c.far;
        versusFlag = c.versus;
        splitScreenOption = c.split;
        farAtSetup = -1.0f;
        unloadLevel();
        mainStartGameMode();
        EXPECT_FLOAT_EQ(farAtSetup, c.expected) << c.far;
        EXPECT_FLOAT_EQ(levelFarDistance, 150.0f) << "the level's own, from its set-up";
        EXPECT_EQ(viewportCount, 2);
        const Raster* r = cameraSlots[1].camera->frameBuffer;
        EXPECT_EQ((Rect2{r->offsetX, r->offsetY, r->width, r->height}), c.second) << c.split;
    }

    versusFlag = 0;
    splitScreenOption = 0;
    levelNumber = 0;
    unloadLevel();
    mainStartGameMode();
    ASSERT_NE(levelWorld, nullptr);
    EXPECT_EQ(viewportCount, 1);
    EXPECT_FLOAT_EQ(levelFarDistance, 5.0f);
    for (std::int32_t i = 0; i < 2; ++i) {
        Camera* camera = cameraSlots[i].camera;
        EXPECT_EQ(cameraGetWorld(camera), levelWorld);
        const Vector3 p = cameraGetFrame(camera)->localMatrix.position;
        EXPECT_FLOAT_EQ(p.x, 4995.0f) << "at the centre of the front end's box";
        EXPECT_FLOAT_EQ(p.y, 0.0f);
        EXPECT_FLOAT_EQ(p.z, 0.0f);
        EXPECT_FLOAT_EQ(cameraSlots[i].eye.x, 4995.0f);
        EXPECT_FLOAT_EQ(cameraSlots[i].eye.z, 0.5f);
    }
    EXPECT_EQ(cameraGetWorld(mainCamera), levelWorld);

    for (CameraSlot& slot : cameraSlots) {
        cameraDestroyKeepParents(slot.camera);
        slot.camera = nullptr;
    }
    cameraDestroy(mainCamera);
    mainCamera = nullptr;
    levelWorldDestroy(levelWorld);
    levelWorld = nullptr;
}

}  // namespace
