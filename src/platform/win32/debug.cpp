/*
 * Sends a debug line to the sink alone if one is set, else to the log and, when the environment
 * asks, to stderr.
 */
#include "platform/win32/debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<DebugOutputSink> outputSink{nullptr};
std::atomic<DebugOutputSink> outputLog{nullptr};

bool toStderr()
{
    // The environment is read once, at the first line that gets past the sink.
    static const bool wanted = [] {
        const char* value = std::getenv("ZEPT_DEBUG_OUTPUT");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return wanted;
}

}  // namespace

void debugOutputSetSink(DebugOutputSink sink)
{
    outputSink.store(sink);
}

void debugOutputSetLog(DebugOutputSink log)
{
    outputLog.store(log);
}

void OutputDebugStringA(LPCSTR text)
{
    if (!text)
        return;
    // Loaded once, so a sink cleared on another thread meanwhile cannot be called as null.
    if (DebugOutputSink sink = outputSink.load()) {
        sink(text);
        return;
    }
    if (DebugOutputSink log = outputLog.load())
        log(text);
    if (toStderr())
        std::fputs(text, stderr);
}

void debugOutputPrintf(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    OutputDebugStringA(line);
}
