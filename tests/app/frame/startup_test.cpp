// Start-up and shutdown: the engine start and its failures unwinding in
// reverse, the plug-in attach chain, the chained texture-load callbacks and
// the music thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/input/accept_keys.h"
#include "sound/music_wait.h"
#include "kit/loop/resources.h"
#include "frame/startup.h"
#include "car/parts/car_parts.h"
#include "engine/anim/anim.h"
#include "engine/anim/hanim.h"
#include "engine/anim/spline_tables.h"
#include "engine/core/engine.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_driver.h"
#include "kit/input/input_devices.h"
#include "engine/fs/file_system.h"
#include "engine/world/world_attach.h"
#include "platform/win32/timers.h"
#include "game_loop_support.h"
#include "platform/dinput/dinput.h"
#include "platform/win32/dialog.h"
#include "platform/win32/messages.h"
#include "platform/win32/sync.h"
#include "support/fake_window.h"
#include "test_device.h"

namespace {

// Empties the thread's queue, a pending WM_QUIT included, so that nothing posted by one test is
// found by the next.
void drainMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    }
}

// What the test device is told before the engine starts on it.
void (*deviceSetup)(TestDevice& device);

// Stands in for the real driver install through engineDriverInstallHook. The setup runs after the
// install, so its refusals are in place on the device before the engine makes its first request.
void installTestDevice()
{
    testDeviceInstall();
    if (deviceSetup)
        deviceSetup(testDevice());
}

// A player who presses Escape at the video-mode dialog.
bool pressEscape(HWND)
{
    dinputPushKey("Escape", true);
    dinputPushKey("Escape", false);
    return true;
}

// Picks the four life-cycle requests out of everything the device recorded and keeps their order,
// so tests can compare whole start and stop sequences without regard to other requests.
std::vector<std::int32_t> lifeCycleRequests()
{
    std::vector<std::int32_t> out;
    for (std::int32_t r : testDevice().requests) {
        if (r == renderRequestOpen || r == renderRequestClose || r == renderRequestStart || r == renderRequestStop)
            out.push_back(r);
    }
    return out;
}

// Gives each test a window, a test device in place of the Direct3D one, and a saved choice of mode
// 0 in a window. All of this is global state, so SetUp first ends any engine still running, and
// TearDown puts back the driver hook, the dialog driver and the quit flag.
class EngineStart : public GameLoopTest {
protected:
    void SetUp() override
    {
        GameLoopTest::SetUp();
        testEngineShutdown();
        appResourcesRegister();
        window = std::make_unique<FakeWindow>(640, 480, mainWindowProc);
        appWindow.window = window->hwnd();
        appWindow.instance = nullptr;
        fullScreen = 0;
        resolutionIndex = 0;
        deviceSetup = nullptr;
        // Must be set before engineStart, which takes its driver through this hook.
        engineDriverInstallHook = installTestDevice;
    }
    void TearDown() override
    {
        // The engine goes first, while its window and the file-system manager still exist.
        testEngineShutdown();
        fileSystemManagerClose();
        engineDriverInstallHook = d3d8DriverInstall;
        dialogSetDriver(nullptr);
        window.reset();
        appWindow.window = nullptr;
        appParams.quitRequested = 0;
        // Drained after the window is destroyed, so messages posted during its destruction do not
        // outlast the test either.
        drainMessages();
        GameLoopTest::TearDown();
    }
    std::unique_ptr<FakeWindow> window;
};

constexpr std::int32_t open = renderRequestOpen, close = renderRequestClose, start = renderRequestStart,
                       stop = renderRequestStop;

// One way for engineStart to fail: prepare arranges the failure just before the start, and
// requests lists the life-cycle requests the device should then have seen.
struct FailureCase {
    const char* name;
    void (*prepare)();
    std::vector<std::int32_t> requests;
};

