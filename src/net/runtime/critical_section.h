// The layer's lock, and the process-wide single-thread mode that turns every
// lock into a no-op.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/sync.h"

namespace net {

// Lock levels: they label a lock, nothing checks them.
constexpr std::uint32_t kLockLevelLeaf = 0;
constexpr std::uint32_t kLockLevelProcessCore = 2;
constexpr std::uint32_t kLockLevelSystem = 8;
constexpr std::uint32_t kLockLevelQueue = 16;
constexpr std::uint32_t kLockLevelInner = 0x40000000;

bool IsSingleThreadMode();
// Set once, by the first Core when no threads are wanted.
void SwitchToSingleThreadMode();
// Test fixtures only: returns to threaded locking while no Core exists.
void ClearSingleThreadMode();

class MutexPrimitive {
public:
    MutexPrimitive();
    ~MutexPrimitive();
    MutexPrimitive(const MutexPrimitive&) = delete;
    MutexPrimitive& operator=(const MutexPrimitive&) = delete;

    void EnterImpl();
    void LeaveImpl();
    bool TryEnterImpl();

private:
    CRITICAL_SECTION* m_pSection;
    // Used when the memory manager could not give a block.
    CRITICAL_SECTION m_csFallback;
};

class CriticalSection {
public:
    // Tries at a taken lock before the thread sleeps on it.
    static constexpr int kSpinTries = 100;

    explicit CriticalSection(std::uint32_t level = kLockLevelLeaf);
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Returns whether the lock was taken (false in single-thread mode).
    bool Enter();
    // Takes the lock only when it is free or already this thread's; false
    // otherwise (and in single-thread mode).
    bool TryEnter();
    // As Enter, for a thread whose stopper may hold the lock while it waits
    // for the thread to end: false, not taken, once stop is set. Woken when
    // the lock is left, not by polling. True in single-thread mode.
    bool EnterUnlessStopped(const std::atomic<bool>& stop);
    // Leaves only a lock the calling thread really holds, so a lock taken
    // before single-thread mode was switched on is still released.
    void Leave();

    // Only the owner can see its own id here.
    bool IsHeldByCurrentThread() const { return m_uiOwner.load(std::memory_order_relaxed) == GetCurrentThreadId(); }
    std::uint32_t GetLevel() const { return m_uiLevel; }
    MutexPrimitive& GetPrimitive() { return m_mutex; }

private:
    // Nested entry, or the lock taken within a short spin.
    bool EnterWithoutSleeping(DWORD self);
    void TakeOwnership(DWORD self);

    MutexPrimitive m_mutex;
    std::atomic<DWORD> m_uiOwner{0};
    std::uint32_t m_uiLevel;
    std::uint32_t m_uiCount = 0;
    // Threads inside EnterUnlessStopped: Leave wakes them.
    std::atomic<int> m_iStopAwareWaiters{0};
};

// Enters at construction and leaves at destruction, only when it did enter.
class ScopedCS {
public:
    explicit ScopedCS(CriticalSection& section) : m_cs(section), m_bEntered(section.Enter()) {}
    ~ScopedCS()
    {
        if (m_bEntered)
            m_cs.Leave();
    }
    ScopedCS(const ScopedCS&) = delete;
    ScopedCS& operator=(const ScopedCS&) = delete;

    bool Entered() const { return m_bEntered; }

private:
    CriticalSection& m_cs;
    bool m_bEntered;
};

}  // namespace net
