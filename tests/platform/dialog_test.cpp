/*
 * Runs modal dialogs and message boxes of the Win32 layer over SDL and checks their results, the
 * commands that reach the dialog procedure and the settings left behind. A test queues steps and
 * calls drive(), which installs driveSteps as the dialog's driver; each time the dialog waits, one
 * step pushes SDL events or inspects the window. sizeProcedure turns the resulting commands into
 * changes of the global settings and ends the dialog with 1 or -1. The settings, the steps and the
 * box script are globals shared with plain callback functions, so tests reset them before a run
 * that counts on their defaults.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/dialog.h"
#include "platform/win32/messages.h"
#include "platform/win32/resources.h"
#include "platform/win32/window.h"
#include "platform/win32/window_host.h"
#include "support/debug_capture.h"

namespace {

// A screen-size dialog and a procedure that works it as a game would.
const DialogItem items[] = {
    {DialogItemKind::Text, IDC_STATIC, "Pick one.", 7, 7, 100, 9},
    {DialogItemKind::RadioButton, 11, "&Small", 14, 20, 60, 10},
    {DialogItemKind::RadioButton, 12, "&Medium", 14, 32, 60, 10},
    {DialogItemKind::RadioButton, 13, "&Large", 14, 44, 60, 10},
    {DialogItemKind::CheckBox, 20, "&Big", 14, 60, 60, 10},
    {DialogItemKind::DefaultPushButton, IDOK, "&OK", 140, 7, 50, 14},
    {DialogItemKind::PushButton, IDCANCEL, "&Cancel", 140, 25, 50, 14},
};
// 200 by 80 are dialog units, not pixels. The order of the items is the order Tab follows: the
// sizes as one group, then the check box, OK and Cancel. The keyboard cases count their Tabs by
// it.
const DialogTemplate sizeDialog{"Sizes", 200, 80, items, static_cast<int>(std::size(items))};

// What the dialog edits, plus a record of how it was worked.
struct Settings {
    // Index from 0 to 2; the radio button's id is 11 + size, so the default 1 is Medium, id 12.
    int size = 1;
    bool big = true;
    // The id from each WM_COMMAND in order of arrival, the closing IDOK or IDCANCEL included.
    std::vector<WORD> clicks;
};
// Shared with sizeProcedure, which ignores its LPARAM and so has no other way to reach it.
Settings settings;

// Loads the settings into the controls at WM_INITDIALOG and reads them back at IDOK alone. Cancel
// leaves size and big as they were, whatever was checked meanwhile: Down then Escape still gives
// size 1.
INT_PTR sizeProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        CheckRadioButton(dialog, 11, 13, 11 + settings.size);
        CheckDlgButton(dialog, 20, settings.big ? BST_CHECKED : BST_UNCHECKED);
        SetFocus(GetDlgItem(dialog, 11 + settings.size));
        // FALSE tells the dialog that the focus has been set here; with TRUE it would choose the
        // first control itself.
        return FALSE;
    case WM_COMMAND:
        // Recorded before the id is acted on, so the command that ends the dialog is in the list
        // too.
        settings.clicks.push_back(LOWORD(wParam));
        if (LOWORD(wParam) == IDOK) {
            // The reverse of the check at WM_INITDIALOG: with id 13 checked, i = 2 matches and
            // size becomes 2. If none were checked, size would keep its value.
            for (int i = 0; i < 3; ++i) {
                if (IsDlgButtonChecked(dialog, 11 + i) == BST_CHECKED)
                    settings.size = i;
            }
            settings.big = IsDlgButtonChecked(dialog, 20) == BST_CHECKED;
            EndDialog(dialog, 1);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, -1);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

// Input the driver hands the dialog, one step each time it waits.
using Step = std::function<void(HWND dialog)>;
// The front is the next step to run; drive() fills it and driveSteps empties it.
std::deque<Step> steps;

// Runs one step per call and returns true. False means no input is left, and the dialog then
// confirms itself: the case with the single key Up ends in IDOK and result 1.
bool driveSteps(HWND dialog)
{
    if (steps.empty())
        return false;
    // Copied, because pop_front destroys the queue's own function object before the step is
    // called.
    const Step step = steps.front();
    steps.pop_front();
    step(dialog);
    return true;
}

// Fills in the scan code, the modifiers and the state; the window id and the key symbol stay 0, so
// the dialog has to find its key by scan code.
void pushKey(SDL_Scancode code, Uint16 mods, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    event.key.keysym.mod = mods;
    SDL_PushEvent(&event);
}

// "Tab", "Shift+Tab", "B": a key as the keyboard types it (no window named).
Step key(const std::string& name)
{
    // The name is captured by value because the step runs long after key() has returned.
    return [name](HWND) {
        const bool shift = name.rfind("Shift+", 0) == 0;
        // "Shift+Tab" loses its first 6 characters and is looked up as "Tab". The temporary string
        // from substr lives until the lookup returns, so its c_str() is still valid there.
        const SDL_Scancode code = SDL_GetScancodeFromName(shift ? name.substr(6).c_str() : name.c_str());
        // A failed assertion leaves just this lambda: the step pushes nothing and the dialog goes
        // on to the next one.
        ASSERT_NE(code, SDL_SCANCODE_UNKNOWN) << name;
        // Shift goes down before the key and comes up after it, the order a keyboard gives.
        if (shift)
            pushKey(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, true);
        pushKey(code, shift ? KMOD_LSHIFT : KMOD_NONE, true);
        pushKey(code, shift ? KMOD_LSHIFT : KMOD_NONE, false);
        if (shift)
            pushKey(SDL_SCANCODE_LSHIFT, KMOD_NONE, false);
    };
}

// The control's middle in the dialog's client area.
POINT middleOf(HWND dialog, int id)
{
    // Both rectangles are in screen coordinates, so taking off the frame's corner makes the point
    // relative to the dialog. With the frame at x 100 and a control from 120 to 180, x is 150 -
    // 100 = 50.
    RECT frame{};
    RECT control{};
    GetWindowRect(dialog, &frame);
    GetWindowRect(GetDlgItem(dialog, id), &control);
    return {(control.left + control.right) / 2 - frame.left, (control.top + control.bottom) / 2 - frame.top};
}

// Unlike the keys, a button event names its window, since its coordinates are relative to that
// window.
void pushButton(HWND dialog, POINT at, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = SDL_GetWindowID(windowSdlWindow(dialog));
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = at.x;
    event.button.y = at.y;
    SDL_PushEvent(&event);
}

// The left button down over one control and up over another (or the same).
Step drag(int downOn, int upOn)
{
    // The middles are worked out when the step runs, because the controls have no place on the
    // screen until the dialog is open.
    return [downOn, upOn](HWND dialog) {
        pushButton(dialog, middleOf(dialog, downOn), true);
        pushButton(dialog, middleOf(dialog, upOn), false);
    };
}

Step click(int id)
{
    return drag(id, id);
}

// Gives each test a started video layer, the size dialog registered as resource 500, default
// settings and an empty step queue.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(win32VideoStart());
        resourceAddDialog(MAKEINTRESOURCEA(500), &sizeDialog);
        settings = Settings{};
        steps.clear();
    }
    void TearDown() override
    {
        // Both hooks outlive a test, so they are taken out here even if the test stopped halfway.
        dialogSetMessageBox(nullptr);
        dialogSetDriver(nullptr);
        MSG ignored;
        // Empties the message queue; a leftover WM_QUIT or key would otherwise reach the next
        // test's dialog.
        while (PeekMessageA(&ignored, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    INT_PTR run() { return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(500), nullptr, sizeProcedure, 0); }

    // Runs the dialog on the steps, with the settings as they stand.
    INT_PTR drive(std::vector<Step> input)
    {
        // The steps must be in place before the dialog first asks its driver, or it would see an
        // empty queue and confirm at once.
        steps.assign(input.begin(), input.end());
        dialogSetDriver(driveSteps);
        const INT_PTR result = run();
        // Without the driver, a later run() in the same test is again a dialog without a display.
        dialogSetDriver(nullptr);
        // Steps left over mean that an earlier step closed the dialog too soon, which the result
        // alone might not show.
        EXPECT_TRUE(steps.empty()) << "the dialog ended before its input did";
        return result;
    }
};

// No driver is set, so the dialog sends IDOK by itself. The procedure still gets WM_INITDIALOG
// first, and the settings make the full trip into the controls and back.
TEST_F(Dialogs, WithoutADisplayTheCurrentSettingsAreConfirmed)
{
    // The tests run with SDL_VIDEODRIVER=offscreen.
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(settings.size, 1);
    EXPECT_TRUE(settings.big);
    EXPECT_EQ(settings.clicks, std::vector<WORD>{IDOK});

    // Values other than the defaults show that the dialog returns what it was given and not its
    // template's initial state.
    settings.size = 2;
    settings.big = false;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(settings.size, 2);
    EXPECT_FALSE(settings.big);
}

// The keyboard alone works every control. The dialog opens on Medium with
// Big checked and the focus on Medium.
TEST_F(Dialogs, TheKeyboardMovesTheFocusAndWorksTheButtons)
{
    // In "arrows go round the group" the first Down goes from 12 to 13 and the second wraps to 11,
    // so size ends at 0. From the check box an arrow moves the focus without clicking, so Space
    // then presses OK and no 20 is recorded.
    struct Case {
        const char* what;
        std::vector<const char*> keys;
        INT_PTR result;
        int size;
        bool big;
        std::vector<WORD> clicks;
    } const cases[] = {
        {"Return is OK", {"Return"}, 1, 1, true, {IDOK}},
        {"an arrow checks the next size", {"Down", "Return"}, 1, 2, true, {13, IDOK}},
        {"arrows go round the group", {"Down", "Down", "Return"}, 1, 0, true, {13, 11, IDOK}},
        {"Left goes back", {"Left", "Return"}, 1, 0, true, {11, IDOK}},
        {"Tab to the check box, Space clears it", {"Tab", "Space", "Return"}, 1, 1, false, {20, IDOK}},
        {"Space on a checked size changes nothing", {"Space", "Return"}, 1, 1, true, {IDOK}},
        {"Return on Cancel is Cancel", {"Tab", "Tab", "Tab", "Return"}, -1, 1, true, {IDCANCEL}},
        {"Tab goes round to the sizes", {"Tab", "Tab", "Tab", "Tab", "Down", "Return"}, 1, 2, true, {13, IDOK}},
        {"Shift+Tab goes back to Cancel", {"Shift+Tab", "Space"}, -1, 1, true, {IDCANCEL}},
        {"an arrow from the check box goes to OK", {"Tab", "Down", "Space"}, 1, 1, true, {IDOK}},
        {"Escape is Cancel", {"Down", "Escape"}, -1, 1, true, {13, IDCANCEL}},
        {"mnemonics click their buttons", {"L", "B", "O"}, 1, 2, false, {13, 20, IDOK}},
        {"keys run out: confirmed as it stands", {"Up"}, 1, 0, true, {11, IDOK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from Medium and Big; the size and the clicks of the case before would
        // otherwise carry over.
        settings = Settings{};
        std::vector<Step> input;
        for (const char* k : c.keys)
            input.push_back(key(k));
        EXPECT_EQ(drive(input), c.result);
        EXPECT_EQ(settings.size, c.size);
        EXPECT_EQ(settings.big, c.big);
        // The list also catches clicks that leave the settings unchanged, such as a repeated click
        // on a size already checked.
        EXPECT_EQ(settings.clicks, c.clicks);
    }
}

// The mouse clicks a button where it goes up over the one it went down on.
TEST_F(Dialogs, TheMouseClicksTheButtonItWentDownAndUpOn)
{
    // The input holds steps and not key names, so that mouse and keys can mix. In the last case
    // the click clears Big, the first Space sets it and the second clears it again: 20 three
    // times, big false. Return then presses the default button.
    struct Case {
        const char* what;
        std::vector<Step> input;
        INT_PTR result;
        int size;
        bool big;
        std::vector<WORD> clicks;
    } const cases[] = {
        {"a size, the check box, OK", {click(13), click(20), click(IDOK)}, 1, 2, false, {13, 20, IDOK}},
        {"Cancel", {click(11), click(IDCANCEL)}, -1, 1, true, {11, IDCANCEL}},
        {"let go elsewhere: nothing", {drag(IDOK, 13), drag(11, IDCANCEL), click(IDOK)}, 1, 1, true, {IDOK}},
        {"a click takes the focus", {click(20), key("Space"), key("Space"), key("Return")}, 1, 1, false,
         {20, 20, 20, IDOK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings = Settings{};
        EXPECT_EQ(drive(c.input), c.result);
        EXPECT_EQ(settings.size, c.size);
        EXPECT_EQ(settings.big, c.big);
        EXPECT_EQ(settings.clicks, c.clicks);
    }
}

// The dialog is a window of its own, sized from its template, drawn as it
// stands: the checked size's circle has its dot, the others none.
TEST_F(Dialogs, TheDialogIsAWindowDrawnAsItStands)
{
    // Static, so that the lambda can use them without capturing. They also survive a repeated run
    // of the test, hence the clearing below.
    static std::vector<bool> dots;
    static HWND seen;
    static std::string focused;
    dots.clear();
    seen = nullptr;
    // Pushes no input. Placed between Down and Escape, it sees the dialog after the arrow has been
    // handled and before the window goes.
    const Step look = [](HWND dialog) {
        seen = dialog;
        char text[32];
        // Goes from the focused window to its control id and then to its text, which keeps the
        // mnemonic's ampersand.
        GetDlgItemTextA(dialog, GetWindowLongA(GetFocus(), GWL_ID), text, sizeof text);
        focused = text;
        SDL_Surface* surface = SDL_GetWindowSurface(windowSdlWindow(dialog));
        ASSERT_NE(surface, nullptr);
        RECT frame{};
        GetWindowRect(dialog, &frame);
        for (int id = 11; id <= 13; ++id) {
            RECT r{};
            GetWindowRect(GetDlgItem(dialog, id), &r);
            // The mark's middle: 6 pixels in from the control's left edge.
            const int x = r.left - frame.left + 6;
            const int y = (r.top + r.bottom) / 2 - frame.top;
            Uint8 red = 0, green = 0, blue = 0;
            // The pitch counts bytes per row and may exceed width times pixel size, so the row is
            // found by bytes.
            const auto* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
            Uint32 pixel = 0;
            // Copies just as many bytes as the format has per pixel; the rest of the value stays
            // 0, and no aligned address is needed.
            std::memcpy(&pixel, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
            SDL_GetRGB(pixel, surface->format, &red, &green, &blue);
            // Dark counts as a dot: the channels must add up to less than 192. Black gives 0 and
            // is a dot, white gives 765 and is not.
            dots.push_back(red + green + blue < 3 * 64);
        }
        int width = 0, height = 0;
        SDL_GetWindowSize(windowSdlWindow(dialog), &width, &height);
        EXPECT_GT(width, 200) << "200 dialog units";
        EXPECT_GT(height, 80);
    };
    EXPECT_EQ(drive({key("Down"), look, key("Escape")}), -1);
    EXPECT_EQ(dots, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(focused, "&Large") << "the focus moved with the arrow";
    EXPECT_FALSE(IsWindow(seen)) << "the window goes with the dialog";
}

// Closing the window cancels; so does a quit of the program, which stays
// in the queue for the program's own loop.
TEST_F(Dialogs, ClosingTheWindowOrQuittingCancels)
{
    // The close event goes through the procedure as IDCANCEL, so the settings stay and the click
    // list ends with it.
    const Step close = [](HWND dialog) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = SDL_GetWindowID(windowSdlWindow(dialog));
        SDL_PushEvent(&event);
    };
    EXPECT_EQ(drive({key("Down"), close}), -1);
    EXPECT_EQ(settings.clicks, (std::vector<WORD>{13, IDCANCEL}));

    settings = Settings{};
    EXPECT_EQ(drive({[](HWND) { PostQuitMessage(4); }}), -1);
    EXPECT_EQ(settings.clicks, std::vector<WORD>{IDCANCEL});
    MSG msg{};
    // The quit is still there with its exit code 4 after the dialog has ended. Taking it out also
    // keeps it from later message loops.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 4u);
}

// Three ways to fail: an unregistered template, which also sets the last error, no procedure at
// all, and a procedure that never calls EndDialog. For the last one the call gives up instead of
// waiting for ever.
TEST_F(Dialogs, MissingTemplatesAndStubbornProceduresGiveMinusOne)
{
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(501), nullptr, sizeProcedure, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(500), nullptr, nullptr, 0), -1);
    const DLGPROC never = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(500), nullptr, never, 0), -1);
}

TEST_F(Dialogs, ButtonCallsWorkOnlyOnTheirDialog)
{
    static HWND seen = nullptr;
    // Makes its checks during WM_INITDIALOG, while the controls exist, and ends with 7 at the
    // first command, which is the dialog's own confirmation here.
    const DLGPROC keep = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            seen = dialog;
            EXPECT_NE(GetDlgItem(dialog, 20), nullptr);
            EXPECT_EQ(GetDlgItem(dialog, 99), nullptr);
            EXPECT_FALSE(CheckDlgButton(dialog, 99, BST_CHECKED));
            // Sets the check by message and reads it both by dialog call and by message: the two
            // ways share one state.
            SendMessageA(GetDlgItem(dialog, 20), BM_SETCHECK, BST_CHECKED, 0);
            EXPECT_EQ(IsDlgButtonChecked(dialog, 20), BST_CHECKED);
            EXPECT_EQ(SendMessageA(GetDlgItem(dialog, 20), BM_GETCHECK, 0, 0), BST_CHECKED);
        }
        if (message == WM_COMMAND)
            EndDialog(dialog, 7);
        return FALSE;
    };
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(500), nullptr, keep, 0), 7);
    // The dialog is gone afterwards.
    EXPECT_FALSE(IsWindow(seen));
    // The old handle is refused, and the check box reads unchecked although it was checked while
    // the dialog lived.
    EXPECT_FALSE(EndDialog(seen, 1));
    EXPECT_EQ(IsDlgButtonChecked(seen, 20), BST_UNCHECKED);
}


// Answers the message boxes from a script; records what they asked.
struct BoxScript {
    // One button id per box, taken from the front; an empty list makes the box fail.
    std::vector<int> answers;
    std::vector<std::string> questions;
    // The ids of the buttons that Return would press.
    std::vector<int> defaults;
};
BoxScript boxScript;

// Stands in for SDL's message box call and keeps its convention: 0 with the chosen id in *button,
// or -1 if the box could not be shown.
int scriptedBox(const SDL_MessageBoxData* data, int* button)
{
    boxScript.questions.push_back(data->message);
    for (int i = 0; i < data->numbuttons; ++i) {
        if (data->buttons[i].flags & SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT)
            boxScript.defaults.push_back(data->buttons[i].buttonid);
    }
    // The question has been recorded by now, and *button stays untouched, as the caller must not
    // rely on it after a failure.
    if (boxScript.answers.empty())
        return -1;
    *button = boxScript.answers.front();
    boxScript.answers.erase(boxScript.answers.begin());
    return 0;
}

// A message box asks once with its text and an OK button, and is confirmed
// at once where it cannot be shown; what it said goes to the debugger output.
TEST_F(Dialogs, AMessageBoxAsksOnceOrIsConfirmedWithoutADisplay)
{
    boxScript = BoxScript{};
    DebugCapture debug;
    EXPECT_EQ(MessageBoxA(nullptr, "No sound card.", "Sound", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_TRUE(boxScript.questions.empty()) << "no display: nothing is asked";

    dialogSetMessageBox(scriptedBox);
    boxScript.answers = {IDOK};
    EXPECT_EQ(MessageBoxA(nullptr, "Wave file must be mono for 3D control", "ok", MB_OK), IDOK);
    EXPECT_EQ(boxScript.questions, std::vector<std::string>{"Wave file must be mono for 3D control"});
    EXPECT_EQ(boxScript.defaults, std::vector<int>{IDOK});
    // A box that fails to show still counts as confirmed.
    EXPECT_EQ(MessageBoxA(nullptr, "again", "ok", MB_OK), IDOK);
    // The text is logged in each of the three cases: not shown, answered, and failed.
    EXPECT_EQ(debug.take(), "message box: Sound: No sound card.\n"
                            "message box: ok: Wave file must be mono for 3D control\n"
                            "message box: ok: again\n");
}

}  // namespace
