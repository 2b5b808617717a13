#include "frame/main_loop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kit/common/event_log.h"
#include "kit/loop/clocks.h"
#include "kit/loop/key_script.h"
#include "frame/run_events.h"
#include "kit/loop/screenshot.h"
#include "frame/game_frame.h"
#include "kit/loop/frame_words.h"
#include "kit/input/input_devices.h"
#include "frame/level_transition.h"
#include "kit/input/pads.h"
#include "kit/common/random_pool.h"
#include "kit/loop/resources.h"
#include "kit/settings/league_pass.h"
#include "kit/settings/settings.h"
#include "frame/startup.h"
#include "kit/loop/window.h"
#include "car/race.h"
#include "car/setup/tuning.h"
#include "kit/state/front_end_state.h"
#include "menu/menu.h"
#include "menu/script/script_menu.h"
#include "net/runtime/core.h"
#include "net/runtime/scheduler.h"
#include "online/net_lobby.h"
#include "platform/dinput/dinput.h"
#include "platform/win32/game_dirs.h"
#include "platform/win32/messages.h"
#include "platform/win32/dialog.h"
#include "platform/win32/resources.h"
#include "platform/win32/start_failure.h"
#include "platform/win32/thread_start.h"
#include "platform/win32/window.h"
#include "sound/sound.h"

std::int32_t appFrameLimit;
std::int32_t appStartLevel;
void (*appLastFrameHook)();
std::string appScriptPath;
std::string appEventLogPath;
std::int32_t appDemoRequest;
std::int32_t appSkipInstanceCheck;
std::int32_t appNoDraw;
std::int32_t appVirtualGamepad;
std::int32_t appHelpRequest;
std::int32_t appVersionRequest;
std::string appCommandLineError;
void (*appProcessEndHook)();

namespace {

constexpr std::int32_t lastLevel = 40;
constexpr std::int32_t maxVirtualFps = 1000;
// The headless demo race: a Funny Car race, done within 2600 frames.
constexpr std::uint32_t demoSeed = 3;
// At most this many messages left in the queue are taken at the run's end.
constexpr int leftMessageLimit = 10000;

// "<name> N" or "<name>=N" with N in [low, high]; c moves past it. False for
// another option, or for a missing or bad number (*bad is then set).
bool numberOption(const char*& c, const char* name, long low, long high, std::int32_t& out, bool& bad)
{
    const std::size_t n = std::strlen(name);
    if (std::strncmp(c, name, n) != 0 || (c[n] != ' ' && c[n] != '='))
        return false;
    const char* text = c + n + 1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || value < low || value > high || (*end && *end != ' ')) {
        bad = true;
        return false;
    }
    out = static_cast<std::int32_t>(value);
    c = end;
    return true;
}

// "<name>" alone sets out; c moves past it.
bool flagOption(const char*& c, const char* name, std::int32_t& out)
{
    const std::size_t n = std::strlen(name);
    if (std::strncmp(c, name, n) != 0 || (c[n] != ' ' && c[n] != '\0'))
        return false;
    out = 1;
    c += n;
    return true;
}

// "<name> TEXT" or "<name>=TEXT": TEXT runs to the next blank; c moves past it.
bool textOption(const char*& c, const char* name, std::string& out, bool& bad)
{
    const std::size_t n = std::strlen(name);
    if (std::strncmp(c, name, n) != 0 || (c[n] != ' ' && c[n] != '='))
        return false;
    const char* text = c + n + 1;
    std::size_t length = 0;
    while (text[length] && text[length] != ' ')
        ++length;
    if (length == 0) {
        bad = true;
        return false;
    }
    out.assign(text, length);
    c = text + length;
    return true;
}

void resetOptions()
{
    appFrameLimit = 0;
    appStartLevel = 0;
    keyScriptClear();
    screenshotClear();
    appScriptPath.clear();
    appEventLogPath.clear();
    appDemoRequest = 0;
    appVirtualTime = 0;
    appVirtualFps = 0;
    appSkipInstanceCheck = 0;
    appNoDraw = 0;
    appVirtualGamepad = 0;
    appHelpRequest = 0;
    appVersionRequest = 0;
}

