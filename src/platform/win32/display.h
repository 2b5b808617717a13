// Display modes.
//
// The display keeps the desktop's resolution. A full-screen mode set with
// ChangeDisplaySettingsA changes the screen that windows see (GetSystemMetrics,
// the current settings) and shows a window that has no caption and covers that
// screen full screen on the desktop, its client area keeping the mode's size and
// scaled to fit (window_host.h, windowFitRect). With ZEPT_DISPLAY_MODESWITCH=1
// in the environment the display's own mode is changed instead.
#pragma once

#include "platform/win32/types.h"

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFLAGS = 0x00200000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;

constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
constexpr DWORD ENUM_REGISTRY_SETTINGS = 0xFFFFFFFEu;

constexpr DWORD CDS_UPDATEREGISTRY = 0x00000001;
constexpr DWORD CDS_TEST = 0x00000002;
constexpr DWORD CDS_FULLSCREEN = 0x00000004;

constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_FAILED = -1;

// The display-settings record, with the fields the game reads and writes.
struct DEVMODEA {
    char dmDeviceName[32];
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
};

int GetSystemMetrics(int index);

// Modes of the primary display (a null or empty device name) by index from 0,
// the current mode (ENUM_CURRENT_SETTINGS) or the desktop's
// (ENUM_REGISTRY_SETTINGS). Modes of 24 or 32 bits report 32 bits per pixel; an
// unknown refresh rate reports 60.
BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNumber, DEVMODEA* mode);

// CDS_FULLSCREEN (or any mode other than the desktop's) enters a full-screen
// mode; the desktop's mode, or null, with no flags returns to the desktop.
// Fields missing from dmFields keep their current values. Every failure is
// DISP_CHANGE_FAILED, and leaves the display as it was.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);
