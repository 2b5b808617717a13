/*
 * Writes and serves the requests that move an object's master role or its datasets between
 * stations. The WriteRequest functions append a call id, a method id and the fields; DispatchCall
 * reads the fields back in the same order and passes them to the method that does the work.
 * MigrateAndConfirmObject is built from the other two: datasets first, then the change of master.
 * The outcome of a master change travels as a separate CALL_OUTCOME message, not in the result
 * that DispatchCall fills.
 */
#include "net/objdup/protocol/migration_protocol.h"

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/call_context.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"
#include "net/transport/end_point.h"

namespace net {

namespace {

// Set in the method id of a result to tell it from a request: the reply to method 2 carries
// 0x8002.
constexpr std::uint32_t kReplyBit = 0x8000;

bool appendCallID(Message& message, CallContext* call)
{
    // A call that is still Available is started here, before its id is written. If it cannot
    // start, nothing has been appended yet.
    if (call && call->GetState() == CallContext::Available && !call->Start())
        return false;
    return message.AppendU32(call ? call->GetCallID() : 0);
}

bool appendHandles(Message& message, const std::vector<DOHandle>& handles)
{
    bool ok = message.AppendU32(static_cast<std::uint32_t>(handles.size()));
    for (DOHandle handle : handles)
        ok = ok && message.AppendU32(handle);
    return ok;
}

bool appendBytes(Message& message, const Message& bytes)
{
    return message.AppendU32(bytes.GetPayloadSize()) && message.AppendMessageBody(bytes);
}

std::uint32_t bytesLeft(Message& message)
{
    // A message without a buffer counts as empty, and the comparison keeps the unsigned
    // subtraction from wrapping when the read position is past the end.
    std::uint32_t size = message.GetBuffer() ? message.GetBuffer()->GetContentSize() : 0;
    return size > message.GetReadPosition() ? size - message.GetReadPosition() : 0;
}

ObjectStore* currentStore()
{
    DOCore* core = DOCore::GetInstance();
    return core ? core->GetStore() : nullptr;
}

}  // namespace

MigrationProtocol::MigrationProtocol() : ServerProtocol(RegisterWithBroker)
{
    SetProtocolID(kProtocolID);
    SetName("MigrationProtocol");
}

bool MigrationProtocol::WriteRequest1(Message& message, CallContext* call, std::uint16_t callID, DOHandle source,
                                      DOHandle object, DOHandle targetStation, std::uint8_t sequence,
                                      const std::vector<DOHandle>& stations)
{
    CoreLock lock;
    if (!appendCallID(message, call))
        return false;
    // The chain stops at the first append that fails, so after false the message may hold part of
    // a request and must not be sent. The field order has to match the ChangeMaster case of
    // DispatchCall.
    return Protocol::AddMethodID(message, ChangeMaster) && message.AppendU16(callID) && message.AppendU32(source) &&
           message.AppendU32(object) && message.AppendU32(targetStation) && message.AppendU8(sequence) &&
           appendHandles(message, stations);
}

bool MigrationProtocol::WriteRequest2(Message& message, CallContext* call, DOHandle object, DOHandle master,
                                      std::uint8_t flag, const Message& dataSets)
{
    CoreLock lock;
    if (!appendCallID(message, call))
        return false;
    return Protocol::AddMethodID(message, Migrate) && message.AppendU32(object) && message.AppendU32(master) &&
           message.AppendU8(flag) && appendBytes(message, dataSets);
}

bool MigrationProtocol::WriteRequest3(Message& message, CallContext* call, std::uint16_t callID, DOHandle newMaster,
                                      DOHandle object, std::uint8_t flag, const Message& dataSets,
                                      const std::vector<DOHandle>& stations)
{
    CoreLock lock;
    if (!appendCallID(message, call))
        return false;
    return Protocol::AddMethodID(message, MigrateAndConfirm) && message.AppendU16(callID) &&
           message.AppendU32(newMaster) && message.AppendU32(object) && message.AppendU8(flag) &&
           appendBytes(message, dataSets) && appendHandles(message, stations);
}

bool MigrationProtocol::ExtractHandles(Message& message, std::vector<DOHandle>& handles)
{
    std::uint32_t count = 0;
    if (!message.ExtractU32(&count))
        return false;
    // Checked before the resize, so a false count cannot cause a huge allocation. Dividing avoids
    // the overflow that count * 4 could have: with 20 bytes left, 5 handles pass and 6 are
    // refused.
    if (count > bytesLeft(message) / 4) {
        std::uint8_t none;
        message.ExtractU8Array(&none, bytesLeft(message) + 1);
        return false;
    }
    handles.resize(count);
    return count == 0 || message.ExtractU32Array(handles.data(), count);
}

bool MigrationProtocol::ExtractBytes(Message& message, Message& target)
{
    // The count is checked against the message before anything is copied.
    return message.ExtractMessage(target);
}

void MigrationProtocol::DispatchCall(Message& request, Message& result, bool& responseWanted, EndPoint* caller)
{
    std::uint32_t method = Protocol::ExtractMethodID(request);
    // The origin is taken from the end point the request came through; without a caller the
    // request counts as local.
    DOHandle origin = caller ? caller->GetStation() : Station::GetLocalStationHandle();
    responseWanted = false;
    switch (method) {
    case ChangeMaster: {
        std::uint16_t callID = 0;
        DOHandle source = 0, object = 0, target = 0;
        std::uint8_t sequence = 0;
        std::vector<DOHandle> stations;
        // The source field is read to get past it, but the origin is what goes on to
        // ProcessMigrationRequest. A request cut short changes nothing.
        if (request.ExtractU16(&callID) && request.ExtractU32(&source) && request.ExtractU32(&object) &&
            request.ExtractU32(&target) && request.ExtractU8(&sequence) && ExtractHandles(request, stations))
            ProcessMigrationRequest(origin, object, target, callID, stations, sequence);
        Protocol::AddMethodID(result, kReplyBit | ChangeMaster);
        return;
    }
    case Migrate: {
        DOHandle object = 0, master = 0;
        std::uint8_t flag = 0;
        Message* dataSets = new Message;
        // The work is done inside the condition's body, so the datasets must have been copied
        // completely before MigrateObject sees them.
        if (request.ExtractU32(&object) && request.ExtractU32(&master) && request.ExtractU8(&flag) &&
            ExtractBytes(request, *dataSets))
            MigrateObject(origin, object, *dataSets, flag, master);
        dataSets->ReleaseRef();
        Protocol::AddMethodID(result, kReplyBit | Migrate);
        return;
    }
    case MigrateAndConfirm: {
        std::uint16_t callID = 0;
        DOHandle newMaster = 0, object = 0;
        std::uint8_t flag = 0;
        std::vector<DOHandle> stations;
        Message* dataSets = new Message;
        if (request.ExtractU16(&callID) && request.ExtractU32(&newMaster) && request.ExtractU32(&object) &&
            request.ExtractU8(&flag) && ExtractBytes(request, *dataSets) && ExtractHandles(request, stations))
            MigrateAndConfirmObject(origin, object, *dataSets, flag, newMaster, callID, stations);
        dataSets->ReleaseRef();
        Protocol::AddMethodID(result, kReplyBit | MigrateAndConfirm);
        return;
    }
    default:
        // An unknown method is the one case that asks for a response, since no CALL_OUTCOME will
        // tell the caller about it.
        SetCallOutcome(Result(ResultCode::kUnknownProtocol));
        responseWanted = true;
        return;
    }
}

bool MigrationProtocol::ProcessMigrationRequest(DOHandle origin, DOHandle object, DOHandle newMaster,
                                                std::uint16_t callID, const std::vector<DOHandle>& stations,
                                                std::uint8_t flag)
{
    CoreLock lock;
    ObjectStore* store = currentStore();
    DuplicatedObject* found = store ? store->Find(object) : nullptr;
    // The outcome starts as not found and is replaced once the object turns up: success if the
    // master changed, kInvalidRole if the object refused.
    std::uint32_t outcome = ResultCode::kObjectNotFound;
    if (found)
        outcome = found->ChangeMasterStation(origin, newMaster, stations, flag, true) ? ResultCode::kCallSuccess
                                                                                      : ResultCode::kInvalidRole;
    // The answer goes out for failures too. If the origin is not a known station nothing is sent,
    // and the return value alone tells the result.
    if (Station* station = Station::Find(origin)) {
        if (Message* answer = ObjDupProtocol::BuildCallOutcome(callID, outcome)) {
            station->Send(*answer, ObjDupProtocol::SendReliable);
            answer->ReleaseRef();
        }
    }
    return outcome == ResultCode::kCallSuccess;
}

bool MigrationProtocol::MigrateObject(DOHandle origin, DOHandle object, Message& dataSets, std::uint8_t flag,
                                      DOHandle newMaster)
{
    CoreLock lock;
    DOCore* core = DOCore::GetInstance();
    ObjectStore* store = currentStore();
    // Nothing is brought in while the core shuts down, nor for a class whose property is 2.
    if (!core || !store || core->IsShuttingDown() ||
        DOClassesTable::GetClassProperty(HandleClassID(object)) == 2)
        return false;
    // The datasets are read from their start by whichever operation below receives them.
    dataSets.RewindExtraction();
    DuplicatedObject* found = store->Find(object);
    if (!found) {
        DuplicatedObject* created = DuplicatedObject::CreateDuplica(object, newMaster);
        if (!created)
            return false;
        created->SetMasterLevel(flag);
        AddToStoreOperation operation(origin, created, false, &dataSets);
        // A failed add is undone completely, so that a later attempt does not find a half-made
        // duplica under this handle.
        if (!created->ProcessOperation(operation)) {
            store->RemoveEverywhere(created);
            created->ClearFlags(DuplicatedObject::FlagConstructed);
            created->Release();
            return false;
        }
        return true;
    }
    // Data for an object mastered here is never taken from another station.
    if (found->IsADuplicationMaster() && found->GetMasterStation() == Station::GetLocalStationHandle())
        return false;
    // A differing level means that the master has changed, so the new one is taken over before the
    // data. With equal levels the known master stays.
    if (flag != found->GetMasterLevel())
        found->ChangeMasterStation(origin, newMaster, {}, flag, true);
    // The object is known but has no data yet, so the datasets complete its construction instead
    // of updating it.
    if (!found->HasFlags(DuplicatedObject::FlagConstructed)) {
        AddToStoreOperation operation(origin, found, false, &dataSets);
        return found->ProcessOperation(operation);
    }
    UpdateDataSetOperation operation(origin, found, true, 0, &dataSets);
    found->ProcessOperation(operation);
    // Calls waiting on this object are retried after the update, so that they meet the new data.
    if (core->GetProtocol())
        core->GetProtocol()->GetCallRegister().RetryCallsOnObject(object, Result(ResultCode::kCallSuccess));
    return true;
}

bool MigrationProtocol::MigrateAndConfirmObject(DOHandle origin, DOHandle object, Message& dataSets,
                                                std::uint8_t flag, DOHandle newMaster, std::uint16_t callID,
                                                const std::vector<DOHandle>& stations)
{
    // Without the data no change of master is tried, and no outcome is sent from here.
    if (!MigrateObject(origin, object, dataSets, flag, newMaster))
        return false;
    // The data came in at level flag and the new master takes the next one: data at level 3 gives
    // a change at level 4. The cast keeps the sum in 8 bits.
    return ProcessMigrationRequest(Station::GetLocalStationHandle(), object, newMaster, callID, stations,
                                   static_cast<std::uint8_t>(flag + 1));
}

}  // namespace net
