/*
 * Keeps, per station handle, a running job and at most one job queued behind it, and decides from
 * these records whether a request to connect or disconnect starts a job, joins one or is refused.
 * New jobs enter through SetJob, and OnJobComplete must follow for each, since it drops the
 * record's reference and hands the queued job to the scheduler. Work that needs a station is
 * attached to its connection job, if there is one. The same object stores URL lists by handle,
 * exchanges them as a table in a message and remembers departed stations.
 */
#include "net/objdup/connections/station_manager.h"

#include "net/objdup/calls/call_register.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/objdup/connections/station_jobs.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/objdup/protocol/participation_manager.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"
#include "net/transport/prudp_stream.h"

namespace net {

namespace {
// A station record is at least its handle and its URL count.
constexpr std::uint32_t kMinRecordSize = 8;

// Yields 0 when the message has no buffer or the read position is at or past the end, so the
// unsigned subtraction cannot wrap to a huge count.
std::uint32_t bytesLeft(Message& message)
{
    std::uint32_t size = message.GetBuffer() ? message.GetBuffer()->GetContentSize() : 0;
    return size > message.GetReadPosition() ? size - message.GetReadPosition() : 0;
}
}  // namespace

const ClassRecord StationManager::s_class = {"StationManager", &SystemComponent::s_class};

StationManager::StationManager() : SystemComponent("StationManager")
{
    Initialize();
}

StationManager::~StationManager()
{
    m_lDeparted.clear();
    // Each filled slot owns one reference to its job, separate from the one the scheduler was
    // given.
    for (auto& [handle, record] : m_mapStations) {
        if (record.current)
            record.current->ReleaseRef();
        if (record.next)
            record.next->ReleaseRef();
    }
    m_mapStations.clear();
    for (auto& [handle, job] : m_mapWaiting)
        job->ReleaseRef();
    m_mapURLs.clear();
}

bool StationManager::IsAKindOf(const ClassRecord* record) const
{
    return record == &s_class || SystemComponent::IsAKindOf(record);
}

StationManager* StationManager::GetInstance()
{
    DOCore* core = DOCore::GetInstance();
    return core ? core->GetStationManager() : nullptr;
}

void StationManager::OnStateChange(std::uint32_t state)
{
    if (state != TerminatingInUse)
        return;
    DOCore* core = DOCore::GetInstance();
    if (!core || !core->GetProtocol() || !core->GetStore())
        return;
    CallRegister& calls = core->GetProtocol()->GetCallRegister();
    // Only the running job is looked at: one in the next slot has not been handed to the scheduler
    // yet.
    for (auto& [handle, record] : m_mapStations)
        if (record.current && record.current->GetKind() == StationJob::KindConnect)
            calls.CancelCallToStation(handle);
    // Stations still being fetched are covered as well, whether or not a connection job exists for
    // them.
    for (DuplicatedObject* object : core->GetStore()->StationsSnapshot())
        if (object->IsAStation() && object->HasFlags(DuplicatedObject::FlagFetching))
            calls.CancelCallToStation(object->GetHandle());
}

std::uint32_t StationManager::GetConnectionState(DOHandle station)
{
    auto it = m_mapStations.find(station);
    if (it != m_mapStations.end() && (it->second.current || it->second.next))
        return Connecting;
    // With no job pending the station object decides: it has to exist, be fully constructed and
    // report a connection, or the result is NotConnected.
    Station* object = Station::Find(station);
    return object && object->HasFlags(DuplicatedObject::FlagConstructed) && object->IsConnected() ? Connected
                                                                                                  : NotConnected;
}

std::uint32_t StationManager::ConnectStation(DOHandle station)
{
    CoreLock lock;
    UseLock use(*this);
    if (!use.IsAcquired())
        return Failed;
    Station* object = Station::Find(station);
    // One whose connection faulted is being failed: a new connection to it
    // would only hold what waits on it for the whole connect time-out.
    if (object && (object->GetStationState() == Station::Leaving ||
                   object->GetStationState() == Station::LeavingOnFault || object->IsConnecting() ||
                   object->IsConnectionFaulty()))
        return Failed;
    // The qualified name matters here: a plain Connected would pick this class's own enumerator,
    // which hides the inherited one.
    if (station == Station::GetLocalStationHandle())
        return StationConnections::Connected;
    auto it = m_mapStations.find(station);
    bool hasJob = it != m_mapStations.end() && (it->second.current || it->second.next);
    if (GetConnectionState(station) == Connected)
        return StationConnections::Connected;
    if (hasJob) {
        // The newest request decides. If a disconnection is queued behind a running connect, the
        // caller is refused, because the station is on its way out.
        StationJob* latest = it->second.next ? it->second.next : it->second.current;
        return latest->GetKind() == StationJob::KindConnect ? Connecting : Failed;
    }
    // Nothing removes a handle from the departed list before the manager is destroyed, so a
    // station that left is not dialled again under the same handle.
    if (HasDeparted(station))
        return Failed;
    // The reference from new passes to the station's record in SetJob, so it is not released here.
    auto* job = new JobConnectStation(station);
    SetJob(job);
    return Connecting;
}

void StationManager::DeferOperation(DOHandle station, Operation* operation)
{
    CoreLock lock;
    auto* job = new JobExecuteDelayedOperation(operation);
    DeferJob(station, job);
    // Drops the creator's reference; DeferJob has taken a separate one for the scheduler.
    job->ReleaseRef();
}

void StationManager::DeferJob(DOHandle station, Job* job)
{
    CoreLock lock;
    Scheduler* scheduler = Scheduler::GetCurrent();
    // The cast gives null both when there is no job and when the latest one is a disconnection. In
    // either case the deferred work has no connection to wait for and may run at once.
    auto* connect = dynamic_cast<JobConnectStation*>(GetJob(station));
    if (job->GetState() == Job::StateNew) {
        // A new job goes to the scheduler, waiting while the connection is
        // made; the scheduler takes this reference.
        job->AcquireRef();
        // Has to come before Queue, or the scheduler would be given a job that is ready to run
        // before the connection is made.
        if (connect)
            job->SetWaiting();
        if (scheduler)
            scheduler->Queue(job);
        else
            job->ReleaseRef();
    } else if (!connect) {
        // A job that was queued earlier is woken here, as no connection job will do it.
        job->SetReady();
    }
    if (connect)
        connect->AddWaitingJob(job);
}

// Repeated calls share one disconnection job. The pointer returned is borrowed: the record holds
// the reference, which OnJobComplete releases, so a caller that keeps the job longer needs its
// own.
StationJob* StationManager::DisconnectStation(Station* station)
{
    CoreLock lock;
    DOHandle handle = PublishedHandleOrZero(station->GetHandle());
    auto it = m_mapStations.find(handle);
    if (it != m_mapStations.end()) {
        StationJob* latest = it->second.next ? it->second.next : it->second.current;
        if (latest && latest->GetKind() == StationJob::KindDisconnect)
            return latest;
    }
    auto* job = new JobDisconnectStation(station);
    SetJob(job);
    return job;
}

// Takes over the caller's reference to the job. For example, a disconnect that arrives during a
// connect cancels the connect and goes into next; a third job would cancel and replace that
// waiting one, while the running job stays current until it reports completion.
void StationManager::SetJob(StationJob* job)
{
    CoreLock lock;
    StationRecord& record = m_mapStations[job->GetStationHandle()];
    if (record.next) {
        record.next->Cancel();
        record.next->ReleaseRef();
        record.next = job;
    } else if (record.current) {
        record.current->Cancel();
        record.next = job;
    } else {
        record.current = job;
        // A second reference for the scheduler, given back below if there is none to queue the job
        // on.
        job->AcquireRef();
        if (Scheduler* scheduler = Scheduler::GetCurrent())
            scheduler->Queue(job);
        else
            job->ReleaseRef();
    }
}

void StationManager::OnJobComplete(StationJob* job)
{
    CoreLock lock;
    auto it = m_mapStations.find(job->GetStationHandle());
    if (it == m_mapStations.end())
        return;
    StationRecord& record = it->second;
    // A job that completes without being current may still sit in next, and is then dropped from
    // there. One already replaced matches neither slot and has had its reference released by
    // SetJob, so it must not be released again.
    if (record.current != job) {
        if (record.next == job) {
            record.next = nullptr;
            job->ReleaseRef();
        }
        return;
    }
    record.current = nullptr;
    job->ReleaseRef();
    if (record.next) {
        // The record's reference moves along with the pointer from next to current; only the
        // scheduler's has to be added.
        record.current = record.next;
        record.next = nullptr;
        record.current->AcquireRef();
        if (Scheduler* scheduler = Scheduler::GetCurrent())
            scheduler->Queue(record.current);
        else
            record.current->ReleaseRef();
    } else {
        // Empty records must go, because HasJobs takes any entry in the map for a job still
        // running.
        m_mapStations.erase(it);
    }
}

StationJob* StationManager::GetJob(DOHandle station)
{
    auto it = m_mapStations.find(station);
    if (it == m_mapStations.end())
        return nullptr;
    return it->second.next ? it->second.next : it->second.current;
}

void StationManager::AddDeparted(DOHandle station)
{
    if (!HasDeparted(station))
        m_lDeparted.push_back(station);
}

bool StationManager::HasDeparted(DOHandle station) const
{
    for (DOHandle handle : m_lDeparted)
        if (handle == station)
            return true;
    return false;
}

// The end point is kept as a plain pointer and is not released by the destructor.
// ClearInitialEndPoint resets the pointer alone, so the master's handle remains known.
void StationManager::SetInitialEndPoint(DOHandle masterStation, EndPoint* endPoint)
{
    m_uiMasterStation = masterStation;
    m_pInitialEndPoint = endPoint;
}

bool StationManager::WriteURLTable(Message& message)
{
    DOCore* core = DOCore::GetInstance();
    // Stations are gathered first because their count is written ahead of the records.
    std::vector<Station*> stations;
    if (core && core->GetStore())
        for (DuplicatedObject* object : core->GetStore()->StationsSnapshot())
            if (object->IsAStation())
                stations.push_back(static_cast<Station*>(object));
    bool ok = message.AppendU16(static_cast<std::uint16_t>(stations.size()));
    for (Station* station : stations) {
        StationURLList urls;
        station->GetURLs(urls);
        // After the first append that fails, the short circuit keeps further records from being
        // written.
        ok = ok && message.AppendU32(PublishedHandleOrZero(station->GetHandle())) && message.AppendURLList(urls);
    }
    return ok;
}

bool StationManager::ReadURLTable(Message& message)
{
    std::uint16_t count = 0;
    if (!message.ExtractU16(&count))
        return false;
    // Checked before the loop so that a false count is refused early: with 20 bytes left, 20 / 8
    // allows 2 records, and a count of 3 fails.
    if (count > bytesLeft(message) / kMinRecordSize)
        return false;
    for (std::uint16_t i = 0; i < count; ++i) {
        DOHandle handle = 0;
        StationURLList urls;
        if (!message.ExtractU32(&handle) || !ParticipationManager::ExtractURLList(message, urls))
            return false;
        // Stored only once both handle and list were read, so a broken record leaves no entry. An
        // earlier list for the handle is replaced, and of duplicates in one table the last wins.
        m_mapURLs[handle] = urls;
    }
    return true;
}

void StationManager::SetURLs(DOHandle station, const StationURLList& urls)
{
    m_mapURLs[station] = urls;
}

bool StationManager::GetURLs(DOHandle station, StationURLList& urls) const
{
    auto it = m_mapURLs.find(station);
    if (it == m_mapURLs.end())
        return false;
    // Appends to what the caller's list already holds, without clearing it or looking for
    // duplicates; an unknown station leaves it untouched.
    urls.insert(urls.end(), it->second.begin(), it->second.end());
    return true;
}

EndPoint* StationManager::FindEndPointOf(DOHandle station)
{
    DOCore* core = DOCore::GetInstance();
    ConnectionManager* manager = core ? core->GetConnectionManager() : nullptr;
    PRUDPStream* stream = manager ? manager->GetStream() : nullptr;
    // Handle 0 stands for no station and is not looked up.
    if (!stream || !station)
        return nullptr;
    EndPoint* endPoint = stream->FindStationEndPoint(station);
    return endPoint && endPoint->IsConnected() ? endPoint : nullptr;
}

}  // namespace net
