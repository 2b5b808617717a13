// The window procedure's state machine, driven by messages, and the message
// loop: one frame per idle pass while active, a wait for messages while not.
#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <string>

#include "kit/input/input_devices.h"
#include "kit/loop/key_script.h"
#include "frame/main_loop.h"
#include "kit/common/event_log.h"
#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "kit/state/front_end_state.h"
#include "kit/input/pads.h"
#include "kit/loop/resources.h"
#include "game_loop_support.h"
#include "platform/win32/display.h"
#include "platform/win32/messages.h"
#include "platform/win32/resources.h"
#include "support/fake_window.h"
#include "kit/loop/window.h"

namespace {

void drainMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    }
}

int waits;
void quitOnWait(void*)
{
    ++waits;
    PostQuitMessage(0);
}

class MainWindow : public GameLoopTest {
protected:
    void SetUp() override
    {
        GameLoopTest::SetUp();
        ASSERT_TRUE(win32VideoStart());
        drainMessages();
        appResourcesRegister();
        window = std::make_unique<FakeWindow>(640, 480, mainWindowProc);
        appWindow.window = window->hwnd();
        appParams = AppParams{};
        appActive = appActivated = 1;
        windowActive = 1;
        gameRunning = 1;
        fullScreen = 0;
        restoreFullScreen = 0;
        resolutionIndex = 0;
        screenWidth = 640;
        screenHeight = 480;
        displayModesBuild();
        std::fill(std::begin(keyState), std::end(keyState), 0);
        appFrameLimit = 0;
        waits = 0;
    }
    void TearDown() override
    {
        messagesSetWaitObserver(nullptr, nullptr);
        if (fullScreen)
            SetDisplayMode(0);
        window.reset();
        appWindow.window = nullptr;
        appParams.quitRequested = 0;
        drainMessages();
        netOnline = 0;
        GameLoopTest::TearDown();
    }
    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return SendMessageA(window->hwnd(), message, wParam, lParam);
    }
    // Runs the loop until it has run `frames` frames or waited once.
    WPARAM runLoop(std::int32_t frames)
    {
        appFrameLimit = frames;
        messagesSetWaitObserver(quitOnWait, nullptr);
        return mainMessageLoop();
    }
    std::unique_ptr<FakeWindow> window;
};

struct ActivationCase {
    const char* name;
    bool online;
    std::vector<std::pair<UINT, WPARAM>> messages;
    bool framesRun;
};

TEST_F(MainWindow, DeactivationStopsFramesOfflineOnly)
{
    const ActivationCase cases[] = {
        {"active", false, {}, true},
        {"window deactivated offline", false, {{WM_ACTIVATE, WA_INACTIVE}}, false},
        {"application deactivated offline", false, {{WM_ACTIVATEAPP, 0}}, false},
        {"minimised offline", false, {{WM_SIZE, SIZE_MINIMIZED}}, false},
        {"window deactivated online", true, {{WM_ACTIVATE, WA_INACTIVE}}, true},
        {"application deactivated online", true, {{WM_ACTIVATEAPP, 0}}, true},
        {"minimised online", true, {{WM_SIZE, SIZE_MINIMIZED}}, true},
        {"deactivated then activated again", false,
         {{WM_ACTIVATE, WA_INACTIVE}, {WM_ACTIVATEAPP, 0}, {WM_ACTIVATEAPP, 1}, {WM_ACTIVATE, WA_ACTIVE}},
         true},
        {"restored after minimising", false, {{WM_SIZE, SIZE_MINIMIZED}, {WM_SIZE, SIZE_RESTORED}}, true},
    };
    for (const ActivationCase& c : cases) {
        SCOPED_TRACE(c.name);
        appActive = appActivated = 1;
        windowActive = 1;
        netOnline = c.online;
        for (auto [message, wParam] : c.messages)
            EXPECT_EQ(send(message, wParam), 0);
        frameCounter = 0;
        waits = 0;
        runLoop(3);
        if (c.framesRun) {
            EXPECT_EQ(appFramesRun, 3);
            EXPECT_EQ(waits, 0);
        } else {
            EXPECT_EQ(appFramesRun, 0) << "no frame while inactive";
            EXPECT_EQ(waits, 1) << "the loop sleeps in WaitMessage";
        }
        drainMessages();
        appParams.quitRequested = 0;
    }
}

