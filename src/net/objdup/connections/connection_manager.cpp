/*
 * Dials, accepts and closes the connections behind station end points. ConnectEndPoint starts the
 * caller's call and queues a JobConnectEndPoint, which tries the URLs one after another, makes a
 * candidate end point for the current one through CreateEndPoint and puts the first that connects
 * into the caller's slot. The job keeps only the call's id and looks the call up at every run, so
 * a call that is gone turns into a cancellation. Its transport callbacks just record the outcome
 * and wake it under the core lock. Incoming requests pass ConnectionRequest, which leaves the
 * decision to ValidateRequest.
 */
#include "net/objdup/connections/connection_manager.h"

#include <atomic>

#include "net/objdup/core/do_core.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/buffer.h"
#include "net/runtime/core.h"
#include "net/runtime/log.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"
#include "net/transport/network.h"
#include "net/transport/prudp_end_point.h"
#include "net/transport/prudp_stream.h"

namespace net {

namespace {

constexpr std::uint32_t kDisconnectTimeoutMs = 5000;
constexpr std::uint32_t kRequestSize = 8;

std::atomic<bool> natByConnectionID{false};

NATTraversalEngine* natEngine()
{
    Network* network = Network::GetInstance();
    return network ? network->GetNATTraversalEngine() : nullptr;
}

struct DisconnectRequest {
    std::uint32_t callID;
    EndPoint* endPoint;
};

void onDisconnected(const Result& outcome, void* argument)
{
    auto* request = static_cast<DisconnectRequest*>(argument);
    CoreLock lock;
    if (Core* core = Core::GetInstance())
        if (CallContext* call = core->FindCall(request->callID))
            call->SetState(outcome.IsSuccess() ? CallContext::CallSuccess : CallContext::CallFailure, outcome, true);
    ConnectionManager::ReleaseEndPoint(request->endPoint);
    delete request;
}

// Bytes 0 to 3 are the caller and 4 to 7 the expected handle, low byte first: 78 56 34 12 reads as
// 0x12345678. Shorter data is refused before the outputs are written; bytes past the eighth are
// ignored.
bool readRequest(Buffer* payload, DOHandle* caller, DOHandle* expected)
{
    if (!payload || payload->GetContentSize() < kRequestSize)
        return false;
    const std::uint8_t* p = payload->GetContentPtr();
    auto u32 = [](const std::uint8_t* b) {
        return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
               static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    };
    *caller = u32(p);
    *expected = u32(p + 4);
    return true;
}

}  // namespace

const ClassRecord ConnectionManager::s_class = {"ConnectionManager", &SystemComponent::s_class};

// Writes what readRequest takes apart, so both must keep the same layout: caller 0x01020304 goes
// out as 04 03 02 01, then the expected handle in the same order. The returned buffer carries a
// reference that the caller has to release.
Buffer* MakeConnectionRequest(DOHandle caller, DOHandle expected)
{
    auto* buffer = new Buffer(kRequestSize);
    std::uint8_t bytes[kRequestSize];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(caller >> (8 * i));
        bytes[4 + i] = static_cast<std::uint8_t>(expected >> (8 * i));
    }
    buffer->Write(bytes, kRequestSize);
    return buffer;
}

ConnectionManager::ConnectionManager(ObjDupProtocol* protocol, bool acceptsIncoming)
    : SystemComponent("ConnectionManager"), m_pProtocol(protocol), m_bAcceptsIncoming(acceptsIncoming),
      m_pOwner(protocol)
{
    Initialize();
}

ConnectionManager::ConnectionManager(TransportListener* owner, bool acceptsIncoming)
    : SystemComponent("ConnectionManager"), m_pProtocol(nullptr), m_bAcceptsIncoming(acceptsIncoming),
      m_pOwner(owner)
{
    Initialize();
}

ConnectionManager::~ConnectionManager() = default;

bool ConnectionManager::IsAKindOf(const ClassRecord* record) const
{
    return record == &s_class || SystemComponent::IsAKindOf(record);
}

void ConnectionManager::RegisterEndPoint(PRUDPStream* stream)
{
    m_pStream = stream;
    if (stream)
        stream->SetConnectionListener(this);
}

void ConnectionManager::SetValidationCallback(ValidationCallback callback, void* context)
{
    m_pfnValidation = callback;
    m_pValidationContext = context;
}

