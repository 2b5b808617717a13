// The per-context core of the duplicated-object layer: the object store, the
// protocol with its call register, the request broker, the approval hooks,
// the bundling settings and the state of the whole core. Code reaches the
// core of its context through DOCore::GetInstance; a Scope makes another
// core current on the calling thread (jobs do it for the core they belong
// to), so that several stations can live in one process.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "net/objdup/operations/operation.h"
#include "net/runtime/do_ref.h"
#include "net/runtime/net_string.h"
#include "net/runtime/system_component.h"
#include "net/runtime/time_value.h"

namespace net {

class Buffer;
class ConnectionManager;
class ContextJob;
class DOSubset;
class ExtensionRegistry;
class Job;
class PRUDPStream;
class SessionDescription;
class StationManager;
class Message;
class MigrationProtocol;
class ObjDupProtocol;
class ObjectStore;
class ProtocolRequestBroker;

struct BundlingSettings {
    // Bit 0: messages without send flag 1 go through a station's first bundle
    // too.
    std::uint32_t flags = 1;
    std::uint32_t maxDelay = 75;  // ms a first message may wait
    std::uint32_t maxSize = 0xFFFFFFFFu;
    std::uint32_t enabled = 0;
};

class OperationApproval {
public:
    using ApprovalCallback = bool (*)(Operation& operation);
    using DenialCallback = void (*)(Operation& operation);

    // Local operations pass when approveLocal is set; otherwise the callback
    // decides (no callback: approved). A refusal is traced, marked and told
    // to the denial callback.
    bool Approve(Operation& operation);

    ApprovalCallback m_pfnApproval = nullptr;
    DenialCallback m_pfnDenial = nullptr;
    std::uint8_t m_byApproveLocal = 1;
};

// A component whose state the rest of the layer tests.
class ComponentState : public SystemComponent {
public:
    static const ClassRecord s_class;
    explicit ComponentState(const char* name) : SystemComponent(name) {}
    const char* GetClassNameString() const override { return "ComponentState"; }
    bool IsAKindOf(const ClassRecord* record) const override;
};

// What the station manager does for the pipeline and the protocol: connect a
// station on demand, and hold work back while its connection is made.
class StationConnections {
public:
    enum Status : std::uint32_t { Connected = 0, Failed = 1, Connecting = 2 };
    virtual ~StationConnections() = default;
    virtual std::uint32_t ConnectStation(DOHandle station) = 0;
    // Takes the operation over and runs it once the station is connected.
    virtual void DeferOperation(DOHandle station, Operation* operation) = 0;
    // The waiting job is made ready once the station is connected.
    virtual void DeferJob(DOHandle station, Job* job) = 0;
};

// A transform or a count on every message buffer a station sends (in the
// order the filters were added) and receives (in the reverse order); a
// filter that answers false drops the buffer.
class MessageFilter {
public:
    virtual ~MessageFilter() = default;
    virtual bool Outgoing(Buffer& buffer) = 0;
    virtual bool Incoming(Buffer& buffer) = 0;
};

// Counts the buffers and bytes that pass, each way.
class TrafficCounterFilter : public MessageFilter {
public:
    bool Outgoing(Buffer& buffer) override;
    bool Incoming(Buffer& buffer) override;
    std::uint64_t GetSentMessages() const { return m_uiSentMessages; }
    std::uint64_t GetSentBytes() const { return m_uiSentBytes; }
    std::uint64_t GetReceivedMessages() const { return m_uiReceivedMessages; }
    std::uint64_t GetReceivedBytes() const { return m_uiReceivedBytes; }

private:
    std::atomic<std::uint64_t> m_uiSentMessages{0};
    std::atomic<std::uint64_t> m_uiSentBytes{0};
    std::atomic<std::uint64_t> m_uiReceivedMessages{0};
    std::atomic<std::uint64_t> m_uiReceivedBytes{0};
};

// The identification a local station carries.
struct StationIdentificationRecord {
    String m_strIdentificationToken;
    String m_strProcessName;
    std::uint32_t m_uiProcessType = 0;
    std::uint32_t m_uiProductVersion = 0;
};

class DOCore {
public:
    enum Registration { RegisterInContext, Unregistered };
    // Told of every operation an announcing caller starts (phase 0) and ends
    // (phase 1).
    using ApplicationCallback = void (*)(Operation& operation, std::uint32_t phase);

