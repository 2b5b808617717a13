/*
 * Builds and tears down the core of the duplicated-object layer and finds the one a thread is
 * working in. A Scope puts a core into a thread-local slot that GetInstance reads before the
 * instance table, and CurrentStore sends the runtime's object lookups to the store of the core
 * found that way. The constructor wires the parts together inside such a Scope; the destructor
 * first cuts queued jobs loose, then releases the parts. Transport, message filters and bundling
 * work on the built core under the core lock, and StartTransport has to succeed before
 * ListenOnWellKnown can open its extra port.
 */
#include "net/objdup/core/do_core.h"

#include <atomic>
#include <mutex>
#include <set>

#include "net/objdup/connections/connection_manager.h"
#include "net/objdup/connections/station_manager.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/session/do_subset.h"
#include "net/objdup/session/session_description.h"
#include "net/runtime/extension_registry.h"
#include "net/runtime/globals.h"
#include "net/transport/network.h"
#include "net/transport/prudp_stream.h"
#include "net/transport/udp_transport.h"
#include "net/objdup/jobs/context_job.h"
#include "net/objdup/objects/estimates.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/protocol/migration_protocol.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/buffer.h"
#include "net/runtime/core.h"
#include "net/runtime/instance_table.h"
#include "net/runtime/log.h"
#include "net/runtime/result.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

thread_local DOCore* scopedCore = nullptr;
// The core this thread deleted last: a scope that ends inside the job that
// deleted it does not make it current again.
thread_local DOCore* deletedCore = nullptr;

// Guards which core a job belongs to.
std::mutex& jobsLock()
{
    // Built on first use, so the lock is there even for a caller that runs during static
    // initialisation.
    static std::mutex lock;
    return lock;
}

struct LiveCores {
    std::mutex lock;
    std::set<DOCore*> cores;
    // Made with the first live core and deleted with the last, under the lock above.
    ErrorFacility* facility = nullptr;
};

LiveCores& liveCores()
{
    static LiveCores live;
    return live;
}

// The runtime's references resolve through the store of the current core.
class CurrentStore : public DOStore {
public:
    DORefTarget* FindObject(DOHandle handle) override
    {
        ObjectStore* store = Current();
        return store ? store->FindObject(handle) : nullptr;
    }
    void DeleteObject(DORefTarget* object) override
    {
        if (ObjectStore* store = Current())
            store->DeleteObject(object);
    }
    DOSelection* CreateSelection(std::uint32_t kind) override
    {
        ObjectStore* store = Current();
        return store ? store->CreateSelection(kind) : nullptr;
    }

private:
    static ObjectStore* Current()
    {
        // Looked up again on each call, so one registered store object serves several cores: the
        // same handle resolves in A's store inside A's Scope and in B's store inside B's. Null
        // without a core, and also while a core has no store yet or no longer has one.
        DOCore* core = DOCore::GetInstance();
        return core ? core->GetStore() : nullptr;
    }
};

CurrentStore currentStore;

}  // namespace

const ClassRecord ComponentState::s_class = {"ComponentState", &SystemComponent::s_class};

bool ComponentState::IsAKindOf(const ClassRecord* record) const
{
    return record == &s_class || SystemComponent::IsAKindOf(record);
}

bool OperationApproval::Approve(Operation& operation)
{
    if (m_byApproveLocal && operation.IsFromLocalStation())
        return true;
    if (!m_pfnApproval || m_pfnApproval(operation))
        return true;
    TraceLog& trace = TraceLog::GetInstance();
    if (trace.GetThreshold() < 4)
        trace.Trace(LogWarning, "%s", "An operation has been denied.");
    operation.TraceEvent(Operation::NoticeDenied);
    operation.MarkDenied();
    // Called after MarkDenied, so the callback gets an operation that already carries its denial.
    if (m_pfnDenial)
        m_pfnDenial(operation);
    return false;
}

DOCore::Scope::Scope(DOCore* core) : m_pPrevious(scopedCore)
{
    scopedCore = core;
}

DOCore::Scope::~Scope()
{
    // Scopes nest: entering A, then B, makes B current, and leaving B brings A back. If this
    // thread deleted A in between, the slot becomes null and GetInstance falls back to the
    // instance table.
    scopedCore = m_pPrevious == deletedCore ? nullptr : m_pPrevious;
}

