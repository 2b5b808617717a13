// Folders and file searches as the save dialogs use them: a search over the
// entries of one folder that match a pattern, folder creation and an
// existence test. Backslashes in paths are taken as folder separators.
//
// A search returns the folder's entries in name order (letter case aside),
// "." and ".." among them, as the system the game was written for does.
#pragma once

#include "platform/win32/types.h"

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};

// The failed search.
extern const HANDLE INVALID_HANDLE_VALUE;

// The pattern is a folder, a separator and a name pattern with "*" and "?".
// INVALID_HANDLE_VALUE when the folder cannot be read (ERROR_PATH_NOT_FOUND)
// or nothing matches (ERROR_FILE_NOT_FOUND); otherwise the first entry is in
// data. Entries whose names do not fit cFileName are left out.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
// The next entry; FALSE with ERROR_NO_MORE_FILES after the last one.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

// FALSE with ERROR_ALREADY_EXISTS when the path exists, ERROR_PATH_NOT_FOUND
// when the folder above it does not. The attributes are not used.
BOOL CreateDirectoryA(LPCSTR path, void* attributes);
// TRUE when a file or folder of that path exists.
BOOL PathFileExistsA(LPCSTR path);
