#include "app/frame/main_loop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/frame/clocks.h"
#include "app/frame/game_frame.h"
#include "app/input/input_devices.h"
#include "app/frame/level_transition.h"
#include "app/input/pads.h"
#include "app/common/random_pool.h"
#include "app/frame/resources.h"
#include "app/settings/settings.h"
#include "app/frame/startup.h"
#include "app/frame/window.h"
#include "car/race.h"
#include "car/setup/tuning.h"
#include "career/front_end_state.h"
#include "menu/menu.h"
#include "menu/script/script_menu.h"
#include "online/net_lobby.h"
#include "platform/dinput/dinput.h"
#include "platform/win32/messages.h"
#include "platform/win32/resources.h"
#include "platform/win32/window.h"
#include "sound/sound.h"

std::int32_t appFrameLimit;
std::int32_t appFramesRun;
std::int32_t appStartLevel;
void (*appLastFrameHook)();
AppKeyPress appKeyPresses[appKeyPressLimit];
std::int32_t appKeyPressCount;
std::int32_t appDemoRequest;
std::int32_t appVirtualTime;
std::int32_t appSkipInstanceCheck;

namespace {

constexpr std::int32_t lastLevel = 40;
// The headless demo race: a Funny Car race, done within 2600 frames.
constexpr std::uint32_t demoSeed = 3;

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

// "F:NAME" (a tap) or "F-G:NAME" (held from frame F until frame G, G after
// F): frame numbers, then the key's name up to the next blank.
bool parseKeyPress(const char*& c)
{
    char* end = nullptr;
    const long frame = std::strtol(c, &end, 10);
    if (end == c || frame < 0 || frame > 100000000 || appKeyPressCount >= appKeyPressLimit)
        return false;
    long release = frame + 2;
    if (*end == '-') {
        const char* text = end + 1;
        release = std::strtol(text, &end, 10);
        if (end == text || release <= frame || release > 100000000)
            return false;
    }
    if (*end != ':')
        return false;
    const char* name = end + 1;
    std::size_t length = 0;
    while (name[length] && name[length] != ' ')
        ++length;
    AppKeyPress& press = appKeyPresses[appKeyPressCount];
    if (length == 0 || length >= sizeof press.name)
        return false;
    std::memcpy(press.name, name, length);
    press.name[length] = '\0';
    press.frame = static_cast<std::int32_t>(frame);
    press.release = static_cast<std::int32_t>(release);
    ++appKeyPressCount;
    c = name + length;
    return true;
}

// The scripted keys go down before the frame they name and up before their
// release frame.
void pushScriptedKeys()
{
    for (std::int32_t i = 0; i < appKeyPressCount; ++i) {
        const AppKeyPress& press = appKeyPresses[i];
        if (press.frame == appFramesRun && !dinputPushKey(press.name, true))
            std::printf("zept: no key is named \"%s\"\n", press.name);
        else if (press.release == appFramesRun)
            dinputPushKey(press.name, false);
    }
}

}  // namespace

bool appParseCommandLine(const char* commandLine)
{
    appFrameLimit = 0;
    appStartLevel = 0;
    appKeyPressCount = 0;
    appDemoRequest = 0;
    appVirtualTime = 0;
    appSkipInstanceCheck = 0;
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
        if (!bad && (flagOption(c, "--demo", appDemoRequest) || flagOption(c, "--virtual-time", appVirtualTime) ||
                     flagOption(c, "--no-instance-check", appSkipInstanceCheck)))
            continue;
        if (!bad && std::strncmp(c, "--key", 5) == 0 && (c[5] == ' ' || c[5] == '=')) {
            c += 6;
            if (parseKeyPress(c))
                continue;
        }
        appFrameLimit = 0;
        appStartLevel = 0;
        appKeyPressCount = 0;
        appDemoRequest = 0;
        appVirtualTime = 0;
        appSkipInstanceCheck = 0;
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
    pushScriptedKeys();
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
            mainGameFrame();
            ++appFramesRun;
            pushScriptedKeys();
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
    inputDeviceRelease(&joystickDevice);
    inputDeviceRelease(&mouseDevice);
    inputDeviceRelease(&keyboardDevice);
    inputReleaseDirectInput();
    NetLobby_Shutdown();
    mainShutdown();
    DestroyWindow(appWindow.window);
    appWindow.window = nullptr;
    // The music thread is told to end and waited for, so nothing of it runs
    // on while the process takes the rest down.
    musicShutdown();
    soundFreeAllSamples();
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    mainStaticInit();
    appResourcesRegister();
    if (!appParseCommandLine(commandLine)) {
        std::printf("usage: zept [--frames N] [--level N (1 to 40)] [--key FRAME[-UNTIL]:KEY]... [--demo]"
                    " [--virtual-time] [--no-instance-check]\n");
        return 2;
    }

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

    if (!mainWindowRegister(instance))
        return 0;
    appWindow.window = mainWindowCreate(instance);
    if (!appWindow.window)
        return 0;
    appWindow.instance = instance;

    padResetAll();
    padStates[0].connected = 0;
    gameRunning = 1;
    LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_ACCELERATORS));
    settingsLoad();

    if (!mainInit()) {
        gameRunning = 0;
        DestroyWindow(appWindow.window);
        appWindow.window = nullptr;
        musicShutdown();
        return 0;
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
        clockUseVirtualTime();

    const WPARAM exitCode = mainMessageLoop();
    mainShutdownSequence();
    return static_cast<int>(exitCode);
}
