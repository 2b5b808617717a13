/*
 * Opens and closes connections for callers that follow the outcome through a CallContext, and
 * checks incoming ones. ConnectEndPoint queues a job that tries the URLs in turn through the
 * registered factories; the first end point that connects goes into the caller's slot and the call
 * ends. DisconnectEndPoint has its call ended by a callback. The job and that callback keep call
 * ids, not pointers, and look the call up again, so one that has gone is skipped. Incoming
 * requests pass an optional validation callback before the end point gets a listener.
 */
#include "net/services/stream/connection_manager.h"

#include "net/objdup/jobs/step_sequence_job.h"
#include "net/runtime/buffer.h"
#include "net/runtime/core.h"
#include "net/runtime/scheduler.h"
#include "net/services/common/codes.h"
#include "net/transport/prudp_stream.h"

namespace net {

namespace {

constexpr std::uint32_t kConnectionCancelled = 0x80010004;

CallContext* findCall(std::uint32_t callID)
{
    Core* core = Core::GetInstance();
    return core ? core->FindCall(callID) : nullptr;
}

// Tries the URLs in order until one connects.
class JobConnectEndPoint : public StepSequenceJob {
public:
    // m_urls is a copy and m_current points into it, so the caller's list may go away. The manager
    // and the buffers are held by reference until the destructor.
    JobConnectEndPoint(ConnectionManager* manager, std::uint32_t callID, Buffer* request, Buffer* answer,
                       const StationURLList& urls, EndPoint** slot, std::int32_t timeoutMs)
        : StepSequenceJob("JobConnectEndPoint"), m_pManager(manager), m_uiCallID(callID), m_pRequest(request),
          m_pAnswer(answer), m_urls(urls), m_ppSlot(slot)
    {
        m_pManager->AcquireRef();
        if (m_pRequest)
            m_pRequest->AcquireRef();
        if (m_pAnswer)
            m_pAnswer->AcquireRef();
        // The time is split evenly: 10000 ms over 3 URLs gives 3333 ms each, and what one attempt
        // leaves unused is not passed on. An empty list gets 0 without a division, and
        // TestCurrentURL then fails the call.
        std::int64_t total = timeoutMs < 0 ? 60000 : timeoutMs;
        m_iPerURL = m_urls.empty() ? 0 : static_cast<std::int32_t>(total / static_cast<std::int64_t>(m_urls.size()));
        m_current = m_urls.begin();
        SetStep(Step(&JobConnectEndPoint::TestCurrentURL, "JobConnectEndPoint::TestCurrentURL"));
    }

    ~JobConnectEndPoint() override
    {
        // Still set when the job ended without handing the end point over, as after a cancel or
        // when the call had already ended.
        if (m_pEndPoint)
            m_pEndPoint->Release();
        if (m_pRequest)
            m_pRequest->ReleaseRef();
        if (m_pAnswer)
            m_pAnswer->ReleaseRef();
        m_pManager->ReleaseRef();
    }

    // Replaces the coming step with the cancel step once the call is gone or the manager is
    // shutting down, so the steps need no such check of their own.
    void PreStep() override
    {
        if (GetState() != StateRunning)
            return;
        std::uint32_t state = m_pManager->GetState();
        if (!findCall(m_uiCallID) || state == SystemComponent::Terminating ||
            state == SystemComponent::TerminatingInUse || state == SystemComponent::Terminated)
            SetStep(Step(&JobConnectEndPoint::ConnectionCancelled, "JobConnectEndPoint::ConnectionCancelled"));
    }

    void TestCurrentURL()
    {
        if (m_current == m_urls.end()) {
            SetStep(Step(&JobConnectEndPoint::ConnectionFailed, "JobConnectEndPoint::ConnectionFailed"));
            return;
        }
        SetStep(Step(&JobConnectEndPoint::TryCurrentURL, "JobConnectEndPoint::TryCurrentURL"));
    }

    void TryCurrentURL()
    {
        m_pEndPoint = m_pManager->CreateEndPoint(*m_current);
        if (!m_pEndPoint) {
            NextURL();
            return;
        }
        CoreLock lock;
        // Marks the outcome as outstanding. It is set before Connect because the callback may run
        // inside that call.
        m_bWaiting = true;
        AcquireRef();  // for the callback
        Result started = m_pEndPoint->Connect(m_pRequest, m_pAnswer, &JobConnectEndPoint::OnConnected, this, m_iPerURL);
        // If the callback already ran, it cleared the flag and dropped its reference, and the next
        // step handles the outcome. Otherwise that reference is dropped here.
        if (!started.IsSuccess() && m_bWaiting) {
            m_bWaiting = false;
            ReleaseRef();
            m_pEndPoint->Release();
            m_pEndPoint = nullptr;
            NextURL();
            return;
        }
        SetStep(Step(&JobConnectEndPoint::ProcessConnectionResult, "JobConnectEndPoint::ProcessConnectionResult"));
        if (m_bWaiting)
            SetWaiting();
    }

