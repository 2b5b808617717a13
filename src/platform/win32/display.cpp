/*
 * Answers the Win32 display mode calls from SDL's first display and one shared record of the mode
 * in force. ChangeDisplaySettingsA is the only function here that changes that record: it
 * validates a request, stores the new state and has windowApplyDisplay act on it. The queries use
 * the record while it says full screen and otherwise ask SDL for the desktop mode afresh.
 */
#include "platform/win32/display.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/messages.h"
#include "platform/win32/window_internal.h"

namespace {

constexpr const char* deviceName = "\\\\.\\DISPLAY1";

struct Mode {
    LONG width;
    LONG height;
    DWORD bits;
    DWORD refresh;
};

// mode counts only while fullScreen is set; readers check the flag first.
struct DisplayState {
    bool fullScreen = false;
    Mode mode{};
};

DisplayState& display()
{
    static DisplayState state;
    return state;
}

DWORD bitsOf(Uint32 format)
{
    // A 24-bit format is reported as 32, as is an unknown one; RGB565 gives 16.
    if (format == SDL_PIXELFORMAT_UNKNOWN || SDL_BYTESPERPIXEL(format) == 4 || SDL_BITSPERPIXEL(format) >= 24)
        return 32;
    return SDL_BITSPERPIXEL(format);
}

DWORD refreshOf(int hertz)
{
    // SDL reports 0 when the rate is unspecified, which becomes 60.
    return hertz > 0 ? static_cast<DWORD>(hertz) : 60;
}

bool desktopMode(Mode* out)
{
    if (!win32VideoStart())
        return false;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) != 0 || m.w <= 0 || m.h <= 0)
        return false;
    *out = {m.w, m.h, bitsOf(m.format), refreshOf(m.refresh_rate)};
    return true;
}

std::vector<Mode> modeList()
{
    std::vector<Mode> modes;
    if (!win32VideoStart())
        return modes;
    const auto add = [&modes](const Mode& m) {
        // SDL modes that differ only in pixel format look alike once reduced to a depth, so
        // duplicates are dropped. The order is otherwise SDL's, and EnumDisplaySettingsA uses it
        // for its mode numbers.
        for (const Mode& known : modes) {
            if (known.width == m.width && known.height == m.height && known.bits == m.bits &&
                known.refresh == m.refresh)
                return;
        }
        modes.push_back(m);
    };
    // On failure the count is negative and the loop does not run.
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0)
            add({m.w, m.h, bitsOf(m.format), refreshOf(m.refresh_rate)});
    }
    // Some drivers list nothing: the desktop's own mode is always there.
    Mode desktop;
    if (desktopMode(&desktop))
        add(desktop);
    return modes;
}

void fill(DEVMODEA* out, const Mode& m)
{
    std::memset(out->dmDeviceName, 0, sizeof out->dmDeviceName);
    // The array was cleared and one byte is held back, so the name stays terminated.
    std::strncpy(out->dmDeviceName, deviceName, sizeof out->dmDeviceName - 1);
    out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
    out->dmBitsPerPel = m.bits;
    out->dmPelsWidth = static_cast<DWORD>(m.width);
    out->dmPelsHeight = static_cast<DWORD>(m.height);
    out->dmDisplayFlags = 0;
    out->dmDisplayFrequency = m.refresh;
}

// Compares the size only; depth and refresh rate are ignored.
bool modeAvailable(LONG width, LONG height)
{
    for (const Mode& m : modeList()) {
        if (m.width == width && m.height == height)
            return true;
    }
    return false;
}

}  // namespace

bool displayFullScreenMode(LONG* width, LONG* height, DWORD* refresh)
{
    const DisplayState& s = display();
    // When this returns false, the outputs are left untouched.
    if (!s.fullScreen)
        return false;
    *width = s.mode.width;
    *height = s.mode.height;
    *refresh = s.mode.refresh;
    return true;
}

bool displayModeSwitching()
{
    const char* value = std::getenv("ZEPT_DISPLAY_MODESWITCH");
    return value && std::strcmp(value, "1") == 0;
}

