// The main window and the video mode: the application parameters, the
// activation flags that decide whether frames run, the display switch between
// window and full screen, the video-mode dialog of the engine start, and what
// the window procedure records of keys, mouse and typed characters.
#pragma once

#include <cstdint>

#include "platform/win32/display.h"
#include "platform/win32/types.h"

extern std::int32_t screenWidth;      // 640 at start
extern std::int32_t screenHeight;     // 480 at start
extern std::int32_t fullScreen;       // 1 at start; setting "FullScreen"
extern std::int32_t resolutionIndex;  // 0 640x480, 1 800x600, 2 1024x768; setting "Resolution"

// The product title: the window's title and the settings file's section.
extern const char* const appTitle;
constexpr const char* mainWindowClassName = "EngineAppClass_ZEPTPC";

// The engine-side input handlers: (event, data) with data pointing to the
// key code; they return 2.
using AppEventHandler = std::int32_t (*)(std::int32_t event, void* data);
constexpr std::int32_t appEventKeyDown = 21;
constexpr std::int32_t appEventKeyUp = 22;

struct AppWindow {
    HWND window;
    HINSTANCE instance;
    std::int32_t exclusiveFullScreen;  // the engine's video mode is an exclusive full-screen mode
    float previousMouse[2];
};

struct AppParams {
    const char* title;
    std::int32_t width;
    std::int32_t height;
    std::int32_t refreshRate;
    std::int32_t quitRequested;
    AppWindow* window;
    AppEventHandler keyboardHandler;
    std::int32_t keyboardHandlerCount;
    AppEventHandler mouseHandler;
    std::int32_t mouseHandlerCount;
};

extern AppParams appParams;
extern AppWindow appWindow;

// Frames run only while appActive and windowActive are both set.
extern std::uint8_t appActive;     // 1 at start
extern std::uint8_t appActivated;  // 1 at start
extern std::int32_t windowActive;  // 1 at start
// 1 from just before the settings are read until the message loop ends.
extern std::int32_t gameRunning;
extern std::uint8_t restoreFullScreen;
extern std::uint8_t minimisingSelf;
extern std::uint8_t displayModeChanging;

// The desktop's mode, saved when the window class is registered, and the
// full-screen modes by resolution index.
extern DEVMODEA desktopMode;
extern DEVMODEA displayModeTable[3];

// Scan code (bit 7 for an extended key) to key code; 255 for no key.
extern const std::int32_t keyCodeTable[256];
// Key-down flags by key code.
extern std::int32_t keyState[256];
extern std::int32_t lastReleasedKey;

struct MouseState {
    std::int32_t x, y;  // cursor position
    float fx, fy;
    float dx, dy;  // the last move
    std::int32_t left, right, middle;
    // Left and right mirrored with the frame counter of the press.
    std::int32_t mirrorLeft, mirrorRight;
    std::uint32_t leftFrame, rightFrame;
    std::int32_t shift, control;  // of the last button message
    std::int32_t wheel;
    std::int32_t previousKnown;
};
extern MouseState mouseState;

// The last WM_CHAR's character and the frame counter it came at; the window
// procedure hands each character to inputCharTyped.
extern std::int32_t typedChar;
extern std::uint32_t typedCharFrame;
void inputCharTyped(std::int32_t c);
// The next character typed for the current frame and not yet taken, else 0:
// each character typed is taken once, however many come in one frame.
std::int32_t inputGetTypedChar();

// Called when the window is activated (not minimised): the input devices,
// once made, set it to acquire themselves again.
extern void (*windowActivatedHook)();

// Clears the parameters and sets the defaults; 1.
std::int32_t skeletonSetDefaults();
// Saves the desktop mode, builds the mode table and registers the class; the
// class atom, 0 on failure.
ATOM mainWindowRegister(HINSTANCE instance);
// The main window (a pop-up of no size) or null.
HWND mainWindowCreate(HINSTANCE instance);
LRESULT mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void displayModesBuild();
// Full screen (non-zero) or the desktop; 1 on success, 0 when the display
// cannot change, which leaves fullScreen as it was.
std::int32_t SetDisplayMode(std::int32_t full);
std::int32_t displayToggleFullScreen();
// Client area w by h, centred on the screen; then the screen size.
void windowFitToScreen(std::int32_t width, std::int32_t height);
void videoSetResolution(std::int32_t index);
// The video-mode choice of the engine start: 1 to go on, 0 to give up.
std::int32_t videoModeDialog();
void videoModeSelect();
void inputSetMousePosition(std::int32_t x, std::int32_t y);
std::int32_t keyScanCodeFromLParam(LPARAM lParam);
std::int32_t appKeyboardHandler(std::int32_t event, void* data);
// The mouse's engine-side handler: the window procedure keeps the mouse
// state, so it only answers.
std::int32_t appMouseHandler(std::int32_t event, void* data);
// A message of a pump inside a load or a wait, with the accelerators.
void mainDispatchMessage(MSG& msg);
