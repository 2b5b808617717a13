/*
 * Takes outgoing calls from start to outcome. BeginCall puts a call in progress and, unless it is
 * one-way, into the register; SendMessage picks the receiving stations from the flags; FinishSend
 * drops or keeps the message and ends a call that was not sent or needs no reply. After that a
 * reply, a timeout, a cancel or a fault ends the call through SetStateWithOutcome, and the state
 * change takes it out of the register. The derived contexts use these steps to call a method, to
 * fetch an object from its master and to move an object's mastership to another station.
 */
#include "net/objdup/calls/do_call_context.h"

#include "net/objdup/calls/call_register.h"
#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/migration_protocol.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

DOCore* currentCore()
{
    return DOCore::GetInstance();
}

DuplicatedObject* findObject(DOHandle handle)
{
    DOCore* core = currentCore();
    return core && core->GetStore() && handle ? core->GetStore()->Find(handle) : nullptr;
}

// Null without a core or protocol; BeginCall then carries on with the call unregistered.
CallRegister* currentRegister()
{
    DOCore* core = currentCore();
    return core && core->GetProtocol() ? &core->GetProtocol()->GetCallRegister() : nullptr;
}

bool isFinished(std::uint32_t state)
{
    return state == CallContext::CallSuccess || state == CallContext::CallFailure ||
           state == CallContext::CallCancelled;
}

}  // namespace

DOCallContext::DOCallContext(bool waitForCompletion)
{
    if (waitForCompletion)
        SetFlag(FlagWaitForCompletion);
}

DOCallContext::~DOCallContext()
{
    if (GetState() == CallInProgress)
        ChangeState(CallCancelled, Result(ResultCode::kUnknownOutcome), false, false);
    if (m_pMessage)
        m_pMessage->ReleaseRef();
}

bool DOCallContext::IsReadyToProceed()
{
    if (!CallContext::IsReadyToProceed())
        return false;
    // Only the master may address the whole duplication set.
    if (FlagIsSet(FlagToDuplicationSet)) {
        DuplicatedObject* object = findObject(m_uiTargetObject);
        if (!object || !object->IsADuplicationMaster())
            return false;
    }
    // A call that the callee will answer only as master must also be routed to the master.
    if ((FlagIsSet(FlagTargetMustBeMaster) || FlagIsSet(FlagNeedsAuthority)) && !FlagIsSet(FlagToMasterStation))
        return false;
    return true;
}

std::uint8_t DOCallContext::GetKind() const
{
    return KindOther;
}

void DOCallContext::OnStateChange(std::uint32_t state, const Result& outcome, bool notify)
{
    CallContext::OnStateChange(state, outcome, notify);
    // After the base handler, because unregistering clears the call id and drops the register's
    // reference to this context.
    if (isFinished(state) && m_pRegister)
        m_pRegister->Unregister(this);
}

std::uint32_t DOCallContext::GetSendFlags() const
{
    std::uint32_t flags = FlagIsSet(FlagUnreliable) ? 0u : std::uint32_t{ObjDupProtocol::SendReliable};
    if (FlagIsSet(FlagSendFlag2))
        flags |= ObjDupProtocol::SendFlag2;
    if (FlagIsSet(FlagSendFlag8))
        flags |= ObjDupProtocol::SendAtOnce;
    return flags;
}

bool DOCallContext::SendToStation(Message& message, DOHandle station, std::uint32_t sendFlags)
{
    Station* target = Station::Find(station);
    if (!target || !target->HasFlags(DuplicatedObject::FlagConstructed))
        return false;
    return target->Send(message, sendFlags).IsSuccess();
}

