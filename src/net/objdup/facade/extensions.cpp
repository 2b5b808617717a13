/*
 * Adds optional components to the Core's groups and keeps objects duplicated across stations. An
 * operation that may call for new duplicates reaches GlobalDiscoveryRule::OnOperation, which only
 * queues a job. The job looks the handle up again under the core lock and then issues one
 * ChangeDupSetOperation for each pair of object and station still missing. The adapter extension
 * runs posted items in order, with a mutex of its own around the queue. The Register methods need
 * the Core's groups to exist already and return false otherwise.
 */
#include "net/objdup/facade/extensions.h"

#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/facade/session_clock.h"
#include "net/objdup/jobs/context_job.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/runtime/core.h"
#include "net/runtime/instance_table.h"
#include "net/runtime/log.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

SystemComponent* groupNamed(const char* name)
{
    Core* core = Core::GetInstance();
    SystemComponentGroup* top = core ? core->GetSystemComponents() : nullptr;
    return top ? top->FindMember(name) : nullptr;
}

TimeValue clockTime()
{
    return SessionClock::GetSessionTime();
}

std::uint32_t clockTimeForLog()
{
    return static_cast<std::uint32_t>(SessionClock::GetSessionTime());
}

// The rule's work runs after the operation that called for it.
class JobApplyDiscovery : public ContextJob {
public:
    // The job keeps the handle rather than a pointer, because the object may leave the store
    // before the job runs.
    JobApplyDiscovery(DOHandle handle, bool station)
        : ContextJob("GlobalDiscovery"), m_uiHandle(handle), m_bStation(station)
    {
    }
    void ExecuteInCore() override
    {
        CoreLock lock;
        DOCore* core = GetCore();
        // Whatever has gone or is shutting down by now makes the job do nothing, but it still
        // completes.
        if (core && !core->IsShuttingDown() && core->GetStore()) {
            DuplicatedObject* object = core->GetStore()->Find(m_uiHandle);
            if (object && m_bStation && object->IsAStation())
                GlobalDiscoveryRule::DuplicateOnStation(*static_cast<Station*>(object));
            else if (object && !m_bStation)
                GlobalDiscoveryRule::DuplicateObject(*object);
        }
        Complete();
    }

private:
    DOHandle m_uiHandle;
    bool m_bStation;
};

void queueDiscovery(DOHandle handle, bool station)
{
    // Without a current scheduler the request is dropped.
    if (Scheduler* scheduler = Scheduler::GetCurrent())
        scheduler->Queue(new JobApplyDiscovery(handle, station));
}

}  // namespace

AdapterExtension::AdapterExtension() : SystemComponent("Adapter extension") {}

AdapterExtension::~AdapterExtension()
{
    // Items that never ran still hold the reference Post took.
    for (AdapterWorkItem* item : m_dItems)
        item->ReleaseRef();
    // Only the registered instance clears the entry, so destroying another one leaves the
    // registration alone.
    if (InstanceTable::GetEntry(InstanceTable::KindAdapter) == this)
        InstanceTable::ClearEntry(InstanceTable::KindAdapter);
}

AdapterExtension* AdapterExtension::GetInstance()
{
    return static_cast<AdapterExtension*>(InstanceTable::GetEntry(InstanceTable::KindAdapter));
}

bool AdapterExtension::Register()
{
    Core* core = Core::GetInstance();
    if (GetInstance() || !core || !core->GetSystemComponents())
        return false;
    auto* extension = new AdapterExtension;
    InstanceTable::SetEntry(extension, InstanceTable::KindAdapter);
    core->GetSystemComponents()->Add(extension);
    return true;
}

bool AdapterExtension::Post(AdapterWorkItem* item)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bClosing || !item)
        return false;
    // Taken before the item can be seen by Process, which gives the reference back after running
    // it.
    item->AcquireRef();
    m_dItems.push_back(item);
    return true;
}

bool AdapterExtension::Process()
{
    for (;;) {
        AdapterWorkItem* item = nullptr;
        {
            // The lock covers only the removal. Execute runs without it, so an item may post
            // another one, which this same loop then picks up; holding the mutex there would
            // deadlock.
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_dItems.empty())
                return true;
            item = m_dItems.front();
            m_dItems.pop_front();
        }
        item->Execute();
        item->ReleaseRef();
    }
}

std::size_t AdapterExtension::GetPendingCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dItems.size();
}

bool AdapterExtension::BeginTermination()
{
    {
        // Setting the flag under the lock splits the posts cleanly: one made earlier is in the
        // queue and is run by Process below, a later one is refused. The guard must end before
        // Process locks the same mutex.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bClosing = true;
    }
    return Process();
}

SessionClockExtension::SessionClockExtension() : SystemComponent("SessionClock extension") {}

bool SessionClockExtension::BeginInitialization()
{
    return SessionClock::IsClockSynchronised();
}

bool SessionClockExtension::EndInitialization()
{
    return SessionClock::IsClockSynchronised();
}

bool SessionClockExtension::BeginTermination()
{
    // The entry is found by function address, so this must be the function that Register added.
    Session::RemoveRegisteredEntries(&SessionClock::CreateForSession);
    return true;
}

