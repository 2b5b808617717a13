/*
 * Runs the main window: its message handler, the keyboard and mouse state, the display mode and
 * the dialog that chooses a size. mainDispatchMessage offers each message to the accelerators
 * first and otherwise sends it on to mainWindowProc, which records input and activity in the
 * globals below. The window class has to be registered before the window is created, and
 * registering also records the desktop mode that SetDisplayMode later returns to. The dialog, the
 * mode switch and the handler share fullScreen, screenWidth and screenHeight.
 */
#include "kit/loop/window.h"

#include <array>
#include <cstdio>

#include "kit/common/event_log.h"
#include "kit/loop/frame_words.h"
#include "kit/loop/key_script.h"
#include "kit/loop/resources.h"
#include "engine/core/engine.h"
#include "kit/state/online_words.h"
#include "platform/win32/debug.h"
#include "platform/win32/dialog.h"
#include "platform/win32/messages.h"
#include "platform/win32/resources.h"
#include "platform/win32/timers.h"
#include "platform/win32/window.h"

std::int32_t screenWidth = 640;
std::int32_t screenHeight = 480;
std::int32_t fullScreen = 1;
std::int32_t resolutionIndex = 0;

const char* const appTitle = "ZEPT Kestrelmoor";

AppParams appParams;
AppWindow appWindow;

// Losing the focus or being minimised does not clear appActive while NetMatch_IsOnline() holds.
// appActivated follows WM_ACTIVATEAPP in either case, which lets that handler tell a real change
// from a repeat.
std::uint8_t appActive = 1;
std::uint8_t appActivated = 1;
std::int32_t windowActive = 1;
std::int32_t gameRunning;
// Remembers that the program was in full screen when it went inactive, so that the next activation
// switches back.
std::uint8_t restoreFullScreen;
// On while the handler minimises the window itself. fullScreen is already 0 by then, and without
// this flag WM_SIZE would copy that 0 over restoreFullScreen.
std::uint8_t minimisingSelf;
// On during the mode switches made in WM_ACTIVATEAPP, so that the WM_SIZE messages they cause do
// not alter the activity flags or start another switch.
std::uint8_t displayModeChanging;

DEVMODEA desktopMode;
DEVMODEA displayModeTable[3];

std::int32_t keyState[256];
std::int32_t lastReleasedKey;
MouseState mouseState;
std::int32_t typedChar;
std::uint32_t typedCharFrame;
void (*windowActivatedHook)();