bool DOCallContext::SendMessage()
{
    if (!m_pMessage)
        return false;
    bool oneWay = FlagIsSet(FlagOneWay);
    // A call that awaits a reply must have exactly one recipient: master plus local flags make 2
    // and are refused unless the call is one-way. The duplication set and the broadcast count as 2
    // whatever their real size.
    std::uint32_t recipients = (FlagIsSet(FlagToMasterStation) ? 1 : 0) + (FlagIsSet(FlagToLocalStation) ? 1 : 0) +
                               (FlagIsSet(FlagToTargetStation) ? 1 : 0);
    if (FlagIsSet(FlagToDuplicationSet) || FlagIsSet(FlagToAllStations))
        recipients = 2;
    if (recipients == 0 || (recipients >= 2 && !oneWay) || !IsReadyToProceed())
        return false;
    std::uint32_t flags = GetSendFlags();
    DuplicatedObject* object = findObject(m_uiTargetObject);
    if (FlagIsSet(FlagToTargetStation) && !SendToStation(*m_pMessage, m_uiTargetStation, flags))
        return false;
    if (FlagIsSet(FlagToMasterStation)) {
        if (!object)
            return false;
        DOHandle master = object->GetMasterStation();
        // The station that owes the reply is noted so that CancelCallToStation can find the call.
        // The field is set directly because SetTargetStation would also raise FlagToTargetStation,
        // and a resend would then count two recipients and be refused.
        if (!oneWay)
            m_uiTargetStation = master;
        if (!SendToStation(*m_pMessage, master, flags))
            return false;
    }
    if (FlagIsSet(FlagToLocalStation)) {
        DOHandle local = Station::GetLocalStationHandle();
        if (!oneWay)
            m_uiTargetStation = local;
        if (!SendToStation(*m_pMessage, local, flags))
            return false;
    }
    if (FlagIsSet(FlagToAllStations)) {
        // Delivery to a group is best effort: a station that cannot be reached does not change the
        // result.
        DOCore* core = currentCore();
        if (core && core->GetStore())
            for (DuplicatedObject* station : core->GetStore()->StationsSnapshot())
                if (station->IsAStation())
                    SendToStation(*m_pMessage, station->GetHandle(), flags);
    }
    if (FlagIsSet(FlagToDuplicationSet) && object) {
        for (DOHandle station : object->GetDuplicationSet().GetHandles())
            SendToStation(*m_pMessage, station, flags);
    }
    return true;
}

void DOCallContext::ProcessResponse(Message& response)
{
    std::uint32_t outcome = 0;
    if (!response.ExtractU32(&outcome)) {
        SetStateWithOutcome(CallFailure, Result(ResultCode::kInvalidParameters));
        return;
    }
    if (outcome == ResultCode::kCallSuccess)
        SetStateWithOutcome(CallSuccess, Result(ResultCode::kSuccess));
    else
        SetStateWithOutcome(CallFailure, Result(outcome));
}

void DOCallContext::OnCancel()
{
    SetStateWithOutcome(CallFailure, Result(ResultCode::kTargetStationDisconnect));
}

void DOCallContext::OnFault(std::uint32_t)
{
    SetStateWithOutcome(CallFailure, Result(ResultCode::kUnknownOutcome));
}

// Resends the kept message after a successful outcome; a call whose message was not kept simply
// stays in progress, and a failed outcome ends it.
void DOCallContext::Retry(const Result& outcome)
{
    if (GetState() != CallInProgress)
        return;
    if (!outcome.IsSuccess()) {
        SetStateWithOutcome(CallFailure, outcome);
        return;
    }
    if (m_pMessage && !SendMessage())
        SetStateWithOutcome(CallFailure, Result(ResultCode::kStationNotReached));
}

void DOCallContext::SetTargetStation(DOHandle station)
{
    m_uiTargetStation = station;
    if (station)
        SetFlag(FlagToTargetStation);
    else
        ClearFlag(FlagToTargetStation);
}

void DOCallContext::SetTargetObject(DOHandle handle)
{
    m_uiTargetObject = handle;
}

// Takes over the caller's reference without adding one; setting the same message again leaves its
// count alone.
void DOCallContext::SetMessage(Message* message)
{
    if (m_pMessage && m_pMessage != message)
        m_pMessage->ReleaseRef();
    m_pMessage = message;
}

// The deadline runs from this call, not from the send: 5000 set at time 20000 gives 25000, and the
// call counts as expired from 25000 on. Zero means no deadline. The register's job looks only
// every 100 ms, so the failure can come about that much later.
void DOCallContext::SetTimeout(std::uint32_t ms)
{
    m_tDeadline = ms ? Time::GetTime() + ms : 0;
}

bool DOCallContext::IsPastDeadline() const
{
    return m_tDeadline != 0 && Time::GetTime() >= m_tDeadline;
}

