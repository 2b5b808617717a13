#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/dialog.h"
#include "platform/win32/messages.h"
#include "platform/win32/resources.h"
#include "platform/win32/window.h"

namespace {

// A screen-size dialog and a procedure that works it as a game would.
const DialogItem items[] = {
    {DialogItemKind::Text, IDC_STATIC, "Pick one."},
    {DialogItemKind::RadioButton, 11, "&Small"},
    {DialogItemKind::RadioButton, 12, "&Medium"},
    {DialogItemKind::RadioButton, 13, "&Large"},
    {DialogItemKind::CheckBox, 20, "&Big"},
    {DialogItemKind::DefaultPushButton, IDOK, "&OK"},
    {DialogItemKind::PushButton, IDCANCEL, "&Cancel"},
};
const DialogTemplate sizeDialog{"Sizes", 200, 100, items, static_cast<int>(std::size(items))};

struct Settings {
    int size = 1;
    bool big = true;
    std::vector<WORD> clicks;
};
Settings settings;

INT_PTR sizeProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        CheckRadioButton(dialog, 11, 13, 11 + settings.size);
        CheckDlgButton(dialog, 20, settings.big ? BST_CHECKED : BST_UNCHECKED);
        SetFocus(GetDlgItem(dialog, 11 + settings.size));
        return FALSE;
    case WM_COMMAND:
        settings.clicks.push_back(LOWORD(wParam));
        if (LOWORD(wParam) == IDOK) {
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

// Answers the message boxes from a script; records what they asked.
struct Script {
    std::vector<int> answers;
    std::vector<std::string> questions;
    std::vector<int> defaults;
};
Script script;

int scriptedBox(const SDL_MessageBoxData* data, int* button)
{
    script.questions.push_back(data->message);
    for (int i = 0; i < data->numbuttons; ++i) {
        if (data->buttons[i].flags & SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT)
            script.defaults.push_back(data->buttons[i].buttonid);
    }
    if (script.answers.empty())
        return -1;
    *button = script.answers.front();
    script.answers.erase(script.answers.begin());
    return 0;
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(win32VideoStart());
        resourceAddDialog(MAKEINTRESOURCEA(500), &sizeDialog);
        settings = Settings{};
        script = Script{};
    }
    void TearDown() override { dialogSetMessageBox(nullptr); }

    INT_PTR run() { return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(500), nullptr, sizeProcedure, 0); }
};

TEST_F(Dialogs, WithoutADisplayTheCurrentSettingsAreConfirmed)
{
    // The tests run with SDL_VIDEODRIVER=offscreen.
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(settings.size, 1);
    EXPECT_TRUE(settings.big);
    EXPECT_EQ(settings.clicks, std::vector<WORD>{IDOK});

    settings.size = 2;
    settings.big = false;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(settings.size, 2);
    EXPECT_FALSE(settings.big);
}

TEST_F(Dialogs, TheChoiceIsMadeInMessageBoxes)
{
    dialogSetMessageBox(scriptedBox);
    script.answers = {0, 1};  // the first size; not big
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(settings.size, 0);
    EXPECT_FALSE(settings.big);
    EXPECT_EQ(settings.clicks, (std::vector<WORD>{11, 20, IDOK}));
    EXPECT_EQ(script.questions, (std::vector<std::string>{"Pick one.", "Big?"}));
    EXPECT_EQ(script.defaults, (std::vector<int>{1, 0}));  // each box starts on the current setting
}

// A box answered by a key: the button the key stands for.
int keyedBox(const SDL_MessageBoxData* data, int* button)
{
    const Uint32 key = script.answers.empty() ? 0u : static_cast<Uint32>(script.answers.front());
    if (!script.answers.empty())
        script.answers.erase(script.answers.begin());
    for (int i = 0; i < data->numbuttons; ++i) {
        if (data->buttons[i].flags & key) {
            *button = data->buttons[i].buttonid;
            return 0;
        }
    }
    return -1;
}

// With the keyboard alone: Return keeps the size it has, Escape says no to
// the yes-or-no question; Return says yes to it. Escape at the choice of
// sizes cancels.
TEST_F(Dialogs, TheKeyboardAnswersYesAndNoAndKeepsOrCancelsAChoice)
{
    dialogSetMessageBox(keyedBox);
    const int returnKey = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, escapeKey = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    struct Case {
        bool bigBefore;
        std::vector<int> keys;
        INT_PTR result;
        bool big;
    } const cases[] = {
        {true, {returnKey, escapeKey}, 1, false},
        {false, {returnKey, returnKey}, 1, true},
        {true, {returnKey, returnKey}, 1, true},
        {true, {escapeKey}, -1, true},
    };
    for (const Case& c : cases) {
        settings = Settings{};
        settings.big = c.bigBefore;
        script.answers = c.keys;
        EXPECT_EQ(run(), c.result);
        EXPECT_EQ(settings.size, 1) << "the size it had";
        EXPECT_EQ(settings.big, c.big);
    }
}

TEST_F(Dialogs, CancelEndsTheDialogThroughItsProcedure)
{
    dialogSetMessageBox(scriptedBox);
    script.answers = {2, -1};  // a size, then Cancel at the check box
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(settings.clicks, (std::vector<WORD>{13, IDCANCEL}));
    EXPECT_EQ(settings.size, 1);  // OK never came
}

TEST_F(Dialogs, BoxesThatCannotShowConfirmAsSetUp)
{
    dialogSetMessageBox(scriptedBox);  // no answers: the box fails
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(settings.size, 1);
}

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
    const DLGPROC keep = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            seen = dialog;
            EXPECT_NE(GetDlgItem(dialog, 20), nullptr);
            EXPECT_EQ(GetDlgItem(dialog, 99), nullptr);
            EXPECT_FALSE(CheckDlgButton(dialog, 99, BST_CHECKED));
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
    EXPECT_FALSE(EndDialog(seen, 1));
    EXPECT_EQ(IsDlgButtonChecked(seen, 20), BST_UNCHECKED);
}


// A message box asks once with its text and an OK button, and is confirmed
// at once where it cannot be shown.
TEST_F(Dialogs, AMessageBoxAsksOnceOrIsConfirmedWithoutADisplay)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(MessageBoxA(nullptr, "No sound card.", "Sound", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_TRUE(script.questions.empty()) << "no display: nothing is asked";

    dialogSetMessageBox(scriptedBox);
    script.answers = {IDOK};
    EXPECT_EQ(MessageBoxA(nullptr, "Wave file must be mono for 3D control", "ok", MB_OK), IDOK);
    EXPECT_EQ(script.questions, std::vector<std::string>{"Wave file must be mono for 3D control"});
    EXPECT_EQ(script.defaults, std::vector<int>{IDOK});
    // A box that fails to show still counts as confirmed.
    EXPECT_EQ(MessageBoxA(nullptr, "again", "ok", MB_OK), IDOK);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("message box: Sound: No sound card."), std::string::npos) << printed;
    EXPECT_NE(printed.find("message box: ok: Wave file must be mono for 3D control"), std::string::npos) << printed;
}

}  // namespace