DOCore* DOCore::GetInstance()
{
    if (scopedCore)
        return scopedCore;
    return static_cast<DOCore*>(InstanceTable::GetEntry(InstanceTable::KindDOCore));
}

std::uint32_t DOCore::GetLiveCount()
{
    LiveCores& live = liveCores();
    std::lock_guard<std::mutex> guard(live.lock);
    return static_cast<std::uint32_t>(live.cores.size());
}

bool DOCore::AttachJob(ContextJob* job)
{
    std::lock_guard<std::mutex> guard(jobsLock());
    // The flag and the list change under one lock, so a job is either in the list the destructor
    // swaps out or refused here; it cannot slip in between.
    if (m_bDestroying)
        return false;
    m_vJobs.push_back(job);
    return true;
}

void DOCore::DetachJob(ContextJob* job)
{
    std::lock_guard<std::mutex> guard(jobsLock());
    DOCore* core = job->m_pCore;
    job->m_pCore = nullptr;
    // Null when the destructor has already dropped the job, or on a second call; there is no list
    // left to search then.
    if (!core)
        return;
    for (auto it = core->m_vJobs.begin(); it != core->m_vJobs.end(); ++it) {
        if (*it == job) {
            core->m_vJobs.erase(it);
            break;
        }
    }
}

DOCore* DOCore::CoreOfJob(const ContextJob* job)
{
    std::lock_guard<std::mutex> guard(jobsLock());
    return job->m_pCore;
}

DOCore::DOCore(Registration registration)
{
    // A new core can be allocated at the address of the one deleted last. Without this reset a
    // Scope would take the new core for the dead one and not restore it.
    if (deletedCore == this)
        deletedCore = nullptr;
    // The answer is kept because the destructor may clear the table entry only if this core set
    // it.
    if (registration == RegisterInContext)
        m_bRegistered = InstanceTable::SetEntry(this, InstanceTable::KindDOCore);
    {
        LiveCores& live = liveCores();
        std::lock_guard<std::mutex> guard(live.lock);
        live.cores.insert(this);
        if (live.cores.size() == 1) {
            live.facility = new ErrorFacility(3, kFacility3Texts, kFacility3TextCount);
            DOStore::SetCurrent(&currentStore);
        }
    }
    // Current before any part is built, so that a part asking GetInstance during its construction
    // gets this core, even when it is unregistered.
    Scope scope(this);
    m_uiLocalStation = 0;
    m_pStore = new ObjectStore;
    m_pProtocol = new ObjDupProtocol(this);
    m_pBroker = new ProtocolRequestBroker;
    m_pMigration = new MigrationProtocol;
    // The link runs both ways: the migration protocol gets the broker, then the broker gets the
    // protocol. The destructor unregisters it before letting it go.
    m_pMigration->SetRequestBroker(m_pBroker);
    m_pBroker->RegisterProtocol(m_pMigration);
    m_pJoinProcessing = new ComponentState("Join processing");
    m_pFaultProcessing = new ComponentState("Fault processing");
    m_pState = new ComponentState("DOCore state");
    m_pMarksObserver = new StationUpdateMarksObserver;
    // The list holds a plain pointer to an observer the core owns, so the destructor removes it
    // from the list before deleting it.
    m_callbacks.Add(m_pMarksObserver, StationUpdateMarksObserver::kPriority);
    m_pStationManager = new StationManager;
    m_pConnectionManager = new StationConnectionManager(m_pProtocol);
    // Stations are connected on demand only over a transport; cores joined
    // by loopback end points are connected from the start.
    if (m_bRegistered)
        if (Network* network = Network::GetInstance())
            if (network->GetTransport()) {
                // Only made here; StartTransport opens a port and starts it. When this branch is
                // not taken, m_pStream stays null and StartTransport answers false.
                m_pStream = new PRUDPStream(1, network->GetTransport());
                m_pConnectionManager->RegisterEndPoint(m_pStream);
                m_pConnections = m_pStationManager;
            }
    m_pUserDOs = new DOSubset("UserDOs", DOSubset::CreateUserObjectsFilter());
    m_pDiscovery = new ExtensionRegistry;
    m_pDescription = new SessionDescription;
}

