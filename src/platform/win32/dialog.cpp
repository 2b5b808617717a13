/*
 * Runs modal dialogs from resource templates, and message boxes, with its own keyboard, focus and
 * mouse handling. DialogBoxParamA makes a window for the dialog and one for each template item,
 * ties them to a DialogRun on its stack and sends WM_INITDIALOG. runModal then pumps messages:
 * takeInput turns keys and mouse into focus moves and clicks, and notify hands the clicks to the
 * procedure as WM_COMMAND. EndDialog just marks the run as ended, which stops the loop. A dialog
 * that is not shown is answered with OK, then Cancel.
 */
#include "platform/win32/dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/debug.h"
#include "platform/win32/dialog_paint.h"
#include "platform/win32/keys.h"
#include "platform/win32/messages.h"
#include "platform/win32/window_internal.h"

namespace {

// Replaces SDL's message box while set, and is then asked even without a display or with defaults
// wanted.
DialogMessageBox chooser = nullptr;
// While set, runModal calls it each time the message queue is empty; its true means the queue is
// worth another look.
DialogDriver driver = nullptr;

// Unset, empty and "0" mean no, any other value yes. The environment is read at each call, so a
// change takes effect at the next dialog.
bool defaultsAsked()
{
    const char* value = std::getenv("ZEPT_DIALOG_DEFAULTS");
    return value && *value && std::strcmp(value, "0") != 0;
}

// A message box is confirmed without asking when nobody could answer it.
bool boxConfirmedWithoutAsking()
{
    if (chooser)
        return false;
    return defaultsAsked() || !win32VideoHasDisplay();
}

// A dialog is shown to a player, or to a driver that answers for one.
bool dialogShown()
{
    if (driver)
        return true;
    return !defaultsAsked() && win32VideoHasDisplay();
}

int showBox(const SDL_MessageBoxData& data, int* button)
{
    return chooser ? chooser(&data, button) : SDL_ShowMessageBox(&data, button);
}

// Null for an unknown window and for a dialog outside its run: DialogBoxParamA sets the pointer
// once the controls exist and clears it before the window is destroyed.
DialogRun* runOf(HWND dialog)
{
    WindowObject* object = windowGet(dialog);
    return object ? object->dialog : nullptr;
}

const DialogItem& itemOf(const DialogRun& run, const DialogControl& control)
{
    return run.dialogTemplate->items[control.item];
}

bool isPushButton(DialogItemKind kind)
{
    return kind == DialogItemKind::PushButton || kind == DialogItemKind::DefaultPushButton;
}

// Texts are passed over by Tab, the arrows, mnemonics and the mouse alike, because they all ask
// here.
bool takesFocus(DialogItemKind kind)
{
    return kind != DialogItemKind::Text;
}

// Controls group by kind: a run of radio buttons is one group, the other
// buttons between such runs another.
int groupOf(const DialogRun& run, int index)
{
    // The group number goes up at each change between radio and other buttons. For text, radio,
    // radio, check box, push button, radio, the five controls after the text get 0, 0, 1, 1, 2. A
    // text does not split a group; it gets the number reached so far, so callers filter texts out
    // themselves.
    int group = 0;
    bool radio = false;
    bool first = true;
    for (int i = 0; i <= index; ++i) {
        const DialogItemKind kind = itemOf(run, run.controls[i]).kind;
        if (!takesFocus(kind))
            continue;
        const bool isRadio = kind == DialogItemKind::RadioButton;
        if (!first && isRadio != radio)
            ++group;
        radio = isRadio;
        first = false;
    }
    return group;
}

int indexOf(const DialogRun& run, HWND control)
{
    for (int i = 0; i < static_cast<int>(run.controls.size()); ++i) {
        if (run.controls[i].window == control)
            return i;
    }
    return -1;
}

// -1 when the focus is on no control of this dialog.
int focusedIndex(const DialogRun& run)
{
    return indexOf(run, GetFocus());
}

void notify(HWND dialog, DialogRun& run, int id)
{
    // Once the procedure has called EndDialog it hears of no more clicks. confirmAsSetUp relies on
    // this when it sends Cancel straight after OK.
    if (run.ended)
        return;
    // An id without a control, such as Cancel from Escape in a dialog with no such button, is
    // still sent, with a null lParam.
    run.procedure(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                  reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// What a click does: a radio button is checked (the rest of its group
// cleared), a check box toggled, and then the procedure is told.
void clickControl(HWND dialog, DialogRun& run, int index)
{
    const DialogControl& control = run.controls[index];
    const DialogItem& item = itemOf(run, control);
    if (item.kind == DialogItemKind::RadioButton) {
        // The group comes from the order of the template, so radio buttons on the other side of a
        // check box or push button keep their state.
        const int group = groupOf(run, index);
        for (int i = 0; i < static_cast<int>(run.controls.size()); ++i) {
            if (itemOf(run, run.controls[i]).kind == DialogItemKind::RadioButton && groupOf(run, i) == group)
                CheckDlgButton(dialog, itemOf(run, run.controls[i]).id, i == index ? BST_CHECKED : BST_UNCHECKED);
        }
    } else if (item.kind == DialogItemKind::CheckBox) {
        CheckDlgButton(dialog, item.id, IsDlgButtonChecked(dialog, item.id) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    }
    InvalidateRect(dialog, nullptr, FALSE);
    // Told last, so a procedure that calls IsDlgButtonChecked while handling the click reads the
    // new state.
    notify(dialog, run, item.id);
}

void focusControl(HWND dialog, DialogRun& run, int index)
{
    if (index < 0 || index >= static_cast<int>(run.controls.size()))
        return;
    SetFocus(run.controls[index].window);
    InvalidateRect(dialog, nullptr, FALSE);
}

// The stop Tab gives a group: its checked radio button, else its first control.
int stopOfGroup(HWND dialog, const DialogRun& run, int group)
{
    int first = -1;
    for (int i = 0; i < static_cast<int>(run.controls.size()); ++i) {
        const DialogItem& item = itemOf(run, run.controls[i]);
        if (!takesFocus(item.kind) || groupOf(run, i) != group)
            continue;
        // Kept as the answer for a group in which nothing is checked yet.
        if (first < 0)
            first = i;
        if (item.kind == DialogItemKind::RadioButton && IsDlgButtonChecked(dialog, item.id) == BST_CHECKED)
            return i;
    }
    return first;
}

// Tab: radio buttons are one stop a group, every other button a stop of its own.
std::vector<int> tabStops(HWND dialog, const DialogRun& run)
{
    std::vector<int> stops;
    int lastRadioGroup = -1;
    for (int i = 0; i < static_cast<int>(run.controls.size()); ++i) {
        const DialogItem& item = itemOf(run, run.controls[i]);
        if (!takesFocus(item.kind))
            continue;
        if (item.kind == DialogItemKind::RadioButton) {
            // Group numbers never fall as i grows, so comparing with the last one is enough to add
            // a group once. With radio, checked radio, check box and push button at 0 to 3, the
            // stops are 1, 2, 3.
            const int group = groupOf(run, i);
            if (group == lastRadioGroup)
                continue;
            lastRadioGroup = group;
            stops.push_back(stopOfGroup(dialog, run, group));
        } else {
            stops.push_back(i);
        }
    }
    return stops;
}

void tab(HWND dialog, DialogRun& run, bool backwards)
{
    const std::vector<int> stops = tabStops(dialog, run);
    if (stops.empty())
        return;
    const int focused = focusedIndex(run);
    int at = -1;
    for (int i = 0; i < static_cast<int>(stops.size()); ++i) {
        // The focus can be on a radio button that is not its group's stop, for example an
        // unchecked one beside a checked one. It then counts as standing at that stop; otherwise
        // Tab would start over from the first stop.
        if (stops[i] == focused ||
            (focused >= 0 && itemOf(run, run.controls[focused]).kind == DialogItemKind::RadioButton &&
             itemOf(run, run.controls[stops[i]]).kind == DialogItemKind::RadioButton &&
             groupOf(run, stops[i]) == groupOf(run, focused)))
            at = i;
    }
    const int count = static_cast<int>(stops.size());
    // Going back adds count - 1 instead of subtracting 1, which keeps the remainder from going
    // negative: from stop 0 of 3, (0 + 2) % 3 is 2. Without a current stop, Tab begins at the
    // first and Shift+Tab at the last.
    const int next = at < 0 ? (backwards ? count - 1 : 0) : (at + (backwards ? count - 1 : 1)) % count;
    focusControl(dialog, run, stops[next]);
}

// An arrow key: the next control of the focused one's group, round; a radio
// button it reaches is checked.
void arrow(HWND dialog, DialogRun& run, bool backwards)
{
    const int focused = focusedIndex(run);
    // With no control focused there is no group to move in, so the arrow acts as Tab does.
    if (focused < 0) {
        tab(dialog, run, backwards);
        return;
    }
    const int group = groupOf(run, focused);
    std::vector<int> members;
    for (int i = 0; i < static_cast<int>(run.controls.size()); ++i) {
        if (takesFocus(itemOf(run, run.controls[i]).kind) && groupOf(run, i) == group)
            members.push_back(i);
    }
    const auto at = std::find(members.begin(), members.end(), focused) - members.begin();
    const auto count = static_cast<std::ptrdiff_t>(members.size());
    // Wraps at both ends: in members 4, 5, 6 with the focus on 6, forwards gives (2 + 1) % 3 = 0,
    // which is control 4.
    const int next = members[static_cast<std::size_t>((at + (backwards ? count - 1 : 1)) % count)];
    focusControl(dialog, run, next);
    // Goes through clickControl so that the rest of the group is cleared and the procedure is
    // told, as for a mouse click. Check boxes and push buttons reached this way just get the
    // focus.
    if (itemOf(run, run.controls[next]).kind == DialogItemKind::RadioButton)
        clickControl(dialog, run, next);
}

// For push buttons, which have no check state to change, and for keys that stand for a command.
void pressCommand(HWND dialog, DialogRun& run, int id)
{
    notify(dialog, run, id);
}

// Return: the push button with the focus, else the default one, else OK.
void pressDefault(HWND dialog, DialogRun& run)
{
    const int focused = focusedIndex(run);
    if (focused >= 0 && isPushButton(itemOf(run, run.controls[focused]).kind)) {
        pressCommand(dialog, run, itemOf(run, run.controls[focused]).id);
        return;
    }
    // The first default button in template order wins when a template has several.
    for (const DialogControl& control : run.controls) {
        if (itemOf(run, control).kind == DialogItemKind::DefaultPushButton) {
            pressCommand(dialog, run, itemOf(run, control).id);
            return;
        }
    }
    // Sent even when the template has no control with this id.
    pressCommand(dialog, run, IDOK);
}

// The upper-case character after the first single '&', or 0 when there is none. A doubled '&' is a
// literal one and is stepped over, so "Save && &Quit" gives 'Q'. Upper case matches the virtual
// key codes of letters.
char mnemonicOf(const char* text)
{
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '&') {
            if (p[1] == '&') {
                ++p;
                continue;
            }
            return static_cast<char>(std::toupper(static_cast<unsigned char>(p[1])));
        }
    }
    return 0;
}

bool mnemonic(HWND dialog, DialogRun& run, WPARAM virtualKey)
{
    // The virtual key codes of letters and digits equal their ASCII characters, which makes the
    // comparison below possible. A mnemonic on any other character is never matched.
    const bool letter = (virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9');
    if (!letter)
        return false;
    for (int i = 0; i < static_cast<int>(run.controls.size()); ++i) {
        const DialogItem& item = itemOf(run, run.controls[i]);
        // Compared with the text in the template, not the window's current text. The first match
        // in template order takes the key.
        if (!takesFocus(item.kind) || mnemonicOf(item.text) != static_cast<char>(virtualKey))
            continue;
        if (isPushButton(item.kind)) {
            pressCommand(dialog, run, item.id);
        } else {
            focusControl(dialog, run, i);
            // A radio button that is already checked gets the focus but no click, so the procedure
            // is not told of a choice that did not change. A check box is toggled each time.
            if (item.kind != DialogItemKind::RadioButton || IsDlgButtonChecked(dialog, item.id) != BST_CHECKED)
                clickControl(dialog, run, i);
        }
        return true;
    }
    return false;
}

void keyDown(HWND dialog, DialogRun& run, const MSG& msg)
{
    const Uint16 mods = messagesKeyModifiers(msg);
    switch (msg.wParam) {
    case VK_TAB:
        tab(dialog, run, (mods & KMOD_SHIFT) != 0);
        return;
    case VK_LEFT:
    case VK_UP:
        arrow(dialog, run, true);
        return;
    case VK_RIGHT:
    case VK_DOWN:
        arrow(dialog, run, false);
        return;
    case VK_SPACE: {
        const int focused = focusedIndex(run);
        if (focused < 0)
            return;
        const DialogItem& item = itemOf(run, run.controls[focused]);
        // Space presses a push button, toggles a check box and checks a radio button; on a checked
        // radio button it does nothing.
        if (isPushButton(item.kind))
            pressCommand(dialog, run, item.id);
        else if (item.kind != DialogItemKind::RadioButton || IsDlgButtonChecked(dialog, item.id) != BST_CHECKED)
            clickControl(dialog, run, focused);
        return;
    }
    case VK_RETURN:
        pressDefault(dialog, run);
        return;
    case VK_ESCAPE:
        pressCommand(dialog, run, IDCANCEL);
        return;
    default:
        // Letters work alone or with Alt, since takeInput sends both kinds of key-down here. With
        // Ctrl they are ignored.
        if (!(mods & KMOD_CTRL))
            mnemonic(dialog, run, msg.wParam);
        return;
    }
}

// Control rectangles and mouse positions are both relative to the dialog's client area. The right
// and bottom edges lie outside: a control from 10 to 60 is hit at 10 to 59. Where controls
// overlap, the earlier one in the template is found.
int controlAt(const DialogRun& run, LPARAM lParam)
{
    const LONG x = GET_X_LPARAM(lParam);
    const LONG y = GET_Y_LPARAM(lParam);
    for (int i = 0; i < static_cast<int>(run.controls.size()); ++i) {
        const RECT& r = run.controls[i].rect;
        if (takesFocus(itemOf(run, run.controls[i]).kind) && x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return i;
    }
    return -1;
}

// The mouse: a button goes down under it (and takes the focus), and clicks
// when the mouse goes up over it again.
void mouse(HWND dialog, DialogRun& run, const MSG& msg)
{
    const int under = controlAt(run, msg.lParam);
    if (msg.message == WM_LBUTTONDOWN) {
        // A press on empty space or on a text clears this, so the release that follows clicks
        // nothing.
        run.pressed = under >= 0 ? run.controls[under].window : nullptr;
        run.pressedInside = under >= 0;
        if (under >= 0)
            focusControl(dialog, run, under);
        return;
    }
    // Moves with no button held down, and releases of a press that began elsewhere, end here.
    if (!run.pressed)
        return;
    const bool inside = under >= 0 && run.controls[under].window == run.pressed;
    if (msg.message == WM_MOUSEMOVE) {
        // A repaint is asked for when the mouse crosses the button's edge, not at each move.
        if (inside != run.pressedInside)
            InvalidateRect(dialog, nullptr, FALSE);
        run.pressedInside = inside;
        return;
    }
    // WM_LBUTTONUP
    run.pressed = nullptr;
    // Both fields are cleared before the command goes out, so a repaint during the procedure's
    // handling no longer draws the button pressed.
    run.pressedInside = false;
    InvalidateRect(dialog, nullptr, FALSE);
    if (!inside)
        return;
    const DialogItem& item = itemOf(run, run.controls[under]);
    if (isPushButton(item.kind))
        pressCommand(dialog, run, item.id);
    else if (item.kind != DialogItemKind::RadioButton || IsDlgButtonChecked(dialog, item.id) != BST_CHECKED)
        clickControl(dialog, run, under);
}

// The dialog's share of the input, as a desktop's dialog manager takes it;
// false for a message the window procedure gets instead.
bool takeInput(HWND dialog, DialogRun& run, const MSG& msg)
{
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        keyDown(dialog, run, msg);
        return true;
    case WM_KEYUP:
    case WM_SYSKEYUP:
    // Swallowed, since the key-down has already done the work; true keeps runModal from
    // dispatching them.
    case WM_CHAR:
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
        mouse(dialog, run, msg);
        return true;
    default:
        return false;
    }
}

void paint(HWND dialog, const DialogRun& run)
{
    SDL_Window* window = windowSdlWindow(dialog);
    if (!window)
        return;
    // The surface belongs to the SDL window, so it is fetched for each paint and not freed here.
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) {
        // A video driver without frame buffers of its own lends one over a
        // renderer.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
        surface = SDL_GetWindowSurface(window);
    }
    if (!surface)
        return;
    DialogCanvas canvas;
    canvas.width = surface->w;
    canvas.height = surface->h;
    const HWND focus = GetFocus();
    int focused = indexOf(run, focus);
    // A push button with the focus is the one Return presses.
    const bool pushFocused = focused >= 0 && isPushButton(itemOf(run, run.controls[focused]).kind);
    std::vector<DialogControlLook> looks;
    for (const DialogControl& control : run.controls) {
        const DialogItem& item = itemOf(run, control);
        const WindowObject* object = windowGet(control.window);
        // Text and check state come from the control's window object, where SetDlgItemTextA and
        // CheckDlgButton store them; the kind comes from the template. The last value marks the
        // button Return would press: a focused push button takes that look from the default one,
        // in step with pressDefault.
        DialogControlLook look{item.kind,
                               object ? object->text : std::string(),
                               control.rect,
                               object && object->check == BST_CHECKED,
                               control.window == focus,
                               control.window == run.pressed && run.pressedInside,
                               pushFocused ? control.window == focus : item.kind == DialogItemKind::DefaultPushButton};
        looks.push_back(std::move(look));
    }
    dialogPaint(canvas, looks);
    // This surface uses the canvas pixels in place, without a copy, so the canvas must outlive it.
    // The blit converts them to the window's own pixel format.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(canvas.pixels.data(), canvas.width, canvas.height, 32,
                                                             canvas.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!source)
        return;
    SDL_BlitSurface(source, nullptr, surface, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(window);
}

LRESULT dialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null while the window is being created and after the run is detached; painting and closing
    // then skip the dialog's part.
    DialogRun* run = runOf(dialog);
    switch (message) {
    case WM_PAINT:
        if (run)
            paint(dialog, *run);
        return DefWindowProcA(dialog, message, wParam, lParam);
    case WM_CLOSE:
        // Closing the window is Cancel.
        if (run)
            pressCommand(dialog, *run, IDCANCEL);
        // Not passed to DefWindowProcA, whose usual answer is to destroy the window. The window
        // stays until the procedure ends the dialog and DialogBoxParamA destroys it.
        return 0;
    default:
        return DefWindowProcA(dialog, message, wParam, lParam);
    }
}

// Without a display, or once its driver has nothing more: OK, and Cancel for
// a procedure that would not end on OK.
void confirmAsSetUp(HWND dialog, DialogRun& run)
{
    notify(dialog, run, IDOK);
    // Dropped by notify if OK ended the dialog. If neither ends it, DialogBoxParamA returns -1.
    notify(dialog, run, IDCANCEL);
}

void runModal(HWND dialog, DialogRun& run)
{
    windowSetModal(dialog);
    ShowWindow(dialog, SW_SHOWNORMAL);
    SetForegroundWindow(dialog);
    const bool display = win32VideoHasDisplay();
    while (!run.ended) {
        MSG msg{};
        if (PeekMessageA(&msg, dialog, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The quit is for the loop that runs the program: it goes back
                // in the queue, and the dialog ends as cancelled.
                PostQuitMessage(static_cast<int>(msg.wParam));
                notify(dialog, run, IDCANCEL);
                // Leaves the loop even if the procedure did not end on Cancel; staying would take
                // the same quit from the queue again and again.
                break;
            }
            if (!takeInput(dialog, run, msg))
                DispatchMessageA(&msg);
            continue;
        }
        // Asked after the queue is drained, so a driver sees the dialog with its earlier input
        // already handled.
        if (driver && driver(dialog))
            continue;
        // Without a display no player can send input, so waiting could last forever.
        if (!display) {
            confirmAsSetUp(dialog, run);
            break;
        }
        // Sleeps until there is a message instead of spinning on an empty queue.
        WaitMessage();
    }
    windowSetModal(nullptr);
}

}  // namespace

