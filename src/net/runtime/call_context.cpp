/*
 * Carries one call from Available through CallInProgress to success, failure or cancellation, and
 * back to Available for reuse. State changes meet in ChangeState, which updates state and outcome
 * under CoreLock and then, for a finished call, runs the registered callbacks and OnCompletion
 * after its own hold on the lock ends. Start also registers the call with the Core under an ID,
 * which is given back when the call leaves CallInProgress. Wait watches the state while
 * dispatching in the calling thread, and Cancel tells the completion object.
 */
#include "net/runtime/call_context.h"

#include "net/runtime/core.h"
#include "net/runtime/scheduler.h"
#include "net/runtime/timed_wait.h"

namespace net {

namespace {

bool isFinishedState(std::uint32_t state)
{
    return state == CallContext::CallSuccess || state == CallContext::CallFailure ||
           state == CallContext::CallCancelled;
}

}  // namespace

CallContext::CallContext() = default;

CallContext::~CallContext()
{
    // The object is already being destroyed, so mayRelease is false and no reference is taken or
    // dropped. Callbacks still run, but the outcome is not stored.
    if (GetState() == CallInProgress)
        ChangeState(CallCancelled, Result(ResultCode::kUnknownOutcome), false, false);
    if (std::uint32_t id = m_uiCallID.exchange(0)) {
        if (Core* core = Core::GetInstance())
            core->UnregisterCall(id);
    }
    if (m_pCompletion)
        m_pCompletion->ReleaseRef();
}

bool CallContext::IsReadyToProceed()
{
    return !(FlagIsSet(NotReady) && !FlagIsSet(BlockingCheck));
}

void CallContext::OnStateChange(std::uint32_t, const Result&, bool) {}

void CallContext::OnCompletion() {}

// A finished call can go only to Available, so the first result to arrive wins and later ones are
// refused.
bool CallContext::CanTransition(std::uint32_t from, std::uint32_t to)
{
    switch (from) {
    case Available: return to == CallInProgress;
    case CallInProgress: return isFinishedState(to);
    case CallSuccess:
    case CallFailure:
    case CallCancelled: return to == Available;
    default: return false;
    }
}

const char* CallContext::GetStateName(std::uint32_t state)
{
    switch (state) {
    case Available: return "Available";
    case CallInProgress: return "CallInProgress";
    case CallSuccess: return "CallSuccess";
    case CallFailure: return "CallFailure";
    case CallCancelled: return "CallCancelled";
    default: return "InvalidState";
    }
}

bool CallContext::IsFinished() const
{
    return isFinishedState(GetState());
}

Result CallContext::GetOutcome() const
{
    CoreLock guard;
    return m_rOutcome;
}

bool CallContext::ChangeState(std::uint32_t state, const Result& outcome, bool notify, bool mayRelease)
{
    std::list<std::pair<Callback, void*>> callbacks;
    bool held = false;
    {
        CoreLock guard;
        if (!CanTransition(GetState(), state))
            return false;
        // A waiter may drop its reference as soon as it sees the call finished;
        // the callbacks below still need the context.
        if (isFinishedState(state) && mayRelease) {
            AcquireRef();
            held = true;
        }
        if (state == Available)
            m_rOutcome = Result(ResultCode::kUnknownOutcome);
        if (GetState() == CallInProgress) {
            // exchange hands the ID to one taker, so the call is unregistered once.
            if (std::uint32_t id = m_uiCallID.exchange(0)) {
                if (Core* core = Core::GetInstance())
                    core->UnregisterCall(id);
            }
        }
        OnStateChange(state, outcome, notify);
        if (notify)
            m_rOutcome = outcome;
        // Stored last, with release order, so a thread that reads it with acquire order also sees
        // the outcome and the hook's changes.
        m_uiState.store(state, std::memory_order_release);
        // A copy, because a callback may register others or reset the context while the list is
        // walked.
        if (isFinishedState(state))
            callbacks = m_lCallbacks;
    }
    if (!isFinishedState(state))
        return true;
    for (auto& entry : callbacks)
        entry.first(this, entry.second);
    OnCompletion();
    if (mayRelease && FlagIsSet(ReleaseOnCompletion))
        ReleaseRef();
    // Possibly the last reference, so nothing touches the context after this.
    if (held)
        ReleaseRef();
    return true;
}

bool CallContext::SetState(std::uint32_t state, const Result& outcome, bool notify)
{
    return ChangeState(state, outcome, notify, true);
}

bool CallContext::SetStateToCallSuccess(const Result& outcome)
{
    return SetState(CallSuccess, outcome, true);
}

bool CallContext::SetStateToCallFailure(const Result& outcome)
{
    return SetState(CallFailure, outcome, true);
}

bool CallContext::SetStateToCallInProgress()
{
    CoreLock guard;
    if (GetState() == CallInProgress)
        return false;
    // Reset drops the callbacks, so those registered on a finished context are lost here; register
    // them after Reset and before the start.
    if (GetState() != Available)
        Reset();
    return SetState(CallInProgress, Result(ResultCode::kUnknownOutcome), false);
}

bool CallContext::Start()
{
    // Held over both steps: otherwise the call could finish before its ID is stored, and that ID
    // would stay registered.
    CoreLock guard;
    if (!SetStateToCallInProgress())
        return false;
    if (Core* core = Core::GetInstance())
        m_uiCallID.store(core->RegisterCall(this), std::memory_order_release);
    return true;
}

bool CallContext::Reset()
{
    CoreLock guard;
    switch (GetState()) {
    case CallInProgress:
        SystemError::SignalError(ResultCode::kInvalidOperation);
        return false;
    case Available:
        return true;
    default:
        SetState(Available, Result(ResultCode::kUnknownOutcome), false);
        m_lCallbacks.clear();
        return true;
    }
}

// True when the call is finished, even if it had ended before in another state than the target. An
// idle call gives false, as does a running one that has no completion object or whose target is no
// finished state.
bool CallContext::Cancel(std::uint32_t targetState)
{
    AcquireRef();  // a context that releases itself on completion stays until we are done
    bool result = false;
    {
        CoreLock guard;
        std::uint32_t state = GetState();
        if (isFinishedState(state)) {
            result = true;
        } else if (state == CallInProgress && m_pCompletion && CanTransition(state, targetState)) {
            guard.Leave();
            // Another thread may finish the call once the lock is left; SetState then refuses and
            // the completion object is not told. Callbacks may have replaced that object, so it is
            // tested again.
            if (SetState(targetState, Result(ResultCode::kUnknownOutcome), false) && m_pCompletion)
                m_pCompletion->OnCallCancelled(this);
            result = true;
        }
    }
    ReleaseRef();
    return result;
}

// Callbacks are picked up at the moment the call finishes: one registered later is not run for it.
void CallContext::RegisterCallback(Callback callback, void* userContext, bool last)
{
    if (!callback)
        return;
    CoreLock guard;
    if (last)
        m_lCallbacks.emplace_back(callback, userContext);
    else
        m_lCallbacks.emplace_front(callback, userContext);
}

bool CallContext::Wait(std::int32_t timeoutMs)
{
    std::uint32_t state = GetState();
    if (state == Available)
        return false;
    if (isFinishedState(state))
        return true;
    Scheduler* scheduler = Scheduler::GetCurrent();
    // A wait of 0 skips this branch, so the loop below can call Wait(0) without recursing further.
    if (timeoutMs != 0 && (!scheduler || !scheduler->CanBlock())) {
        if (scheduler && scheduler->IsDispatchingThread()) {
            SystemError::SignalError(ResultCode::kInvalidWait);
            return false;
        }
        TimedWait wait(10, timeoutMs);
        wait.SetSignalOnTimeout();
        while (!Wait(0)) {
            Scheduler::DispatchInCallingThread(wait.GetRemainingTime());
            if (!wait.CheckTimeout("CallContext.cpp", 288, "(vResult=Wait(0))==false"))
                return IsFinished();
        }
        return true;
    }
    TimedWait wait(10, timeoutMs);
    wait.SetSignalOnTimeout();
    while (GetState() == CallInProgress) {
        Scheduler::DispatchInCallingThread(wait.GetRemainingTime());
        if (!wait.CheckTimeout("CallContext.cpp", 292, "GetState()==CallContext::CallInProgress"))
            break;
    }
    // The call may have finished as the time ran out, so the state decides and not the timeout.
    return IsFinished();
}

void CallContext::SetParameter(std::uint32_t index, std::uint32_t value)
{
    // Setting index 3 of an empty list makes slots 0 to 2 zero. Growth may move the list and end
    // pointers from GetParameterSlot.
    if (index >= m_vParameters.size())
        m_vParameters.resize(static_cast<std::size_t>(index) + 1, 0);
    m_vParameters[index] = value;
}

std::uint32_t* CallContext::GetParameterSlot(std::uint32_t index)
{
    return index < m_vParameters.size() ? &m_vParameters[index] : nullptr;
}

void CallContext::SetTargetEndPoint(EndPoint* endPoint, std::uint32_t companion)
{
    m_pTargetEndPoint = endPoint;
    m_uiTargetCompanion = companion;
}

void CallContext::SetCompletionObject(CallCompletion* completion)
{
    // The caller's reference is taken over, not added to; setting the same object again releases
    // nothing.
    if (m_pCompletion && m_pCompletion != completion)
        m_pCompletion->ReleaseRef();
    m_pCompletion = completion;
}

ProtocolCallContext::~ProtocolCallContext()
{
    // Cancelled here, while this class's state hook still runs.
    if (GetState() == CallInProgress)
        ChangeState(CallCancelled, Result(ResultCode::kUnknownOutcome), false, false);
}

void ProtocolCallContext::OnStateChange(std::uint32_t state, const Result& outcome, bool notify)
{
    if (state == Available)
        m_vReturnValues.clear();
    // Only a notified failure reaches the caller's variables. The pointers are then forgotten, so
    // a later failure does not write through them again.
    if (state == CallFailure && notify) {
        if (m_pCallerFlag)
            *m_pCallerFlag = false;
        if (m_pCallerResult)
            *m_pCallerResult = outcome;
        m_pCallerFlag = nullptr;
        m_pCallerResult = nullptr;
    }
}

void* ProtocolCallContext::GetReturnValuePointer(std::uint32_t index) const
{
    return index < m_vReturnValues.size() ? m_vReturnValues[index] : nullptr;
}

}  // namespace net
