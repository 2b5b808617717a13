#include "platform/win32/dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/messages.h"
#include "platform/win32/window_internal.h"

namespace {

DialogMessageBox chooser = nullptr;

enum class Choice { Done, Cancelled, Unavailable };

// "&Full Screen" -> "Full Screen"; "&&" stands for "&".
std::string labelOf(const char* text)
{
    std::string label;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '&') {
            if (p[1] != '&')
                continue;
            ++p;
        }
        label += *p;
    }
    return codePageToUtf8(label);
}

bool confirmWithoutAsking()
{
    if (chooser)
        return false;
    const char* value = std::getenv("ZEPT_DIALOG_DEFAULTS");
    if (value && *value && std::strcmp(value, "0") != 0)
        return true;
    return !win32VideoHasDisplay();
}

int showBox(const SDL_MessageBoxData& data, int* button)
{
    return chooser ? chooser(&data, button) : SDL_ShowMessageBox(&data, button);
}

void click(HWND dialog, DialogRun& run, int id)
{
    if (run.ended)
        return;
    run.procedure(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                  reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void setCheck(HWND dialog, int id, UINT check)
{
    if (WindowObject* control = windowGet(GetDlgItem(dialog, id)))
        control->check = check;
}

// One message box per radio group and per check box, each starting on the
// current setting; a choice clicks the button as the player would.
Choice choose(HWND dialog, DialogRun& run)
{
    const DialogTemplate& t = *run.dialogTemplate;
    const std::string title = codePageToUtf8(t.caption ? t.caption : "");
    std::string message;
    std::string cancel = "Cancel";
    for (int i = 0; i < t.itemCount; ++i) {
        const DialogItem& item = t.items[i];
        if (item.kind == DialogItemKind::Text) {
            if (!message.empty())
                message += "\n";
            message += codePageToUtf8(item.text ? item.text : "");
        } else if (item.id == IDCANCEL) {
            cancel = labelOf(item.text);
        }
    }

    for (int i = 0; i < t.itemCount && !run.ended;) {
        const DialogItem& item = t.items[i];
        std::vector<std::string> labels;
        std::vector<SDL_MessageBoxButtonData> buttons;
        std::string question;
        int first = i;
        int end = i + 1;
        int current = 0;
        if (item.kind == DialogItemKind::RadioButton) {
            while (end < t.itemCount && t.items[end].kind == DialogItemKind::RadioButton)
                ++end;
            for (int k = first; k < end; ++k) {
                labels.push_back(labelOf(t.items[k].text));
                if (IsDlgButtonChecked(dialog, t.items[k].id))
                    current = k - first;
            }
            question = message;
        } else if (item.kind == DialogItemKind::CheckBox) {
            labels = {"Yes", "No"};
            current = IsDlgButtonChecked(dialog, item.id) ? 0 : 1;
            question = labelOf(item.text) + "?";
        } else {
            ++i;
            continue;
        }
        for (int k = 0; k < static_cast<int>(labels.size()); ++k)
            buttons.push_back({k == current ? Uint32{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT} : Uint32{0}, k, labels[k].c_str()});
        buttons.push_back({SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, -1, cancel.c_str()});
        const SDL_MessageBoxData data{SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
                                      nullptr,
                                      title.c_str(),
                                      question.c_str(),
                                      static_cast<int>(buttons.size()),
                                      buttons.data(),
                                      nullptr};
        int pressed = -1;
        if (showBox(data, &pressed) != 0)
            return Choice::Unavailable;
        if (pressed < 0 || pressed >= static_cast<int>(labels.size()))
            return Choice::Cancelled;
        if (item.kind == DialogItemKind::RadioButton) {
            for (int k = first; k < end; ++k)
                setCheck(dialog, t.items[k].id, k - first == pressed ? BST_CHECKED : BST_UNCHECKED);
            click(dialog, run, t.items[first + pressed].id);
        } else {
            const UINT check = pressed == 0 ? BST_CHECKED : BST_UNCHECKED;
            if (check != IsDlgButtonChecked(dialog, item.id)) {
                setCheck(dialog, item.id, check);
                click(dialog, run, item.id);
            }
        }
        i = end;
    }
    return Choice::Done;
}

DialogRun* runOf(HWND dialog)
{
    WindowObject* object = windowGet(dialog);
    return object ? object->dialog : nullptr;
}

}  // namespace

void dialogSetMessageBox(DialogMessageBox show)
{
    chooser = show;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    const std::string title = codePageToUtf8(caption ? caption : "");
    const std::string message = codePageToUtf8(text ? text : "");
    std::printf("message box: %s: %s\n", title.c_str(), message.c_str());
    std::fflush(stdout);
    if (confirmWithoutAsking())
        return IDOK;
    const Uint32 icon = (type & 0xF0) == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                        : (type & 0xF0) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                          : SDL_MESSAGEBOX_INFORMATION;
    const SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                      IDOK, "OK"};
    const SDL_MessageBoxData data{icon, nullptr, title.c_str(), message.c_str(), 1, &ok, nullptr};
    int pressed = IDOK;
    showBox(data, &pressed);
    return IDOK;
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND parent, DLGPROC procedure, LPARAM param)
{
    const DialogTemplate* t = resourceFindDialog(templateName);
    if (!t || t->itemCount < 0 || (t->itemCount > 0 && !t->items)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    if (!procedure) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const RECT frame{0, 0, std::max(0, t->width), std::max(0, t->height)};
    const HWND dialog =
        windowCreatePlain("#32770", t->caption ? t->caption : "", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                          windowGet(parent) ? parent : nullptr, 0, frame);
    HWND firstButton = nullptr;
    for (int i = 0; i < t->itemCount; ++i) {
        const DialogItem& item = t->items[i];
        const bool text = item.kind == DialogItemKind::Text;
        const HWND control = windowCreatePlain(text ? "Static" : "Button", item.text ? item.text : "",
                                               WS_CHILD | WS_VISIBLE, dialog, item.id, frame);
        if (!text && !firstButton)
            firstButton = control;
    }
    DialogRun run;
    run.dialogTemplate = t;
    run.procedure = procedure;
    windowGet(dialog)->dialog = &run;

    if (procedure(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstButton), param))
        SetFocus(firstButton);
    if (!run.ended) {
        const Choice choice = confirmWithoutAsking() ? Choice::Unavailable : choose(dialog, run);
        click(dialog, run, choice == Choice::Cancelled ? IDCANCEL : IDOK);
        // A procedure that would not end on OK still ends on Cancel.
        click(dialog, run, IDCANCEL);
    }
    const INT_PTR result = run.ended ? run.result : -1;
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
        if (object && object->parent == dialog && object->controlId == id)
            return w;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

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
        if (object && object->parent == dialog && object->controlId >= first && object->controlId <= last)
            object->check = object->controlId == check ? BST_CHECKED : BST_UNCHECKED;
    }
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    WindowObject* control = windowGet(GetDlgItem(dialog, id));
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
    text[0] = '\0';
    const WindowObject* control = windowGet(GetDlgItem(dialog, id));
    if (!control)
        return 0;
    const std::size_t count = std::min(control->text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(text, control->text.data(), count);
    text[count] = '\0';
    return static_cast<UINT>(count);
}