const char* const usageText =
    "usage: zept [--frames N] [--level N (1 to 40)] [--key FRAME[-UNTIL]:KEY]... [--script FILE]"
    " [--event-log FILE] [--screenshot FRAME:FILE.png]... [--demo] [--virtual-time] [--virtual-fps N]"
    " [--no-draw] [--virtual-gamepad] [--no-instance-check] [--help] [--version]\n"
    "The ZEPT drag-racing game. Without options it opens its window and plays; the options run it\n"
    "headless for tests: --frames ends the run after N frames, --key and --script press keys,\n"
    "--event-log writes what happened, --screenshot takes pictures, --virtual-time runs the clocks\n"
    "frame by frame.\n";

// A start that failed: one line for a terminal or a journal, a message box
// for a player at a display, the reason in the log.
int reportStartFailure()
{
    std::string why = startFailureReason();
    if (why.empty())
        why = "start-up failed";
    std::fprintf(stderr, "zept: cannot start: %s\n", why.c_str());
    std::fflush(stderr);
    EventLine("startFailed").add("reason", why);
    const std::string text = "ZEPT cannot start: " + why;
    MessageBoxA(nullptr, text.c_str(), appTitle, MB_OK | MB_ICONERROR);
    return 1;
}

// Runs the key script up to this frame; a script that ends the run posts the
// quit with its code.
void stepKeyScript()
{
    const std::int32_t code = keyScriptStep(appFramesRun);
    if (code >= 0)
        PostQuitMessage(code);
}

void releaseInputDevices()
{
    inputDeviceRelease(&joystickDevice);
    inputDeviceRelease(&mouseDevice);
    inputDeviceRelease(&keyboardDevice);
    inputReleaseDirectInput();
    dinputDetachVirtualGamepad();
}

// The last of a run: the window (and with it this copy's claim on the
// window class, so another may start), then the music thread, told to end
// and waited for so nothing of it runs on while the process takes the rest
// down, and the sound device (the logo videos open it before start-up ends).
void closeWindowAndSound()
{
    DestroyWindow(appWindow.window);
    appWindow.window = nullptr;
    // The window's end posts a quit after the loop has taken its own: the run
    // takes it, and whatever else waits in the thread's queue, with it, so that
    // a run that follows in this process does not start on it and end at once.
    MSG left{};
    for (int taken = 0; taken < leftMessageLimit && PeekMessageA(&left, nullptr, 0, 0, PM_REMOVE); ++taken) {
        if (left.message == WM_PAINT)
            break;
    }
    UnregisterClassA(mainWindowClassName, appWindow.instance);
    musicShutdown();
    soundFreeAllSamples();
    soundDeviceClose();
}

// The process's own end, then the exit with the threads still running: the
// calling one alone, once the process's end has run.
void logExit(std::int64_t code)
{
    if (appProcessEndHook)
        appProcessEndHook();
    {
        // A thread joined a moment ago can still be listed while the kernel
        // finishes its exit: the count gets a second to settle, and what is
        // left after it is a thread still running.
        std::int32_t threads = win32ProcessThreadCount();
        for (int wait = 0; threads > 1 && wait < 100; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            threads = win32ProcessThreadCount();
        }
        EventLine exit("exit");
        exit.add("code", code).add("threads", threads);
        if (threads > 1)
            exit.add("left", win32OtherThreadNames());
    }
    eventLogClose();
}

}  // namespace

