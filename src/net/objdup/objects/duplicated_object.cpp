/*
 * Carries the life of a duplicated object: creation as master or duplica, publishing, updates,
 * actions, moving to another station and deletion. Changes to the store, the master station or the
 * duplication set are wrapped in an operation and go through ProcessOperation, which asks for
 * approval, may wait for a connection, tells the observers and dispatches the operation to the
 * object's state machine. The object lives by its reference counts, with the creator holding the
 * first relevance count. Flags and sets are shared under the core lock, which nested calls take
 * again, so it has to be re-entrant.
 */
#include "net/objdup/objects/duplicated_object.h"

#include <atomic>

#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/log.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

// Atomic because it is set and read without the core lock. While it is null the session time reads
// as 0.
std::atomic<DuplicatedObject::SessionTimeSource> sessionTimeSource{nullptr};

constexpr std::uint32_t kFetchTimeoutMs = 30000;

ObjectStore* currentStore()
{
    DOCore* core = DOCore::GetInstance();
    return core ? core->GetStore() : nullptr;
}

void destroy(DuplicatedObject* object)
{
    // The class made the object, so the class takes it back. Plain delete serves an object whose
    // handle leads to no registered class.
    if (DOClass* doClass = DOClassesTable::FindDOClass(object->GetHandle()))
        doClass->DestroyObject(object);
    else
        delete object;
}

// Holds a relevance reference on an object for as long as it exists.
class Hold {
public:
    explicit Hold(DuplicatedObject* object) : m_pObject(object) { m_pObject->AcquireRelevance(); }
    // This may be the last relevance count, in which case the object is gone afterwards and the
    // raw pointer must not be used again.
    ~Hold() { m_pObject->Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    DuplicatedObject* m_pObject;
};

}  // namespace

// The creator's reference and FlagConstructed are in place before Init starts the state machine,
// so a handler run from there already finds a counted, constructed object. The creator's count is
// given back by Delete for an unpublished object.
DuplicatedObject::DuplicatedObject() : StateMachine(&InitialState)
{
    AddReference(true);  // the creator's
    {
        CoreLock lock;
        SetFlags(FlagConstructed);
    }
    Init();
}

DuplicatedObject::~DuplicatedObject() = default;

StateHandler DuplicatedObject::InitialState(StateMachine& m, StateEvent& e)
{
    // The Empty signal is used to name DOState as the state to start in; other signals are ignored
    // here.
    if (e.GetSignal() == StateEvent::Empty)
        m.SetInitialState(&DOState);
    return {};
}

bool DuplicatedObject::HasFirstClassFlag() const
{
    return false;
}

bool DuplicatedObject::IsAStation() const
{
    return false;
}

// The base refuses, so EmigrateOrDelete moves such an object just when it is well known. A class
// whose objects may move overrides this.
bool DuplicatedObject::CanEmigrate(std::uint32_t) const
{
    return false;
}

void DuplicatedObject::OnEnterStore() {}

float DuplicatedObject::EstimateTo(DuplicatedObject*)
{
    return -1.0f;
}

// Called with 0 before and 1 after an AddToStore or UpdateDataSet operation, and for no other
// type.
void DuplicatedObject::OperationBracket(Operation&, std::uint32_t) {}

// Refuses, once the core is shutting down, the operations that would give this station more to
// look after: fault recovery, adding to the store and taking over as master. Handing an object to
// another station still passes, so objects can leave during shutdown.
bool DuplicatedObject::ApproveOperation(Operation& operation)
{
    DOCore* core = DOCore::GetInstance();
    if (!core || !core->IsShuttingDown())
        return true;
    std::uint32_t type = operation.GetType();
    bool refused = type == Operation::FaultRecovery || type == Operation::AddToStore;
    // The type is tested first because the cast is valid for this operation type alone.
    if (type == Operation::ChangeMasterStation &&
        static_cast<ChangeMasterStationOperation&>(operation).GetNewMaster() == Station::GetLocalStationHandle())
        refused = true;
    if (refused)
        SystemError::SignalError(ResultCode::kInvalidOperation);
    return !refused;
}

