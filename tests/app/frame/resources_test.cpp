/*
 * Checks what appResourcesRegister puts in place by using it through ordinary Win32 calls. One
 * test loads the accelerator table and feeds it hand-made key messages. The other runs the
 * video-mode dialog modally, with a driver that notes the dialog's texts in a shared list and then
 * presses Escape, so that the dialog closes and the list can be compared.
 */
#include "kit/loop/resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/win32/dialog.h"
#include "platform/win32/messages.h"
#include "platform/win32/resources.h"
#include "support/fake_window.h"

namespace {

TEST(AppResources, AltEnterTogglesFullScreen)
{
    appResourcesRegister();
    HACCEL table = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_ACCELERATORS));
    ASSERT_NE(table, nullptr);
    // Static, so the window procedure can reach it without a capture.
    static std::vector<WPARAM> commands;
    FakeWindow window(640, 480, [](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == WM_COMMAND)
            commands.push_back(wParam);
        return 0;
    });
    // Return with Alt held (bit 29), scan code 0x1C.
    MSG altEnter{window.hwnd(), WM_SYSKEYDOWN, 0x0D, (LPARAM{1} << 29) | (LPARAM{0x1C} << 16) | 1, 0, {}};
    EXPECT_TRUE(TranslateAcceleratorA(window.hwnd(), table, &altEnter));
    MSG enter{window.hwnd(), WM_KEYDOWN, 0x0D, (LPARAM{0x1C} << 16) | 1, 0, {}};
    EXPECT_FALSE(TranslateAcceleratorA(window.hwnd(), table, &enter));
    // The high word of 1 marks a command that came from an accelerator; a menu would give 0. The
    // single entry also shows that Return without Alt sent nothing.
    EXPECT_EQ(commands, std::vector<WPARAM>{MAKEWPARAM(toggleFullScreenCommand, 1)});
}

std::vector<std::string> asked;

// The dialog's texts, and where its controls stand: the sizes and the check
// box in a column down the left, OK and Cancel side by side to their right.
bool readDialog(HWND dialog)
{
    // Emptied first, so the list holds one reading of the dialog even if the driver runs more than
    // once.
    asked.clear();
    RECT frame{};
    GetWindowRect(dialog, &frame);
    for (const int id : {int{IDC_RES640}, int{IDC_RES800}, int{IDC_RES1024}, int{IDC_FULLSCREEN}, IDOK, IDCANCEL}) {
        char text[64];
        GetDlgItemTextA(dialog, id, text, sizeof text);
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        // Both edges are in screen coordinates, so their difference does not depend on where the
        // dialog stands. In a dialog 300 wide, a control starting 40 in is left, as 40 < 150, and
        // one starting 200 in is right.
        asked.push_back(std::string(text) + (r.left - frame.left < (frame.right - frame.left) / 2 ? " left" : " right"));
    }
    char text[64];
    GetDlgItemTextA(dialog, IDC_STATIC, text, sizeof text);
    asked.push_back(text);
    dinputPushKey("Escape", true);
    dinputPushKey("Escape", false);
    return true;
}

TEST(AppResources, TheVideoModeDialogAsksForAScreenSize)
{
    ASSERT_TRUE(win32VideoStart());
    appResourcesRegister();
    dialogSetDriver(readDialog);
    const DLGPROC procedure = [](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        // Escape arrives as IDCANCEL, and the -1 given here is what DialogBoxParamA returns.
        if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, -1);
        return FALSE;
    };
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_VIDEOMODE), nullptr, procedure, 0), -1);
    dialogSetDriver(nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"&640x480 left", "&800x600 left", "&1024x768 left", "&Full Screen left",
                                               "&OK right", "&Cancel right", "Please select a screen size."}));
}

}  // namespace