TEST_F(MainWindow, TheExitCodeIsTheQuitMessages)
{
    PostQuitMessage(7);
    EXPECT_EQ(mainMessageLoop(), 7u);
    EXPECT_EQ(appFramesRun, 0);

    // Closing the window asks to quit with code 0.
    send(WM_CLOSE);
    EXPECT_EQ(appParams.quitRequested, 1);
    appParams.quitRequested = 0;
    EXPECT_EQ(mainMessageLoop(), 0u);
}

TEST_F(MainWindow, KeysSetAndClearTheirCodeAndAutoRepeatIsIgnored)
{
    const LPARAM aDown = LPARAM{0x1E} << 16;
    const LPARAM repeat = LPARAM{1} << 30;
    const LPARAM extended = LPARAM{1} << 24;
    send(WM_KEYDOWN, 0, aDown);
    EXPECT_EQ(keyState['a'], 1);
    send(WM_KEYUP, 0, aDown);
    EXPECT_EQ(keyState['a'], 0);
    send(WM_KEYDOWN, 0, aDown | repeat);
    EXPECT_EQ(keyState['a'], 0) << "an auto-repeated key-down changes nothing";
    send(WM_SYSKEYDOWN, 0, (LPARAM{0x48} << 16) | extended);
    EXPECT_EQ(keyState[147], 1) << "extended 0xC8: cursor up";
    EXPECT_EQ(keyState[157], 0) << "not keypad 8";
}

TEST_F(MainWindow, KeyCodeTable)
{
    struct Case {
        int scan, code;
    };
    for (Case c : {Case{0x02, '1'}, Case{0x0B, '0'}, Case{0x0D, '='}, Case{0x10, 'q'}, Case{0x1B, ']'},
                   Case{0x29, '`'}, Case{0x2B, '#'}, Case{0x35, '/'}, Case{0x39, ' '}, Case{0x56, '\\'},
                   Case{0x01, 128}, Case{0x3B, 129}, Case{0x44, 138}, Case{0x58, 140}, Case{0x9C, 166},
                   Case{0xD3, 142}, Case{0x00, 255}, Case{0x59, 255}}) {
        EXPECT_EQ(keyCodeTable[c.scan], c.code) << std::hex << c.scan;
    }
    EXPECT_EQ(keyScanCodeFromLParam((LPARAM{0x1C} << 16) | (LPARAM{1} << 24)), 0x9C);
}

TEST_F(MainWindow, AltEnterTogglesFullScreenThroughTheAccelerator)
{
    const LPARAM altReturn = (LPARAM{0x1C} << 16) | (LPARAM{1} << 29);
    PostMessageA(window->hwnd(), WM_SYSKEYDOWN, 0x0D, altReturn);
    PostQuitMessage(0);
    mainMessageLoop();
    EXPECT_EQ(fullScreen, 1);
    EXPECT_EQ(window->stylesSet.back(), static_cast<DWORD>(WS_VISIBLE));
    EXPECT_EQ(keyState[171], 0) << "the accelerator takes the key";

    send(WM_COMMAND, MAKEWPARAM(toggleFullScreenCommand, 1));
    EXPECT_EQ(fullScreen, 0);
    EXPECT_EQ(window->stylesSet.back() & WS_CAPTION, WS_CAPTION);
}

TEST_F(MainWindow, AFailedDisplayChangeLeavesTheSettingAsItWas)
{
    displayModeTable[0].dmBitsPerPel = 8;  // no display takes it
    EXPECT_EQ(SetDisplayMode(1), 0);
    EXPECT_EQ(fullScreen, 0);
    EXPECT_TRUE(window->stylesSet.empty()) << "the window is left as it was";
    displayModeTable[0].dmBitsPerPel = 32;
    EXPECT_EQ(SetDisplayMode(1), 1);
    EXPECT_EQ(fullScreen, 1);
}