    static void OnConnected(const Result& outcome, void* argument)
    {
        auto* job = static_cast<JobConnectEndPoint*>(argument);
        {
            CoreLock lock;
            job->m_rAttempt = outcome;
            if (job->m_bWaiting) {
                job->m_bWaiting = false;
                // A callback inside Connect finds the job not yet waiting, so it just clears the
                // flag and TryCurrentURL does not wait.
                if (job->GetState() == StateWaiting)
                    job->SetReady();
            }
        }
        // Placed last and outside the lock's block, since it may free the job.
        job->ReleaseRef();
    }

    void ProcessConnectionResult()
    {
        // The connection may have dropped between the callback and this step, so the outcome alone
        // is not enough.
        if (m_rAttempt.IsSuccess() && m_pEndPoint->IsConnected()) {
            SetStep(Step(&JobConnectEndPoint::ConnectionSucceeded, "JobConnectEndPoint::ConnectionSucceeded"));
            return;
        }
        m_pEndPoint->Release();
        m_pEndPoint = nullptr;
        NextURL();
    }

    void NextURL()
    {
        ++m_current;
        SetStep(Step(&JobConnectEndPoint::TestCurrentURL, "JobConnectEndPoint::TestCurrentURL"));
    }

    void ConnectionSucceeded()
    {
        CoreLock lock;
        CallContext* call = findCall(m_uiCallID);
        // The slot is filled and the job's pointer cleared before the call ends, because
        // completions such as PeerConnectionClient::OnConnected read the slot. If the call is no
        // longer in progress, the slot is left alone and the destructor releases the end point.
        if (call && call->GetState() == CallContext::CallInProgress) {
            if (std::uint32_t cid = m_current->GetCID())
                m_pEndPoint->AttachStation(cid);
            if (m_ppSlot)
                *m_ppSlot = m_pEndPoint;
            m_pEndPoint = nullptr;
            call->SetStateToCallSuccess(Result(BackEndCode::kSuccess));
        }
        Complete();
    }

    void ConnectionFailed() { End(CallContext::CallFailure, BackEndCode::kConnectionFailed); }
    void ConnectionCancelled() { End(CallContext::CallCancelled, kConnectionCancelled); }