void DuplicatedObject::OnOperationBegin(Operation&) {}

void DuplicatedObject::OnOperationEnd(Operation&) {}

float DuplicatedObject::GetSecondEstimate()
{
    return 0.0f;
}

void DuplicatedObject::Trace(std::uint32_t flags)
{
    TraceLog& trace = TraceLog::GetInstance();
    if (!trace.HasFlags(flags))
        return;
    // The text is the master's duplication set, a bar, then the cached set, in hex. A master with
    // stations 0x400001 and 0x400002 and an empty cached set gives "400001 400002 | ".
    String sets;
    if (IsADuplicationMaster()) {
        for (DOHandle station : m_oDuplicationSet.GetHandles()) {
            String item;
            item.Format("%x ", station);
            sets += item;
        }
    }
    sets += "| ";
    for (DOHandle station : m_oCachedDuplicationSet.GetHandles()) {
        String item;
        item.Format("%x ", station);
        sets += item;
    }
    trace.Trace(LogDebug, "%s %x master %x (%u): %s", GetClassNameString(), GetHandle(), GetMasterStation(),
                GetMasterLevel(), sets.CStr() ? sets.CStr() : "");
}

void DuplicatedObject::OnOperationCompleted(Operation&) {}

bool DuplicatedObject::IsWellKnown() const
{
    return IsWellKnownHandle(GetHandle());
}

bool DuplicatedObject::IsAcceptedWhileJoining() const
{
    return false;
}

void DuplicatedObject::SetMasterStation(DOHandle station)
{
    m_uiMasterStation.store(station, std::memory_order_release);
    // A reference to the former master must not outlive the change. It is not replaced at once;
    // ResolveMasterReference looks the new station up when asked.
    if (m_refMaster.GetHandle() != station)
        m_refMaster.Release();
}

bool DuplicatedObject::IsADuplicationMaster() const
{
    DOHandle master = GetMasterStation();
    if (master == 0)
        return false;
    // With no local station to compare with, an object that has a master at all counts as mastered
    // here. Otherwise the two handles decide.
    DOHandle local = 0;
    if (!Station::GetLocalStationHandle(&local))
        return true;
    return master == local;
}

// Not the opposite of IsADuplicationMaster: an object without a master is neither, and without a
// local station nothing is a duplica. Code that tests just one of the two has to allow for these
// cases.
bool DuplicatedObject::IsADuplica() const
{
    DOHandle master = GetMasterStation();
    DOHandle local = Station::GetLocalStationHandle();
    return master != 0 && local != 0 && master != local;
}

void DuplicatedObject::ResolveMasterReference()
{
    CoreLock lock;
    DOHandle master = GetMasterStation();
    // A reference that already points at the current master is kept, which saves the lookup.
    if (!master || (m_refMaster.GetObject() && m_refMaster.GetHandle() == master))
        return;
    m_refMaster.AssignHandle(master);
}

void DuplicatedObject::ReleaseMasterReference()
{
    CoreLock lock;
    m_refMaster.Release();
}

bool DuplicatedObject::IsAKindOf(std::uint32_t classID) const
{
    // The exact class is answered without the class table, so it also works when the class is not
    // registered.
    if (IsOfClass(classID))
        return true;
    DOClass* doClass = GetDOClass();
    return doClass && doClass->IsAKindOf(classID);
}

DOClass* DuplicatedObject::GetDOClass() const
{
    return DOClassesTable::GetDOClass(HandleClassID(GetHandle()));
}

const char* DuplicatedObject::GetClassNameString() const
{
    return DOClassesTable::GetClassName(GetHandle());
}

bool DuplicatedObject::IsWellKnownOrStation() const
{
    return IsWellKnown() || IsAStation();
}

bool DuplicatedObject::IsWellKnownOrFlagged() const
{
    return IsWellKnown() || HasFirstClassFlag();
}