TEST_F(MainWindow, DeactivatingInFullScreenReturnsToTheDesktopAndComesBack)
{
    ASSERT_EQ(SetDisplayMode(1), 1);
    send(WM_ACTIVATEAPP, 0);
    EXPECT_EQ(fullScreen, 0);
    EXPECT_EQ(restoreFullScreen, 1);
    EXPECT_EQ(window->showCommands.back(), SW_SHOWMINNOACTIVE);
    send(WM_ACTIVATEAPP, 1);
    EXPECT_EQ(fullScreen, 1);
    EXPECT_EQ(appActive, 1);
}

TEST_F(MainWindow, MouseMovesButtonsAndWheel)
{
    send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
    EXPECT_EQ(mouseState.previousKnown, 1);
    send(WM_MOUSEMOVE, 0, MAKELPARAM(15, 18));
    EXPECT_FLOAT_EQ(mouseState.dx, 5.0f);
    EXPECT_FLOAT_EQ(mouseState.dy, -2.0f);
    EXPECT_EQ(mouseState.x, 15);
    frameCounter = 42;
    send(WM_LBUTTONDOWN, MK_SHIFT, MAKELPARAM(static_cast<WORD>(-3), 7));
    EXPECT_EQ(mouseState.left, 1);
    EXPECT_EQ(mouseState.leftFrame, 42u);
    EXPECT_EQ(mouseState.shift, 1);
    EXPECT_EQ(mouseState.x, -3) << "signed coordinates";
    send(WM_LBUTTONUP, 0, MAKELPARAM(4, 5));
    EXPECT_EQ(mouseState.left, 0);
    const int wheel = mouseState.wheel;
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)));
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120));
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120));
    EXPECT_EQ(mouseState.wheel, wheel + 1);

    // Inactive, moves are not followed.
    windowActive = 0;
    send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
    EXPECT_EQ(mouseState.x, 4);
}

TEST_F(MainWindow, TypedCharactersKeepTheirFrame)
{
    frameCounter = 9;
    send(WM_CHAR, 'z');
    EXPECT_EQ(typedChar, 'z');
    EXPECT_EQ(typedCharFrame, 9u);
}

TEST(CommandLine, FramesOption)
{
    EXPECT_TRUE(appParseCommandLine(""));
    EXPECT_EQ(appFrameLimit, 0);
    EXPECT_TRUE(appParseCommandLine("--frames 25"));
    EXPECT_EQ(appFrameLimit, 25);
    EXPECT_TRUE(appParseCommandLine("--frames=3"));
    EXPECT_EQ(appFrameLimit, 3);
    for (const char* bad : {"--frames", "--frames 0", "--frames x", "--frames 5x", "--fast", "--frames -2"})
        EXPECT_FALSE(appParseCommandLine(bad)) << bad;
    appFrameLimit = 0;
}

