/*
 * Runs an object's Run method on a thread of its own and keeps a process-wide map from thread id
 * to object. Launch creates the thread and polls until Body reports that it has started;
 * ThreadEntry puts the object in the map around Body, so code inside Run can find its own object.
 * The handle marks the object as launched, and a successful WaitForEnd clears it.
 */
#include "net/runtime/thread.h"

#include <pthread.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "net/runtime/result.h"
#include "platform/win32/thread_start.h"
#include "platform/win32/timers.h"

namespace net {

namespace {

struct ThreadMap {
    std::mutex lock;
    std::map<DWORD, ObjectThreadRoot*> objects;
};

ThreadMap& threadMap()
{
    static ThreadMap* map = new ThreadMap;  // threads may end after static destruction began
    return *map;
}

std::atomic<std::uint32_t> runningThreads{0};
std::atomic<int> defaultPriority{THREAD_PRIORITY_NORMAL};

}  // namespace

ObjectThreadRoot::ObjectThreadRoot(const char* name) : m_strName(name), m_iPriority(defaultPriority.load()) {}

ObjectThreadRoot::~ObjectThreadRoot()
{
    // The object's own thread must not wait here, as it would wait for itself forever. A completed
    // WaitForEnd has already closed and cleared the handle, so the second test closes just a
    // handle that is left over.
    if (m_hThread && GetCurrentThreadId() != GetThreadID())
        WaitForEnd(-1);
    if (m_hThread)
        CloseHandle(m_hThread);
}

bool ObjectThreadRoot::Launch()
{
    if (m_hThread) {
        SystemError::SignalError(ResultCode::kInvalidOperation);
        return false;
    }
    // Cleared before the thread exists; afterwards it could wipe out the new thread's own
    // SetStarted and leave the loop below spinning.
    m_byStarted.store(false, std::memory_order_release);
    m_byLaunched = 1;
    unsigned id = 0;
    std::uintptr_t handle = _beginthreadex(nullptr, 0, &ObjectThreadRoot::ThreadEntry, this, 0, &id);
    if (!handle) {
        m_byLaunched = 0;
        SystemError::SignalError(ResultCode::kWin32Error, GetLastError());
        return false;
    }
    m_hThread = reinterpret_cast<HANDLE>(handle);
    m_uiThreadID.store(id, std::memory_order_release);
    while (!HasStarted())
        Sleep(10);
    return true;
}

bool ObjectThreadRoot::WaitForEnd(std::int32_t timeoutMs)
{
    if (!m_hThread)
        return true;
    DWORD result = WaitForSingleObject(m_hThread, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (result != WAIT_OBJECT_0) {
        SystemError::SignalError(result == WAIT_TIMEOUT ? ResultCode::kTimeout : ResultCode::kWin32Error,
                                 result == WAIT_TIMEOUT ? 0 : GetLastError());
        return false;
    }
    // Reached only once the thread has ended. On a time-out or error the handle is kept, so the
    // wait can be repeated.
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_byLaunched = 0;
    return true;
}

unsigned ObjectThreadRoot::ThreadEntry(void* argument)
{
    auto* self = static_cast<ObjectThreadRoot*>(argument);
    DWORD id = GetCurrentThreadId();
    {
        ThreadMap& map = threadMap();
        std::lock_guard<std::mutex> guard(map.lock);
        map.objects[id] = self;
    }
    self->Body();
    {
        ThreadMap& map = threadMap();
        std::lock_guard<std::mutex> guard(map.lock);
        // Uses the local id, not the object, and frees the key because the system may give the
        // same id to a later thread.
        map.objects.erase(id);
    }
    return 0;
}

void ObjectThreadRoot::Body()
{
    SetThreadPriority(GetCurrentThread(), m_iPriority);
    // Named, so a thread still running at the process's exit says whose it is.
    if (const char* name = m_strName.CStr()) {
        char shortName[16] = {};
        // Thread names hold 15 characters and a terminator, so "NetworkReceiverThread" is cut to
        // "NetworkReceiver" instead of being rejected.
        std::snprintf(shortName, sizeof shortName, "%s", name);
        pthread_setname_np(pthread_self(), shortName);
    }
    m_uiThreadID.store(GetCurrentThreadId(), std::memory_order_release);
    // Counted before SetStarted, so the count has taken in this thread by the time Launch returns.
    runningThreads.fetch_add(1);
    SetStarted();
    try {
        Run();
    } catch (...) {
        // A failing body ends its thread, not the process.
        SystemError::SignalError(0xE000000B);
    }
    // Also reached after an exception, which keeps the count balanced.
    runningThreads.fetch_sub(1);
}

ObjectThreadRoot* ObjectThreadRoot::GetCurrentThreadObject()
{
    ThreadMap& map = threadMap();
    std::lock_guard<std::mutex> guard(map.lock);
    auto found = map.objects.find(GetCurrentThreadId());
    return found == map.objects.end() ? nullptr : found->second;
}

std::uint32_t ObjectThreadRoot::GetRunningThreadCount()
{
    return runningThreads.load();
}

void ObjectThreadRoot::SetDefaultPriority(int priority)
{
    defaultPriority.store(priority);
}

}  // namespace net
