// System message texts for Win32 and Windows Sockets error codes.
//
// Only the system message table is served (FORMAT_MESSAGE_FROM_SYSTEM); it
// holds the codes the game's layers can produce.
#pragma once

#include <cstdarg>

#include "platform/win32/types.h"

using HLOCAL = void*;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr DWORD MAKELANGID(WORD primary, WORD sub)
{
    return static_cast<DWORD>((sub << 10) | primary);
}

constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really a char** that receives
// a block to be freed with LocalFree. Returns the length of the text (which
// ends in "\r\n", as system texts do), or 0 with ERROR_MR_MID_NOT_FOUND when
// the table has no text for the code.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments);
// Frees a block from FormatMessageA; returns null on success.
HLOCAL LocalFree(HLOCAL memory);
