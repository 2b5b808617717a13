// A shown top-level window whose procedure records every message, and the
// game's message loop to feed it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/messages.h"
#include "platform/win32/window.h"
#include "platform/win32/window_host.h"

// One call of the window procedure, with its arguments as they came. An lParam that is a pointer
// may no longer be valid once the call has returned.
struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class WindowTest : public ::testing::Test {
protected:
    // Static because the window procedure is a plain function with no fixture object to reach. It
    // is therefore shared by the tests and cleared in SetUp and TearDown.
    inline static std::vector<Received> received;
    inline static const char* const className = "ZeptTestWindow";

    // Returning 0 lets WM_CREATE succeed and keeps WM_CLOSE from destroying the window, which
    // DefWindowProcA would do.
    static LRESULT record(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        received.push_back({window, message, wParam, lParam});
        // Paint is taken care of; a close is only recorded.
        return message == WM_PAINT ? DefWindowProcA(window, message, wParam, lParam) : 0;
    }

    // Read in SetUp, after construction, so a derived fixture can override it to get another class
    // style.
    virtual UINT classStyle() const { return 0; }

    void SetUp() override
    {
        ASSERT_TRUE(win32VideoStart());
        WNDCLASSA windowClass{};
        windowClass.style = classStyle();
        windowClass.lpfnWndProc = record;
        windowClass.lpszClassName = className;
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        window = CreateWindowExA(0, className, "Test", WS_POPUP, 100, 50, 320, 240, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOWDEFAULT);
        // Delivers what creating and showing caused, and the log is then emptied, so a test sees
        // only the messages it provokes itself.
        pumpAll();
        received.clear();
    }

    void TearDown() override
    {
        // A test may have destroyed the window already. The window has to go before its class, as
        // a class with a window cannot be unregistered, and the next SetUp registers the same name
        // again.
        if (IsWindow(window))
            DestroyWindow(window);
        UnregisterClassA(className, nullptr);
        pumpAll();
        received.clear();
    }

    Uint32 sdlId() const { return SDL_GetWindowID(windowSdlWindow(window)); }

    // The game's loop: accelerators, then translate and dispatch. Exit codes of
    // WM_QUIT are collected.
    void pumpAll(HACCEL accelerators = nullptr)
    {
        MSG msg;
        // The bound of 10000 ends the loop even if handling messages keeps producing new ones.
        for (int guard = 0; guard < 10000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD); ++guard) {
            if (msg.message == WM_QUIT) {
                // The loop goes on after a quit, so messages queued behind it are still delivered.
                quitCodes.push_back(static_cast<int>(msg.wParam));
                continue;
            }
            // A keystroke that was turned into a command must not be dispatched as a key as well.
            if (accelerators && TranslateAcceleratorA(msg.hwnd, accelerators, &msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    // What the window received since the last call, of the given kinds (all
    // when none given).
    std::vector<Received> take(std::initializer_list<UINT> kinds = {})
    {
        // Pumping first means events pushed just before the call are included.
        pumpAll();
        std::vector<Received> result;
        for (const Received& r : received) {
            bool wanted = kinds.size() == 0;
            for (UINT k : kinds)
                wanted = wanted || r.message == k;
            if (wanted)
                result.push_back(r);
        }
        // Drops the whole log, including messages of kinds that were not asked for. To check two
        // kinds from one action, ask for both in one call.
        received.clear();
        return result;
    }

    void pushWindowEvent(Uint8 event, int data1 = 0, int data2 = 0)
    {
        // The push helpers only queue an event; it reaches the window procedure at the next
        // pumpAll or take.
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = sdlId();
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    void pushKey(SDL_Scancode code, bool down, Uint16 mods = 0, bool repeat = false)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = sdlId();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = code;
        // The modifiers are given with the event and do not follow from earlier key events, so a
        // test must pass them each time.
        e.key.keysym.mod = mods;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    void pushText(const char* utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = sdlId();
        // Cuts text that does not fit the event's fixed buffer and keeps the terminating zero.
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    HWND window = nullptr;
    // Exit codes from WM_QUIT in order of arrival; take and TearDown leave them alone.
    std::vector<int> quitCodes;
};