TEST(CommandLine, ScriptedKeys)
{
    auto key = [](std::int32_t n) {
        KeyScriptKey k{};
        EXPECT_TRUE(keyScriptKeyAt(n, &k)) << n;
        return k;
    };
    ASSERT_TRUE(appParseCommandLine("--frames 200 --key 60:Return --key=90:Escape"));
    EXPECT_EQ(appFrameLimit, 200);
    ASSERT_EQ(keyScriptLineCount(), 2);
    EXPECT_EQ(key(0).down, 60);
    EXPECT_EQ(key(0).name, "Return");
    EXPECT_EQ(key(0).up, 62) << "a tap goes up two frames on";
    EXPECT_EQ(key(1).down, 90);
    EXPECT_EQ(key(1).name, "Escape");
    ASSERT_TRUE(appParseCommandLine("--key 100-460:Up --key 5:Space --script keys.txt --event-log run.log"));
    ASSERT_EQ(keyScriptLineCount(), 2);
    EXPECT_EQ(key(0).down, 100);
    EXPECT_EQ(key(0).up, 460);
    EXPECT_EQ(key(0).name, "Up");
    EXPECT_EQ(key(1).up, 7);
    EXPECT_EQ(appScriptPath, "keys.txt");
    EXPECT_EQ(appEventLogPath, "run.log");
    const std::string tooLong = "--key 1:" + std::string(40, 'K');
    for (const char* bad : {"--key", "--key 5", "--key 5:", "--key x:Return", "--key -1:Return", tooLong.c_str(),
                            "--key 5-:Up", "--key 5-5:Up", "--key 9-3:Up", "--key 5-x:Up", "--key 5-9Up",
                            "--key 5:NoSuchKey", "--key +5:Up", "--script", "--event-log"})
        EXPECT_FALSE(appParseCommandLine(bad)) << bad;
    // No limit on the number of keys a run takes.
    std::string many;
    for (int i = 0; i < 500; ++i)
        many += " --key " + std::to_string(i) + ":A";
    ASSERT_TRUE(appParseCommandLine(many.c_str()));
    EXPECT_EQ(keyScriptLineCount(), 500);
    EXPECT_EQ(key(499).down, 499);
    EXPECT_TRUE(appParseCommandLine(""));
    EXPECT_EQ(keyScriptLineCount(), 0);
    EXPECT_TRUE(appScriptPath.empty());
}

TEST(CommandLine, DemoAndVirtualTimeOptions)
{
    struct Case {
        const char* line;
        bool good;
        std::int32_t frames, demo, virtualTime;
    } const cases[] = {
        {"--demo", true, 0, 1, 0},
        {"--frames 3000 --demo --virtual-time", true, 3000, 1, 1},
        {"--virtual-time --frames=9", true, 9, 0, 1},
        {"--demox", false, 0, 0, 0},
        {"--demo --virtual", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appParseCommandLine(c.line), c.good) << c.line;
        if (!c.good)
            continue;
        EXPECT_EQ(appFrameLimit, c.frames) << c.line;
        EXPECT_EQ(appDemoRequest, c.demo) << c.line;
        EXPECT_EQ(appVirtualTime, c.virtualTime) << c.line;
    }
    EXPECT_TRUE(appParseCommandLine(""));
    EXPECT_EQ(appDemoRequest + appVirtualTime, 0);
}

TEST(CommandLine, LevelOptionAsksForTheLevelChange)
{
    struct Case {
        const char* line;
        bool ok;
        std::int32_t level, frames;
    };
    const Case cases[] = {
        {"--level 2", true, 2, 0},           {"--frames 600 --level 1", true, 1, 600},
        {"--level=40 --frames 3", true, 40, 3}, {"--level 0", false, 0, 0},
        {"--level 41", false, 0, 0},         {"--level", false, 0, 0},
        {"--level 2x", false, 0, 0},         {"--level 2 --fast", false, 0, 0},
        {"--no-instance-check --level 3", true, 3, 0}, {"--no-instance-checks", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(appParseCommandLine(c.line), c.ok);
        EXPECT_EQ(appStartLevel, c.level);
        EXPECT_EQ(appFrameLimit, c.frames);
        EXPECT_EQ(appSkipInstanceCheck, std::strstr(c.line, "--no-instance-check ") ? 1 : 0);
    }
    // The level change turns the track number and layout into the level.
    for (std::int32_t level : {1, 2, 17, 40}) {
        SCOPED_TRACE(level);
        levelReloadRequest = 0;
        appStartLevel = level;
        appRequestStartLevel();
        EXPECT_EQ(levelReloadRequest, 2);
        EXPECT_EQ(levelForTrack(trackNumber, alternateLayout), level);
        EXPECT_EQ(skySettings.day, level & 1);
    }
    levelReloadRequest = 0;
    appStartLevel = 0;
    appRequestStartLevel();
    EXPECT_EQ(levelReloadRequest, 0) << "no level asked for: the front end stays";
    appParseCommandLine("");
    trackNumber = 0;
    alternateLayout = 0;
    skySettings = SkySettings{1, 0};
}

}  // namespace