void DuplicatedObject::AcquireRelevance()
{
    AddReference(true);
}

// Gives back one relevance count and acts on what is left. At zero relevance the object leaves the
// store; at zero references it is destroyed, so a caller must not touch it after its own release.
// From two relevance counts the first call leaves 1 and changes nothing more, the second leaves 0
// and takes the object out.
void DuplicatedObject::Release()
{
    CoreLock lock;
    std::uint32_t references = 0;
    std::uint32_t relevance = 0;
    DropReference(true, &references, &relevance);
    ObjectStore* store = currentStore();
    // During the store's teardown the count still drops, but removal and destruction are not
    // started from here.
    if (store && store->IsTearingDown())
        return;
    if (relevance == 0 && !HasFlags(FlagBeingDestroyed)) {
        // Set before the removal, so that a Release reached from RemoveEverywhere does not start a
        // second one.
        SetFlags(FlagBeingDestroyed);
        if (store)
            store->RemoveEverywhere(this);
    }
    if (references == 0)
        destroy(this);
}

// The holder count is kept apart from the references: it does not keep the object alive, and
// reaching zero triggers nothing here.
void DuplicatedObject::AddHolder()
{
    CoreLock lock;
    ++m_uiHolders;
}

void DuplicatedObject::RemoveHolder()
{
    CoreLock lock;
    // Stops at zero, so a surplus call does not wrap the count round.
    if (m_uiHolders > 0)
        --m_uiHolders;
}

bool DuplicatedObject::HoldsDuplicaOn(DOHandle station) const
{
    CoreLock lock;
    // The duplication set is the one kept up by the master. An object that has no master yet is
    // judged by it too; a duplica answers from its cached copy.
    if (GetMasterStation() == 0 || IsADuplicationMaster())
        return m_oDuplicationSet.Contains(station);
    return m_oCachedDuplicationSet.Contains(station);
}

void DuplicatedObject::DropHeldReferences()
{
    m_refMaster.Release();
    m_oDuplicationSet.Clear();
    m_oCachedDuplicationSet.Clear();
}

void DuplicatedObject::SetSessionTimeSource(SessionTimeSource source)
{
    sessionTimeSource.store(source);
}

TimeValue DuplicatedObject::GetSessionTime()
{
    // Loaded once, so the pointer that is tested is the one that is called, even if another thread
    // changes the source in between.
    SessionTimeSource source = sessionTimeSource.load();
    return source ? source() : 0;
}

// Puts an object made by its class into the store with this station as master. An object id is
// found first if the handle has none, then the conditions are checked under the lock, and the
// handle is written back when all of them hold. True can also mean that the operation was deferred
// until a station is connected.
bool DuplicatedObject::Publish(std::int32_t timeoutMs)
{
    std::uint32_t objectID = HandleObjectID(GetHandle());
    if (objectID == 0) {
        // The id may have to be waited for, up to timeoutMs, so this happens before the core lock
        // is taken.
        DOClass* doClass = GetDOClass();
        if (!doClass || !doClass->GenerateObjectID(&objectID, timeoutMs) || objectID == 0) {
            SystemError::SignalError(ResultCode::kTimeout);
            return false;
        }
    }
    CoreLock lock;
    DOHandle handle = GetHandle();
    // Works on a local copy: a refusal below leaves the object's own handle as it was.
    SetHandleObjectID(handle, objectID);
    if (!HasFlags(FlagConstructed)) {
        SystemError::SignalError(ResultCode::kInvalidOperation);
        return false;
    }
    // A well-known handle is fixed beforehand and needs no session; other objects do.
    if (!IsWellKnownHandle(handle) && !Session::GetInstance()) {
        SystemError::SignalError(ResultCode::kClusterNotInitialized);
        return false;
    }
    if (!HasFlags(FlagCreatedByClass)) {
        SystemError::SignalError(ResultCode::kInvalidConstruction);
        return false;
    }
    if (HasFlags(FlagPublished)) {
        SystemError::SignalError(ResultCode::kAlreadyPublished);
        return false;
    }
    SetHandle(handle);
    DOHandle local = Station::GetLocalStationHandle();
    // The master is set before the operation is processed, so approval and the state handlers
    // already see the object as mastered here.
    SetMasterStation(local);
    AddToStoreOperation operation(local, this, true);
    return ProcessOperation(operation);
}