bool appParseCommandLine(const char* commandLine)
{
    resetOptions();
    if (!commandLine)
        return true;
    const char* c = commandLine;
    while (*c) {
        while (*c == ' ')
            ++c;
        if (!*c)
            break;
        bool bad = false;
        if (numberOption(c, "--frames", 1, 100000000, appFrameLimit, bad))
            continue;
        if (!bad && numberOption(c, "--level", 1, lastLevel, appStartLevel, bad))
            continue;
        if (!bad && numberOption(c, "--virtual-fps", 1, maxVirtualFps, appVirtualFps, bad)) {
            appVirtualTime = 1;
            continue;
        }
        if (!bad && (flagOption(c, "--demo", appDemoRequest) || flagOption(c, "--virtual-time", appVirtualTime) ||
                     flagOption(c, "--no-instance-check", appSkipInstanceCheck) ||
                     flagOption(c, "--no-draw", appNoDraw) || flagOption(c, "--virtual-gamepad", appVirtualGamepad) ||
                     flagOption(c, "--help", appHelpRequest) || flagOption(c, "-h", appHelpRequest) ||
                     flagOption(c, "--version", appVersionRequest)))
            continue;
        if (!bad && (textOption(c, "--script", appScriptPath, bad) || textOption(c, "--event-log", appEventLogPath, bad)))
            continue;
        std::string key;
        if (!bad && textOption(c, "--key", key, bad) && keyScriptAddOption(key.c_str()))
            continue;
        std::string picture;
        if (!bad && textOption(c, "--screenshot", picture, bad) && screenshotAddOption(picture.c_str()))
            continue;
        std::size_t length = 0;
        while (c[length] && c[length] != ' ')
            ++length;
        appCommandLineError = "bad option \"" + std::string(c, length) + "\"";
        resetOptions();
        return false;
    }
    return true;
}

void appRequestStartLevel()
{
    if (appStartLevel < 1 || appStartLevel > lastLevel)
        return;
    // An even track number is its own level; an odd one is reached only with
    // the alternate layout.
    trackNumber = appStartLevel;
    alternateLayout = appStartLevel & 1;
    skySettings.day = appStartLevel & 1;
    // The player's car takes the class's set-up, as choosing a class gives it.
    tuningCurrentClass = raceClass;
    tuningSetClassDefaults();
    levelReloadRequest = 2;
}