TEST_F(EngineStart, EachFailureUndoesTheStepsTakenInReverse)
{
    // Each case fails one step later than the one before, and what was already done is undone. A
    // refused request is still recorded: a refused open stands alone, and a refused start is
    // followed by close but no stop. In the last case the manager is already open when engineStart
    // runs, which fails the start after the device has started, so both stop and close follow.
    const FailureCase cases[] = {
        {"initialise", [] { deviceSetup = [](TestDevice& d) { d.attachFails = true; }; }, {}},
        {"open", [] { deviceSetup = [](TestDevice& d) { d.refused = {renderRequestOpen}; }; }, {open}},
        {"video-mode dialog cancelled", [] { dialogSetDriver(pressEscape); }, {open, close}},
        {"start", [] { deviceSetup = [](TestDevice& d) { d.refused = {renderRequestStart}; }; }, {open, start, close}},
        {"file-system manager", [] { fileSystemManagerOpen(-1); }, {open, start, stop, close}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case arranged; the Escape driver, for one, would otherwise
        // cancel the dialog in the later cases too.
        deviceSetup = nullptr;
        dialogSetDriver(nullptr);
        c.prepare();
        EXPECT_EQ(engineStart(appWindow.window), 0);
        EXPECT_EQ(lifeCycleRequests(), c.requests);
        EXPECT_EQ(renderEngine->state, renderEngineTerminated);
        EXPECT_EQ(fileSystemFindByName("unc"), nullptr);
        // The last case opened the manager itself, so the test closes it here before the next
        // start.
        fileSystemManagerClose();
        testEngineShutdown();
    }
}

TEST_F(EngineStart, AStartedEngineStopsInReverse)
{
    ASSERT_EQ(engineStart(appWindow.window), 1);
    EXPECT_EQ(lifeCycleRequests(), (std::vector<std::int32_t>{open, start}));
    EXPECT_EQ(renderEngine->state, renderEngineStarted);
    EXPECT_TRUE(fileSystemManagerIsOpen());
    EXPECT_NE(fileSystemFindByName("unc"), nullptr);
    EXPECT_EQ(appParams.keyboardHandler, appKeyboardHandler);
    EXPECT_EQ(screenWidth, 640);
    // A car texture kept across levels goes with the engine, not after it.
    ASSERT_TRUE(carTextureSet(carTextureLaneChute, textureCreate(nullptr)));
    ASSERT_NE(carTexture(carTextureLaneChute), nullptr);
    engineStop();
    EXPECT_EQ(lifeCycleRequests(), (std::vector<std::int32_t>{open, start, stop, close}));
    EXPECT_EQ(renderEngine->state, renderEngineTerminated);
    EXPECT_FALSE(fileSystemManagerIsOpen());
    EXPECT_EQ(carTexture(carTextureLaneChute), nullptr);
}

// What the video-mode dialog showed as it opened, and the keys typed into it.
struct DialogVisit {
    // Filled in a fixed order: the three sizes, the check box, then the control with the focus.
    // The strings are control ids with their state, such as the id followed by " on".
    std::vector<std::string> opened;  // checked size, check box, focus
    // Keys still to be typed, taken from the front.
    std::vector<const char*> keys;
    // Set by the first call of the driver, so the record shows the dialog before any key has
    // changed it.
    bool looked = false;
};
// Global because the dialog driver is a plain function that gets nothing but the dialog's handle.
DialogVisit visit;

std::string checkedOf(HWND dialog, int id)
{
    return std::to_string(id) + (IsDlgButtonChecked(dialog, id) == BST_CHECKED ? " on" : " off");
}

// The driver for DialogVisit. The first call records the opening state; each call then types one
// key, press and release, and returns true. With no keys left it returns false, having typed
// nothing.
bool lookThenType(HWND dialog)
{
    if (!visit.looked) {
        visit.looked = true;
        for (int id : {IDC_RES640, IDC_RES800, IDC_RES1024, IDC_FULLSCREEN})
            visit.opened.push_back(checkedOf(dialog, id));
        visit.opened.push_back("focus " + std::to_string(GetWindowLongA(GetFocus(), GWL_ID)));
    }
    if (visit.keys.empty())
        return false;
    dinputPushKey(visit.keys.front(), true);
    dinputPushKey(visit.keys.front(), false);
    visit.keys.erase(visit.keys.begin());
    return true;
}

// The dialog opens on the saved size, its check box as saved and the focus
// on that size; the keys choose another size and a window.
TEST_F(EngineStart, TheDialogOpensOnTheSavedChoiceAndTakesTheKeys)
{
    const std::string on = " on", off = " off";
    // index and full are the saved choice, width the screen width expected afterwards. In the
    // first case the dialog opens on 800, Down moves to 1024 and Return accepts. In the second it
    // opens on 1024, Up twice reaches 640, Tab moves to the check box, Space clears it and Return
    // accepts.
    struct Case {
        std::int32_t index, full;
        std::vector<const char*> keys;
        std::int32_t width;
    } const cases[] = {
        {1, 0, {"Down", "Return"}, 1024},
        {2, 1, {"Up", "Up", "Tab", "Space", "Return"}, 640},
    };
    for (const Case& c : cases) {
        resolutionIndex = c.index;
        fullScreen = c.full;
        // A fresh visit, so looked is false again and the opening state is recorded anew for this
        // case.
        visit = DialogVisit{};
        visit.keys = c.keys;
        dialogSetDriver(lookThenType);
        ASSERT_EQ(engineStart(appWindow.window), 1);
        dialogSetDriver(nullptr);
        // Built in the order in which lookThenType records. The focus entry counts on the three
        // size ids being consecutive, in the order of the resolution indices.
        const std::vector<std::string> opened = {
            std::to_string(IDC_RES640) + (c.index == 0 ? on : off),
            std::to_string(IDC_RES800) + (c.index == 1 ? on : off),
            std::to_string(IDC_RES1024) + (c.index == 2 ? on : off),
            std::to_string(IDC_FULLSCREEN) + (c.full ? on : off),
            "focus " + std::to_string(IDC_RES640 + c.index),
        };
        EXPECT_EQ(visit.opened, opened);
        // Return is the last key, so an empty list shows that the dialog stayed open until then.
        EXPECT_TRUE(visit.keys.empty());
        EXPECT_EQ(screenWidth, c.width);
        // Both cases end in a window: the first was saved that way, the second had its check box
        // cleared.
        EXPECT_EQ(fullScreen, 0);
        engineStop();
        testEngineShutdown();
    }
    // The resolution is global and outlives the engine, so mode 0 is put back for the tests that
    // follow.
    videoSetResolution(0);
    resolutionIndex = 0;
}

// No driver is set here, so no keys are typed and the saved index 1 stands: 800x600. The screen
// size follows the choice while appParams keeps the width of mode 0.
TEST_F(EngineStart, TheDialogChoiceSetsTheScreenSize)
{
    resolutionIndex = 1;
    ASSERT_EQ(engineStart(appWindow.window), 1);
    EXPECT_EQ(screenWidth, 800);
    EXPECT_EQ(screenHeight, 600);
    EXPECT_EQ(appParams.width, 640) << "the engine runs video mode 0";
    engineStop();
    videoSetResolution(0);
}

// ---- the plug-in chain ----------------------------------------------------------------

std::vector<std::string> attached;

// Overwrites the global attach table with a made-up chain and restores it at the end, since later
// engine starts use the same table.
TEST(EnginePlugins, TheChainAttachesInOrderAndStopsAtATestedFailure)
{
    EnginePluginAttach saved[enginePluginCount];
    std::copy(std::begin(enginePluginAttachOrder), std::end(enginePluginAttachOrder), saved);
    auto ok = [] {
        attached.push_back("ok");
        return true;
    };
    // Returns false just as failure does; the two differ in the name they log and in the
    // resultTested flag of their table entries.
    auto untestedFailure = [] {
        attached.push_back("untested");
        return false;
    };
    auto failure = [] {
        attached.push_back("failure");
        return false;
    };
    // The third member says whether a false result stops the chain. Here a runs, b has no function
    // and is passed over, c fails without being tested, d runs, and e fails and ends the chain, so
    // f to j are not called.
    EnginePluginAttach order[enginePluginCount] = {
        {"a", ok, true},     {"b", nullptr, true}, {"c", untestedFailure, false}, {"d", ok, true},
        {"e", failure, true}, {"f", ok, true},     {"g", ok, true},                {"h", ok, true},
        {"i", ok, true},     {"j", ok, true},
    };
    std::copy(std::begin(order), std::end(order), enginePluginAttachOrder);
    attached.clear();
    // The expected 3 goes with a, c and d having run before the failure; it is not e's index,
    // which is 4.
    EXPECT_EQ(enginePluginsAttach(), 3);
    EXPECT_EQ(attached, (std::vector<std::string>{"ok", "untested", "ok", "failure"}));
    std::copy(std::begin(saved), std::end(saved), enginePluginAttachOrder);
}

TEST(EnginePlugins, TheOrderIsFixed)
{
    // Needs an entry for every slot of the table, as the loop below indexes it up to
    // enginePluginCount.
    const char* names[] = {"mipBiasPluginAttach", "worldPluginAttach",   "animPluginAttach",
                           "skinPluginAttach",    "hanimPluginAttach",   "randomPluginAttach",
                           "collisionPluginAttach", "matFxPluginAttach", "morphPluginAttach",
                           "lookupTablePluginAttach"};
    for (int i = 0; i < enginePluginCount; ++i)
        EXPECT_STREQ(enginePluginAttachOrder[i].name, names[i]);
    EXPECT_FALSE(enginePluginAttachOrder[2].resultTested) << "the animation toolkit's result is not tested";
    // The world library, and with it the driver's pipelines, is attached.
    EXPECT_EQ(enginePluginAttachOrder[1].attach, &worldPluginAttach);
    // The names are only labels, so the function pointers of a few slots are compared as well.
    EXPECT_EQ(enginePluginAttachOrder[2].attach, &animPluginAttach);
    EXPECT_EQ(enginePluginAttachOrder[4].attach, &hanimPluginAttach);
    EXPECT_EQ(enginePluginAttachOrder[9].attach, &lookupTablePluginAttach);
}

// ---- texture-load callbacks -----------------------------------------------------------

Texture* const ddsTexture = reinterpret_cast<Texture*>(0x10);
// These two are made-up addresses that serve as markers. They are compared, and must not be read
// through or freed.
Texture* const engineTexture = reinterpret_cast<Texture*>(0x20);

// Takes the three routes in turn: the DDS reader knows "a" and its texture is returned; it gives
// null for "b", so the saved engine callback answers; and with no reader set, even "a" goes to the
// engine's callback.
TEST(TextureCallbacks, DdsFirstThenTheEnginesOwn)
{
    textureDdsReader = [](const char* name, const char*) { return std::string(name) == "a" ? ddsTexture : nullptr; };
    savedEngineTextureLoad = [](const char*, const char*) { return engineTexture; };
    EXPECT_EQ(textureLoadDdsFirst("a", nullptr), ddsTexture);
    EXPECT_EQ(textureLoadDdsFirst("b", nullptr), engineTexture);
    textureDdsReader = nullptr;
    EXPECT_EQ(textureLoadDdsFirst("a", nullptr), engineTexture);
    // Both callbacks are globals, so they are cleared before another test can meet the marker
    // textures.
    savedEngineTextureLoad = nullptr;
}

std::vector<UINT> pumped;

// Records just the messages from WM_USER up, so that those the system sends a window on its own do
// not disturb the counts.
LRESULT recordMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_USER)
        pumped.push_back(message);
    return DefWindowProcA(window, message, wParam, lParam);
}