bool DuplicatedObject::Update()
{
    return SendUpdate(nullptr);
}

bool DuplicatedObject::Update(const void* dataSet)
{
    // Null is what the version without an argument passes on, so a missing data set must be
    // refused here or it would be taken for that call.
    if (!dataSet) {
        SystemError::SignalError(ResultCode::kInvalidParameter);
        return false;
    }
    return SendUpdate(dataSet);
}

bool DuplicatedObject::SendUpdate(const void* dataSet)
{
    CoreLock lock;
    DOHandle master = GetMasterStation();
    // Stricter than IsADuplicationMaster: without a local station the local handle is 0, which
    // matches no master, and the update is refused.
    if (master == 0 || master != Station::GetLocalStationHandle()) {
        SystemError::SignalError(ResultCode::kInvalidOnDuplica);
        return false;
    }
    DOClass* doClass = GetDOClass();
    if (!doClass || !doClass->SendUpdate(this, dataSet, GetSessionTime())) {
        SystemError::SignalError(ResultCode::kInvalidParameter);
        return false;
    }
    return true;
}

bool DuplicatedObject::Refresh()
{
    CoreLock lock;
    // Only the master is turned away; an object that has no master yet goes on to its class.
    if (IsADuplicationMaster()) {
        SystemError::SignalError(ResultCode::kInvalidOnMaster);
        return false;
    }
    DOClass* doClass = GetDOClass();
    return doClass && doClass->Refresh(this, nullptr, GetSessionTime());
}

// A published object leaves through an operation; an unpublished one simply gives up the creator's
// reference. A duplica is refused, as deletion is the master's to decide.
bool DuplicatedObject::Delete()
{
    CoreLock lock;
    if (IsADuplica()) {
        SystemError::SignalError(ResultCode::kInvalidOnDuplica);
        return false;
    }
    if (IsPublished()) {
        RemoveFromStoreOperation operation(Station::GetLocalStationHandle(), this, true, false);
        return ProcessOperation(operation);
    }
    if (!HasFlags(FlagConstructed))
        return false;
    // Cleared before the release, since the object may be gone after it. It also makes a second
    // Delete return false if other references keep the object alive, so the creator's count is not
    // given back twice.
    ClearFlags(FlagConstructed);
    Release();
    return true;
}

Message* DuplicatedObject::BuildAction(std::uint16_t methodID)
{
    return ObjDupProtocol::BuildActionMessage(PublishedHandleOrZero(GetHandle()), methodID);
}

// Sends from the master to its duplication set, or from elsewhere to the master; the opposite
// direction is refused. The caller's reference to the message is used up on each path with a
// message, refusals included, so the caller must not release it again.
bool DuplicatedObject::SendAction(bool toDuplicationSet, Message* message)
{
    if (!message)
        return false;
    bool ok = false;
    {
        CoreLock lock;
        if (toDuplicationSet) {
            if (!IsADuplicationMaster()) {
                SystemError::SignalError(ResultCode::kInvalidOnDuplica);
            } else {
                DOCore* core = DOCore::GetInstance();
                DOCore::SendHook hook = core ? core->GetSendHook() : nullptr;
                std::vector<DOHandle> stations = m_oDuplicationSet.GetHandles();
                if (hook) {
                    // An installed hook takes over the whole delivery and its answer becomes the
                    // result.
                    ok = hook(*this, *message, stations);
                } else {
                    for (DOHandle station : stations)
                        DOCallContext::SendToStation(*message, station, ObjDupProtocol::SendReliable);
                    // The single sends are not added up: the result says the set was served, and
                    // an empty set counts as served too.
                    ok = true;
                }
            }
        } else if (IsADuplicationMaster()) {
            SystemError::SignalError(ResultCode::kInvalidOnMaster);
        } else {
            ok = DOCallContext::SendToStation(*message, GetMasterStation(), ObjDupProtocol::SendReliable);
        }
    }
    message->ReleaseRef();
    return ok;
}