// PRUDP end points are held through their stream, the others by their own use count.
// ReleaseEndPoint tells the kinds apart by the same cast, so the two methods must change together.
void ConnectionManager::HoldEndPoint(EndPoint* endPoint)
{
    if (!endPoint)
        return;
    if (auto* stream = dynamic_cast<PRUDPStream*>(endPoint->GetStream()))
        stream->HoldEndPoint(endPoint);
    else
        endPoint->IncrementUseCount();
}

// Undoes one hold; null is ignored. An end point with no stream left can only have its own use
// count lowered, and that only while IsInUse says so.
void ConnectionManager::ReleaseEndPoint(EndPoint* endPoint)
{
    if (!endPoint)
        return;
    if (auto* stream = dynamic_cast<PRUDPStream*>(endPoint->GetStream()))
        stream->ReleaseEndPoint(endPoint);
    else if (endPoint->GetStream())
        endPoint->Release();
    else if (endPoint->IsInUse())
        endPoint->DecrementUseCount();
}

// The factory is asked only when the stream does not support the scheme; a supported URL for which
// the stream makes nothing ends as null. The hold is added here for the stream's end points only,
// because MakeEndPoint already returns a held one.
EndPoint* ConnectionManager::CreateEndPoint(const StationURL& url)
{
    EndPoint* endPoint = nullptr;
    if (m_pStream && m_pStream->IsSchemeSupported(url)) {
        endPoint = m_pStream->CreateEndPoint(url);
        if (endPoint)
            m_pStream->HoldEndPoint(endPoint);
    } else if (m_pFactory && m_pFactory->AcceptsURL(url)) {
        endPoint = m_pFactory->MakeEndPoint(url);
    }
    if (endPoint && !endPoint->GetListener())
        endPoint->SetListener(m_pOwner);
    return endPoint;
}

bool ConnectionManager::ConnectEndPoint(CallContext* call, Buffer* request, const StationURLList& urls,
                                        EndPoint** slot, std::uint32_t timeoutMs, Buffer* answer)
{
    CoreLock lock;
    if (!call || !m_bEnabled || !call->Start())
        return false;
    auto* job = new JobConnectEndPoint(this, call->GetCallID(), request, urls, slot, timeoutMs, answer);
    if (Scheduler* scheduler = Scheduler::GetCurrent())
        scheduler->Queue(job);
    else
        job->ReleaseRef();
    return true;
}

bool ConnectionManager::DisconnectEndPoint(CallContext* call, EndPoint* endPoint)
{
    CoreLock lock;
    if (!call || !endPoint || !call->Start())
        return false;
    // The request belongs to onDisconnected once Disconnect has started. If the end point is not
    // connected or the disconnect cannot start, the request is deleted here, the end point let go,
    // and the call ends as a success at once.
    auto* request = new DisconnectRequest{call->GetCallID(), endPoint};
    if (!endPoint->IsConnected() ||
        !endPoint->Disconnect(&onDisconnected, request, kDisconnectTimeoutMs).IsSuccess()) {
        delete request;
        ReleaseEndPoint(endPoint);
        call->SetState(CallContext::CallSuccess, Result(ResultCode::kSuccess), true);
    }
    return true;
}

bool ConnectionManager::ConnectionRequest(PRUDPStream*, const InetAddress*, Buffer* payload, EndPoint* endPoint)
{
    DOCore::Scope scope(m_pProtocol ? m_pProtocol->GetCore() : nullptr);
    CoreLock lock;
    // ValidateRequest comes last because it may rewrite the payload and attach a station to the
    // end point, which must not happen on a manager that is not ready or takes no incoming
    // connections.
    if (!m_bAcceptsIncoming || !m_bEnabled || GetState() != Ready || !ValidateRequest(payload, endPoint))
        return false;
    if (!endPoint->GetListener())
        endPoint->SetListener(m_pOwner);
    return true;
}

// Without a callback every request is accepted and the payload stays as it came. With one, an
// accepted request is replaced by the callback's reply in the same buffer, so the payload carries
// data both ways.
bool ConnectionManager::ValidateRequest(Buffer* payload, EndPoint*)
{
    if (!m_pfnValidation)
        return true;
    Buffer reply(1024);
    if (!m_pfnValidation(payload, &reply, m_pValidationContext))
        return false;
    if (payload) {
        payload->SetContentSize(0);
        payload->Write(reply.GetContentPtr(), reply.GetContentSize());
    }
    return true;
}

