/*
 * Keeps connections to other stations, one record per peer key, and moves each through connect,
 * disconnect and deletion by callbacks. AddPeer starts a connect through PeerConnectionClient,
 * whose OnConnected ends the caller's call and so leads to OnPeerConnected. ProcessPeerList starts
 * the disconnect, and OnPeerDisconnected removes the record through DeletePeer. Callers, callbacks
 * and the terminate job share the peer map under the core lock, which nested calls take again. The
 * peer message classes store incoming messages until they are taken and send outgoing ones.
 */
#include "net/services/peers/peer_manager.h"

#include "net/objdup/jobs/step_sequence_job.h"
#include "net/runtime/core.h"
#include "net/runtime/scheduler.h"
#include "net/services/common/codes.h"
#include "net/services/common/pending_calls.h"
#include "net/services/data/dynamic_data.h"
#include "net/services/login/credentials.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/services/stream/stream_manager.h"
#include "net/transport/end_point.h"

namespace net {

namespace {

constexpr std::uint32_t kTerminatePollMs = 50;

// Destroys one peer record outside the callback that let it go.
class JobDeletePeerInfo : public Job {
public:
    JobDeletePeerInfo(PeerConnectionClient* client, CallContext* call)
        : Job("JobDeletePeerInfo::Delete"), m_pClient(client), m_pCall(call)
    {
    }
    void Execute() override
    {
        CoreLock lock;
        delete m_pClient;
        if (m_pCall)
            m_pCall->ReleaseRef();
        Complete();
    }

private:
    PeerConnectionClient* m_pClient;
    CallContext* m_pCall;
};

}  // namespace

// Requests a disconnect for the peers, then polls until the map is empty and ends the call. The
// manager is a plain pointer and has to outlive the job; the call is kept by id, so it may be gone
// by the end.
class JobTerminatePeerManager : public StepSequenceJob {
public:
    JobTerminatePeerManager(PeerManager* manager, std::uint32_t callID)
        : StepSequenceJob("JobTerminatePeerManager"), m_pManager(manager), m_uiCallID(callID)
    {
        SetStep(Step(&JobTerminatePeerManager::ClearPeerManager, "JobTerminatePeerManager::ClearPeerManager"));
    }

    void ClearPeerManager()
    {
        // The keys are copied first because ProcessPeerList can erase entries, which would break a
        // loop over the map itself.
        std::vector<std::uint32_t> keys;
        {
            CoreLock lock;
            for (auto& entry : m_pManager->m_mapPeers)
                keys.push_back(entry.first);
        }
        for (std::uint32_t key : keys)
            m_pManager->ProcessPeerList(key);
        SetStep(Step(&JobTerminatePeerManager::WaitForEmptyManager, "JobTerminatePeerManager::WaitForEmptyManager"));
    }

