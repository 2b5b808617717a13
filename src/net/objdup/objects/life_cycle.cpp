// The life cycle of a duplicated object: the states its operations pass
// through and the effects they have on the object.
#include "net/objdup/calls/call_method_operation.h"
#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/objdup/objects/root_do.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/migration_protocol.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/log.h"
#include "net/runtime/message.h"

namespace net {

namespace {

using Self = DuplicatedObject;

ObjectStore* currentStore()
{
    DOCore* core = DOCore::GetInstance();
    return core ? core->GetStore() : nullptr;
}

// The state handlers are static and receive only the StateMachine base. The cast is unchecked, so
// these states may only be run by a machine that is a DuplicatedObject.
DuplicatedObject& object(StateMachine& m)
{
    return static_cast<DuplicatedObject&>(m);
}

// Valid only for operation signals. Handlers deal with Empty, Init, Entry and Exit before they
// call this, because the cast does not check the event's type.
OperationEvent& operationEvent(StateEvent& e)
{
    return static_cast<OperationEvent&>(e);
}

bool fromOtherStation(const Operation& operation)
{
    return operation.GetStation() != Station::GetLocalStationHandle();
}

// b is newer than a in the serial order of 8-bit numbers.
bool isNewer(std::uint8_t a, std::uint8_t b)
{
    // The numbers wrap at 256. From 250 to 5 the difference is -245, so 5 is newer; from 5 to 250
    // it is 245, so 250 is not. Equal numbers are not newer, and of two numbers exactly 128 apart
    // the smaller one counts as newer.
    int difference = static_cast<int>(b) - static_cast<int>(a);
    int magnitude = difference < 0 ? -difference : difference;
    return (difference >= 1 && difference <= 127) || (magnitude >= 128 && b < a);
}

std::uint32_t connectionStatus(DOHandle station)
{
    DOCore* core = DOCore::GetInstance();
    StationConnections* connections = core ? core->GetStationConnections() : nullptr;
    // Without a connection table each station counts as connected, so adoptStation enters it in
    // the set directly.
    return connections ? connections->ConnectStation(station) : StationConnections::Connected;
}

// A station to take into the duplication set of an object mastered here
// from now on: at once when it is connected, through a queued addition
// while it is being connected, not at all when its connection failed.
void adoptStation(DuplicatedObject& o, DOHandle station)
{
    switch (connectionStatus(station)) {
    case StationConnections::Connected:
        if (!o.GetDuplicationSet().Contains(station))
            o.GetDuplicationSet().Insert(station);
        break;
    case StationConnections::Connecting: {
        // Connecting can only have come from the core's connection table, as connectionStatus
        // answers Connected without one. That is why neither pointer is tested here.
        DOCore* core = DOCore::GetInstance();
        core->GetStationConnections()->DeferOperation(
            station, new ChangeDupSetOperation(Station::GetLocalStationHandle(), &o, station, true));
        break;
    }
    default: break;
    }
}

}  // namespace

// Outermost state of the life cycle, with Created, MasterSide and DuplicaSide directly inside it.
// A handler answers Empty with its parent state, returns an empty handler for a signal it has
// dealt with, and returns its parent to pass the signal outwards. An operation that reaches this
// state was therefore refused by each state it passed through, and it ends the object's life
// cycle.
StateHandler Self::DOState(StateMachine& m, StateEvent& e)
{
    switch (e.GetSignal()) {
    case StateEvent::Empty: return &StateMachine::Top;
    case StateEvent::Init: m.SetInitialState(&Created); return {};
    case StateEvent::Entry:
    case StateEvent::Exit: return {};
    default: break;
    }
    // An operation no inner state took: the object is of no further use.
    OperationEvent& event = operationEvent(e);
    event.GetOperation().OnNotice(Operation::NoticeCustom, 1);
    object(m).Trace(1);
    event.m_bResult = false;
    static TransitionPath toInvalid;
    m.Transition(toInvalid, &Invalid);
    return {};
}

// A dead end: operations are swallowed without effect and no transition leads out. Its parent is
// Top and not DOState, so an operation arriving here does not trigger the refusal handling again.
StateHandler Self::Invalid(StateMachine&, StateEvent& e)
{
    switch (e.GetSignal()) {
    case StateEvent::Empty:
    case StateEvent::Init: return &StateMachine::Top;
    default: return {};
    }
}

StateHandler Self::Created(StateMachine& m, StateEvent& e)
{
    DuplicatedObject& o = object(m);
    switch (e.GetSignal()) {
    case StateEvent::Empty:
    case StateEvent::Init: return &DOState;
    case StateEvent::Entry:
    case StateEvent::Exit: return {};
    case Operation::AddToStore: {
        OperationEvent& event = operationEvent(e);
        auto& operation = static_cast<AddToStoreOperation&>(event.GetOperation());
        // Publishing needs the object to have become a master through CreateMaster first. Here it
        // falls through to DOState, which makes the object invalid.
        if (operation.IsLocalPublishing())
            break;
        event.m_bResult = o.RunAddToStore(operation);
        if (event.m_bResult) {
            static TransitionPath toFetching;
            static TransitionPath toDuplicated;
            // An addition issued by this station goes to DuplicaFetching, whose entry asks the
            // master for the data. One issued by another station goes to Duplicated without that
            // request. After a failed addition the object stays in Created.
            if (operation.GetStation() == Station::GetLocalStationHandle())
                m.Transition(toFetching, &DuplicaFetching);
            else
                m.Transition(toDuplicated, &Duplicated);
        }
        return {};
    }
    case Operation::CreateMaster: {
        OperationEvent& event = operationEvent(e);
        auto& operation = static_cast<CreateMasterOperation&>(event.GetOperation());
        event.m_bResult = true;
        static TransitionPath withoutID;
        static TransitionPath withID;
        // Without an object id neither the handle nor the master station is set here; the object
        // waits in MasterCreatedWithoutID.
        if (operation.GetObjectID() == 0) {
            m.Transition(withoutID, &MasterCreatedWithoutID);
        } else {
            // The id has to be in the handle before the transition, because the entry of
            // MasterSide puts the object in the store only when its object id is not 0.
            DOHandle handle = o.GetHandle();
            SetHandleObjectID(handle, operation.GetObjectID());
            o.SetHandle(handle);
            o.SetMasterStation(operation.GetStation());
            m.Transition(withID, &MasterCreated);
        }
        return {};
    }
    default: break;
    }
    return &DOState;
}

// Common ground of the states in which this station masters the object. Entry and exit keep the
// store's Masters index in step with the state, and calls, duplication set changes and fault
// recovery are handled here for the inner states.
StateHandler Self::MasterSide(StateMachine& m, StateEvent& e)
{
    DuplicatedObject& o = object(m);
    ObjectStore* store = currentStore();
    switch (e.GetSignal()) {
    case StateEvent::Empty:
    case StateEvent::Init: return &DOState;
    case StateEvent::Entry:
        if (HandleObjectID(o.GetHandle()) != 0 && store) {
            // An object that is already published was a duplica until now and was put into
            // AllObjects by RunAddToStore, so only the Masters entry is missing.
            if (!o.IsPublished())
                store->Insert(ObjectStore::AllObjects, &o);
            store->Insert(ObjectStore::Masters, &o);
        }
        return {};
    case StateEvent::Exit:
        // Only the Masters index is left: an object that turns into a duplica remains in
        // AllObjects.
        if (store)
            store->Remove(ObjectStore::Masters, &o);
        return {};
    case Operation::CallMethod: {
        OperationEvent& event = operationEvent(e);
        DOClass* doClass = o.GetDOClass();
        event.m_bResult = doClass && doClass->DispatchCall(static_cast<CallMethodOperation&>(event.GetOperation()));
        return {};
    }
    case Operation::ChangeDupSet: {
        OperationEvent& event = operationEvent(e);
        event.m_bResult = o.RunChangeDupSet(event.GetOperation());
        return {};
    }
    case Operation::FaultRecovery: {
        // A forced change of master: nothing to do when this station keeps
        // the object.
        OperationEvent& event = operationEvent(e);
        auto& operation = static_cast<FaultRecoveryOperation&>(event.GetOperation());
        if (operation.GetNewMaster() == Station::GetLocalStationHandle()) {
            o.SetMasterLevel(operation.GetLevel());
            event.m_bResult = true;
            return {};
        }
        // The set of duplica holders belongs to the master, and this station is about to stop
        // being it. RunFaultRecovery adopts no stations in this case, since the new master is
        // another station.
        o.GetDuplicationSet().Clear();
        event.m_bResult = o.RunFaultRecovery(operation);
        static TransitionPath toDuplica;
        // Leaving MasterSide for DuplicaSide also moves the object from the Masters index to the
        // Duplicas index. Duplica is entered directly, so no fetch is started.
        m.Transition(toDuplica, &Duplica);
        return {};
    }
    default: break;
    }
    return &DOState;
}

StateHandler Self::MasterCreated(StateMachine& m, StateEvent& e)
{
    DuplicatedObject& o = object(m);
    switch (e.GetSignal()) {
    case StateEvent::Empty:
    case StateEvent::Init: return &MasterSide;
    case StateEvent::Entry:
    case StateEvent::Exit: return {};
    case Operation::AddToStore: {
        OperationEvent& event = operationEvent(e);
        auto& operation = static_cast<AddToStoreOperation&>(event.GetOperation());
        // An addition that is not a local publishing contradicts being a master. It passes through
        // MasterSide unhandled and ends in DOState, which makes the object invalid.
        if (!operation.IsLocalPublishing())
            break;
        event.m_bResult = o.RunAddToStore(operation);
        static TransitionPath toMaster;
        // If the object could not be added it stays in this state, unpublished.
        if (event.m_bResult)
            m.Transition(toMaster, &Master);
        return {};
    }
    default: break;
    }
    return &MasterSide;
}

// A created master whose object id is still 0. It accepts the same operations as MasterCreated and
// differs only in what happens on exit.
StateHandler Self::MasterCreatedWithoutID(StateMachine& m, StateEvent& e)
{
    DuplicatedObject& o = object(m);
    switch (e.GetSignal()) {
    case StateEvent::Empty:
    case StateEvent::Init: return &MasterCreated;
    case StateEvent::Entry: return {};
    case StateEvent::Exit:
        // It has its id now.
        if (ObjectStore* store = currentStore()) {
            // The entry of MasterSide skipped the store because the id was 0 then. Going on to
            // Master stays inside MasterSide, so that entry does not run again and both insertions
            // have to be made here.
            store->Insert(ObjectStore::AllObjects, &o);
            store->Insert(ObjectStore::Masters, &o);
        }
        return {};
    default: break;
    }
    return &MasterCreated;
}

StateHandler Self::Master(StateMachine& m, StateEvent& e)
{
    DuplicatedObject& o = object(m);
    switch (e.GetSignal()) {
    case StateEvent::Empty:
    case StateEvent::Init: return &MasterSide;
    case StateEvent::Entry: o.SetFlags(FlagPublished); return {};
    case StateEvent::Exit: return {};
    case Operation::RemoveFromStore: {
        OperationEvent& event = operationEvent(e);
        event.m_bResult = o.RunRemoveFromStore(event.GetOperation());
        static TransitionPath toRemoved;
        m.Transition(toRemoved, &MasterRemoved);
        return {};
    }
    case Operation::ChangeMasterStation: {
        OperationEvent& event = operationEvent(e);
        auto& operation = static_cast<ChangeMasterStationOperation&>(event.GetOperation());
        bool leaving = operation.GetOldMaster() == Station::GetLocalStationHandle();
        event.m_bResult = o.RunChangeMaster(operation);
        static TransitionPath toDuplica;
        // The side changes only when this station was the old master and the mastership really
        // went elsewhere. A change that names the present master again also succeeds, but merely
        // updates the number and leaves the object here.
        if (event.m_bResult && leaving && o.GetMasterStation() != Station::GetLocalStationHandle())
            m.Transition(toDuplica, &Duplica);
        return {};
    }
    default: break;
    }
    return &MasterSide;
}

// Adds no handling of its own to MasterSide. Another addition or removal therefore runs out to
// DOState and makes the object invalid, unlike DuplicaRemoved, which takes an addition.
StateHandler Self::MasterRemoved(StateMachine&, StateEvent& e)
{
    switch (e.GetSignal()) {
    case StateEvent::Empty:
    case StateEvent::Init: return &MasterSide;
    case StateEvent::Entry:
    case StateEvent::Exit: return {};
    default: return &MasterSide;
    }
}

// Common ground of the states in which another station masters the object. Entry and exit maintain
// the store's Duplicas index, and the operations that do not depend on whether the data has
// arrived are handled here.
StateHandler Self::DuplicaSide(StateMachine& m, StateEvent& e)
{
    DuplicatedObject& o = object(m);
    ObjectStore* store = currentStore();
    switch (e.GetSignal()) {
    case StateEvent::Empty:
    case StateEvent::Init: return &DOState;
    case StateEvent::Entry:
        if (store)
            store->Insert(ObjectStore::Duplicas, &o);
        return {};
    case StateEvent::Exit:
        if (store)
            store->Remove(ObjectStore::Duplicas, &o);
        return {};
    case Operation::FaultRecovery: {
        OperationEvent& event = operationEvent(e);
        auto& operation = static_cast<FaultRecoveryOperation&>(event.GetOperation());
        event.m_bResult = o.RunFaultRecovery(operation);
        static TransitionPath toMaster;
        // When another station was elected the object stays in its present state and only its
        // master and level change.
        if (event.m_bResult && operation.GetNewMaster() == Station::GetLocalStationHandle())
            m.Transition(toMaster, &Master);
        return {};
    }
    case Operation::CallMethod: {
        OperationEvent& event = operationEvent(e);
        DOClass* doClass = o.GetDOClass();
        event.m_bResult = doClass && doClass->DispatchCall(static_cast<CallMethodOperation&>(event.GetOperation()));
        return {};
    }
    case Operation::UpdateDataSet: {
        OperationEvent& event = operationEvent(e);
        o.ProcessUpdate(event.GetOperation());
        // The operation counts as handled whatever ProcessUpdate did with the data, since that
        // method reports nothing back.
        event.m_bResult = true;
        return {};
    }
    case Operation::ChangeDupSet: {
        OperationEvent& event = operationEvent(e);
        // In practice only removals can succeed here, because RunChangeDupSet refuses an addition
        // on a station that is not the master.
        event.m_bResult = o.RunChangeDupSet(event.GetOperation());
        return {};
    }
    default: break;
    }
    return &DOState;
}

// A published duplica. Duplica and DuplicaFetching are nested in it and leave to it the removal
// from the store and the changes of master they do not take themselves.
StateHandler Self::Duplicated(StateMachine& m, StateEvent& e)
{
    DuplicatedObject& o = object(m);
    switch (e.GetSignal()) {
    case StateEvent::Empty:
    case StateEvent::Init: return &DuplicaSide;
    case StateEvent::Entry: o.SetFlags(FlagPublished); return {};
    case StateEvent::Exit: return {};
    case Operation::RemoveFromStore: {
        OperationEvent& event = operationEvent(e);
        event.m_bResult = o.RunRemoveFromStore(event.GetOperation());
        static TransitionPath toRemoved;
        m.Transition(toRemoved, &DuplicaRemoved);
        return {};
    }
    case Operation::ChangeMasterStation: {
        OperationEvent& event = operationEvent(e);
        auto& operation = static_cast<ChangeMasterStationOperation&>(event.GetOperation());
        event.m_bResult = o.RunChangeMaster(operation);
        if (!event.m_bResult)
            return {};
        static TransitionPath toMaster;
        static TransitionPath toFetching;
        // RunChangeMaster has already stored the new master, so the fetch started by
        // DuplicaFetching goes to that station. With a closing change that names another station
        // the object keeps its state and fetches nothing.
        if (operation.GetNewMaster() == Station::GetLocalStationHandle())
            m.Transition(toMaster, &Master);
        else if (!operation.IsClosing())
            m.Transition(toFetching, &DuplicaFetching);
        return {};
    }
    default: break;
    }
    return &DuplicaSide;
}

// A duplica that is not waiting for data. It handles nothing itself; being a separate state is
// what tells it from DuplicaFetching.
StateHandler Self::Duplica(StateMachine&, StateEvent& e)
{
    switch (e.GetSignal()) {
    case StateEvent::Empty:
    case StateEvent::Init: return &Duplicated;
    case StateEvent::Entry:
    case StateEvent::Exit: return {};
    default: return &Duplicated;
    }
}

// A duplica that has asked its master for the data. An addition, or one of four operations coming
// from another station, moves it on to Duplica.
StateHandler Self::DuplicaFetching(StateMachine& m, StateEvent& e)
{
    DuplicatedObject& o = object(m);
    switch (e.GetSignal()) {
    case StateEvent::Empty:
    case StateEvent::Init: return &Duplicated;
    case StateEvent::Entry:
        // Leaving the state clears the flag again, so it is set exactly while the object is in
        // this state.
        o.SetFlags(FlagFetching);
        o.Fetch();
        return {};
    case StateEvent::Exit:
        o.ClearFlags(FlagFetching);
        // The data has come: whoever waited for the object has it.
        if (ObjectStore* store = currentStore())
            store->NotifyWaiters(o.GetHandle(), Result(ResultCode::kCallSuccess));
        return {};
    case Operation::AddToStore: {
        OperationEvent& event = operationEvent(e);
        auto& operation = static_cast<AddToStoreOperation&>(event.GetOperation());
        // A local publishing is not expected of a duplica. None of the outer states takes it, so
        // it ends in DOState and the object becomes invalid.
        if (operation.IsLocalPublishing())
            break;
        // The object is usually in the store already from its first addition; RunAddToStore
        // accepts that, as it only refuses a different object under the same handle. The state is
        // left whether or not the addition succeeds.
        event.m_bResult = o.RunAddToStore(operation);
        static TransitionPath toDuplica;
        m.Transition(toDuplica, &Duplica);
        return {};
    }
    case Operation::CallMethod:
    case Operation::UpdateDataSet:
    case Operation::ChangeMasterStation:
    case Operation::ChangeDupSet: {
        OperationEvent& event = operationEvent(e);
        // An operation of this station says nothing about the master's answer, so the outer states
        // handle it and the object goes on fetching unless they move it.
        if (!fromOtherStation(event.GetOperation()))
            break;
        // Dispatched again from Duplica, where it takes effect.
        event.m_byRedispatch = 1;
        static TransitionPath toDuplica;
        m.Transition(toDuplica, &Duplica);
        return {};
    }
    default: break;
    }
    return &Duplicated;
}

// A duplica taken out of the store. It can come back: an addition puts it in again and starts a
// new fetch, since its data may be out of date by then.
StateHandler Self::DuplicaRemoved(StateMachine& m, StateEvent& e)
{
    DuplicatedObject& o = object(m);
    switch (e.GetSignal()) {
    case StateEvent::Empty:
    case StateEvent::Init: return &DuplicaSide;
    case StateEvent::Entry:
    case StateEvent::Exit: return {};
    case Operation::AddToStore: {
        OperationEvent& event = operationEvent(e);
        event.m_bResult = o.RunAddToStore(static_cast<AddToStoreOperation&>(event.GetOperation()));
        static TransitionPath toFetching;
        m.Transition(toFetching, &DuplicaFetching);
        return {};
    }
    default: break;
    }
    return &DuplicaSide;
}

// Effect of an addition, shared by masters being published and duplicas being made, completed or
// put back. It may run more than once on the same object. The checks that can fail come before the
// insertion, so a failed first addition does not enter the object in the store here.
bool Self::RunAddToStore(Operation& base)
{
    auto& operation = static_cast<AddToStoreOperation&>(base);
    ObjectStore* store = currentStore();
    if (!store)
        return false;
    // A handle names one object in the store. Finding this very object is fine and happens when an
    // addition is repeated.
    if (DuplicatedObject* other = store->Find(GetHandle()); other && other != this)
        return false;
    DOClass* doClass = GetDOClass();
    if (Message* creation = operation.GetCreationMessage()) {
        // The datasets are read before the insertion, so nobody finds the object in the store with
        // its creation data unread.
        if (!doClass || !doClass->ReadDataSets(this, *creation))
            return false;
    }
    if (!operation.IsLocalPublishing() && !IsADuplicationMaster())
        Refresh();
    store->Insert(ObjectStore::AllObjects, this);
    // FlagConstructed stands for the one relevance reference the store membership holds. A
    // repeated addition must not take a second one, because RunRemoveFromStore gives back only
    // one.
    if (HasFlags(FlagConstructed)) {
        OnEnterStore();
    } else {
        AcquireRelevance();
        SetFlags(FlagConstructed);
    }
    if (IsAStation() && GetMasterStation() == GetHandle())
        ResolveMasterReference();
    // Wakes those waiting for this handle. When a master is published locally nobody is notified.
    if (!operation.IsLocalPublishing())
        store->NotifyWaiters(GetHandle(), Result(ResultCode::kCallSuccess));
    return true;
}

// Undoes RunAddToStore. The duplica holders are told first, then the set is emptied, and the
// object's own reference is given back last.
bool Self::RunRemoveFromStore(Operation& base)
{
    auto& operation = static_cast<RemoveFromStoreOperation&>(base);
    if (operation.NotifiesDuplicas() && Session::GetSessionState() != Session::kStateEnding) {
        if (Message* message = ObjDupProtocol::BuildDeleteMessage(PublishedHandleOrZero(GetHandle()))) {
            // This needs the set still filled, so it comes before the Clear below. One message
            // serves all the stations, and the reference held here is released after the loop.
            for (DOHandle station : m_oDuplicationSet.GetHandles())
                DOCallContext::SendToStation(*message, station, ObjDupProtocol::SendReliable);
            message->ReleaseRef();
        }
    }
    m_oDuplicationSet.Clear();
    // A second removal ends here with success. Without this test it would release a relevance
    // reference that was already given back.
    if (!HasFlags(FlagConstructed))
        return true;
    ClearFlags(FlagConstructed);
    // A station that masters itself holds a reference to itself, taken in RunAddToStore. It has to
    // be dropped, or the object would keep itself alive.
    if (IsAStation())
        ReleaseMasterReference();
    Release();
    return true;
}

// Adds a station to the duplication set and sends it the object, or removes it. Removing a station
// that is not in the set fails, as does adding station 0, the local station, or any station when
// this one is not the master.
bool Self::RunChangeDupSet(Operation& base)
{
    auto& operation = static_cast<ChangeDupSetOperation&>(base);
    DOHandle station = operation.GetDupStation();
    if (!operation.IsAdd()) {
        if (!m_oDuplicationSet.Remove(station))
            return false;
        // Only the master of an object with an id passes the removal on, and only for a RootDO,
        // which has the method to do so.
        if (operation.NotifiesDuplicas() && IsADuplicationMaster() && HandleObjectID(GetHandle()) != 0) {
            if (auto* root = dynamic_cast<RootDO*>(this))
                root->SendRemoveFromCachedDuplicationSet(station);
        }
        return true;
    }
    DOHandle local = Station::GetLocalStationHandle();
    if (station == 0 || station == local || !IsADuplicationMaster())
        return false;
    // Remembers whether this call made the entry. A station already in the set is sent the
    // datasets again, and if that fails its older entry is kept.
    bool added = !m_oDuplicationSet.Contains(station);
    if (added)
        m_oDuplicationSet.Insert(station);
    // The datasets go to the station, which makes its duplica from them.
    DOClass* doClass = GetDOClass();
    Message* dataSets = new Message;
    Message* creation = ObjDupProtocol::BuildDOProtocolMessage();
    // Each step needs the one before it: the datasets are written first, then wrapped with the
    // handle, master and level into the creation message, then sent. The first failure skips the
    // rest.
    bool ok = dataSets && creation && doClass && doClass->WriteDataSets(this, *dataSets, station) &&
              MigrationProtocol::WriteRequest2(*creation, nullptr, PublishedHandleOrZero(GetHandle()), local,
                                               GetMasterLevel(), *dataSets) &&
              DOCallContext::SendToStation(*creation, station, ObjDupProtocol::SendReliable);
    // Both messages are released on success and failure alike, as the references made here are no
    // longer needed.
    if (dataSets)
        dataSets->ReleaseRef();
    if (creation)
        creation->ReleaseRef();
    // A station that did not get the object does not hold it: a later
    // addition tries again.
    if (!ok && added)
        m_oDuplicationSet.Remove(station);
    return ok;
}

// Applies a numbered change of master. It settles the number first, then empties the set if this
// station was the old master, then gathers the duplica holders if it is the new one, and stores
// master and level at the end.
bool Self::RunChangeMaster(Operation& base)
{
    auto& operation = static_cast<ChangeMasterStationOperation&>(base);
    std::uint8_t current = GetMasterLevel();
    std::uint8_t number = operation.GetChangeNumber();
    // A closing change with a number that is not newer is refused. Other changes go through with
    // the next number: at level 7 a change numbered 5 is applied as 8, and at level 255 the next
    // number wraps to 0, which isNewer accepts as newer.
    if (!isNewer(current, number)) {
        if (operation.IsClosing())
            return false;
        number = static_cast<std::uint8_t>(current + 1);
    }
    DOHandle newMaster = operation.GetNewMaster();
    DOHandle local = Station::GetLocalStationHandle();
    // The master is already the right one, so only the number is taken over and the duplication
    // set stays untouched.
    if (GetMasterStation() == newMaster) {
        SetMasterLevel(number);
        if (current != 1)
            Trace(1);
        return true;
    }
    if (operation.GetOldMaster() == local) {
        // A mismatch is only reported; the change is carried out all the same.
        if (!IsADuplicationMaster()) {
            TraceLog& trace = TraceLog::GetInstance();
            if (trace.GetThreshold() <= 5)
                trace.Trace(LogFatal, "System check occured during the migration from %x to %x",
                            operation.GetOldMaster(), newMaster);
            Trace(1);
        }
        // Done before the new holders are gathered below, so that stations adopted by this change
        // are not wiped out.
        m_oDuplicationSet.Clear();
    }
    if (newMaster == local) {
        SetMasterStation(local);
        DOHandle oldMaster = operation.GetOldMaster();
        // After a closing change the old master still has the object as a duplica, so the new
        // master enters it in the set. It is inserted directly, without asking for its connection
        // status.
        if (HasFlags(FlagConstructed) && operation.IsClosing() && oldMaster && oldMaster != local &&
            !m_oDuplicationSet.Contains(oldMaster))
            m_oDuplicationSet.Insert(oldMaster);
        for (DOHandle station : operation.GetStations())
            if (station != local && station != 0)
                adoptStation(*this, station);
    }
    SetMasterStation(newMaster);
    SetMasterLevel(number);
    // The set lists holders of duplicas, and the master itself is not one of them.
    if (m_oDuplicationSet.Contains(newMaster))
        m_oDuplicationSet.Remove(newMaster);
    return true;
}

// Installs the elected station as master after the old one failed. Unlike RunChangeMaster it does
// not compare numbers: the level of the operation is taken as it is.
bool Self::RunFaultRecovery(Operation& base)
{
    auto& operation = static_cast<FaultRecoveryOperation&>(base);
    DOHandle newMaster = operation.GetNewMaster();
    DOHandle failed = operation.GetFailedStation();
    DOHandle local = Station::GetLocalStationHandle();
    // Only a station that newly becomes the master builds up the set. If it already is the master,
    // or another station was elected, just the master, level and sets are adjusted below.
    if (GetMasterStation() != newMaster && newMaster == local) {
        // The stations known to hold duplicas stay with the new master, and
        // so do the other participants: every one of them asked for the
        // election, so every one holds a duplica.
        for (DOHandle station : m_oCachedDuplicationSet.GetHandles())
            if (station != failed && station != local)
                adoptStation(*this, station);
        if (ObjectStore* store = currentStore())
            for (DuplicatedObject* other : store->StationsSnapshot()) {
                // The object being recovered may itself be a station and must not be adopted as a
                // holder of its own duplica.
                if (!other->IsAStation() || other == this)
                    continue;
                auto* station = static_cast<Station*>(other);
                DOHandle handle = PublishedHandleOrZero(station->GetHandle());
                // Only connected, participating stations qualify. One that was already adopted
                // from the cached set does not get a second entry, because adoptStation looks for
                // it before inserting.
                if (handle && handle != failed && handle != local &&
                    station->GetStationState() == Station::Participating && station->IsConnected())
                    adoptStation(*this, handle);
            }
    }
    SetMasterStation(newMaster);
    SetMasterLevel(operation.GetLevel());
    if (m_oDuplicationSet.Contains(newMaster))
        m_oDuplicationSet.Remove(newMaster);
    // A failed station holds no duplica any more. Dropping it here keeps a later recovery from
    // adopting it out of the cached set.
    if (failed && m_oCachedDuplicationSet.Contains(failed))
        m_oCachedDuplicationSet.Remove(failed);
    return true;
}

}  // namespace net
