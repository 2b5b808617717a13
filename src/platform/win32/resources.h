// The program's resources: accelerator tables and dialog templates are added
// by the program at start (its resource script) and loaded by name or number.
#pragma once

#include "platform/win32/types.h"

struct ACCEL;
struct DialogTemplate;

// The running program; a module name other than null finds nothing.
HMODULE GetModuleHandleA(LPCSTR moduleName);

// The table stays valid for the life of the process.
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR tableName);
// There are no icon resources: null (a class without an icon).
HICON LoadIconA(HINSTANCE instance, LPCSTR iconName);
// The system's arrow cursor (IDC_ARROW with no instance); null for others.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName);

inline const LPCSTR IDC_ARROW = MAKEINTRESOURCEA(32512);

// A later entry of the same name replaces the earlier one. Entries are copied;
// a template is kept by pointer and must outlive its use.
void resourceAddAccelerators(LPCSTR name, const ACCEL* entries, int count);
void resourceAddDialog(LPCSTR name, const DialogTemplate* dialogTemplate);
