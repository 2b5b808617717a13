/*
 * Drives the message queue with made-up SDL events, posted messages, timers and signals, and
 * checks what a Win32 style loop gets out of it. Many tests push events and collect with take()
 * what reached the window procedure, filtered by message. Others call PeekMessageA step by step,
 * where removal, translation or dispatch is itself the subject. The accelerator tests pump through
 * a loaded table. The waiting tests use an observer that reports when the queue goes to sleep, so
 * that a second thread acts only then, and the signal tests build on them. Queue and key state
 * carry over between the steps of a test.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <condition_variable>
#include <mutex>
#include <iterator>
#include <string>
#include <thread>

#include "platform/win32/instance.h"
#include "platform/win32/keys.h"
#include "platform/win32/messages.h"
#include "platform/win32/quit_signal.h"
#include "platform/win32/resources.h"
#include "support/temp_dir.h"
#include "window_fixture.h"

namespace {

// The scan code as the game's window procedure reads it from lParam.
int gameScanCode(LPARAM lParam)
{
    // Bit 24 is folded back in as 0x80: Up arrives as 0x48 with bit 24 set and reads as 0xC8.
    return static_cast<int>(((lParam >> 16) & 0xFF) | ((lParam & (LPARAM{1} << 24)) ? 0x80 : 0));
}

bool bit(LPARAM lParam, int n)
{
    return (lParam >> n) & 1;
}

using KeyMessages = WindowTest;

TEST_F(KeyMessages, CarryScanCodeExtendedBitAltAndRepeat)
{
    struct Case {
        const char* name;
        SDL_Scancode key;
        Uint16 mods;
        bool repeat;
        UINT message;
        WPARAM virtualKey;
        int scan;  // bits 16-23, with 0x80 for bit 24
        bool altBit;
    };
    // Message kind and Alt bit don't always go together. F10 is a system key with the bit clear,
    // and AltGr, seen as right Alt with left Control, gives an ordinary WM_KEYDOWN with the bit
    // set. Num Lock and Pause read the other way round from their key table codes, 0x45 and 0xC5,
    // because the extended flag is exchanged in messages.
    const Case cases[] = {
        {"letter", SDL_SCANCODE_A, 0, false, WM_KEYDOWN, 'A', 0x1E, false},
        {"digit", SDL_SCANCODE_7, 0, false, WM_KEYDOWN, '7', 0x08, false},
        {"function key", SDL_SCANCODE_F12, 0, false, WM_KEYDOWN, 0x7B, 0x58, false},
        {"arrow is extended", SDL_SCANCODE_UP, 0, false, WM_KEYDOWN, VK_UP, 0xC8, false},
        {"keypad enter is extended", SDL_SCANCODE_KP_ENTER, 0, false, WM_KEYDOWN, VK_RETURN, 0x9C, false},
        {"right control is extended", SDL_SCANCODE_RCTRL, KMOD_RCTRL, false, WM_KEYDOWN, VK_CONTROL, 0x9D, false},
        {"keypad digit", SDL_SCANCODE_KP_4, 0, false, WM_KEYDOWN, VK_NUMPAD0 + 4, 0x4B, false},
        {"alt is a system key", SDL_SCANCODE_LALT, KMOD_LALT, false, WM_SYSKEYDOWN, VK_MENU, 0x38, true},
        {"alt combination", SDL_SCANCODE_X, KMOD_LALT, false, WM_SYSKEYDOWN, 'X', 0x2D, true},
        {"F10 is a system key", SDL_SCANCODE_F10, 0, false, WM_SYSKEYDOWN, VK_F10, 0x44, false},
        {"altgr types", SDL_SCANCODE_E, KMOD_RALT | KMOD_LCTRL, false, WM_KEYDOWN, 'E', 0x12, true},
        {"num lock", SDL_SCANCODE_NUMLOCKCLEAR, 0, false, WM_KEYDOWN, VK_NUMLOCK, 0xC5, false},
        {"pause", SDL_SCANCODE_PAUSE, 0, false, WM_KEYDOWN, VK_PAUSE, 0x45, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pushKey(c.key, true, c.mods, c.repeat);
        // The release carries the same modifiers as the press, so a system key-down is paired with
        // a system key-up, even for Alt itself.
        pushKey(c.key, false, c.mods);
        const auto got = take({WM_KEYDOWN, WM_SYSKEYDOWN, WM_KEYUP, WM_SYSKEYUP});
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].message, c.message);
        EXPECT_EQ(got[0].wParam, c.virtualKey);
        EXPECT_EQ(gameScanCode(got[0].lParam), c.scan);
        // The low word is the repeat count, which is 1 for a single press.
        EXPECT_EQ(got[0].lParam & 0xFFFF, 1);
        EXPECT_EQ(bit(got[0].lParam, 29), c.altBit);
        // Bit 30 tells whether the key was down before and bit 31 whether it is being released, so
        // a first press has both clear.
        EXPECT_FALSE(bit(got[0].lParam, 30));
        EXPECT_FALSE(bit(got[0].lParam, 31));
        // The key-up: previous state and transition bits set.
        EXPECT_EQ(got[1].message, c.message == WM_KEYDOWN ? WM_KEYUP : WM_SYSKEYUP);
        // The release must repeat the scan code and extended flag of the press, or the game would
        // see a different key go up.
        EXPECT_EQ(gameScanCode(got[1].lParam), c.scan);
        EXPECT_TRUE(bit(got[1].lParam, 30));
        EXPECT_TRUE(bit(got[1].lParam, 31));
    }
}

TEST_F(KeyMessages, AutoRepeatSetsThePreviousStateBit)
{
    pushKey(SDL_SCANCODE_S, true);
    pushKey(SDL_SCANCODE_S, true, 0, true);
    pushKey(SDL_SCANCODE_S, true, 0, true);
    const auto got = take({WM_KEYDOWN});
    ASSERT_EQ(got.size(), 3u);
    // Only the first press finds the key up. The count of three above also shows that waiting
    // repeats are not merged into one message.
    EXPECT_FALSE(bit(got[0].lParam, 30));
    EXPECT_TRUE(bit(got[1].lParam, 30));
    EXPECT_TRUE(bit(got[2].lParam, 30));
    pushKey(SDL_SCANCODE_S, false);
    take();
}

TEST_F(KeyMessages, TypedTextArrivesAsWindows1252Characters)
{
    struct Case {
        const char* utf8;
        std::string expected;
    };
    const Case cases[] = {
        {"a", "a"},
        {"\xC3\xA9", "\xE9"},                  // e acute
        {"\xE2\x82\xAC", "\x80"},              // euro sign
        {"\xC5\x92", "\x8C"},                  // OE ligature
        {"\xC2\xBD", "\xBD"},                  // one half
        {"ab", "ab"},                          // two characters from one key
        {"\xD0\xB6", ""},                      // Cyrillic: not in the code page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        // SDL sends text as a separate event behind the key-down, and the characters have to come
        // out between WM_KEYDOWN and WM_KEYUP.
        pushKey(SDL_SCANCODE_E, true);
        pushText(c.utf8);
        pushKey(SDL_SCANCODE_E, false);
        const auto got = take({WM_KEYDOWN, WM_CHAR, WM_KEYUP});
        std::string chars;
        // front() and back() need at least one element.
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front().message, WM_KEYDOWN);
        EXPECT_EQ(got.back().message, WM_KEYUP);
        // Gathering the characters into one string covers both ends: "ab" must give two WM_CHAR
        // messages, and the Cyrillic letter none, while its key messages still arrive.
        for (const Received& r : got) {
            if (r.message == WM_CHAR)
                chars += static_cast<char>(r.wParam);
        }
        EXPECT_EQ(chars, c.expected);
    }
}

TEST_F(KeyMessages, CharactersComeFromTranslateMessage)
{
    pushKey(SDL_SCANCODE_Q, true);
    pushText("q");
    MSG msg;
    // The text belongs to the key-down that was just taken and becomes a message only when that
    // key-down is translated.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    // Not translated: no character follows.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_CHAR, WM_CHAR, PM_REMOVE));

    // The key was never released, so this press is sent as a repeat.
    pushKey(SDL_SCANCODE_Q, true, 0, true);
    pushText("q");
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(TranslateMessage(&msg));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CHAR);
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('q'));

    // Text that comes with an Alt combination is not typed.
    pushKey(SDL_SCANCODE_Q, true, KMOD_LALT, true);
    pushText("q");
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_SYSKEYDOWN);
    // TranslateMessage still returns TRUE for the system key-down, so its result does not tell
    // whether a character was made.
    EXPECT_TRUE(TranslateMessage(&msg));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    // Text from an input method, with no key of its own, arrives as it is.
    pushText("\xC3\xBC");
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CHAR);
    // C3 BC is U+00FC, which keeps the value 0xFC in the code page.
    EXPECT_EQ(msg.wParam, 0xFCu);
    pushKey(SDL_SCANCODE_Q, false);
    take();
}

TEST_F(KeyMessages, EditingKeysTranslateToControlCharacters)
{
    const struct {
        SDL_Scancode key;
        WPARAM character;
    } cases[] = {{SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_TAB, 9}, {SDL_SCANCODE_RETURN, 13}, {SDL_SCANCODE_ESCAPE, 27}};
    for (const auto& c : cases) {
        pushKey(c.key, true);
        pushKey(c.key, false);
        // No text event is pushed here, so the control character has to be derived from the key
        // itself.
        const auto got = take({WM_CHAR});
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].wParam, c.character);
    }
    // Left has no control character, so translating it adds nothing.
    pushKey(SDL_SCANCODE_LEFT, true);
    pushKey(SDL_SCANCODE_LEFT, false);
    EXPECT_TRUE(take({WM_CHAR}).empty());
}

// Loads a table with one entry, Alt with Enter giving command 32772, and pumps messages through
// it. The helpers then count what still reached the window procedure.
class Accelerators : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        const ACCEL table[] = {{FVIRTKEY | FALT | FNOINVERT, VK_RETURN, 32772}};
        resourceAddAccelerators(MAKEINTRESOURCEA(133), table, 1);
        accelerators = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(133));
        ASSERT_NE(accelerators, nullptr);
    }

    // Hands back what was received and empties the store, so a test that calls this in a loop sees
    // each round by itself.
    std::vector<Received> run()
    {
        pumpAll(accelerators);
        auto got = received;
        received.clear();
        return got;
    }

    static int count(const std::vector<Received>& got, UINT message, WPARAM wParam)
    {
        int n = 0;
        for (const Received& r : got)
            n += r.message == message && r.wParam == wParam;
        return n;
    }

    // Counts by scan code instead of virtual key, which leaves keypad Enter out: that one reads as
    // 0x9C.
    static int enterDowns(const std::vector<Received>& got)
    {
        int n = 0;
        for (const Received& r : got)
            n += (r.message == WM_KEYDOWN || r.message == WM_SYSKEYDOWN) && gameScanCode(r.lParam) == 0x1C;
        return n;
    }

    HACCEL accelerators = nullptr;
};

TEST_F(Accelerators, AltEnterSendsTheCommandAndSwallowsTheEnterKeyDown)
{
    pushKey(SDL_SCANCODE_LALT, true, KMOD_LALT);
    pushKey(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    pushKey(SDL_SCANCODE_RETURN, true, KMOD_LALT, true);  // held: no second toggle
    pushKey(SDL_SCANCODE_RETURN, false, KMOD_LALT);
    pushKey(SDL_SCANCODE_LALT, false);
    const auto got = run();
    // The high word of 1 marks a command that came from an accelerator; a menu would send 0.
    EXPECT_EQ(count(got, WM_COMMAND, MAKEWPARAM(32772, 1)), 1);
    // Two Enter key-downs go in, the press and the held repeat. The press turns into the command,
    // so one is left.
    EXPECT_EQ(enterDowns(got), 1);  // the repeat, which the accelerator let pass
    EXPECT_EQ(count(got, WM_SYSKEYUP, VK_RETURN), 1);
    EXPECT_EQ(count(got, WM_CHAR, 13), 0);
}

TEST_F(Accelerators, OtherModifiersOrNoneLeaveEnterAlone)
{
    // Modifiers must match the entry exactly. Alt is held in two of these cases, but the extra
    // Control or Shift rules them out.
    const Uint16 cases[] = {0, KMOD_LCTRL | KMOD_LALT, KMOD_LSHIFT | KMOD_LALT, KMOD_LCTRL};
    for (Uint16 mods : cases) {
        SCOPED_TRACE(mods);
        pushKey(SDL_SCANCODE_RETURN, true, mods);
        pushKey(SDL_SCANCODE_RETURN, false, mods);
        const auto got = run();
        EXPECT_EQ(count(got, WM_COMMAND, MAKEWPARAM(32772, 1)), 0);
        EXPECT_EQ(enterDowns(got), 1);
    }
}

TEST_F(Accelerators, KeypadEnterIsEnterToo)
{
    // The entry names the virtual key VK_RETURN, which both Enter keys produce, and either Alt key
    // satisfies it.
    pushKey(SDL_SCANCODE_RALT, true, KMOD_RALT);
    pushKey(SDL_SCANCODE_KP_ENTER, true, KMOD_RALT);
    pushKey(SDL_SCANCODE_KP_ENTER, false, KMOD_RALT);
    pushKey(SDL_SCANCODE_RALT, false);
    const auto got = run();
    EXPECT_EQ(count(got, WM_COMMAND, MAKEWPARAM(32772, 1)), 1);
}

using MouseMessages = WindowTest;

TEST_F(MouseMessages, ButtonsCarryKeysAndSignedClientCoordinates)
{
    // Pushes raw SDL button events. The click count is SDL's own, so a test can claim a second
    // click without any real timing.
    auto button = [this](Uint8 which, bool down, int x, int y, Uint8 clicks = 1) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = sdlId();
        e.button.button = which;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = clicks;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    };
    pushKey(SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT);
    button(SDL_BUTTON_LEFT, true, 10, 20);
    // Shift goes up before the right button goes down, so MK_SHIFT may appear on the first press
    // alone.
    pushKey(SDL_SCANCODE_LSHIFT, false);
    button(SDL_BUTTON_RIGHT, true, -5, 300);
    button(SDL_BUTTON_RIGHT, false, -5, 300);
    button(SDL_BUTTON_LEFT, false, 11, 21);
    button(SDL_BUTTON_MIDDLE, true, 1, 2);
    button(SDL_BUTTON_MIDDLE, false, 1, 2);
    // This class asks for no double-clicks: a second click is a plain click.
    button(SDL_BUTTON_LEFT, true, 3, 4, 2);
    button(SDL_BUTTON_LEFT, false, 3, 4, 2);
    // The double-click message is in the filter so that an unwanted one would show up in the
    // sequence and not go unnoticed.
    const auto got = take({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP,
                           WM_MBUTTONDOWN, WM_MBUTTONUP});
    struct Expect {
        UINT message;
        WPARAM keys;
        int x;
        int y;
    };
    // The key flags describe the state after the event: a press includes its own button and a
    // release leaves it out. Releasing right while left is still held therefore gives MK_LBUTTON.
    const Expect expected[] = {
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 10, 20},
        {WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, -5, 300},
        {WM_RBUTTONUP, MK_LBUTTON, -5, 300},
        {WM_LBUTTONUP, 0, 11, 21},
        {WM_MBUTTONDOWN, MK_MBUTTON, 1, 2},
        {WM_MBUTTONUP, 0, 1, 2},
        {WM_LBUTTONDOWN, MK_LBUTTON, 3, 4},
        {WM_LBUTTONUP, 0, 3, 4},
    };
    // The sizes have to agree before both lists are indexed together.
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, expected[i].message);
        EXPECT_EQ(got[i].wParam, expected[i].keys);
        // The coordinates are signed 16-bit halves of lParam. -5 is stored as 0xFFFB, which LOWORD
        // would read as 65531.
        EXPECT_EQ(GET_X_LPARAM(got[i].lParam), expected[i].x);
        EXPECT_EQ(GET_Y_LPARAM(got[i].lParam), expected[i].y);
    }
}

TEST_F(MouseMessages, WheelGivesOneHundredTwentyPerNotch)
{
    // The delta is notches times 120, and a flipped wheel reverses the sign: 1 flipped gives -120.
    const struct {
        Sint32 y;
        Uint32 direction;
        int delta;
    } cases[] = {{1, SDL_MOUSEWHEEL_NORMAL, 120}, {-2, SDL_MOUSEWHEEL_NORMAL, -240}, {1, SDL_MOUSEWHEEL_FLIPPED, -120}};
    for (const auto& c : cases) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = sdlId();
        e.wheel.y = c.y;
        e.wheel.direction = c.direction;
        SDL_PushEvent(&e);
        const auto got = take({WM_MOUSEWHEEL});
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wParam), c.delta);
    }
}

TEST_F(MouseMessages, MovesThatWaitMergeAndSetTheCursor)
{
    // Three moves are queued before any is read: (10, 5), (20, 10) and (30, 15). They collapse
    // into one message that carries the last position.
    for (int i = 1; i <= 3; ++i) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = sdlId();
        e.motion.x = 10 * i;
        e.motion.y = 5 * i;
        SDL_PushEvent(&e);
    }
    const auto got = take({WM_MOUSEMOVE});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(got[0].lParam), 30);
    EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), 15);

    // The window's client area starts at (100, 50) on the screen.
    POINT cursor;
    // The cursor follows the last move in screen coordinates: 100 + 30 and 50 + 15. ScreenToClient
    // below has to undo the same offset.
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, 130);
    EXPECT_EQ(cursor.y, 65);
    ASSERT_TRUE(ScreenToClient(window, &cursor));
    EXPECT_EQ(cursor.x, 30);
    EXPECT_EQ(cursor.y, 15);
}

// Gives the window class CS_DBLCLKS. Without that style a second click arrives as another plain
// button-down.
class DoubleClickWindow : public WindowTest {
protected:
    UINT classStyle() const override { return CS_DBLCLKS; }
};

TEST_F(DoubleClickWindow, SecondClickIsADoubleClick)
{
    for (Uint8 clicks : {1, 2}) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = sdlId();
        e.button.button = SDL_BUTTON_RIGHT;
        e.button.clicks = clicks;
        SDL_PushEvent(&e);
        e.type = SDL_MOUSEBUTTONUP;
        SDL_PushEvent(&e);
    }
    const auto got = take({WM_RBUTTONDOWN, WM_RBUTTONDBLCLK});
    // The double-click message replaces the second button-down and is not sent in addition to it,
    // so two messages come out and not three.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, WM_RBUTTONDOWN);
    EXPECT_EQ(got[1].message, WM_RBUTTONDBLCLK);
}

using WindowEvents = WindowTest;

TEST_F(WindowEvents, FocusChangesActivateAndDeactivate)
{
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    auto got = take({WM_ACTIVATE, WM_ACTIVATEAPP});
    ASSERT_EQ(got.size(), 2u);
    // The order is part of the check. On losing focus the window is told before the application;
    // on gaining it, the application comes first.
    EXPECT_EQ(got[0].message, WM_ACTIVATE);
    EXPECT_EQ(LOWORD(got[0].wParam), WA_INACTIVE);
    EXPECT_EQ(got[1].message, WM_ACTIVATEAPP);
    EXPECT_EQ(got[1].wParam, static_cast<WPARAM>(FALSE));
    EXPECT_EQ(GetForegroundWindow(), nullptr);

    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    got = take({WM_ACTIVATE, WM_ACTIVATEAPP});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, WM_ACTIVATEAPP);
    EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(got[1].message, WM_ACTIVATE);
    EXPECT_EQ(got[1].wParam, MAKEWPARAM(WA_ACTIVE, 0));
    EXPECT_EQ(GetForegroundWindow(), window);

    // Focus it already has changes nothing.
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_TRUE(take({WM_ACTIVATE, WM_ACTIVATEAPP}).empty());
}

TEST_F(WindowEvents, MinimiseMaximiseAndRestoreGiveWmSizeOnce)
{
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    // SDL may report a state the window already has, and the second report must not produce
    // another WM_SIZE.
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    auto got = take({WM_SIZE});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, SIZE_MINIMIZED);
    EXPECT_TRUE(IsIconic(window));
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    // A minimised window has an empty client area, so code that divides by its size has to expect
    // zero.
    EXPECT_EQ(client.right, 0);

    // Activation while minimised says so in the high word.
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    got = take({WM_ACTIVATE});
    // The first message is the deactivation and the second the activation, which is the one
    // checked.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].wParam, MAKEWPARAM(WA_ACTIVE, 1));

    pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    got = take({WM_SIZE});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, SIZE_RESTORED);
    // Restoring brings back the client size from before, 320 by 240, packed into the two halves of
    // lParam.
    EXPECT_EQ(LOWORD(got[0].lParam), 320);
    EXPECT_EQ(HIWORD(got[0].lParam), 240);
    EXPECT_FALSE(IsIconic(window));

    pushWindowEvent(SDL_WINDOWEVENT_MAXIMIZED);
    got = take({WM_SIZE});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, SIZE_MAXIMIZED);
    EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_MAXIMIZE);
}

TEST_F(WindowEvents, CloseRequestsAndSignalsGiveWmClose)
{
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(take({WM_CLOSE}).size(), 1u);
    // SDL_QUIT names no window, yet it has to reach this one as a close request.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(take({WM_CLOSE}).size(), 1u);
    EXPECT_TRUE(IsWindow(window));  // closing is the window procedure's choice
}

TEST_F(WindowEvents, AnotherCopyBringsTheWindowBack)
{
    TempDir dir;
    instanceSetDirectory(dir.path().c_str());
    ASSERT_EQ(instanceClaim(className, nullptr), InstanceClaim::Claimed);
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    // Minimising may have left a WM_SIZE of its own here, which must not be mistaken for the
    // restoring one checked below.
    received.clear();
    // What a second copy's SetForegroundWindow on the window it found does.
    ASSERT_TRUE(instanceNudge(className));
    // The request need not have arrived when instanceNudge returns, so the loop sleeps and pumps
    // until the window is back. It relies on the request waking WaitMessage and would hang without
    // that.
    while (IsIconic(window)) {
        WaitMessage();
        pumpAll();
    }
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().message, WM_SIZE);
    EXPECT_EQ(received.back().wParam, SIZE_RESTORED);
    instanceRelease(className);
    instanceSetDirectory(nullptr);
}

TEST_F(WindowEvents, ExposureAsksForPaintUntilPainted)
{
    pushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    // Taking WM_PAINT does not paint the window.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    // The window procedure does the painting, and only that ends the request for WM_PAINT.
    DispatchMessageA(&msg);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

using Queue = WindowTest;

TEST_F(Queue, QuitCarriesItsExitCodeAfterPostedMessages)
{
    PostMessageA(window, WM_USER + 1, 5, 6);
    // The quit request is taken after the message that was posted before it, and just once, as the
    // empty queue further down shows.
    PostQuitMessage(7);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    // Also from another thread, and through GetMessageA.
    std::thread([] { PostQuitMessage(3); }).join();
    // GetMessageA returns 0 for WM_QUIT, which is what ends an ordinary message loop. The thread
    // that asked is already gone, so the request must land in a queue this thread reads.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(Queue, NoRemoveLeavesTheMessageAndFiltersSelect)
{
    PostMessageA(window, WM_USER, 1, 0);
    PostMessageA(nullptr, WM_APP, 2, 0);
    MSG msg;
    // The filter passes over the WM_USER message ahead of it, and PM_NOREMOVE keeps the match in
    // place for the last peek.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(DispatchMessageA(&msg), 0);  // no window: nothing to call
}

TEST_F(Queue, BadHandlesAndForgedMessagesAreRefused)
{
    HWND bogus = reinterpret_cast<HWND>(0x1234);
    EXPECT_FALSE(PostMessageA(bogus, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessageA(bogus, WM_USER, 0, 0), 0);
    EXPECT_EQ(SetTimer(bogus, 1, 10, nullptr), 0u);
    // A WM_TIMER naming a procedure of no timer calls nothing.
    static bool called = false;
    const TIMERPROC procedure = [](HWND, UINT, UINT_PTR, DWORD) { called = true; };
    // A WM_TIMER carries its procedure in lParam, and timer 9 was never set. Dispatch must look
    // for a matching timer before it calls that pointer.
    MSG forged{window, WM_TIMER, 9, reinterpret_cast<LPARAM>(procedure), 0, {}};
    DispatchMessageA(&forged);
    EXPECT_FALSE(called);
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));

    // Messages posted to a window that is then destroyed go with it.
    PostMessageA(window, WM_USER, 0, 0);
    // The handle value stays in the fixture's variable after this, so the calls below test a
    // window that no longer exists.
    DestroyWindow(window);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
    RECT r;
    EXPECT_FALSE(GetClientRect(window, &r));
}

// Counts WaitMessage's sleeps; can start a helper when it first sleeps.
struct WaitWatch {
    std::mutex lock;
    std::condition_variable sleeping;
    int sleeps = 0;

    // Runs on the thread that is about to sleep. The count changes under the lock, because a
    // helper thread may be testing it in awaitSleep at the same moment.
    static void observe(void* context)
    {
        auto* watch = static_cast<WaitWatch*>(context);
        {
            std::lock_guard<std::mutex> hold(watch->lock);
            ++watch->sleeps;
        }
        watch->sleeping.notify_all();
    }

    // Waits for a count and not for a single notification, so it returns at once if the sleep was
    // reported before this call.
    void awaitSleep()
    {
        std::unique_lock<std::mutex> hold(lock);
        sleeping.wait(hold, [this] { return sleeps > 0; });
    }
};

class Waiting : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        messagesSetWaitObserver(WaitWatch::observe, &watch);
    }
    void TearDown() override
    {
        // The observer points at this fixture's watch and must be gone before the fixture is.
        messagesSetWaitObserver(nullptr, nullptr);
        WindowTest::TearDown();
    }
    WaitWatch watch;
};

TEST_F(Waiting, ReturnsAtOnceWhenAMessageWaits)
{
    // The message is already queued, so WaitMessage has to return without reporting a sleep.
    PostMessageA(window, WM_USER, 0, 0);
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(watch.sleeps, 0);
    take();
}

TEST_F(Waiting, WakesForAnEventPushedFromAnotherThread)
{
    const Uint32 id = sdlId();
    // The helper holds back until the queue reports its sleep. Pushing earlier could leave the
    // event waiting, and the wait would return without ever needing to be woken.
    std::thread pusher([this, id] {
        watch.awaitSleep();
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = id;
        e.key.keysym.scancode = SDL_SCANCODE_Z;
        SDL_PushEvent(&e);
    });
    EXPECT_TRUE(WaitMessage());
    pusher.join();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    EXPECT_EQ(watch.sleeps, 1);
}

TEST_F(Waiting, WakesForAMessagePostedFromAnotherThread)
{
    // The same handshake with a posted message in place of an SDL event: posting has to wake a
    // sleeping queue as well.
    std::thread poster([this] {
        watch.awaitSleep();
        PostMessageA(window, WM_APP + 3, 0, 0);
    });
    EXPECT_TRUE(WaitMessage());
    poster.join();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP + 3);
    EXPECT_EQ(watch.sleeps, 1);
}

// Times this thread gave up the processor of its own accord.
long voluntarySwitches()
{
    // RUSAGE_THREAD limits the figures to the calling thread, so switches made by other threads
    // don't count.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

TEST_F(Waiting, SleepsOnceUntilATimerIsDue)
{
    ASSERT_EQ(SetTimer(window, 5, 30, nullptr), 5u);
    const long before = voluntarySwitches();
    EXPECT_TRUE(WaitMessage());
    // One sleep, not a loop that kept looking (a loop polling every
    // millisecond would give up the processor about 30 times).
    EXPECT_EQ(watch.sleeps, 1);
    // A few switches are allowed besides the sleep itself, still far below the thirty or so of a
    // polling loop.
    EXPECT_LE(voluntarySwitches() - before, 5);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.wParam, 5u);
    // The next period starts when the message is taken.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(KillTimer(window, 5));
    // Killing the timer a second time fails because the first call removed it.
    EXPECT_FALSE(KillTimer(window, 5));
}

TEST_F(Waiting, TimerProceduresAreCalledByDispatch)
{
    static int calls = 0;
    const TIMERPROC procedure = [](HWND, UINT message, UINT_PTR id, DWORD) {
        if (message == WM_TIMER && id == 8)
            ++calls;
    };
    SetTimer(window, 8, 10, procedure);
    MSG msg;
    // Nothing is due for 10 ms, so the loop goes back to sleep each time the queue turns out
    // empty.
    while (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        WaitMessage();
    DispatchMessageA(&msg);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(take({WM_TIMER}).empty());  // the procedure had it, not the window
    KillTimer(window, 8);
}

// SIGINT and SIGTERM as the game takes them: noted by the handler, turned
// into WM_CLOSE when the installing thread next reads the queue.
class QuitSignals : public Waiting {
protected:
    // The handlers are installed on the test's main thread, which makes that thread the one
    // allowed to take a noted signal.
    void SetUp() override
    {
        Waiting::SetUp();
        ASSERT_TRUE(quitSignalsInstall());
    }
    void TearDown() override
    {
        quitSignalsRemove();
        Waiting::TearDown();
    }
};

TEST_F(QuitSignals, SignalsNotedTogetherAskTheWindowToCloseOnce)
{
    // The count runs on for the whole process, so the test compares differences.
    const int before = quitSignalCount();
    // raise() runs the handler on this thread before it returns.
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(quitSignalCount() - before, 2);
    EXPECT_TRUE(IsWindow(window));  // nothing happens in the handler
    // Two signals were counted, but together they make one request. The further signal below shows
    // that taking it clears the note and does not switch signals off.
    EXPECT_EQ(take({WM_CLOSE}).size(), 1u);
    EXPECT_TRUE(take({WM_CLOSE}).empty());
    EXPECT_TRUE(quitCodes.empty());

    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(take({WM_CLOSE}).size(), 1u);
}

TEST_F(QuitSignals, WithoutAWindowTheQueueQuitsWithCodeZero)
{
    // With no window left to receive WM_CLOSE, the signal has to end the message loop itself.
    DestroyWindow(window);
    ASSERT_EQ(raise(SIGTERM), 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(QuitSignals, ASignalTakenByAnotherThreadWakesTheQueue)
{
    std::thread other([this] {
        watch.awaitSleep();
        // The handler runs on this thread: only the layer's own waking thread
        // can end the queue's sleep.
        raise(SIGTERM);
        // And the signal is not this thread's to take.
        EXPECT_FALSE(quitSignalTake());
    });
    // This thread is asleep before the signal is raised, and the handler interrupts the other one,
    // so the wait ends only if something wakes it across threads.
    EXPECT_TRUE(WaitMessage());
    other.join();
    EXPECT_EQ(watch.sleeps, 1);
    EXPECT_EQ(take({WM_CLOSE}).size(), 1u);
}

TEST(QuitSignalHandlers, RemovedTheyLeaveWhatWasThereAndNothingToTake)
{
    // Remembers the handlers in force beforehand, since removal is expected to bring back exactly
    // these.
    struct sigaction before[2] = {};
    sigaction(SIGINT, nullptr, &before[0]);
    sigaction(SIGTERM, nullptr, &before[1]);
    ASSERT_TRUE(quitSignalsInstall());
    // A second install must succeed without saving the layer's own handler as the earlier one, or
    // removal would put back the wrong function.
    ASSERT_TRUE(quitSignalsInstall());  // once only
    struct sigaction action = {};
    sigaction(SIGTERM, nullptr, &action);
    EXPECT_NE(action.sa_handler, before[1].sa_handler);
    // Leaves a signal noted but not taken. Removal has to discard it, which the quitSignalTake
    // check confirms.
    raise(SIGINT);
    quitSignalsRemove();
    sigaction(SIGINT, nullptr, &action);
    EXPECT_EQ(action.sa_handler, before[0].sa_handler);
    sigaction(SIGTERM, nullptr, &action);
    EXPECT_EQ(action.sa_handler, before[1].sa_handler);
    EXPECT_FALSE(quitSignalTake());
    quitSignalsRemove();  // twice is harmless
}

}  // namespace
