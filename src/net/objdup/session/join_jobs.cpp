/*
 * Turns one join into two step sequences that answer each other over the protocol. On the joining
 * side a step names its successor with SetStep, while the master's answer arrives outside the
 * steps, in OnJoinResponse, which leaves a code that WaitForResponse polls. On the master the
 * handler queues a job for the request, which creates the newcomer's Station before approval is
 * asked and removes it again on denial or failure. The core lock is held around the steps and the
 * answers, so neither sees the other half done. Success, denial and failure on the joining side
 * all end in CompleteJob, which settles the caller's call.
 */
#include "net/objdup/session/join_jobs.h"

#include <algorithm>
#include <atomic>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/classes/registration.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/objdup/connections/station_manager.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/facade/extensions.h"
#include "net/objdup/facade/session_clock.h"
#include "net/objdup/objects/id_generator.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/buffer.h"
#include "net/runtime/core.h"
#include "net/runtime/globals.h"
#include "net/runtime/log.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"
#include "net/transport/end_point.h"
#include "net/transport/prudp_end_point.h"

namespace net {

namespace {

JoinRequestHandler::ApprovalCallback approvalCallback = nullptr;
// Both limits are atomic because the static setters change them without taking the core lock.
std::atomic<std::uint32_t> joinDeadline{JobJoinSession::kDeadlineMs};
std::atomic<std::uint32_t> joinConnectTimeout{JobJoinSession::kConnectTimeoutMs};

// Null while there is no DOCore, so callers have to test the result before they use it.
ObjDupProtocol* protocol()
{
    DOCore* core = DOCore::GetInstance();
    return core ? core->GetProtocol() : nullptr;
}

// Null when the core, its component group or the "Session" member is absent;
// WaitForJoinTermination then has no group to initialize and goes straight on to success.
SystemComponent* sessionGroup()
{
    Core* core = Core::GetInstance();
    SystemComponentGroup* top = core ? core->GetSystemComponents() : nullptr;
    return top ? top->FindMember("Session") : nullptr;
}

// A handle carries an object ID and a class ID: the first must not be zero and the second must be
// the Station class.
bool isStationHandle(DOHandle handle)
{
    return HandleObjectID(handle) != 0 && HandleClassID(handle) == CoreClassIDs::Station();
}

}  // namespace

JobJoinSession::JobJoinSession(const StationURLList& urls, std::uint32_t callID)
    : StepSequenceJob("JobJoinSession"),
      m_urls(urls),
      m_uiCallID(callID),
      m_pConnectCall(new CallContext),
      m_pDisconnectCall(new CallContext),
      m_tStarted(Time::GetTime()),
      m_tDeadline(m_tStarted + JobJoinSession::GetDeadline())
{
    // A URL without a port gets the default one, while a port that was given, say 5000, stays.
    // Stream type and stream ID are set to 1 whatever the caller passed.
    for (StationURL& url : m_urls) {
        if (url.GetPortNumber() == 0)
            url.SetPortNumber(GetDefaultPort());
        url.SetStreamType(1);
        url.SetStreamID(1);
    }
    // Registering the job lets the protocol find it for the master's answers, and CompleteJob
    // takes the registration back. A request processor that is already installed is kept; the
    // shared handler only fills an empty place.
    if (ObjDupProtocol* objdup = protocol()) {
        objdup->SetJoinJob(this);
        if (!objdup->GetJoinRequestProcessor())
            objdup->SetJoinRequestProcessor(&JoinRequestHandler::Instance());
        m_bRegistered = true;
    }
    SetStep(Step(&JobJoinSession::InitiateConnection, "JobJoinSession::InitiateConnection"));
}

// Gives back what the job still holds. CompleteJob, InitiateDisconnect and ReleaseCoreResources
// clear m_pEndPoint when they part with it, so the same end point is not released twice.
JobJoinSession::~JobJoinSession()
{
    ConnectionManager::ReleaseEndPoint(m_pEndPoint);
    m_pConnectCall->ReleaseRef();
    m_pDisconnectCall->ReleaseRef();
}

// For a job that has to let go of the core's objects before it is destroyed. The pointer is
// cleared for the destructor's sake, and a call that can still be found is failed with kJoinFailed
// so that its caller does not wait for an answer that will not come.
void JobJoinSession::ReleaseCoreResources()
{
    ConnectionManager::ReleaseEndPoint(m_pEndPoint);
    m_pEndPoint = nullptr;
    if (CallContext* call = Core::GetInstance() ? Core::GetInstance()->FindCall(m_uiCallID) : nullptr)
        call->SetState(CallContext::CallFailure, Result(Session::kJoinFailed), true);
}

// Read once in the constructor of either side's job, so a new value applies to jobs made
// afterwards and leaves running ones alone.
std::uint32_t JobJoinSession::GetDeadline()
{
    return joinDeadline.load();
}

void JobJoinSession::SetDeadline(std::uint32_t ms)
{
    joinDeadline.store(ms);
}

// Read in InitiateConnection, not at construction: a change still reaches a job that has not begun
// to dial.
std::uint32_t JobJoinSession::GetConnectTimeout()
{
    return joinConnectTimeout.load();
}

void JobJoinSession::SetConnectTimeout(std::uint32_t ms)
{
    joinConnectTimeout.store(ms);
}

// One record for the whole process, handed out by reference. SendJoinRequest and
// AuthenticateRequest each work on a copy, so what they fill in or compare does not alter it, but
// a change made through the reference affects both the requests sent and the requests checked.
JoinAuthenticationInfo& JobJoinSession::GetAuthentication()
{
    static JoinAuthenticationInfo info;
    return info;
}

// The lock spans the step, which may therefore use stations, the store and the job's own fields
// without locking again. OnJoinResponse and OnParticipantsResponse take the same lock.
void JobJoinSession::ExecuteInCore()
{
    CoreLock lock;
    StepSequenceJob::ExecuteInCore();
}

// The outcome test matters once a result is known: without it, a deadline passing during the
// disconnect would send the job back to JoinFailed, and a denial would end up reported as a
// failure.
void JobJoinSession::PreStep()
{
    // The join never waits longer than its deadline, whatever it waits for.
    if (m_uiOutcome == 0 && Time::GetTime() > m_tDeadline)
        FailBecause("its deadline passed");
}

void JobJoinSession::OnJoinResponse(std::uint8_t response, DOHandle station, DOHandle master,
                                    const std::vector<std::pair<DOHandle, StationURLList>>& urls, Message&)
{
    CoreLock lock;
    // The first answer counts. A second one, or one that comes after the join was decided, must
    // not change the handles the later steps rely on.
    if (m_byResponse != 0 || m_uiOutcome != 0)
        return;
    // Any code but 1 carries no handles worth reading; it is stored as it came and WaitForResponse
    // decides what it means.
    if (response != 1) {
        m_byResponse = response;
        return;
    }
    // The handles come from the network: a welcome that names anything but
    // stations is no welcome.
    if (!isStationHandle(station) || !isStationHandle(master) || station == master) {
        m_byResponse = 3;
        return;
    }
    // From here this process acts under the handle the master chose for it. CompleteJob resets the
    // local handle to 0 if the join does not succeed after all.
    m_uiOwnStation = station;
    m_uiMasterStation = master;
    Station::SetLocalStationHandle(station);
    DOCore* core = DOCore::GetInstance();
    StationManager* stations = core ? core->GetStationManager() : nullptr;
    // The open connection is tied to the master's handle and given to the station manager as the
    // way to reach it, and the URLs of the listed stations are recorded. WaitForJoinTermination
    // relies on this when it calls ConnectStation for the master.
    if (m_pEndPoint)
        m_pEndPoint->AttachStation(master);
    if (stations) {
        stations->SetInitialEndPoint(master, m_pEndPoint);
        for (const auto& [handle, list] : urls)
            stations->SetURLs(handle, list);
    }
    // Set last, after the handles and URLs are in place, since this value is what moves
    // WaitForResponse on to ProcessWelcome.
    m_byResponse = 1;
}

// Acceptance becomes 4, which makes WaitForResponse send the join request again; refusal becomes
// 5, which falls to its default case and fails the join. An answer that is already recorded is
// kept.
void JobJoinSession::OnParticipantsResponse(Message&, std::uint8_t accepted)
{
    CoreLock lock;
    if (m_byResponse == 0)
        m_byResponse = accepted ? 4 : 5;
}

// Dials the master's URLs without blocking: the manager reports through m_pConnectCall and stores
// the end point in m_pEndPoint, and the job sleeps until that call completes.
void JobJoinSession::InitiateConnection()
{
    DOCore* core = DOCore::GetInstance();
    ConnectionManager* manager = core ? core->GetConnectionManager() : nullptr;
    m_pConnectCall->Reset();
    Buffer* request = MakeConnectionRequest(Station::GetLocalStationHandle(), 0);
    bool started = manager && manager->ConnectEndPoint(m_pConnectCall, request, m_urls, &m_pEndPoint, GetConnectTimeout());
    // The job's own reference to the request ends here whether or not dialling started, so it has
    // to go before the early return.
    request->ReleaseRef();
    if (!started) {
        FailBecause("no connection to the master could be started");
        return;
    }
    SetWaiting();
    ContinueOnCallCompletion(m_pConnectCall,
                             Step(&JobJoinSession::ProcessConnectionResult, "JobJoinSession::ProcessConnectionResult"));
}

void JobJoinSession::ProcessConnectionResult()
{
    // Both are needed, as the later steps send over the end point and do not check the call again.
    if (m_pConnectCall->GetState() == CallContext::CallSuccess && m_pEndPoint)
        SetStep(Step(&JobJoinSession::SendJoinRequest, "JobJoinSession::SendJoinRequest"));
    else
        FailBecause("the master's URLs did not connect");
}

void JobJoinSession::SendJoinRequest()
{
    // Cleared before sending, so that an answer to this request cannot be wiped out. It also
    // matters on a repeat: a leftover 4 would make WaitForResponse send again at once.
    m_byResponse = 0;
    DOCore* core = DOCore::GetInstance();
    ObjDupProtocol* objdup = protocol();
    // The options and the name sum are filled into a copy at each sending, so they follow the
    // protocol's current options and the application name.
    JoinAuthenticationInfo info = GetAuthentication();
    info.m_uiOptions = objdup ? objdup->GetOptions() : 0;
    info.m_uiNameSum = JoinAuthenticationInfo::SumOfName(GetApplicationName());
    Message* request = ObjDupProtocol::BuildJoinRequest(info, core->GetIdentification());
    Result sent = request && objdup ? objdup->SendToStation(m_pEndPoint, *request, ObjDupProtocol::SendReliable)
                                    : Result(ResultCode::kUnknownOutcome);
    if (request)
        request->ReleaseRef();
    // Starts the answer's own time limit anew for each request, while the deadline of the whole
    // join keeps running.
    m_tRequestSent = Time::GetTime();
    if (sent.IsSuccess())
        SetStep(Step(&JobJoinSession::WaitForResponse, "JobJoinSession::WaitForResponse"));
    else
        FailBecause("the join request could not be sent");
}

// With a silence limit of 3000 ms the result stays 10000, since 6000 is less; with 8000 it becomes
// 16000. An end point that is not a PRUDPEndPoint, or none, gives 10000. A limit of 20000 would
// give 40000, but the default deadline of 30000 ends the join before that.
std::uint32_t JobJoinSession::ResponseWaitMs() const
{
    const auto* line = dynamic_cast<const PRUDPEndPoint*>(m_pEndPoint);
    return line ? std::max(kResponseWaitMs, 2 * line->GetSilenceLimit()) : kResponseWaitMs;
}

// Polls every kPollMs while no answer is there. A lost connection is tested before the time limit,
// so the trace names the nearer cause. A repeated request after code 4 has no counter of its own;
// the join's deadline bounds it.
void JobJoinSession::WaitForResponse()
{
    switch (m_byResponse) {
    case 0:
        if (!m_pEndPoint || !m_pEndPoint->IsConnected())
            FailBecause("the connection to the master was lost before it answered the join request");
        else if (Time::GetTime() - m_tRequestSent > ResponseWaitMs())
            FailBecause("the master did not answer the join request");
        else
            SetDelayed(kPollMs);
        return;
    case 1: SetStep(Step(&JobJoinSession::ProcessWelcome, "JobJoinSession::ProcessWelcome")); return;
    case 2:
    case 3: SetStep(Step(&JobJoinSession::JoinDenied, "JobJoinSession::JoinDenied")); return;
    case 4: SetStep(Step(&JobJoinSession::SendJoinRequest, "JobJoinSession::SendJoinRequest")); return;
    default: FailBecause("the master's answer was not understood"); return;
    }
}

void JobJoinSession::ProcessWelcome()
{
    SetStep(Step(&JobJoinSession::WaitForJoinTermination, "JobJoinSession::WaitForJoinTermination"));
}

// Polls until the session is usable here. Each pass starts again from the top, so a condition that
// held earlier and has since been lost holds the join back again. The first unmet condition ends
// the pass, and the deadline limits the passes.
void JobJoinSession::WaitForJoinTermination()
{
    if (!m_pEndPoint || !m_pEndPoint->IsConnected()) {
        FailBecause("the connection to the master was lost while the session's objects came");
        return;
    }
    DOCore* core = DOCore::GetInstance();
    auto wait = [&] { SetDelayed(kPollMs); };
    if (!Session::GetInstance())
        return wait();
    if (!WellKnownObject::AllExist() || !Station::GetLocalStation())
        return wait();
    // The connection made for the join is not enough: the station manager itself must count the
    // master as connected.
    StationManager* stations = core->GetStationManager();
    if (stations && stations->ConnectStation(m_uiMasterStation) != StationConnections::Connected)
        return wait();
    // Each registered class needs its ID generator before objects of it can be created here. Class
    // IDs with no class behind them are skipped.
    for (std::uint32_t classID = 0; classID < DOClassesTable::GetSize(); ++classID)
        if (DOClassesTable::GetDOClass(classID) && !IDGenerator::Find(classID))
            return wait();
    // The session's clock, when it has one, must have synchronised.
    if (SessionClock::GetWellKnownHandle() && !SessionClock::IsClockSynchronised())
        return wait();
    // Reached only when the conditions above hold, so the components start on a complete set of
    // objects. Any state but Faulty lets the join go on.
    if (SystemComponent* group = sessionGroup())
        if (group->Initialize() == SystemComponent::Faulty) {
            FailBecause("the session's components did not start");
            return;
        }
    SetStep(Step(&JobJoinSession::JoinSuccess, "JobJoinSession::JoinSuccess"));
}

void JobJoinSession::JoinSuccess()
{
    m_uiOutcome = Session::kJoined;
    SetStep(Step(&JobJoinSession::CompleteJob, "JobJoinSession::CompleteJob"));
}

// Without an end point there is nothing to disconnect, and the job can complete at once.
void JobJoinSession::JoinFailed()
{
    m_uiOutcome = Session::kJoinFailed;
    if (m_pEndPoint)
        SetStep(Step(&JobJoinSession::InitiateDisconnect, "JobJoinSession::InitiateDisconnect"));
    else
        SetStep(Step(&JobJoinSession::CompleteJob, "JobJoinSession::CompleteJob"));
}

// Only the first reason is kept and traced; a later call, such as a deadline passing before
// JoinFailed has run, just sets the step again. The text is stored as a pointer, so it must
// outlive the job, as the string literals passed here do.
void JobJoinSession::FailBecause(const char* reason)
{
    if (!m_szFailure) {
        m_szFailure = reason;
        TraceLog& trace = TraceLog::GetInstance();
        if (trace.GetThreshold() < 5)
            trace.Trace(LogError, "JoinSession - failed after %d ms: %s", static_cast<int>(Time::GetTime() - m_tStarted),
                        reason);
    }
    SetStep(Step(&JobJoinSession::JoinFailed, "JobJoinSession::JoinFailed"));
}

void JobJoinSession::JoinDenied()
{
    m_uiOutcome = Session::kJoinDenied;
    SetStep(Step(&JobJoinSession::InitiateDisconnect, "JobJoinSession::InitiateDisconnect"));
}

void JobJoinSession::InitiateDisconnect()
{
    DOCore* core = DOCore::GetInstance();
    ConnectionManager* manager = core ? core->GetConnectionManager() : nullptr;
    // The end point leaves the member before the disconnect begins, so neither the destructor nor
    // ReleaseCoreResources can release it a second time. The station manager must drop it as its
    // initial end point too.
    EndPoint* endPoint = m_pEndPoint;
    m_pEndPoint = nullptr;
    if (StationManager* stations = core ? core->GetStationManager() : nullptr)
        stations->ClearInitialEndPoint();
    m_pDisconnectCall->Reset();
    // Set ahead of the call, so that a disconnect which finishes at once still has its next step.
    // Only one still in progress puts the job to sleep until the call completes.
    SetStep(Step(&JobJoinSession::CompleteDisconnect, "JobJoinSession::CompleteDisconnect"));
    if (manager && endPoint && manager->DisconnectEndPoint(m_pDisconnectCall, endPoint)) {
        if (m_pDisconnectCall->GetState() == CallContext::CallInProgress) {
            SetWaiting();
            ContinueOnCallCompletion(m_pDisconnectCall,
                                     Step(&JobJoinSession::CompleteDisconnect, "JobJoinSession::CompleteDisconnect"));
        }
    } else {
        // No disconnect was started, so the job gives back its reference itself.
        ConnectionManager::ReleaseEndPoint(endPoint);
    }
}

void JobJoinSession::CompleteDisconnect()
{
    SetStep(Step(&JobJoinSession::CompleteJob, "JobJoinSession::CompleteJob"));
}

void JobJoinSession::CompleteJob()
{
    ObjDupProtocol* objdup = protocol();
    // Clears the registration only if it is still this job's; another join may have registered
    // since.
    if (objdup && objdup->GetJoinJob() == this)
        objdup->SetJoinJob(nullptr);
    DOCore* core = DOCore::GetInstance();
    if (m_uiOutcome == Session::kJoined) {
        // The move to Participating is what the master's job polls for in WaitForParticipating.
        if (Station* local = Station::GetLocalStation())
            local->SetState(Station::Participating);
        core->SetReady();
        // The welcome's end point now belongs to the master's station.
        ConnectionManager::ReleaseEndPoint(m_pEndPoint);
        m_pEndPoint = nullptr;
    } else {
        // Takes back the handle a welcome may have set, so the process does not go on as a station
        // of a session it did not join.
        Station::SetLocalStationHandle(0);
    }
    Complete();
    Core* runtime = Core::GetInstance();
    // The call is looked up by its ID rather than held by pointer, so a call that is already gone
    // is simply skipped. A failed call carries the outcome, which lets the caller tell kJoinDenied
    // from kJoinFailed.
    if (CallContext* call = runtime ? runtime->FindCall(m_uiCallID) : nullptr) {
        if (m_uiOutcome == Session::kJoined)
            call->SetState(CallContext::CallSuccess, Result(Session::kJoined), true);
        else
            call->SetState(CallContext::CallFailure, Result(m_uiOutcome), true);
    }
}

JoinRequestHandler& JoinRequestHandler::Instance()
{
    static JoinRequestHandler handler;
    return handler;
}

void JoinRequestHandler::SetApprovalCallback(ApprovalCallback callback)
{
    approvalCallback = callback;
}

JoinRequestHandler::ApprovalCallback JoinRequestHandler::GetApprovalCallback()
{
    return approvalCallback;
}

// Returns at once; the request is worked off by the queued job. Without a scheduler the job's only
// reference is dropped here, and its destructor gives back the end point and the use lock.
void JoinRequestHandler::ProcessJoinRequest(DOHandle, EndPoint* endPoint, const JoinAuthenticationInfo& info,
                                            const StationIdentificationRecord& identification)
{
    if (!endPoint)
        return;
    auto* job = new JoinRequestJob(endPoint, info, identification);
    if (Scheduler* scheduler = Scheduler::GetCurrent())
        scheduler->Queue(job);
    else
        job->ReleaseRef();
}

JoinSessionOperation::JoinSessionOperation(DOHandle station, DuplicatedObject* joining) : Operation(station, joining)
{
}

// The hook sees the operation before its end is traced. JoinSuccess calls this with 1; JoinDenied
// and JoinFailed do not call it.
void JoinSessionOperation::End(std::uint32_t value)
{
    if (JobProcessJoinRequest::OperationHook hook = JobProcessJoinRequest::GetOperationHook())
        hook(this, value);
    TraceEvent(NoticeEnd);
}

JoinRequestJob::JoinRequestJob(EndPoint* endPoint, const JoinAuthenticationInfo& info,
                               const StationIdentificationRecord& identification)
    : StepSequenceJob("JobProcessJoinRequest"),
      m_pEndPoint(endPoint),
      m_info(info),
      m_identification(identification),
      m_tStarted(Time::GetTime()),
      m_tDeadline(m_tStarted + JobJoinSession::GetDeadline())
{
    // The job outlives the call that delivered the request, so it takes its own hold on the end
    // point, and its destructor or ReleaseCoreResources gives that back.
    ConnectionManager::HoldEndPoint(m_pEndPoint);
    DOCore* core = DOCore::GetInstance();
    // Marks join processing as in use for as long as the job holds the lock. Whether it was
    // acquired is tested later, in CheckStationState.
    if (core && core->GetJoinProcessing())
        m_pUse = new SystemComponent::UseLock(*core->GetJoinProcessing());
    SetStep(Step(&JoinRequestJob::ReceivedRequest, "JobProcessJoinRequest::ReceivedRequest"));
}

JoinRequestJob::~JoinRequestJob()
{
    delete m_pOperation;
    delete m_pUse;
    ConnectionManager::ReleaseEndPoint(m_pEndPoint);
}

void JoinRequestJob::ReleaseCoreResources()
{
    delete m_pOperation;
    m_pOperation = nullptr;
    delete m_pUse;
    m_pUse = nullptr;
    ConnectionManager::ReleaseEndPoint(m_pEndPoint);
    m_pEndPoint = nullptr;
}

void JoinRequestJob::ExecuteInCore()
{
    CoreLock lock;
    StepSequenceJob::ExecuteInCore();
}

// The JoinFailed step is left out for two reasons: past the deadline it would be set again and
// again without end, and m_szLastStep would name it instead of the step that failed. The names are
// compared by their characters, not by address.
void JoinRequestJob::PreStep()
{
    if (!GetStepName() || GetStepName() == std::string_view("JobProcessJoinRequest::JoinFailed"))
        return;
    m_szLastStep = GetStepName();
    if (Time::GetTime() > m_tDeadline)
        SetStep(Step(&JoinRequestJob::JoinFailed, "JobProcessJoinRequest::JoinFailed"));
}

void JoinRequestJob::ReceivedRequest()
{
    SetStep(Step(&JoinRequestJob::CheckStationState, "JobProcessJoinRequest::CheckStationState"));
}

// Two kinds of refusal: without the use lock the request fails and the joiner hears nothing,
// whereas a session that takes no joins, or a local station not yet participating, sends a denial.
void JoinRequestJob::CheckStationState()
{
    if (!m_pUse || !m_pUse->IsAcquired()) {
        SetStep(Step(&JoinRequestJob::JoinFailed, "JobProcessJoinRequest::JoinFailed"));
        return;
    }
    if (!Session::CanAcceptJoin()) {
        SetStep(Step(&JoinRequestJob::JoinDenied, "JobProcessJoinRequest::JoinDenied"));
        return;
    }
    Station* local = Station::GetLocalStation();
    if (local && local->HasFlags(DuplicatedObject::FlagConstructed) &&
        local->GetStationState() == Station::Participating) {
        SetStep(Step(&JoinRequestJob::AuthenticateRequest, "JobProcessJoinRequest::AuthenticateRequest"));
        return;
    }
    if (local)
        local->Trace(4);
    SetStep(Step(&JoinRequestJob::JoinDenied, "JobProcessJoinRequest::JoinDenied"));
}

void JoinRequestJob::AuthenticateRequest()
{
    JoinAuthenticationInfo local = JobJoinSession::GetAuthentication();
    ObjDupProtocol* objdup = protocol();
    if (!local.Check(m_info, objdup ? objdup->GetAcceptedOptions() : 0)) {
        SetStep(Step(&JoinRequestJob::JoinDenied, "JobProcessJoinRequest::JoinDenied"));
        return;
    }
    // A joiner that asks for extension data is turned away even when its record passed the check
    // above.
    if (m_info.m_uiOptions & ObjDupProtocol::OptionExtensionData) {
        TraceLog& trace = TraceLog::GetInstance();
        if (trace.GetThreshold() < 4)
            trace.Trace(LogWarning, "%s",
                        "The joining process requests parse tree tranmission, but the DynRunTime extension isn't "
                        "registered");
        SetStep(Step(&JoinRequestJob::JoinDenied, "JobProcessJoinRequest::JoinDenied"));
        return;
    }
    SetStep(Step(&JoinRequestJob::CreateStation, "JobProcessJoinRequest::CreateStation"));
}

void JoinRequestJob::CreateStation()
{
    DOClass* stationClass = DOClassesTable::GetDOClass(CoreClassIDs::Station());
    std::uint32_t id = 0;
    // An ID may not be available yet; the step then runs again after kPollMs, until the deadline
    // ends the job.
    if (!stationClass || !stationClass->GenerateObjectID(&id, 0) || id == 0) {
        SetDelayed(kPollMs);
        return;
    }
    auto* station = dynamic_cast<Station*>(DuplicatedObject::CreateMasterWithID(CoreClassIDs::Station(), id));
    if (!station) {
        SetStep(Step(&JoinRequestJob::JoinFailed, "JobProcessJoinRequest::JoinFailed"));
        return;
    }
    // Kept as a handle, not a pointer: later steps look the station up again, since it can be gone
    // by then. From here on DropStation can find it.
    m_uiStation = station->GetHandle();
    station->SetIdentification(m_identification);
    station->SetStationState(Station::JoiningSession);
    // The newcomer's only URL so far is the address its request came from.
    StationURL url = m_pEndPoint->GetPeerURL();
    StationURLList urls;
    urls.push_back(url);
    station->SetURLs(urls);
    m_pEndPoint->AttachStation(m_uiStation);
    // The station gets a hold of its own, besides the job's. DropStation releases it through
    // TakeEndPoint.
    ConnectionManager::HoldEndPoint(m_pEndPoint);
    station->SetEndPoint(m_pEndPoint);
    SetStep(Step(&JoinRequestJob::ApproveJoinOperation, "JobProcessJoinRequest::ApproveJoinOperation"));
}

void JoinRequestJob::ApproveJoinOperation()
{
    Station* station = Station::Find(m_uiStation);
    if (!station) {
        SetStep(Step(&JoinRequestJob::JoinFailed, "JobProcessJoinRequest::JoinFailed"));
        return;
    }
    // Made once and kept while the decision is deferred, so the callback sees the same operation
    // each time. As Deferred is not Undecided, a callback that leaves it untouched on the next
    // pass defers again by m_uiDelayMs; one that never decides at all approves.
    if (!m_pOperation)
        m_pOperation = new JoinSessionOperation(Station::GetLocalStationHandle(), station);
    if (JoinRequestHandler::ApprovalCallback callback = JoinRequestHandler::GetApprovalCallback())
        callback(*m_pOperation);
    if (m_pOperation->m_uiDecision == JoinSessionOperation::Undecided)
        m_pOperation->m_uiDecision = JoinSessionOperation::Approved;
    switch (m_pOperation->m_uiDecision) {
    case JoinSessionOperation::Deferred: SetDelayed(m_pOperation->m_uiDelayMs); return;
    case JoinSessionOperation::Approved:
        SetStep(Step(&JoinRequestJob::InitiateConnection, "JobProcessJoinRequest::InitiateConnection"));
        return;
    default: SetStep(Step(&JoinRequestJob::JoinDenied, "JobProcessJoinRequest::JoinDenied")); return;
    }
}

void JoinRequestJob::InitiateConnection()
{
    Buffer* acceptance = MakeConnectionRequest(Station::GetLocalStationHandle(), m_uiStation);
    // The step for success is set first; OnConnectionAccepted replaces it with JoinFailed if the
    // connection is not made.
    SetStep(Step(&JoinRequestJob::CompleteConnection, "JobProcessJoinRequest::CompleteConnection"));
    if (m_pEndPoint->IsConnected()) {
        acceptance->ReleaseRef();
        return;
    }
    // The extra reference keeps the job alive for the callback, which drops it. The job must be
    // waiting before Connect, because the callback leaves a job in any other state alone.
    AcquireRef();
    SetWaiting();
    Result started = m_pEndPoint->Connect(acceptance, nullptr, &JoinRequestJob::OnConnectionAccepted, this, 30000);
    acceptance->ReleaseRef();
    if (!started.IsSuccess()) {
        // The connection did not start, so the state and the extra reference are undone here
        // instead of in the callback.
        SetRunning();
        ReleaseRef();
        SetStep(Step(&JoinRequestJob::JoinFailed, "JobProcessJoinRequest::JoinFailed"));
    }
}

void JoinRequestJob::OnConnectionAccepted(const Result& outcome, void* argument)
{
    auto* job = static_cast<JoinRequestJob*>(argument);
    {
        CoreLock lock;
        if (job->GetState() == StateWaiting) {
            if (!outcome.IsSuccess())
                job->SetStep(Step(&JoinRequestJob::JoinFailed, "JobProcessJoinRequest::JoinFailed"));
            job->SetReady();
        }
    }
    // Dropped after the lock's scope has closed. It may be the last reference, so the job must not
    // be touched afterwards.
    job->ReleaseRef();
}

void JoinRequestJob::CompleteConnection()
{
    SetStep(Step(&JoinRequestJob::WelcomeStation, "JobProcessJoinRequest::WelcomeStation"));
}

void JoinRequestJob::WelcomeStation()
{
    Station* station = Station::Find(m_uiStation);
    DOCore* core = DOCore::GetInstance();
    if (!station || !core) {
        SetStep(Step(&JoinRequestJob::JoinFailed, "JobProcessJoinRequest::JoinFailed"));
        return;
    }
    m_pOperation->TraceEvent(Operation::NoticeBegin);
    if (DOCore::ApplicationCallback callback = core->GetApplicationCallback())
        callback(*m_pOperation, 0);
    // The new station's handle, the master's handle and the URL table follow in the order in which
    // OnJoinResponse takes them. The station is published only once the welcome was sent, since
    // the joiner learns its own handle from it.
    Message* welcome = ObjDupProtocol::BuildJoinResponse(1);
    bool ok = welcome && welcome->AppendU32(m_uiStation) && welcome->AppendU32(Station::GetLocalStationHandle()) &&
              core->GetStationManager()->WriteURLTable(*welcome);
    Result sent = ok ? station->Send(*welcome, ObjDupProtocol::SendReliable) : Result(ResultCode::kUnknownOutcome);
    if (welcome)
        welcome->ReleaseRef();
    if (!sent.IsSuccess() || !station->Publish(0)) {
        SetStep(Step(&JoinRequestJob::JoinFailed, "JobProcessJoinRequest::JoinFailed"));
        return;
    }
    SetStep(Step(&JoinRequestJob::MigrateStation, "JobProcessJoinRequest::MigrateStation"));
}

void JoinRequestJob::MigrateStation()
{
    Station* station = Station::Find(m_uiStation);
    // The other participants hold the newcomer's station before it moves,
    // so that it keeps them and they learn of it.
    if (station && GlobalDiscoveryExtension::IsActive())
        GlobalDiscoveryRule::DuplicateObject(*station);
    // The newcomer becomes the master of its own Station object. If a later step fails,
    // DropStation finds that this process is no longer its master and does not delete it.
    if (!station || !station->EmigrateTo(m_uiStation)) {
        SetStep(Step(&JoinRequestJob::JoinFailed, "JobProcessJoinRequest::JoinFailed"));
        return;
    }
    SetStep(Step(&JoinRequestJob::WaitForParticipating, "JobProcessJoinRequest::WaitForParticipating"));
}

void JoinRequestJob::WaitForParticipating()
{
    m_bParticipating = true;
    Station* station = Station::Find(m_uiStation);
    // A station that has vanished counts as Unknown and so fails the join, as does any state other
    // than JoiningSession and Participating.
    std::uint16_t state = station ? station->GetStationState() : std::uint16_t{Station::Unknown};
    if (state == Station::JoiningSession)
        SetDelayed(kPollMs);
    else if (state == Station::Participating)
        SetStep(Step(&JoinRequestJob::AddStationToSession, "JobProcessJoinRequest::AddStationToSession"));
    else
        SetStep(Step(&JoinRequestJob::JoinFailed, "JobProcessJoinRequest::JoinFailed"));
}

void JoinRequestJob::AddStationToSession()
{
    SetStep(Step(&JoinRequestJob::JoinSuccess, "JobProcessJoinRequest::JoinSuccess"));
}

void JoinRequestJob::JoinSuccess()
{
    if (m_pOperation) {
        m_pOperation->End(1);
        if (DOCore* core = DOCore::GetInstance())
            if (DOCore::ApplicationCallback callback = core->GetApplicationCallback())
                callback(*m_pOperation, 1);
    }
    Complete();
}

// Deletes the station only while this process is its master, releasing first the hold that
// CreateStation gave it.
void JoinRequestJob::DropStation()
{
    Station* station = Station::Find(m_uiStation);
    if (station && station->IsADuplicationMaster()) {
        ConnectionManager::ReleaseEndPoint(station->TakeEndPoint());
        station->Delete();
    }
    m_uiStation = 0;
}

void JoinRequestJob::JoinDenied()
{
    // The joiner reads 3 as a denial and disconnects. The message goes out before DropStation,
    // over the job's own hold on the end point.
    Message* denial = ObjDupProtocol::BuildJoinResponse(3);
    if (denial && protocol() && m_pEndPoint)
        protocol()->SendToStation(m_pEndPoint, *denial, ObjDupProtocol::SendReliable);
    if (denial)
        denial->ReleaseRef();
    DropStation();
    Complete();
}

void JoinRequestJob::JoinFailed()
{
    // The joiner gets no answer to a failed request: the master's trace is
    // the one place that says where it stopped.
    TraceLog& trace = TraceLog::GetInstance();
    if (trace.GetThreshold() < 5)
        trace.Trace(LogError, "JobProcessJoinRequest - failed after %d ms%s in %s",
                    static_cast<int>(Time::GetTime() - m_tStarted), Time::GetTime() > m_tDeadline ? ", past its deadline," : "",
                    m_szLastStep ? m_szLastStep : "its first step");
    DropStation();
    Complete();
}

}  // namespace net