    void WaitForEmptyManager()
    {
        CoreLock lock;
        if (m_pManager->GetPeerCount() > 0) {
            // The step is left unchanged, so this same check runs again after the delay.
            SetDelayed(kTerminatePollMs);
            return;
        }
        CallContext* call = FindPendingCall(m_uiCallID);
        if (call && call->GetState() == CallContext::CallInProgress)
            call->SetStateToCallSuccess(Result(BackEndCode::kSuccess));
        Complete();
    }

private:
    PeerManager* m_pManager;
    std::uint32_t m_uiCallID;
};

PeerConnectionClient::PeerConnectionClient() : ServiceClient(KindPeerConnection), m_pConnect(new CallContext) {}

PeerConnectionClient::~PeerConnectionClient()
{
    ConnectionManager::ReleaseEndPoint(m_pStream);
    m_pConnect->ReleaseRef();
}

bool PeerConnectionClient::RegisterProtocols()
{
    ProtocolRequestBroker* broker = GetBroker();
    // PeerMessageService registers a server and a client protocol under the same id, so the lookup
    // names the client role. Finding none is no error: m_pProtocol stays null and OnBindingChanged
    // then does nothing.
    m_pProtocol = broker ? broker->FindProtocolByID(kPeerProtocolID, Protocol::ClientRole) : nullptr;
    return true;
}

void PeerConnectionClient::OnBindingChanged()
{
    if (auto* client = dynamic_cast<ClientProtocol*>(m_pProtocol))
        client->SetEndPoint(m_pStream);
}

// Completion of m_pConnect. A successful connect has by then stored the end point in m_pStream,
// through the slot given to ConnectEndPoint. The protocol gets that end point before the caller's
// call ends, so the caller's callback finds it set.
void PeerConnectionClient::OnConnected(CallContext* call, void* argument)
{
    auto* client = static_cast<PeerConnectionClient*>(argument);
    bool success = call->GetState() == CallContext::CallSuccess;
    if (!success) {
        ConnectionManager::ReleaseEndPoint(client->m_pStream);
        client->m_pStream = nullptr;
        client->Unbind();
    } else {
        client->OnBindingChanged();
    }
    CallContext* caller = FindPendingCall(client->m_uiCallerID);
    if (caller && caller->GetState() == CallContext::CallInProgress)
        caller->SetState(success ? CallContext::CallSuccess : CallContext::CallFailure, call->GetOutcome(), true);
}

// If this returns false before the caller's call could be started, that call is left as it was; a
// later false also ends it as a failure. After true, the result comes through OnConnected.
bool PeerConnectionClient::Connect(CallContext* caller, Credentials* credentials, const StationURL& url,
                                   std::int32_t timeoutMs)
{
    CoreLock lock;
    StreamManager* manager = credentials ? credentials->GetStreamManager() : nullptr;
    if (!manager || !caller || !BindToEndPoint(credentials) || !m_pConnect->Reset())
        return false;
    if (!caller->Start())
        return false;
    m_uiCallerID = caller->GetCallID();
    // OnConnected does not clear this flag; the owner does with ClearConnecting, as in
    // OnPeerConnected.
    m_byConnecting = 1;
    m_pConnect->RegisterCallback(&PeerConnectionClient::OnConnected, this);
    StationURLList urls;
    urls.push_back(url);
    if (!manager->GetConnectionManager()->ConnectEndPoint(m_pConnect, nullptr, urls, &m_pStream,
                                                          static_cast<std::uint32_t>(timeoutMs < 0 ? 60000 : timeoutMs))) {
        m_byConnecting = 0;
        caller->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
        return false;
    }
    return true;
}

bool PeerConnectionClient::Disconnect(CallContext* call)
{
    CoreLock lock;
    StreamManager* manager = GetStreamManager();
    if (!manager || !m_pStream)
        return false;
    // The stream leaves the member before the request, because the completion releases the end
    // point and the destructor must not release it again. If the request does not start, flag and
    // stream are put back.
    m_byDisconnecting = 1;
    EndPoint* stream = m_pStream;
    m_pStream = nullptr;
    if (!manager->GetConnectionManager()->DisconnectEndPoint(call, stream)) {
        m_byDisconnecting = 0;
        m_pStream = stream;
        return false;
    }
    return true;
}

PeerManager::PeerManager(Credentials* credentials) : m_pCredentials(credentials)
{
    if (m_pCredentials)
        m_pCredentials->AcquireRef();
}

PeerManager::~PeerManager()
{
    CoreLock lock;
    for (auto& entry : m_mapPeers) {
        delete entry.second->client;
        if (entry.second->call)
            entry.second->call->ReleaseRef();
        delete entry.second;
    }
    if (m_pCredentials)
        m_pCredentials->ReleaseRef();
}

std::size_t PeerManager::GetPeerCount() const
{
    CoreLock lock;
    return m_mapPeers.size();
}

bool PeerManager::HasPeer(std::uint32_t key) const
{
    CoreLock lock;
    return m_mapPeers.count(key) != 0;
}

// Idle also stands for an unknown key; HasPeer tells the two apart.
std::uint32_t PeerManager::GetPeerState(std::uint32_t key) const
{
    CoreLock lock;
    auto found = m_mapPeers.find(key);
    return found == m_mapPeers.end() ? Idle : found->second->state;
}

bool PeerManager::AddPeer(std::uint32_t key, std::int32_t timeoutMs)
{
    CoreLock lock;
    if (m_pCredentials && key == m_pCredentials->m_uiPrincipalID)
        return false;
    auto found = m_mapPeers.find(key);
    if (found != m_mapPeers.end()) {
        // An existing record is kept and timeoutMs goes unused. If its client is disconnecting,
        // DeletePeer later connects anew with kReconnectTimeoutMs, 1000 ms.
        PeerRecord* record = found->second;
        record->state = Idle;
        if (record->client->IsDisconnecting())
            record->state = ReconnectAfterDisconnect;
        return true;
    }
    auto* record = new PeerRecord;
    record->client = new PeerConnectionClient;
    record->call = new CallContext;
    // The callbacks get the manager as argument and find the peer through the key in slot 0.
    record->call->SetParameter(0, key);
    record->call->RegisterCallback(&PeerManager::OnPeerConnected, this);
    StationURL url("prudps:/");
    url.SetPID(key);
    record->client->SetPID(key);
    if (!record->client->Connect(record->call, m_pCredentials, url, timeoutMs)) {
        delete record->client;
        record->call->ReleaseRef();
        delete record;
        return false;
    }
    // The lock held since the lookup keeps OnPeerConnected on another thread from searching the
    // map before the record is in it.
    m_mapPeers[key] = record;
    return true;
}

void PeerManager::OnPeerConnected(CallContext* call, void* argument)
{
    auto* manager = static_cast<PeerManager*>(argument);
    CoreLock lock;
    std::uint32_t* key = call->GetParameterSlot(0);
    if (!key)
        return;
    auto found = manager->m_mapPeers.find(*key);
    if (found == manager->m_mapPeers.end())
        return;
    PeerRecord* record = found->second;
    record->client->ClearConnecting();
    if (record->state == DisconnectAfterConnect)
        manager->ProcessPeerList(*key);
    else
        record->state = Idle;
}

bool PeerManager::ProcessPeerList(std::uint32_t key)
{
    CoreLock lock;
    auto found = m_mapPeers.find(key);
    if (found == m_mapPeers.end())
        return false;
    PeerRecord* record = found->second;
    record->state = Idle;
    if (record->client->IsConnecting())
        return false;
    if (record->client->IsDisconnecting()) {
        record->state = DisconnectAfterConnect;
        return true;
    }
    auto* call = new CallContext;
    call->SetParameter(0, key);
    call->RegisterCallback(&PeerManager::OnPeerDisconnected, this);
    // A client without a stream returns false before it starts the call, so no completion would
    // come and the record has to be removed here.
    if (!record->client->Disconnect(call)) {
        call->ReleaseRef();
        m_mapPeers.erase(found);
        QueueDelete(record);
        return true;
    }
    if (record->call)
        record->call->ReleaseRef();
    // The record now owns the disconnect call in place of the connect call; the delete job
    // releases it.
    record->call = call;
    return true;
}

void PeerManager::OnPeerDisconnected(CallContext* call, void* argument)
{
    // The outcome is not read, so a failed disconnect removes the record as well.
    std::uint32_t* key = call->GetParameterSlot(0);
    if (key)
        static_cast<PeerManager*>(argument)->DeletePeer(*key);
}

void PeerManager::DeletePeer(std::uint32_t key)
{
    CoreLock lock;
    auto found = m_mapPeers.find(key);
    if (found == m_mapPeers.end())
        return;
    PeerRecord* record = found->second;
    // Erased before AddPeer runs, which would otherwise find the old record instead of making a
    // new one. The state is read before QueueDelete frees the record.
    m_mapPeers.erase(found);
    bool reconnect = record->state == ReconnectAfterDisconnect;
    QueueDelete(record);
    if (reconnect)
        AddPeer(key, kReconnectTimeoutMs);
}

// Client and call go to a job, because this can run inside that call's own completion. The record
// struct just holds pointers to them and is freed at once.
void PeerManager::QueueDelete(PeerRecord* record)
{
    if (!QueueJob(new JobDeletePeerInfo(record->client, record->call))) {
        delete record->client;
        if (record->call)
            record->call->ReleaseRef();
    }
    delete record;
}

// True means that the call was started. If the job cannot be queued, the call ends as a failure
// and the return value is still true.
bool PeerManager::Terminate(CallContext* call)
{
    CoreLock lock;
    if (!call || !call->Start())
        return false;
    if (!QueueJob(new JobTerminatePeerManager(this, call->GetCallID())))
        call->SetStateToCallFailure(Result(BackEndCode::kCallNotStarted));
    return true;
}

PeerMessageServer::PeerMessageServer()
{
    SetProtocolID(PeerConnectionClient::kPeerProtocolID);
}

PeerMessageServer::~PeerMessageServer()
{
    for (PeerMessage* message : m_vReceived)
        message->ReleaseRef();
}

// A malformed message is answered with an error; an unknown method gets no answer. A message that
// was read keeps its first reference in m_vReceived until TakeMessages or the destructor.
void PeerMessageServer::DispatchCall(Message& request, Message& result, bool& responseWanted, EndPoint*)
{
    std::uint32_t method = ExtractMethodID(request);
    auto* message = method == 1 ? new PeerMessage : nullptr;
    if (!message || !message->Extract(request)) {
        if (message)
            message->ReleaseRef();
        SetCallOutcome(Result(method == 1 ? BackEndCode::kInvalidParameters : BackEndCode::kUnknownMethod));
        responseWanted = method == 1;
        return;
    }
    m_vReceived.push_back(message);
    responseWanted = AddMethodID(result, ServiceProtocol::kResponseBit | 1);
}

std::vector<PeerMessage*> PeerMessageServer::TakeMessages()
{
    CoreLock lock;
    std::vector<PeerMessage*> taken;
    // The swap empties the list and moves the references to the caller, so the destructor will not
    // release them too.
    taken.swap(m_vReceived);
    return taken;
}

bool PeerMessageClient::CallSendMessage(CallContext* call, const PeerMessage& message)
{
    return Call(call, 1, [&](Message& m) { return message.Add(m); });
}

PeerMessageService::PeerMessageService(ProtocolRequestBroker* broker)
    : m_pBroker(broker), m_pServer(new PeerMessageServer), m_pClient(new PeerMessageClient)
{
    if (m_pBroker) {
        m_pBroker->AcquireRef();
        m_pBroker->RegisterProtocol(m_pServer);
        m_pBroker->RegisterProtocol(m_pClient);
    }
}

PeerMessageService::~PeerMessageService()
{
    // The protocols are unregistered while the service still holds its references, so the pointers
    // given to the broker are valid.
    if (m_pBroker) {
        m_pBroker->UnregisterProtocol(m_pServer);
        m_pBroker->UnregisterProtocol(m_pClient);
        m_pBroker->ReleaseRef();
    }
    m_pServer->ReleaseRef();
    m_pClient->ReleaseRef();
}

}  // namespace net
