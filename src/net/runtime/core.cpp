#include "net/runtime/core.h"

#include "net/runtime/globals.h"
#include "net/runtime/instance_table.h"
#include "net/runtime/time_value.h"

namespace net {

namespace {
std::uint32_t instanceCount = 0;  // under the process core lock
}

const ClassRecord SystemComponentGroup::s_class = {"SystemComponentGroup", &ComponentGroup::s_class};

SystemComponentGroup::SystemComponentGroup() : ComponentGroup("System Components"), m_pCoreGroup(new ComponentGroup("Core"))
{
    Add(m_pCoreGroup);
}

const char* SystemComponentGroup::GetClassNameString() const
{
    return "SystemComponentGroup";
}

bool SystemComponentGroup::IsAKindOf(const ClassRecord* record) const
{
    return record == &s_class || ComponentGroup::IsAKindOf(record);
}

CriticalSection& Core::GetProcessCoreLock()
{
    return RuntimeGlobals().coreInstanceLock;
}

Core* Core::GetInstance()
{
    return static_cast<Core*>(InstanceTable::GetEntry(InstanceTable::KindCore));
}

Core* Core::AcquireInstance()
{
    ScopedCS guard(GetProcessCoreLock());
    Core* core = GetInstance();
    if (!core)
        return new Core;
    // A Core left unowned: its reference is the caller's now.
    if (core->m_bUnowned)
        core->m_bUnowned = false;
    else
        core->AcquireRef();
    return core;
}

void Core::ReleaseInstance()
{
    Core* core;
    {
        ScopedCS guard(GetProcessCoreLock());
        core = GetInstance();
        if (!core)
            return;
        if (core->GetRefCount() > 1) {
            core->ReleaseRef();
            return;
        }
        if (!core->CanEndHere()) {
            core->m_bUnowned = true;
            return;
        }
        core->m_bUnowned = false;
    }
    // The last reference: the Core goes outside the process core lock, so a
    // job that takes that lock can finish while the worker thread stops.
    core->ReleaseRef();
}

bool Core::EndUnownedInstance(std::int32_t timeoutMs)
{
    const TimeValue start = Time::GetTime();
    for (;;) {
        Core* core;
        {
            ScopedCS guard(GetProcessCoreLock());
            core = GetInstance();
            if (!core || !core->CanEndHere())
                return false;
            if (core->m_bUnowned)
                core->m_bUnowned = false;
            else
                core = nullptr;
        }
        if (core) {
            // As the last release would: outside the process core lock, so
            // the job that let it go can finish while the worker stops.
            core->ReleaseRef();
            return true;
        }
        if (Time::GetTime() - start >= static_cast<std::uint64_t>(timeoutMs > 0 ? timeoutMs : 0))
            return false;
        Time::Sleep(10);
    }
}

bool Core::CanEndHere()
{
    // A worker would wait for itself to end; one waiting for the core lock
    // held here would never end, and the lock would go while held.
    return !m_pScheduler->IsWorkerThread() && !m_pScheduler->GetSystemLock().IsHeldByCurrentThread();
}

std::uint32_t Core::GetInstanceCount()
{
    ScopedCS guard(GetProcessCoreLock());
    return instanceCount;
}

Core::Core()
{
    InstanceTable::SetEntry(this, InstanceTable::KindCore);
    ProcessSettingsRecord& settings = ProcessSettings();
    if (settings.useThreads.load())
        settings.threadSafe.store(true);
    if (!settings.threadSafe.load())
        SwitchToSingleThreadMode();
    {
        ScopedCS guard(GetProcessCoreLock());
        ++instanceCount;
    }
    m_pScheduler = new Scheduler(kLockLevelSystem);
    if (settings.useThreads.load())
        m_pScheduler->StartWorkerThread();
    m_pPendingCalls = new PendingCallTable;
    m_pCallerContexts = new CallerContextStack;
    m_pComponents = new SystemComponentGroup;
    m_pRegistry = new CoreRegistry;
    if (ComponentGroup* core = GetCoreGroup())
        core->Initialize();
}

Core::~Core()
{
    if (ComponentGroup* core = GetCoreGroup())
        core->Terminate();
    if (m_pComponents)
        m_pComponents->WaitForTerminatedState(-1);
    {
        ScopedCS guard(m_pScheduler->GetSystemLock());
        if (m_pPendingCalls)
            m_pPendingCalls->CancelAllOnTeardown();
        delete m_pPendingCalls;
        m_pPendingCalls = nullptr;
    }
    delete m_pCallerContexts;
    m_pCallerContexts = nullptr;
    delete m_pScheduler;
    m_pScheduler = nullptr;
    if (m_pComponents)
        m_pComponents->ReleaseRef();
    if (m_pRegistry)
        m_pRegistry->ReleaseRef();
    {
        // Together: one that finds the Core under this lock finds it whole.
        ScopedCS guard(GetProcessCoreLock());
        --instanceCount;
        InstanceTable::ClearEntry(InstanceTable::KindCore);
    }
}

std::uint32_t Core::RegisterCall(CallContext* context)
{
    ScopedCS guard(m_pScheduler->GetSystemLock());
    return m_pPendingCalls ? m_pPendingCalls->Register(context) : 0;
}

void Core::UnregisterCall(std::uint32_t callID)
{
    ScopedCS guard(m_pScheduler->GetSystemLock());
    if (m_pPendingCalls)
        m_pPendingCalls->Unregister(callID);
}

CallContext* Core::FindCall(std::uint32_t callID)
{
    ScopedCS guard(m_pScheduler->GetSystemLock());
    return m_pPendingCalls ? m_pPendingCalls->Find(callID) : nullptr;
}

std::size_t Core::GetPendingCallCount()
{
    ScopedCS guard(m_pScheduler->GetSystemLock());
    return m_pPendingCalls ? m_pPendingCalls->GetCount() : 0;
}

void Core::EndCallsTo(const EndPoint* endPoint, std::uint32_t cid)
{
    ScopedCS guard(m_pScheduler->GetSystemLock());
    if (m_pPendingCalls)
        m_pPendingCalls->EndCallsTo(endPoint, cid);
}

}  // namespace net