bool DOCallContext::BeginCall()
{
    // Migrate arrives here with the call already started, so Start is skipped for a call in
    // progress.
    if (GetState() != CallInProgress && !Start()) {
        SystemError::SignalError(ResultCode::kInvalidOperation);
        return false;
    }
    m_uiSourceStation = Station::GetLocalStationHandle();
    if (FlagIsSet(FlagOneWay) || m_pRegister)
        return true;
    CallRegister* callRegister = currentRegister();
    if (!callRegister)
        return true;
    // An id set beforehand is kept, since the message that Prepare built already carries it.
    return m_uiDOCallID ? callRegister->Register(this) : callRegister->AssignAndRegister(this);
}

void DOCallContext::FinishSend(bool sent)
{
    // Retry and the resend in RMCContext need the message after the send, which FlagKeepMessage
    // provides for.
    if (!sent || !FlagIsSet(FlagKeepMessage))
        SetMessage(nullptr);
    if (!sent) {
        SetStateWithOutcome(CallFailure, Result(ResultCode::kStationNotReached));
        return;
    }
    if (FlagIsSet(FlagOneWay))
        SetStateWithOutcome(CallSuccess, Result(ResultCode::kSuccess));
}

bool DOCallContext::Send()
{
    CoreLock lock;
    // The call is started only to be failed, because an outcome is accepted only for a call in
    // progress. The mark is cleared so that the context can be used again.
    if (m_bParameterFailure) {
        m_bParameterFailure = false;
        SetMessage(nullptr);
        if (GetState() != CallInProgress)
            Start();
        SetStateWithOutcome(CallFailure, Result(ResultCode::kInvalidParameters));
        return false;
    }
    if (!BeginCall())
        return false;
    bool sent = SendMessage();
    FinishSend(sent);
    return sent;
}

bool DOCallContext::Call()
{
    // Keeps the context alive until its state has been read, even if completion drops the other
    // references.
    AcquireRef();
    bool ok = Send();
    // Send has given up its own lock by now, so the reply can be handled during the wait. Without
    // the wait, true means only that the call was sent.
    if (ok && FlagIsSet(FlagWaitForCompletion) && !FlagIsSet(FlagOneWay)) {
        Wait(-1);
        ok = GetState() == CallSuccess;
    }
    ReleaseRef();
    return ok;
}

bool DOCallContext::SetStateWithOutcome(std::uint32_t state, const Result& outcome)
{
    CoreLock lock;
    // The first outcome stands; a later one signals an error and changes nothing.
    if (GetState() != CallInProgress) {
        SystemError::SignalError(ResultCode::kInvalidOperation);
        return false;
    }
    return SetState(state, outcome, true);
}

RMCContext::RMCContext() : DOCallContext(true) {}

RMCContext::~RMCContext() = default;

void* RMCContext::GetReturnValue(std::uint32_t index) const
{
    return index < m_vReturnValues.size() ? m_vReturnValues[index] : nullptr;
}

void RMCContext::OnStateChange(std::uint32_t state, const Result& outcome, bool notify)
{
    if (state == Available)
        m_vReturnValues.clear();
    DOCallContext::OnStateChange(state, outcome, notify);
}

bool RMCContext::Prepare(DOHandle target, std::uint16_t methodID)
{
    CoreLock lock;
    if (GetState() == CallInProgress) {
        SystemError::SignalError(ResultCode::kInvalidOperation);
        return false;
    }
    if (GetState() != Available)
        Reset();
    m_vReturnValues.clear();
    SetTargetObject(target);
    m_uiMethodID = methodID;
    SetMessage(nullptr);
    CallRegister* callRegister = currentRegister();
    // Drawn here and not in BeginCall, because the message built next carries the id. The flags go
    // in as they stand now, so those the callee tests must be set before Prepare.
    SetDOCallID(callRegister ? callRegister->NewCallID() : 0);
    SetMessage(ObjDupProtocol::BuildRMCCall(GetDOCallID(), GetFlags(), Station::GetLocalStationHandle(), target,
                                            methodID));
    return GetMessage() != nullptr;
}

