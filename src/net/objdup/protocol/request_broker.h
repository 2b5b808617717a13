// Protocol calls: a request addressed to a protocol by its 8-bit id (bit 7
// set) and a response that carries the outcome and the return values. The
// broker routes incoming messages to its protocols by id and role, runs
// server calls as jobs, matches responses to pending client calls and sends
// requests and responses through end points.
#pragma once

#include <cstdint>
#include <map>

#include "net/objdup/operations/operation.h"
#include "net/runtime/perf_counter.h"
#include "net/runtime/protocol.h"
#include "net/runtime/result.h"
#include "net/transport/transport.h"

namespace net {

class Buffer;
class CallContext;
class EndPoint;
class Message;
class ProtocolRequestBroker;

namespace ResultCode {
constexpr std::uint32_t kUnknownProtocol = 0x80010002;
}

// The protocol byte of a request (bit 7 set) or of a response.
bool AppendProtocolID(Message& message, std::uint8_t id, bool isRequest);

// One incoming protocol call, across its postponements.
class CallProtocolMethodOperation : public Operation {
public:
    CallProtocolMethodOperation();
    std::uint32_t GetType() const override { return CallProtocolMethod; }
    const char* GetName() const override { return "CallProtocolMethod"; }

    // One more entry; not postponed; outcome 0x00010001.
    void Start();
    void Postpone(std::uint32_t delayMs);
    bool IsPostponed() const { return m_bPostponed; }
    std::uint32_t GetDelay() const { return m_uiDelay; }
    std::uint32_t GetEntryCount() const { return m_uiEntryCount; }
    const Result& GetOutcome() const { return m_rOutcome; }
    void SetOutcome(const Result& outcome) { m_rOutcome = outcome; }

private:
    std::uint32_t m_uiEntryCount = 0;
    bool m_bPostponed = false;
    Result m_rOutcome;
    std::uint32_t m_uiDelay = 0;
};

// The server side of a protocol.
class ServerProtocol : public Protocol {
public:
    static const ClassRecord s_class;

    explicit ServerProtocol(std::uint32_t flags = RegisterWithBroker);
    ~ServerProtocol() override;

    const char* GetClassNameString() const override;
    bool IsAKindOf(const ClassRecord* record) const override;
    Role GetRole() const override { return ServerRole; }
    // Reads the method id and the parameters, writes the return values into
    // the result, says whether a response is wanted and records the outcome.
    // The base answers as for a method the protocol does not have.
    virtual void DispatchCall(Message& request, Message& result, bool& responseWanted, EndPoint* caller);

    // The outcome of the call being dispatched.
    void SetCallOutcome(const Result& outcome);
    void SetUnknownMethod() { SetCallOutcome(Result(ResultCode::kUnknownOutcome)); }
    CallProtocolMethodOperation* GetCurrentCall() const { return m_pCurrentCall; }
    void SetCurrentCall(CallProtocolMethodOperation* call) { m_pCurrentCall = call; }
    // Named after the protocol at its first call.
    PerfCounter* GetCallCounter();

private:
    CallProtocolMethodOperation* m_pCurrentCall = nullptr;
    PerfCounter* m_pCounter = nullptr;
};

// The client side: reads the return values of a successful response.
class ClientProtocol : public Protocol {
public:
    explicit ClientProtocol(std::uint32_t flags = RegisterWithBroker);
    Role GetRole() const override { return ClientRole; }
    virtual bool ReadResponse(Message& response, CallContext* call);

    // The end point the requests go through.
    void SetEndPoint(EndPoint* endPoint) { m_pEndPoint = endPoint; }
    EndPoint* GetEndPoint() const { return m_pEndPoint; }
    // Client and server in this process: requests are dispatched at once.
    void SetLocal(bool local) { m_bLocal = local; }
    bool IsLocal() const { return m_bLocal; }

private:
    EndPoint* m_pEndPoint = nullptr;
    bool m_bLocal = false;
};

class ProtocolRequestBroker : public TransportListener, public RequestBroker {
public:
    // Told before (phase 0) and after (phase 1) every incoming call.
    using CallMonitor = void (*)(std::uint32_t phase);
    static constexpr std::uint8_t kRequestBit = 0x80;

    explicit ProtocolRequestBroker(ProtocolRequestBroker* parent = nullptr);
    ~ProtocolRequestBroker() override;

    // Incoming buffers: queued as a job each.
    void ProcessMessage(EndPoint* endPoint, Buffer* buffer) override;
    void QueueIncomingCall(EndPoint* endPoint, Buffer* buffer);
    void OnEndPointFault(EndPoint* endPoint, std::uint32_t reason) override;
    void OnPeerDisconnect(EndPoint* endPoint) override;
    void OnEndPointDisconnected(EndPoint* endPoint);

    bool RegisterProtocol(Protocol* protocol) override;
    void UnregisterProtocol(Protocol* protocol) override;
    Protocol* FindProtocol(std::uint8_t key);
    Protocol* FindProtocolByID(std::uint8_t id, std::uint32_t role);
    std::size_t GetProtocolCount() const { return m_mapProtocols.size(); }

    // A client request (protocol byte, call id, method id, parameters);
    // false when it could not go (the call then fails).
    bool SendProtocolMessage(ClientProtocol* protocol, CallContext* call, Message& request);
    // A message of this broker: a request is dispatched and answered on the
    // end point unless postponed; a response completes its call.
    void ProcessIncomingMessage(CallProtocolMethodOperation& operation, EndPoint* endPoint, Message& message);
    // Dispatches a request (read past its protocol byte) to the server
    // protocol of the key; the response, when one is wanted, is built into
    // response. False when no response is wanted.
    bool DispatchServerCall(CallProtocolMethodOperation& operation, std::uint8_t key, Message& request,
                            EndPoint* caller, std::uint32_t pid, std::uint32_t cid, Message& response);
    void ProcessResponse(EndPoint* endPoint, std::uint8_t id, Message& response);

    OperationStack& GetOperationStack() { return m_operationStack; }
    ProtocolRequestBroker* GetParent() const { return m_pParent; }
    static void SetCallMonitor(CallMonitor monitor);
    static CallMonitor GetCallMonitor();

private:
    // The protocols hear of it, then the calls sent through it end.
    void OnEndPointGone(EndPoint* endPoint, bool fault, std::uint32_t reason);

    std::map<std::uint8_t, Protocol*> m_mapProtocols;
    EndPoint* m_pCurrentEndPoint = nullptr;
    ProtocolRequestBroker* m_pParent;
    OperationStack m_operationStack;
};

}  // namespace net
