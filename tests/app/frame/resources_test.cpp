#include "kit/loop/resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    EXPECT_EQ(commands, std::vector<WPARAM>{MAKEWPARAM(toggleFullScreenCommand, 1)});
}

std::vector<std::string> asked;

int recordBoxes(const SDL_MessageBoxData* data, int* button)
{
    std::string line = std::string(data->title) + "|" + data->message;
    for (int i = 0; i < data->numbuttons; ++i)
        line += std::string("|") + data->buttons[i].text;
    asked.push_back(line);
    *button = -1;  // Cancel
    return 0;
}

TEST(AppResources, TheVideoModeDialogAsksForAScreenSize)
{
    ASSERT_TRUE(win32VideoStart());
    appResourcesRegister();
    dialogSetMessageBox(recordBoxes);
    const DLGPROC procedure = [](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG)
            CheckRadioButton(dialog, IDC_RES640, IDC_RES1024, IDC_RES800);
        if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, -1);
        return FALSE;
    };
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_VIDEOMODE), nullptr, procedure, 0), -1);
    dialogSetMessageBox(nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{"ZEPT|Please select a screen size.|640x480|800x600|1024x768|Cancel"});
}

}  // namespace