bool DuplicatedObject::IssueCall(DOCallContext* call)
{
    if (!call)
        return false;
    // The target is set here, so whatever the call held before is replaced by this object's
    // handle.
    call->SetTargetObject(GetHandle());
    return call->Send();
}

bool DuplicatedObject::Fetch()
{
    DOHandle master = GetMasterStation();
    Station* masterStation = Station::Find(master);
    Station* local = Station::GetLocalStation();
    // No fetch is begun when either end is leaving the session. A station that is not found does
    // not stop it.
    if ((masterStation && masterStation->GetStationState() == Station::Leaving) ||
        (local && local->GetStationState() == Station::Leaving))
        return false;
    auto* fetch = new DOFetchContext;
    if (!fetch)
        return false;
    fetch->SetTimeout(kFetchTimeoutMs);
    bool ok = fetch->Fetch(GetHandle());
    // Our reference goes whether or not the fetch started.
    fetch->ReleaseRef();
    return ok;
}

// Asks for this object to be handed to the station. Two references are in play, the call's own and
// ours: a call that ended has dropped the first, so one release remains, while a call still
// Available needs both releases here.
bool DuplicatedObject::EmigrateTo(DOHandle station)
{
    auto* call = new DOSystemCallContext;
    if (!call)
        return false;
    // The call releases itself when it ends, which a refused hand-over does
    // inside Migrate: our own reference keeps it readable until we are done.
    call->AcquireRef();
    bool ok = call->Migrate(GetHandle(), station);
    // One that never started never ends: its reference goes here.
    if (!ok && call->GetState() == CallContext::Available)
        call->ReleaseRef();
    call->ReleaseRef();
    return ok;
}

// Tries to pass the object on before giving it up. It moves if the session is not ending, the
// object may move and a station is found; in the other cases, or when the hand-over is refused, it
// is deleted. An object already on its way out is left alone, so repeated calls do no harm.
void DuplicatedObject::EmigrateOrDelete()
{
    CoreLock lock;
    if (!HasFlags(FlagConstructed) || HasFlags(FlagRemovalPending))
        return;
    Session* session = Session::GetInstance();
    if (session && Session::GetSessionState() != Session::kStateEnding && (IsWellKnown() || CanEmigrate(0))) {
        if (DOHandle station = FindEmigrationStation()) {
            // The copy left here goes once the new master has taken over.
            SetFlags(FlagRemovalPending);
            if (EmigrateTo(station))
                return;
            // Taken back on refusal, as the flag would make later calls return at the top and
            // ForgetStation treat the master like a duplica.
            ClearFlags(FlagRemovalPending);
        }
    }
    Delete();
}

// Strikes a station from the sets of all objects in the store. A master does it through an
// operation, so that observers and the state machine take part; a duplica, or a master whose
// removal is pending, just edits its cached copy.
void DuplicatedObject::ForgetStation(DOHandle station)
{
    CoreLock lock;
    ObjectStore* store = currentStore();
    if (!store)
        return;
    for (DuplicatedObject* object : store->Snapshot(ObjectStore::AllObjects)) {
        // The operation below may cost the object its last other reference; the hold keeps it
        // usable until the end of this turn.
        Hold hold(object);
        if (object->IsADuplicationMaster() && !object->HasFlags(FlagRemovalPending)) {
            if (object->m_oDuplicationSet.Contains(station)) {
                ChangeDupSetOperation operation(Station::GetLocalStationHandle(), object, station, false);
                object->ProcessOperation(operation);
            }
        } else if (object->m_oCachedDuplicationSet.Contains(station)) {
            object->m_oCachedDuplicationSet.Remove(station);
        }
    }
}