namespace {

// Builds the map from scan code to key code at compile time. Keys that type a character get that
// character, other known keys get codes from 128 up, and the rest keep 255.
constexpr std::array<std::int32_t, 256> buildKeyCodeTable()
{
    std::array<std::int32_t, 256> t{};
    for (auto& entry : t)
        entry = 255;
    // Neighbouring scan codes follow the keyboard rows, so a string fills a row: run(0x10,
    // "qwerty...") puts 'q' at 0x10 and 'w' at 0x11.
    auto run = [&t](int first, const char* keys) {
        for (int i = 0; keys[i]; ++i)
            t[static_cast<std::size_t>(first + i)] = static_cast<unsigned char>(keys[i]);
    };
    run(0x02, "1234567890-=");
    run(0x10, "qwertyuiop[]");
    run(0x1E, "asdfghjkl;'`");
    run(0x2B, "#");
    run(0x2C, "zxcvbnm,./");
    t[0x39] = 32;
    t[0x56] = '\\';
    t[0x01] = 128;
    // Scan codes 0x3B to 0x44 become 129 to 138; the list below carries on with 0x57 and 0x58 as
    // 139 and 140.
    for (int i = 0; i < 10; ++i)
        t[static_cast<std::size_t>(0x3B + i)] = 129 + i;
    // Scan codes from 0x80 up are extended keys. Some differ from their plain twin (0x1D gives
    // 174, 0x9D gives 175), while others share a code (0x47 and 0xC7 both give 143).
    const int others[][2] = {
        {0x57, 139}, {0x58, 140}, {0x0E, 168}, {0x0F, 169}, {0x1C, 171}, {0x1D, 174}, {0x2A, 172},
        {0x36, 173}, {0x37, 163}, {0x38, 176}, {0x3A, 170}, {0x45, 161}, {0x47, 143}, {0x48, 157},
        {0x49, 155}, {0x4A, 164}, {0x4B, 159}, {0x4C, 167}, {0x4D, 160}, {0x4E, 165}, {0x4F, 154},
        {0x50, 158}, {0x51, 156}, {0x52, 151}, {0x53, 152}, {0x9C, 166}, {0x9D, 175}, {0xB5, 162},
        {0xB8, 177}, {0xC5, 161}, {0xC7, 143}, {0xC8, 147}, {0xC9, 145}, {0xCB, 149}, {0xCD, 150},
        {0xCF, 144}, {0xD0, 148}, {0xD1, 146}, {0xD2, 141}, {0xD3, 142},
    };
    for (const auto& pair : others)
        t[static_cast<std::size_t>(pair[0])] = pair[1];
    return t;
}

constexpr std::array<std::int32_t, 256> keyCodes = buildKeyCodeTable();

// There is a maximise box but no sizing border; maximising is answered in WM_SIZE by going to full
// screen.
constexpr DWORD windowedStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

const std::int32_t resolutionSizes[3][2] = {{640, 480}, {800, 600}, {1024, 768}};

HWND mainWindow()
{
    return appWindow.window;
}

// Sizes the window so that its client area is width x height, centred on an
// area of areaWidth x areaHeight, correcting at most five times.
void fitClientArea(std::int32_t width, std::int32_t height, std::int32_t areaWidth, std::int32_t areaHeight)
{
    HWND window = mainWindow();
    if (!window)
        return;
    // The border and caption are measured, not computed. Asking for 640x480 and getting a client
    // area of 634x451 makes the next outer size 646x509, which the following pass checks.
    std::int32_t outerWidth = width;
    std::int32_t outerHeight = height;
    for (int pass = 0; pass < 5; ++pass) {
        SetWindowPos(window, nullptr, (areaWidth - outerWidth) / 2, (areaHeight - outerHeight) / 2, outerWidth,
                     outerHeight, SWP_NOZORDER | SWP_FRAMECHANGED);
        RECT client{};
        GetClientRect(window, &client);
        const std::int32_t gotWidth = client.right - client.left;
        const std::int32_t gotHeight = client.bottom - client.top;
        if (gotWidth == width && gotHeight == height)
            break;
        // A minimised window has no client area to measure.
        if (gotWidth <= 0 || gotHeight <= 0)
            break;
        outerWidth += width - gotWidth;
        outerHeight += height - gotHeight;
    }
}

void mouseSetFromLParam(LPARAM lParam)
{
    mouseState.x = GET_X_LPARAM(lParam);
    mouseState.y = GET_Y_LPARAM(lParam);
}

const char* resolutionName(std::int32_t index)
{
    static const char* const names[3] = {"640x480", "800x600", "1024x768"};
    return index >= 0 && index <= 2 ? names[index] : "none";
}

// The size the dialog's radio buttons show checked; -1 for none.
std::int32_t checkedResolution(HWND dialog)
{
    for (int i = 0; i < 3; ++i) {
        if (IsDlgButtonChecked(dialog, IDC_RES640 + i) == BST_CHECKED)
            return i;
    }
    return -1;
}

const char* controlName(HWND control)
{
    // A null control, as when nothing has the focus, takes id 0 and so ends as "none".
    switch (control ? GetWindowLongA(control, GWL_ID) : 0) {
    case IDC_RES640: return "640x480";
    case IDC_RES800: return "800x600";
    case IDC_RES1024: return "1024x768";
    case IDC_FULLSCREEN: return "fullScreen";
    case IDOK: return "ok";
    case IDCANCEL: return "cancel";
    default: return "none";
    }
}

INT_PTR videoModeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        // The value is the resolutionIndex that videoModeDialog passed in; outside 0 to 2, no
        // button is checked.
        const auto index = static_cast<std::int32_t>(lParam);
        if (index >= 0 && index <= 2)
            CheckRadioButton(dialog, IDC_RES640, IDC_RES1024, IDC_RES640 + index);
        CheckDlgButton(dialog, IDC_FULLSCREEN, fullScreen ? BST_CHECKED : BST_UNCHECKED);
        for (int id = IDC_RES640; id <= IDC_RES1024; ++id) {
            if (IsDlgButtonChecked(dialog, id) == BST_CHECKED)
                SetFocus(GetDlgItem(dialog, id));
        }
        EventLine("videoModeDialog")
            .add("size", resolutionName(checkedResolution(dialog)))
            .add("fullScreen", static_cast<std::int32_t>(IsDlgButtonChecked(dialog, IDC_FULLSCREEN) == BST_CHECKED))
            .add("focus", controlName(GetFocus()));
        // FALSE tells the dialog manager to leave the focus where SetFocus put it; TRUE would move
        // it to the default control.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            const std::int32_t checked = checkedResolution(dialog);
            // With no size checked the earlier index stays. Cancel changes neither the index nor
            // fullScreen.
            if (checked >= 0)
                resolutionIndex = checked;
            fullScreen = IsDlgButtonChecked(dialog, IDC_FULLSCREEN) == BST_CHECKED;
            EventLine("videoModeAnswer")
                .add("answer", "ok")
                .add("size", resolutionName(resolutionIndex))
                .add("fullScreen", fullScreen)
                .add("keysLeft", keyScriptDialogKeysLeft());
            EndDialog(dialog, 1);
            return TRUE;
        }
        case IDCANCEL:
            EventLine("videoModeAnswer").add("answer", "cancel").add("keysLeft", keyScriptDialogKeysLeft());
            EndDialog(dialog, -1);
            return TRUE;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