// Replaces the base check altogether, so a validation callback set on this manager is not
// consulted.
bool StationConnectionManager::ValidateRequest(Buffer* payload, EndPoint* endPoint)
{
    TraceLog& trace = TraceLog::GetInstance();
    if (!payload) {
        if (trace.GetThreshold() < 4)
            trace.Trace(LogWarning, "%s",
                        "StationConnectionManager received an invalid connection request (no connection buffer)");
        return false;
    }
    DOHandle caller = 0;
    DOHandle expected = 0;
    if (!readRequest(payload, &caller, &expected)) {
        if (trace.GetThreshold() < 5)
            trace.Trace(LogError, "%s",
                        "StationConnectionManager received an invalid connection request.  Failed to extract the "
                        "connection data.");
        if (endPoint)
            endPoint->CloseOnRefusal();
        return false;
    }
    DOHandle local = Station::GetLocalStationHandle();
    // The handles are compared only when both are nonzero: an expected handle of 0 takes whichever
    // station answers, and without a local handle there is nothing to compare with. With local 7,
    // an expected 5 is refused, while 7 and 0 pass.
    if (expected && local && expected != local) {
        if (trace.GetThreshold() < 6)
            trace.Trace(LogError,
                        "StationConnectionManager received an invalid connection request.  %x connected to %x, "
                        "thinking it was %x.",
                        caller, local, expected);
        return false;
    }
    if (caller)
        endPoint->AttachStation(caller);
    payload->SetContentSize(0);
    return true;
}

// The time is split evenly over the URLs: 10000 ms for 3 URLs gives 3333 ms each, and an empty
// list gives 0 instead of dividing by zero. A URL dialled again after a port change gets its full
// share again, so the whole job can take longer than timeoutMs.
JobConnectEndPoint::JobConnectEndPoint(ConnectionManager* manager, std::uint32_t callID, Buffer* request,
                                       const StationURLList& urls, EndPoint** slot, std::uint32_t timeoutMs,
                                       Buffer* answer)
    : StepSequenceJob("JobConnectEndPoint"),
      m_pManager(manager),
      m_uiCallID(callID),
      m_pRequest(request),
      m_pAnswer(answer),
      m_urls(urls),
      m_ppSlot(slot),
      m_outcome(ResultCode::kSuccess),
      m_uiPerURLTimeout(urls.empty() ? 0 : timeoutMs / static_cast<std::uint32_t>(urls.size()))
{
    if (m_pRequest)
        m_pRequest->AcquireRef();
    if (m_pAnswer)
        m_pAnswer->AcquireRef();
    m_itCurrent = m_urls.begin();
    SetStep(Step(&JobConnectEndPoint::SortURLs, "JobConnectEndPoint::SortURLs"));
}

JobConnectEndPoint::~JobConnectEndPoint()
{
    if (m_pRequest)
        m_pRequest->ReleaseRef();
    if (m_pAnswer)
        m_pAnswer->ReleaseRef();
    DropCandidate();
}

void JobConnectEndPoint::ReleaseCoreResources()
{
    DropCandidate();
}

// The pointer is cleared first, so a second call does nothing; the destructor and
// ReleaseCoreResources rely on that. The reference goes after the hold, which keeps the object
// alive through ReleaseEndPoint.
void JobConnectEndPoint::DropCandidate()
{
    EndPoint* candidate = m_pCandidate;
    m_pCandidate = nullptr;
    if (!candidate)
        return;
    ConnectionManager::ReleaseEndPoint(candidate);
    candidate->ReleaseRef();
}

void JobConnectEndPoint::ExecuteInCore()
{
    CoreLock lock;
    // Checked before each run, so a call that went away while the job waited is noticed before
    // another step can write to the slot. Clearing the slot also makes this branch happen only
    // once.
    if (!FindCaller() && GetStepName() != nullptr && m_ppSlot) {
        // The caller gave up: nothing is filled in any more.
        m_ppSlot = nullptr;
        SetStep(Step(&JobConnectEndPoint::ConnectionCancelled, "JobConnectEndPoint::ConnectionCancelled"));
    }
    StepSequenceJob::ExecuteInCore();
}

CallContext* JobConnectEndPoint::FindCaller() const
{
    Core* core = Core::GetInstance();
    return core ? core->FindCall(m_uiCallID) : nullptr;
}

void JobConnectEndPoint::SortURLs()
{
    if (Network* network = Network::GetInstance())
        network->SortPeerURLs(m_urls);
    m_itCurrent = m_urls.begin();
    SetStep(Step(&JobConnectEndPoint::SelectConnectionTechnique, "JobConnectEndPoint::SelectConnectionTechnique"));
}

