// Critical sections, events, threads and waits.
//
// Critical sections are recursive. Events are auto-reset or manual-reset; a wait
// on several handles returns the lowest signalled index and consumes only that
// signal. A thread handle is signalled when its thread has returned.
#pragma once

#include <mutex>

#include "platform/win32/types.h"

struct CRITICAL_SECTION {
    alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);

HANDLE CreateEventA(void* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
HANDLE CreateThread(void* attributes, std::size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, DWORD* threadId);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD GetCurrentThreadId();

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Input wake masks of MsgWaitForMultipleObjects.
constexpr DWORD QS_ALLINPUT = 0x00BF;
// Waits for the handles or for input in the calling thread's message queue.
// Only the window thread has a queue (messages.h), so on any other thread this
// is WaitForMultipleObjects and the wake mask is not consulted.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);

// Closing a running thread's handle lets the thread run on.
BOOL CloseHandle(HANDLE handle);

// Handles that other parts of this layer hand out for records of their own
// (file searches): closing the handle passes the record to destroy. The
// payload of a handle is found only by the destroy function it was made with;
// null for any other handle. A wait on such a handle fails.
HANDLE win32HandleCreate(void* payload, void (*destroy)(void* payload));
void* win32HandlePayload(HANDLE handle, void (*destroy)(void* payload));
