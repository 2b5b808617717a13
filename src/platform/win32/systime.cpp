/*
 * Fills a SYSTEMTIME from an installed source or the system clock, and writes dates and times as
 * fixed-form text. Both formatters follow one path: check the arguments, take the current time
 * when none is given, check the fields, print into a local buffer and hand that to copyOut.
 */
#include "platform/win32/systime.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include <atomic>

namespace {
std::atomic<LocalTimeSource> localTimeSource{nullptr};
}

void win32SetLocalTimeSource(LocalTimeSource source)
{
    localTimeSource.store(source);
}

void GetLocalTime(SYSTEMTIME* out)
{
    if (!out)
        return;
    if (LocalTimeSource source = localTimeSource.load()) {
        // The source must fill in the fields itself, as nothing is set beforehand.
        source(out);
        return;
    }
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0, so 100 and 1 become February 2000.
    out->wYear = static_cast<WORD>(local.tm_year + 1900);
    out->wMonth = static_cast<WORD>(local.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    out->wDay = static_cast<WORD>(local.tm_mday);
    out->wHour = static_cast<WORD>(local.tm_hour);
    out->wMinute = static_cast<WORD>(local.tm_min);
    // A leap second may arrive as 60, which GetTimeFormatA would refuse.
    out->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    out->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

namespace {

// The month must be 1 to 12, as it indexes the table. February has 29 days in 2000 but 28 in 1900.
int daysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

int copyOut(const char* text, LPSTR out, int size)
{
    // A date has 10 characters, so needed is 11: size 0 returns 11, size 10 fails and size 11
    // succeeds.
    const int needed = static_cast<int>(std::strlen(text)) + 1;
    if (size == 0)
        return needed;
    if (!out || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text, static_cast<std::size_t>(needed));
    return needed;
}

bool usable(LPCSTR format, LPSTR out, int size)
{
    if (format || size < 0 || (size > 0 && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace

int GetDateFormatA(LCID, DWORD, const SYSTEMTIME* date, LPCSTR format, LPSTR out, int size)
{
    if (!usable(format, out, size))
        return 0;
    SYSTEMTIME now;
    if (!date) {
        GetLocalTime(&now);
        date = &now;
    }
    // The month is tested before daysInMonth uses it as an index, and the year limit keeps the
    // text at 10 characters.
    if (date->wYear < 1601 || date->wYear > 9999 || date->wMonth < 1 || date->wMonth > 12 || date->wDay < 1 ||
        date->wDay > daysInMonth(date->wYear, date->wMonth)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(date->wYear),
                  static_cast<unsigned>(date->wMonth), static_cast<unsigned>(date->wDay));
    return copyOut(text, out, size);
}

int GetTimeFormatA(LCID, DWORD, const SYSTEMTIME* time, LPCSTR format, LPSTR out, int size)
{
    if (!usable(format, out, size))
        return 0;
    SYSTEMTIME now;
    if (!time) {
        GetLocalTime(&now);
        time = &now;
    }
    if (time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(time->wHour),
                  static_cast<unsigned>(time->wMinute), static_cast<unsigned>(time->wSecond));
    return copyOut(text, out, size);
}
