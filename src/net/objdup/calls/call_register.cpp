/*
 * Keeps the calls that await a reply, holding a reference to each from Register to Unregister. The
 * sweeps work on a snapshot with references of its own, because ending a call makes it unregister
 * itself, which would otherwise break the walk over the map and could free the call in mid-use.
 * Two jobs run sweeps from the scheduler: a periodic one for expired calls and a one-shot one for
 * a station's calls. The periodic job can outlive the register, so it is cut off before the
 * register goes.
 */
#include "net/objdup/calls/call_register.h"

#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/jobs/context_job.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

class CheckExpiredCallsJob : public ContextJob {
public:
    explicit CheckExpiredCallsJob(CallRegister* callRegister)
        : ContextJob("CallRegister::CheckExpiredCalls"), m_pRegister(callRegister)
    {
    }
    void ExecuteInCore() override
    {
        // Null after Stop: the job completes at its next run instead of setting a new delay.
        if (!m_pRegister) {
            Complete();
            return;
        }
        m_pRegister->CheckExpiredCalls();
        SetDelayed(CallRegister::kExpiryPeriodMs);
    }
    // The register no longer exists for this job.
    void Stop() { m_pRegister = nullptr; }
    void ReleaseCoreResources() override { Stop(); }

private:
    CallRegister* m_pRegister;
};

class CancelCallToStationJob : public ContextJob {
public:
    CancelCallToStationJob(CallRegister* callRegister, DOHandle station)
        : ContextJob("CallRegister::CancelCallToStation"), m_pRegister(callRegister), m_uiStation(station)
    {
    }
    void ExecuteInCore() override { m_pRegister->CancelCallToStation(m_uiStation); }

private:
    CallRegister* m_pRegister;
    DOHandle m_uiStation;
};

}  // namespace

CallRegister::CallRegister() = default;

CallRegister::~CallRegister()
{
    StopCheckExpiredCalls();
    // Ends because each Unregister erases the first entry, which holds as long as a registered
    // call keeps the id it was entered under.
    while (!m_mapCalls.empty())
        Unregister(m_mapCalls.begin()->second);
}

std::uint16_t CallRegister::NewCallID()
{
    // With m_uiNextID at 65535 the caller gets 65535; the increment wraps to 0, which is passed
    // over, and 1 becomes the next id if it is free.
    std::uint16_t id = m_uiNextID;
    // The next one: neither 0 nor in use (at most once round all ids).
    for (std::uint32_t tries = 0; tries < 0x10000; ++tries) {
        ++m_uiNextID;
        if (m_uiNextID != 0 && !m_mapCalls.count(m_uiNextID))
            break;
    }
    return id;
}

bool CallRegister::Register(DOCallContext* call)
{
    // Id 0 marks a call without an entry, and a taken id is refused so that the call already there
    // keeps its place.
    if (!call || call->GetDOCallID() == 0 || m_mapCalls.count(call->GetDOCallID()))
        return false;
    call->AcquireRef();
    m_mapCalls.emplace(call->GetDOCallID(), call);
    call->SetRegister(this);
    return true;
}

bool CallRegister::AssignAndRegister(DOCallContext* call)
{
    if (!call)
        return false;
    call->SetDOCallID(NewCallID());
    return Register(call);
}

void CallRegister::Unregister(DOCallContext* call)
{
    if (!call)
        return;
    auto found = m_mapCalls.find(call->GetDOCallID());
    // Another context may hold the same id; its entry must stay.
    if (found == m_mapCalls.end() || found->second != call)
        return;
    m_mapCalls.erase(found);
    call->SetDOCallID(0);
    call->SetRegister(nullptr);
    // Last, since it may free the call.
    call->ReleaseRef();
}

DOCallContext* CallRegister::Find(std::uint16_t id)
{
    CoreLock lock;
    auto found = m_mapCalls.find(id);
    if (found == m_mapCalls.end())
        return nullptr;
    found->second->AcquireRef();
    return found->second;
}

std::vector<DOCallContext*> CallRegister::Snapshot()
{
    std::vector<DOCallContext*> calls;
    for (auto& entry : m_mapCalls) {
        entry.second->AcquireRef();
        calls.push_back(entry.second);
    }
    return calls;
}

void CallRegister::CancelAll()
{
    CoreLock lock;
    for (DOCallContext* call : Snapshot()) {
        // Read here and not in Snapshot, as an earlier turn may have ended this call, and
        // SetStateWithOutcome signals an error for a call no longer in progress.
        if (call->GetState() == CallContext::CallInProgress)
            call->SetStateWithOutcome(CallContext::CallFailure, Result(ResultCode::kLocalStationLeaving));
        call->ReleaseRef();
    }
}

void CallRegister::CheckExpiredCalls()
{
    CoreLock lock;
    for (DOCallContext* call : Snapshot()) {
        if (call->GetState() == CallContext::CallInProgress && call->IsPastDeadline())
            call->SetStateWithOutcome(CallContext::CallFailure, Result(ResultCode::kCallTimeout));
        call->ReleaseRef();
    }
}

void CallRegister::CancelCallToStation(DOHandle station)
{
    CoreLock lock;
    for (DOCallContext* call : Snapshot()) {
        // Calls routed to the master or local station match too, since SendMessage records where
        // they went.
        if (call->GetState() == CallContext::CallInProgress && call->GetTargetStation() == station)
            call->OnCancel();
        call->ReleaseRef();
    }
}

void CallRegister::NotifyAll(std::uint32_t flag)
{
    CoreLock lock;
    for (DOCallContext* call : Snapshot()) {
        if (call->GetState() == CallContext::CallInProgress)
            call->OnFault(flag);
        call->ReleaseRef();
    }
}

void CallRegister::RetryCallsOnObject(DOHandle object, const Result& outcome)
{
    CoreLock lock;
    for (DOCallContext* call : Snapshot()) {
        // Retry itself passes over calls not in progress.
        if (call->GetKind() == DOCallContext::KindObjectCall && call->GetTargetObject() == object)
            call->Retry(outcome);
        call->ReleaseRef();
    }
}

DOCallContext* CallRegister::FindCallInProgress(std::uint8_t kind, DOHandle object, DOHandle station)
{
    CoreLock lock;
    for (auto& entry : m_mapCalls) {
        DOCallContext* call = entry.second;
        if (call->GetKind() == kind && call->GetState() == CallContext::CallInProgress &&
            call->GetTargetObject() == object && (station == 0 || call->GetTargetStation() == station)) {
            call->AcquireRef();
            return call;
        }
    }
    return nullptr;
}

void CallRegister::QueueCheckExpiredCalls()
{
    Scheduler* scheduler = Scheduler::GetCurrent();
    if (m_pExpiryJob || !scheduler)
        return;
    auto* job = new CheckExpiredCallsJob(this);
    job->AcquireRef();  // ours, besides the scheduler's
    m_pExpiryJob = job;
    job->SetDelayed(kExpiryPeriodMs);
    scheduler->Queue(job);
}

void CallRegister::StopCheckExpiredCalls()
{
    if (!m_pExpiryJob)
        return;
    auto* job = static_cast<CheckExpiredCallsJob*>(m_pExpiryJob);
    // Cut off first: the scheduler may still hold the job, which must not reach the register
    // again.
    job->Stop();
    m_pExpiryJob = nullptr;
    job->ReleaseRef();
}

void CallRegister::QueueCancelCallToStation(DOHandle station)
{
    if (Scheduler* scheduler = Scheduler::GetCurrent())
        scheduler->Queue(new CancelCallToStationJob(this, station));
}

}  // namespace net