// Three messages are posted and each load dispatches one: the first load handles WM_USER + 1, the
// second WM_USER + 2, and the third message stays queued. The load's own result must still come
// through from the saved callback.
TEST(TextureCallbacks, EachLoadHandlesOneWaitingMessage)
{
    ASSERT_TRUE(win32VideoStart());
    drainMessages();
    FakeWindow window(320, 240, recordMessage);
    savedTextureLoadBeforePump = [](const char*, const char*) { return engineTexture; };
    pumped.clear();
    for (UINT m : {WM_USER + 1, WM_USER + 2, WM_USER + 3})
        PostMessageA(window.hwnd(), m, 0, 0);
    EXPECT_EQ(mainPumpMessages("x", nullptr), engineTexture);
    EXPECT_EQ(pumped, std::vector<UINT>{WM_USER + 1});
    mainPumpMessages("x", nullptr);
    EXPECT_EQ(pumped.size(), 2u);

    // A quit taken out by a load is put back for the message loop.
    drainMessages();
    // With the queue drained and the flag down, the quit posted next is what the load finds.
    appParams.quitRequested = 0;
    PostQuitMessage(0);
    mainPumpMessages("x", nullptr);
    EXPECT_EQ(appParams.quitRequested, 1);
    MSG msg{};
    // The load has already taken WM_QUIT out once, so finding it here shows that it was posted
    // again. PM_REMOVE also keeps it from reaching later tests.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(msg.message, WM_QUIT);
    appParams.quitRequested = 0;
    savedTextureLoadBeforePump = nullptr;
}