    // An unregistered core is reached only through a Scope.
    explicit DOCore(Registration registration = RegisterInContext);
    virtual ~DOCore();
    DOCore(const DOCore&) = delete;
    DOCore& operator=(const DOCore&) = delete;

    // The calling thread's current core: a Scope's, else the context's.
    static DOCore* GetInstance();
    static std::uint32_t GetLiveCount();
    // The jobs made in this core, told when it goes.
    // False while the core is being destroyed: a job made then (by an
    // object the teardown lets go) has no core to run in.
    bool AttachJob(ContextJob* job);
    static void DetachJob(ContextJob* job);
    static DOCore* CoreOfJob(const ContextJob* job);

    class Scope {
    public:
        explicit Scope(DOCore* core);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        DOCore* m_pPrevious;
    };

    ObjectStore* GetStore() const { return m_pStore; }
    ObjDupProtocol* GetProtocol() const { return m_pProtocol; }
    ProtocolRequestBroker* GetBroker() const { return m_pBroker; }
    MigrationProtocol* GetMigrationProtocol() const { return m_pMigration; }
    OperationApproval& GetApproval() { return m_approval; }
    BundlingSettings& GetBundlingSettings() { return m_bundling; }
    StationIdentificationRecord& GetIdentification() { return m_identification; }
    OperationStack& GetOperationStack() { return m_operationStack; }
    PeriodTimer& GetWaterMarkPeriod() { return m_waterMarkPeriod; }
    ComponentState* GetJoinProcessing() const { return m_pJoinProcessing; }
    ComponentState* GetFaultProcessing() const { return m_pFaultProcessing; }
    ComponentState* GetStateComponent() const { return m_pState; }

    // The state of the whole core, on "DOCore state".
    void SetReady();
    void SetTerminating();
    void SetTerminated();
    bool IsTerminated() const;
    bool IsCorrupted() const;
    bool IsShuttingDown() const;
    // The process performance counter that counts corruption reports.
    static constexpr std::uint32_t kCorruptionCounter = 4;
    void ReportCorruption();
    void ClearOnFault(std::uint32_t flag);

    DOHandle GetLocalStationHandle() const { return m_uiLocalStation; }
    void SetLocalStationHandle(DOHandle handle) { m_uiLocalStation = handle; }
    // The session state value of the context (mirrors the session object's).
    std::uint32_t GetSessionState() const { return m_uiSessionState; }
    void SetSessionState(std::uint32_t state) { m_uiSessionState = state; }

    // The callbacks that bracket every operation of the pipeline, by priority
    // (-1024..1024; -512, 0 and 512 are never called).
    OperationObserverList& GetOperationCallbacks() { return m_callbacks; }
    void SetApplicationCallback(ApplicationCallback callback) { m_pfnApplication = callback; }
    // Sends an action of a master to its duplication set instead of the
    // object doing it station by station; false when it could not.
    using SendHook = bool (*)(DuplicatedObject& object, Message& message, const std::vector<DOHandle>& stations);
    void SetSendHook(SendHook hook) { m_pfnSendHook = hook; }
    SendHook GetSendHook() const { return m_pfnSendHook; }
    // The filters are the caller's; they run under the core lock.
    void AddMessageFilter(MessageFilter* filter);
    void RemoveMessageFilter(MessageFilter* filter);
    // False when a filter dropped the buffer.
    bool FilterOutgoing(Buffer& buffer);
    bool FilterIncoming(Buffer& buffer);
    ApplicationCallback GetApplicationCallback() const { return m_pfnApplication; }
    // The operations the pipeline is running now, innermost last.
    std::vector<Operation*>& GetRunningOperations() { return m_vRunning; }

