/*
 * Takes a component through start-up, shared use and wind-down, with an atomic state and a use
 * count deciding which moves are legal. Initialize and Terminate look at the current state, call a
 * virtual Begin or End hook and store the next state through SetState, which asks the transition
 * table unless forced. A hook that returns false leaves the component halfway, and the caller has
 * to call again to carry on. UseLock moves the component between Ready and ReadyInUse, and its
 * last release lets a pending termination go ahead.
 */
#include "net/runtime/system_component.h"

#include "net/runtime/log.h"
#include "net/runtime/scheduler.h"
#include "net/runtime/timed_wait.h"

namespace net {

const ClassRecord SystemComponent::s_class = {"SystemComponent", nullptr};

SystemComponent::SystemComponent(const char* name) : m_strName(name) {}

const char* SystemComponent::GetClassNameString() const
{
    return "SystemComponent";
}

bool SystemComponent::IsAKindOf(const ClassRecord* record) const
{
    // Compares addresses and does not follow the base pointers, so a derived class has to override
    // this for its own record to match.
    return record == &s_class;
}

void SystemComponent::ReportDiagnostic(std::uint32_t reason)
{
    m_uiDiagnostic = reason;
}

void SystemComponent::OnStateChange(std::uint32_t) {}
void SystemComponent::PreInitialize() {}
void SystemComponent::PreTerminate() {}
void SystemComponent::Step() {}

bool SystemComponent::BeginInitialization()
{
    return true;
}

bool SystemComponent::EndInitialization()
{
    return true;
}

bool SystemComponent::BeginTermination()
{
    return true;
}

bool SystemComponent::EndTermination()
{
    return true;
}

bool SystemComponent::CanTransitionTo(std::uint32_t state) const
{
    if (state == Faulty || state == Unknown)
        return true;
    switch (GetState()) {
    case Uninitialized: return state == Initializing || state == Terminating || state == Terminated;
    case Initializing: return state == Ready;
    case Ready: return state == ReadyInUse || state == Terminating;
    case ReadyInUse: return state == Ready || state == TerminatingInUse;
    case Terminating: return state == Terminated;
    // The count must be 0 first: with two locks held the move is refused, and it is allowed once
    // both are gone.
    case TerminatingInUse: return state == Terminating && GetUseCount() == 0;
    case Terminated: return state == Uninitialized || state == Initializing;
    case Faulty:
    case Unknown: return true;
    default: return false;
    }
}

bool SystemComponent::IsReady() const
{
    std::uint32_t state = GetState();
    return state == Ready || state == ReadyInUse;
}

std::uint32_t SystemComponent::TestState()
{
    Step();
    return GetState();
}

bool SystemComponent::SetState(std::uint32_t state, bool force)
{
    if (!force && !CanTransitionTo(state))
        return false;
    // The hook runs before the store, so GetState called inside it still gives the old state.
    OnStateChange(state);
    m_uiState.store(state, std::memory_order_release);
    return true;
}

std::uint32_t SystemComponent::Initialize()
{
    PreInitialize();
    switch (GetState()) {
    case Uninitialized:
    case Terminated:
        // If BeginInitialization returns false the state stays Initializing, and the next
        // Initialize call asks EndInitialization instead.
        if (SetState(Initializing) && BeginInitialization())
            SetState(Ready);
        break;
    case Initializing:
        if (EndInitialization())
            SetState(Ready);
        break;
    case Ready:
    case ReadyInUse:
        break;
    default:
        ReportState(1, true);
        break;
    }
    return GetState();
}

std::uint32_t SystemComponent::Terminate()
{
    PreTerminate();
    switch (GetState()) {
    case Uninitialized:
    case Initializing:
    case Ready:
    case Unknown:
        // Forced, because the table refuses Initializing to Terminating, and a start that is only
        // half done must still be stoppable.
        SetState(Terminating, true);
        if (BeginTermination())
            SetState(Terminated);
        break;
    case ReadyInUse:
        // Leaving ReadyInUse makes IsReady false, so new locks are not acquired while the existing
        // ones run out.
        SetState(TerminatingInUse);
        break;
    case Terminating:
        if (EndTermination())
            SetState(Terminated);
        break;
    case TerminatingInUse:
        if (GetUseCount() == 0 && SetState(Terminating) && BeginTermination())
            SetState(Terminated);
        break;
    case Terminated:
        break;
    default:
        ReportState(1, true);
        break;
    }
    return GetState();
}

Result SystemComponent::WaitForTerminatedState(std::int32_t timeoutMs)
{
    Terminate();
    Scheduler* scheduler = Scheduler::GetCurrent();
    // A timeout of 0 skips this branch, which is what ends the recursion of the call below.
    if (timeoutMs != 0 && (!scheduler || !scheduler->CanBlock())) {
        if (scheduler && scheduler->IsDispatchingThread()) {
            SystemError::SignalError(ResultCode::kInvalidWait);
            return Result(ResultCode::kWaitFailed);
        }
        TimedWait wait(10, timeoutMs);
        wait.SetSignalOnTimeout();
        do {
            // Each pass runs Terminate again, so a component left in Terminating has its
            // EndTermination asked once more.
            Result result = WaitForTerminatedState(0);
            if (result.IsSuccess())
                return result;
            Scheduler::DispatchInCallingThread(wait.GetRemainingTime());
        } while (wait.CheckTimeout("SystemComponent.cpp", 245, "WaitForTerminatedState(0)"));
        SystemError::SignalError(ResultCode::kTimeout);
        return Result(ResultCode::kWaitFailed);
    }
    TimedWait wait(10, timeoutMs);
    wait.SetSignalOnTimeout();
    // Terminate is not repeated in this loop; progress comes from Step, which TestState runs, or
    // from another thread.
    while (TestState() != Terminated) {
        if (!wait.CheckTimeout("SystemComponent.cpp", 249, "TestState()!=Terminated"))
            return Result(ResultCode::kWaitFailed);
    }
    return Result(ResultCode::kSuccess);
}

void SystemComponent::ReportState(std::uint32_t reason, bool enabled)
{
    if (!enabled)
        return;
    TraceLog::GetInstance().Trace(LogInfo, "%s %s: state %s, reason %u", GetClassNameString(),
                                  m_strName.IsNull() ? "" : m_strName.CStr(), GetStateName(GetState()), reason);
    ReportDiagnostic(reason);
}

const char* SystemComponent::GetStateName(std::uint32_t state)
{
    switch (state) {
    case Uninitialized: return "Uninitialized";
    case Initializing: return "Initializing";
    case Ready: return "Ready";
    case ReadyInUse: return "ReadyInUse";
    case Terminating: return "Terminating";
    case TerminatingInUse: return "TerminatingInUse";
    case Terminated: return "Terminated";
    case Faulty: return "Faulty";
    default: return "Unknown";
    }
}

SystemComponent::UseLock::UseLock(SystemComponent& component) : m_component(component), m_bAcquired(false)
{
    if (!component.IsReady())
        return;
    // The first user changes the state; later ones find ReadyInUse and just add to the count.
    if (component.GetState() == Ready)
        component.SetState(ReadyInUse);
    component.m_uiUseCount.fetch_add(1, std::memory_order_acq_rel);
    m_bAcquired = true;
}

SystemComponent::UseLock::~UseLock()
{
    if (!m_bAcquired)
        return;
    // fetch_sub gives the count before the subtraction, so 1 means the last user. It has to
    // precede the state change, because leaving TerminatingInUse for Terminating needs a count of
    // 0.
    if (m_component.m_uiUseCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (m_component.GetState() == ReadyInUse)
        m_component.SetState(Ready);
    else if (m_component.CanTransitionTo(Terminating))
        m_component.SetState(Terminating);
}

}  // namespace net