// Adding a creator again moves it to the end: with A and B listed, adding A gives B, A, which is
// the order RunObjectCreators calls them in.
void DOCore::AddObjectCreator(ObjectCreator creator)
{
    // A second copy would create its object twice.
    RemoveObjectCreator(creator);
    m_vCreators.push_back(creator);
}

void DOCore::RemoveObjectCreator(ObjectCreator creator)
{
    std::erase(m_vCreators, creator);
}

bool DOCore::RunObjectCreators()
{
    Scope scope(this);
    bool ok = true;
    // A copy, so that a creator may add or remove creators without disturbing the loop.
    std::vector<ObjectCreator> creators = m_vCreators;
    for (ObjectCreator creator : creators)
        ok = creator() && ok;
    return ok;
}

bool DOCore::StartTransport()
{
    Scope scope(this);
    CoreLock lock;
    if (m_bTransportStarted)
        return true;
    if (!m_pStream)
        return false;
    UDPTransport* transport = m_pStream->GetTransport();
    std::uint16_t opened = 0;
    // The default port is tried first, then port 0 for any free one; opened receives the port
    // actually in use.
    if (!transport || (!transport->OpenPort(GetDefaultPort(), &opened, true, 0) &&
                       !transport->OpenPort(0, &opened, true, 0)))
        return false;
    if (!m_pStream->IsStarted() && !m_pStream->Start(1)) {
        // Undoes the open, so that a failed start leaves no port behind and a later call can begin
        // again.
        transport->ClosePort(opened);
        return false;
    }
    m_uiPort = opened;
    m_bTransportStarted = true;
    return true;
}

bool DOCore::ListenOnWellKnown()
{
    CoreLock lock;
    // This takes the core lock a second time on the same thread, so CoreLock has to stay
    // re-entrant.
    if (IsListeningOnWellKnown())
        return true;
    UDPTransport* transport = m_bTransportStarted && m_pStream ? m_pStream->GetTransport() : nullptr;
    std::uint16_t opened = 0;
    if (!transport || !GetDefaultPort() || !transport->OpenPort(GetDefaultPort(), &opened, false, 0))
        return false;
    m_uiWellKnownPort = opened;
    return true;
}

bool DOCore::IsListeningOnWellKnown() const
{
    CoreLock lock;
    // A default port of 0 has to be ruled out first: m_uiWellKnownPort is 0 while unopened and
    // would compare equal. When StartTransport fell back to another port, this is false until
    // ListenOnWellKnown opens the default one.
    return m_bTransportStarted && GetDefaultPort() &&
           (m_uiPort == GetDefaultPort() || m_uiWellKnownPort == GetDefaultPort());
}

void DOCore::StopTransport()
{
    Scope scope(this);
    CoreLock lock;
    if (!m_bTransportStarted)
        return;
    m_bTransportStarted = false;
    if (m_pStream) {
        // Stopped while its ports are still open, the reverse of the order in StartTransport.
        m_pStream->Stop();
        if (UDPTransport* transport = m_pStream->GetTransport()) {
            transport->ClosePort(m_uiPort);
            // Stays 0 when the core's own port is the default one, because ListenOnWellKnown then
            // returns early; so the same port is not closed twice.
            if (m_uiWellKnownPort)
                transport->ClosePort(m_uiWellKnownPort);
        }
    }
    m_uiPort = 0;
    m_uiWellKnownPort = 0;
}

