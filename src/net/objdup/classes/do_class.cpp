/*
 * Carries a dataset update from an object to the stations that duplicate it, and supplies the base
 * behaviour that a concrete class overrides. A class owns a map of entries by dataset index, and
 * an entry owns the handler that turns its fields into message bytes. An update passes the object
 * filters first; then the station filters pick targets from the duplication set, and one message
 * is built and sent to those picked. The class also gives out object ids, from a local counter
 * until a generator for the class is found and from that generator afterwards.
 */
#include "net/objdup/classes/do_class.h"

#include "net/objdup/calls/call_method_operation.h"
#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/classes/classes_table.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/objdup/objects/id_generator.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/message.h"
#include "net/runtime/result.h"
#include "net/runtime/scheduler.h"
#include "net/runtime/timed_wait.h"

namespace net {

DataSetHandler::~DataSetHandler() = default;

// SendUpdate calls SendByItself only when this returns true, so a handler that overrides one has
// to override the other too.
bool DataSetHandler::SendsByItself() const
{
    return false;
}

std::uint32_t DataSetHandler::SendByItself(DuplicatedObject*, const void*, TimeValue)
{
    return 0;
}

std::uint32_t DataSetHandler::GetSendFlags(DuplicatedObject*, std::uint8_t) const
{
    return ObjDupProtocol::SendReliable;
}

bool DataSetHandler::TraceMember(const void*, const char*, String&) const
{
    return false;
}

void UpdateFilter::Notify(DuplicatedObject*, std::uint8_t, std::uint32_t) {}

void StationUpdateFilter::Stamp(std::uint32_t) {}

void StationUpdateFilter::Notify(DuplicatedObject*, std::uint8_t, DOHandle) {}

DataSetEntry::~DataSetEntry()
{
    // The entry owns its handler but not the filters: both vectors hold borrowed pointers, which
    // must stay valid as long as updates are sent.
    delete m_pHandler;
}

void DataSetEntry::SetHandler(DataSetHandler* handler)
{
    // Setting the handler that is already in place must not delete it, or the entry would keep a
    // dangling pointer.
    if (m_pHandler != handler)
        delete m_pHandler;
    m_pHandler = handler;
}

bool DataSetEntry::Write(DuplicatedObject* object, const void* dataSet, Message& message)
{
    return m_pHandler && m_pHandler->Write(object, dataSet, message, 0);
}

bool DataSetEntry::WriteWithPresence(DuplicatedObject* object, const void* dataSet, Message& message,
                                     DOHandle station)
{
    bool present = m_pHandler != nullptr;
    // Once one filter refuses, the short circuit leaves the remaining ones unasked.
    if (present && station) {
        for (StationUpdateFilter* filter : m_vStationFilters)
            present = present && filter->Test(object, m_byIndex, station);
    }
    // The byte goes out even for an absent dataset, so that the reader stays in step:
    // ReadWithPresence takes one byte, and on 0 it consumes nothing more and succeeds.
    if (!message.AppendU8(present ? 1 : 0))
        return false;
    if (!present)
        return true;
    bool ok = m_pHandler->Write(object, dataSet, message, 0);
    if (station)
        for (StationUpdateFilter* filter : m_vStationFilters)
            filter->Notify(object, m_byIndex, station);
    return ok;
}

bool DataSetEntry::ReadWithPresence(DuplicatedObject* object, void* dataSet, Message& message)
{
    std::uint8_t present = 0;
    if (!message.ExtractU8(&present))
        return false;
    if (present == 0)
        return true;
    // Without a handler the fields that follow can be neither read nor skipped, so a dataset
    // marked present then fails the read.
    return m_pHandler && m_pHandler->Read(object, dataSet, message, 1);
}

bool DataSetEntry::Read(DuplicatedObject* object, void* dataSet, Message& message)
{
    return m_pHandler && m_pHandler->Read(object, dataSet, message, 0);
}

// The caller holds a reference on the returned message; SendUpdate gives it back with ReleaseRef
// after the sends. Null also stands for a missing handler or a failed write.
Message* DataSetEntry::BuildUpdate(DuplicatedObject* object, const void* dataSet)
{
    DOHandle handle = PublishedHandleOrZero(object->GetHandle());
    if (!handle || !m_pHandler)
        return nullptr;
    Message* message = ObjDupProtocol::BuildUpdateMessage(handle, m_byIndex);
    // A partly written message is released here, because the caller only gets null and could not
    // do it.
    if (message && !m_pHandler->Write(object, dataSet, *message, 0)) {
        message->ReleaseRef();
        return nullptr;
    }
    return message;
}

bool DataSetEntry::SendUpdate(DuplicatedObject* object, const void* dataSet, TimeValue time)
{
    // Counts attempts, not sends: it moves on even when a filter below refuses the update.
    ++m_uiUpdateCounter;
    // A refusal returns true, since holding an update back is no error. False is left for a
    // missing handler or a message that could not be built.
    for (UpdateFilter* filter : m_vObjectFilters)
        if (!filter->Test(object, m_byIndex, time))
            return true;
    if (!m_pHandler)
        return false;
    // A handler that sends by itself bypasses the station filters and the duplication set; the
    // object filters are told the count it reports.
    if (m_pHandler->SendsByItself()) {
        std::uint32_t count = m_pHandler->SendByItself(object, dataSet, time);
        for (UpdateFilter* filter : m_vObjectFilters)
            filter->Notify(object, m_byIndex, count);
        return true;
    }
    // The stamp comes before the first Test, so a filter has the number of this update when it is
    // asked about stations.
    for (StationUpdateFilter* filter : m_vStationFilters)
        filter->Stamp(m_uiUpdateCounter);
    // Targets are gathered before the message is built, so an update that no station is to get
    // costs no serialization. With three stations and one refused, two handles end up here.
    std::vector<DOHandle> targets;
    for (DOHandle station : object->GetDuplicationSet().GetHandles()) {
        bool included = true;
        for (StationUpdateFilter* filter : m_vStationFilters)
            included = included && filter->Test(object, m_byIndex, station);
        if (!included)
            continue;
        targets.push_back(station);
        for (StationUpdateFilter* filter : m_vStationFilters)
            filter->Notify(object, m_byIndex, station);
    }
    if (targets.empty())
        return true;
    Message* message = BuildUpdate(object, dataSet);
    if (!message)
        return false;
    std::uint32_t flags = m_pHandler->GetSendFlags(object, m_byIndex);
    std::uint32_t reached = 0;
    // One message serves all targets. If one of two sends fails, reached is 1 and the object
    // filters hear 1, but the update still returns true.
    for (DOHandle station : targets)
        if (DOCallContext::SendToStation(*message, station, flags))
            ++reached;
    message->ReleaseRef();
    for (UpdateFilter* filter : m_vObjectFilters)
        filter->Notify(object, m_byIndex, reached);
    return true;
}

DOClass::DOClass(std::uint32_t classID) : m_uiClassID(classID)
{
    DOClassesTable::SetDOClass(classID, this);
}

DOClass::~DOClass()
{
    for (auto& entry : m_mapDataSets)
        delete entry.second;
    // Another class may have taken over this id in the table since, and its slot must survive this
    // destructor.
    if (DOClassesTable::GetDOClass(m_uiClassID) == this)
        DOClassesTable::SetDOClass(m_uiClassID, nullptr);
}

std::uint32_t DOClass::GetClassProperty() const
{
    return 0;
}

bool DOClass::DeclareDatasets(std::uint32_t)
{
    return true;
}

void DOClass::DestroyObject(DuplicatedObject* object)
{
    delete object;
}

bool DOClass::IsAStation(DuplicatedObject* object)
{
    return object && object->IsAStation();
}

bool DOClass::CanEmigrate(DuplicatedObject* object, std::uint32_t mode)
{
    return object && object->CanEmigrate(mode);
}

void DOClass::Trace(DuplicatedObject* object, std::uint32_t flags)
{
    if (object)
        object->Trace(flags);
}

bool DOClass::WriteDataSets(DuplicatedObject*, Message&, DOHandle)
{
    return true;
}

bool DOClass::ReadDataSets(DuplicatedObject*, Message&)
{
    return true;
}

bool DOClass::ReadDataSet(DuplicatedObject*, std::uint8_t, Message&)
{
    return false;
}

// The base version knows no datasets: null, which stands for all of them, succeeds with nothing to
// do, and a non-null pointer cannot match one. Refresh follows the same rule.
bool DOClass::SendUpdate(DuplicatedObject*, const void* dataSet, TimeValue)
{
    if (!dataSet)
        return true;
    SystemError::SignalError(ResultCode::kInvalidParameter);
    return false;
}

bool DOClass::Refresh(DuplicatedObject*, const void* dataSet, TimeValue)
{
    if (!dataSet)
        return true;
    SystemError::SignalError(ResultCode::kInvalidParameter);
    return false;
}

const char* DOClass::GetDataSetName(std::uint8_t) const
{
    return "Invalid dataset index";
}

bool DOClass::FindDataSetMember(DuplicatedObject*, const char*, String&)
{
    return false;
}

bool DOClass::DispatchMethod(DuplicatedObject*, std::uint16_t, Message&)
{
    return false;
}

bool DOClass::DispatchCall(CallMethodOperation& operation)
{
    return ReportDispatchFailure(operation);
}

bool DOClass::DispatchResponse(RMCContext&, Message&)
{
    return false;
}

// The result is always false, so a dispatcher can record the failure and leave in one return
// statement, as DispatchCall does.
bool DOClass::ReportDispatchFailure(CallMethodOperation& operation)
{
    operation.SetOutcome(Result(ResultCode::kRMCDispatchFailed));
    return false;
}

// Entries are deleted only by the class destructor, so a returned pointer stays valid for the life
// of the class object.
DataSetEntry* DOClass::FindOrCreateDataSetEntry(std::uint8_t index)
{
    auto found = m_mapDataSets.find(index);
    if (found != m_mapDataSets.end())
        return found->second;
    auto* entry = new DataSetEntry(index);
    m_mapDataSets.emplace(index, entry);
    return entry;
}

DataSetEntry* DOClass::FindDataSetEntry(std::uint8_t index) const
{
    auto found = m_mapDataSets.find(index);
    return found == m_mapDataSets.end() ? nullptr : found->second;
}

void DOClass::SetDataSetHandler(DataSetEntry* entry, DataSetHandler* handler)
{
    // The handler is taken over in either case: with no entry to hold it, it is deleted here, and
    // the caller must not use it afterwards.
    if (entry)
        entry->SetHandler(handler);
    else
        delete handler;
}

bool DOClass::GenerateObjectID(std::uint32_t* id, std::int32_t timeoutMs)
{
    IDGenerator* generator = IDGenerator::Find(m_uiClassID);
    Scheduler* scheduler = Scheduler::GetCurrent();
    // With a duplica generator, a non-zero timeout and no scheduler that can block, the wait is
    // done by polling: try with timeout 0, dispatch, try again. The inner calls pass 0, so they
    // skip this branch and do not nest further.
    if (generator && generator->IsADuplica() && timeoutMs != 0 && (!scheduler || !scheduler->CanBlock())) {
        if (scheduler && scheduler->IsDispatchingThread()) {
            SystemError::SignalError(ResultCode::kInvalidWait);
            return false;
        }
        TimedWait wait(10, timeoutMs);
        wait.SetSignalOnTimeout();
        do {
            if (GenerateObjectID(id, 0))
                return true;
            Scheduler::DispatchInCallingThread(wait.GetRemainingTime());
        } while (wait.CheckTimeout("DOClass", 0, "(vResult=GenerateObjectID(uiRetID,0))==false"));
        // One last try catches an id that became available during the final dispatch, before the
        // timeout is reported.
        if (GenerateObjectID(id, 0))
            return true;
        SystemError::SignalError(ResultCode::kTimeout);
        return false;
    }
    // Local ids run up to 0x3FFFFE; after that one the counter stands at 0x3FFFFF and calls fail.
    // Once a generator is found the counter becomes kNextIDFromGenerator for good, so if the
    // generator later goes away, calls fail instead of repeating a local id.
    if (m_uiNextObjectID != kNextIDFromGenerator) {
        if (!generator) {
            if (m_uiNextObjectID > kLastObjectID)
                return false;
            *id = m_uiNextObjectID++;
            return true;
        }
        m_uiNextObjectID = kNextIDFromGenerator;
    }
    return generator && generator->GenerateID(id, timeoutMs);
}

bool DOClass::CreateIDGenerator()
{
    if (!CoreClassIDs::IDGenerator())
        return false;
    DuplicatedObject* object = DuplicatedObject::CreateMasterWithID(CoreClassIDs::IDGenerator(), m_uiClassID);
    auto* generator = dynamic_cast<IDGenerator*>(object);
    if (!generator) {
        if (object)
            object->Delete();
        return false;
    }
    if (!generator->Publish(-1)) {
        generator->Delete();
        return false;
    }
    // The generator goes on where the local counter stopped: after local ids 1 to 5 the counter is
    // 6, so the range is 6 to 0x3FFFFE.
    std::uint32_t first = m_uiNextObjectID == kNextIDFromGenerator ? 1 : m_uiNextObjectID;
    return generator->SetMasterRange(first, kLastObjectID);
}

bool DOClass::SetIDRange(std::uint32_t firstID)
{
    IDGenerator* generator = IDGenerator::Find(m_uiClassID);
    return generator && generator->SetMasterRange(firstID, kLastObjectID);
}

}  // namespace net
