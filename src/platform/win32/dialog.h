// Modal dialogs from dialog templates (resources.h).
//
// A dialog is a window of its own, centred on the screen and drawn in the
// dialogs' font: its texts, radio buttons, check boxes and push buttons. The
// dialog procedure sees what it would on a desktop: WM_INITDIALOG, then
// WM_COMMAND with BN_CLICKED for each button the player works (radio
// buttons and check boxes are checked or toggled first) and for OK or Cancel;
// it reads and sets its buttons through the calls below and ends the dialog
// with EndDialog.
//
// The keyboard: Tab and Shift+Tab go from one stop to the next (a group of
// radio buttons is one stop, its checked button); the arrow keys move within
// a group (a radio button they reach is checked) and from one push button or
// check box to the next; Space clicks the button with the focus; Return
// presses the push button with the focus, or else the default one; Escape
// is Cancel, and so is closing the window; a button's mnemonic letter
// ("&" in its text) clicks it. The mouse clicks a button when it goes up over
// the button it went down on.
//
// Without a display (SDL_VIDEODRIVER offscreen or dummy), or with
// ZEPT_DIALOG_DEFAULTS=1 in the environment, the dialog is confirmed as it
// was set up: OK at once. A driver (dialogSetDriver) runs it even then.
#pragma once

#include <SDL.h>

#include "platform/win32/types.h"

using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr WORD IDC_STATIC = 0xFFFF;

constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WORD BN_CLICKED = 0;

enum class DialogItemKind {
    Text,
    PushButton,
    DefaultPushButton,
    RadioButton,  // consecutive radio buttons form one group
    CheckBox,
};

// Positions and sizes in dialog units: a quarter of the font's average
// character width across, an eighth of its line height down.
struct DialogItem {
    DialogItemKind kind;
    WORD id;
    const char* text;  // "&" marks the mnemonic
    int x;
    int y;
    int width;
    int height;
};

struct DialogTemplate {
    const char* caption;
    int width;  // the client area, in dialog units
    int height;
    const DialogItem* items;
    int itemCount;
};

// The value given to EndDialog; -1 when the template is missing, or when
// without a display the dialog procedure ends the dialog neither on OK nor on
// Cancel.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
// Checks `check` and clears the other buttons from first to last.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// The text of a dialog's item; FALSE (or 0 characters) when the window has
// no item of that id. GetDlgItemTextA copies at most size - 1 characters and
// terminates them.
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);

// A message box with an OK button. The text also goes to the debugger output
// ("message box: caption: text", debug.h), so that a run without a display
// still tells what it said; without a display, or with ZEPT_DIALOG_DEFAULTS=1,
// it is confirmed at once. IDOK.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
int MessageBoxA(HWND window, LPCSTR text, LPCSTR caption, UINT type);

// Shows the message boxes; SDL_ShowMessageBox unless a test puts its own
// chooser here (null restores it). With a chooser set, message boxes ask it
// even without a display.
using DialogMessageBox = int (*)(const SDL_MessageBoxData* data, int* buttonId);
void dialogSetMessageBox(DialogMessageBox show);

// Input for dialogs from a script or a test: while a dialog runs and has
// nothing left to do, the driver is called with it and may push input for it
// (SDL key or mouse events, as a player's would come). It returns false when
// it has nothing more to give: without a display the dialog is then
// confirmed as it stands (as above), with one it waits for the player. With
// a driver set, dialogs are shown even without a display (null: none).
using DialogDriver = bool (*)(HWND dialog);
void dialogSetDriver(DialogDriver driver);