// ---- the start-screen wait ----------------------------------------------------------

class StartScreen : public GameLoopTest {
protected:
    void SetUp() override
    {
        GameLoopTest::SetUp();
        ASSERT_TRUE(win32VideoStart());
        drainMessages();
        window = std::make_unique<FakeWindow>(640, 480, mainWindowProc);
        appWindow.window = window->hwnd();
        appParams.quitRequested = 0;
        // A space key left down would end the wait at once.
        keyboardGetKey(scanSpace)->down = 0;
        // The five seconds count from this moment, so it is taken last, after the window has been
        // made.
        startScreenStartTime = timeGetTime();
    }
    void TearDown() override
    {
        keyboardGetKey(scanSpace)->down = 0;
        window.reset();
        appWindow.window = nullptr;
        appParams.quitRequested = 0;
        drainMessages();
        GameLoopTest::TearDown();
    }
    std::unique_ptr<FakeWindow> window;
};

// Nothing is pressed or posted, so the time limit alone ends the wait. The upper bound leaves 100
// ms for the wait to notice that the limit has passed.
TEST_F(StartScreen, LastsAtMostFiveSeconds)
{
    const std::int64_t from = GameClock::ms;
    startScreenWait();
    EXPECT_GE(GameClock::ms - from, 5000);
    EXPECT_LT(GameClock::ms - from, 5100);
    EXPECT_FALSE(traced({"startScreenDraw"}).empty()) << "the invalidated window is redrawn";
}

