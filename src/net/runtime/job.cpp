/*
 * Carries a job through its states and lets callers wait for its end. Run executes the job once
 * and completes it unless Execute chose another state. SetState is where a waiting job wakes the
 * scheduler and where the completion callback fires, on the thread that set the state.
 */
#include "net/runtime/job.h"

#include "net/runtime/core.h"
#include "net/runtime/result.h"
#include "net/runtime/scheduler.h"
#include "net/runtime/timed_wait.h"

namespace net {

Job::Job(const String&) {}

Job::Job(const char*) {}

void Job::OnWaitingPass() {}

void Job::FinishAfterExecution()
{
    SetState(StateComplete);
}

bool Job::CanReleaseEarly()
{
    return false;
}

void Job::SetState(std::uint32_t state)
{
    std::uint32_t previous = m_uiState.exchange(state, std::memory_order_acq_rel);
    // A waiting job made ready by another thread (a call that finished on
    // the transport's thread) runs now, not when the scheduler next wakes.
    if (previous == StateWaiting && state == StateReady)
        if (Scheduler* scheduler = Scheduler::GetCurrent())
            scheduler->Wake();
    if (state == StateComplete && m_pfnCallback)
        m_pfnCallback(this, &m_pCallbackContext);
}

void Job::SetDelayed(std::uint32_t delayMs)
{
    // Stored before the state, so a thread that sees StateDelayed also sees this delay.
    m_uiDelay.store(delayMs, std::memory_order_release);
    SetState(StateDelayed);
}

void Job::SetCompletionCallback(CompletionCallback callback, void* context)
{
    m_pfnCallback = callback;
    m_pCallbackContext = context;
}

void Job::Run(TimeValue now)
{
    m_tLastExecution.store(now, std::memory_order_release);
    Execute();
    // Run does not set StateRunning itself; the caller must do so first, or a job that leaves its
    // state alone is not completed here.
    if (GetState() == StateRunning)
        FinishAfterExecution();
    m_uiExecutionCount.fetch_add(1, std::memory_order_acq_rel);
}

bool Job::WaitForCompletion(std::int32_t timeoutMs)
{
    Scheduler* scheduler = Scheduler::GetCurrent();
    // A thread that may not block runs scheduler work while it waits; a worker thread is refused
    // with an error.
    if (timeoutMs != 0 && (!scheduler || !scheduler->CanBlock())) {
        if (scheduler && scheduler->IsWorkerThread()) {
            SystemError::SignalError(ResultCode::kInvalidWait);
            return false;
        }
        TimedWait wait(10, timeoutMs);
        wait.SetSignalOnTimeout();
        do {
            // A timeout of 0 skips this branch, so the recursion is one level deep.
            if (WaitForCompletion(0))
                return true;
            Scheduler::DispatchInCallingThread(wait.GetRemainingTime());
        } while (wait.CheckTimeout("Job", 0, "(vResult=WaitForCompletion(0))==false"));
        // The last dispatch may have completed the job after the loop's test.
        if (GetState() == StateComplete)
            return true;
        SystemError::SignalError(ResultCode::kTimeout);
        return false;
    }
    TimedWait wait(10, timeoutMs);
    wait.SetSignalOnTimeout();
    while (GetState() != StateComplete) {
        if (!wait.CheckTimeout("Job", 0, "GetState()!=Complete"))
            break;
    }
    return GetState() == StateComplete;
}

}  // namespace net
