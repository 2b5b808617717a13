// Private-profile (INI) files: the settings file's reads and writes.
//
// Sections and keys match without regard to ASCII case. A missing file, section
// or key gives the default. Reads copy at most size - 1 characters and always
// terminate the buffer. Writes create the file and the section when missing and
// replace the file atomically, so a failed write leaves the old file whole.
// "\" in a file name is taken as "/", so ".\ZEPT.ini" names ZEPT.ini in the
// current directory.
#pragma once

#include "platform/win32/types.h"

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);

// With key null: the section's key names, each terminated, ending with an extra
// terminator. With section null: the section names, likewise. A list that does
// not fit is cut and the result is size - 2.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                               LPSTR buffer, DWORD size, LPCSTR fileName);

// A null value deletes the key; a null key deletes the section.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
