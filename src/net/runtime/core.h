// The per-context core of the layer: the scheduler, the table of pending
// calls and the group of system components.
#pragma once

#include <cstdint>
#include <map>

#include "net/runtime/component_group.h"
#include "net/runtime/critical_section.h"
#include "net/runtime/memory.h"
#include "net/runtime/pending_call_table.h"
#include "net/runtime/scheduler.h"

namespace net {

class CallContext;
class EndPoint;

// The group at the top: "System Components", holding the "Core" group.
class SystemComponentGroup : public ComponentGroup {
public:
    static const ClassRecord s_class;

    SystemComponentGroup();
    const char* GetClassNameString() const override;
    bool IsAKindOf(const ClassRecord* record) const override;
    ComponentGroup* GetCoreGroup() const { return m_pCoreGroup; }

private:
    ComponentGroup* m_pCoreGroup;
};

// Used by the duplicated-object layer; the core only makes and deletes it.
class CoreRegistry : public RefCountedObject {};

class Core : public RefCountedObject {
public:
    // Under the process core lock: a reference on the context's Core, made
    // when there is none.
    static Core* AcquireInstance();
    // The last reference deletes the Core, unless it goes on one of the
    // Core's own worker threads or under its core lock: the Core's end waits
    // for its workers, so it is left unowned there, for the next
    // AcquireInstance to take over.
    static void ReleaseInstance();
    // At the process's end, with no holder left but the Core's own pending
    // work, on a thread that holds nothing of it: waits up to timeoutMs for
    // that work to let the Core go, then ends it, its workers joined. True
    // when a Core was ended here.
    static bool EndUnownedInstance(std::int32_t timeoutMs);
    // The context's Core, without a reference; null when there is none.
    static Core* GetInstance();
    static std::uint32_t GetInstanceCount();
    static CriticalSection& GetProcessCoreLock();

    Scheduler& GetScheduler() { return *m_pScheduler; }
    SystemComponentGroup* GetSystemComponents() { return m_pComponents; }
    ComponentGroup* GetCoreGroup() { return m_pComponents ? m_pComponents->GetCoreGroup() : nullptr; }
    CoreRegistry* GetRegistry() { return m_pRegistry; }

    // The table of pending calls, under the core lock. Ids start at 1 and are
    // never 0.
    std::uint32_t RegisterCall(CallContext* context);
    void UnregisterCall(std::uint32_t callID);
    CallContext* FindCall(std::uint32_t callID);
    std::size_t GetPendingCallCount();
    // Ends the calls in progress sent through the end point (or to the
    // connection id), under the core lock.
    void EndCallsTo(const EndPoint* endPoint, std::uint32_t cid);
    CallerContextStack* GetCallerContexts() { return m_pCallerContexts; }

private:
    Core();
    ~Core() override;
    bool CanEndHere();

    Scheduler* m_pScheduler = nullptr;
    PendingCallTable* m_pPendingCalls = nullptr;
    CallerContextStack* m_pCallerContexts = nullptr;
    SystemComponentGroup* m_pComponents = nullptr;
    CoreRegistry* m_pRegistry = nullptr;
    // Under the process core lock: the one reference left has no holder.
    bool m_bUnowned = false;
};

}  // namespace net
