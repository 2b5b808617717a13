/*
 * Builds the process-wide state as function-local statics on first use, which C++ lets just one
 * thread do while others wait. The error and port accessors go through RuntimeGlobals, so calling
 * one may construct the whole set.
 */
#include "net/runtime/globals.h"

namespace net {

ProcessSettingsRecord& ProcessSettings()
{
    static ProcessSettingsRecord settings;
    return settings;
}

Globals& RuntimeGlobals()
{
    static Globals globals;
    return globals;
}

PerThreadValue& LastErrorCodes()
{
    return RuntimeGlobals().lastErrorCodes;
}

PerThreadValue& LastWin32Errors()
{
    return RuntimeGlobals().lastWin32Errors;
}

std::uint16_t GetDefaultPort()
{
    return RuntimeGlobals().defaultPort.Get();
}

void SetDefaultPort(std::uint16_t port)
{
    RuntimeGlobals().defaultPort.Set(port);
}

namespace {
std::atomic<std::uint32_t*> perfCounters{nullptr};
std::atomic<std::uint32_t> perfCounterCount{0};
}  // namespace

// The array is borrowed, so it must outlive its use here. Null uninstalls it.
void PerfCounters::Install(std::uint32_t* counters, std::uint32_t count)
{
    perfCounterCount.store(counters ? count : 0);
    perfCounters.store(counters);
}

void PerfCounters::Increment(std::uint32_t index)
{
    std::uint32_t* counters = perfCounters.load();
    // With a count of 8, indexes 0 to 7 count and others are ignored.
    if (counters && index < perfCounterCount.load())
        ++counters[index];
}

}  // namespace net
