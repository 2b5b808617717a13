/*
 * Implements a session participant as a duplicated object: its life-cycle state, its URLs and the
 * traffic sent to it. A state set here is stored and sent out by the master, while a received one
 * is checked in OperationBracket and put back if the move is not allowed. Send routes a message
 * straight to the protocol or into one of two bundles, which Flush later writes to the end point.
 * Sending and end point changes run under CoreLock, and the static lookups go through the DOCore
 * instance, so Find gives null when there is no core.
 */
#include "net/objdup/objects/station.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/connections/connection_manager.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/jobs/context_job.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/connections/station_jobs.h"
#include "net/objdup/connections/station_manager.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/objdup/protocol/process_fault_job.h"
#include "net/runtime/log.h"
#include "net/runtime/message.h"
#include "net/runtime/platform.h"
#include "net/runtime/scheduler.h"
#include "net/transport/end_point.h"
#include "net/transport/network.h"
#include "net/transport/prudp_end_point.h"

namespace net {

namespace {
// Without a core (the runtime's own tests of fault recovery) the handle is
// kept here.
std::atomic<DOHandle> localStationWithoutCore{0};
}  // namespace

// The URLs are separate named members, as Fields lists them; this table lets loops reach them by
// index. Index 5 and up gives null, which GetURL relies on to accept any index.
String* StationConnectionInfo::Slot(std::uint32_t index)
{
    String* slots[kURLSlots] = {&m_strStationURL1, &m_strStationURL2, &m_strStationURL3, &m_strStationURL4,
                                &m_strStationURL5};
    return index < kURLSlots ? slots[index] : nullptr;
}

const String* StationConnectionInfo::Slot(std::uint32_t index) const
{
    // The cast only reuses the table above: that overload takes addresses and writes nothing, and
    // the result is const again.
    return const_cast<StationConnectionInfo*>(this)->Slot(index);
}

Station::Station() = default;

Station::~Station()
{
    if (DOCore* core = DOCore::GetInstance()) {
        // Balances the hold that OnOperationEnd takes. After TakeEndPoint the field is already
        // null, and the hold is the taker's to release.
        ConnectionManager::ReleaseEndPoint(m_pEndPoint);
        m_pEndPoint = nullptr;
        StationManager* manager = core->GetStationManager();
        DOHandle handle = PublishedHandleOrZero(GetHandle());
        // The local station is passed over. A remote one is recorded as departed only if it had
        // reached a leaving state, but the listen job starts in either case.
        if (manager && handle && handle != GetLocalStationHandle()) {
            std::uint16_t state = GetStationState();
            if (state == Leaving || state == LeavingOnFault)
                manager->AddDeparted(handle);
            // The station that went may have held the well-known port.
            JobListenOnWellKnown::Start();
        }
    }
}

// Unknown accepts any state, and repeating the same state is fine. Otherwise states move forward
// only: a Participating (3) that arrives after Leaving (4) is refused, and LeavingOnFault (5) is
// final.
bool Station::IsValidTransition(std::uint16_t previous, std::uint16_t received)
{
    if (previous == Unknown || received == previous)
        return true;
    switch (previous) {
    case JoiningSession: return received == Participating || received == LeavingOnFault;
    case CreatingSession: return received == Participating;
    case Participating: return received == Leaving || received == LeavingOnFault;
    case Leaving: return received == LeavingOnFault;
    default: return false;
    }
}

void Station::OperationBracket(Operation& operation, std::uint32_t phase)
{
    // 4 is the number DataSets gives to m_dsStationState; updates of the other datasets need no
    // check.
    if (operation.GetType() == Operation::UpdateDataSet && operation.Concerns(4)) {
        // Phase 0 comes before the received data is applied, so the old state is saved here for
        // the comparison in the later phase.
        if (phase == 0) {
            m_ui16PreviousState = GetStationState();
        } else {
            // The rollback comes before the fault test, so a refused state starts nothing: going
            // from CreatingSession (2) to 5 is put back to 2 and no job is queued.
            if (!IsValidTransition(m_ui16PreviousState, GetStationState()))
                SetStationState(m_ui16PreviousState);
            // Comparing with the previous state queues the fault job once, even if state 5 is
            // received again.
            if (GetStationState() == LeavingOnFault && m_ui16PreviousState != LeavingOnFault)
                JobProcessFault::Queue(PublishedHandleOrZero(GetHandle()));
        }
    }
    DuplicatedObject::OperationBracket(operation, phase);
}

// A station on its way out may not be added to the store or gain another duplica; all other
// operations are left to the base class. The type is tested before the cast, which is valid for
// ChangeDupSet alone.
bool Station::ApproveOperation(Operation& operation)
{
    std::uint16_t state = GetStationState();
    if (state == Leaving || state == LeavingOnFault) {
        bool adding = operation.GetType() == Operation::ChangeDupSet &&
                      static_cast<ChangeDupSetOperation&>(operation).IsAdd();
        if (operation.GetType() == Operation::AddToStore || adding) {
            SystemError::SignalError(ResultCode::kInvalidOperation);
            return false;
        }
    }
    return DuplicatedObject::ApproveOperation(operation);
}

void Station::OnOperationEnd(Operation& operation)
{
    DOCore* core = DOCore::GetInstance();
    StationManager* manager = core ? core->GetStationManager() : nullptr;
    DOHandle handle = PublishedHandleOrZero(GetHandle());
    switch (operation.GetType()) {
    case Operation::FaultRecovery:
        // Each station masters its own object, so mastering one that is not local means its owner
        // is gone and this process has to retire it.
        if (IsADuplicationMaster() && !IsLocal())
            SetLeavingOnFault();
        break;
    case Operation::AddToStore:
        // A station that arrives here talks over the end point its
        // connection made, when there is one.
        if (!IsLocal() && !m_pEndPoint && manager)
            if (EndPoint* endPoint = manager->FindEndPointOf(handle)) {
                // Held like every end point a station keeps.
                ConnectionManager::HoldEndPoint(endPoint);
                SetEndPoint(endPoint);
            }
        break;
    case Operation::RemoveFromStore: {
        std::uint16_t state = GetStationState();
        // The local station was removed without announcing that it leaves, so this is done now. A
        // state already set to Leaving or LeavingOnFault is kept, so a fault is not overwritten.
        if (state != Leaving && state != LeavingOnFault && IsLocal()) {
            SetStationState(Leaving);
            if (!IsADuplica())
                Update(&m_dsStationState);
        }
        if (IsRemote() && manager && handle)
            manager->DisconnectStation(this);
        break;
    }
    case Operation::ChangeMasterStation:
        if (operation.IsFromLocalStation() && IsLocal()) {
            // The URLs and machine id are refreshed first so that the Update works on current
            // values.
            UpdateConnectionInfo();
            Update();
        }
        break;
    default: break;
    }
    DuplicatedObject::OnOperationEnd(operation);
}

void Station::Trace(std::uint32_t flags)
{
    CoreLock lock;
    TraceLog& trace = TraceLog::GetInstance();
    if (!trace.HasFlags(flags))
        return;
    DuplicatedObject::Trace(flags);
    String text;
    // Visits all five slots, so a URL after an empty slot is still traced, whereas GetURLs stops
    // at the gap.
    for (std::uint32_t i = 0; i < StationConnectionInfo::kURLSlots; ++i) {
        const char* url = GetURL(i);
        if (*url) {
            text += url;
            text += " ";
        }
    }
    trace.Trace(LogDebug, "%s", text.CStr() ? text.CStr() : "");
}

// The state is stored in every case, but goes out only from the master of a published object. Join
// processing is readied before that Update announces Participating.
void Station::SetState(std::uint16_t state)
{
    CoreLock lock;
    SetStationState(state);
    if (state == Participating)
        if (DOCore* core = DOCore::GetInstance())
            if (core->GetJoinProcessing())
                core->GetJoinProcessing()->Initialize();
    if (!IsADuplica() && IsPublished())
        Update(&m_dsStationState);
}

namespace {

// The failed station's object goes once the recovery of the objects it
// mastered has had its pass.
class JobRemoveFailedStation : public ContextJob {
public:
    static constexpr std::uint32_t kDelayMs = 100;
    explicit JobRemoveFailedStation(DOHandle station) : ContextJob("JobRemoveFailedStation"), m_uiStation(station)
    {
        SetDelayed(kDelayMs);
    }
    void ExecuteInCore() override
    {
        CoreLock lock;
        // The job keeps a handle, not a pointer, because the station may be gone when the delay
        // ends. State and mastership are tested again for the same reason: either may have changed
        // meanwhile.
        Station* station = Station::Find(m_uiStation);
        if (station && station->GetStationState() == Station::LeavingOnFault && !station->IsADuplica())
            station->Delete();
        Complete();
    }

private:
    DOHandle m_uiStation;
};

}  // namespace

// The state must be set before the job is queued, as the job deletes only a station still in
// LeavingOnFault. Without a current scheduler no removal is queued and the object stays.
void Station::SetLeavingOnFault()
{
    CoreLock lock;
    SetStationState(LeavingOnFault);
    if (!IsADuplica() && IsPublished())
        Update(&m_dsStationState);
    if (Scheduler* scheduler = Scheduler::GetCurrent()) {
        auto* job = new JobRemoveFailedStation(PublishedHandleOrZero(GetHandle()));
        scheduler->Queue(job);
    }
}

// Only stores the values; unlike SetState it sends nothing, so an Update is up to the caller.
void Station::SetIdentification(const StationIdentificationRecord& record)
{
    m_dsIdentification.m_strIdentificationToken = record.m_strIdentificationToken;
    m_dsIdentification.m_strProcessName = record.m_strProcessName;
    m_dsIdentification.m_uiProcessType = record.m_uiProcessType;
    m_dsIdentification.m_uiProductVersion = record.m_uiProductVersion;
}

void Station::UpdateConnectionInfo()
{
    StationURLList urls;
    if (Network* network = Network::GetInstance())
        network->GetLocalURLs(urls);
    // A first URL whose type has bit 2 set replaces slot 1 whatever it held. Without a network the
    // list is empty and only the machine id below is set.
    if (!urls.empty() && (urls.front().GetIntParamValue("type") & 2))
        m_dsConnectionInfo.m_strStationURL1 = urls.front().GetText();
    for (const StationURL& url : urls) {
        const char* text = url.GetText();
        if (!text)
            continue;
        // Puts a URL in the first empty slot unless an earlier slot already has it. With A in slot
        // 1 and the list A, B, A matches and is skipped, then B differs from A and fills slot 2.
        // When all five are taken by others, the URL is dropped.
        for (std::uint32_t i = 0; i < StationConnectionInfo::kURLSlots; ++i) {
            String* slot = m_dsConnectionInfo.Slot(i);
            if (slot->CStr() && std::strcmp(slot->CStr(), text) == 0)
                break;
            if (!slot->CStr() || !*slot->CStr()) {
                *slot = text;
                break;
            }
        }
    }
    m_dsInfo.m_uiMachineUID = Platform::GetMachineUID();
}

// Fills slots by position without looking for duplicates. A URL with no text still uses up a slot
// as "", and GetURLs will stop there.
void Station::SetURLs(const StationURLList& urls)
{
    std::uint32_t i = 0;
    for (const StationURL& url : urls) {
        if (i == StationConnectionInfo::kURLSlots)
            break;
        *m_dsConnectionInfo.Slot(i++) = url.GetText() ? url.GetText() : "";
    }
}

// The result is never null, so callers test its first character directly. The text belongs to the
// slot and should not be kept across a change to it.
const char* Station::GetURL(std::uint32_t index) const
{
    const String* slot = m_dsConnectionInfo.Slot(index);
    return slot && slot->CStr() ? slot->CStr() : "";
}

void Station::GetURLs(StationURLList& list) const
{
    for (std::uint32_t i = 0; i < StationConnectionInfo::kURLSlots; ++i) {
        const char* text = GetURL(i);
        if (!*text)
            break;
        list.push_back(StationURL(text));
    }
}

// While joining, only well-known objects and those that ask for it get through; Station itself
// overrides IsAcceptedWhileJoining, so stations do. In the leaving states nothing is taken.
bool Station::AcceptsObject(const DuplicatedObject& object) const
{
    switch (GetStationState()) {
    case JoiningSession: return object.IsWellKnown() || object.IsAcceptedWhileJoining();
    case Participating: return true;
    default: return false;
    }
}

bool Station::GetLocalStationHandle(DOHandle* handle)
{
    DOHandle local = GetLocalStationHandle();
    if (handle)
        *handle = local;
    return local != 0;
}

// A core's own handle takes precedence over the one kept here. A handle stored while there was no
// core is not carried over by these functions once one exists.
DOHandle Station::GetLocalStationHandle()
{
    if (DOCore* core = DOCore::GetInstance())
        return core->GetLocalStationHandle();
    return localStationWithoutCore.load(std::memory_order_acquire);
}

void Station::SetLocalStationHandle(DOHandle handle)
{
    if (DOCore* core = DOCore::GetInstance())
        core->SetLocalStationHandle(handle);
    else
        localStationWithoutCore.store(handle, std::memory_order_release);
}

Station* Station::GetLocalStation()
{
    return Find(GetLocalStationHandle());
}

// The class is checked before the cast, so a handle to some other kind of object gives null, as
// does a zero handle.
Station* Station::Find(DOHandle handle)
{
    DOCore* core = DOCore::GetInstance();
    if (!handle || !core || !core->GetStore())
        return nullptr;
    DuplicatedObject* object = core->GetStore()->Find(handle);
    return object && object->IsAStation() ? static_cast<Station*>(object) : nullptr;
}

DOHandle Station::MakeHandle(std::uint32_t objectID)
{
    return net::MakeHandle(CoreClassIDs::Station(), objectID);
}

bool Station::IsLocal() const
{
    return PublishedHandleOrZero(GetHandle()) == GetLocalStationHandle();
}

bool Station::IsConnectionFaulty()
{
    CoreLock lock;
    return m_pEndPoint && m_pEndPoint->IsFaulty();
}

bool Station::IsConnected() const
{
    return m_pEndPoint && m_pEndPoint->IsConnected();
}

bool Station::IsConnecting() const
{
    // The cast gives null both for a missing end point and for one of another kind, so either
    // counts as not connecting.
    auto* prudp = dynamic_cast<PRUDPEndPoint*>(m_pEndPoint);
    return prudp && prudp->IsConnecting();
}

// Takes no hold of its own: the caller must hold the end point first, as OnOperationEnd does,
// because the destructor releases it.
void Station::SetEndPoint(EndPoint* endPoint)
{
    CoreLock lock;
    m_pEndPoint = endPoint;
    if (endPoint && endPoint->GetStation() != GetHandle())
        endPoint->AttachStation(GetHandle());
}

EndPoint* Station::TakeEndPoint()
{
    CoreLock lock;
    // Flushed while the field is still set, since Flush needs the end point. The result is
    // ignored, so the end point is handed back even if the flush fails.
    Flush(true);
    EndPoint* endPoint = m_pEndPoint;
    m_pEndPoint = nullptr;
    return endPoint;
}

Result Station::Send(Message& message, std::uint32_t sendFlags)
{
    CoreLock lock;
    if (!HasFlags(FlagConstructed))
        return Result(ResultCode::kUnknownOutcome);
    DOCore* core = DOCore::GetInstance();
    ObjDupProtocol* protocol = core ? core->GetProtocol() : nullptr;
    if (!protocol)
        return Result(ResultCode::kUnknownOutcome);
    // Tested before IsConnected because the local station is reached through the protocol, without
    // an end point.
    if (IsLocal()) {
        protocol->SendToLocalStation(message);
        return Result(ResultCode::kSuccess);
    }
    if (!IsConnected())
        return Result(ResultCode::kUnknownOutcome);
    const BundlingSettings& settings = core->GetBundlingSettings();
    if (!settings.enabled)
        return protocol->SendToStation(m_pEndPoint, message, sendFlags);
    // Bundle 0 takes reliable messages, or all messages when bit 0 of the settings flags is set;
    // bundle 1 takes the rest.
    MessageBundle& bundle =
        (sendFlags & ObjDupProtocol::SendReliable) || (settings.flags & 1) ? m_aBundles[0] : m_aBundles[1];
    std::uint32_t limit = MessageBundle::SizeLimit(m_pEndPoint, settings);
    // Waiting messages go out first when the new one cannot join them. If that fails, the error is
    // returned and the new message is not sent.
    if (bundle.MustFlushBefore(message, sendFlags, limit)) {
        Result flushed = Flush(true);
        if (!flushed.IsSuccess())
            return flushed;
    }
    // Placed after the flush check so that waiting messages can still go ahead of one that skips
    // the bundle.
    if (sendFlags & ObjDupProtocol::SendAtOnce)
        return protocol->SendToStation(m_pEndPoint, message, sendFlags);
    bundle.Add(message, sendFlags);
    // Success here means the message is waiting in the bundle, not that it has been sent; a later
    // Flush sends it.
    if (!bundle.IsDue(settings.maxDelay, limit))
        return Result(ResultCode::kSuccess);
    return Flush(true);
}

// Send and TakeEndPoint call this with CoreLock already held, so the lock must allow the same
// thread to take it again.
Result Station::Flush(bool restartWaterMark)
{
    CoreLock lock;
    if (!IsConnected())
        return Result(ResultCode::kUnknownOutcome);
    DOCore* core = DOCore::GetInstance();
    ObjDupProtocol* protocol = core ? core->GetProtocol() : nullptr;
    if (!protocol)
        return Result(ResultCode::kUnknownOutcome);
    // Bundle 1 goes first, and if it fails bundle 0 is not tried in this call.
    Result result = m_aBundles[1].Flush(*protocol, m_pEndPoint);
    if (result.IsSuccess())
        result = m_aBundles[0].Flush(*protocol, m_pEndPoint);
    // Restarted even after a failed flush. FlushAll passes false and restarts the period once,
    // after its loop.
    if (restartWaterMark && core->GetWaterMarkPeriod().IsEnabled())
        core->GetWaterMarkPeriod().RestartPeriod();
    return result;
}

void Station::FlushAll()
{
    CoreLock lock;
    DOCore* core = DOCore::GetInstance();
    if (!core || !core->GetStore())
        return;
    // Results are ignored so that one unconnected station does not keep the others from being
    // flushed.
    for (DuplicatedObject* object : core->GetStore()->StationsSnapshot())
        if (object->IsAStation())
            static_cast<Station*>(object)->Flush(false);
    if (core->GetWaterMarkPeriod().IsEnabled())
        core->GetWaterMarkPeriod().RestartPeriod();
}

std::uint32_t Station::PeersRoundTripTimeout()
{
    CoreLock lock;
    DOCore* core = DOCore::GetInstance();
    if (!core || !core->GetStore())
        return 0;
    std::uint32_t longest = 0;
    for (DuplicatedObject* object : core->GetStore()->StationsSnapshot()) {
        if (!object->IsAStation())
            continue;
        auto* station = static_cast<Station*>(object);
        auto* line = dynamic_cast<PRUDPEndPoint*>(station->m_pEndPoint);
        // Lines without a measurement are left out, as is the local station. With peers at 120 and
        // 300 ms and a third unmeasured, the result is 300.
        if (line && !station->IsLocal() && line->IsRoundTripMeasured())
            longest = std::max(longest, line->GetRoundTripEstimator().GetTimeout());
    }
    return longest;
}

}  // namespace net