DOHandle DuplicatedObject::FindEmigrationStation()
{
    CoreLock lock;
    ObjectStore* store = currentStore();
    if (store) {
        for (DuplicatedObject* object : store->StationsSnapshot()) {
            // Makes the downcast below valid.
            if (!object->IsAStation())
                continue;
            auto* station = static_cast<Station*>(object);
            // The first station in the snapshot's order that fits is taken, with no comparison
            // between candidates. It must be remote, connected and participating, and its process
            // type must not be 4.
            if (station->IsRemote() && station->IsConnected() &&
                station->GetStationState() == Station::Participating && station->GetProcessType() != 4)
                return station->GetHandle();
        }
    }
    SystemError::SignalError(ResultCode::kCannotEmigrate);
    return 0;
}

// Brings back an object whose FlagConstructed was cleared; one that still has the flag is refused.
// A published master is added as such, anything else with the operation's last argument false.
bool DuplicatedObject::ReAddToStore()
{
    CoreLock lock;
    if (HasFlags(FlagConstructed))
        return false;
    DOHandle local = Station::GetLocalStationHandle();
    bool ok;
    if (IsPublished() && IsADuplicationMaster()) {
        AddToStoreOperation operation(local, this, true);
        ok = ProcessOperation(operation);
    } else {
        AddToStoreOperation operation(local, this, false);
        ok = ProcessOperation(operation);
        // Set whatever the operation answered, so a second call is refused by the test at the top.
        SetFlags(FlagConstructed);
    }
    return ok;
}

bool DuplicatedObject::ChangeMasterStation(DOHandle origin, DOHandle newMaster, const std::vector<DOHandle>& stations,
                                           std::uint8_t changeNumber, bool closing)
{
    if (!HasFlags(FlagConstructed))
        return false;
    ChangeMasterStationOperation operation(origin, this, newMaster, stations, changeNumber, closing);
    return ProcessOperation(operation);
}

// Objects without kFlagTakesPart sit recovery out. ExecuteFaultRecovery does not test this, so a
// direct call runs for them as well.
bool DuplicatedObject::RecoverFromFault(DOHandle newMaster, std::uint8_t level)
{
    if (!(GetFlagByte() & kFlagTakesPart))
        return false;
    return ExecuteFaultRecovery(newMaster, level);
}

bool DuplicatedObject::ExecuteFaultRecovery(DOHandle newMaster, std::uint8_t level)
{
    FaultRecoveryOperation operation(Station::GetLocalStationHandle(), this, newMaster, level);
    return ProcessOperation(operation);
}

