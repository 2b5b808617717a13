// Where the connections between stations come from: the connection manager
// makes end points for URLs on the core's stream and dials them in order
// (JobConnectEndPoint); the station connection manager also takes the
// connections other stations make, once their request checks out.
#pragma once

#include <cstdint>

#include "net/objdup/jobs/step_sequence_job.h"
#include "net/runtime/call_context.h"
#include "net/runtime/connection_listener.h"
#include "net/runtime/do_ref.h"
#include "net/runtime/system_component.h"
#include "net/transport/station_url.h"

namespace net {

class Buffer;
class EndPoint;
class ObjDupProtocol;
class PRUDPStream;
class TransportListener;

namespace ConnectionCode {
constexpr std::uint32_t kConnectionFailed = 0x80050002;
constexpr std::uint32_t kCancelled = 0x80010004;
}  // namespace ConnectionCode

// Makes end points for URLs of a scheme the core's stream does not serve
// (the back end's secure stream).
class EndPointFactory {
public:
    virtual ~EndPointFactory() = default;
    virtual bool AcceptsURL(const StationURL& url) const = 0;
    // An end point held for the caller (let go with ReleaseEndPoint), or null.
    virtual EndPoint* MakeEndPoint(const StationURL& url) = 0;
};

class ConnectionManager : public SystemComponent, public ConnectionListener {
public:
    static const ClassRecord s_class;
    // Takes the request data and a reply buffer; false refuses.
    using ValidationCallback = bool (*)(Buffer* request, Buffer* reply, void* context);

    ConnectionManager(ObjDupProtocol* protocol, bool acceptsIncoming);
    // End points made or accepted get the owner as their listener (a
    // back-end stream's manager, which has no duplicated-object core).
    ConnectionManager(TransportListener* owner, bool acceptsIncoming);
    ~ConnectionManager() override;
    const char* GetClassNameString() const override { return "ConnectionManager"; }
    bool IsAKindOf(const ClassRecord* record) const override;

    // The stream end points are made on.
    void RegisterEndPoint(PRUDPStream* stream);
    // A factory for the URLs the stream does not take (not owned).
    void AddEndPointFactory(EndPointFactory* factory) { m_pFactory = factory; }
    PRUDPStream* GetStream() const { return m_pStream; }
    void SetValidationCallback(ValidationCallback callback, void* context);
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    void SetAcceptsIncoming(bool accepts) { m_bAcceptsIncoming = accepts; }
    bool IsEnabled() const { return m_bEnabled; }

    // Starts the call and queues a JobConnectEndPoint over the URLs; the call
    // ends with success (the slot holds a held end point), 0x80050002 or
    // 0x80010004. The slot must outlive the call. The answer, when given,
    // receives the peer's answer to the request.
    bool ConnectEndPoint(CallContext* call, Buffer* request, const StationURLList& urls, EndPoint** slot,
                         std::uint32_t timeoutMs, Buffer* answer = nullptr);
    // Starts the call and asks the end point to close (5 s); the call ends
    // with the outcome and the end point is let go.
    bool DisconnectEndPoint(CallContext* call, EndPoint* endPoint);
    // A held end point for the URL, with the protocol as its listener.
    EndPoint* CreateEndPoint(const StationURL& url);
    // Lets go of a held end point.
    static void ReleaseEndPoint(EndPoint* endPoint);
    static void HoldEndPoint(EndPoint* endPoint);

    bool ConnectionRequest(PRUDPStream* stream, const InetAddress* peer, Buffer* payload,
                           EndPoint* endPoint) override;
    virtual bool ValidateRequest(Buffer* payload, EndPoint* endPoint);

    ObjDupProtocol* GetProtocol() const { return m_pProtocol; }

protected:
    ObjDupProtocol* m_pProtocol;
    bool m_bAcceptsIncoming;

private:
    TransportListener* m_pOwner;
    EndPointFactory* m_pFactory = nullptr;
    PRUDPStream* m_pStream = nullptr;
    ValidationCallback m_pfnValidation = nullptr;
    void* m_pValidationContext = nullptr;
    bool m_bEnabled = true;
};

class StationConnectionManager : public ConnectionManager {
public:
    explicit StationConnectionManager(ObjDupProtocol* protocol) : ConnectionManager(protocol, true) {}
    const char* GetClassNameString() const override { return "StationConnectionManager"; }
    // The request names the caller and the handle it expects here: a caller
    // that expected another station is refused.
    bool ValidateRequest(Buffer* payload, EndPoint* endPoint) override;
};

// The request every connection carries: the caller's station handle and the
// handle it expects the peer to have (0 for none).
Buffer* MakeConnectionRequest(DOHandle caller, DOHandle expected);

class JobConnectEndPoint : public StepSequenceJob {
public:
    // "type" bits that ask for traversal preparation: both must be set.
    static constexpr std::uint32_t kTraversalTypeBits = 3;
    // A URL whose peer keeps answering from new ports is not chased for ever.
    static constexpr std::uint32_t kMaxURLRetries = 3;
    // When on, a URL that carries a connection id is always prepared.
    static void SetNATByConnectionID(bool on);
    static bool IsNATByConnectionID();

    JobConnectEndPoint(ConnectionManager* manager, std::uint32_t callID, Buffer* request, const StationURLList& urls,
                       EndPoint** slot, std::uint32_t timeoutMs, Buffer* answer = nullptr);
    ~JobConnectEndPoint() override;
    void ExecuteInCore() override;
    void ReleaseCoreResources() override;

    void SortURLs();
    void SelectConnectionTechnique();
    void TryConnectViaURLs();
    void TestCurrentURL();
    void PrepareNATTraversal();
    void TryCurrentURL();
    void ProcessConnectionResult();
    void ProcessConnectionFailure();
    void CheckForUpdatedURL();
    void ConnectionSucceeded();
    void ConnectionFailed();
    void ConnectionCancelled();

private:
    static void OnConnected(const Result& outcome, void* argument);
    static void OnDisconnected(const Result& outcome, void* argument);
    void NextURL();
    void Finish(std::uint32_t state, std::uint32_t code);
    CallContext* FindCaller() const;
    // Lets go of the candidate's hold and of the job's reference to it.
    void DropCandidate();

    ConnectionManager* m_pManager;
    std::uint32_t m_uiCallID;
    Buffer* m_pRequest;
    Buffer* m_pAnswer;
    StationURLList m_urls;
    StationURLList::iterator m_itCurrent;
    EndPoint** m_ppSlot;
    // Held, and referenced by the job: its stream may let it go first.
    EndPoint* m_pCandidate = nullptr;
    Result m_outcome;
    // A peer's refusal of one of the URLs (the code of its reason), which
    // the caller hears instead of a bare failure when no URL connects.
    std::uint32_t m_uiRefusal = 0;
    std::uint32_t m_uiPerURLTimeout;
    bool m_bTechniqueTried = false;
    std::uint32_t m_uiURLRetries = 0;
};

}  // namespace net
