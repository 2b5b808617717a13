// Calls into parts of the game that are still stand-ins report here, so that
// tests can read the order in which the frame, the start-up and the level
// change reach them. Nothing listens outside tests.
#pragma once

#include <cstdint>

using CallTraceHook = void (*)(const char* call, const char* text, std::int32_t value);
extern CallTraceHook callTraceHook;

inline void callTrace(const char* call, std::int32_t value = 0)
{
    if (callTraceHook)
        callTraceHook(call, nullptr, value);
}

inline void callTraceText(const char* call, const char* text)
{
    if (callTraceHook)
        callTraceHook(call, text, 0);
}
