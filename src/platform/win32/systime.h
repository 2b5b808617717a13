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