DOCore::~DOCore()
{
    Scope scope(this);
    {
        // Jobs still queued let go of the objects first (the scheduler only
        // drops jobs under this lock), then never run here.
        CoreLock lock;
        std::vector<ContextJob*> jobs;
        {
            std::lock_guard<std::mutex> guard(jobsLock());
            // From here on AttachJob refuses new jobs, and the cleared m_pCore keeps a later
            // DetachJob away from this core's list.
            m_bDestroying = true;
            jobs.swap(m_vJobs);
            for (ContextJob* job : jobs)
                job->m_pCore = nullptr;
        }
        // Done after the jobs lock is released: AttachJob and DetachJob take that same
        // non-recursive mutex, so a release that reached either one would deadlock.
        for (ContextJob* job : jobs)
            job->ReleaseCoreResources();
        if (m_pProtocol)
            m_pProtocol->GetCallRegister().StopCheckExpiredCalls();
        // A corrupted core gets no orderly teardown: whatever still holds
        // the station manager sees it failed rather than waiting on it.
        if (IsCorrupted() && m_pStationManager)
            m_pStationManager->SetState(SystemComponent::Faulty, true);
    }
    if (m_pJoinProcessing)
        m_pJoinProcessing->ReleaseRef();
    if (m_pState)
        m_pState->ReleaseRef();
    if (m_pFaultProcessing)
        m_pFaultProcessing->ReleaseRef();
    if (m_pBroker && m_pMigration)
        m_pBroker->UnregisterProtocol(m_pMigration);
    if (m_pMigration)
        m_pMigration->ReleaseRef();
    if (m_pProtocol) {
        // Pending calls are cancelled while the protocol and the store both still exist.
        m_pProtocol->GetCallRegister().CancelAll();
        m_pProtocol->ReleaseRef();
    }
    delete m_pStore;
    // Cleared at once, so that the releases below get null from CurrentStore instead of a deleted
    // store.
    m_pStore = nullptr;
    // Not an owner: the constructor points it at the station manager, which is released next.
    m_pConnections = nullptr;
    if (m_pStationManager)
        m_pStationManager->ReleaseRef();
    m_pStationManager = nullptr;
    if (m_pUserDOs)
        m_pUserDOs->ReleaseRef();
    delete m_pDiscovery;
    if (m_pDescription)
        m_pDescription->ReleaseRef();
    if (m_pStream) {
        StopTransport();
        // Someone else may still hold the stream, so it loses its listener before the connection
        // manager goes.
        m_pStream->SetConnectionListener(nullptr);
        m_pStream->ReleaseRef();
        m_pStream = nullptr;
    }
    if (m_pConnectionManager)
        m_pConnectionManager->ReleaseRef();
    m_callbacks.Remove(m_pMarksObserver);
    delete m_pMarksObserver;
    if (m_pBroker)
        m_pBroker->ReleaseRef();
    {
        LiveCores& live = liveCores();
        std::lock_guard<std::mutex> guard(live.lock);
        live.cores.erase(this);
        // The last core takes the shared facility and the registered store with it; the next core
        // to be built sets both up again.
        if (live.cores.empty()) {
            delete live.facility;
            live.facility = nullptr;
            DOStore::SetCurrent(nullptr);
        }
    }
    if (m_bRegistered)
        InstanceTable::ClearEntry(InstanceTable::KindDOCore);
    // Set before the Scope opened at the top of this destructor ends. If the core was already
    // current when it was deleted, that Scope then leaves null in the slot rather than this
    // pointer.
    deletedCore = this;
}

void DOCore::SetReady()
{
    if (m_pState)
        m_pState->Initialize();
}

// A corrupted core stays corrupted: its end must not pass for an orderly one.
void DOCore::SetTerminating()
{
    if (m_pState && !IsCorrupted())
        m_pState->SetState(SystemComponent::Terminating, true);
}

void DOCore::SetTerminated()
{
    if (m_pState && !IsCorrupted())
        m_pState->SetState(SystemComponent::Terminated, true);
}

bool DOCore::IsTerminated() const
{
    return m_pState && m_pState->GetState() == SystemComponent::Terminated;
}

bool DOCore::IsCorrupted() const
{
    return m_pState && m_pState->GetState() == SystemComponent::Faulty;
}

bool DOCore::IsShuttingDown() const
{
    if (!m_pState)
        return false;
    // Read once, so that the three comparisons judge the same value even if the state changes
    // meanwhile.
    std::uint32_t state = m_pState->GetState();
    return state == SystemComponent::Terminating || state == SystemComponent::Terminated ||
           state == SystemComponent::Faulty;
}

void DOCore::ReportCorruption()
{
    TraceLog& trace = TraceLog::GetInstance();
    if (trace.GetThreshold() < 5)
        trace.Trace(LogError, "%s", "An error has been detected in the DOCore.");
    // Marked faulty before ClearOnFault, so that code reached through the store or the call
    // register already finds IsCorrupted true.
    if (m_pState)
        m_pState->SetState(SystemComponent::Faulty, true);
    ClearOnFault(1);
    PerfCounters::Increment(kCorruptionCounter);
}

