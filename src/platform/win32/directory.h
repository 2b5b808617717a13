// The process's current directory.
#pragma once

#include "platform/win32/types.h"

// Copies the current directory and returns its length without the
// terminator; when the buffer is too small, returns the size it needs with
// the terminator and writes nothing; 0 on failure.
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
