// The hidden window and GL device a drawing benchmark runs in.
#pragma once

#include "platform/d3d8/gl_device.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"

namespace benchwindow {

// Starts video, installs the GL device and opens a borderless window of the
// given size; null when any of it fails.
inline HWND open(const char* className, int width, int height)
{
    if (!win32VideoStart())
        return nullptr;
    glDeviceInstall();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, className, "bench", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                           nullptr);
}

inline void close(HWND window, const char* className)
{
    if (window)
        DestroyWindow(window);
    UnregisterClassA(className, nullptr);
    glDeviceUninstall();
}

}  // namespace benchwindow