void DOCore::ClearOnFault(std::uint32_t flag)
{
    if (m_pStore)
        m_pStore->ClearOnFault(flag);
    if (m_pProtocol)
        m_pProtocol->GetCallRegister().NotifyAll(flag);
}

namespace {

// Sends the stations' bundles while bundling is on; ends when it is off.
class JobFlushBundles : public ContextJob {
public:
    JobFlushBundles() : ContextJob("JobFlushBundles") {}
    void ExecuteInCore() override
    {
        CoreLock lock;
        DOCore* core = GetCore();
        if (!core || core->IsTerminated() || !core->GetBundlingSettings().enabled) {
            // Frees the slot, so that the next SetBundlingEnabled(true) queues a new job; with the
            // flag left set it would queue none. There is no core to tell once it has been
            // destroyed.
            if (core)
                core->OnFlushJobDone();
            Complete();
            return;
        }
        Station::FlushAll();
        // Read on each run, so a changed delay counts from the next round. A delay of 0 becomes 1,
        // which keeps the job from coming due again without any wait.
        std::uint32_t period = core->GetBundlingSettings().maxDelay;
        SetDelayed(period ? period : 1);
    }
};

}  // namespace

bool TrafficCounterFilter::Outgoing(Buffer& buffer)
{
    ++m_uiSentMessages;
    // The size is the one at this filter's place in the chain; what a later filter does to the
    // buffer is not counted.
    m_uiSentBytes += buffer.GetContentSize();
    return true;
}

bool TrafficCounterFilter::Incoming(Buffer& buffer)
{
    ++m_uiReceivedMessages;
    m_uiReceivedBytes += buffer.GetContentSize();
    return true;
}

void DOCore::AddMessageFilter(MessageFilter* filter)
{
    CoreLock lock;
    // Null is left out here because the filter loops call each entry without a test.
    if (filter)
        m_vFilters.push_back(filter);
}

void DOCore::RemoveMessageFilter(MessageFilter* filter)
{
    CoreLock lock;
    for (auto it = m_vFilters.begin(); it != m_vFilters.end(); ++it)
        if (*it == filter) {
            // Takes out the first match only, so a filter added twice stays in once.
            m_vFilters.erase(it);
            return;
        }
}

bool DOCore::FilterOutgoing(Buffer& buffer)
{
    CoreLock lock;
    // The first refusal ends the loop, and the filters after it do not see the buffer.
    for (MessageFilter* filter : m_vFilters)
        if (!filter->Outgoing(buffer))
            return false;
    return true;
}

bool DOCore::FilterIncoming(Buffer& buffer)
{
    CoreLock lock;
    // Backwards, so that transforms come off in the right order: with A then B applied on sending,
    // B's change is the outer one and has to be undone first.
    for (auto it = m_vFilters.rbegin(); it != m_vFilters.rend(); ++it)
        if (!(*it)->Incoming(buffer))
            return false;
    return true;
}

void DOCore::SetBundlingEnabled(bool enabled)
{
    CoreLock lock;
    m_bundling.enabled = enabled ? 1 : 0;
    if (!enabled) {
        Scope scope(this);
        // Sends what is waiting now. A job still queued is left alone and ends itself when it next
        // runs and finds bundling off.
        Station::FlushAll();
        return;
    }
    Scheduler* scheduler = Scheduler::GetCurrent();
    // Switching off and on again before the job has run keeps that job and adds no second one.
    // Without a scheduler the flag stays false, so a later call can still queue the job.
    if (m_bFlushJobQueued || !scheduler)
        return;
    // The job is made inside the Scope so that it belongs to this core, the one its GetCore has to
    // return.
    Scope scope(this);
    auto* job = new JobFlushBundles;
    m_bFlushJobQueued = true;
    job->SetDelayed(m_bundling.maxDelay ? m_bundling.maxDelay : 1);
    scheduler->Queue(job);
}

void DOCore::StartCallExpiryCheck()
{
    Scope scope(this);
    if (m_pProtocol)
        m_pProtocol->GetCallRegister().QueueCheckExpiredCalls();
}

void DOCore::StopCallExpiryCheck()
{
    Scope scope(this);
    if (m_pProtocol)
        m_pProtocol->GetCallRegister().StopCheckExpiredCalls();
}

}  // namespace net
