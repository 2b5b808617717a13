// A set of auto-reset events, each handed to one handler. A wait returns the
// handler of the lowest signalled event and consumes only that signal.
#pragma once

#include <cstdint>

#include "net/runtime/critical_section.h"
#include "net/runtime/memory.h"

namespace net {

class EventHandler : public RefCountedObject {
public:
    explicit EventHandler(std::uint16_t count);
    ~EventHandler() override;

    // The index of the slot given to handler, or -1 when every slot is taken.
    int AllocateEvent(void* handler);
    void Unregister(void* handler);
    // A handler without a slot is refused (false) and nothing is signalled.
    bool SetEvent(void* handler);
    bool ResetEvent(void* handler);
    // -1 waits forever. 0xE000000C on time-out, 0xE0000002 when the wait
    // fails. A signal whose slot was freed meanwhile does not end the wait.
    bool Wait(std::int32_t timeoutMs, void** handler);
    void CloseAll();

    std::uint16_t GetCount() const { return m_uiCount; }

private:
    int FindSlot(void* handler) const;

    CriticalSection m_cs;
    std::uint16_t m_uiCount;
    HANDLE* m_phEvents;
    void** m_ppHandlers;
};

}  // namespace net
