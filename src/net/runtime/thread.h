// The layer's own threads. A thread object is launched once; its thread ends
// when Run returns, and the owner waits for that before deleting it.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/runtime/memory.h"
#include "net/runtime/net_string.h"
#include "platform/win32/sync.h"

namespace net {

class ObjectThreadRoot : public RefCountedObject {
public:
    explicit ObjectThreadRoot(const char* name);
    ~ObjectThreadRoot() override;

    virtual void Run() = 0;

    // Returns once the new thread has started. Refused with 0xE000000E when
    // already launched; 0xE0000002 with the system error when the thread
    // cannot be made.
    bool Launch();
    // True at once when not launched; 0xE000000C on time-out (-1: forever).
    bool WaitForEnd(std::int32_t timeoutMs);

    const String& GetName() const { return m_strName; }
    DWORD GetThreadID() const { return m_uiThreadID.load(std::memory_order_acquire); }
    bool IsLaunched() const { return m_hThread != nullptr; }
    bool HasStarted() const { return m_byStarted.load(std::memory_order_acquire); }

    // The thread object of the calling thread, if it is one of the layer's.
    static ObjectThreadRoot* GetCurrentThreadObject();
    static std::uint32_t GetRunningThreadCount();
    // The priority new thread objects take; threads run at normal priority
    // whatever it says.
    static void SetDefaultPriority(int priority);

protected:
    void SetStarted() { m_byStarted.store(true, std::memory_order_release); }

private:
    static unsigned ThreadEntry(void* argument);
    void Body();

    String m_strName;
    HANDLE m_hThread = nullptr;
    std::atomic<DWORD> m_uiThreadID{0};
    std::int32_t m_iPriority;
    std::uint8_t m_byLaunched = 0;
    std::atomic<bool> m_byStarted{false};
};

}  // namespace net
