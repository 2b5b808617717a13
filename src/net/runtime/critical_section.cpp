#include "net/runtime/critical_section.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "net/runtime/memory.h"

namespace net {

namespace {
std::atomic<bool> singleThreadMode{false};

// Where stop-aware waiters sleep, shared by all sections (few such waiters
// exist); never destroyed, as a thread may still wait at exit.
struct LeaveSignal {
    std::mutex mutex;
    std::condition_variable released;
    std::uint64_t leaves = 0;
};

LeaveSignal& leaveSignal()
{
    static LeaveSignal* signal = new LeaveSignal;
    return *signal;
}

void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
}  // namespace

bool IsSingleThreadMode()
{
    return singleThreadMode.load(std::memory_order_relaxed);
}

void SwitchToSingleThreadMode()
{
    singleThreadMode.store(true, std::memory_order_relaxed);
}

void ClearSingleThreadMode()
{
    singleThreadMode.store(false, std::memory_order_relaxed);
}

MutexPrimitive::MutexPrimitive()
{
    void* block = MemoryManager::Allocate(MemoryManager::GetDefaultMemoryManager(), sizeof(CRITICAL_SECTION));
    m_pSection = block ? static_cast<CRITICAL_SECTION*>(block) : &m_csFallback;
    InitializeCriticalSection(m_pSection);
}

MutexPrimitive::~MutexPrimitive()
{
    DeleteCriticalSection(m_pSection);
    if (m_pSection != &m_csFallback)
        MemoryManager::Free(MemoryManager::GetDefaultMemoryManager(), m_pSection);
}

void MutexPrimitive::EnterImpl()
{
    EnterCriticalSection(m_pSection);
}

void MutexPrimitive::LeaveImpl()
{
    LeaveCriticalSection(m_pSection);
}

bool MutexPrimitive::TryEnterImpl()
{
    return TryEnterCriticalSection(m_pSection) != FALSE;
}

CriticalSection::CriticalSection(std::uint32_t level) : m_uiLevel(level) {}

bool CriticalSection::EnterWithoutSleeping(DWORD self)
{
    // Held already by this thread (only the owner can see its own id here):
    // the section is entered once however deep the nesting.
    if (m_uiOwner.load(std::memory_order_relaxed) == self) {
        ++m_uiCount;
        return true;
    }
    // The layer's locks are held for microseconds: a thread that finds one
    // taken tries again for about as long before it sleeps, so the holder
    // need not wake it through the kernel when it leaves.
    for (int i = 0;; ++i) {
        if (m_mutex.TryEnterImpl()) {
            TakeOwnership(self);
            return true;
        }
        if (i == kSpinTries)
            return false;
        spinPause();
    }
}

void CriticalSection::TakeOwnership(DWORD self)
{
    m_uiOwner.store(self, std::memory_order_relaxed);
    m_uiCount = 1;
}

bool CriticalSection::Enter()
{
    if (IsSingleThreadMode())
        return false;
    DWORD self = GetCurrentThreadId();
    if (EnterWithoutSleeping(self))
        return true;
    m_mutex.EnterImpl();
    TakeOwnership(self);
    return true;
}

bool CriticalSection::TryEnter()
{
    if (IsSingleThreadMode())
        return false;
    DWORD self = GetCurrentThreadId();
    if (m_uiOwner.load(std::memory_order_relaxed) == self) {
        ++m_uiCount;
        return true;
    }
    if (!m_mutex.TryEnterImpl())
        return false;
    TakeOwnership(self);
    return true;
}

bool CriticalSection::EnterUnlessStopped(const std::atomic<bool>& stop)
{
    if (IsSingleThreadMode())
        return true;
    DWORD self = GetCurrentThreadId();
    if (EnterWithoutSleeping(self))
        return true;
    LeaveSignal& signal = leaveSignal();
    m_iStopAwareWaiters.fetch_add(1);
    bool taken = false;
    while (!stop.load()) {
        std::unique_lock<std::mutex> guard(signal.mutex);
        std::uint64_t seen = signal.leaves;
        guard.unlock();
        taken = m_mutex.TryEnterImpl();
        if (taken)
            break;
        guard.lock();
        // The time-out bounds how late a stop is seen; a leave wakes it
        // at once.
        signal.released.wait_for(guard, std::chrono::milliseconds(2),
                                 [&] { return signal.leaves != seen || stop.load(); });
    }
    m_iStopAwareWaiters.fetch_sub(1);
    if (!taken)
        return false;
    TakeOwnership(self);
    return true;
}

void CriticalSection::Leave()
{
    // Only the owner can see its own id here; the count is the owner's alone.
    if (m_uiOwner.load(std::memory_order_relaxed) != GetCurrentThreadId() || m_uiCount == 0)
        return;
    if (--m_uiCount > 0)
        return;
    m_uiOwner.store(0, std::memory_order_relaxed);
    m_mutex.LeaveImpl();
    if (m_iStopAwareWaiters.load() != 0) {
        LeaveSignal& signal = leaveSignal();
        {
            std::lock_guard<std::mutex> guard(signal.mutex);
            ++signal.leaves;
        }
        signal.released.notify_all();
    }
}

}  // namespace net