// The key is already down when the wait begins, so it should end almost at once instead of after
// 5000 ms.
TEST_F(StartScreen, AcceptEndsIt)
{
    keyboardGetKey(scanSpace)->down = 1;
    const std::int64_t from = GameClock::ms;
    startScreenWait();
    EXPECT_LT(GameClock::ms - from, 100);
}

// The wait takes WM_QUIT from the queue, so it has to set the flag and post the message again;
// otherwise the main message loop would not see the quit.
TEST_F(StartScreen, AQuitEndsItAndIsPutBack)
{
    PostQuitMessage(0);
    startScreenWait();
    EXPECT_EQ(appParams.quitRequested, 1);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(msg.message, WM_QUIT);
}

// ---- the music thread -----------------------------------------------------------------

TEST(MusicThread, IsJoinedAtShutdown)
{
    musicInit();
    ASSERT_NE(musicManager, nullptr);
    // Read before the shutdown, after which musicManager is null.
    HANDLE thread = musicManager->thread;
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // STILL_ACTIVE is the exit code of a thread that has not ended, so the shutdown below has a
    // live thread to join.
    EXPECT_EQ(code, STILL_ACTIVE);
    SetEvent(musicManager->notifyEvent);  // a notification is drained and the wait goes on
    musicShutdown();
    EXPECT_EQ(musicManager, nullptr);
    musicShutdown();  // nothing left to end
}

// A null event handle makes the wait fail at once with WAIT_FAILED. running stays true throughout,
// so the failed wait alone can end the loop. The thread procedure is called directly on the test's
// own thread, which means that a loop that kept retrying would hang the test; it must return 1
// instead.
TEST(MusicThread, AFailedWaitEndsTheThreadInsteadOfSpinning)
{
    MusicManager broken{};
    broken.notifyEvent = nullptr;
    broken.running = true;
    EXPECT_EQ(soundWaitForEvent(&broken), WAIT_FAILED);
    EXPECT_EQ(musicThreadProc(&broken), 1u);
}

}  // namespace
