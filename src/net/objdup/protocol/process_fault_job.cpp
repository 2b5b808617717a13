/*
 * Works through the objects a failed station leaves behind, as a job that can suspend itself and
 * resume. Queue starts it, and each run of ExecuteInCore loops: it drives the current recovery
 * records as far as they go, drops the finished ones, and calls CollectObjects for the next group
 * once the list is empty. ProcessFault turns an object either into a record or into an immediate
 * removal. The records in m_lRecords are owned by the job across runs, so code that empties the
 * list has to delete them.
 */
#include "net/objdup/protocol/process_fault_job.h"

#include <set>

#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/object_fault_recovery.h"
#include "net/objdup/objects/promotion_referee.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/scheduler.h"

namespace net {

JobProcessFault::JobProcessFault(DOHandle station) : ContextJob("JobProcessFault"), m_uiStation(station)
{
    m_refFaultyStation.AssignHandle(station);
}

JobProcessFault::~JobProcessFault()
{
    for (ObjectFaultRecovery* record : m_lRecords)
        delete record;
}

void JobProcessFault::ReleaseCoreResources()
{
    for (ObjectFaultRecovery* record : m_lRecords)
        delete record;
    // Emptied so that the destructor, which deletes whatever is still listed, does not free the
    // same records twice.
    m_lRecords.clear();
    m_refFaultyStation.Release();
}

void JobProcessFault::Queue(DOHandle station)
{
    Scheduler* scheduler = Scheduler::GetCurrent();
    if (!scheduler)
        return;
    auto* job = new JobProcessFault(station);
    if (!job->IsReady())
        job->SetDelayed(kNotReadyDelayMs);
    scheduler->Queue(job);
}

// True means there is nothing to do or no way to do it: the core is gone, no local station exists,
// the session is ending, or nothing is pending. ExecuteInCore therefore completes on true, while
// Queue delays the first run on false.
bool JobProcessFault::IsReady() const
{
    DOCore* core = GetCore();
    if (!core || core->IsTerminated())
        return true;
    DOCore::Scope scope(core);
    // A failed station taken out of the store (only references keep it)
    // is known no more; the objects it mastered still need this job.
    Station* failed = Station::Find(m_uiStation);
    // The store is walked for orphans only if the failed station is no longer found as a
    // constructed object.
    bool pending = (failed && failed->HasFlags(DuplicatedObject::FlagConstructed)) || HasOrphans();
    return !Station::GetLocalStation() || !pending || Session::GetSessionState() == Session::kStateEnding;
}

bool JobProcessFault::HasOrphans() const
{
    DOCore* core = GetCore();
    if (!core || !core->GetStore())
        return false;
    // Stations are not counted, nor are objects still under construction or already being
    // destroyed.
    for (DuplicatedObject* object : core->GetStore()->Snapshot(ObjectStore::AllObjects))
        if (object->GetMasterStation() == m_uiStation && !object->IsAStation() &&
            object->HasFlags(DuplicatedObject::FlagConstructed) &&
            !object->HasFlags(DuplicatedObject::FlagBeingDestroyed))
            return true;
    return false;
}

void JobProcessFault::ProcessFault(DuplicatedObject* object)
{
    if (!object)
        return;
    // The layer's own objects (the id generators among them) find a new
    // master; without them the session could hand out no more ids.
    if (object->IsWellKnownOrStation() || IsCoreClassHandle(object->GetHandle())) {
        // Start only begins the recovery; ExecuteInCore steps the record later and deletes it once
        // it is complete.
        auto* record = new ObjectFaultRecovery;
        record->Start(object);
        m_lRecords.push_back(record);
        return;
    }
    // Objects of the application go with their master.
    RemoveFromStoreOperation operation(Station::GetLocalStationHandle(), object, false, false);
    object->ProcessOperation(operation);
}

// Picks one group per call. If the failed station mastered the referee, two objects and one
// station, and each recovery gives its object a new master, three calls take the referee, then the
// two objects, then the station. False ends the job.
bool JobProcessFault::CollectObjects()
{
    DOCore* core = GetCore();
    if (!core || core->IsShuttingDown() || !core->GetStore())
        return false;
    std::vector<DuplicatedObject*> taken;
    DuplicatedObject* referee = core->GetStore()->Find(PromotionReferee::GetRefereeHandle());
    if (referee && referee->GetMasterStation() == m_uiStation) {
        taken.push_back(referee);
    } else {
        std::vector<DuplicatedObject*> stations;
        for (DuplicatedObject* object : core->GetStore()->Snapshot(ObjectStore::AllObjects)) {
            if (object->GetMasterStation() != m_uiStation || object->HasFlags(DuplicatedObject::FlagBeingDestroyed) ||
                !object->HasFlags(DuplicatedObject::FlagConstructed))
                continue;
            (object->IsAStation() ? stations : taken).push_back(object);
        }
        if (taken.empty())
            taken = stations;
    }
    // Done after the walk, because ProcessFault may take objects out of the store.
    for (DuplicatedObject* object : taken)
        ProcessFault(object);
    return !taken.empty();
}

void JobProcessFault::ExecuteInCore()
{
    CoreLock lock;
    if (GetExecutionCount() == 0) {
        // Calls waiting for the station will not be answered.
        if (Station::Find(m_uiStation) && GetCore()->GetProtocol())
            GetCore()->GetProtocol()->GetCallRegister().QueueCancelCallToStation(m_uiStation);
    }
    // An object whose change of master is refused keeps its failed master:
    // it is not taken up again.
    for (int rounds = 0; rounds < 64; ++rounds) {
        // Asked again each round, since the previous one may have dealt with the last orphan.
        if (IsReady()) {
            for (ObjectFaultRecovery* record : m_lRecords)
                delete record;
            m_lRecords.clear();
            Complete();
            return;
        }
        for (ObjectFaultRecovery* record : m_lRecords)
            while (record->Step()) {
            }
        for (auto it = m_lRecords.begin(); it != m_lRecords.end();) {
            if ((*it)->IsComplete()) {
                delete *it;
                it = m_lRecords.erase(it);
            } else {
                ++it;
            }
        }
        // An unfinished record holds back the next group; the job keeps its list and steps it
        // again after the delay.
        if (!m_lRecords.empty()) {
            SetDelayed(kRetryDelayMs);
            return;
        }
        if (!CollectObjects()) {
            Complete();
            return;
        }
    }
    // After 64 rounds the job gives up the core lock and continues in a later run.
    SetDelayed(kRetryDelayMs);
}

}  // namespace net
