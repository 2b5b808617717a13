#include "platform/win32/systime.h"

#include <time.h>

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
        source(out);
        return;
    }
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    out->wYear = static_cast<WORD>(local.tm_year + 1900);
    out->wMonth = static_cast<WORD>(local.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    out->wDay = static_cast<WORD>(local.tm_mday);
    out->wHour = static_cast<WORD>(local.tm_hour);
    out->wMinute = static_cast<WORD>(local.tm_min);
    out->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    out->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}