    StationConnections* GetStationConnections() const { return m_pConnections; }
    void SetStationConnections(StationConnections* connections) { m_pConnections = connections; }
    StationManager* GetStationManager() const { return m_pStationManager; }
    ConnectionManager* GetConnectionManager() const { return m_pConnectionManager; }
    PRUDPStream* GetStream() const { return m_pStream; }
    // The stream of the stations on the network's transport: registered as
    // stream type 1 id 1, with the default port open (any free port when it
    // is taken). False without a network.
    bool StartTransport();
    void StopTransport();
    bool IsTransportStarted() const { return m_bTransportStarted; }
    std::uint16_t GetPort() const { return m_uiPort; }
    // Opens the default port besides the core's own, once; true when the
    // core listens on it (also when it is the core's own port).
    bool ListenOnWellKnown();
    bool IsListeningOnWellKnown() const;
    DOSubset* GetUserDOs() const { return m_pUserDOs; }
    ExtensionRegistry* GetDiscovery() const { return m_pDiscovery; }
    SessionDescription* GetLocalDescription() const { return m_pDescription; }

    // What a new session makes besides the session and the referee (the
    // id generators, the clock), in registration order.
    using ObjectCreator = bool (*)();
    void AddObjectCreator(ObjectCreator creator);
    void RemoveObjectCreator(ObjectCreator creator);
    bool RunObjectCreators();
    // Told of every station created here (by the session).
    class StationObserver* GetStationObserver() const { return m_pStationObserver; }
    void SetStationObserver(class StationObserver* observer) { m_pStationObserver = observer; }

    void StartCallExpiryCheck();
    void StopCallExpiryCheck();
    // Bundling on sends bundles that are due from a periodic job too, so that
    // the last messages of a burst never wait for the next one.
    void SetBundlingEnabled(bool enabled);
    void OnFlushJobDone() { m_bFlushJobQueued = false; }

private:
    bool m_bRegistered = false;
    OperationApproval m_approval;
    BundlingSettings m_bundling;
    StationIdentificationRecord m_identification;
    ObjectStore* m_pStore = nullptr;
    ObjDupProtocol* m_pProtocol = nullptr;
    ProtocolRequestBroker* m_pBroker = nullptr;
    MigrationProtocol* m_pMigration = nullptr;
    ComponentState* m_pJoinProcessing = nullptr;
    ComponentState* m_pState = nullptr;
    ComponentState* m_pFaultProcessing = nullptr;
    OperationStack m_operationStack;
    OperationObserverList m_callbacks;
    ApplicationCallback m_pfnApplication = nullptr;
    SendHook m_pfnSendHook = nullptr;
    std::vector<MessageFilter*> m_vFilters;
    std::vector<Operation*> m_vRunning;
    StationConnections* m_pConnections = nullptr;
    StationManager* m_pStationManager = nullptr;
    ConnectionManager* m_pConnectionManager = nullptr;
    PRUDPStream* m_pStream = nullptr;
    bool m_bTransportStarted = false;
    std::uint16_t m_uiPort = 0;
    std::uint16_t m_uiWellKnownPort = 0;  // opened after another station left
    DOSubset* m_pUserDOs = nullptr;
    ExtensionRegistry* m_pDiscovery = nullptr;
    SessionDescription* m_pDescription = nullptr;
    std::vector<ObjectCreator> m_vCreators;
    class StationObserver* m_pStationObserver = nullptr;
    PeriodTimer m_waterMarkPeriod;
    OperationObserver* m_pMarksObserver = nullptr;
    bool m_bFlushJobQueued = false;
    std::vector<ContextJob*> m_vJobs;
    bool m_bDestroying = false;  // under the jobs lock
    DOHandle m_uiLocalStation = 0;
    std::uint32_t m_uiSessionState = 0;
};

}  // namespace net