// The one road for operations: approval, connection to the station named in the operation, notices
// and hooks before, dispatch to the state machine, then hooks and notices after. False means
// refused, no connection or a handler that failed; true means done or deferred. A refused or
// deferred operation reaches none of the hooks or observers.
bool DuplicatedObject::ProcessOperation(Operation& operation)
{
    CoreLock lock;
    // Handling may release the last other reference. Declared after the lock, the hold ends first,
    // so a final destruction still happens under the lock.
    Hold hold(this);
    DOCore* core = DOCore::GetInstance();
    bool approved = !core || core->GetApproval().Approve(operation);
    if (!approved)
        SystemError::SignalError(ResultCode::kAccessDenied);
    // The object is asked even when the core's approval has already refused, so both can report
    // their errors.
    bool accepted = ApproveOperation(operation);
    if (!approved || !accepted) {
        // Whoever waits for this handle is told of the refusal, as the object will not arrive
        // through this operation.
        if (operation.GetType() == Operation::AddToStore && core && core->GetStore())
            core->GetStore()->NotifyWaiters(GetHandle(), Result(ResultCode::kErrorAccessDenied));
        return false;
    }
    operation.TraceEvent(Operation::NoticeApproved);

    DOHandle station = operation.GetParameterStation();
    StationConnections* connections = core ? core->GetStationConnections() : nullptr;
    if (station && connections) {
        switch (connections->ConnectStation(station)) {
        case StationConnections::Connecting: {
            // The caller's operation is usually a local variable that ends with its function, so a
            // copy is queued for when the connection is up.
            Operation* copy = operation.Clone();
            if (!copy)
                return false;
            connections->DeferOperation(station, copy);
            return true;
        }
        case StationConnections::Failed: return false;
        default: break;
        }
    }

    std::uint32_t type = operation.GetType();
    bool bracketed = type == Operation::AddToStore || type == Operation::UpdateDataSet;
    OperationObserverList* callbacks = core ? &core->GetOperationCallbacks() : nullptr;
    if (core)
        core->GetRunningOperations().push_back(&operation);
    // Observers are called at four points with separate ranges: -1024 to -513 before the begin
    // hooks, -511 to -1 just before the dispatch, 1 to 511 right after it, and 513 to 1024 once
    // the operation is marked done. A position of -600 therefore comes before OnOperationBegin,
    // and 600 comes last.
    if (callbacks)
        callbacks->Notify(operation, -1024, -513);
    if (bracketed)
        OperationBracket(operation, 0);
    OnOperationBegin(operation);
    operation.MarkStarted();
    operation.TraceEvent(Operation::NoticeBegin);
    if (callbacks)
        callbacks->Notify(operation, -511, -1);

    // The event carries the operation to the current state's handler, which leaves its answer in
    // m_bResult.
    OperationEvent event(operation);
    Dispatch(event);
    bool result = event.m_bResult;

    if (callbacks)
        callbacks->Notify(operation, 1, 511);
    if (bracketed)
        OperationBracket(operation, 1);
    OnOperationCompleted(operation);
    OnOperationEnd(operation);
    operation.MarkDone();
    operation.TraceEvent(Operation::NoticeEnd);
    if (callbacks)
        callbacks->Notify(operation, 513, 1024);
    if (core) {
        std::vector<Operation*>& running = core->GetRunningOperations();
        // Searched from the back, because operations nested in this one were added later and ours
        // is likely near the end. The entry must go before returning, since the list holds a bare
        // pointer to the caller's operation.
        for (auto it = running.end(); it != running.begin();) {
            --it;
            if (*it == &operation) {
                running.erase(it);
                break;
            }
        }
    }
    return result;
}

// Expects an UpdateDataSet operation, as the cast is unchecked. It reads either all data sets or
// the one at the given index; a failure is traced but not returned.
void DuplicatedObject::ProcessUpdate(Operation& operation)
{
    auto& update = static_cast<UpdateDataSetOperation&>(operation);
    DOClass* doClass = GetDOClass();
    Message* message = update.GetMessage();
    bool ok = doClass && message &&
              (update.IsAllDataSets() ? doClass->ReadDataSets(this, *message)
                                      : doClass->ReadDataSet(this, update.GetDataSetIndex(), *message));
    TraceLog& trace = TraceLog::GetInstance();
    if (!ok && trace.GetThreshold() < 6)
        trace.Trace(LogFatal, "Received an update message for an invalid DataSet (%d)", update.GetDataSetIndex());
}

void DuplicatedObject::ReceiveUpdate(Message& message, DOHandle handle, std::uint8_t dataSetIndex, DOHandle source)
{
    CoreLock lock;
    ObjectStore* store = currentStore();
    DuplicatedObject* object = store ? store->Find(handle) : nullptr;
    if (!object) {
        SystemError::SignalError(ResultCode::kObjectNotFoundWarning);
        return;
    }
    if (!object->GetDOClass()) {
        SystemError::SignalError(ResultCode::kMismatchedTypes);
        return;
    }
    // A master keeps its own data and drops incoming updates without an error. The same goes for a
    // station that has no handle yet.
    if (!Station::GetLocalStationHandle() || object->IsADuplicationMaster())
        return;
    UpdateDataSetOperation operation(source, object, false, dataSetIndex, &message);
    object->ProcessOperation(operation);
}

