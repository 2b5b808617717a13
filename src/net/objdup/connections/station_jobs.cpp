/*
 * Runs the connecting and disconnecting of single stations as step jobs under the core lock.
 * JobConnectStation works through a list of techniques until one yields an end point, hands it to
 * the station object (made here if there is none) and waits for a pending call to that station
 * before it succeeds. JobDisconnectStation goes the other way: store removal, cancelled calls, a
 * wait for references, end of stream, then the end point. Both tell the StationManager once,
 * through Done, which can come before the job itself ends. A separate job has the station with the
 * lowest handle call ListenOnWellKnown.
 */
#include "net/objdup/connections/station_jobs.h"

#include "net/objdup/calls/call_register.h"
#include "net/objdup/classes/ddl.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/objdup/connections/station_manager.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/buffer.h"
#include "net/runtime/scheduler.h"
#include "net/transport/end_point.h"

namespace net {

namespace {

constexpr std::uint32_t kRetryMs = 100;
constexpr std::uint32_t kURLPollMs = 50;
constexpr std::uint32_t kLateWaitTries = 10;

StationManager* manager()
{
    return StationManager::GetInstance();
}

ConnectionManager* connections()
{
    DOCore* core = DOCore::GetInstance();
    return core ? core->GetConnectionManager() : nullptr;
}

}  // namespace

StationJob::StationJob(const char* name, DOHandle station) : StepSequenceJob(name), m_uiStation(station) {}

StationJob::~StationJob() = default;

void StationJob::ExecuteInCore()
{
    CoreLock lock;
    StepSequenceJob::ExecuteInCore();
    if (GetState() == StateComplete)
        Done();
}

// Reports to the manager once, whichever comes first: a step that calls it early, such as
// CompleteConnection, or ExecuteInCore when it finds the job complete.
void StationJob::Done()
{
    if (m_bDone)
        return;
    m_bDone = true;
    if (StationManager* stations = manager())
        stations->OnJobComplete(this);
}

JobConnectStation::JobConnectStation(DOHandle station)
    : StationJob("JobConnectStation", station), m_pConnectCall(new CallContext)
{
    // Tried from front to back, one at a time: the ways that need no dialling come first, and the
    // last waits for the other side once the URLs have failed.
    m_vTechniques = {
        Step(&JobConnectStation::TryConnectViaUndelete, "JobConnectStation::TryConnectViaUndelete"),
        Step(&JobConnectStation::TryConnectViaInitialEndPoint, "JobConnectStation::TryConnectViaInitialEndPoint"),
        Step(&JobConnectStation::TryConnectViaIncomingEndPoint, "JobConnectStation::TryConnectViaIncomingEndPoint"),
        Step(&JobConnectStation::TryConnectViaURLs, "JobConnectStation::TryConnectViaURLs"),
        Step(&JobConnectStation::TryWaitingForIncomingEndPoint, "JobConnectStation::TryWaitingForIncomingEndPoint"),
    };
    StationManager* stations = manager();
    if (stations && stations->HasDeparted(station))
        SetStep(Step(&JobConnectStation::ConnectionFailed, "JobConnectStation::ConnectionFailed"));
    else
        SetStep(Step(&JobConnectStation::SelectConnectionTechnique, "JobConnectStation::SelectConnectionTechnique"));
}

// Repeats the work of ReleaseCoreResources; cleared pointers and an emptied list make a second
// pass do nothing. The connect and URL calls are released here and not there.
JobConnectStation::~JobConnectStation()
{
    DropOrphanCall();
    ReleaseWaiting();
    ConnectionManager::ReleaseEndPoint(m_pEndPoint);
    if (m_pConnectCall)
        m_pConnectCall->ReleaseRef();
    if (m_pURLCall)
        m_pURLCall->ReleaseRef();
}

void JobConnectStation::ReleaseCoreResources()
{
    DropOrphanCall();
    ReleaseWaiting();
    ConnectionManager::ReleaseEndPoint(m_pEndPoint);
    m_pEndPoint = nullptr;
}

// Wakes the jobs held back for this connection, on failure as well as on success, so none of them
// is left waiting. One that is no longer waiting only loses the list's reference.
void JobConnectStation::ReleaseWaiting()
{
    for (Job* job : m_vWaiting) {
        if (job->GetState() == StateWaiting)
            job->SetReady();
        job->ReleaseRef();
    }
    m_vWaiting.clear();
}

void JobConnectStation::DropOrphanCall()
{
    if (m_pOrphanCall)
        m_pOrphanCall->ReleaseRef();
    m_pOrphanCall = nullptr;
}

void JobConnectStation::PreStep()
{
    if (m_bWaitingForPendingCall) {
        Station* station = Station::Find(m_uiStation);
        if (station && !station->HasFlags(DuplicatedObject::FlagConstructed)) {
            SetStep(Step(&JobConnectStation::ConnectionCancelled, "JobConnectStation::ConnectionCancelled"));
            return;
        }
    }
    // After CompleteConnection a cancel no longer diverts the job. ConnectOrphanStation clears the
    // flag for its wait, so that a cancel takes effect again there.
    if (m_bCompleted)
        return;
    StationManager* stations = manager();
    std::uint32_t state = stations ? stations->GetState() : SystemComponent::Terminated;
    if (IsCancelled() || state == SystemComponent::Terminating || state == SystemComponent::TerminatingInUse)
        SetStep(Step(&JobConnectStation::ConnectionCancelled, "JobConnectStation::ConnectionCancelled"));
}

// The job is set waiting before it is queued, so the scheduler cannot run it before ReleaseWaiting
// wakes it. It has two references, one for the list and one for the queue; without a scheduler the
// second is given back and the list's keeps the job.
void JobConnectStation::QueueDelayedConnect(Operation* operation)
{
    auto* job = new JobExecuteDelayedOperation(operation);
    job->SetWaiting();
    AddWaitingJob(job);
    if (Scheduler* scheduler = Scheduler::GetCurrent())
        scheduler->Queue(job);
    else
        job->ReleaseRef();
}

void JobConnectStation::AddWaitingJob(Job* job)
{
    job->AcquireRef();
    m_vWaiting.push_back(job);
}

// Each technique is removed as it is taken, so a step that fails comes back here and gets the next
// one. When the list is used up the connection has failed.
void JobConnectStation::SelectConnectionTechnique()
{
    if (m_vTechniques.empty()) {
        SetStep(Step(&JobConnectStation::ConnectionFailed, "JobConnectStation::ConnectionFailed"));
        return;
    }
    SetStep(m_vTechniques.front());
    m_vTechniques.erase(m_vTechniques.begin());
}

// Dials nothing: it looks at the station object already here. A leaving station ends the job
// without trying the other techniques, a connected one goes to CompleteConnection with no new end
// point, and one that is missing, connecting or unconnected moves on to the next technique.
void JobConnectStation::TryConnectViaUndelete()
{
    Station* station = Station::Find(m_uiStation);
    if (!station || station->IsConnecting()) {
        SetStep(Step(&JobConnectStation::SelectConnectionTechnique, "JobConnectStation::SelectConnectionTechnique"));
        return;
    }
    switch (station->GetStationState()) {
    case Station::Leaving:
    case Station::LeavingOnFault:
        SetStep(Step(&JobConnectStation::ConnectionFailed, "JobConnectStation::ConnectionFailed"));
        return;
    default: break;
    }
    if (station->IsConnected())
        SetStep(Step(&JobConnectStation::CompleteConnection, "JobConnectStation::CompleteConnection"));
    else
        SetStep(Step(&JobConnectStation::SelectConnectionTechnique, "JobConnectStation::SelectConnectionTechnique"));
}

void JobConnectStation::TryConnectViaInitialEndPoint()
{
    StationManager* stations = manager();
    EndPoint* initial = stations ? stations->GetInitialEndPoint() : nullptr;
    if (stations && m_uiStation == stations->GetMasterStation() && initial && initial->IsConnected()) {
        // The job takes a hold of its own, because its end point is later handed to the station or
        // released, and the manager goes on using the initial one.
        ConnectionManager::HoldEndPoint(initial);
        m_pEndPoint = initial;
        SetStep(Step(&JobConnectStation::CompleteConnection, "JobConnectStation::CompleteConnection"));
        return;
    }
    SetStep(Step(&JobConnectStation::SelectConnectionTechnique, "JobConnectStation::SelectConnectionTechnique"));
}

void JobConnectStation::TryConnectViaIncomingEndPoint()
{
    m_uiTries = 1;
    SetStep(Step(&JobConnectStation::TryConnectViaIncomingEndPointImpl,
                 "JobConnectStation::TryConnectViaIncomingEndPointImpl"));
}

// Ten looks with 100 ms between them: the first is immediate and nine delays follow, so about 900
// ms pass before the job gives up. TryConnectViaIncomingEndPoint looks just once, without a delay.
void JobConnectStation::TryWaitingForIncomingEndPoint()
{
    m_uiTries = kLateWaitTries;
    SetStep(Step(&JobConnectStation::TryConnectViaIncomingEndPointImpl,
                 "JobConnectStation::TryConnectViaIncomingEndPointImpl"));
}

void JobConnectStation::TryConnectViaIncomingEndPointImpl()
{
    if (m_uiTries)
        --m_uiTries;
    StationManager* stations = manager();
    // A connection the station made that is not yet both ways is completed
    // by dialling its URL, which finds the same end point.
    if (EndPoint* incoming = stations ? stations->FindEndPointOf(m_uiStation) : nullptr) {
        ConnectionManager::HoldEndPoint(incoming);
        m_pEndPoint = incoming;
        SetStep(Step(&JobConnectStation::CompleteConnection, "JobConnectStation::CompleteConnection"));
        return;
    }
    if (m_uiTries)
        SetDelayed(kRetryMs);
    else
        SetStep(Step(&JobConnectStation::SelectConnectionTechnique, "JobConnectStation::SelectConnectionTechnique"));
}

// URLs come from the nearest source that has them: the station object, then the manager, and only
// then a remote call to the session.
void JobConnectStation::TryConnectViaURLs()
{
    m_urls.clear();
    StationManager* stations = manager();
    if (Station* station = Station::Find(m_uiStation))
        station->GetURLs(m_urls);
    if (m_urls.empty() && stations)
        stations->GetURLs(m_uiStation, m_urls);
    if (!m_urls.empty())
        SetStep(Step(&JobConnectStation::PrepareURLs, "JobConnectStation::PrepareURLs"));
    else
        SetStep(Step(&JobConnectStation::RetrieveURLs, "JobConnectStation::RetrieveURLs"));
}

void JobConnectStation::RetrieveURLs()
{
    Session* session = Session::GetInstance();
    if (!session || session->IsADuplicationMaster()) {
        SetStep(Step(&JobConnectStation::SelectConnectionTechnique, "JobConnectStation::SelectConnectionTechnique"));
        return;
    }
    if (m_pURLCall)
        m_pURLCall->ReleaseRef();
    m_pURLCall = new RMCContext;
    if (!ddl::Invoke<&Session::OnRetrieveURLs>(*m_pURLCall, PublishedHandleOrZero(session->GetHandle()),
                                               static_cast<std::uint32_t>(m_uiStation), &m_uiURLCount,
                                               &m_astrURLs[0], &m_astrURLs[1], &m_astrURLs[2], &m_astrURLs[3],
                                               &m_astrURLs[4])) {
        SetStep(Step(&JobConnectStation::ConnectionFailed, "JobConnectStation::ConnectionFailed"));
        return;
    }
    SetStep(Step(&JobConnectStation::WaitForURLs, "JobConnectStation::WaitForURLs"));
}

// Polls every 50 ms while the call is in progress. How the call ended is not looked at: null or
// empty strings are skipped, and with none filled PrepareURLs falls back on the next technique.
void JobConnectStation::WaitForURLs()
{
    if (m_pURLCall && m_pURLCall->GetState() == CallContext::CallInProgress) {
        SetDelayed(kURLPollMs);
        return;
    }
    for (const String& url : m_astrURLs)
        if (url.CStr() && *url.CStr())
            m_urls.push_back(StationURL(url.CStr()));
    SetStep(Step(&JobConnectStation::PrepareURLs, "JobConnectStation::PrepareURLs"));
}

void JobConnectStation::PrepareURLs()
{
    for (StationURL& url : m_urls) {
        url.SetStreamType(1);
        url.SetStreamID(1);
    }
    if (m_urls.empty())
        SetStep(Step(&JobConnectStation::SelectConnectionTechnique, "JobConnectStation::SelectConnectionTechnique"));
    else
        SetStep(Step(&JobConnectStation::DirectConnectViaURLs, "JobConnectStation::DirectConnectViaURLs"));
}

void JobConnectStation::DirectConnectViaURLs()
{
    ConnectionManager* manager = connections();
    m_pConnectCall->Reset();
    // Names this station as the caller and the target as the expected peer, which
    // StationConnectionManager::ValidateRequest compares at the other end. The connect job takes
    // its own reference, so the release below does not end the buffer under it.
    Buffer* request = MakeConnectionRequest(Station::GetLocalStationHandle(), m_uiStation);
    bool started =
        manager && manager->ConnectEndPoint(m_pConnectCall, request, m_urls, &m_pEndPoint, kConnectTimeoutMs);
    request->ReleaseRef();
    if (!started) {
        SetStep(Step(&JobConnectStation::SelectConnectionTechnique, "JobConnectStation::SelectConnectionTechnique"));
        return;
    }
    // The core lock held since ExecuteInCore keeps the queued connect job from finishing the call
    // before this wait is in place, as that job takes the same lock.
    SetWaiting();
    ContinueOnCallCompletion(m_pConnectCall,
                             Step(&JobConnectStation::ProcessConnectionResult, "JobConnectStation::ProcessConnectionResult"));
}

void JobConnectStation::ProcessConnectionResult()
{
    if (m_pConnectCall->GetState() == CallContext::CallSuccess && m_pEndPoint)
        SetStep(Step(&JobConnectStation::CompleteConnection, "JobConnectStation::CompleteConnection"));
    else
        SetStep(Step(&JobConnectStation::SelectConnectionTechnique, "JobConnectStation::SelectConnectionTechnique"));
}

// Takes over whatever end point a technique found. With no station object one is made; a station
// without a connection gets the end point in place of its old one; for a station already
// connected, a spare end point stays with the job and is released at its end.
void JobConnectStation::CompleteConnection()
{
    m_bCompleted = true;
    DOCore* core = DOCore::GetInstance();
    Station* station = Station::Find(m_uiStation);
    if (m_pEndPoint) {
        m_pEndPoint->AttachStation(m_uiStation);
        if (!m_pEndPoint->GetListener() && core)
            m_pEndPoint->SetListener(core->GetProtocol());
    }
    if (!station && m_pEndPoint) {
        // A station heard of before its object arrived: a duplica stands for
        // it and asks the station for its datasets.
        DuplicatedObject* copy = DuplicatedObject::CreateDuplica(m_uiStation, m_uiStation);
        station = dynamic_cast<Station*>(copy);
        if (station) {
            // The end point is set before the object goes into the store, and the hold moves with
            // it, so the job's pointer is cleared to avoid a second release. If the store
            // operation is refused, the end point is taken back from the station and released
            // before the object goes.
            station->SetEndPoint(m_pEndPoint);
            m_pEndPoint = nullptr;
            AddToStoreOperation add(Station::GetLocalStationHandle(), station, false);
            if (!station->ProcessOperation(add)) {
                ConnectionManager::ReleaseEndPoint(station->TakeEndPoint());
                station->Release();
                SetStep(Step(&JobConnectStation::ConnectionFailed, "JobConnectStation::ConnectionFailed"));
                return;
            }
        }
    } else if (station && m_pEndPoint && !station->IsConnected()) {
        ConnectionManager::ReleaseEndPoint(station->TakeEndPoint());
        station->SetEndPoint(m_pEndPoint);
        m_pEndPoint = nullptr;
    }
    // The manager is told and the held-back jobs are released now, before the wait for the
    // station's datasets, which may still fail. Done does nothing the second time, when the job
    // completes.
    Done();
    ReleaseWaiting();
    SetStep(Step(&JobConnectStation::ConnectOrphanStation, "JobConnectStation::ConnectOrphanStation"));
}

void JobConnectStation::ConnectOrphanStation()
{
    if (!Station::Find(m_uiStation)) {
        SetStep(Step(&JobConnectStation::ConnectionFailed, "JobConnectStation::ConnectionFailed"));
        return;
    }
    // A station object made here for a station heard of first asks that
    // station for its datasets: the connection is whole once it has them.
    DOCore* core = DOCore::GetInstance();
    CallRegister* calls = core && core->GetProtocol() ? &core->GetProtocol()->GetCallRegister() : nullptr;
    CallContext* pending = nullptr;
    for (std::uint8_t kind : {DOCallContext::KindObjectCall, DOCallContext::KindSystemCall})
        if (!pending && calls)
            pending = calls->FindCallInProgress(kind, m_uiStation, m_uiStation);
    const StepRecord next = Step(&JobConnectStation::ProcessConnectOrphanResult,
                                 "JobConnectStation::ProcessConnectOrphanResult");
    if (!pending) {
        SetStep(next);
        return;
    }
    DropOrphanCall();
    m_pOrphanCall = pending;
    // The two flags change what PreStep does around the wait: it now gives up a station that is
    // found but not constructed, and a cancel takes effect again.
    m_bWaitingForPendingCall = true;
    m_bCompleted = false;
    SetWaiting();
    SetStep(next);
    ContinueOnCallCompletion(pending, next);
}

// What decides is the constructed flag of the station as found now, not the result of the call;
// the station may have gone while the job waited.
void JobConnectStation::ProcessConnectOrphanResult()
{
    m_bWaitingForPendingCall = false;
    m_bCompleted = true;
    DropOrphanCall();
    Station* station = Station::Find(m_uiStation);
    if (station && station->HasFlags(DuplicatedObject::FlagConstructed))
        SetStep(Step(&JobConnectStation::ConnectionSucceeded, "JobConnectStation::ConnectionSucceeded"));
    else
        SetStep(Step(&JobConnectStation::ConnectionFailed, "JobConnectStation::ConnectionFailed"));
}

void JobConnectStation::ConnectionSucceeded()
{
    Station* station = Station::Find(m_uiStation);
    if (!station || !station->HasFlags(DuplicatedObject::FlagConstructed)) {
        SetStep(Step(&JobConnectStation::ConnectionFailed, "JobConnectStation::ConnectionFailed"));
        return;
    }
    Complete();
}

// Done comes before DisconnectStation, so the manager has already been told that this job is over
// when it is asked to disconnect a station object that is left behind.
void JobConnectStation::ConnectionFailed()
{
    DOCore* core = DOCore::GetInstance();
    if (core && core->GetProtocol())
        core->GetProtocol()->GetCallRegister().CancelCallToStation(m_uiStation);
    ReleaseWaiting();
    Done();
    Complete();
    if (Station* station = Station::Find(m_uiStation))
        if (StationManager* stations = manager())
            stations->DisconnectStation(station);
}

void JobConnectStation::ConnectionCancelled()
{
    m_bWaitingForPendingCall = false;
    m_bCompleted = true;
    ConnectionFailed();
}

void JobListenOnWellKnown::Start()
{
    Scheduler* scheduler = Scheduler::GetCurrent();
    if (!scheduler || !DOCore::GetInstance())
        return;
    scheduler->Queue(new JobListenOnWellKnown);
}

void JobListenOnWellKnown::ExecuteInCore()
{
    CoreLock lock;
    DOCore* core = DOCore::GetInstance();
    if (!core || core->IsTerminated() || !core->GetStore()) {
        Complete();
        return;
    }
    DOHandle local = Station::GetLocalStationHandle();
    // The lowest handle among the constructed stations that are not leaving listens. With local 5,
    // a constructed 3 prevents it, but a 3 that is leaving or a station 8 does not; a local handle
    // of 0 never qualifies.
    bool lowest = local != 0;
    for (DuplicatedObject* object : core->GetStore()->StationsSnapshot()) {
        auto* station = dynamic_cast<Station*>(object);
        if (station && station->GetHandle() != local && station->GetHandle() < local &&
            station->HasFlags(DuplicatedObject::FlagConstructed) && station->GetStationState() != Station::Leaving &&
            station->GetStationState() != Station::LeavingOnFault)
            lowest = false;
    }
    if (lowest)
        core->ListenOnWellKnown();
    // A station that does not listen yet looks again after each delay, so it can take over once
    // the lower ones have gone. With n retries left the job looks at most n + 1 times.
    if (core->IsListeningOnWellKnown() || m_uiRetries == 0) {
        Complete();
        return;
    }
    --m_uiRetries;
    SetDelayed(kDelayMs);
}

// Only a station with a published handle is referenced. The later steps mostly work by handle and
// look the station up anew, since it may go while the job is delayed.
JobDisconnectStation::JobDisconnectStation(Station* station)
    : StationJob("JobDisconnectStation", PublishedHandleOrZero(station->GetHandle()))
{
    if (m_uiStation)
        m_refStation.AssignObject(station);
    SetStep(Step(&JobDisconnectStation::Init, "JobDisconnectStation::Init"));
}

JobDisconnectStation::~JobDisconnectStation()
{
    ConnectionManager::ReleaseEndPoint(m_pEndPoint);
    // The lock is taken here because the last reference can be dropped outside it, as
    // OnDisconnected may do after its locked block.
    CoreLock lock;
    m_refStation.Release();
}

void JobDisconnectStation::ReleaseCoreResources()
{
    ConnectionManager::ReleaseEndPoint(m_pEndPoint);
    m_pEndPoint = nullptr;
    m_refStation.Release();
}

std::uint32_t JobDisconnectStation::GetStationRelevance() const
{
    DORefTarget* station = m_refStation.GetObject();
    return station ? station->GetRelevanceCount() : 0;
}

// A cancel diverts the job only until Done has run. WaitForCancellationComplete calls Done first;
// without that test each later run would be sent back there and never reach CompleteCancellation.
void JobDisconnectStation::PreStep()
{
    if (!m_bDone && IsCancelled())
        SetStep(Step(&JobDisconnectStation::WaitForCancellationComplete,
                     "JobDisconnectStation::WaitForCancellationComplete"));
}

void JobDisconnectStation::Init()
{
    SetStep(Step(&JobDisconnectStation::DeleteMainReference, "JobDisconnectStation::DeleteMainReference"));
}

void JobDisconnectStation::DeleteMainReference()
{
    Station* station = Station::Find(m_uiStation);
    if (station && station->HasFlags(DuplicatedObject::FlagConstructed) && station->IsPublished()) {
        RemoveFromStoreOperation remove(Station::GetLocalStationHandle(), station, true, false);
        station->ProcessOperation(remove);
    }
    SetStep(Step(&JobDisconnectStation::ReleaseSystemReferences, "JobDisconnectStation::ReleaseSystemReferences"));
}

// Makes other holders let go before the wait: calls to the station are queued for cancelling,
// ForgetStation is told, and the initial end point is cleared if it led to this station as master.
// The clock for the wait starts here.
void JobDisconnectStation::ReleaseSystemReferences()
{
    DOCore* core = DOCore::GetInstance();
    if (core && core->GetProtocol())
        core->GetProtocol()->GetCallRegister().QueueCancelCallToStation(m_uiStation);
    DuplicatedObject::ForgetStation(m_uiStation);
    StationManager* stations = manager();
    if (stations && stations->GetMasterStation() == m_uiStation)
        stations->ClearInitialEndPoint();
    m_tReferenceWaitStart = Time::GetTime();
    SetStep(Step(&JobDisconnectStation::WaitForLastReference, "JobDisconnectStation::WaitForLastReference"));
}

void JobDisconnectStation::WaitForLastReference()
{
    // The end of the stream waits until nothing else holds the station:
    // calls, duplication sets and objects it mastered let go first. Once the
    // store has been cleared for the end of the core nothing more will let
    // go, and a player leaving must not wait on it.
    DOCore* core = GetCore();
    bool storeCleared = !core || core->IsTerminated() || core->IsCorrupted();
    // A count of 2 or more waits, 1 or 0 goes on. The time limit ends the wait even if a reference
    // is never given back.
    if (!storeCleared && GetStationRelevance() > 1 &&
        Time::GetTime() - m_tReferenceWaitStart <= kLastReferenceWaitMs) {
        SetDelayed(kPollMs);
        return;
    }
    SetStep(Step(&JobDisconnectStation::QueueEOS, "JobDisconnectStation::QueueEOS"));
}

void JobDisconnectStation::QueueEOS()
{
    DOCore* core = DOCore::GetInstance();
    if (core && core->GetProtocol())
        core->GetProtocol()->PostEOS(m_uiStation);
    m_tEOSStart = Time::GetTime();
    SetStep(Step(&JobDisconnectStation::WaitForEOS, "JobDisconnectStation::WaitForEOS"));
}

void JobDisconnectStation::WaitForEOS()
{
    DOCore* core = DOCore::GetInstance();
    Station* station = Station::Find(m_uiStation);
    // One of these is enough to end the wait: the station is gone, its stream has ended, the core
    // is gone or terminated, or kEOSWaitMs has passed, so a silent peer cannot hold the job for
    // ever.
    bool done = !station || station->IsEndOfStream() || !core || core->IsTerminated() ||
                Time::GetTime() - m_tEOSStart > kEOSWaitMs;
    if (!done) {
        SetDelayed(kPollMs);
        return;
    }
    SetStep(Step(&JobDisconnectStation::InitiateDisconnection, "JobDisconnectStation::InitiateDisconnection"));
}

void JobDisconnectStation::InitiateDisconnection()
{
    // TakeEndPoint hands over the station's hold, while an end point found through the manager has
    // to be held here. CompleteDisconnection can then release either in the same way.
    if (Station* station = Station::Find(m_uiStation))
        m_pEndPoint = station->TakeEndPoint();
    else if (StationManager* stations = manager())
        if ((m_pEndPoint = stations->FindEndPointOf(m_uiStation)))
            ConnectionManager::HoldEndPoint(m_pEndPoint);
    // Set before Disconnect, so the job goes on to CompleteDisconnection whether the callback
    // wakes it, the disconnect cannot start or there is nothing to close.
    SetStep(Step(&JobDisconnectStation::CompleteDisconnection, "JobDisconnectStation::CompleteDisconnection"));
    // With the stations' stream stopped nothing more goes out: the end point
    // is closed without a word.
    DOCore* core = GetCore();
    bool listening = core && (core->IsTransportStarted() || !core->GetStream());
    if (m_pEndPoint && m_pEndPoint->IsConnected() && listening) {
        AcquireRef();
        SetWaiting();
        if (!m_pEndPoint->Disconnect(&JobDisconnectStation::OnDisconnected, this, 5000).IsSuccess()) {
            SetRunning();
            ReleaseRef();
        }
    }
}

void JobDisconnectStation::OnDisconnected(const Result&, void* argument)
{
    auto* job = static_cast<JobDisconnectStation*>(argument);
    {
        CoreLock lock;
        if (job->GetState() == StateWaiting)
            job->SetReady();
    }
    job->ReleaseRef();
}

void JobDisconnectStation::CompleteDisconnection()
{
    ConnectionManager::ReleaseEndPoint(m_pEndPoint);
    m_pEndPoint = nullptr;
    Complete();
}

void JobDisconnectStation::WaitForCancellationComplete()
{
    Done();
    // A station still in the store had its removal started: give it a
    // moment before the job goes.
    auto* station = static_cast<DuplicatedObject*>(m_refStation.GetObject());
    if (station && station->HasFlags(DuplicatedObject::FlagConstructed)) {
        Complete();
        return;
    }
    SetStep(Step(&JobDisconnectStation::CompleteCancellation, "JobDisconnectStation::CompleteCancellation"));
    SetDelayed(kPollMs);
}

void JobDisconnectStation::CompleteCancellation()
{
    Complete();
}

}  // namespace net
