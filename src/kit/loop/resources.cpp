#include "kit/loop/resources.h"

#include <iterator>

#include "platform/win32/dialog.h"
#include "platform/win32/messages.h"
#include "platform/win32/resources.h"

namespace {

const DialogItem videoModeItems[] = {
    {DialogItemKind::Text, IDC_STATIC, "Please select a screen size."},
    {DialogItemKind::RadioButton, IDC_RES640, "&640x480"},
    {DialogItemKind::RadioButton, IDC_RES800, "&800x600"},
    {DialogItemKind::RadioButton, IDC_RES1024, "&1024x768"},
    {DialogItemKind::CheckBox, IDC_FULLSCREEN, "&Full Screen"},
    {DialogItemKind::DefaultPushButton, IDOK, "&OK"},
    {DialogItemKind::PushButton, IDCANCEL, "&Cancel"},
};

const DialogTemplate videoModeDialog{"ZEPT", 186, 95, videoModeItems, static_cast<int>(std::size(videoModeItems))};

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
