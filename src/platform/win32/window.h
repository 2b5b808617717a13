// Window classes and windows.
//
// A top-level window is an SDL window, made with OpenGL support and hidden until
// it is shown. Its client area is the SDL window's content; the frame and
// caption belong to the window manager, so a window's rectangle is its client
// area on the screen and AdjustWindowRectEx leaves a rectangle as it is. While
// the display is in a full-screen mode (ChangeDisplaySettingsA), a window with
// no caption that covers the screen shows full screen; see display.h.
//
// Windows belong to the thread that creates them, which must be the one that
// runs the message loop; only PostMessageA and PostQuitMessage may be called
// from other threads.
#pragma once

#include "platform/win32/types.h"

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;  // button double-clicks reach the window as DBLCLK messages
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_BYTEALIGNWINDOW = 0x2000;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// GetWindowLongA / SetWindowLongA.
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_ID = -12;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos flags.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// What WM_CREATE's lParam points to.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// Class names compare without regard to case. Extra class and window bytes are
// not kept.
ATOM RegisterClassA(const WNDCLASSA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);

// Sends WM_CREATE, then WM_SIZE and WM_MOVE; a WM_CREATE result of -1 destroys
// the window and gives null. WS_VISIBLE shows the window at the end.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY, destroys the children, drops the window's timers and
// queued messages.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// Returns whether the window was visible before. A change of size or state
// reaches the window procedure at once as WM_SIZE (and WM_MOVE), as it does
// for SetWindowPos and a style change.
BOOL ShowWindow(HWND window, int command);
// Sends WM_PAINT at once when the window needs painting.
BOOL UpdateWindow(HWND window);
// Marks the window (every window for null) as needing WM_PAINT. The whole
// client area is always painted.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);

// A top-level window of the class (and title, when given). With no title, the
// search also covers another running copy of this program: a window class is
// claimed per user for the process that first looks for it and finds none (see
// instance.h), and a window that another process holds comes back as a handle
// that only answers the calls of a single-instance check (IsIconic,
// GetWindowThreadProcessId, GetLastActivePopup, and ShowWindow,
// BringWindowToTop and SetForegroundWindow, which ask that process to bring its
// window forward).
HWND FindWindowA(LPCSTR className, LPCSTR windowName);

// An iconic window's client rectangle is empty.
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
// The frame is the window manager's: the rectangle stays as it is.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
// Position and size are those of the client area; z-order is left to the
// window manager.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

// GWL_STYLE reads WS_VISIBLE, WS_MINIMIZE and WS_MAXIMIZE from the window's
// state. Setting it applies WS_CAPTION (a title bar and border, or none),
// WS_THICKFRAME (resizable), WS_VISIBLE and WS_MAXIMIZE; minimising and
// restoring from it are ShowWindow's. The result is the previous style.
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);

BOOL IsIconic(HWND window);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND window);
BOOL BringWindowToTop(HWND window);
HWND GetLastActivePopup(HWND window);
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
HWND SetFocus(HWND window);
HWND GetFocus();

// WM_CLOSE destroys the window; WM_PAINT marks it painted; the rest give 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Mouse capture keeps mouse messages coming while a button is held outside the
// window, where the desktop allows it.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
// Confines the cursor to a screen rectangle; null frees it.
BOOL ClipCursor(const RECT* rect);
// The display count: the cursor shows while it is 0 or more.
int ShowCursor(BOOL show);
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
BOOL ClientToScreen(HWND window, POINT* point);