// Passed twice: the first visit starts the walk over the URLs, the second comes from
// TestCurrentURL at the end of the list and ends in failure. An empty list takes the same way.
void JobConnectEndPoint::SelectConnectionTechnique()
{
    if (m_bTechniqueTried) {
        SetStep(Step(&JobConnectEndPoint::ConnectionFailed, "JobConnectEndPoint::ConnectionFailed"));
        return;
    }
    m_bTechniqueTried = true;
    SetStep(Step(&JobConnectEndPoint::TryConnectViaURLs, "JobConnectEndPoint::TryConnectViaURLs"));
}

void JobConnectEndPoint::TryConnectViaURLs()
{
    m_itCurrent = m_urls.begin();
    SetStep(Step(&JobConnectEndPoint::TestCurrentURL, "JobConnectEndPoint::TestCurrentURL"));
}

void JobConnectEndPoint::SetNATByConnectionID(bool on)
{
    natByConnectionID.store(on);
}

bool JobConnectEndPoint::IsNATByConnectionID()
{
    return natByConnectionID.load();
}

void JobConnectEndPoint::NextURL()
{
    ++m_itCurrent;
    m_uiURLRetries = 0;
    SetStep(Step(&JobConnectEndPoint::TestCurrentURL, "JobConnectEndPoint::TestCurrentURL"));
}

void JobConnectEndPoint::TestCurrentURL()
{
    if (m_itCurrent == m_urls.end()) {
        SetStep(Step(&JobConnectEndPoint::SelectConnectionTechnique, "JobConnectEndPoint::SelectConnectionTechnique"));
        return;
    }
    bool prepare = false;
    // Traversal is prepared only with an engine. With the connection id switch on, a nonzero GXCID
    // is enough; otherwise both type bits must be set, so types 3 and 7 prepare while 1 and 2 go
    // straight to TryCurrentURL.
    if (natEngine()) {
        if (IsNATByConnectionID() && m_itCurrent->GetGXCID() != 0)
            prepare = true;
        else
            prepare = (m_itCurrent->GetType() & kTraversalTypeBits) == kTraversalTypeBits;
    }
    if (prepare)
        SetStep(Step(&JobConnectEndPoint::PrepareNATTraversal, "JobConnectEndPoint::PrepareNATTraversal"));
    else
        SetStep(Step(&JobConnectEndPoint::TryCurrentURL, "JobConnectEndPoint::TryCurrentURL"));
}

void JobConnectEndPoint::PrepareNATTraversal()
{
    if (NATTraversalEngine* engine = natEngine())
        engine->PrepareURL(*m_itCurrent);
    SetStep(Step(&JobConnectEndPoint::TryCurrentURL, "JobConnectEndPoint::TryCurrentURL"));
}

void JobConnectEndPoint::TryCurrentURL()
{
    // The port the peer was last heard from beats the one it was given by.
    if (NATTraversalEngine* engine = natEngine()) {
        StationURL mapped(nullptr);
        // Only the port is taken over, and it is written into the job's own URL, so that
        // CheckForUpdatedURL later compares against the port really dialled.
        if (engine->GetMappedURL(*m_itCurrent, &mapped) &&
            mapped.GetPortNumber() != m_itCurrent->GetPortNumber())
            m_itCurrent->SetPortNumber(mapped.GetPortNumber());
    }
    m_pCandidate = m_pManager->CreateEndPoint(*m_itCurrent);
    if (!m_pCandidate) {
        NextURL();
        return;
    }
    // This reference is besides the hold from CreateEndPoint; DropCandidate gives back both,
    // ConnectionSucceeded only this one.
    m_pCandidate->AcquireRef();
    if (m_pCandidate->IsConnected()) {
        // A connection with that station exists already.
        SetStep(Step(&JobConnectEndPoint::ConnectionSucceeded, "JobConnectEndPoint::ConnectionSucceeded"));
        return;
    }
    // These three steps come before Connect because the answer may arrive before it returns: the
    // callback needs its reference, only a waiting job is made ready, and the next step must
    // already be in place.
    AcquireRef();
    SetWaiting();
    SetStep(Step(&JobConnectEndPoint::ProcessConnectionResult, "JobConnectEndPoint::ProcessConnectionResult"));
    Result started = m_pCandidate->Connect(m_pRequest, m_pAnswer, &JobConnectEndPoint::OnConnected, this,
                                           static_cast<std::int32_t>(m_uiPerURLTimeout));
    // The attempt did not start, so the state and the callback's reference are taken back here,
    // and NextURL overwrites the step that was set for the result.
    if (!started.IsSuccess()) {
        SetRunning();
        ReleaseRef();
        DropCandidate();
        NextURL();
    }
}