void dialogSetMessageBox(DialogMessageBox show)
{
    chooser = show;
}

void dialogSetDriver(DialogDriver newDriver)
{
    driver = newDriver;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    const std::string title = codePageToUtf8(caption ? caption : "");
    const std::string message = codePageToUtf8(text ? text : "");
    // Logged before the decision to ask, so the text of a box that is confirmed unseen still
    // reaches the debug output.
    const std::string line = "message box: " + title + ": " + message + "\n";
    OutputDebugStringA(line.c_str());
    if (boxConfirmedWithoutAsking())
        return IDOK;
    // Just the icon bits of type are used; anything but error and warning is shown as information.
    const Uint32 icon = (type & 0xF0) == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                        : (type & 0xF0) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                          : SDL_MESSAGEBOX_INFORMATION;
    // One button answers both Return and Escape.
    const SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                      IDOK, "OK"};
    const SDL_MessageBoxData data{icon, nullptr, title.c_str(), message.c_str(), 1, &ok, nullptr};
    int pressed = IDOK;
    showBox(data, &pressed);
    // OK is the one button on offer, so this is the answer however the box was closed, or if it
    // could not be shown.
    return IDOK;
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND parent, DLGPROC procedure, LPARAM param)
{
    const DialogTemplate* t = resourceFindDialog(templateName);
    // A template without items is accepted and may have a null item list. -1 is the failure
    // result.
    if (!t || t->itemCount < 0 || (t->itemCount > 0 && !t->items)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    if (!procedure) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const int width = dialogUnitsToPixelsX(std::max(0, t->width));
    const int height = dialogUnitsToPixelsY(std::max(0, t->height));
    const std::string caption = t->caption ? t->caption : "";
    HWND dialog = dialogShown() ? windowCreateDialogFrame(caption, width, height, dialogWindowProc) : nullptr;
    const bool shown = dialog != nullptr;
    // Also reached when a frame window was wanted but could not be made; shown is then false and
    // the dialog is confirmed instead of run.
    if (!dialog)
        dialog = windowCreatePlain("#32770", caption, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                                   windowGet(parent) ? parent : nullptr, 0, RECT{0, 0, width, height});
    RECT client{};
    if (WindowObject* object = windowGet(dialog))
        client = object->host->clientRect();

    // Lives on this stack frame while the window object points at it, so the pointer has to be
    // cleared before returning.
    DialogRun run;
    run.dialogTemplate = t;
    run.procedure = procedure;
    HWND firstButton = nullptr;
    for (int i = 0; i < t->itemCount; ++i) {
        const DialogItem& item = t->items[i];
        const bool text = item.kind == DialogItemKind::Text;
        const LONG left = dialogUnitsToPixelsX(item.x);
        const LONG top = dialogUnitsToPixelsY(item.y);
        // Relative to the client area, as painting and hit tests need it, while the child window
        // gets the same rectangle moved by the client origin: with that at (100, 80), a control at
        // (14, 7) lies at (114, 87).
        const RECT rect{left, top, left + dialogUnitsToPixelsX(std::max(0, item.width)),
                        top + dialogUnitsToPixelsY(std::max(0, item.height))};
        const RECT onScreen{client.left + rect.left, client.top + rect.top, client.left + rect.right,
                            client.top + rect.bottom};
        const HWND control = windowCreatePlain(text ? "Static" : "Button", item.text ? item.text : "",
                                               WS_CHILD | WS_VISIBLE, dialog, item.id, onScreen);
        run.controls.push_back({control, i, rect});
        // The first control that is not a text, offered to the procedure as the one to focus.
        if (!text && !firstButton)
            firstButton = control;
    }
    // Attached once all controls are in the run, and before WM_INITDIALOG, so the procedure can
    // already call EndDialog there.
    windowGet(dialog)->dialog = &run;

    // Non-zero asks for the default focus; zero leaves the focus as the procedure set it.
    if (procedure(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstButton), param))
        SetFocus(firstButton);
    // A procedure that ended the dialog during WM_INITDIALOG gets no commands, and the message
    // loop is not entered.
    if (!run.ended) {
        if (shown)
            runModal(dialog, run);
        else
            confirmAsSetUp(dialog, run);
    }
    const INT_PTR result = run.ended ? run.result : -1;
    // Looked up again, because the procedure may have destroyed the window during the run.
    if (WindowObject* object = windowGet(dialog))
        object->dialog = nullptr;
    DestroyWindow(dialog);
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    DialogRun* run = runOf(dialog);
    if (!run)
        return FALSE;
    // Nothing is destroyed here: the procedure that called this is still running inside the loop,
    // which sees the flag after it returns.
    run->ended = true;
    run->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    if (!windowGet(dialog))
        return nullptr;
    for (HWND w : windowList()) {
        WindowObject* object = windowGet(w);
        // Matches direct children alone; if two share an id, the first in the window list is
        // found.
        if (object && object->parent == dialog && object->controlId == id)
            return w;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

// Changes this one control and asks for no repaint; clearing the rest of a radio group and
// repainting are done in clickControl.
BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    WindowObject* control = windowGet(GetDlgItem(dialog, id));
    if (!control)
        return FALSE;
    control->check = check;
    return TRUE;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
    if (!windowGet(dialog))
        return FALSE;
    for (HWND w : windowList()) {
        WindowObject* object = windowGet(w);
        // Both ends count: first 10, last 12 and check 11 check 11 and clear 10 and 12. A check
        // outside the range clears them all.
        if (object && object->parent == dialog && object->controlId >= first && object->controlId <= last)
            object->check = object->controlId == check ? BST_CHECKED : BST_UNCHECKED;
    }
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    WindowObject* control = windowGet(GetDlgItem(dialog, id));
    // A missing control reads as unchecked.
    return control ? control->check : BST_UNCHECKED;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    WindowObject* control = windowGet(GetDlgItem(dialog, id));
    if (!control)
        return FALSE;
    control->text = text ? text : "";
    return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size)
{
    if (!text || size <= 0)
        return 0;
    // Emptied first, so the caller gets a valid empty string when the control does not exist.
    text[0] = '\0';
    const WindowObject* control = windowGet(GetDlgItem(dialog, id));
    if (!control)
        return 0;
    // Leaves room for the terminator: "Cancel" with size 5 gives "Canc" and returns 4.
    const std::size_t count = std::min(control->text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(text, control->text.data(), count);
    text[count] = '\0';
    return static_cast<UINT>(count);
}
