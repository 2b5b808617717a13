/*
 * Keeps one session time by letting duplicas sample the master's clock. A pulse job calls
 * SendPulse, whose request carries a local time stamp; OnSyncRequest on the master echoes that
 * stamp with its own time and the wait it measured. OnSyncResponse adds the wait on the asking
 * side, and ProcessSyncResponse filters the result into m_time. OnOperationEnd starts and stops
 * the job as the object enters or leaves the store or changes master. Lookups go through a
 * process-wide handle, so RegisterClasses has to run before the clock can be created or found.
 */
#include "net/objdup/facade/session_clock.h"

#include <atomic>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/jobs/context_job.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/runtime/clock.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"
#include "net/objdup/calls/call_method_operation.h"
#include "net/objdup/calls/do_call_context.h"

namespace net {

namespace {

std::atomic<DOHandle> clockHandle{0};
std::atomic<bool> latencyCompensation{false};

// The oldest request, in ms, whose answer still counts: an age of 10000 is taken, 10001 is
// dropped.
constexpr TimeValue kStaleAnswerMs = 10000;
// Answers whose round trip exceeds the best by more than this are left out.
constexpr std::int64_t kRttSlackMs = 8;
constexpr std::uint32_t kRejectedRunLength = 4;

TimeValue localNow()
{
    return Time::GetTime();
}

// Local time since the local clock started: the requests' time stamps.
TimeValue sinceStart()
{
    LocalClock* clock = LocalClock::GetInstance();
    return clock ? clock->GetTimeSinceStart() : localNow();
}

// How long a message waited between its arrival and now, in ms.
std::uint32_t waitedSince(const Message* message)
{
    TimeValue now = localNow();
    // A message without an arrival time, or with one later than now, counts as not having waited,
    // which keeps the subtraction below from going under zero. Arrival at 5000 and now at 5012
    // give 12.
    if (!message || !message->GetTime() || message->GetTime() > now)
        return 0;
    TimeValue waited = now - message->GetTime();
    return waited > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(waited);
}

// Asks the master for the time, fast until the clock is synchronised.
class JobSendPulse : public ContextJob {
public:
    explicit JobSendPulse(DOHandle clock) : ContextJob("SessionClock::JobSendPulse"), m_uiClock(clock) {}
    void ExecuteInCore() override
    {
        CoreLock lock;
        DOCore* core = GetCore();
        // The job keeps a handle and looks the clock up under the core lock at each run, so a
        // clock that has left the store ends the job instead of leaving it with a dangling
        // pointer.
        auto* clock = core && core->GetStore() ? dynamic_cast<SessionClock*>(core->GetStore()->Find(m_uiClock))
                                               : nullptr;
        if (m_bStopped || !clock || !clock->IsADuplica()) {
            Complete();
            return;
        }
        clock->SendPulse();
        // Only answers that were taken count as samples, so the pulse stays fast while answers are
        // being left out.
        SetDelayed(clock->GetSampleCount() >= SessionClock::kSynchronisedAfter ? SessionClock::kSlowPulseMs
                                                                               : SessionClock::kFastPulseMs);
    }

