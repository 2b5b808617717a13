// Game-loop services: the accept-or-cancel test, the texture search path and
// the small state helpers.
#include <gtest/gtest.h>

#include <memory>

#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "frame/loop_services.h"
#include "car/race_flags.h"
#include "kit/engine/texture_path.h"
#include "kit/input/accept_keys.h"
#include "objects/object_lists.h"
#include "engine/core/image.h"
#include "game_loop_support.h"
#include "support/fake_window.h"
#include "test_device.h"

namespace {

class AcceptOrCancel : public GameLoopTest {
protected:
    void SetUp() override
    {
        GameLoopTest::SetUp();
        window = std::make_unique<FakeWindow>(640, 480);
        appWindow.window = window->hwnd();
        clearAll();
    }
    void TearDown() override
    {
        clearAll();
        window.reset();
        appWindow.window = nullptr;
        GameLoopTest::TearDown();
    }
    void clearAll()
    {
        for (int i = 0; i < keyboardControlCount; ++i)
            keyboardGetKey(i)->down = 0;
        mouseGetButton(0)->down = 0;
        for (ActionMap& map : playerActionMaps)
            map.ClearActionStates();
    }
    std::unique_ptr<FakeWindow> window;
};

struct AcceptCase {
    const char* name;
    std::vector<int> keys;
    int pressedAction;  // player 1's, 0 for none
    bool click;
    int x, y;
    int result;
};

TEST_F(AcceptOrCancel, Table)
{
    const AcceptCase cases[] = {
        {"nothing", {}, 0, false, 0, 0, 0},
        {"space", {scanSpace}, 0, false, 0, 0, 1},
        {"escape", {scanEscape}, 0, false, 0, 0, 1},
        {"menu accept", {}, actionMenuAccept, false, 0, 0, 1},
        {"menu cancel", {}, actionMenuCancel, false, 0, 0, 1},
        {"return alone", {scanReturn}, 0, false, 0, 0, 1},
        {"keypad enter alone", {scanKeypadEnter}, 0, false, 0, 0, 1},
        {"alt+return", {scanReturn, scanLeftAlt}, 0, false, 0, 0, 0},
        {"alt+return with the accept action", {scanReturn, scanRightAlt}, actionMenuAccept, false, 0, 0, 0},
        {"space with return, no alt", {scanSpace, scanReturn}, 0, false, 0, 0, 1},
        {"click inside", {}, 0, true, 100, 100, 1},
        {"click outside", {}, 0, true, 700, 100, 0},
        {"click above", {}, 0, true, 10, -1, 0},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearAll();
        for (int key : c.keys)
            keyboardGetKey(key)->down = 1;
        if (c.pressedAction)
            playerActionMaps[1].GetAction(c.pressedAction)->pressed = 1;
        mouseGetButton(0)->down = c.click;
        mouseState.x = c.x;
        mouseState.y = c.y;
        EXPECT_EQ(inputAcceptOrCancelPressed(), c.result);
    }
}

class TexturePath : public GameLoopTest {
protected:
    TestEngine engine;
};

TEST_F(TexturePath, DirectoryOfTheFileWithTheSubFolderInBackslashes)
{
    struct Case {
        const char* file;
        const char* subFolder;
        const char* path;
    };
    for (Case c : {Case{"art/menus/", nullptr, "art\\menus\\"}, Case{"art/fonts", "fonts", "art\\fonts\\"},
                   Case{"art/menus/driver create/", nullptr, "art\\menus\\driver create\\"},
                   Case{"levels\\l1/track.dff", "textures", "levels\\l1\\textures\\"}, Case{"logo", nullptr, ""},
                   Case{"logo", "menus", "menus\\"}}) {
        EXPECT_EQ(setTexturePath(c.file, c.subFolder), 1);
        const char* path = imageGetPath();
        EXPECT_STREQ(path ? path : "", c.path) << c.file;
    }
    EXPECT_EQ(setTexturePath(nullptr, "x"), 0);
}

TEST_F(GameLoopTest, HeldOrChanging)
{
    for (auto [state, request, held] : {std::tuple{2, 0, false}, std::tuple{3, 0, true}, std::tuple{4, 0, true},
                                        std::tuple{1, 5, true}, std::tuple{1, 0, false}}) {
        gameState = state;
        levelReloadRequest = request;
        EXPECT_EQ(gameIsHeldOrChanging(), held) << state << " " << request;
    }
    EXPECT_EQ(carGetFinishState(1), 14);
    EXPECT_EQ(carGetFinishState(0), 13);
    raceStartFlag = 0;
    raceStartCountdown = 5;
    EXPECT_EQ(raceGetStartFlag(), 0);
    EXPECT_EQ(raceStartCountdown, -300);
}

std::int32_t updates;
void countUpdate(GenObject*)
{
    ++updates;
}
TEST_F(GameLoopTest, ClearingTemporaryObjectsKeepsOnlyTheKeptObject)
{
    GenObject* temporary = objectOnList(objectTemporaryList, countUpdate, "t");
    GenObject* kept = objectOnList(objectTemporaryList, countUpdate, "k");
    GenObject* other = objectOnList(objectTemporaryList, countUpdate, "o");
    keptObject = kept;
    levelClearTemporaryObjects();
    EXPECT_EQ(temporary->stateList, objectDeadList);
    EXPECT_EQ(other->stateList, objectDeadList);
    EXPECT_EQ(kept->stateList, objectTemporaryList);
    EXPECT_EQ(kept->update, nullptr);
    keptObject = nullptr;
}

}  // namespace