DuplicatedObject* DuplicatedObject::CreateMaster(std::uint32_t classID, std::int32_t timeoutMs)
{
    std::uint32_t objectID = 0;
    // The store is the core's: look under its lock, but do not hold it while
    // an id block is awaited from the master.
    bool inSession = false;
    {
        CoreLock lock;
        inSession = Session::GetInstance() != nullptr;
    }
    // Outside a session the id stays 0: the object is made without one and Publish obtains it
    // later.
    if (inSession) {
        DOClass* doClass = DOClassesTable::GetDOClass(classID);
        if (!doClass || !doClass->GenerateObjectID(&objectID, timeoutMs) || objectID == 0) {
            SystemError::SignalError(ResultCode::kTimeout);
            return nullptr;
        }
    }
    return CreateMasterObject(Station::GetLocalStationHandle(), classID, objectID);
}

DuplicatedObject* DuplicatedObject::CreateMasterWithID(std::uint32_t classID, std::uint32_t objectID)
{
    return CreateMasterObject(Station::GetLocalStationHandle(), classID, objectID);
}

DuplicatedObject* DuplicatedObject::CreateMasterObject(DOHandle station, std::uint32_t classID,
                                                       std::uint32_t objectID)
{
    CoreLock lock;
    DOClass* doClass = DOClassesTable::GetDOClass(classID);
    ObjectStore* store = currentStore();
    // An id above kMaxObjectID would spill into the class bits of the handle and name another
    // class.
    if (!doClass || !store || objectID > kMaxObjectID) {
        SystemError::SignalError(ResultCode::kInvalidConstruction);
        return nullptr;
    }
    DOHandle handle = MakeHandle(classID, objectID);
    // Objects without an id share the handle with id 0, so a clash is looked for just when there
    // is an id. A taken handle gives null without an error.
    if (objectID != 0 && store->Find(handle))
        return nullptr;
    DuplicatedObject* object = doClass->CreateObject();
    if (!object)
        return nullptr;
    // The object starts with id 0; the wanted id travels in the operation. FlagCreatedByClass
    // below is what Publish asks for later.
    object->SetHandle(MakeHandle(classID, 0));
    object->SetFlags(FlagCreatedByClass);
    CreateMasterOperation operation(station, object, objectID);
    object->ProcessOperation(operation);
    // Returned whatever the operation answered; the creator's reference keeps the object alive.
    return object;
}

DuplicatedObject* DuplicatedObject::CreateWellKnown(DOHandle wellKnownHandle)
{
    CoreLock lock;
    ObjectStore* store = currentStore();
    if (!store || HandleObjectID(wellKnownHandle) == 0)
        return nullptr;
    // CreateMasterObject would refuse a taken handle too, but silently; testing here reports it.
    if (store->Find(wellKnownHandle)) {
        SystemError::SignalError(ResultCode::kWellKnownCreated);
        return nullptr;
    }
    // The operation names station 1 and not the local station, so the same station is given
    // wherever the object is made.
    return CreateMasterObject(Station::MakeHandle(1), HandleClassID(wellKnownHandle),
                              HandleObjectID(wellKnownHandle));
}

// Builds the local copy with its full handle and master at once, without an operation. It is not
// put into the store here and an existing object with that handle is not looked for; both are left
// to the caller.
DuplicatedObject* DuplicatedObject::CreateDuplica(DOHandle handle, DOHandle masterStation)
{
    CoreLock lock;
    DOClass* doClass = DOClassesTable::FindDOClass(handle);
    if (!doClass || HandleObjectID(handle) == 0) {
        SystemError::SignalError(ResultCode::kMismatchedTypes);
        return nullptr;
    }
    DuplicatedObject* object = doClass->CreateObject();
    if (!object)
        return nullptr;
    object->SetHandle(handle);
    object->SetFlags(FlagCreatedByClass);
    object->SetMasterStation(masterStation);
    return object;
}

}  // namespace net
