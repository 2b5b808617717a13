// A window for tests of code that calls the window functions. Its handle works
// with GetClientRect, GetWindowRect, IsIconic, GetWindowLongA, SetWindowLongA,
// SetWindowPos, ShowWindow and the rest, which read and change this record
// instead of a real window: a test sets the client size, the minimised and
// maximised state and the style, and reads back what the code asked for.
#pragma once

#include <vector>

#include "platform/win32/window.h"
#include "platform/win32/window_host.h"

class FakeWindow : public WindowHost {
public:
    explicit FakeWindow(LONG clientWidth = 640, LONG clientHeight = 480, WNDPROC procedure = nullptr);
    ~FakeWindow() override;
    FakeWindow(const FakeWindow&) = delete;
    FakeWindow& operator=(const FakeWindow&) = delete;

    HWND hwnd() const { return hwnd_; }

    // The window's state.
    RECT client;  // screen coordinates of the client area
    bool isIconic = false;
    bool isMaximised = false;
    bool isVisible = true;
    void resizeClient(LONG width, LONG height);

    // What the code under test asked for, in order.
    std::vector<DWORD> stylesSet;
    std::vector<RECT> clientRectsSet;
    std::vector<int> showCommands;

    RECT clientRect() override { return client; }
    bool iconic() override { return isIconic; }
    bool maximised() override { return isMaximised; }
    bool visible() override { return isVisible; }
    void setStyle(DWORD style) override;
    void setClientRect(const RECT& rect) override;
    void show(int command) override;

private:
    HWND hwnd_ = nullptr;
};
