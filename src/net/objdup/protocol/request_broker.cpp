/*
 * Moves protocol requests and responses between end points, the registered protocols and the
 * pending calls of the core. An incoming buffer becomes a job that hands its message to
 * ProcessIncomingMessage, where bit 7 of the first byte leads either to DispatchServerCall or to
 * ProcessResponse. SendProtocolMessage is the outgoing side and runs those two back to back when
 * client and server share the process. A CallProtocolMethodOperation carries the outcome and the
 * postponement of a call and has to be started before each dispatch. The protocol map holds plain
 * pointers.
 */
#include "net/objdup/protocol/request_broker.h"

#include <atomic>
#include <vector>

#include "net/objdup/jobs/context_job.h"
#include "net/runtime/buffer.h"
#include "net/runtime/call_context.h"
#include "net/runtime/core.h"
#include "net/runtime/log.h"
#include "net/runtime/message.h"
#include "net/runtime/pending_call_table.h"
#include "net/runtime/scheduler.h"
#include "net/transport/end_point.h"

namespace net {

namespace {

// Process-wide state shared by the brokers; being atomic, it is read and set without the core
// lock.
std::atomic<ProtocolRequestBroker::CallMonitor> callMonitor{nullptr};
std::atomic<bool> logSourcesInstalled{false};

// Gives 0 for a null end point; OnEndPointGone treats 0 as a peer without identity.
std::uint32_t callerPID(EndPoint* endPoint)
{
    return endPoint ? endPoint->GetPeerURL().GetPID() : 0;
}

std::uint32_t callerCID(EndPoint* endPoint)
{
    return endPoint ? endPoint->GetPeerURL().GetCID() : 0;
}

CallerContextStack* callerStack()
{
    Core* core = Core::GetInstance();
    return core ? core->GetCallerContexts() : nullptr;
}

// One incoming protocol message of a broker, run again after a postponed
// call.
class ProcessProtocolMessageJob : public ContextJob {
public:
    ProcessProtocolMessageJob(ProtocolRequestBroker* broker, EndPoint* endPoint, Buffer* buffer)
        : ContextJob("ProcessProtocoMessage"), m_pBroker(broker), m_pEndPoint(endPoint), m_pBuffer(buffer)
    {
        // The job may run long after it was queued, and more than once, so it keeps the broker,
        // the end point and the buffer referenced until it is destroyed.
        m_pBroker->AcquireRef();
        if (m_pEndPoint)
            m_pEndPoint->AcquireRef();
        m_pBuffer->AcquireRef();
    }
    ~ProcessProtocolMessageJob() override
    {
        m_pBroker->ReleaseRef();
        if (m_pEndPoint)
            m_pEndPoint->ReleaseRef();
        m_pBuffer->ReleaseRef();
    }
    void ExecuteInCore() override
    {
        // Read once, so that the phase 1 notice goes to the same function as phase 0 even if the
        // monitor is replaced during the call.
        ProtocolRequestBroker::CallMonitor monitor = ProtocolRequestBroker::GetCallMonitor();
        if (monitor) {
            // The lock covers just the notice; DispatchServerCall decides whether the call itself
            // runs under it.
            CoreLock lock;
            monitor(0);
        }
        // Built anew from the buffer on each run, because dispatching extracts from the message
        // and a postponed call has to be read again from its first byte.
        Message* message = new Message;
        message->MessageFromBuffer(m_pBuffer);
        if (message->IsComplete())
            m_pBroker->ProcessIncomingMessage(m_operation, m_pEndPoint, *message);
        message->ReleaseRef();
        if (monitor) {
            CoreLock lock;
            monitor(1);
        }
        // The same m_operation serves the next run, so its entry count keeps growing across
        // postponements.
        if (m_operation.IsPostponed())
            SetDelayed(m_operation.GetDelay());
        else
            Complete();
    }

private:
    ProtocolRequestBroker* m_pBroker;
    EndPoint* m_pEndPoint;
    Buffer* m_pBuffer;
    CallProtocolMethodOperation m_operation;
};

}  // namespace

bool AppendProtocolID(Message& message, std::uint8_t id, bool isRequest)
{
    // Id 5 is written as 0x85 in a request and as 0x05 in a response.
    return message.AppendU8(isRequest ? static_cast<std::uint8_t>(id | ProtocolRequestBroker::kRequestBit) : id);
}

CallProtocolMethodOperation::CallProtocolMethodOperation() : Operation(DOHandle{0}, nullptr) {}

// Clears what the previous run left. Without this, a call postponed once would still count as
// postponed after its second run, and its job would be delayed again instead of completing.
void CallProtocolMethodOperation::Start()
{
    ++m_uiEntryCount;
    m_bPostponed = false;
    m_rOutcome = Result(ResultCode::kSuccess);
}

// Takes effect after the dispatch: the broker sends no response and the job runs again after
// delayMs. An outcome set later replaces the postponed outcome but does not clear the flag.
void CallProtocolMethodOperation::Postpone(std::uint32_t delayMs)
{
    m_bPostponed = true;
    m_uiDelay = delayMs;
    m_rOutcome = Result(ResultCode::kCallPostponed);
}

const ClassRecord ServerProtocol::s_class = {"ServerProtocol", &Protocol::s_class};

ServerProtocol::ServerProtocol(std::uint32_t flags) : Protocol(flags) {}

ServerProtocol::~ServerProtocol()
{
    delete m_pCounter;
}

const char* ServerProtocol::GetClassNameString() const
{
    return "ServerProtocol";
}

bool ServerProtocol::IsAKindOf(const ClassRecord* record) const
{
    return record == &s_class || Protocol::IsAKindOf(record);
}

void ServerProtocol::DispatchCall(Message&, Message&, bool& responseWanted, EndPoint*)
{
    // A response is requested as well, so that the caller receives the failure instead of waiting
    // for an answer.
    SetUnknownMethod();
    responseWanted = true;
}

void ServerProtocol::SetCallOutcome(const Result& outcome)
{
    // Outside a dispatch there is no current call, and the outcome is dropped.
    if (m_pCurrentCall)
        m_pCurrentCall->SetOutcome(outcome);
}

PerfCounter* ServerProtocol::GetCallCounter()
{
    // Created on first use and kept, so a later change of name or id does not reach the counter.
    // An unnamed protocol with id 12 is counted as "Protocol 12".
    if (!m_pCounter) {
        String name;
        const char* own = GetName().CStr();
        if (!own || String(own).IsEqual("<unknown>"))
            name.Format("Protocol %d", GetProtocolID());
        else
            name = own;
        m_pCounter = new PerfCounter(name.CStr());
    }
    return m_pCounter;
}

ClientProtocol::ClientProtocol(std::uint32_t flags) : Protocol(flags) {}

bool ClientProtocol::ReadResponse(Message&, CallContext*)
{
    return true;
}

ProtocolRequestBroker::ProtocolRequestBroker(ProtocolRequestBroker* parent) : m_pParent(parent)
{
    // The exchange lets exactly one broker in the process install the sources, even if several are
    // constructed at the same time.
    if (!logSourcesInstalled.exchange(true)) {
        EntryFormatter::SetPIDSource(&CallerContextStack::CurrentPID);
        EntryFormatter::SetCIDSource(&CallerContextStack::CurrentCID);
    }
}

ProtocolRequestBroker::~ProtocolRequestBroker()
{
    // A protocol that has since been registered with another broker keeps that broker. The
    // protocols themselves are not deleted here.
    for (auto& entry : m_mapProtocols)
        if (entry.second->GetRequestBroker() == this)
            entry.second->SetRequestBroker(nullptr);
}

void ProtocolRequestBroker::SetCallMonitor(CallMonitor monitor)
{
    callMonitor.store(monitor);
}

ProtocolRequestBroker::CallMonitor ProtocolRequestBroker::GetCallMonitor()
{
    return callMonitor.load();
}

void ProtocolRequestBroker::ProcessMessage(EndPoint* endPoint, Buffer* buffer)
{
    QueueIncomingCall(endPoint, buffer);
}

void ProtocolRequestBroker::QueueIncomingCall(EndPoint* endPoint, Buffer* buffer)
{
    Scheduler* scheduler = Scheduler::GetCurrent();
    if (!scheduler || !buffer)
        return;
    scheduler->Queue(new ProcessProtocolMessageJob(this, endPoint, buffer));
}

void ProtocolRequestBroker::OnEndPointGone(EndPoint* endPoint, bool fault, std::uint32_t reason)
{
    if (!endPoint)
        return;
    // Protocols hear only of peers with both a process id and a connection id; the pending calls
    // are ended in either case.
    if (callerPID(endPoint) && callerCID(endPoint)) {
        // Copied first, because a handler may register or unregister protocols and so change the
        // map during the walk.
        std::vector<Protocol*> protocols;
        for (auto& entry : m_mapProtocols)
            protocols.push_back(entry.second);
        for (Protocol* protocol : protocols) {
            if (fault)
                protocol->OnEndPointFault(endPoint, reason);
            else
                protocol->OnEndPointDisconnected(endPoint);
        }
    }
    if (Core* core = Core::GetInstance())
        core->EndCallsTo(endPoint, callerCID(endPoint));
}

void ProtocolRequestBroker::OnEndPointFault(EndPoint* endPoint, std::uint32_t reason)
{
    OnEndPointGone(endPoint, true, reason);
}

void ProtocolRequestBroker::OnPeerDisconnect(EndPoint* endPoint)
{
    OnEndPointDisconnected(endPoint);
}

void ProtocolRequestBroker::OnEndPointDisconnected(EndPoint* endPoint)
{
    OnEndPointGone(endPoint, false, 0);
}

bool ProtocolRequestBroker::RegisterProtocol(Protocol* protocol)
{
    if (!protocol)
        return false;
    CoreLock lock;
    protocol->SetRequestBroker(this);
    // The role bit lets both sides of one id share the map: for id 5 the client is stored under
    // 0x05 and the server under 0x85. A second protocol with the same key is refused and the first
    // stays.
    std::uint8_t key = protocol->GetProtocolID();
    if (protocol->GetRole() == Protocol::ServerRole)
        key |= kRequestBit;
    if (m_mapProtocols.count(key)) {
        protocol->ReportDiagnostic(1);
        return false;
    }
    m_mapProtocols.emplace(key, protocol);
    return true;
}

void ProtocolRequestBroker::UnregisterProtocol(Protocol* protocol)
{
    if (!protocol)
        return;
    CoreLock lock;
    std::uint8_t key = protocol->GetProtocolID();
    if (protocol->GetRole() == Protocol::ServerRole)
        key |= kRequestBit;
    auto found = m_mapProtocols.find(key);
    // The pointer is compared too, so a protocol that was refused as a duplicate cannot remove the
    // one registered under its key.
    if (found == m_mapProtocols.end() || found->second != protocol) {
        protocol->ReportDiagnostic(2);
        return;
    }
    m_mapProtocols.erase(found);
}

// Looks in this broker first, then treats the parent's protocol as a prototype and registers an
// instance made from it here, so the next lookup finds it directly. The search climbs through the
// parents recursively. The core lock is taken again by the nested calls, so it has to allow
// re-entry.
Protocol* ProtocolRequestBroker::FindProtocol(std::uint8_t key)
{
    CoreLock lock;
    auto found = m_mapProtocols.find(key);
    if (found != m_mapProtocols.end())
        return found->second;
    if (!m_pParent)
        return nullptr;
    Protocol* prototype = m_pParent->FindProtocol(key);
    Protocol* instance = prototype ? prototype->CreateInstanceForBroker(this) : nullptr;
    if (!instance)
        return nullptr;
    // Needed before registration, which derives the map key from the id.
    if (instance->GetProtocolID() == 0)
        instance->SetProtocolID(prototype->GetProtocolID());
    if (!RegisterProtocol(instance))
        return nullptr;
    return instance;
}

Protocol* ProtocolRequestBroker::FindProtocolByID(std::uint8_t id, std::uint32_t role)
{
    return FindProtocol(role == Protocol::ServerRole ? static_cast<std::uint8_t>(id | kRequestBit) : id);
}

// For key 0x85 the id is 5, the server is looked up under 0x85 and the response starts with 0x05.
// The steps around DispatchCall set up the caller and the current call, and are undone in full
// before the response is built.
bool ProtocolRequestBroker::DispatchServerCall(CallProtocolMethodOperation& operation, std::uint8_t key,
                                               Message& request, EndPoint* caller, std::uint32_t pid,
                                               std::uint32_t cid, Message& response)
{
    std::uint8_t id = key & 0x7F;
    std::uint32_t callID = 0;
    // Without a call id a response could not be matched to a call, so none is built.
    if (!request.ExtractU32(&callID))
        return false;
    ServerProtocol* server = nullptr;
    {
        // Its owner may unregister and release the protocol while the call
        // runs: the call keeps it until it ends.
        CoreLock lock;
        server = dynamic_cast<ServerProtocol*>(FindProtocol(static_cast<std::uint8_t>(key | kRequestBit)));
        if (server)
            server->AcquireRef();
    }
    if (!server) {
        // Id 1 is the exception: it gets neither a trace nor an unknown-protocol response.
        if (id == 1)
            return false;
        TraceLog& trace = TraceLog::GetInstance();
        if (trace.GetThreshold() < 4)
            trace.Trace(LogWarning, "Received a message sent to an unknown protocol (ID %d, Type %s)", id,
                        (key & kRequestBit) ? "server" : "client");
        operation.SetOutcome(Result(ResultCode::kUnknownProtocol));
        return response.AppendU8(id) && Protocol::AddResponseHeader(response, operation.GetOutcome(), callID, nullptr);
    }
    server->GetCallCounter()->AddSample(1);
    // Between Push and Pop, log entries can name the calling process and connection, through the
    // sources installed by the constructor.
    CallerContextStack* callers = callerStack();
    if (callers)
        callers->Push(pid, cid);
    if (caller)
        server->SetCallerEndPoint(caller, pid, cid);
    else
        server->SetCallerIDs(pid, cid);
    // Gives SetCallOutcome its target; what the server records there goes into the response header
    // below.
    server->SetCurrentCall(&operation);
    Message* result = new Message;
    bool wanted = false;
    // A server with this flag runs unlocked and has to take the core lock itself where it touches
    // shared state.
    if (server->FlagsAreSet(Protocol::DispatchWithoutCoreLock)) {
        server->DispatchCall(request, *result, wanted, caller);
    } else {
        CoreLock lock;
        server->DispatchCall(request, *result, wanted, caller);
    }
    // The server is cleaned up before its reference is released, since that may be the last one.
    server->SetCurrentCall(nullptr);
    server->ClearCaller();
    server->ReleaseRef();
    if (callers)
        callers->Pop();
    bool ok = wanted && response.AppendU8(id) &&
              Protocol::AddResponseHeader(response, operation.GetOutcome(), callID, result);
    result->ReleaseRef();
    return ok;
}

void ProtocolRequestBroker::ProcessIncomingMessage(CallProtocolMethodOperation& operation, EndPoint* endPoint,
                                                   Message& message)
{
    std::uint8_t key = 0;
    if (!message.ExtractU8(&key))
        return;
    // Responses go to the parent if there is one, so client protocols are looked up there and not
    // in this broker.
    if (!(key & kRequestBit)) {
        CoreLock lock;
        (m_pParent ? m_pParent : this)->ProcessResponse(endPoint, key, message);
        return;
    }
    operation.Start();
    m_operationStack.Push(&operation);
    m_pCurrentEndPoint = endPoint;
    Message* response = new Message;
    bool wanted = DispatchServerCall(operation, key, message, endPoint, callerPID(endPoint), callerCID(endPoint),
                                     *response);
    // A postponed call stays unanswered for now; the run that finally finishes it sends the
    // response.
    if (wanted && !operation.IsPostponed() && endPoint)
        endPoint->SendData(response->GetBuffer(), 1);
    response->ReleaseRef();
    m_pCurrentEndPoint = nullptr;
    m_operationStack.Pop();
}

void ProtocolRequestBroker::ProcessResponse(EndPoint* endPoint, std::uint8_t id, Message& response)
{
    auto* client = dynamic_cast<ClientProtocol*>(FindProtocol(id));
    if (!client) {
        TraceLog& trace = TraceLog::GetInstance();
        if (trace.GetThreshold() < 4)
            trace.Trace(LogWarning, "Received a message sent to an unknown client protocol (ID %d)", id);
        return;
    }
    if (endPoint)
        client->SetCallerEndPoint(endPoint, callerPID(endPoint), callerCID(endPoint));
    Result outcome;
    std::uint32_t callID = 0;
    Core* core = Core::GetInstance();
    CallContext* call = nullptr;
    // The order follows the message: the outcome comes first, then the call id. If either cannot
    // be read, or the id is unknown, no call is completed.
    if (Protocol::ExtractResponseOutcome(response, &outcome) && response.ExtractU32(&callID) && core)
        call = core->FindCall(callID);
    // A response completes only a call in progress that went out through the
    // end point it came back on.
    if (call && call->GetState() == CallContext::CallInProgress &&
        (!endPoint || !call->GetTargetEndPoint() || call->GetTargetEndPoint() == endPoint)) {
        // A failed response ends the call without reading return values. On success they are read
        // before the state changes, so they are in place once the call counts as complete.
        if (!outcome.IsSuccess()) {
            call->SetStateToCallFailure(outcome);
        } else {
            client->ReadResponse(response, call);
            call->SetStateToCallSuccess(Result(ResultCode::kSuccess));
        }
    }
    client->ClearCaller();
}

bool ProtocolRequestBroker::SendProtocolMessage(ClientProtocol* protocol, CallContext* call, Message& request)
{
    if (!call)
        return false;
    if (!protocol || !protocol->GetRequestBroker()) {
        call->SetStateToCallFailure(Result(ResultCode::kUnknownOutcome));
        return false;
    }
    // The local path runs the whole call before returning. The request is rewound and its protocol
    // byte read here, because DispatchServerCall expects to start at the call id.
    if (protocol->IsLocal()) {
        request.RewindExtraction();
        std::uint8_t key = 0;
        request.ExtractU8(&key);
        key |= kRequestBit;
        // Checked up front so that the call fails directly, without a dispatch and an error
        // response.
        if (!dynamic_cast<ServerProtocol*>(FindProtocol(key))) {
            call->SetStateToCallFailure(Result(ResultCode::kUnknownProtocol));
            return false;
        }
        CallProtocolMethodOperation operation;
        operation.Start();
        m_operationStack.Push(&operation);
        EndPoint* endPoint = protocol->GetEndPoint();
        Message* response = new Message;
        // The null caller makes the server store bare ids, taken from the client's end point, or 0
        // if it has none.
        bool wanted =
            DispatchServerCall(operation, key, request, nullptr, callerPID(endPoint), callerCID(endPoint), *response);
        m_operationStack.Pop();
        if (wanted && !operation.IsPostponed()) {
            CoreLock lock;
            response->RewindExtraction();
            std::uint8_t id = 0;
            // With a null end point, ProcessResponse skips the check that the response came back
            // the way the request went.
            if (response->ExtractU8(&id))
                ProcessResponse(nullptr, id, *response);
        }
        response->ReleaseRef();
        // A failure may come without a response, for instance when the server wanted none, so a
        // call still in progress is failed here. One that ProcessResponse has already ended keeps
        // its state.
        bool ok = operation.GetOutcome().IsSuccess();
        if (!ok && call->GetState() == CallContext::CallInProgress)
            call->SetStateToCallFailure(operation.GetOutcome());
        return ok;
    }
    EndPoint* endPoint = protocol->GetEndPoint();
    if (!endPoint) {
        call->SetState(CallContext::CallFailure, Result(ResultCode::kUnknownOutcome), false);
        return false;
    }
    // Set before sending, so that even a very quick response is compared with the right end point.
    // True then means only that the request was sent; the call ends later.
    call->SetTargetEndPoint(endPoint, callerCID(endPoint));
    Result sent = endPoint->SendData(request.GetBuffer(), 1);
    if (!sent.IsSuccess()) {
        call->SetStateToCallFailure(sent);
        return false;
    }
    return true;
}

}  // namespace net