// The key script's "dialog" keys, one each time the dialog waits for input.
bool typeScriptedDialogKey(HWND)
{
    return keyScriptTypeDialogKey();
}

HACCEL accelerators()
{
    return LoadAcceleratorsA(appWindow.instance, MAKEINTRESOURCEA(IDR_ACCELERATORS));
}

}  // namespace

// A built-in array cannot be initialised from a std::array, so the macros spell out the 256
// elements; K64(64), for instance, covers 64 to 127.
const std::int32_t keyCodeTable[256] = {
#define K(i) keyCodes[i]
#define K8(i) K(i), K(i + 1), K(i + 2), K(i + 3), K(i + 4), K(i + 5), K(i + 6), K(i + 7)
#define K64(i) K8(i), K8(i + 8), K8(i + 16), K8(i + 24), K8(i + 32), K8(i + 40), K8(i + 48), K8(i + 56)
    K64(0), K64(64), K64(128), K64(192),
#undef K64
#undef K8
#undef K
};

std::int32_t skeletonSetDefaults()
{
    // Everything not set below falls back to its default, so values stored earlier, quitRequested
    // among them, are lost.
    appParams = AppParams{};
    appParams.title = "Render Engine Application";
    appParams.refreshRate = 60;
    appParams.keyboardHandlerCount = 1;
    appParams.mouseHandlerCount = 1;
    return 1;
}

// Finds the highest refresh rate the display offers at 32 bits for each of the three sizes. Rates
// of 60, 75 and 144 give 144; a size that is not listed keeps 60.
void displayModesBuild()
{
    for (int r = 0; r < 3; ++r) {
        DWORD refresh = 60;
        DEVMODEA mode{};
        for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); ++i) {
            if (static_cast<std::int32_t>(mode.dmPelsWidth) == resolutionSizes[r][0] &&
                static_cast<std::int32_t>(mode.dmPelsHeight) == resolutionSizes[r][1] && mode.dmBitsPerPel == 32 &&
                mode.dmDisplayFrequency >= 60 && mode.dmDisplayFrequency > refresh)
                refresh = mode.dmDisplayFrequency;
        }
        DEVMODEA& entry = displayModeTable[r];
        entry = DEVMODEA{};
        entry.dmSize = sizeof(DEVMODEA);
        entry.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
        entry.dmBitsPerPel = 32;
        // Each entry gets the current screen size, not its own; SetDisplayMode overwrites it with
        // the size in force at the switch, so what an entry really contributes is its refresh
        // rate.
        entry.dmPelsWidth = static_cast<DWORD>(screenWidth);
        entry.dmPelsHeight = static_cast<DWORD>(screenHeight);
        entry.dmDisplayFrequency = refresh;
    }
}