void RMCContext::ProcessResponse(Message& response)
{
    std::uint32_t outcome = 0;
    if (!response.ExtractU32(&outcome)) {
        SetStateWithOutcome(CallFailure, Result(ResultCode::kInvalidParameters));
        return;
    }
    if (outcome == ResultCode::kCallSuccess) {
        // The class of the target object reads the return values; a reply it cannot read fails the
        // call although the method ran.
        DOClass* doClass = DOClassesTable::FindDOClass(GetTargetObject());
        if (doClass && doClass->DispatchResponse(*this, response))
            SetStateWithOutcome(CallSuccess, Result(outcome));
        else
            SetStateWithOutcome(CallFailure, Result(ResultCode::kInvalidParameters));
        return;
    }
    // CallMethodOperation::Run gives these codes when its station is not the master or has a
    // system call in progress on the object. With the message kept, SendMessage looks the master
    // up again; without it the refusal is final.
    if ((outcome == ResultCode::kInvalidRole || outcome == ResultCode::kNoAuthority) && FlagIsSet(FlagKeepMessage) &&
        GetMessage()) {
        if (!findObject(GetTargetObject())) {
            SetStateWithOutcome(CallFailure, Result(ResultCode::kObjectNotFound));
            return;
        }
        // The master may have moved: the call goes again to the one known
        // now and stays in progress.
        if (!SendMessage())
            SetStateWithOutcome(CallFailure, Result(ResultCode::kStationNotReached));
        return;
    }
    SetStateWithOutcome(CallFailure, Result(outcome));
}

DOFetchContext::DOFetchContext() : DOCallContext(false) {}

DOFetchContext::~DOFetchContext()
{
    if (!m_bSent || GetState() == CallSuccess)
        return;
    // The placeholder left for a fetch that failed goes.
    CoreLock lock;
    DuplicatedObject* object = findObject(GetTargetObject());
    using D = DuplicatedObject;
    if (object && object->HasFlags(D::FlagFetching | D::FlagConstructed)) {
        RemoveFromStoreOperation operation(Station::GetLocalStationHandle(), object, false, false);
        object->ProcessOperation(operation);
    }
}

bool DOFetchContext::Fetch(DOHandle object)
{
    CoreLock lock;
    DOCore* core = currentCore();
    if (!core || core->IsShuttingDown() || !core->GetStore()) {
        SystemError::SignalError(ResultCode::kInvalidOperation);
        return false;
    }
    SetTargetObject(object);
    // Started even when the object is already here, so that the outcome can be set in the usual
    // way.
    if (!BeginCall())
        return false;
    DuplicatedObject* found = core->GetStore()->Find(object);
    // An object here and not being fetched needs no message; one that is not constructed is first
    // added to the store again.
    if (found && !found->HasFlags(DuplicatedObject::FlagFetching)) {
        if (!found->HasFlags(DuplicatedObject::FlagConstructed) && !found->ReAddToStore()) {
            SetStateWithOutcome(CallFailure, Result(ResultCode::kUnknownOutcome));
            return false;
        }
        SetStateWithOutcome(CallSuccess, Result(ResultCode::kCallSuccess));
        return true;
    }
    SetFlag(FlagToMasterStation);
    SetMessage(ObjDupProtocol::BuildFetchMessage(GetDOCallID(), object, Station::GetLocalStationHandle()));
    // Entered before the send so that the waiter is in place when the object arrives; OnCompletion
    // takes it out.
    core->GetStore()->AddWaiter(object, this);
    bool sent = SendMessage();
    m_bSent = sent;
    FinishSend(sent);
    if (!sent)
        return false;
    if (FlagIsSet(FlagWaitForCompletion)) {
        // Left before the wait, as completing the call needs the lock.
        lock.Leave();
        Wait(-1);
        return GetState() == CallSuccess;
    }
    return true;
}

void DOFetchContext::OnCompletion()
{
    CoreLock lock;
    DOCore* core = currentCore();
    if (core && core->GetStore())
        core->GetStore()->RemoveWaiter(GetTargetObject(), this);
}

DOSystemCallContext::DOSystemCallContext() : DOCallContext(false)
{
    // The context gives up a reference when its call completes, which is why Migrate takes its own
    // before it waits.
    SetFlag(ReleaseOnCompletion);
}

