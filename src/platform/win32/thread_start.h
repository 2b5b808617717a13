// The C runtime's thread start and the thread priority calls.
//
// Priorities are accepted and ignored: every thread runs at the normal
// priority of the process.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/types.h"

using ThreadStartRoutine = unsigned (*)(void* argument);

// Starts a thread running start(argument); returns its handle as a number, or 0
// when the thread could not be made (GetLastError then tells why). The handle
// is closed with CloseHandle.
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, ThreadStartRoutine start, void* argument,
                              unsigned flags, unsigned* threadId);

constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;

// Threads the process has now, the calling one among them; 0 when they
// cannot be counted.
std::int32_t win32ProcessThreadCount();
// The names of the process's other threads, comma separated ("" when it
// has none): what is still running when it should be alone.
std::string win32OtherThreadNames();

// The calling thread's pseudo handle; it needs no closing.
HANDLE GetCurrentThread();
BOOL SetThreadPriority(HANDLE thread, int priority);