ATOM mainWindowRegister(HINSTANCE instance)
{
    // Read before the program switches modes, so that this is the user's own desktop and not a
    // mode set here.
    desktopMode = DEVMODEA{};
    desktopMode.dmSize = sizeof(DEVMODEA);
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &desktopMode);
    displayModesBuild();
    WNDCLASSA windowClass{};
    // Without CS_DBLCLKS, the second press of a quick pair arrives as another button-down message.
    windowClass.style = CS_BYTEALIGNWINDOW;
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APPICON));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = mainWindowClassName;
    return RegisterClassA(&windowClass);
}

HWND mainWindowCreate(HINSTANCE instance)
{
    // The window starts hidden, without a border and with no size; SetDisplayMode or
    // windowFitToScreen gives it one later. mainWindowProc already receives messages before this
    // call returns the handle.
    return CreateWindowExA(0, mainWindowClassName, appParams.title, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                           nullptr, nullptr, instance, nullptr);
}

std::int32_t SetDisplayMode(std::int32_t full)
{
    HWND window = mainWindow();
    // A copy, so the size written below leaves the table alone. An index outside 0 to 2 uses the
    // first entry.
    DEVMODEA mode = full ? displayModeTable[resolutionIndex >= 0 && resolutionIndex <= 2 ? resolutionIndex : 0]
                         : desktopMode;
    if (full) {
        mode.dmPelsWidth = static_cast<DWORD>(screenWidth);
        mode.dmPelsHeight = static_cast<DWORD>(screenHeight);
    }
    // The display changes first, so that a change that fails leaves the
    // window, and the setting the settings file keeps, as they were.
    if (ChangeDisplaySettingsA(&mode, full ? CDS_FULLSCREEN : 0) != DISP_CHANGE_SUCCESSFUL) {
        debugOutputPrintf("SetDisplayMode() Failed to change display settings\n");
        return 0;
    }
    // Set before the window is touched, because the calls below send WM_MOVE, whose handler reads
    // it. With the old value still there, a window leaving full screen would be pushed back to the
    // corner at full size.
    fullScreen = full ? 1 : 0;
    if (full) {
        SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_VISIBLE));
        SetWindowPos(window, nullptr, 0, 0, screenWidth, screenHeight, SWP_NOZORDER);
    } else {
        SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(windowedStyle));
        // Also makes the new style show, since fitClientArea passes SWP_FRAMECHANGED. The area is
        // the recorded desktop, to which the display has just returned.
        fitClientArea(screenWidth, screenHeight, static_cast<std::int32_t>(desktopMode.dmPelsWidth),
                      static_cast<std::int32_t>(desktopMode.dmPelsHeight));
    }
    return 1;
}

std::int32_t displayToggleFullScreen()
{
    return SetDisplayMode(!fullScreen);
}