bool DOSystemCallContext::Migrate(DOHandle object, DOHandle newMaster)
{
    CoreLock lock;
    // Started before the checks, so that each refusal below can be recorded as the call's outcome.
    if (!Start()) {
        SystemError::SignalError(ResultCode::kInvalidOperation);
        return false;
    }
    SetTargetObject(object);
    DuplicatedObject* found = findObject(object);
    if (newMaster == Station::GetLocalStationHandle()) {
        SystemError::SignalError(ResultCode::kCannotEmigrate);
        SetStateWithOutcome(CallFailure, Result(ResultCode::kStationNotReached));
        return false;
    }
    if (!found || found->IsADuplica()) {
        SystemError::SignalError(ResultCode::kInvalidOnDuplica);
        SetStateWithOutcome(CallFailure, Result(ResultCode::kStationNotReached));
        return false;
    }
    CallRegister* callRegister = currentRegister();
    if (callRegister) {
        // This call enters the register only in BeginCall, so a hit here is another call on the
        // same object.
        if (DOCallContext* other = callRegister->FindCallInProgress(KindSystemCall, object, 0)) {
            other->ReleaseRef();
            SystemError::SignalError(ResultCode::kInvalidOperation);
            SetStateWithOutcome(CallFailure, Result(ResultCode::kMigrationInProgress));
            return false;
        }
    }
    // One above the current master level, kept in 8 bits: level 3 gives 4 and 255 gives 0.
    m_bySequence = static_cast<std::uint8_t>(found->GetMasterLevel() + 1);
    SetTargetStation(newMaster);
    if (!BeginCall()) {
        // Started but not registered: ended here, or it would never end.
        SetStateWithOutcome(CallFailure, Result(ResultCode::kStationNotReached));
        return false;
    }
    Message* message = ObjDupProtocol::BuildDOProtocolMessage();
    std::vector<DOHandle> stations = found->GetDuplicationSet().GetHandles();
    if (!message || !MigrationProtocol::WriteRequest1(*message, this, GetDOCallID(), Station::GetLocalStationHandle(),
                                                      object, newMaster, m_bySequence, stations)) {
        // Not yet handed to SetMessage, so the context would not release it.
        if (message)
            message->ReleaseRef();
        SetStateWithOutcome(CallFailure, Result(ResultCode::kStationNotReached));
        return false;
    }
    SetMessage(message);
    bool sent = SendMessage();
    FinishSend(sent);
    if (sent && FlagIsSet(FlagWaitForCompletion)) {
        // Held before the lock goes: the reply may end the call at once.
        AcquireRef();
        lock.Leave();
        Wait(-1);
        bool ok = GetState() == CallSuccess;
        ReleaseRef();
        return ok;
    }
    return sent;
}

bool DOSystemCallContext::SendMessage()
{
    DuplicatedObject* object = findObject(GetTargetObject());
    Message* message = GetMessage();
    if (!object || !message)
        return false;
    DOHandle target = GetTargetStation();
    // The new master joins the duplication set first, so the loop below reaches it as well.
    if (Station::Find(target) && !object->GetDuplicationSet().Contains(target)) {
        ChangeDupSetOperation operation(Station::GetLocalStationHandle(), object, target, true);
        object->ProcessOperation(operation);
    }
    bool any = false;
    // The send comes first in the condition, so each station is tried even after one was reached.
    // One delivery is enough to count as sent.
    for (DOHandle station : object->GetDuplicationSet().GetHandles())
        any = SendToStation(*message, station, GetSendFlags()) || any;
    return any;
}

void DOSystemCallContext::OnCompletion()
{
    CoreLock lock;
    if (GetState() != CallSuccess) {
        // The object stays here: it may be handed over or deleted later.
        if (DuplicatedObject* object = findObject(GetTargetObject()))
            object->ClearFlags(DuplicatedObject::FlagRemovalPending);
        return;
    }
    DuplicatedObject* object = findObject(GetTargetObject());
    if (!object)
        return;
    // The change may already have been applied here; otherwise it is made with the sequence
    // announced in the request.
    if (object->GetMasterStation() != GetTargetStation())
        object->ChangeMasterStation(Station::GetLocalStationHandle(), GetTargetStation(), {}, m_bySequence, true);
    if (object->HasFlags(DuplicatedObject::FlagRemovalPending)) {
        // Handed over on leaving: the copy here goes without a word to the
        // others.
        RemoveFromStoreOperation operation(Station::GetLocalStationHandle(), object, false, false);
        object->ProcessOperation(operation);
    }
}

}  // namespace net
