/*
 * Shares a fixed set of Win32 events among handlers, with event i and handler i forming one slot.
 * A handler gets a slot from AllocateEvent, SetEvent signals it, and Wait turns the signalled
 * index back into the handler. A null handler marks a free slot. The slot table changes under
 * m_cs, but Wait blocks without that lock, so other threads can signal meanwhile.
 */
#include "net/runtime/event_handler.h"

#include <algorithm>

#include "net/runtime/result.h"
#include "net/runtime/time_value.h"

namespace net {

// The count is capped at MAXIMUM_WAIT_OBJECTS, the limit of WaitForMultipleObjects: asking for 100
// gives 64. m_uiCount is declared before the arrays, so they are sized from the capped value.
EventHandler::EventHandler(std::uint16_t count)
    : m_cs(kLockLevelInner),
      m_uiCount(static_cast<std::uint16_t>(std::min<std::uint32_t>(count, MAXIMUM_WAIT_OBJECTS))),
      m_phEvents(static_cast<HANDLE*>(
          MemoryManager::Allocate(MemoryManager::GetDefaultMemoryManager(), sizeof(HANDLE) * m_uiCount))),
      m_ppHandlers(static_cast<void**>(
          MemoryManager::Allocate(MemoryManager::GetDefaultMemoryManager(), sizeof(void*) * m_uiCount)))
{
    if (!m_phEvents || !m_ppHandlers) {
        // With no slots, AllocateEvent returns -1 and Wait signals an error at once.
        m_uiCount = 0;
        return;
    }
    for (std::uint16_t i = 0; i < m_uiCount; ++i) {
        m_phEvents[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        m_ppHandlers[i] = nullptr;
    }
}

EventHandler::~EventHandler()
{
    CloseAll();
    MemoryManager::Free(MemoryManager::GetDefaultMemoryManager(), m_phEvents);
    MemoryManager::Free(MemoryManager::GetDefaultMemoryManager(), m_ppHandlers);
}

// Null finds the first free slot, so callers looking for a real handler must rule out null first.
// They also hold m_cs.
int EventHandler::FindSlot(void* handler) const
{
    for (std::uint16_t i = 0; i < m_uiCount; ++i)
        if (m_ppHandlers[i] == handler)
            return i;
    return -1;
}

int EventHandler::AllocateEvent(void* handler)
{
    if (!handler)
        return -1;
    ScopedCS guard(m_cs);
    int slot = FindSlot(nullptr);
    if (slot >= 0)
        m_ppHandlers[slot] = handler;
    return slot;
}

void EventHandler::Unregister(void* handler)
{
    if (!handler)
        return;
    ScopedCS guard(m_cs);
    int slot = FindSlot(handler);
    if (slot < 0)
        return;
    // Drops a pending signal, which would otherwise wake the slot's next owner.
    if (m_phEvents[slot])
        ::ResetEvent(m_phEvents[slot]);
    m_ppHandlers[slot] = nullptr;
}

bool EventHandler::SetEvent(void* handler)
{
    ScopedCS guard(m_cs);
    int slot = handler ? FindSlot(handler) : -1;
    // An unknown handler must not wake whoever waits on another slot.
    if (slot < 0 || !m_phEvents[slot])
        return false;
    // The leading :: is needed, as the member of the same name hides the Win32 function.
    return ::SetEvent(m_phEvents[slot]) != FALSE;
}

bool EventHandler::ResetEvent(void* handler)
{
    ScopedCS guard(m_cs);
    int slot = handler ? FindSlot(handler) : -1;
    if (slot < 0 || !m_phEvents[slot])
        return false;
    return ::ResetEvent(m_phEvents[slot]) != FALSE;
}

bool EventHandler::Wait(std::int32_t timeoutMs, void** handler)
{
    if (m_uiCount == 0) {
        SystemError::SignalError(ResultCode::kWin32Error, ERROR_INVALID_HANDLE);
        return false;
    }
    // Fixed once, so rounds caused by freed slots share one time-out: with 100 ms from time 1000
    // the deadline is 1100, and a wake at 1040 leaves 60. Any negative time-out waits forever, and
    // 0 polls.
    TimeValue deadline = timeoutMs < 0 ? 0 : Time::GetTime() + static_cast<TimeValue>(timeoutMs);
    for (;;) {
        DWORD wait = INFINITE;
        if (timeoutMs >= 0) {
            TimeValue now = Time::GetTime();
            wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        DWORD result = WaitForMultipleObjects(m_uiCount, m_phEvents, FALSE, wait);
        if (result == WAIT_TIMEOUT) {
            SystemError::SignalError(ResultCode::kTimeout);
            return false;
        }
        if (result == WAIT_FAILED || result >= WAIT_OBJECT_0 + m_uiCount) {
            SystemError::SignalError(ResultCode::kWin32Error, GetLastError());
            return false;
        }
        ScopedCS guard(m_cs);
        // The owner is read after the wait, under the lock, because Unregister may have freed the
        // slot in between.
        void* owner = m_ppHandlers[result - WAIT_OBJECT_0];
        if (owner) {
            ::ResetEvent(m_phEvents[result - WAIT_OBJECT_0]);
            if (handler)
                *handler = owner;
            return true;
        }
        // The slot was freed after it was signalled: wait on for the rest.
    }
}

// Handles are set to null, so a second call closes nothing and SetEvent and ResetEvent return
// false. The arrays stay until the destructor.
void EventHandler::CloseAll()
{
    ScopedCS guard(m_cs);
    for (std::uint16_t i = 0; i < m_uiCount; ++i) {
        if (m_phEvents[i]) {
            CloseHandle(m_phEvents[i]);
            m_phEvents[i] = nullptr;
        }
    }
}

}  // namespace net
