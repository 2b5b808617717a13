/*
 * Builds the Win32 synchronisation calls on the C++ thread library. A handle is a pointer to a
 * reference-counted KernelObject, which stands for an event, a thread or a foreign record.
 * SetEvent and an ending thread set the signal under kernelLock and notify kernelChanged; waiting
 * threads wake, look at their own handles again and take the signal or sleep on. Critical sections
 * stand apart: a recursive mutex is built inside the caller's storage, so it must be initialised
 * before use and deleted once.
 */
#include "platform/win32/sync.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <new>
#include <thread>

struct KernelObject {
    enum Kind { Event, Thread, Payload };
    explicit KernelObject(Kind k) : kind(k) {}
    Kind kind;
    // A handle that another part of this layer made for its own record.
    void* payload = nullptr;
    // Also serves as the type mark of a payload handle: win32HandlePayload gives the payload only
    // to a caller that names the same function.
    void (*destroy)(void* payload) = nullptr;
    // Guarded by kernelLock.
    bool signalled = false;
    bool manualReset = false;
    DWORD exitCode = STILL_ACTIVE;
    int references = 1;
    std::thread thread;
};

namespace {

// One lock and one condition for every kernel object: waits are few and short,
// and a single condition makes waiting on several objects at once simple.
// Never destroyed: threads whose handles were closed may still be finishing
// while the process exits.
std::mutex& kernelLock = *new std::mutex;
std::condition_variable& kernelChanged = *new std::condition_variable;
thread_local DWORD lastError = ERROR_SUCCESS;

std::recursive_mutex& mutexOf(CRITICAL_SECTION* section)
{
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(section->storage));
}

// Drops one reference; the caller holds kernelLock through held. On the last one the thread is
// moved out before the delete, because destroying a joinable std::thread ends the program, and it
// is joined after the unlock so that other waits are not held up. destroy runs with the lock held,
// so it must not call a function that takes it, such as CloseHandle or SetEvent.
void release(KernelObject* object, std::unique_lock<std::mutex>& held)
{
    if (--object->references > 0)
        return;
    std::thread finished = std::move(object->thread);
    if (object->destroy)
        object->destroy(object->payload);
    delete object;
    held.unlock();
    if (finished.joinable())
        finished.join();
}

}  // namespace

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}

void InitializeCriticalSection(CRITICAL_SECTION* section)
{
    new (section->storage) std::recursive_mutex();
}

void DeleteCriticalSection(CRITICAL_SECTION* section)
{
    mutexOf(section).~recursive_mutex();
}

void EnterCriticalSection(CRITICAL_SECTION* section)
{
    mutexOf(section).lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section)
{
    mutexOf(section).unlock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section)
{
    return mutexOf(section).try_lock() ? TRUE : FALSE;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR)
{
    KernelObject* event = new (std::nothrow) KernelObject(KernelObject::Event);
    if (!event) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    return event;
}

BOOL SetEvent(HANDLE event)
{
    if (!event || event->kind != KernelObject::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(kernelLock);
        event->signalled = true;
    }
    // Wakes all waiting threads, since one condition serves every object and a single wake-up
    // could reach a wait on another handle.
    kernelChanged.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    if (!event || event->kind != KernelObject::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(kernelLock);
    event->signalled = false;
    return TRUE;
}

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD, DWORD* threadId)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    KernelObject* object = new (std::nothrow) KernelObject(KernelObject::Thread);
    if (!object) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    object->references = 2;  // the handle and the running thread
    std::mutex idLock;
    std::condition_variable idReady;
    DWORD id = 0;
    // Keeps the new thread from reaching its final release before object->thread is assigned, as
    // that release needs the same lock.
    std::unique_lock<std::mutex> held(kernelLock);
    try {
        object->thread = std::thread([object, start, parameter, &idLock, &idReady, &id] {
            {
                // The notify happens under idLock because idReady and id live on the creator's
                // stack, and the creator could otherwise return first.
                std::lock_guard<std::mutex> guard(idLock);
                id = GetCurrentThreadId();
                idReady.notify_one();
            }
            DWORD code = start(parameter);
            // Exit code and signal change together under the lock, so a wait that sees the thread
            // signalled finds the final exit code.
            std::unique_lock<std::mutex> done(kernelLock);
            object->exitCode = code;
            object->signalled = true;
            kernelChanged.notify_all();
            release(object, done);
        });
    } catch (const std::system_error&) {
        delete object;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    held.unlock();
    std::unique_lock<std::mutex> waitId(idLock);
    // 0 stands for "not written yet", so a notify that came before this wait is not missed.
    idReady.wait(waitId, [&] { return id != 0; });
    if (threadId)
        *threadId = id;
    return object;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode)
{
    if (!thread || thread->kind != KernelObject::Thread || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(kernelLock);
    *exitCode = thread->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId()
{
    // Asked on every lock entry and exit: the system call is made once per
    // thread.
    thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

// Looks at the signals first and sleeps only when they do not suffice, so a zero timeout is a
// plain test. It takes no reference, so the handles must stay open until it returns.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (!handles[i] || handles[i]->kind == KernelObject::Payload) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    // Clears an auto-reset event, so one signal lets one wait through; manual-reset events and
    // threads stay signalled.
    auto consume = [](KernelObject* o) {
        if (o->kind == KernelObject::Event && !o->manualReset)
            o->signalled = false;
    };
    // A fixed deadline, so wake-ups meant for other objects do not lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> held(kernelLock);
    for (;;) {
        if (waitAll) {
            bool all = true;
            for (DWORD i = 0; i < count && all; ++i)
                all = handles[i]->signalled;
            // Nothing is consumed until all are signalled in the same look, so a partly met wait
            // leaves its events to others.
            if (all) {
                for (DWORD i = 0; i < count; ++i)
                    consume(handles[i]);
                return WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                if (handles[i]->signalled) {
                    consume(handles[i]);
                    return WAIT_OBJECT_0 + i;
                }
            }
        }
        if (milliseconds == 0)
            return WAIT_TIMEOUT;
        if (milliseconds == INFINITE)
            kernelChanged.wait(held);
        else if (kernelChanged.wait_until(held, deadline) == std::cv_status::timeout &&
                 std::chrono::steady_clock::now() >= deadline)
            milliseconds = 0;  // one last look, then time out
    }
}

HANDLE win32HandleCreate(void* payload, void (*destroy)(void* payload))
{
    KernelObject* object = new (std::nothrow) KernelObject(KernelObject::Payload);
    if (!object) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    object->payload = payload;
    object->destroy = destroy;
    return object;
}

void* win32HandlePayload(HANDLE handle, void (*destroy)(void* payload))
{
    if (!handle || handle->kind != KernelObject::Payload || handle->destroy != destroy)
        return nullptr;
    return handle->payload;
}

BOOL CloseHandle(HANDLE handle)
{
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::unique_lock<std::mutex> held(kernelLock);
    // A finished thread is not detached but joined in release. Closing a running thread's handle
    // takes the count from 2 to 1, and the thread's own release takes it to 0.
    if (handle->kind == KernelObject::Thread && !handle->signalled)
        handle->thread.detach();  // the thread runs on and frees the object itself
    release(handle, held);
    return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD)
{
    return WaitForMultipleObjects(count, handles, waitAll, milliseconds);
}