    // A stopped job that still runs completes at its next run.
    void Stop() { m_bStopped = true; }

private:
    DOHandle m_uiClock;
    bool m_bStopped = false;
};

}  // namespace

SessionClock::SessionClock() = default;

SessionClock::~SessionClock()
{
    StopPulse();
}

DOHandle SessionClock::GetWellKnownHandle()
{
    return clockHandle.load();
}

void SessionClock::SetWellKnownHandle(DOHandle handle)
{
    clockHandle.store(handle);
}

SessionClock* SessionClock::GetInstance()
{
    DOCore* core = DOCore::GetInstance();
    DOHandle handle = clockHandle.load();
    if (!core || !core->GetStore() || !handle)
        return nullptr;
    return dynamic_cast<SessionClock*>(core->GetStore()->Find(handle));
}

TimeValue SessionClock::GetSessionTime()
{
    SessionClock* clock = GetInstance();
    return clock ? clock->GetTime() : 0;
}

bool SessionClock::IsClockSynchronised()
{
    SessionClock* clock = GetInstance();
    return clock && clock->IsSynchronised();
}

bool SessionClock::CreateForSession()
{
    DuplicatedObject* object = DuplicatedObject::CreateWellKnown(GetWellKnownHandle());
    auto* clock = dynamic_cast<SessionClock*>(object);
    if (!clock) {
        if (object)
            object->Delete();
        SystemError::SignalError(ResultCode::kInvalidConstruction);
        return false;
    }
    // The creator's own local time is the reference, so one sample is enough and the clock counts
    // as synchronised without any answers. Both are set before Publish.
    clock->m_time.AddOffsetSample(localNow());
    clock->m_bSynchronised = true;
    return clock->Publish(0);
}

TimeValue SessionClock::GetTime()
{
    return m_time.GetTime();
}

bool SessionClock::SetRate(float rate)
{
    return m_time.SetRate(rate);
}

void SessionClock::SetTime(TimeValue target)
{
    m_time.AddSmoothedSample(target);
}

void SessionClock::SetLatencyCompensation(bool on)
{
    latencyCompensation.store(on);
}

bool SessionClock::IsLatencyCompensated()
{
    return latencyCompensation.load();
}

void SessionClock::SendPulse()
{
    if (m_bRequestInProgress)
        return;
    // The flag covers only the issuing of the call, not the wait for its answer, so a lost answer
    // does not hold up the next pulse.
    m_bRequestInProgress = true;
    m_tRequestTime = sinceStart();
    auto* call = new RMCContext;
    call->ClearFlag(DOCallContext::FlagWaitForCompletion);
    call->SetFlag(kRequestFlags);
    ddl::Invoke<&SessionClock::OnSyncRequest>(*call, GetHandle(), static_cast<std::uint64_t>(m_tRequestTime));
    call->ReleaseRef();
    m_bRequestInProgress = false;
}

// The delta travels unsigned but is read as signed, so the clock can also be set back:
// 0xFFFFFFFFFFFFFFFB means 5 ms earlier.
void SessionClock::OnAdjustTime(CallMethodOperation&, std::uint64_t delta)
{
    CoreLock lock;
    m_time.AddOffsetSample(GetTime() + static_cast<std::int64_t>(delta));
}

void SessionClock::OnSyncRequest(CallMethodOperation& call, std::uint64_t requestTime)
{
    CoreLock lock;
    if (!IsADuplicationMaster() || call.IsFromLocalStation())
        return;
    TimeValue masterTime = GetTime();
    std::uint32_t delay = waitedSince(call.GetMessage());
    // Only the station that asked hears the answer.
    auto* answer = new RMCContext;
    answer->ClearFlag(DOCallContext::FlagWaitForCompletion);
    answer->SetFlag(kResponseFlags);
    answer->SetTargetStation(call.GetStation());
    // The request time goes back unchanged, so the asking station measures the round trip entirely
    // on its own clock and the two local clocks need not agree.
    ddl::Invoke<&SessionClock::OnSyncResponse>(*answer, GetHandle(), requestTime,
                                               static_cast<std::uint64_t>(masterTime), delay);
    answer->ReleaseRef();
}

void SessionClock::OnSyncResponse(CallMethodOperation& call, std::uint64_t requestTime, std::uint64_t masterTime,
                                  std::uint32_t delay)
{
    CoreLock lock;
    // Answers from a station that no longer masters the clock are stale.
    if (IsADuplicationMaster() || call.GetStation() != GetMasterStation())
        return;
    std::uint32_t localDelay = waitedSince(call.GetMessage());
    // The input latency here and the master's output latency both shorten the computed round trip,
    // but only the local one is added in full to the reference. With 10 in and 4 out the reference
    // moves by -7 + 10 = 3 ms, unless the round trip is clamped at 0.
    if (IsLatencyCompensated()) {
        if (Station* local = Station::GetLocalStation())
            localDelay += local->GetInputLatency();
        if (Station* master = Station::Find(GetMasterStation()))
            delay += master->GetOutputLatency();
    }
    ProcessSyncResponse(sinceStart(), requestTime, masterTime, delay, localDelay);
}

void SessionClock::ProcessSyncResponse(TimeValue now, std::uint64_t requestTime, std::uint64_t masterTime,
                                       std::uint32_t d, std::uint32_t dl)
{
    CoreLock lock;
    // An echo from the future or from long ago is not an answer to a request
    // of this clock.
    if (requestTime > now || now - requestTime > kStaleAnswerMs)
        return;
    // What remains after both waits is pure travel time. A request at 1000 answered at 1100 with d
    // 10 and dl 20 gives 70. Delays larger than the elapsed time are clamped to 0, which also
    // keeps -1 free to mean that no best exists.
    std::int64_t rtt = static_cast<std::int64_t>(now - requestTime) - dl - d;
    if (rtt < 0)
        rtt = 0;
    // The master read its time just before answering, so the answer has since travelled half the
    // round trip and waited dl here; d plays no part. In the example above the reference is
    // masterTime + 35 + 20.
    TimeValue reference = masterTime + static_cast<TimeValue>(rtt / 2 + dl);
    // Half of any wait the delays do not show may sit in the sample, so only
    // answers near the best round trip are taken. A much better one starts
    // the filter anew; a run of worse ones (a slower route) sets the bound
    // to the best of them.
    if (m_i64BestRtt < 0 || rtt < m_i64BestRtt) {
        // Compared with the old best, so it must be worked out before that is overwritten. With a
        // best of 40, an answer of 31 restarts the filter and 32 is only smoothed in. The first
        // answer has no best to beat and is smoothed in too.
        bool muchBetter = m_i64BestRtt >= 0 && rtt + kRttSlackMs < m_i64BestRtt;
        m_i64BestRtt = rtt;
        m_i64BestRejectedRtt = -1;
        m_uiRejectedInARow = 0;
        if (muchBetter)
            m_time.AddOffsetSample(reference);
        else
            m_time.AddSmoothedSample(reference);
    } else if (rtt <= m_i64BestRtt + kRttSlackMs) {
        m_i64BestRejectedRtt = -1;
        m_uiRejectedInARow = 0;
        m_time.AddSmoothedSample(reference);
    } else {
        if (m_i64BestRejectedRtt < 0 || rtt < m_i64BestRejectedRtt)
            m_i64BestRejectedRtt = rtt;
        // With a best of 20, answers of 35, 33, 40 and 34 make 33 the new best. The fourth is
        // still left out itself, but from then on anything up to 41 is taken. One taken answer in
        // between ends the run.
        if (++m_uiRejectedInARow >= kRejectedRunLength) {
            m_i64BestRtt = m_i64BestRejectedRtt;
            m_i64BestRejectedRtt = -1;
            m_uiRejectedInARow = 0;
        }
        return;
    }
    ++m_uiSampleCount;
    if (!m_bSynchronised && m_uiSampleCount >= kSynchronisedAfter)
        m_bSynchronised = true;
}

void SessionClock::StartPulse()
{
    if (m_pPulseJob)
        return;
    Scheduler* scheduler = Scheduler::GetCurrent();
    if (!scheduler)
        return;
    m_pPulseJob = new JobSendPulse(PublishedHandleOrZero(GetHandle()));
    // This reference is the clock's own, apart from the scheduler's, so m_pPulseJob stays valid
    // until StopPulse even if the job completes first.
    m_pPulseJob->AcquireRef();
    scheduler->Queue(m_pPulseJob);
}

void SessionClock::StopPulse()
{
    if (!m_pPulseJob)
        return;
    // The flag is set before the removal because a job that is not in a queue at that moment would
    // otherwise delay itself and carry on.
    static_cast<JobSendPulse*>(m_pPulseJob)->Stop();
    // Taken out of the queues with the scheduler's reference, when queued.
    if (Scheduler* scheduler = Scheduler::GetCurrent())
        scheduler->RemoveJob(m_pPulseJob);
    m_pPulseJob->ReleaseRef();
    m_pPulseJob = nullptr;
}

void SessionClock::OnOperationEnd(Operation& operation)
{
    switch (operation.GetType()) {
    case Operation::AddToStore:
        if (IsADuplica())
            StartPulse();
        break;
    case Operation::RemoveFromStore: StopPulse(); break;
    case Operation::ChangeMasterStation:
    case Operation::FaultRecovery:
        // A station that becomes master stops asking and counts as synchronised whatever its
        // sample count, since its own time is now the reference. For any other station StartPulse
        // does nothing when a job is already held.
        if (IsADuplicationMaster()) {
            StopPulse();
            m_bSynchronised = true;
        } else {
            StartPulse();
        }
        break;
    default: break;
    }
    DuplicatedObject::OnOperationEnd(operation);
}

void SessionClockModule::RegisterClasses()
{
    std::uint32_t id = DDLRegistration::TakeClassID();
    SessionClockDOClass::RegisterClass(id);
    // The handle comes from registering the class id, and CreateForSession builds the clock under
    // it.
    SessionClock::SetWellKnownHandle(WellKnownObject::Register(id));
}

}  // namespace net