WPARAM mainMessageLoop()
{
    HACCEL accelerators = LoadAcceleratorsA(appWindow.instance, MAKEINTRESOURCEA(IDR_ACCELERATORS));
    MSG msg{};
    appFramesRun = 0;
    screenshotDrawOnlyPictures(appNoDraw != 0);
    stepKeyScript();
    do {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
            if (msg.message == WM_QUIT)
                break;
            if (!TranslateAcceleratorA(msg.hwnd, accelerators, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        } else if (!appActive || !windowActive) {
            WaitMessage();
        } else if (gameRunning == 1) {
            inputPoll();
            screenshotBeginFrame(appFramesRun + 1);
            mainGameFrame();
            clockFrameEnd();
            ++appFramesRun;
            screenshotFrameDone(appFramesRun);
            runEventsFrame();
            stepKeyScript();
            if (appFrameLimit > 0 && appFramesRun == appFrameLimit) {
                if (appLastFrameHook)
                    appLastFrameHook();
                PostQuitMessage(0);
            }
        }
    } while (!appParams.quitRequested);
    return msg.wParam;
}

void mainShutdownSequence()
{
    levelShutdownFlag = 1;
    mainUnloadLevel();
    levelShutdownFlag = 0;
    gameRunning = 0;
    settingsSave();
    releaseInputDevices();
    NetLobby_Shutdown();
    // What online play left running (a logout with its back end lost) lets
    // the core go on the core's own worker, which cannot end it: with no next
    // session to take it over, it ends here once let go, its workers joined.
    // A logout that already ended took the core with it: none is left. Told
    // either way once online play ran, with the cores still alive after it.
    const bool coreLeft = net::Core::GetInstance() != nullptr;
    if (coreLeft || netOnlineStarted) {
        EventLine end("netCoreEnd");
        end.add("left", static_cast<std::int32_t>(coreLeft));
        if (coreLeft) {
            constexpr std::int32_t letGoWaitMs = 10000;
            end.add("ended", static_cast<std::int32_t>(net::Core::EndUnownedInstance(letGoWaitMs)));
        }
        end.add("cores", net::Core::GetInstanceCount());
    }
    // A core still held after that: at least its workers end before the
    // statics they use go.
    if (net::Scheduler* scheduler = net::Scheduler::GetCurrent();
        scheduler && scheduler->HasWorkerThread() && !scheduler->IsWorkerThread())
        scheduler->GetWorkerThreads().StopThreads();
    mainShutdown();
    closeWindowAndSound();
}

void mainAbandonStart()
{
    gameRunning = 0;
    releaseInputDevices();
    if (engineRunning())
        mainShutdown();
    closeWindowAndSound();
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    mainStaticInit();
    appResourcesRegister();
    if (!appParseCommandLine(commandLine)) {
        std::fprintf(stderr, "zept: %s (zept --help lists the options)\n", appCommandLineError.c_str());
        return 2;
    }
    if (appHelpRequest) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (appVersionRequest) {
        std::printf("zept %d\n", static_cast<int>(gameBuildNumber));
        return 0;
    }
    if (!appEventLogPath.empty() && !eventLogOpen(appEventLogPath.c_str()))
        return 2;
    if (!appScriptPath.empty()) {
        std::string error;
        if (!keyScriptAddFile(appScriptPath.c_str(), &error)) {
            std::fprintf(stderr, "zept: %s\n", error.c_str());
            eventLogClose();
            return 2;
        }
    }
    // Installed, the game directory beside the program becomes the current
    // one and the player's files go to the user's folders; the files named
    // on the command line were opened or made absolute before.
    const bool installed = gameDirsEnterInstalled();
    EventLine("start")
        .add("virtualTime", appVirtualTime)
        .add("virtualFps", appVirtualFps)
        .add("scriptLines", keyScriptLineCount())
        .add("installed", static_cast<std::int32_t>(installed));

    // A second game on this machine (two players racing each other here)
    // runs with the check off, from a game directory of its own.
    if (HWND other = appSkipInstanceCheck ? nullptr : FindWindowA(mainWindowClassName, nullptr)) {
        if (GetWindowThreadProcessId(other, nullptr) == GetWindowThreadProcessId(GetForegroundWindow(), nullptr) &&
            !IsIconic(other))
            return 0;
        HWND popup = GetLastActivePopup(other);
        if (IsIconic(popup))
            ShowWindow(popup, SW_RESTORE);
        BringWindowToTop(popup);
        SetForegroundWindow(popup);
        return 0;
    }

    skeletonSetDefaults();
    if (appParams.width == 0 || appParams.height == 0) {
        appParams.width = 640;
        appParams.height = 480;
    }
    appParams.title = appTitle;
    appParams.refreshRate = 60;
    appParams.window = &appWindow;
    appActive = 1;
    appActivated = 1;
    windowActive = 1;

    if (!mainWindowRegister(instance)) {
        startFailureNote("the window class could not be registered");
        const int code = reportStartFailure();
        logExit(code);
        return code;
    }
    appWindow.window = mainWindowCreate(instance);
    if (!appWindow.window) {
        startFailureNote("the window could not be made");
        const int code = reportStartFailure();
        logExit(code);
        return code;
    }
    appWindow.instance = instance;

    // Before the controllers are looked for, so that the gamepad is found.
    if (appVirtualGamepad && !dinputAttachVirtualGamepad()) {
        startFailureNote("the virtual gamepad could not be attached");
        const int code = reportStartFailure();
        logExit(code);
        return code;
    }
    padResetAll();
    padStates[0].connected = 0;
    gameRunning = 1;
    LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_ACCELERATORS));
    settingsLoad();
    screenshotDrawOnlyPictures(appNoDraw != 0);

    if (!mainInit()) {
        mainAbandonStart();
        // A cancelled video-mode dialog or a quit during the logo videos is
        // the player's choice; anything else failed.
        const int code = startFailureReason().empty() ? 0 : reportStartFailure();
        logExit(code);
        return code;
    }
    ShowWindow(appWindow.window, SW_SHOWDEFAULT);
    UpdateWindow(appWindow.window);
    oldMenuFocusFirst();
    appRequestStartLevel();
    // The title page's attract request, raised at once. The pool starts from
    // a known seed for it and on virtual time (the front end drew its seed
    // from the real clock), so a headless run always shows the same race.
    if (appDemoRequest || appVirtualTime)
        randomPoolReset(demoSeed);
    if (appDemoRequest)
        randomRaceSetupPending = 1;
    // From the first game frame on (the logo videos played in real time).
    if (appVirtualTime)
        clockUseVirtualTime(appVirtualFps);

    const WPARAM exitCode = mainMessageLoop();
    if (!keyScriptDone())
        EventLine("scriptUnfinished").add("line", keyScriptCurrentLine());
    mainShutdownSequence();
    logExit(static_cast<std::int64_t>(exitCode));
    return static_cast<int>(exitCode);
}