    // Shared ending for failure and cancel; a call that has already ended keeps its outcome.
    void End(std::uint32_t state, std::uint32_t code)
    {
        CoreLock lock;
        CallContext* call = findCall(m_uiCallID);
        if (call && call->GetState() == CallContext::CallInProgress)
            call->SetState(state, Result(code), true);
        Complete();
    }

private:
    ConnectionManager* m_pManager;
    std::uint32_t m_uiCallID;
    Buffer* m_pRequest;
    Buffer* m_pAnswer;
    StationURLList m_urls;
    StationURLList::iterator m_current;
    // Belongs to the caller and has to stay valid while the call is in progress.
    EndPoint** m_ppSlot;
    std::int32_t m_iPerURL = 0;
    EndPoint* m_pEndPoint = nullptr;
    Result m_rAttempt;
    bool m_bWaiting = false;
};

// Travels with one disconnect; onDisconnected deletes it, or DisconnectEndPoint when the request
// does not start.
struct DisconnectContext {
    std::uint32_t callID;
    EndPoint* endPoint;
};

void onDisconnected(const Result& outcome, void* argument)
{
    auto* context = static_cast<DisconnectContext*>(argument);
    {
        CoreLock lock;
        if (CallContext* call = findCall(context->callID)) {
            if (call->GetState() == CallContext::CallInProgress)
                call->SetState(outcome.IsSuccess() ? CallContext::CallSuccess : CallContext::CallFailure, outcome,
                               true);
        }
    }
    // Release gives up the hold that the caller handed over. ReleaseRef drops the reference taken
    // in DisconnectEndPoint and comes last, as it may free the end point.
    context->endPoint->Release();
    context->endPoint->ReleaseRef();
    delete context;
}

}  // namespace

bool PRUDPEndPointFactory::AcceptsURL(const StationURL& url) const
{
    return m_pStream && m_pStream->IsSchemeSupported(url);
}

EndPoint* PRUDPEndPointFactory::MakeEndPoint(const StationURL& url)
{
    PRUDPEndPoint* endPoint = m_pStream ? m_pStream->CreateEndPoint(url) : nullptr;
    if (endPoint)
        m_pStream->HoldEndPoint(endPoint);
    return endPoint;
}

ConnectionManager::ConnectionManager(TransportListener* owner)
    : SystemComponent("ConnectionManager"), m_pOwner(owner)
{
    // Ready from the start, since ConnectEndPoint and HandleIncomingConnection refuse work in
    // other states.
    SetState(Ready, true);
}

ConnectionManager::~ConnectionManager() = default;

bool ConnectionManager::ConnectEndPoint(CallContext* call, Buffer* request, Buffer* answer,
                                        const StationURLList& urls, EndPoint** slot, std::int32_t timeoutMs)
{
    CoreLock lock;
    Scheduler* scheduler = Scheduler::GetCurrent();
    // Starting the call comes last, so a refusal by the other checks leaves it unstarted.
    if (!call || !scheduler || !IsReady() || !call->Start())
        return false;
    auto* job = new JobConnectEndPoint(this, call->GetCallID(), request, answer, urls, slot, timeoutMs);
    if (!job) {
        call->SetStateToCallFailure(Result(BackEndCode::kConnectionFailed));
        return false;
    }
    scheduler->Queue(job);
    return true;
}

bool ConnectionManager::DisconnectEndPoint(CallContext* call, EndPoint* endPoint)
{
    CoreLock lock;
    if (!call || !endPoint || !call->Start())
        return false;
    auto* context = new DisconnectContext{call->GetCallID(), endPoint};
    endPoint->AcquireRef();
    Result started = endPoint->Disconnect(&onDisconnected, context, kDisconnectTimeoutMs);
    // Relies on the callback not running after a failed start, so the reference and the context
    // are dropped here. The caller keeps its end point.
    if (!started.IsSuccess()) {
        endPoint->ReleaseRef();
        delete context;
        call->SetStateToCallFailure(started);
        return false;
    }
    return true;
}

void ConnectionManager::RegisterEndPoint(EndPointFactory* factory, std::uint8_t)
{
    if (factory)
        m_vFactories.push_back(factory);
}

EndPoint* ConnectionManager::CreateEndPoint(const StationURL& url)
{
    // The first factory that accepts the URL decides, even if it makes no end point, so the order
    // of registration matters.
    for (EndPointFactory* factory : m_vFactories) {
        if (!factory->AcceptsURL(url))
            continue;
        EndPoint* endPoint = factory->MakeEndPoint(url);
        if (endPoint && m_pOwner && !endPoint->GetListener())
            endPoint->SetListener(m_pOwner);
        return endPoint;
    }
    return nullptr;
}

void ConnectionManager::SetValidationCallback(ValidationCallback callback, void* context)
{
    m_pfnValidation = callback;
    m_pValidationContext = context;
}

bool ConnectionManager::ConnectionRequest(PRUDPStream*, const InetAddress*, Buffer* payload, EndPoint* endPoint)
{
    return HandleIncomingConnection(payload, endPoint);
}

bool ConnectionManager::HandleIncomingConnection(Buffer* request, EndPoint* endPoint)
{
    if (!m_bAcceptsIncoming || !endPoint || !IsReady())
        return false;
    if (!ValidateIncomingRequest(request, endPoint))
        return false;
    // Set after validation, and a listener already present is kept.
    if (m_pOwner && !endPoint->GetListener())
        endPoint->SetListener(m_pOwner);
    return true;
}

// Without a callback the request is accepted as it is. With one, an accepted request's buffer is
// overwritten with the reply, so the caller finds the answer where the request was; on refusal the
// reply is dropped.
bool ConnectionManager::ValidateIncomingRequest(Buffer* request, EndPoint* endPoint)
{
    if (!m_pfnValidation)
        return true;
    Buffer* reply = new Buffer(kReplySize);
    if (!reply)
        return false;
    bool accepted = m_pfnValidation(request, reply, endPoint, m_pValidationContext);
    if (accepted && request)
        request->Assign(*reply);
    reply->ReleaseRef();
    return accepted;
}

}  // namespace net