void displayScreenSize(LONG* width, LONG* height)
{
    const DisplayState& s = display();
    Mode m{};
    if (s.fullScreen)
        m = s.mode;
    else if (!desktopMode(&m))
        m = {0, 0, 0, 0};
    *width = m.width;
    *height = m.height;
}

int GetSystemMetrics(int index)
{
    LONG width = 0;
    LONG height = 0;
    switch (index) {
    case SM_CXSCREEN:
        displayScreenSize(&width, &height);
        return width;
    case SM_CYSCREEN:
        displayScreenSize(&width, &height);
        return height;
    default:
        return 0;
    }
}

BOOL EnumDisplaySettingsA(LPCSTR device, DWORD modeNumber, DEVMODEA* mode)
{
    // A null or empty device name means the one display; a given name is compared without regard
    // to case.
    if (!mode || (device && *device && strcasecmp(device, deviceName) != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Mode m{};
    // In full screen the current settings are the chosen mode, while the registry settings still
    // give the desktop's.
    if (modeNumber == ENUM_CURRENT_SETTINGS && display().fullScreen) {
        m = display().mode;
    } else if (modeNumber == ENUM_CURRENT_SETTINGS || modeNumber == ENUM_REGISTRY_SETTINGS) {
        if (!desktopMode(&m)) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
    } else {
        const std::vector<Mode> modes = modeList();
        // The first number past the end fails, which ends a caller's loop counting up from 0.
        if (modeNumber >= modes.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return FALSE;
        }
        m = modes[modeNumber];
    }
    fill(mode, m);
    return TRUE;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags)
{
    if (flags & ~(CDS_UPDATEREGISTRY | CDS_TEST | CDS_FULLSCREEN))
        return DISP_CHANGE_FAILED;
    Mode desktop;
    if (!desktopMode(&desktop))
        return DISP_CHANGE_FAILED;
    DisplayState next;
    // A null mode means back to the desktop, which contradicts CDS_FULLSCREEN.
    if (!mode) {
        if (flags & CDS_FULLSCREEN)
            return DISP_CHANGE_FAILED;
        next = {false, desktop};
    } else {
        const DisplayState& now = display();
        // Members not flagged in dmFields keep their value from the mode in force.
        Mode m = now.fullScreen ? now.mode : desktop;
        if (mode->dmFields & DM_PELSWIDTH)
            m.width = static_cast<LONG>(mode->dmPelsWidth);
        if (mode->dmFields & DM_PELSHEIGHT)
            m.height = static_cast<LONG>(mode->dmPelsHeight);
        if (mode->dmFields & DM_BITSPERPEL)
            m.bits = mode->dmBitsPerPel;
        if (mode->dmFields & DM_DISPLAYFREQUENCY)
            m.refresh = mode->dmDisplayFrequency;
        if (m.width <= 0 || m.height <= 0 || m.width > 16384 || m.height > 16384)
            return DISP_CHANGE_FAILED;
        if (m.bits != 16 && m.bits != 24 && m.bits != 32)
            return DISP_CHANGE_FAILED;
        // Asking for the desktop's own size without CDS_FULLSCREEN leaves full screen, whatever
        // the depth or rate. On a 1920 x 1080 desktop, 640 x 480 goes full screen even without the
        // flag.
        const bool isDesktop = !(flags & CDS_FULLSCREEN) && m.width == desktop.width && m.height == desktop.height;
        next = isDesktop ? DisplayState{false, desktop} : DisplayState{true, m};
        // The size must be one the display lists only when real mode switching is turned on.
        if (next.fullScreen && displayModeSwitching() && !modeAvailable(m.width, m.height))
            return DISP_CHANGE_FAILED;
    }
    // A test ends here, after the checks and before any state changes.
    if (flags & CDS_TEST)
        return DISP_CHANGE_SUCCESSFUL;
    // windowApplyDisplay takes no arguments, so the new state has to be stored before the call. If
    // it fails, the old state is put back and applied again.
    const DisplayState previous = display();
    display() = next;
    if (!windowApplyDisplay()) {
        display() = previous;
        windowApplyDisplay();
        return DISP_CHANGE_FAILED;
    }
    return DISP_CHANGE_SUCCESSFUL;
}
