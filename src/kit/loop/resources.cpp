/*
 * Describes the video-mode dialog and the accelerator table as constant data and registers both
 * under the ids that window.cpp loads them by.
 */
#include "kit/loop/resources.h"

#include <iterator>

#include "platform/win32/dialog.h"
#include "platform/win32/messages.h"
#include "platform/win32/resources.h"

namespace {

// The sizes and the check box down the left, OK and Cancel at the top right
// (dialog units).
const DialogItem videoModeItems[] = {
    {DialogItemKind::Text, IDC_STATIC, "Please select a screen size.", 7, 7, 112, 9},
    {DialogItemKind::RadioButton, IDC_RES640, "&640x480", 14, 21, 60, 10},
    {DialogItemKind::RadioButton, IDC_RES800, "&800x600", 14, 33, 60, 10},
    {DialogItemKind::RadioButton, IDC_RES1024, "&1024x768", 14, 45, 60, 10},
    {DialogItemKind::CheckBox, IDC_FULLSCREEN, "&Full Screen", 14, 62, 70, 10},
    {DialogItemKind::DefaultPushButton, IDOK, "&OK", 129, 7, 50, 14},
    {DialogItemKind::PushButton, IDCANCEL, "&Cancel", 129, 25, 50, 14},
};

// The dialog code steps through the three size buttons by adding 0 to 2 to IDC_RES640, so their
// ids must stay consecutive and in this order.
const DialogTemplate videoModeDialog{"ZEPT", 186, 80, videoModeItems, static_cast<int>(std::size(videoModeItems))};

// FVIRTKEY makes the key a virtual-key code instead of a character. A match reaches the window as
// WM_COMMAND with the command in its low word.
const ACCEL accelerators[] = {
    {FVIRTKEY | FALT | FNOINVERT, 0x0D /* Return */, toggleFullScreenCommand},
};

}  // namespace

void appResourcesRegister()
{
    resourceAddDialog(MAKEINTRESOURCEA(IDD_VIDEOMODE), &videoModeDialog);
    resourceAddAccelerators(MAKEINTRESOURCEA(IDR_ACCELERATORS), accelerators,
                            static_cast<int>(std::size(accelerators)));
}