bool SessionClockExtension::Register()
{
    auto* group = dynamic_cast<ComponentGroup*>(groupNamed("Session"));
    DOCore* core = DOCore::GetInstance();
    if (!group || !core)
        return false;
    // Nothing is created or installed until both the group and the core are found, so a failed
    // registration leaves no trace.
    auto* extension = new SessionClockExtension;
    group->Add(extension);
    DuplicatedObject::SetSessionTimeSource(&clockTime);
    EntryFormatter::SetSessionTimeSource(&clockTimeForLog);
    Session::AddRegisteredEntry(&SessionClock::CreateForSession);
    return true;
}

bool GlobalDiscoveryRule::IsEligible(DuplicatedObject& object)
{
    // An object on its way out must not be spread further, and one mastered elsewhere is not for
    // this station to duplicate.
    return object.IsPublished() && object.HasFlags(DuplicatedObject::FlagConstructed) &&
           !object.HasFlags(DuplicatedObject::FlagRemovalPending) &&
           !object.HasFlags(DuplicatedObject::FlagBeingDestroyed) && object.IsADuplicationMaster();
}

void GlobalDiscoveryRule::DuplicateOnStation(Station& station)
{
    DOCore* core = DOCore::GetInstance();
    DOHandle handle = PublishedHandleOrZero(station.GetHandle());
    if (!core || !core->GetStore() || station.IsLocal() || !handle)
        return;
    // A snapshot, because the operations processed in the loop may change the store.
    for (DuplicatedObject* object : core->GetStore()->Snapshot(ObjectStore::Masters)) {
        // Skipping objects that already have the station lets the rule run repeatedly for one
        // station without issuing the same change twice.
        if (object == &station || !IsEligible(*object) || object->IsInDuplicationSet(handle) ||
            !station.AcceptsObject(*object))
            continue;
        // The operation lives on the stack, so it ends with this pass of the loop.
        ChangeDupSetOperation add(Station::GetLocalStationHandle(), object, handle, true);
        object->ProcessOperation(add);
    }
}

void GlobalDiscoveryRule::DuplicateObject(DuplicatedObject& object)
{
    DOCore* core = DOCore::GetInstance();
    if (!core || !core->GetStore() || !IsEligible(object))
        return;
    for (DuplicatedObject* other : core->GetStore()->StationsSnapshot()) {
        if (!other->IsAStation())
            continue;
        auto* station = static_cast<Station*>(other);
        DOHandle handle = PublishedHandleOrZero(station->GetHandle());
        // The object can itself be a station, which must not be paired with itself.
        if (station == &object || station->IsLocal() || !handle || object.IsInDuplicationSet(handle) ||
            !station->AcceptsObject(object))
            continue;
        ChangeDupSetOperation add(Station::GetLocalStationHandle(), &object, handle, true);
        object.ProcessOperation(add);
    }
}

void GlobalDiscoveryRule::OnOperation(Operation& operation)
{
    std::uint32_t type = operation.GetType();
    // Other operations create no new pairing of object and station.
    if (type != Operation::AddToStore && type != Operation::UpdateDataSet &&
        type != Operation::ChangeMasterStation && type != Operation::FaultRecovery)
        return;
    DuplicatedObject* target = operation.GetTarget();
    if (!target || !target->IsPublished())
        return;
    DOHandle handle = target->GetHandle();
    // A remote station is matched against the objects mastered here after each of the four
    // operations, since a data update can change what it accepts. For other targets an update is
    // ignored below: UpdateDataSet on a remote station queues a job, on an ordinary object it
    // queues none.
    if (target->IsAStation() && !static_cast<Station*>(target)->IsLocal()) {
        queueDiscovery(handle, true);
        return;
    }
    if ((type == Operation::AddToStore || type == Operation::ChangeMasterStation ||
         type == Operation::FaultRecovery) &&
        target->IsADuplicationMaster())
        queueDiscovery(handle, false);
}

GlobalDiscoveryExtension::GlobalDiscoveryExtension() : SystemComponent("GlobalDiscovery extension") {}

GlobalDiscoveryExtension::~GlobalDiscoveryExtension()
{
    // Covers an extension destroyed without BeginTermination. The rule is a member, so the core
    // must not keep its address any longer than this object lives.
    if (m_bInstalled)
        if (DOCore* core = DOCore::GetInstance())
            core->GetOperationCallbacks().Remove(&m_rule);
}

bool GlobalDiscoveryExtension::BeginInitialization()
{
    // The flag stops a repeated initialization from adding the rule twice.
    if (!m_bInstalled)
        if (DOCore* core = DOCore::GetInstance()) {
            core->GetOperationCallbacks().Add(&m_rule, GlobalDiscoveryRule::kPriority);
            m_bInstalled = true;
        }
    return true;
}

bool GlobalDiscoveryExtension::BeginTermination()
{
    if (m_bInstalled)
        if (DOCore* core = DOCore::GetInstance()) {
            core->GetOperationCallbacks().Remove(&m_rule);
            m_bInstalled = false;
        }
    return true;
}

bool GlobalDiscoveryExtension::Register()
{
    auto* group = dynamic_cast<ComponentGroup*>(groupNamed("DOCore"));
    if (!group)
        return false;
    group->Add(new GlobalDiscoveryExtension);
    return true;
}

bool GlobalDiscoveryExtension::IsActive()
{
    auto* group = dynamic_cast<ComponentGroup*>(groupNamed("DOCore"));
    // The name must match the one given to the constructor, or the rule would be reported as not
    // in force.
    auto* extension =
        group ? dynamic_cast<GlobalDiscoveryExtension*>(group->FindMember("GlobalDiscovery extension")) : nullptr;
    return extension && extension->m_bInstalled;
}

}  // namespace net
