#include "platform/win32/debug.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<DebugOutputSink> outputSink{nullptr};
}

void debugOutputSetSink(DebugOutputSink sink)
{
    outputSink.store(sink);
}

void OutputDebugStringA(LPCSTR text)
{
    if (!text)
        return;
    if (DebugOutputSink sink = outputSink.load()) {
        sink(text);
        return;
    }
    std::fputs(text, stderr);
}
