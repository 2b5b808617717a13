// The message queue of the window thread.
//
// SDL events become window messages when the queue is read: focus changes
// become WM_ACTIVATEAPP and WM_ACTIVATE, minimise, maximise and restore WM_SIZE,
// moves WM_MOVE, exposure WM_PAINT, a close request WM_CLOSE (SIGINT and SIGTERM,
// quit_signal.h, ask every top-level window to close), keys WM_KEYDOWN / WM_SYSKEYDOWN /
// WM_KEYUP / WM_SYSKEYUP with the set-1 scan code in lParam (keys.h), typed text
// WM_CHAR in the Windows-1252 code page (codepage.h), and the mouse WM_MOUSEMOVE,
// button and wheel messages in client coordinates.
//
// Messages are read in this order: posted messages, WM_QUIT, input and window
// events in the order they came, WM_PAINT, WM_TIMER.
#pragma once

#include <SDL.h>

#include "platform/win32/types.h"

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// WM_ACTIVATE, low word of wParam.
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

// WM_SIZE wParam.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// Mouse message wParam.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr int WHEEL_DELTA = 120;

constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM wParam)
{
    return static_cast<SHORT>(HIWORD(wParam));
}

// PeekMessageA flags.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// A null window takes messages of every window and those posted to none.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits for a message; 0 for WM_QUIT, -1 for a bad argument.
BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax);
// A key-down's typed text follows it as WM_CHAR messages; Backspace, Tab,
// Return and Escape give characters 8, 9, 13 and 27.
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
// Returns at once when a message is waiting; otherwise sleeps until an SDL
// event, a posted message or a due timer wakes it.
BOOL WaitMessage();
void PostQuitMessage(int exitCode);
// Ends a wait of the queue's thread from any thread, as a posted message
// would, without posting one.
void messagesWake();
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once, on the calling thread.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// WM_TIMER comes when the queue has nothing else, at most once per period
// (missed periods are not made up). A procedure, when given, is called by
// DispatchMessageA instead of the window procedure.
using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD time);
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

// Accelerator entries (resources.h loads a table).
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};

// A key-down that matches an entry of the table (virtual key, and exactly the
// Alt, Ctrl and Shift keys the entry names) sends WM_COMMAND with the entry's
// command in the low word and 1 in the high word to the window, and returns
// non-zero; the caller then does not translate or dispatch the key. An
// auto-repeated key-down does not fire again.
int TranslateAcceleratorA(HWND window, HACCEL table, MSG* message);

// Starts SDL's video and events if they are not running; false when they
// cannot start. The window functions call it as they need it.
bool win32VideoStart();
// The end of the process's use of the window system: SDL's video and events
// stop and OpenGL is unloaded, and the threads they ran (the software
// renderer's among them) end with them. Only when no window is left; SDL
// can start again after it.
void win32VideoStop();

// Every SDL event that the queue takes in is shown first to the listeners (on
// the window thread), for the input devices that read events of their own.
using SdlEventListener = void (*)(const SDL_Event& event, void* context);
void messagesAddSdlListener(SdlEventListener listener, void* context);
void messagesRemoveSdlListener(SdlEventListener listener, void* context);

// Called each time WaitMessage is about to sleep (diagnostics and tests).
using MessageWaitObserver = void (*)(void* context);
void messagesSetWaitObserver(MessageWaitObserver observer, void* context);