void JobConnectEndPoint::OnConnected(const Result& outcome, void* argument)
{
    auto* job = static_cast<JobConnectEndPoint*>(argument);
    {
        CoreLock lock;
        if (job->GetState() == StateWaiting) {
            job->m_outcome = outcome;
            job->SetReady();
        } else if (job->GetState() == StateRunning) {
            // Answered before the connect call returned.
            job->m_outcome = outcome;
        }
    }
    job->ReleaseRef();
}

void JobConnectEndPoint::ProcessConnectionResult()
{
    if (m_outcome.IsSuccess() && m_pCandidate && m_pCandidate->IsConnected()) {
        SetStep(Step(&JobConnectEndPoint::ConnectionSucceeded, "JobConnectEndPoint::ConnectionSucceeded"));
        return;
    }
    SetStep(Step(&JobConnectEndPoint::ProcessConnectionFailure, "JobConnectEndPoint::ProcessConnectionFailure"));
    const std::uint32_t code = m_outcome.GetReturnCode();
    // Just these two refusals are remembered. A later one replaces an earlier one, while other
    // failures leave it in place, so ConnectionFailed can report it even when the last URL failed
    // for another reason.
    if (code == PRUDPCode::kRefusedAddressFull || code == PRUDPCode::kRefusedFull)
        m_uiRefusal = code;
    if (m_pCandidate && m_pCandidate->IsConnected()) {
        // Connected but refused: the connection goes before the next try.
        AcquireRef();
        SetWaiting();
        Result started = m_pCandidate->Disconnect(&JobConnectEndPoint::OnDisconnected, this,
                                                  static_cast<std::int32_t>(m_uiPerURLTimeout));
        if (!started.IsSuccess()) {
            SetRunning();
            ReleaseRef();
        }
    }
}

void JobConnectEndPoint::OnDisconnected(const Result&, void* argument)
{
    auto* job = static_cast<JobConnectEndPoint*>(argument);
    {
        CoreLock lock;
        if (job->GetState() == StateWaiting)
            job->SetReady();
    }
    job->ReleaseRef();
}

void JobConnectEndPoint::ProcessConnectionFailure()
{
    DropCandidate();
    if (natEngine())
        SetStep(Step(&JobConnectEndPoint::CheckForUpdatedURL, "JobConnectEndPoint::CheckForUpdatedURL"));
    else
        NextURL();
}

void JobConnectEndPoint::CheckForUpdatedURL()
{
    NATTraversalEngine* engine = natEngine();
    StationURL mapped(nullptr);
    // With a URL on port 5000 and a mapping to 5004, the URL is dialled again on 5004; if the
    // mapping still says 5004 afterwards, the next URL is taken. At most three repeats follow the
    // first attempt.
    if (engine && m_uiURLRetries < kMaxURLRetries && engine->GetMappedURL(*m_itCurrent, &mapped) &&
        mapped.GetPortNumber() != m_itCurrent->GetPortNumber()) {
        // The peer answered from another port: the same URL again with it.
        ++m_uiURLRetries;
        m_itCurrent->SetPortNumber(mapped.GetPortNumber());
        SetStep(Step(&JobConnectEndPoint::TestCurrentURL, "JobConnectEndPoint::TestCurrentURL"));
        return;
    }
    NextURL();
}

void JobConnectEndPoint::ConnectionSucceeded()
{
    if (m_itCurrent != m_urls.end())
        if (std::uint32_t cid = m_itCurrent->GetCID())
            m_pCandidate->AttachStation(cid);
    // The slot is filled before Finish ends the call, so whoever waits on the call finds the end
    // point there and must let it go with ReleaseEndPoint. Without a slot the candidate stays with
    // the job, which drops it at its end.
    if (m_ppSlot) {
        // The hold goes to the caller; the job's reference does not.
        *m_ppSlot = m_pCandidate;
        m_pCandidate->ReleaseRef();
        m_pCandidate = nullptr;
    }
    Finish(CallContext::CallSuccess, ResultCode::kSuccess);
}

void JobConnectEndPoint::ConnectionFailed()
{
    Finish(CallContext::CallFailure, m_uiRefusal ? m_uiRefusal : ConnectionCode::kConnectionFailed);
}

void JobConnectEndPoint::ConnectionCancelled()
{
    Finish(CallContext::CallCancelled, ConnectionCode::kCancelled);
}

void JobConnectEndPoint::Finish(std::uint32_t state, std::uint32_t code)
{
    if (CallContext* call = FindCaller())
        call->SetState(state, Result(code), true);
    Complete();
}

}  // namespace net
