/*
 * Keeps a window's state in memory: what is asked of the handle arrives here as host calls, which
 * log the request and then change the state that later queries read. A test's own resizeClient
 * changes the client area without a log entry.
 */
#include "support/fake_window.h"

FakeWindow::FakeWindow(LONG clientWidth, LONG clientHeight, WNDPROC procedure)
    : client{0, 0, clientWidth, clientHeight}
{
    hwnd_ = windowCreateOnHost(this, WS_POPUP | WS_VISIBLE, procedure);
}

FakeWindow::~FakeWindow()
{
    DestroyWindow(hwnd_);
}

void FakeWindow::resizeClient(LONG width, LONG height)
{
    client.right = client.left + width;
    client.bottom = client.top + height;
}

void FakeWindow::setStyle(DWORD style)
{
    stylesSet.push_back(style);
    isVisible = (style & WS_VISIBLE) != 0;
    isMaximised = (style & WS_MAXIMIZE) != 0;
}

void FakeWindow::setClientRect(const RECT& rect)
{
    clientRectsSet.push_back(rect);
    client = rect;
}

void FakeWindow::show(int command)
{
    showCommands.push_back(command);
    switch (command) {
    case SW_HIDE:
        isVisible = false;
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        isVisible = true;
        // isMaximised is left alone, so a maximised window stays so underneath.
        isIconic = true;
        break;
    case SW_SHOWMAXIMIZED:
        isVisible = true;
        isIconic = false;
        isMaximised = true;
        break;
    case SW_SHOW:
    case SW_SHOWNA:
        // Only shows: a minimised window stays minimised, unlike in the default case.
        isVisible = true;
        break;
    default:
        isVisible = true;
        isIconic = false;
        isMaximised = false;
        break;
    }
}
