/*
 * Looks up and ends calls by id through the core, and hands jobs to the current scheduler.
 */
#include "net/services/common/pending_calls.h"

#include "net/runtime/core.h"
#include "net/runtime/job.h"
#include "net/runtime/scheduler.h"

namespace net {

CallContext* FindPendingCall(std::uint32_t callID)
{
    Core* core = Core::GetInstance();
    return core ? core->FindCall(callID) : nullptr;
}

bool EndPendingCall(std::uint32_t callID, std::uint32_t state, const Result& outcome)
{
    CoreLock lock;
    CallContext* call = FindPendingCall(callID);
    // Only a call still in progress is ended, so an outcome already set is not overwritten.
    return call && call->GetState() == CallContext::CallInProgress && call->SetState(state, outcome, true);
}

bool QueueJob(Job* job)
{
    Scheduler* scheduler = Scheduler::GetCurrent();
    if (!job)
        return false;
    if (!scheduler) {
        // The caller's reference is given up even when queuing fails, so the job must not be used
        // afterwards.
        job->ReleaseRef();
        return false;
    }
    scheduler->Queue(job);
    return true;
}

}  // namespace net
