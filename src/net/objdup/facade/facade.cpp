/*
 * Brings the networking core up for an application and takes it down again in bounded steps. The
 * ProductFacade constructor registers the classes, creates the DOCore and starts its component
 * groups; Terminate queues JobTerminateFacade, which undoes this. That job ends the groups, has
 * JobTerminateDOCore empty the store, then stops the transport and deletes the core. Each step
 * either names the next one or delays itself and is run again, so the jobs poll instead of
 * blocking. The caller's call is signalled near the end, once the core has gone.
 */
#include "net/objdup/facade/facade.h"

#include <atomic>
#include <mutex>

#include "net/objdup/calls/call_register.h"
#include "net/objdup/classes/ddl.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/objdup/connections/station_manager.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/classes/classes_table.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/facade/extensions.h"
#include "net/objdup/facade/lan_discovery.h"
#include "net/objdup/facade/session_clock.h"
#include "net/objdup/objects/do_filters.h"
#include "net/objdup/objects/promotion_referee.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/join_authentication.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/objdup/session/do_subset.h"
#include "net/objdup/session/session_description.h"
#include "net/runtime/core.h"
#include "net/runtime/extension_registry.h"
#include "net/runtime/instance_table.h"
#include "net/runtime/log.h"
#include "net/runtime/scheduler.h"
#include "net/transport/network.h"

