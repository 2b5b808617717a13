// The component base of every message protocol, and the helpers that build
// and read the call envelope of remote calls.
#pragma once

#include <cstdint>

#include "net/runtime/message.h"
#include "net/runtime/system_component.h"

namespace net {

class CallContext;
class EndPoint;
class Protocol;

// What a protocol registers with while it is initialised (the duplicated-
// object layer's request broker).
class RequestBroker {
public:
    virtual ~RequestBroker() = default;
    // False when the protocol's key is taken.
    virtual bool RegisterProtocol(Protocol* protocol) = 0;
    virtual void UnregisterProtocol(Protocol* protocol) = 0;
};

class Protocol : public SystemComponent {
public:
    enum Flags : std::uint32_t {
        RegisterWithBroker = 1,
        DispatchWithoutCoreLock = 2,
    };
    enum Role : std::uint32_t { ClientRole = 0, ServerRole = 1 };

    static const ClassRecord s_class;

    explicit Protocol(std::uint32_t flags);

    const char* GetClassNameString() const override;
    bool IsAKindOf(const ClassRecord* record) const override;
    bool BeginInitialization() override;
    bool BeginTermination() override;

    virtual Role GetRole() const = 0;
    virtual void OnEndPointDisconnected(EndPoint* endPoint);
    virtual void OnEndPointFault(EndPoint* endPoint, std::uint32_t reason);
    virtual Protocol* CreateInstanceForBroker(RequestBroker* broker);

    void SetProtocolID(std::uint8_t id) { m_byProtocolID = id; }
    std::uint8_t GetProtocolID() const { return m_byProtocolID; }
    void SetRequestBroker(RequestBroker* broker) { m_pBroker = broker; }
    RequestBroker* GetRequestBroker() const { return m_pBroker; }
    void SetFlags(std::uint32_t bits) { m_uiFlags |= bits; }
    bool FlagsAreSet(std::uint32_t bits) const { return (m_uiFlags & bits) == bits; }

    // The caller of the message now being dispatched, with the PID and CID of
    // its end point. A null end point leaves explicitly set ids alone.
    void SetCallerEndPoint(EndPoint* endPoint, std::uint32_t pid, std::uint32_t cid);
    void SetCallerIDs(std::uint32_t pid, std::uint32_t cid);
    void ClearCaller();
    EndPoint* GetCallerEndPoint() const { return m_pCallerEndPoint; }
    std::uint32_t GetCallerPID() const { return m_uiCallerPID; }
    std::uint32_t GetCallerCID() const { return m_uiCallerCID; }

    // Starts the context and appends its call id; false when it cannot start.
    static bool AddCallID(Message& message, CallContext* context);
    // On failure a u8 0 and the code; on success a u8 1; then the call id;
    // then, on success, the body's payload.
    static bool AddResponseHeader(Message& message, const Result& outcome, std::uint32_t callID,
                                  const Message* body);
    static bool ExtractResponseOutcome(Message& message, Result* outcome);
    static bool AddMethodID(Message& message, std::uint32_t methodID);
    // 0 when absent.
    static std::uint32_t ExtractMethodID(Message& message);
    // Reads a call id and finds the pending call; null when it has gone.
    static CallContext* FindCallContext(Message& message);

private:
    std::uint8_t m_byProtocolID = 0;
    RequestBroker* m_pBroker = nullptr;
    std::uint32_t m_uiFlags;
    EndPoint* m_pCallerEndPoint = nullptr;
    bool m_bExplicitCaller = false;
    std::uint32_t m_uiCallerPID = 0;
    std::uint32_t m_uiCallerCID = 0;
};

}  // namespace net
