// Shared between the window, message, display and dialog parts of this layer.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/messages.h"
#include "platform/win32/window.h"
#include "platform/win32/window_host.h"

struct DialogTemplate;

enum class WindowKind {
    Sdl,     // a top-level window on an SDL window
    Hosted,  // on a host that the caller owns (windowCreateOnHost)
    Plain,   // child windows and dialogs: state only
    Remote,  // another process's window found by FindWindowA
};

// A control of a running dialog: its window, its item in the template and
// where it stands in the dialog's client area.
struct DialogControl {
    HWND window = nullptr;
    int item = 0;
    RECT rect{};
};

struct DialogRun {
    const DialogTemplate* dialogTemplate = nullptr;
    INT_PTR (*procedure)(HWND, UINT, WPARAM, LPARAM) = nullptr;
    bool ended = false;
    INT_PTR result = -1;
    std::vector<DialogControl> controls;
    // The button the mouse went down on, and whether it is still over it.
    HWND pressed = nullptr;
    bool pressedInside = false;
};

struct WindowObject {
    WindowKind kind = WindowKind::Plain;
    std::string className;
    UINT classStyle = 0;
    WNDPROC procedure = nullptr;
    std::string text;  // Windows-1252
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    int controlId = 0;
    DWORD threadId = 0;
    WindowHost* host = nullptr;
    std::unique_ptr<WindowHost> ownedHost;
    bool destroying = false;
    bool paintPending = false;
    // The last WM_SIZE and WM_MOVE that went out, so that each change is told once.
    int lastSizeType = -1;
    LONG lastWidth = -1;
    LONG lastHeight = -1;
    bool positionKnown = false;
    LONG lastX = 0;
    LONG lastY = 0;
    // Buttons and dialogs.
    UINT check = 0;
    DialogRun* dialog = nullptr;
    // Remote windows: the process that holds the window.
    DWORD remoteProcess = 0;
};

// The live window of a handle; null (and ERROR_INVALID_WINDOW_HANDLE) for
// anything else.
WindowObject* windowGet(HWND window);
// Live windows, in the order they were made.
std::vector<HWND> windowList();
bool windowIsTopLevel(HWND window);
HWND windowFromSdlId(Uint32 windowId);
// A window without SDL behind it (dialogs and their controls).
HWND windowCreatePlain(const char* className, const std::string& text, DWORD style, HWND parent, int id,
                       const RECT& rect);

// A dialog's own top-level window: an SDL window without OpenGL, centred on
// the screen, hidden until shown, whose client area is width x height.
HWND windowCreateDialogFrame(const std::string& title, int width, int height, WNDPROC procedure);
// While a modal dialog runs, the keys no window claims go to it (null ends it).
void windowSetModal(HWND window);

// SDL window events: state, WM_SIZE / WM_MOVE / WM_PAINT / activation / close.
void windowOnSdlWindowEvent(const SDL_WindowEvent& event);
// The keyboard's window: the active one, else the first visible top-level one.
HWND windowKeyboardTarget();
// Raises the windows of the classes this process claimed (another copy asked).
void windowRaiseClaimed();
// Client coordinates of an SDL window position, and back.
POINT windowClientFromSdl(HWND window, int x, int y);
// Re-applies full screen after a display change; false when a window could not
// follow it.
bool windowApplyDisplay();

// The message queue's side.
void messagesQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void messagesForgetWindow(HWND window);
// The cursor as the last mouse event left it, in screen coordinates.
POINT messagesCursorPosition();
// The modifier keys (KMOD_) as they were when this key message came.
Uint16 messagesKeyModifiers(const MSG& message);
void messagesSetCursorPosition(POINT screen);
// A real display, not the offscreen or dummy video driver.
bool win32VideoHasDisplay();

// The display's side.
// True while a full-screen mode is set; its size and refresh rate.
bool displayFullScreenMode(LONG* width, LONG* height, DWORD* refresh);
bool displayModeSwitching();
// The screen that windows see.
void displayScreenSize(LONG* width, LONG* height);

// Resources.
const DialogTemplate* resourceFindDialog(LPCSTR name);

struct AcceleratorTable {
    std::vector<ACCEL> entries;
};
