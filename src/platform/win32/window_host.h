// What stands behind a window: the SDL window of a real one, or a double in
// tests. The window calls (GetClientRect, IsIconic, GetWindowLongA,
// SetWindowLongA, SetWindowPos, ShowWindow ...) read and change a window
// through its host, so code that calls them can be tested on a window whose
// client size, minimised state and style the test controls.
#pragma once

#include <SDL.h>

#include "platform/win32/types.h"

class WindowHost {
public:
    virtual ~WindowHost() = default;
    // The client area on the screen: left and top its corner, right and bottom
    // one past its last pixel.
    virtual RECT clientRect() = 0;
    virtual bool iconic() = 0;
    virtual bool maximised() = 0;
    virtual bool visible() = 0;
    // A new window style: WS_CAPTION, WS_THICKFRAME, WS_VISIBLE and
    // WS_MAXIMIZE take effect; WS_MINIMIZE does not (see SetWindowLongA).
    virtual void setStyle(DWORD style) = 0;
    // Moves and sizes the client area (screen coordinates).
    virtual void setClientRect(const RECT& rect) = 0;
    // One of the SW_ commands of ShowWindow.
    virtual void show(int command) = 0;
};

// A window standing on a host that the caller keeps alive until DestroyWindow.
// It has no class; messages sent to it go to `procedure` when one is given.
HWND windowCreateOnHost(WindowHost* host, DWORD style, LRESULT (*procedure)(HWND, UINT, WPARAM, LPARAM));

// The SDL window of a top-level window; null for any other handle. The OpenGL
// device makes its context on it.
SDL_Window* windowSdlWindow(HWND window);

// Called before each SDL window is made, after the default OpenGL attributes
// (8 bits per colour, 24-bit depth, 8-bit stencil, double buffered) are set,
// so that the OpenGL device can ask for the pixel format it needs.
void windowSetGlConfigure(void (*configure)());

// In a desktop full-screen mode the client area keeps the program's screen size
// and is shown scaled to the display: this is the rectangle, inside an output
// of outerWidth by outerHeight pixels, that it fills, keeping its proportions
// and centred. The OpenGL device presents into it and mouse positions are
// mapped back through it.
RECT windowFitRect(int clientWidth, int clientHeight, int outerWidth, int outerHeight);
