// The game's resources: the video-mode dialog and the accelerator table.
#pragma once

#include "platform/win32/types.h"

constexpr WORD IDD_VIDEOMODE = 102;
constexpr WORD IDR_ACCELERATORS = 133;
constexpr WORD IDI_APPICON = 134;
constexpr WORD IDC_FULLSCREEN = 1036;
constexpr WORD IDC_RES640 = 1037;
constexpr WORD IDC_RES800 = 1038;
constexpr WORD IDC_RES1024 = 1039;

// Alt+Enter.
constexpr WORD toggleFullScreenCommand = 32772;

// Adds the resources to the program's; once, at the start of the entry.
void appResourcesRegister();
