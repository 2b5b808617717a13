/*
 * Tests window classes, windows, styles, display modes and full screen by making Win32 calls and
 * comparing the answers with the state of the SDL window behind them. Most tests use the recording
 * fixture and read its log either directly, to show that a message was sent during the call, or
 * through take, which runs the message loop first. The full-screen tests change the display mode,
 * which is shared by the process, so their fixture puts it back. The last test makes the same kind
 * of calls on a double without an SDL window.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/win32/display.h"
#include "platform/win32/resources.h"
#include "platform/win32/window.h"
#include "support/fake_window.h"
#include "window_fixture.h"

namespace {

bool hasMessage(const std::vector<Received>& got, UINT message)
{
    for (const Received& r : got) {
        if (r.message == message)
            return true;
    }
    return false;
}

TEST(WindowClasses, RegisterCreateAndFindByClass)
{
    ASSERT_TRUE(win32VideoStart());
    // Static so that the window procedure, a lambda without captures, can reach them.
    static std::vector<UINT> seen;
    static std::string createdName;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = [](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        seen.push_back(message);
        // lParam points at a CREATESTRUCTA only for this message. The name is copied into a
        // string, since the structure need not outlive the call.
        if (message == WM_CREATE)
            createdName = reinterpret_cast<CREATESTRUCTA*>(lParam)->lpszName;
        return DefWindowProcA(w, message, wParam, lParam);
    };
    windowClass.lpszClassName = "ZeptFindMe";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    // A name can be registered once; the second attempt must fail and leave the first class in
    // place.
    EXPECT_EQ(RegisterClassA(&windowClass), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    // The class name is given in another case to show that lookup ignores case. \xE9 is an e with
    // an acute accent in the Windows ANSI code page.
    HWND window = CreateWindowExA(0, "zeptfindme", "Title \xE9", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), WM_CREATE);
    EXPECT_EQ(createdName, "Title \xE9");
    SDL_Window* sdl = windowSdlWindow(window);
    ASSERT_NE(sdl, nullptr);
    // The style lacks WS_VISIBLE, so the window starts hidden.
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);
    // SDL takes UTF-8, so the single byte E9 becomes C3 A9, while the window procedure above still
    // saw the original byte.
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Title \xC3\xA9");

    // A null title matches a window of the class whatever its title is; a given title has to match
    // too.
    EXPECT_EQ(FindWindowA("ZEPTFINDME", nullptr), window);
    EXPECT_EQ(FindWindowA("ZeptFindMe", "Title \xE9"), window);
    EXPECT_EQ(FindWindowA("ZeptFindMe", "Other"), nullptr);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_FALSE(UnregisterClassA("ZeptFindMe", nullptr));  // still has a window

    seen.clear();
    EXPECT_TRUE(DestroyWindow(window));
    // Destruction sends WM_DESTROY during the call and nothing else.
    EXPECT_EQ(seen, std::vector<UINT>{WM_DESTROY});
    EXPECT_FALSE(IsWindow(window));
    // The old handle must be recognised as dead: destroying it again fails, and it has no SDL
    // window any more.
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(windowSdlWindow(window), nullptr);
    EXPECT_TRUE(UnregisterClassA("ZeptFindMe", nullptr));
}

TEST(WindowClasses, CreateFailsWhenTheProcedureSaysSo)
{
    ASSERT_TRUE(win32VideoStart());
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = [](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // -1 in answer to WM_CREATE cancels the creation, and CreateWindowExA then returns null.
        return message == WM_CREATE ? -1 : DefWindowProcA(w, message, wParam, lParam);
    };
    windowClass.lpszClassName = "ZeptRefuses";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    EXPECT_EQ(CreateWindowExA(0, "ZeptRefuses", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // Succeeds only if the cancelled window is really gone, because a class with a window cannot
    // be unregistered.
    EXPECT_TRUE(UnregisterClassA("ZeptRefuses", nullptr));
}

using Windows = WindowTest;

TEST_F(Windows, ShowingMakesTheSdlWindowVisible)
{
    EXPECT_TRUE(SDL_GetWindowFlags(windowSdlWindow(window)) & SDL_WINDOW_SHOWN);
    // ShowWindow returns whether the window was visible before the call: true here, and false for
    // the next call, which finds it hidden.
    EXPECT_TRUE(ShowWindow(window, SW_HIDE));
    EXPECT_TRUE(SDL_GetWindowFlags(windowSdlWindow(window)) & SDL_WINDOW_HIDDEN);
    EXPECT_FALSE(ShowWindow(window, SW_SHOWNORMAL));
    // Minimising reaches the window procedure before ShowWindow returns.
    ShowWindow(window, SW_SHOWMINNOACTIVE);
    // The log is read without pumping, so the message must have been sent from inside ShowWindow.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().message, WM_SIZE);
    EXPECT_EQ(received.back().wParam, SIZE_MINIMIZED);
    EXPECT_TRUE(IsIconic(window));
    // A style without WS_MINIMIZE does not bring the window back; ShowWindow does.
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_VISIBLE));
    EXPECT_TRUE(IsIconic(window));
    // The minimised bit follows the real state of the window, even though the style just set left
    // it out.
    EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_MINIMIZE);
    ShowWindow(window, SW_RESTORE);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(received.back().wParam, SIZE_RESTORED);
}

TEST_F(Windows, PlacementIsTheClientArea)
{
    RECT r;
    ASSERT_TRUE(GetClientRect(window, &r));
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 240);

    // No SWP_NOMOVE or SWP_NOSIZE, so both position and size are applied.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 40, 30, 640, 480, SWP_NOZORDER));
    ASSERT_TRUE(GetClientRect(window, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    ASSERT_TRUE(GetWindowRect(window, &r));
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 30);
    // 40 + 640 = 680 and, below, 30 + 480 = 510: the window rectangle is the client area moved to
    // its position, with no room for a frame.
    EXPECT_EQ(r.right, 680);
    EXPECT_EQ(r.bottom, 510);
    // WM_SIZE and WM_MOVE went out at once, once each.
    auto got = received;
    // Emptied so that the check after the messages sees only late arrivals. SDL may report the
    // same change through its queue, and that must not lead to a second WM_SIZE.
    received.clear();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, WM_SIZE);
    EXPECT_EQ(got[0].lParam, MAKELPARAM(640, 480));
    EXPECT_EQ(got[1].message, WM_MOVE);
    EXPECT_EQ(got[1].lParam, MAKELPARAM(40, 30));
    EXPECT_FALSE(hasMessage(take({WM_SIZE, WM_MOVE}), WM_SIZE));

    // SWP_NOMOVE makes the call ignore the position 0, 0, so the left edge stays at 40 and the
    // right one becomes 40 + 800 = 840.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(GetWindowRect(window, &r));
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.right, 840);
    // SWP_NOSIZE makes it ignore the size 1 x 1; the height stays 600 and the bottom is 6 + 600 =
    // 606.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 5, 6, 1, 1, SWP_NOSIZE | SWP_NOZORDER));
    ASSERT_TRUE(GetWindowRect(window, &r));
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.bottom, 606);

    RECT adjusted{0, 0, 640, 480};
    // Even a style with a caption adds nothing, in keeping with window rectangles that equal the
    // client area.
    EXPECT_TRUE(AdjustWindowRectEx(&adjusted, WS_CAPTION | WS_SYSMENU, FALSE, 0));
    EXPECT_EQ(adjusted.right, 640);
    EXPECT_EQ(adjusted.bottom, 480);
}

TEST_F(Windows, StyleMapsOntoTheWindow)
{
    const DWORD windowed = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    struct Case {
        DWORD style;
        bool shown;
        bool maximised;
    };
    // The order counts, as each style is set on top of the one before. The windowed style comes
    // again after the maximised one to show that the window is restored.
    const Case cases[] = {
        {windowed, true, false},
        {WS_VISIBLE, true, false},
        {windowed | WS_MAXIMIZE, true, true},
        {windowed, true, false},
        {WS_POPUP, false, false},
    };
    LONG previous = GetWindowLongA(window, GWL_STYLE);
    // The window was created with WS_POPUP alone; WS_VISIBLE was added by ShowWindow in SetUp.
    EXPECT_EQ(static_cast<DWORD>(previous), WS_POPUP | WS_VISIBLE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // The call returns the style it replaces, so `previous` is carried from case to case.
        EXPECT_EQ(SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(c.style)), previous);
        previous = GetWindowLongA(window, GWL_STYLE);
        EXPECT_EQ(static_cast<DWORD>(previous), c.style);
        const Uint32 flags = SDL_GetWindowFlags(windowSdlWindow(window));
        EXPECT_EQ((flags & SDL_WINDOW_SHOWN) != 0, c.shown);
        // Checking for WM_SIZE first also keeps back() from being called on an empty log. In the
        // other cases a WM_SIZE may come, but its last word must not be maximised.
        EXPECT_EQ(hasMessage(received, WM_SIZE) && received.back().wParam == SIZE_MAXIMIZED, c.maximised);
        received.clear();
    }
    EXPECT_EQ(GetWindowLongA(window, 12345), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
}

TEST(FitRect, KeepsProportionsAndCentres)
{
    // Client size, output size, expected rectangle. For 640 x 480 in 1920 x 1080 the smaller scale
    // is 1080 / 480 = 2.25, giving 1440 x 1080 with (1920 - 1440) / 2 = 240 left free on each
    // side. For 800 x 600 in 800 x 1000 the scale is 1 and 200 stay free above and below. A client
    // width of 0 has no proportions to keep and gets the whole output.
    const struct {
        int cw, ch, ow, oh;
        RECT expected;
    } cases[] = {
        {640, 480, 1024, 768, {0, 0, 1024, 768}},
        {640, 480, 1920, 1080, {240, 0, 1680, 1080}},
        {800, 600, 800, 1000, {0, 200, 800, 800}},
        {640, 480, 640, 480, {0, 0, 640, 480}},
        {0, 480, 640, 480, {0, 0, 640, 480}},
    };
    for (const auto& c : cases) {
        const RECT r = windowFitRect(c.cw, c.ch, c.ow, c.oh);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST(DisplayModes, ListsModesOfThirtyTwoBits)
{
    ASSERT_TRUE(win32VideoStart());
    DEVMODEA mode{};
    // Set once before the loop and compared after each call, which must leave the caller's size
    // field alone.
    mode.dmSize = 148;
    int count = 0;
    // The count doubles as the mode index, so the loop ends at the first index past the list, and
    // that failing call sets the error checked below.
    while (EnumDisplaySettingsA(nullptr, static_cast<DWORD>(count), &mode)) {
        EXPECT_EQ(mode.dmBitsPerPel, 32u);
        EXPECT_GT(mode.dmPelsWidth, 0u);
        EXPECT_GT(mode.dmPelsHeight, 0u);
        EXPECT_GT(mode.dmDisplayFrequency, 0u);
        // The four bits tell a caller which members are filled in; other bits may be set too.
        EXPECT_EQ(mode.dmFields & (DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY),
                  DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY);
        EXPECT_EQ(mode.dmSize, 148);
        ++count;
    }
    EXPECT_GE(count, 1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

    DEVMODEA current{};
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
    EXPECT_EQ(static_cast<int>(current.dmPelsWidth), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(static_cast<int>(current.dmPelsHeight), GetSystemMetrics(SM_CYSCREEN));
    DEVMODEA desktop{};
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_REGISTRY_SETTINGS, &desktop));
    // No mode has been changed here, so the stored desktop mode and the current one agree.
    EXPECT_EQ(desktop.dmPelsWidth, current.dmPelsWidth);
    // An unknown display name and a null result structure both have to fail.
    EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY9", 0, &mode));
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 0, nullptr));
}

class FullScreen : public WindowTest {
protected:
    void TearDown() override
    {
        // A null mode with no flags returns to the desktop mode. It comes first because the mode
        // belongs to the process and not to the window, and would otherwise carry over into the
        // next test.
        ChangeDisplaySettingsA(nullptr, 0);
        WindowTest::TearDown();
    }

    static DEVMODEA mode(DWORD width, DWORD height, DWORD bits = 32)
    {
        DEVMODEA m{};
        m.dmSize = 148;
        // Marks the four members below as meant.
        m.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
        m.dmBitsPerPel = bits;
        m.dmPelsWidth = width;
        m.dmPelsHeight = height;
        m.dmDisplayFrequency = 60;
        return m;
    }

    bool sdlFullScreen() const
    {
        // The desktop full-screen value is made of more than one bit and contains the plain
        // full-screen bit, so all of them are compared instead of testing for non-zero.
        return (SDL_GetWindowFlags(windowSdlWindow(window)) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
               SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
};

TEST_F(FullScreen, AModeKeepsTheGameSizeAndScalesTheMouse)
{
    DEVMODEA desktop{};
    // Kept before the switch, because afterwards the current settings describe the game's mode. It
    // is used to go back further down.
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &desktop));

    // The steps of a switch to full screen: popup style, cover the screen, change mode.
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_VISIBLE));
    SetWindowPos(window, nullptr, 0, 0, 640, 480, 0);
    DEVMODEA full = mode(640, 480);
    ASSERT_EQ(ChangeDisplaySettingsA(&full, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_TRUE(sdlFullScreen());
    // The metrics report the mode that was set, whatever size the real display has.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    DEVMODEA current{};
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
    EXPECT_EQ(current.dmPelsWidth, 640u);
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    // Throws away the messages of the switch, so the click below is looked for in an empty log.
    take();

    // The SDL window fills the display; a click in its middle is the client's middle.
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(windowSdlWindow(window), &w, &h);
    // The picture is fitted into the SDL window, so the mouse must be mapped back through the same
    // rectangle. In a 1920 x 1080 window it runs from 240 to 1680; the middle, 960, becomes (960 -
    // 240) / 2.25 = 320, and 540 becomes 540 / 2.25 = 240.
    const RECT fit = windowFitRect(640, 480, w, h);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = sdlId();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = (fit.left + fit.right) / 2;
    e.button.y = (fit.top + fit.bottom) / 2;
    SDL_PushEvent(&e);
    auto got = take({WM_LBUTTONDOWN});
    ASSERT_EQ(got.size(), 1u);
    // One pixel of tolerance for the halves lost in the integer division and the scaling.
    EXPECT_NEAR(GET_X_LPARAM(got[0].lParam), 320, 1);
    EXPECT_NEAR(GET_Y_LPARAM(got[0].lParam), 240, 1);
    // Pairs the press with its release, so no button stays down for the rest of the test.
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    take();

    // Back to a window: caption first, then the desktop mode.
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_VISIBLE | WS_CAPTION | WS_SYSMENU));
    // The caption alone ends full screen, while the 640 x 480 mode is still set.
    EXPECT_FALSE(sdlFullScreen());
    ASSERT_EQ(ChangeDisplaySettingsA(&desktop, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), static_cast<int>(desktop.dmPelsWidth));
    ASSERT_TRUE(GetClientRect(window, &client));
    // The game's client width survives the return to the desktop mode.
    EXPECT_EQ(client.right, 640);
}

TEST_F(FullScreen, AWindowWithACaptionStaysWindowed)
{
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_VISIBLE | WS_CAPTION));
    SetWindowPos(window, nullptr, 0, 0, 800, 600, 0);
    DEVMODEA full = mode(800, 600);
    // The mode change itself succeeds; only the window does not follow it, because of its caption.
    ASSERT_EQ(ChangeDisplaySettingsA(&full, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
    EXPECT_FALSE(sdlFullScreen());
    // Dropping the caption is enough to follow the display.
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_VISIBLE));
    EXPECT_TRUE(sdlFullScreen());
    // Minimising leaves full screen.
    ShowWindow(window, SW_SHOWMINNOACTIVE);
    EXPECT_FALSE(sdlFullScreen());
}

TEST_F(FullScreen, BadModesFailAndChangeNothing)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    // The bad values come one at a time: a width of 0, a width far too large, and 8 bits per
    // pixel.
    DEVMODEA zero = mode(0, 480);
    DEVMODEA huge = mode(100000, 480);
    DEVMODEA eightBits = mode(640, 480, 8);
    EXPECT_EQ(ChangeDisplaySettingsA(&zero, CDS_FULLSCREEN), DISP_CHANGE_FAILED);
    EXPECT_EQ(ChangeDisplaySettingsA(&huge, CDS_FULLSCREEN), DISP_CHANGE_FAILED);
    EXPECT_EQ(ChangeDisplaySettingsA(&eightBits, CDS_FULLSCREEN), DISP_CHANGE_FAILED);
    DEVMODEA good = mode(640, 480);
    // A good mode with a flag the call does not take must fail as well.
    EXPECT_EQ(ChangeDisplaySettingsA(&good, 0x40000000), DISP_CHANGE_FAILED);
    // Null stands for the desktop mode only without CDS_FULLSCREEN, as TearDown uses it.
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, CDS_FULLSCREEN), DISP_CHANGE_FAILED);
    // CDS_TEST only asks whether the mode would be accepted, so the screen width below is still
    // the old one.
    EXPECT_EQ(ChangeDisplaySettingsA(&good, CDS_FULLSCREEN | CDS_TEST), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), width);
}

TEST_F(FullScreen, ModeSwitchingOnlyTakesModesTheDisplayHas)
{
    // Set after SetUp has started the video, so the value has to be looked up by the later calls
    // and not just once at the start.
    setenv("ZEPT_DISPLAY_MODESWITCH", "1", 1);
    DEVMODEA listed{};
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 0, &listed));
    // One pixel wider than the first listed mode, whose width the screen is expected to keep after
    // the refusal.
    DEVMODEA odd = mode(listed.dmPelsWidth + 1, listed.dmPelsHeight);
    EXPECT_EQ(ChangeDisplaySettingsA(&odd, CDS_FULLSCREEN), DISP_CHANGE_FAILED);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), static_cast<int>(listed.dmPelsWidth));
    DEVMODEA known = mode(listed.dmPelsWidth, listed.dmPelsHeight);
    EXPECT_EQ(ChangeDisplaySettingsA(&known, CDS_FULLSCREEN | CDS_TEST), DISP_CHANGE_SUCCESSFUL);
    // The environment is shared by the process, and later tests expect the default behaviour.
    unsetenv("ZEPT_DISPLAY_MODESWITCH");
}

// The window calls work on a double whose state the test controls.
TEST(FakeWindows, WindowCallsReadAndChangeTheDouble)
{
    static std::vector<Received> sent;
    FakeWindow fake(800, 600, [](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        sent.push_back({w, message, wParam, lParam});
        return 0;
    });
    HWND window = fake.hwnd();
    ASSERT_NE(window, nullptr);
    // A double has a window handle but no SDL window, so code that asks for one must cope with
    // null.
    EXPECT_EQ(windowSdlWindow(window), nullptr);

    RECT r;
    ASSERT_TRUE(GetClientRect(window, &r));
    EXPECT_EQ(r.right, 800);
    // A height of 0 is passed through as it is, which lets a test act out a window that has no
    // area.
    fake.resizeClient(1024, 0);
    ASSERT_TRUE(GetClientRect(window, &r));
    EXPECT_EQ(r.right, 1024);
    EXPECT_EQ(r.bottom, 0);
    // The flag alone makes the client rectangle empty, though the double's size was set to 1024
    // just before.
    fake.isIconic = true;
    EXPECT_TRUE(IsIconic(window));
    ASSERT_TRUE(GetClientRect(window, &r));
    EXPECT_EQ(r.right, 0);
    fake.isIconic = false;

    // The resize path of a device: clear the maximised style, fit, place.
    fake.isMaximised = true;
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_MAXIMIZE);
    // Setting the style is recorded in stylesSet and also clears isMaximised, so the double stays
    // in step with its style.
    SetWindowLongA(window, GWL_STYLE, style & ~static_cast<LONG>(WS_MAXIMIZE));
    ASSERT_EQ(fake.stylesSet.size(), 1u);
    EXPECT_FALSE(fake.stylesSet[0] & WS_MAXIMIZE);
    EXPECT_FALSE(fake.isMaximised);
    RECT wanted{0, 0, 640, 480};
    // The adjustment adds no frame, so the size placed below, and recorded by the double, is
    // exactly 640 x 480.
    AdjustWindowRectEx(&wanted, static_cast<DWORD>(style), FALSE, 0);
    SetWindowPos(window, nullptr, 0, 0, wanted.right - wanted.left, wanted.bottom - wanted.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_EQ(fake.clientRectsSet.size(), 1u);
    EXPECT_EQ(fake.clientRectsSet[0].right, 640);
    EXPECT_EQ(fake.clientRectsSet[0].bottom, 480);

    ShowWindow(window, SW_HIDE);
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(fake.showCommands, (std::vector<int>{SW_HIDE, SW_RESTORE}));
    // Changes reached the window procedure as WM_SIZE.
    ASSERT_FALSE(sent.empty());
    // The log is not cleared along the way, so a WM_SIZE from any of the changes above satisfies
    // this.
    EXPECT_TRUE(hasMessage(sent, WM_SIZE));
}

}  // namespace