namespace net {

namespace {

std::mutex& facadeLock()
{
    // Built on first use, so it is ready even when a facade is created during static
    // initialization.
    static std::mutex lock;
    return lock;
}

// Counts the valid facades, read and changed only under facadeLock. The first one registers the
// classes and the last one unregisters them.
std::uint32_t registrationUsers = 0;
ApplicationRegistrationHook registrationHook = nullptr;
// In milliseconds; 0 turns the termination limit off, as GetLimit shows.
std::atomic<std::uint32_t> terminationTimeout{30000};
std::atomic<std::uint32_t> stationTimeout{30000};
SessionClockModule* clockModule = nullptr;

SystemComponent* groupNamed(const char* name)
{
    Core* core = Core::GetInstance();
    SystemComponentGroup* top = core ? core->GetSystemComponents() : nullptr;
    return top ? top->FindMember(name) : nullptr;
}

void completeCall(std::uint32_t callID)
{
    CoreLock lock;
    // The call is found by ID, so one that no longer exists is passed over.
    if (Core* core = Core::GetInstance())
        if (CallContext* call = core->FindCall(callID))
            call->SignalSuccess();
}

}  // namespace

void SetApplicationRegistrationHook(ApplicationRegistrationHook hook)
{
    // Takes effect when the count of facades next goes from 0 to 1, so it has to be set before the
    // first facade is created.
    registrationHook = hook;
}

bool ProductDefinition::RegisterModules()
{
    // The module is made once and kept. IsLinked decides whether a later facade has to register it
    // again.
    if (!clockModule)
        clockModule = new SessionClockModule;
    if (!clockModule->IsLinked())
        clockModule->Register();
    return true;
}

bool ProductDefinition::RegisterExtensions()
{
    // When the first registration fails, the second is not tried.
    return GlobalDiscoveryExtension::Register() && SessionClockExtension::Register();
}

std::uint32_t ProductFacade::GetTerminationTimeout()
{
    return terminationTimeout.load();
}

void ProductFacade::SetTerminationTimeout(std::uint32_t ms)
{
    terminationTimeout.store(ms);
}

std::uint32_t ProductFacade::GetStationTimeout()
{
    return stationTimeout.load();
}

void ProductFacade::SetStationTimeout(std::uint32_t ms)
{
    stationTimeout.store(ms);
}

std::uint32_t ProductFacade::GetRegistrationUsers()
{
    std::lock_guard<std::mutex> guard(facadeLock());
    return registrationUsers;
}

ProductFacade::ProductFacade(ProductDefinition* product) : m_pProduct(product)
{
    m_bRegistered = InstanceTable::SetEntry(this, InstanceTable::KindFacade);
    // Acquired even for a facade that is refused below, because the destructor releases it in
    // every case.
    Core::AcquireInstance();
    m_byValid = 1;
    if (!m_bRegistered) {
        TraceLog& trace = TraceLog::GetInstance();
        if (trace.GetThreshold() < 6)
            trace.Trace(LogError, "%s", "Two instances of the product facade have been created");
        // A refused facade has no core and never acquires the Network. With this at 0, Terminate
        // completes at once and the destructor skips the Network release; m_bRegistered being
        // false keeps the first facade's table entry in place.
        m_byValid = 0;
        return;
    }
    {
        std::lock_guard<std::mutex> guard(facadeLock());
        // The hook and the product's modules come before RegisterAllClasses. They run with
        // facadeLock held, so neither may call GetRegistrationUsers, which takes the same mutex
        // and would deadlock.
        if (++registrationUsers == 1) {
            if (registrationHook)
                registrationHook();
            if (m_pProduct)
                m_pProduct->RegisterModules();
            RegisterAllClasses();
        }
    }
    Network::AcquireInstance();
    if (Core* core = Core::GetInstance()) {
        // RegisterExtensions looks these groups up by name and fails without them, so they are
        // added first. An existing group is kept.
        if (SystemComponentGroup* top = core->GetSystemComponents()) {
            if (!top->FindMember("DOCore"))
                top->Add(new ComponentGroup("DOCore"));
            if (!top->FindMember("Session"))
                top->Add(new ComponentGroup("Session"));
        }
    }
    m_pDOCore = new DOCore;
    DOCore::Scope scope(m_pDOCore);
    if (auto* group = dynamic_cast<ComponentGroup*>(groupNamed("DOCore")))
        if (m_pDOCore->GetStationManager() && !group->FindMember("StationManager")) {
            // The group gets a reference of its own, beside the core's use of the manager.
            m_pDOCore->GetStationManager()->AcquireRef();
            group->Add(m_pDOCore->GetStationManager());
        }
    if (m_pProduct)
        m_pProduct->RegisterExtensions();
    m_pDOCore->StartCallExpiryCheck();
    // Comes after the extensions are added, so that they are initialized with the group; that is
    // when the global discovery rule is installed.
    if (SystemComponent* group = groupNamed("DOCore"))
        group->Initialize();
    if (SessionDescription* description = m_pDOCore->GetLocalDescription()) {
        description->SetApplicationName(GetApplicationName());
        description->SetVersion(JoinAuthenticationInfo::kVersionWord, JoinAuthenticationInfo::kBuildWord);
    }
    m_pDiscovery = new LANSessionDiscovery;
    if (m_pDOCore->GetDiscovery())
        m_pDOCore->GetDiscovery()->Add(m_pDiscovery, false);
}

ProductFacade::~ProductFacade()
{
    // When nobody has terminated the facade, the destructor does so itself and waits for a bounded
    // time. It does not wait when Terminate refuses.
    if (!m_byTerminating) {
        auto* call = new CallContext;
        if (Terminate(call))
            call->Wait(kDestructorWaitMs);
        call->ReleaseRef();
    }
    if (m_byValid)
        Network::ReleaseInstance();
    delete m_pProduct;
    Core::ReleaseInstance();
    if (m_bRegistered)
        InstanceTable::ClearEntry(InstanceTable::KindFacade);
}

// True means that the call was started and the teardown has begun or was not needed. False means a
// null call, a repeated termination or a call that could not start.
bool ProductFacade::Terminate(CallContext* call)
{
    if (m_byTerminating || !call)
        return false;
    {
        CoreLock lock;
        if (!call->Start())
            return false;
    }
    // Set only once the call has started, so a failed attempt can be repeated.
    m_byTerminating = 1;
    if (!m_byValid || !m_pDOCore) {
        call->SignalSuccess();
        return true;
    }
    DOCore::Scope scope(m_pDOCore);
    if (m_pDOCore->GetConnectionManager())
        m_pDOCore->GetConnectionManager()->SetEnabled(false);
    // What waits in the bundles goes now; from here on every message goes
    // at once.
    m_pDOCore->SetBundlingEnabled(false);
    if (m_pDiscovery) {
        if (m_pDOCore->GetDiscovery())
            m_pDOCore->GetDiscovery()->Remove(m_pDiscovery);
        m_pDiscovery->Stop();
        m_pDiscovery->ReleaseRef();
        m_pDiscovery = nullptr;
    }
    m_pDOCore->StopCallExpiryCheck();
    Scheduler* scheduler = Scheduler::GetCurrent();
    // Worker threads are stopped only from outside, since a worker cannot stop itself and still
    // carry on here.
    if (scheduler && scheduler->HasWorkerThread() && !scheduler->IsWorkerThread())
        scheduler->GetWorkerThreads().StopThreads();
    // The job gets the call's ID, not its pointer, and completeCall looks it up at the end.
    auto* job = new JobTerminateFacade(this, call->GetCallID());
    if (scheduler)
        scheduler->Queue(job);
    else
        job->ReleaseRef();
    return true;
}

// The base class takes over the definition and deletes it in its destructor.
Vurn::Vurn() : ProductFacade(new ProductDefinition) {}

Vurn::~Vurn() = default;

MPCore::MPCore() : m_pFacade(new Vurn)
{
    // Needs the Core and its component group, so the facade has to exist first.
    AdapterExtension::Register();
}

MPCore::~MPCore()
{
    delete m_pFacade;
    m_pFacade = nullptr;
}

// Counting starts now, so the first step has the full limit.
JobTerminateDOCore::JobTerminateDOCore() : StepSequenceJob("JobTerminateDOCore"), m_tProgress(Time::GetTime())
{
    SetStep(Step(&JobTerminateDOCore::WaitUntilReadyToTerminate, "JobTerminateDOCore::WaitUntilReadyToTerminate"));
}

JobTerminateDOCore::~JobTerminateDOCore()
{
    if (m_pCall)
        m_pCall->ReleaseRef();
}

void JobTerminateDOCore::ReleaseCoreResources()
{
    // The response of a running call is bound for m_bResult, a member of this job, so the call is
    // ended before the job goes.
    if (m_pCall && m_pCall->GetState() == CallContext::CallInProgress)
        m_pCall->Cancel();
}

void JobTerminateDOCore::ExecuteInCore()
{
    CoreLock lock;
    // Time in which the job did not run (its process stalled, or no thread
    // ran the scheduler) is no time in which it failed to make progress.
    const TimeValue now = Time::GetTime();
    // Moves the start of the count forward by the gap. With progress at 1000, the last run at 5000
    // and now at 65000, a gap of 60000 moves progress to 61000, so still only 4000 ms count. A
    // last run of 0 marks the first run.
    if (m_tLastRun != 0 && now - m_tLastRun > kNotRunMs)
        m_tProgress += now - m_tLastRun;
    m_tLastRun = now;
    StepSequenceJob::ExecuteInCore();
}

std::uint32_t JobTerminateDOCore::GetLimit()
{
    std::uint32_t limit = ProductFacade::GetTerminationTimeout();
    if (limit == 0)
        return 0;
    // Five seconds above the station time-out at least, so a station can time out before the
    // termination does. With both settings at their initial 30000 the result is max(30000, 35000)
    // = 35000 ms.
    return std::max(limit, ProductFacade::GetStationTimeout() + 5000);
}

bool JobTerminateDOCore::TimedOut() const
{
    std::uint32_t limit = GetLimit();
    return limit != 0 && Time::GetTime() - m_tProgress > limit;
}

void JobTerminateDOCore::WaitUntilReadyToTerminate()
{
    DOCore* core = GetCore();
    ComponentState* joins = core ? core->GetJoinProcessing() : nullptr;
    // Called again at every poll until the joins have ended or the time is up; with no join
    // processing the step passes straight on.
    if (joins)
        joins->Terminate();
    if (joins && joins->GetState() != SystemComponent::Terminated && !TimedOut()) {
        SetDelayed(kPollMs);
        return;
    }
    Progress();
    SetStep(Step(&JobTerminateDOCore::SyncTermination, "JobTerminateDOCore::SyncTermination"));
}

void JobTerminateDOCore::SyncTermination()
{
    Session* session = Session::GetInstance();
    // The wait for the master's answer is bounded like every other step.
    if (!session || Session::GetSessionState() == Session::kStateEnding || TimedOut()) {
        SetStep(Step(&JobTerminateDOCore::SetTerminatingState, "JobTerminateDOCore::SetTerminatingState"));
        return;
    }
    // The master asks its own session directly; another station has to send the request and poll
    // for the answer below.
    if (session->IsADuplicationMaster()) {
        // The caller's own call on the session is never one to wait for.
        if (session->SynchronizeTermination(Station::GetLocalStationHandle()) || TimedOut())
            SetStep(Step(&JobTerminateDOCore::SetTerminatingState, "JobTerminateDOCore::SetTerminatingState"));
        else
            SetDelayed(kPollMs);
        return;
    }
    // The call's state drives the exchange. Available sends the request, CallInProgress waits, and
    // success with a true result goes on to the next step. A false result or a failure resets the
    // call, so the next poll sends it again.
    std::uint32_t state = m_pCall ? m_pCall->GetState() : CallContext::Available;
    switch (state) {
    case CallContext::Available:
        if (!m_pCall)
            m_pCall = new RMCContext;
        // Cleared before each request, so an earlier answer cannot be taken for the new one. The
        // address is passed anew each time because RMCContext forgets it when it becomes
        // Available.
        m_bResult = false;
        ddl::Invoke<&Session::OnSynchronizeTermination>(*m_pCall, PublishedHandleOrZero(session->GetHandle()),
                                                        static_cast<std::uint32_t>(Station::GetLocalStationHandle()),
                                                        &m_bResult);
        SetDelayed(kPollMs);
        return;
    case CallContext::CallInProgress: SetDelayed(kPollMs); return;
    case CallContext::CallSuccess:
        if (m_bResult) {
            SetStep(Step(&JobTerminateDOCore::SetTerminatingState, "JobTerminateDOCore::SetTerminatingState"));
            return;
        }
        [[fallthrough]];
    default:
        // The pointer is set here, since a missing call reads as Available and was handled above.
        m_pCall->Reset();
        SetDelayed(kPollMs);
        return;
    }
}

void JobTerminateDOCore::SetTerminatingState()
{
    Session* session = Session::GetInstance();
    // The session is ended only by its master, only when no station can take it over, and only if
    // the store has a station of process type 4. WithdrawSession then no longer tries to move it.
    if (session && session->IsADuplicationMaster() && !DuplicatedObject::FindEmigrationStation()) {
        bool specialStation = false;
        if (DOCore* core = GetCore())
            for (DuplicatedObject* object : core->GetStore()->StationsSnapshot())
                if (object->IsAStation() && static_cast<Station*>(object)->GetProcessType() == 4)
                    specialStation = true;
        if (specialStation)
            session->SetState(Session::kStateEnding);
    }
    if (DOCore* core = GetCore())
        core->SetTerminating();
    Progress();
    SetStep(Step(&JobTerminateDOCore::ClearUserDOs, "JobTerminateDOCore::ClearUserDOs"));
}

void JobTerminateDOCore::ClearUserDOs()
{
    DOCore* core = GetCore();
    DOSubset* users = core ? core->GetUserDOs() : nullptr;
    if (users) {
        users->Terminate();
        // Running out of time here only moves on to the next step; it does not end the job as in
        // GenericExecutionStep.
        if (users->GetState() != SystemComponent::Terminated && !TimedOut()) {
            SetDelayed(kPollMs);
            return;
        }
    }
    Progress();
    SetStep(Step(&JobTerminateDOCore::SetStationLeavingFlag, "JobTerminateDOCore::SetStationLeavingFlag"));
}

void JobTerminateDOCore::SetStationLeavingFlag()
{
    Station* local = Station::GetLocalStation();
    // A station in another state keeps that state.
    if (local && local->GetStationState() == Station::Participating)
        local->SetState(Station::Leaving);
    SetStep(Step(&JobTerminateDOCore::ClearNonWellKnownCoreDOs, "JobTerminateDOCore::ClearNonWellKnownCoreDOs"));
}

void JobTerminateDOCore::ClearNonWellKnownCoreDOs()
{
    // GenericExecutionStep works through groups 6 to 12 from here. Group 8 withdraws the session,
    // and group 9 has no filter and passes at once.
    m_uiGroup = 6;
    SetStep(Step(&JobTerminateDOCore::GenericExecutionStep, "JobTerminateDOCore::GenericExecutionStep"));
}

namespace {

// The objects a clearing group takes, as a selection filter; null for the
// groups that clear no objects.
DOFilter* groupFilter(std::uint32_t group)
{
    auto notStations = [] { return new DOFilterNot(new DOFilterByKind(CoreClassIDs::Station())); };
    // The session is left out of group 7 so that group 8 can hand it over before group 11 clears
    // what is left of it. Group 10 takes only stations mastered here, group 12 every station still
    // in the store.
    switch (group) {
    case 6:
        return new DOFilterAnd(new DOFilterNot(DOSubset::CreateUserObjectsFilter()),
                               new DOFilterAnd(new DOFilterWellKnown(false), notStations()));
    case 7:
        return new DOFilterAnd(new DOFilterWellKnown(true),
                               new DOFilterNot(new DOFilterByClassID(CoreClassIDs::Session())));
    case 10: return new DOFilterAnd(new DOFilterByKind(CoreClassIDs::Station()), new DOFilterMasters);
    case 11: return new DOFilterByClassID(CoreClassIDs::Session());
    case 12: return new DOFilterByKind(CoreClassIDs::Station());
    default: return nullptr;
    }
}

}  // namespace

// True lets the caller go on to the next group, so a core without a store and a group without a
// filter count as cleared.
bool JobTerminateDOCore::ClearGroup(std::uint32_t group)
{
    DOCore* core = GetCore();
    if (!core || !core->GetStore())
        return true;
    DOHandle local = Station::GetLocalStationHandle();
    if (group == 8)
        return WithdrawSession(*core);
    DOFilter* filter = groupFilter(group);
    if (!filter)
        return true;
    bool done = ClearGroupOf(*core, group, *filter, local);
    filter->ReleaseRef();
    return done;
}

// Each pass deals with the masters first; duplicas are removed only in a pass that finds no
// master. For group 6 with three masters, the first pass acts on them and returns false. If they
// are gone by the next pass, that one removes the duplicas and returns true.
bool JobTerminateDOCore::ClearGroupOf(DOCore& core, std::uint32_t group, DOFilter& filter, DOHandle local)
{
    bool found = false;
    CallRegister* calls = core.GetProtocol() ? &core.GetProtocol()->GetCallRegister() : nullptr;
    const bool givenUp = HandOversGivenUp();
    for (DuplicatedObject* object : core.GetStore()->Snapshot(ObjectStore::Masters, filter)) {
        found = true;
        if (calls)
            calls->RetryCallsOnObject(object->GetHandle(), Result(ResultCode::kLocalStationLeaving));
        // Once the hand-overs are given up no other station is asked: a pending one is ended and
        // the object is deleted here.
        if (givenUp) {
            EndHandOver(calls, *object);
            object->Delete();
        } else if (object->IsWellKnown() || object->CanEmigrate(0)) {
            object->EmigrateOrDelete();
        } else {
            object->Delete();
        }
    }
    if (!found)
        for (DuplicatedObject* object : core.GetStore()->Snapshot(ObjectStore::Duplicas, filter)) {
            RemoveFromStoreOperation remove(local, object, false, false);
            object->ProcessOperation(remove);
        }
    // These groups must also leave nothing in AllObjects, which includes objects that are in
    // neither role set. The others are done when no master was found.
    bool emptyCheck = group == 7 || group == 11 || group == 12;
    if (!emptyCheck)
        return !found;
    StationManager* stations = core.GetStationManager();
    for (DuplicatedObject* object : core.GetStore()->Snapshot(ObjectStore::AllObjects, filter)) {
        // A station out of the store whose disconnection is under way goes
        // with that job, which the facade waits for (each of its waits is
        // bounded): a lost or stalled peer would hold the group past its
        // limit.
        if (group == 12 && !object->HasFlags(DuplicatedObject::FlagConstructed) && stations &&
            stations->GetJob(PublishedHandleOrZero(object->GetHandle())))
            continue;
        return false;
    }
    return true;
}

// False only while a hand-over is under way: either its call is still in progress or it was
// started just now.
bool JobTerminateDOCore::WithdrawSession(DOCore& core)
{
    // The session moves to a station that stays before any station is
    // cleared; with none to take it, it goes with the others.
    Session* session = Session::GetInstance();
    if (session && session->IsADuplicationMaster() && HandOversGivenUp()) {
        EndHandOver(core.GetProtocol() ? &core.GetProtocol()->GetCallRegister() : nullptr, *session);
    } else if (session && session->IsADuplicationMaster() && Session::GetSessionState() != Session::kStateEnding) {
        if (ObjDupProtocol* protocol = core.GetProtocol()) {
            if (DOCallContext* pending =
                    protocol->GetCallRegister().FindCallInProgress(DOCallContext::KindSystemCall, session->GetHandle(), 0)) {
                // FindCallInProgress hands out a reference, which is given back here and in
                // EndHandOver.
                pending->ReleaseRef();
                return false;
            }
        }
        if (!session->HasFlags(DuplicatedObject::FlagRemovalPending)) {
            if (DOHandle station = DuplicatedObject::FindEmigrationStation()) {
                // Set before the move and taken back here only if it cannot start, so one
                // hand-over is tried at a time. A later poll that finds the flag set and no call
                // in progress goes on without starting another.
                session->SetFlags(DuplicatedObject::FlagRemovalPending);
                if (session->EmigrateTo(station))
                    return false;
                session->ClearFlags(DuplicatedObject::FlagRemovalPending);
            }
        }
    }
    // Not reached while the session is still moving, so the description stays published until
    // then.
    if (core.GetDiscovery())
        core.GetDiscovery()->SetPublishedDescription(nullptr);
    return true;
}

bool JobTerminateDOCore::HandOversGivenUp()
{
    // A second short of the time a group may go without progress (a hand-over
    // that took longer failed with the group before): the objects still go
    // in time when the station asked never answers.
    const std::uint32_t limit = GetLimit();
    // With a margin of 1000 ms, a limit of 35000 gives a wait of 34000. A limit of 1500 is too
    // short for the margin and gives half, 750.
    const std::uint32_t wait = limit > 2 * kHandOverMarginMs ? limit - kHandOverMarginMs : limit / 2;
    // Once given up, the flag stays set for the groups that follow and the warning is written
    // once. A limit of 0 never gives up.
    if (!m_bHandOversGivenUp && limit != 0 && Time::GetTime() - m_tProgress > wait) {
        m_bHandOversGivenUp = true;
        TraceLog& trace = TraceLog::GetInstance();
        if (trace.GetThreshold() < 4)
            trace.Trace(LogWarning, "JobTerminateDOCore: no station took over in step %u; the objects left go ",
                        m_uiGroup);
    }
    return m_bHandOversGivenUp;
}

void JobTerminateDOCore::EndHandOver(CallRegister* calls, DuplicatedObject& object)
{
    // The pending call is cancelled first and the flag cleared after it, so the object no longer
    // counts as leaving when the caller goes on with it.
    if (calls)
        if (DOCallContext* pending = calls->FindCallInProgress(DOCallContext::KindSystemCall, object.GetHandle(), 0)) {
            pending->Cancel();
            pending->ReleaseRef();
        }
    object.ClearFlags(DuplicatedObject::FlagRemovalPending);
}

void JobTerminateDOCore::GenericExecutionStep()
{
    DOCore* core = GetCore();
    // One run clears as many groups as it can. The first group that is not clear delays the job,
    // and m_uiGroup keeps its place for the next run.
    for (;;) {
        if (core && !core->IsCorrupted()) {
            if (TimedOut()) {
                TraceLog& trace = TraceLog::GetInstance();
                if (trace.GetThreshold() < 5)
                    trace.Trace(LogError, "JobTerminateDOCore timed out in step %u ", m_uiGroup);
                SetStep(Step(&JobTerminateDOCore::ReportDOCoreCorruption, "JobTerminateDOCore::ReportDOCoreCorruption"));
                return;
            }
            // The last group has a bound of its own, which applies even when the termination limit
            // is 0.
            if (m_uiGroup == 12 && Time::GetTime() - m_tProgress > kStationLeakMs) {
                TraceLog& trace = TraceLog::GetInstance();
                if (trace.GetThreshold() < 4)
                    trace.Trace(LogWarning, "%s",
                                "A station is remaining in the store.  This can be caused by a leak of a UserDO that "
                                "has been created but never published.  This UserDO will be ignored.");
                SetStep(Step(&JobTerminateDOCore::ReportDOCoreCorruption, "JobTerminateDOCore::ReportDOCoreCorruption"));
                return;
            }
        }
        if (!ClearGroup(m_uiGroup)) {
            SetDelayed(kPollMs);
            return;
        }
        Progress();
        // After group 12 the counter reaches 13 and the job completes.
        if (++m_uiGroup > 12) {
            if (core)
                core->SetTerminated();
            Complete();
            return;
        }
    }
}

void JobTerminateDOCore::ReportDOCoreCorruption()
{
    if (DOCore* core = GetCore())
        core->ReportCorruption();
    // The job completes on this path too, so JobTerminateFacade goes on. Its later waits ask
    // IsCorrupted and are cut short for a corrupted core.
    Complete();
}

JobTerminateFacade::JobTerminateFacade(ProductFacade* facade, std::uint32_t callID)
    : StepSequenceJob("JobTerminateFacade"), m_pFacade(facade), m_uiCallID(callID)
{
    SetStep(Step(&JobTerminateFacade::InitiateTeardown, "JobTerminateFacade::InitiateTeardown"));
}

JobTerminateFacade::~JobTerminateFacade()
{
    if (m_pDOCoreJob)
        m_pDOCoreJob->ReleaseRef();
}

void JobTerminateFacade::InitiateTeardown()
{
    SetStep(Step(&JobTerminateFacade::TerminateSessionGroup, "JobTerminateFacade::TerminateSessionGroup"));
}

void JobTerminateFacade::TerminateSessionGroup()
{
    // The session clock extension is in this group, and ending it withdraws the clock's registered
    // entry from Session.
    SetStepWhenTerminated(groupNamed("Session"),
                          Step(&JobTerminateFacade::TerminateDOCoreGroup, "JobTerminateFacade::TerminateDOCoreGroup"));
}

void JobTerminateFacade::TerminateDOCoreGroup()
{
    // This takes the global discovery rule out before the store is cleared. Otherwise changes of
    // master made during the clearing could queue new duplications.
    SetStepWhenTerminated(groupNamed("DOCore"),
                          Step(&JobTerminateFacade::ClearTheStore, "JobTerminateFacade::ClearTheStore"));
}

void JobTerminateFacade::ClearTheStore()
{
    if (!m_pDOCoreJob) {
        m_pDOCoreJob = new JobTerminateDOCore;
        // A second reference beside the scheduler's, so the state can still be read after the job
        // has finished.
        m_pDOCoreJob->AcquireRef();
        if (Scheduler* scheduler = Scheduler::GetCurrent())
            scheduler->Queue(m_pDOCoreJob);
    }
    if (m_pDOCoreJob->GetState() != StateComplete) {
        SetDelayed(10);
        return;
    }
    // The stations' disconnections go out while the stream still listens
    // (each is bounded by its own time-out).
    DOCore* core = GetCore();
    StationManager* stations = core ? core->GetStationManager() : nullptr;
    if (stations && stations->HasJobs() && !core->IsCorrupted()) {
        SetDelayed(10);
        return;
    }
    // Kept until both waits above are over. If the pointer were cleared earlier, the next poll
    // would queue a second clearing job.
    m_pDOCoreJob->ReleaseRef();
    m_pDOCoreJob = nullptr;
    SetStep(Step(&JobTerminateFacade::StopToListen, "JobTerminateFacade::StopToListen"));
}

void JobTerminateFacade::StopToListen()
{
    if (DOCore* core = GetCore())
        core->StopTransport();
    SetStep(Step(&JobTerminateFacade::CompleteAllJobs, "JobTerminateFacade::CompleteAllJobs"));
}

void JobTerminateFacade::CompleteAllJobs()
{
    // Fixed in a step of its own, because the waiting step runs again at each poll and would keep
    // pushing the deadline back.
    m_tJobsDeadline = Time::GetTime() + kJobsWaitMs;
    SetStep(Step(&JobTerminateFacade::WaitForJobsTermination, "JobTerminateFacade::WaitForJobsTermination"));
}

void JobTerminateFacade::WaitForJobsTermination()
{
    Scheduler* scheduler = Scheduler::GetCurrent();
    // The jobs still queued end with the core; the wait is bounded.
    if (scheduler && scheduler->GetTotalQueueSize() != 0 && Time::GetTime() < m_tJobsDeadline) {
        DOCore* core = GetCore();
        if (!core || !core->IsCorrupted()) {
            SetDelayed(50);
            return;
        }
    }
    SetStep(Step(&JobTerminateFacade::TerminateStationConnectionManager,
                 "JobTerminateFacade::TerminateStationConnectionManager"));
}

void JobTerminateFacade::TerminateStationConnectionManager()
{
    DOCore* core = GetCore();
    SetStepWhenTerminated(core ? core->GetConnectionManager() : nullptr,
                          Step(&JobTerminateFacade::DeleteDOCore, "JobTerminateFacade::DeleteDOCore"));
}

void JobTerminateFacade::DeleteDOCore()
{
    DOCore* core = m_pFacade->m_pDOCore;
    // Cleared before the core is deleted, so the facade no longer leads to a core that is being
    // destroyed.
    m_pFacade->m_pDOCore = nullptr;
    if (core) {
        // Undoes the Add in the ProductFacade constructor while the core and its station manager
        // still exist.
        if (auto* group = dynamic_cast<ComponentGroup*>(groupNamed("DOCore")))
            group->Remove(core->GetStationManager());
        // The job goes with its core: the rest of the teardown runs now.
        delete core;
    }
    CompleteTeardown();
}

void JobTerminateFacade::CompleteTeardown()
{
    {
        std::lock_guard<std::mutex> guard(facadeLock());
        // The test for 0 keeps the count from wrapping round. Going from 2 to 1 leaves everything
        // registered; going from 1 to 0 unregisters it and clears the static handles, so that the
        // next facade does not start with old ones.
        if (registrationUsers && --registrationUsers == 0) {
            UnregisterAllClasses();
            DDLRegistration::UnlinkAll();
            SessionClock::SetWellKnownHandle(0);
            Station::SetLocalStationHandle(0);
        }
    }
    // With the groups removed, the next facade's constructor does not find them and adds new ones.
    if (Core* core = Core::GetInstance())
        if (SystemComponentGroup* top = core->GetSystemComponents())
            for (const char* name : {"Session", "DOCore"})
                if (SystemComponent* group = top->FindMember(name))
                    top->Remove(group);
    // Signalled after the shared state is cleaned up, because a facade destructor waiting on this
    // call goes on to release the Core once it wakes.
    completeCall(m_uiCallID);
    Complete();
}

}  // namespace net
