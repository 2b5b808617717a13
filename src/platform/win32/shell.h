// The shell's "open": hands a document or a web address to the desktop's
// default program (xdg-open), without waiting for it.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

constexpr INT SW_SHOWNORMAL = 1;

// Only the "open" operation (or null) is known. The file goes to the opener as
// one argument, never through a command line. Above 32 when the opener
// started; 2 (file not found) for an empty file, 31 (no association) for
// another operation or when it could not start.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand);
