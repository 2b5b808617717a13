// Modal dialogs from dialog templates (resources.h).
//
// The dialog procedure sees what it would on a desktop dialog: WM_INITDIALOG,
// then WM_COMMAND with BN_CLICKED for each button the player chooses, and for
// OK or Cancel at the end; it reads and sets its buttons through the calls below
// and ends the dialog with EndDialog. The choice itself is made in message
// boxes: one for each group of radio buttons (the group's labels, and Cancel)
// and one for each check box (Yes, No, Cancel), each starting on the current
// setting. Without a display (SDL_VIDEODRIVER offscreen or dummy), when the
// message boxes cannot be shown, or with ZEPT_DIALOG_DEFAULTS=1 in the
// environment, the dialog is confirmed as it was set up: OK at once.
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

struct DialogItem {
    DialogItemKind kind;
    WORD id;
    const char* text;  // "&" marks the mnemonic
};

struct DialogTemplate {
    const char* caption;
    int width;
    int height;
    const DialogItem* items;
    int itemCount;
};

// The value given to EndDialog; -1 when the template is missing or the dialog
// procedure never ends the dialog.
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

// A message box with an OK button. The text is also printed ("message box:
// caption: text"), so a run without a display still tells what it said;
// without a display, or with ZEPT_DIALOG_DEFAULTS=1, it is confirmed at once.
// IDOK.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
int MessageBoxA(HWND window, LPCSTR text, LPCSTR caption, UINT type);

// Shows the message boxes; SDL_ShowMessageBox unless a test puts its own
// chooser here (null restores it). With a chooser set, dialogs ask it even
// without a display.
using DialogMessageBox = int (*)(const SDL_MessageBoxData* data, int* buttonId);
void dialogSetMessageBox(DialogMessageBox show);