void windowFitToScreen(std::int32_t width, std::int32_t height)
{
    // Centres on the screen as it is now, where SetDisplayMode uses the recorded desktop size. The
    // new size is stored even if there is no window yet.
    fitClientArea(width, height, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    screenWidth = width;
    screenHeight = height;
}

void videoSetResolution(std::int32_t index)
{
    if (index < 0 || index > 2)
        return;
    // Only records the size; the window and the display change when SetDisplayMode or
    // windowFitToScreen runs.
    screenWidth = resolutionSizes[index][0];
    screenHeight = resolutionSizes[index][1];
}

// Writes the engine's mode list to the debug output and announces mode 0. It selects nothing
// itself: videoModeDialog sets that mode afterwards.
void videoModeSelect()
{
    char line[160];
    const std::int32_t count = renderEngineGetVideoModeCount();
    for (std::int32_t i = 0; i < count; ++i) {
        VideoModeInfo info{};
        if (!renderEngineGetVideoModeInfo(&info, i))
            continue;
        std::snprintf(line, sizeof line, "mode %02d: %lu x %lu x %lu %s\n", i,
                      static_cast<unsigned long>(info.width), static_cast<unsigned long>(info.height),
                      static_cast<unsigned long>(info.depth), (info.flags & 1) ? "(Fullscreen)" : "");
        OutputDebugStringA(line);
    }
    std::snprintf(line, sizeof line, "\nSelecting Mode %02d\n==============\n", 0);
    OutputDebugStringA(line);
}

std::int32_t videoModeDialog()
{
    HWND window = mainWindow();
    // Read before the dialog opens and set again after it, so the choice of size keeps the current
    // subsystem.
    const std::int32_t subSystem = renderEngineGetCurrentSubSystem();
    ShowWindow(window, SW_SHOWMINNOACTIVE);
    const bool scripted = keyScriptDialogKeysLeft() > 0;
    // The driver is installed only if the script has keys left, and removed after any answer so
    // that it does not type into a later dialog.
    if (scripted)
        dialogSetDriver(typeScriptedDialogKey);
    const INT_PTR choice = DialogBoxParamA(appWindow.instance, MAKEINTRESOURCEA(IDD_VIDEOMODE), window,
                                           videoModeDialogProc, static_cast<LPARAM>(resolutionIndex));
    if (scripted)
        dialogSetDriver(nullptr);
    // Only OK ends the dialog with 1. Cancel gives -1, and that or a dialog that could not open
    // stops here with the window still minimised.
    if (choice != 1)
        return 0;
    videoSetResolution(resolutionIndex);
    videoModeSelect();
    if (!renderEngineSetSubSystem(subSystem) || !renderEngineSetVideoMode(0))
        return 0;
    VideoModeInfo info{};
    if (renderEngineGetVideoModeInfo(&info, renderEngineGetCurrentVideoMode())) {
        appParams.width = info.width;
        appParams.height = info.height;
        // A mode that is full screen by itself only sets the flag. Otherwise the user's choice of
        // full screen is carried out by changing the display mode.
        if (info.flags & 1)
            appWindow.exclusiveFullScreen = 1;
        else if (fullScreen)
            SetDisplayMode(1);
    }
    ShowWindow(window, SW_SHOWNORMAL);
    // The device takes the client size when it starts: give the window the
    // chosen size now rather than after the start.
    if (!fullScreen)
        windowFitToScreen(screenWidth, screenHeight);
    return 1;
}

void inputSetMousePosition(std::int32_t x, std::int32_t y)
{
    mouseState.x = x;
    mouseState.y = y;
}

namespace {

// The characters typed for the current frame, taken one by one: typed faster
// than the frames come, none is lost, and none is taken twice.
constexpr std::size_t typedLimit = 64;
std::int32_t typedQueue[typedLimit];
std::size_t typedQueued;
std::uint32_t typedQueueFrame;
std::size_t typedTaken;
// The frame whose last character was given out.
std::uint32_t typedCharGivenFrame = ~0u;

}  // namespace

void inputCharTyped(std::int32_t c)
{
    // The first character of a new frame empties the queue, so one not taken during its own frame
    // is dropped.
    if (typedQueueFrame != frameCounter) {
        typedQueueFrame = frameCounter;
        typedQueued = typedTaken = 0;
    }
    // Past 64 characters in a frame the queue takes no more, though typedChar still follows the
    // newest.
    if (typedQueued < typedLimit)
        typedQueue[typedQueued++] = c;
    typedChar = c;
    typedCharFrame = frameCounter;
}

std::int32_t inputGetTypedChar()
{
    if (typedQueueFrame == frameCounter && typedTaken < typedQueued) {
        // The newest character is also in typedChar, so giving out the last queued one marks it as
        // given. After 'a' and 'b' in one frame, three calls return 'a', 'b' and 0.
        if (++typedTaken == typedQueued)
            typedCharGivenFrame = frameCounter;
        return typedQueue[typedTaken - 1];
    }
    // A character set as the last typed one alone is given once too.
    if (typedCharFrame != frameCounter || typedCharGivenFrame == frameCounter)
        return 0;
    typedCharGivenFrame = frameCounter;
    return typedChar;
}

std::int32_t keyScanCodeFromLParam(LPARAM lParam)
{
    // Bits 16 to 23 hold the scan code and bit 24 marks an extended key: 0x1D with that bit
    // becomes 0x9D. The result stays within 0 to 255, so it can index keyCodeTable directly.
    std::int32_t code = static_cast<std::int32_t>((lParam >> 16) & 0xFF);
    if (lParam & (LPARAM{1} << 24))
        code |= 0x80;
    return code;
}

std::int32_t appKeyboardHandler(std::int32_t event, void* data)
{
    if (!data)
        return 2;
    // The data is a key code, not a scan code; the mask keeps it inside keyState. The return value
    // is 2 whatever happened.
    const std::int32_t key = *static_cast<const std::int32_t*>(data) & 0xFF;
    if (event == appEventKeyDown) {
        keyState[key] = 1;
    } else if (event == appEventKeyUp) {
        keyState[key] = 0;
        lastReleasedKey = key;
    }
    return 2;
}

std::int32_t appMouseHandler(std::int32_t, void*)
{
    return 2;
}

// Cases that return have finished with the message, while those that break also pass it to
// DefWindowProcA for the default handling.
LRESULT mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool online = NetMatch_IsOnline();
    switch (message) {
    case WM_CREATE:
        return 0;

    case WM_DESTROY:
    case WM_CLOSE:
        // Releases the cursor if it was confined. WM_CLOSE does not reach the default handler, so
        // the window is not destroyed here; the program is only asked to quit.
        ClipCursor(nullptr);
        appParams.quitRequested = 1;
        PostQuitMessage(0);
        return 0;

    case WM_MOVE:
        // Puts a full-screen window back at the top left corner whenever something moves it.
        if (fullScreen)
            SetWindowPos(window, nullptr, 0, 0, screenWidth, screenHeight, SWP_NOZORDER);
        return 0;

    case WM_SIZE:
        if (displayModeChanging)
            break;
        if (wParam == SIZE_MINIMIZED) {
            if (!online) {
                appActive = 0;
                appActivated = 0;
            }
            // When the minimising came from elsewhere, the present mode is what the next
            // activation should bring back.
            if (!minimisingSelf)
                restoreFullScreen = fullScreen != 0;
        } else if (wParam == SIZE_RESTORED) {
            if (!online)
                appActive = 1;
            appActivated = 1;
        } else if (wParam == SIZE_MAXIMIZED) {
            if (!online)
                appActive = 1;
            appActivated = 1;
            SetDisplayMode(1);
        }
        return 0;

    case WM_ACTIVATE: {
        char line[64];
        std::snprintf(line, sizeof line, "WM_ACTIVATE: low: %d  high: %d\n", LOWORD(wParam), HIWORD(wParam));
        OutputDebugStringA(line);
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (!online) {
                // WM_TIMER does nothing when it arrives, but a message every 20 ms or so wakes a
                // loop that is waiting for one while the window is inactive.
                SetTimer(window, 1, 20, nullptr);
                windowActive = 0;
            }
        } else {
            KillTimer(window, 1);
            windowActive = 1;
        }
        // The whole wParam is compared, so the minimised flag in its high word must be 0 as well
        // as the low word being 1 or 2.
        if (!IsIconic(window) && (wParam == 1 || wParam == 2) && windowActivatedHook)
            windowActivatedHook();
        return 0;
    }

    case WM_ACTIVATEAPP: {
        char line[48];
        std::snprintf(line, sizeof line, "WM_ACTIVATEAPP: %d\n", static_cast<int>(wParam));
        OutputDebugStringA(line);
        const std::uint8_t active = wParam != 0;
        if (!online)
            appActive = active;
        // Only a change gets through, and the flag is updated first, so a repeated message during
        // the switches below does not start them again.
        if (active != appActivated) {
            appActivated = active;
            if (active) {
                if (restoreFullScreen && !fullScreen) {
                    displayModeChanging = 1;
                    SetDisplayMode(1);
                    displayModeChanging = 0;
                    ShowWindow(window, SW_SHOWNORMAL);
                }
            } else if (fullScreen) {
                // The order matters: note the full screen, give the desktop its mode back, then
                // minimise. Coming back takes the branch above, which restores the mode before it
                // shows the window.
                restoreFullScreen = 1;
                displayModeChanging = 1;
                SetDisplayMode(0);
                displayModeChanging = 0;
                minimisingSelf = 1;
                ShowWindow(window, SW_SHOWMINNOACTIVE);
                minimisingSelf = 0;
            } else {
                restoreFullScreen = 0;
            }
        }
        // The cursor may have moved while another program had the focus, so its position is read
        // afresh.
        POINT cursor{};
        if (GetCursorPos(&cursor) && ScreenToClient(window, &cursor))
            inputSetMousePosition(cursor.x, cursor.y);
        break;
    }

    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Bit 30 means the key was already down, so auto-repeat is skipped and an entry cleared
        // elsewhere stays 0 until a new press.
        if (lParam & (LPARAM{1} << 30))
            return 0;
        // Keys without a code share slot 255. Returning 0 for the system keys also keeps Windows
        // from acting on them, such as opening the menu on Alt; typed characters come separately
        // as WM_CHAR.
        keyState[keyCodeTable[keyScanCodeFromLParam(lParam)]] = 1;
        return 0;

    case WM_KEYUP:
    case WM_SYSKEYUP:
        keyState[keyCodeTable[keyScanCodeFromLParam(lParam)]] = 0;
        return 0;

    case WM_CHAR:
        inputCharTyped(static_cast<std::int32_t>(wParam));
        break;

    case WM_COMMAND:
        if (LOWORD(wParam) == toggleFullScreenCommand) {
            displayToggleFullScreen();
            return 0;
        }
        break;

    case WM_TIMER:
        return 0;

    case WM_MOUSEMOVE:
        if (appActivated && windowActive) {
            const float x = static_cast<float>(GET_X_LPARAM(lParam));
            const float y = static_cast<float>(GET_Y_LPARAM(lParam));
            // The first move only stores the position, since a difference from an unset one would
            // be a jump. After that, going from x 100 to 110 gives dx 10, and each message
            // replaces the last difference.
            if (mouseState.previousKnown) {
                mouseState.dx = x - appWindow.previousMouse[0];
                mouseState.dy = y - appWindow.previousMouse[1];
                mouseState.fx = x;
                mouseState.fy = y;
                mouseState.x = static_cast<std::int32_t>(x);
                mouseState.y = static_cast<std::int32_t>(y);
            } else {
                mouseState.previousKnown = 1;
            }
            appWindow.previousMouse[0] = x;
            appWindow.previousMouse[1] = y;
        }
        return 0;

    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        mouseState.fx = static_cast<float>(GET_X_LPARAM(lParam));
        mouseState.fy = static_cast<float>(GET_Y_LPARAM(lParam));
        mouseState.shift = (wParam & MK_SHIFT) != 0;
        mouseState.control = (wParam & MK_CONTROL) != 0;
        // Captures the mouse so that a release outside the window still arrives; without it the
        // button would seem held down.
        SetCapture(window);
        if (message == WM_LBUTTONDOWN) {
            mouseState.left = mouseState.mirrorLeft = 1;
            mouseState.leftFrame = frameCounter;
        } else if (message == WM_RBUTTONDOWN) {
            mouseState.right = mouseState.mirrorRight = 1;
            mouseState.rightFrame = frameCounter;
        } else {
            mouseState.middle = 1;
        }
        mouseState.x = static_cast<std::int32_t>(mouseState.fx);
        mouseState.y = static_cast<std::int32_t>(mouseState.fy);
        return 0;

    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        ReleaseCapture();
        if (message == WM_LBUTTONUP)
            mouseState.left = mouseState.mirrorLeft = 0;
        else if (message == WM_RBUTTONUP)
            mouseState.right = mouseState.mirrorRight = 0;
        else
            mouseState.middle = 0;
        mouseSetFromLParam(lParam);
        return 0;

    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        mouseSetFromLParam(lParam);
        break;

    case WM_MOUSEWHEEL:
        // Each message counts as one step whatever its size, so a delta of 240 adds 1 just as 120
        // does. The steps add up until something else resets them.
        mouseState.wheel += GET_WHEEL_DELTA_WPARAM(wParam) < 0 ? -1 : 1;
        return 0;

    case WM_SIZING: {
        const RECT* proposed = reinterpret_cast<const RECT*>(lParam);
        // Applies the proposed outer size at once and leaves the position alone.
        if (proposed)
            SetWindowPos(window, nullptr, 0, 0, proposed->right - proposed->left, proposed->bottom - proposed->top,
                         SWP_NOMOVE | SWP_NOZORDER);
        return 0;
    }

    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void mainDispatchMessage(MSG& msg)
{
    // Accelerators come first, so Alt+Enter turns into a WM_COMMAND and is not dispatched as a key
    // too. For other messages TranslateMessage makes the WM_CHAR that inputCharTyped depends on.
    if (!TranslateAcceleratorA(msg.hwnd, accelerators(), &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
