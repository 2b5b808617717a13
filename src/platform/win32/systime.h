// The local calendar time.
#pragma once

#include "platform/win32/types.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

void GetLocalTime(SYSTEMTIME* time);

// Tests install a source to fix the date; null returns to the system clock.
using LocalTimeSource = void (*)(SYSTEMTIME* time);
void win32SetLocalTimeSource(LocalTimeSource source);

// Locale-free date and time texts: "YYYY-MM-DD" and "HH:MM:SS". The locale
// and the flags are not used and a format text is not supported
// (ERROR_INVALID_PARAMETER); a null time formats the current local time.
// Return the length written with the terminator; with size 0 the length
// needed; 0 when a field is out of range (ERROR_INVALID_PARAMETER) or the
// buffer is too small (ERROR_INSUFFICIENT_BUFFER).
using LCID = DWORD;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR out, int size);
int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR out, int size);
