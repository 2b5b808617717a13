/*
 * Builds, sends and receives the messages that keep objects in step between stations. On the way
 * out a Build method writes the type byte and the fields, and SendToStation adds a checksum,
 * filters the bytes and hands them to the end point. On the way in ProcessMessage undoes those
 * steps and queues a job, whose run reaches ProcessReceivedMessage and from there the handler of
 * the type. Messages that must wait for a station's connection are held in m_mapHeldBack, in order
 * of arrival. Handlers read the fields first, then write a trace text, carry the message out, or
 * both.
 */
#include "net/objdup/protocol/obj_dup_protocol.h"

#include <vector>

#include "net/objdup/calls/call_method_operation.h"
#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/ddl.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/objdup/objects/session.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/operations/operations.h"
#include "net/objdup/protocol/join_authentication.h"
#include "net/objdup/protocol/loopback_end_point.h"
#include "net/objdup/protocol/message_jobs.h"
#include "net/objdup/protocol/migration_protocol.h"
#include "net/objdup/protocol/process_fault_job.h"
#include "net/objdup/protocol/request_broker.h"
#include "net/runtime/buffer.h"
#include "net/runtime/log.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"
#include "net/transport/prudp_end_point.h"

namespace net {

namespace {

constexpr std::uint32_t kTraceProtocol = 0x200;
constexpr std::uint32_t kEndPointGoingAway = 4;

Message* newMessage(std::uint8_t type)
{
    // The type byte must come first, because ProcessReceivedMessage reads it before it picks a
    // handler. The caller owns the new message and has to release it.
    auto* message = new Message;
    if (message)
        message->AppendU8(type);
    return message;
}

std::uint32_t bytesLeft(Message& message)
{
    std::uint32_t size = message.GetBuffer() ? message.GetBuffer()->GetContentSize() : 0;
    // Zero when the read position is at or past the end, where the plain subtraction would wrap to
    // a huge count.
    return size > message.GetReadPosition() ? size - message.GetReadPosition() : 0;
}

DuplicatedObject* findObject(DOHandle handle)
{
    DOCore* core = DOCore::GetInstance();
    return core && core->GetStore() ? core->GetStore()->Find(handle) : nullptr;
}

void sendTo(DOHandle station, Message* message)
{
    if (!message)
        return;
    // The reference is consumed even when the station is unknown, so callers can pass a freshly
    // built message and forget it.
    if (Station* target = Station::Find(station))
        target->Send(*message, ObjDupProtocol::SendReliable);
    message->ReleaseRef();
}

}  // namespace

ObjDupProtocol::ObjDupProtocol(DOCore* core) : m_pCore(core) {}

ObjDupProtocol::~ObjDupProtocol()
{
    // The held jobs carry references of this protocol's own, which must be given back before the
    // map goes.
    ReleaseHeldBack();
}

std::uint8_t ObjDupProtocol::ComputeChecksum(const std::uint8_t* data, std::uint32_t size)
{
    return Buffer::Checksum(data, size, 0);
}

std::uint32_t ObjDupProtocol::GetMaxPayload(EndPoint* endPoint)
{
    // A cast of a null end point gives null, so null ends up with the default size as well.
    if (auto* loopback = dynamic_cast<LoopbackEndPoint*>(endPoint))
        return loopback->GetMaxPayload();
    if (auto* prudp = dynamic_cast<PRUDPEndPoint*>(endPoint))
        return prudp->GetMaxPayloadSize();
    return kDefaultMaxPayload;
}

DOHandle ObjDupProtocol::GetSourceStation(Message& message)
{
    // This value is set locally by QueueMessageJob from the end point. It is not a field that the
    // sender wrote, which is why the handlers use it to decide whom to answer.
    return *message.GetSourceAddress();
}

void ObjDupProtocol::SetSourceStation(Message& message, DOHandle station)
{
    *message.GetSourceAddress() = station;
}

Message* ObjDupProtocol::BuildJoinRequest(const JoinAuthenticationInfo& info,
                                          const StationIdentificationRecord& identification)
{
    Message* message = newMessage(JoinRequest);
    if (message) {
        // The order of these fields is the one HandleJoinRequest reads; a change here needs the
        // same change there.
        info.Write(*message);
        ddl::WriteValue(*message, identification.m_strIdentificationToken);
        ddl::WriteValue(*message, identification.m_strProcessName);
        message->AppendU32(identification.m_uiProcessType);
        message->AppendU32(identification.m_uiProductVersion);
    }
    return message;
}

Message* ObjDupProtocol::BuildJoinResponse(std::uint8_t response)
{
    Message* message = newMessage(JoinResponse);
    // A response of 1 is not complete yet: HandleJoinResponse then expects the station, the master
    // and the URL records, which the caller has to append. Other values stand alone.
    if (message)
        message->AppendU8(response);
    return message;
}

Message* ObjDupProtocol::BuildUpdateMessage(DOHandle object, std::uint8_t dataSetIndex)
{
    Message* message = newMessage(Update);
    // This is the header alone. What the caller appends after the index is left unread by
    // HandleUpdate and passed on to ReceiveUpdate.
    if (message) {
        message->AppendU32(object);
        message->AppendU8(dataSetIndex);
    }
    return message;
}

Message* ObjDupProtocol::BuildDeleteMessage(DOHandle object)
{
    Message* message = newMessage(Delete);
    if (message)
        message->AppendU32(object);
    return message;
}

Message* ObjDupProtocol::BuildActionMessage(DOHandle object, std::uint16_t methodID)
{
    Message* message = newMessage(Action);
    if (message) {
        message->AppendU32(object);
        message->AppendU16(methodID);
    }
    return message;
}

Message* ObjDupProtocol::BuildCallOutcome(std::uint16_t callID, std::uint32_t outcome)
{
    Message* message = newMessage(CallOutcome);
    if (message) {
        message->AppendU16(callID);
        message->AppendU32(outcome);
    }
    return message;
}

Message* ObjDupProtocol::BuildRMCCall(std::uint16_t callID, std::uint32_t flags, DOHandle source, DOHandle target,
                                      std::uint16_t methodID)
{
    Message* message = newMessage(RMCCall);
    if (message) {
        message->AppendU16(callID);
        message->AppendU32(flags);
        message->AppendU32(source);
        message->AppendU32(target);
        message->AppendU16(methodID);
    }
    return message;
}

Message* ObjDupProtocol::BuildRMCResponse(std::uint16_t callID)
{
    Message* message = newMessage(RMCResponse);
    if (message)
        message->AppendU16(callID);
    return message;
}

Message* ObjDupProtocol::BuildFetchMessage(std::uint16_t callID, DOHandle object, DOHandle source)
{
    Message* message = newMessage(Fetch);
    if (message) {
        message->AppendU16(callID);
        message->AppendU32(object);
        message->AppendU32(source);
    }
    return message;
}

Message* ObjDupProtocol::BuildDOProtocolMessage()
{
    return newMessage(DOProtocol);
}

Message* ObjDupProtocol::BuildGetParticipantsRequest()
{
    return newMessage(GetParticipantsRequest);
}

bool ObjDupProtocol::SendParticipantsResponse(DOHandle requester, Message& request)
{
    Session* session = Session::GetInstance();
    // Only the master of the session accepts, and only if the gate agrees when one is set. A
    // refusal is still sent, as a single 0 after the type byte.
    bool accepted = session && session->IsADuplicationMaster() && (!m_pfnParticipantsGate || m_pfnParticipantsGate());
    Message* response = newMessage(GetParticipantsResponse);
    if (!response)
        return false;
    response->AppendU8(accepted ? 1 : 0);
    if (accepted) {
        // The list is written before the requester is added, so a newcomer does not find itself
        // among the participants it is told about.
        m_participation.WriteParticipants(*response);
        m_participation.AddParticipant(requester, request);
    }
    // This value stays if the requester is not a known station, and it is then what the return
    // value is based on.
    Result result(ResultCode::kUnknownOutcome);
    if (Station* station = Station::Find(requester))
        result = station->Send(*response, SendReliable);
    response->ReleaseRef();
    return result.IsSuccess();
}

Result ObjDupProtocol::SendToStation(EndPoint* endPoint, Message& message, std::uint32_t sendFlags)
{
    if (!endPoint || !message.GetBuffer())
        return Result(ResultCode::kUnknownOutcome);
    auto* buffer = new Buffer(kBufferCapacity);
    if (!buffer)
        return Result(ResultCode::kInsufficientMemory);
    // The bytes are copied because the checksum and the filters change them. The message itself
    // stays as it was, so the caller can send it to further stations.
    const Buffer& source = *message.GetBuffer();
    buffer->Write(source.GetContentPtr(), source.GetContentSize());
    // The checksum goes on before the filters run. ProcessMessage works in the reverse order,
    // filters first and checksum second, and the two sides must stay mirrored.
    buffer->AppendChecksum(0);
    if (m_pCore && !m_pCore->FilterOutgoing(*buffer)) {
        buffer->ReleaseRef();
        return Result(ResultCode::kUnknownOutcome);
    }
    // Flags other than these two concern this layer and do not reach the end point.
    Result result = endPoint->SendData(buffer, sendFlags & (SendReliable | SendFlag2));
    buffer->ReleaseRef();
    return result;
}

void ObjDupProtocol::SendToLocalStation(Message& message)
{
    if (!message.GetBuffer())
        return;
    auto* buffer = new Buffer(kBufferCapacity);
    if (!buffer)
        return;
    const Buffer& source = *message.GetBuffer();
    buffer->Write(source.GetContentPtr(), source.GetContentSize());
    // ProcessMessage checks the checksum of local messages too, so it is needed here. The filters
    // are left out on both sides, as the null end point makes ProcessMessage skip them.
    buffer->AppendChecksum(0);
    ProcessMessage(nullptr, buffer);
    buffer->ReleaseRef();
}

void ObjDupProtocol::PostEOS(DOHandle station)
{
    Message* message = newMessage(EndOfStream);
    if (!message)
        return;
    // The end of a stream travels through the job queue like a message, placed at the back, so
    // that it does not overtake jobs queued earlier. Its null end point is how
    // ProcessReceivedMessage tells it from one sent by another station.
    message->AppendU32(station);
    QueueMessageJob(message, Station::GetLocalStationHandle(), nullptr, false);
}

void ObjDupProtocol::ProcessMessage(EndPoint* endPoint, Buffer* buffer)
{
    if (!buffer || buffer->GetContentSize() == 0)
        return;
    // A copy: the received buffer stays the transport's. Only buffers from
    // other stations went through the filters on their way out.
    Buffer* copy = Buffer::BufferCopy(*buffer);
    if (!copy)
        return;
    // The size is looked at again because a filter may leave nothing, and the checksum is tested
    // last because it was made over the unfiltered bytes.
    if ((endPoint && m_pCore && !m_pCore->FilterIncoming(*copy)) || copy->GetContentSize() == 0 ||
        !copy->CheckChecksum(0)) {
        copy->ReleaseRef();
        return;
    }
    // The checksum byte is not part of the message and would otherwise be read as payload.
    copy->DropLastByte();
    auto* message = new Message;
    if (!message) {
        copy->ReleaseRef();
        return;
    }
    message->MessageFromBuffer(copy);
    copy->ReleaseRef();
    if (!message->IsComplete()) {
        message->ReleaseRef();
        return;
    }
    // The station attached to the end point decides the source; a message without an end point
    // comes from this station itself.
    DOHandle source = endPoint ? endPoint->GetStation() : Station::GetLocalStationHandle();
    QueueMessageJob(message, source, endPoint, false);
}

void ObjDupProtocol::QueueMessageJob(Message* message, DOHandle source, EndPoint* endPoint, bool toFront)
{
    if (!message)
        return;
    // The message belongs to this method from here on: it goes either to the job or, without a
    // scheduler, is released. The source and end point must be set before the job is made, since
    // its constructor takes a reference to the end point.
    message->SetTime(Time::GetTime());
    SetSourceStation(*message, source);
    message->SetEndPoint(endPoint);
    Scheduler* scheduler = Scheduler::GetCurrent();
    if (!scheduler) {
        message->ReleaseRef();
        return;
    }
    // The job is created and queued with this protocol's core as the current one, because the
    // caller may be running outside it.
    DOCore::Scope scope(m_pCore);
    scheduler->Queue(new JobProcessMessage(this, message), toFront);
}

void ObjDupProtocol::OnEndPointFault(EndPoint* endPoint, std::uint32_t)
{
    if (!endPoint)
        return;
    DOCore::Scope scope(m_pCore);
    CoreLock lock;
    DOHandle station = endPoint->GetStation();
    m_participation.RemoveParticipant(station);
    // The fault is handled later by a job instead of inside the end point's callback. An end point
    // without a station, handle 0, has nothing to clean up beyond the participant entry.
    if (station)
        JobProcessFault::Queue(station);
}

void ObjDupProtocol::OnPeerDisconnect(EndPoint* endPoint)
{
    if (!endPoint)
        return;
    DOCore::Scope scope(m_pCore);
    CoreLock lock;
    // An orderly disconnect ends the participation but queues no fault job, unlike
    // OnEndPointFault.
    m_participation.RemoveParticipant(endPoint->GetStation());
}

bool ObjDupProtocol::IsStationBound(std::uint8_t type)
{
    // Tells which types need a connection to their sender before they are processed. Types 2 to 19
    // and 22 to 253 do, so 20, 21 and 254 do not. A bundle is exempt because its embedded messages
    // become jobs of their own and are tested one by one.
    return (type >= 2 && type <= 19 && type != MessageBundle) || (type >= 22 && type <= 253);
}

void ObjDupProtocol::ProcessReceivedMessage(JobProcessMessage* job, Message* message)
{
    // One job may pass through here several times: a message held back returns early and starts
    // again from its type byte when the job is woken. The paths that discard a message call
    // DropHeldBack first, since a dead job left in the queue would block the later messages of its
    // station.
    CoreLock lock;
    if (!m_pCore || m_pCore->IsTerminated() || !message)
        return;
    DOHandle source = GetSourceStation(*message);
    EndPoint* endPoint = message->GetEndPoint();
    // Nothing more is taken from a station whose stream has ended or whose
    // end point is going away.
    if (endPoint) {
        Station* station = Station::Find(source);
        if (station && (station->IsEndOfStream() ||
                        (station->GetEndPoint() && station->GetEndPoint()->GetState() == kEndPointGoingAway))) {
            DropHeldBack(job, source);
            return;
        }
    }
    std::uint8_t type = 0;
    if (!message->ExtractU8(&type)) {
        DropHeldBack(job, source);
        return;
    }
    ++m_auiReceived[type];
    // The end of a stream is posted here, never received.
    if (type == EndOfStream && endPoint)
        type = Ignored;
    // A bundle still passes during shutdown, because its embedded messages meet this test
    // themselves.
    if (m_pCore->IsShuttingDown() && type != CallOutcome && type != RMCCall && type != RMCResponse &&
        type != MessageBundle && type != DOProtocol && type != EndOfStream)
        type = Ignored;
    TraceLog& trace = TraceLog::GetInstance();
    if (trace.HasFlags(kTraceProtocol)) {
        String text;
        // This pass formats text without acting on the message. It does consume the fields, so
        // extraction has to be rewound and the type byte read again before the real dispatch.
        DispatchMessage(*message, type, false, &text);
        // The text is passed as an argument and not as the format, because it may contain percent
        // signs taken from message data.
        trace.Trace(LogDebug, "%s", text.CStr() ? text.CStr() : "");
        message->RewindExtraction();
        message->ExtractU8(&type);
        if (type == EndOfStream && endPoint)
            type = Ignored;
    }
    DOHandle local = Station::GetLocalStationHandle();
    StationConnections* connections = m_pCore->GetStationConnections();
    bool wasHead = false;
    if (!IsStationBound(type) || !connections) {
        DropHeldBack(job, source);
    } else if (source && source != local && job) {
        // Messages of one station are processed in order of arrival. Say A and B are held in that
        // order and B wakes first: it is not the head, so it waits again. A then runs, leaves the
        // queue and wakes B once it has been dispatched.
        std::deque<JobProcessMessage*>& held = m_mapHeldBack[source];
        bool head = job->IsHeldBack() && !held.empty() && held.front() == job;
        bool connecting = connections->ConnectStation(source) == StationConnections::Connecting;
        if (connecting || (!head && !held.empty())) {
            // Waits for the connection, or behind an older message of the
            // same station, which wakes it when it has been processed.
            if (!job->IsHeldBack()) {
                // A job that wakes too early is already in the queue and must not enter twice, so
                // this part runs on the first wait only.
                job->SetHeldBack(true);
                // The queue holds a reference of its own, given back when the job leaves it in
                // this method, in DropHeldBack or in ReleaseHeldBack.
                job->AcquireRef();
                held.push_back(job);
            }
            // The type byte has been read by now; without the rewind the next run would take the
            // first field for the type.
            message->RewindExtraction();
            job->SetWaiting();
            if (connecting)
                connections->DeferJob(source, job);
            return;
        }
        if (head) {
            // The job leaves the queue before dispatch, but its successor is woken after it, so
            // that the next message finds the effects of this one in place.
            held.pop_front();
            job->SetHeldBack(false);
            job->ReleaseRef();  // the scheduler still holds the running job
            wasHead = true;
        }
        // The lookup above creates an entry even for a station with nothing waiting, so an empty
        // one is removed again.
        if (held.empty())
            m_mapHeldBack.erase(source);
    }
    // HandleRMCCall sets this flag when a postponed call has taken the message over. The job must
    // then forget the message, or its destructor would release a reference it no longer owns.
    m_bMessageTaken = false;
    DispatchMessage(*message, type, true, nullptr);
    if (m_bMessageTaken && job)
        job->ReleaseMessage();
    if (wasHead)
        WakeHeldBack(source);
}

void ObjDupProtocol::WakeHeldBack(DOHandle station)
{
    auto it = m_mapHeldBack.find(station);
    if (it == m_mapHeldBack.end() || it->second.empty())
        return;
    // Waking the front job is enough, as it wakes the next one in turn when it has been processed.
    JobProcessMessage* next = it->second.front();
    // A job in another state is not waiting to be woken and is left alone.
    if (next->GetState() == Job::StateWaiting)
        next->SetReady();
}

void ObjDupProtocol::DropHeldBack(JobProcessMessage* job, DOHandle station)
{
    // Does nothing for a job that was never held back, so the discarding paths can call it without
    // asking first.
    if (!job || !job->IsHeldBack())
        return;
    auto it = m_mapHeldBack.find(station);
    if (it == m_mapHeldBack.end())
        return;
    std::deque<JobProcessMessage*>& held = it->second;
    for (auto entry = held.begin(); entry != held.end(); ++entry) {
        if (*entry != job)
            continue;
        // Worked out before the erase, which makes the iterator invalid. Removing a job from the
        // middle wakes nobody, because the front job is still the one the others wait for.
        bool head = entry == held.begin();
        held.erase(entry);
        job->SetHeldBack(false);
        job->ReleaseRef();
        if (held.empty())
            m_mapHeldBack.erase(it);
        else if (head)
            WakeHeldBack(station);
        // The loop must end here, since neither the iterator nor, if the entry was erased, the
        // queue can be used any more.
        return;
    }
}

void ObjDupProtocol::ReleaseHeldBack()
{
    std::map<DOHandle, std::deque<JobProcessMessage*>> held;
    // The map is emptied before the first release, so code that runs while a job is destroyed
    // finds no held jobs here.
    held.swap(m_mapHeldBack);
    for (auto& [station, jobs] : held)
        for (JobProcessMessage* job : jobs) {
            job->SetHeldBack(false);
            job->ReleaseRef();
        }
}

bool ObjDupProtocol::DispatchMessage(Message& m, std::uint8_t type, bool execute, String* trace)
{
    // With execute false a handler just reads the fields and fills the trace text. False comes
    // back for an unknown type or a postponed call, and the caller here does not act on it.
    switch (type) {
    case JoinRequest: return HandleJoinRequest(m, execute, trace);
    case JoinResponse: return HandleJoinResponse(m, execute, trace);
    case Update: return HandleUpdate(m, execute, trace);
    case Delete: return HandleDelete(m, execute, trace);
    case Action: return HandleAction(m, execute, trace);
    case CallOutcome: return HandleCallOutcome(m, execute, trace);
    case RMCCall: return HandleRMCCall(m, execute, trace);
    case RMCResponse: return HandleRMCResponse(m, execute, trace);
    case Fetch: return HandleFetch(m, execute, trace);
    case MessageBundle: return HandleMessageBundle(m, execute, trace);
    case DOProtocol: return HandleDOProtocol(m, execute, trace);
    case GetParticipantsRequest: return HandleGetParticipantsRequest(m, execute, trace);
    case GetParticipantsResponse: return HandleGetParticipantsResponse(m, execute, trace);
    case Ignored: return true;
    case EndOfStream: return HandleEOS(m, execute, trace);
    default: return false;
    }
}

bool ObjDupProtocol::HandleJoinRequest(Message& m, bool execute, String* trace)
{
    JoinAuthenticationInfo info;
    StationIdentificationRecord identification;
    // Reading stops at the first field that fails. The trace text below then shows what was read
    // so far, while the join processor sees complete requests only.
    bool ok = info.Read(m) && ddl::ReadValue(m, identification.m_strIdentificationToken) &&
              ddl::ReadValue(m, identification.m_strProcessName) &&
              m.ExtractU32(&identification.m_uiProcessType) && m.ExtractU32(&identification.m_uiProductVersion);
    if (trace) {
        const char* token = identification.m_strIdentificationToken.CStr();
        trace->Format("JOIN_REQUEST message. %s", token ? token : "");
    }
    if (execute && ok && m_pJoinProcessor)
        m_pJoinProcessor->ProcessJoinRequest(GetSourceStation(m), m.GetEndPoint(), info, identification);
    return true;
}

bool ObjDupProtocol::HandleJoinResponse(Message& m, bool execute, String* trace)
{
    std::uint8_t response = 0;
    bool ok = m.ExtractU8(&response);
    if (trace)
        trace->Format("JOIN_RESPONSE message. Response is %d", response);
    if (!execute || !ok || !m_pJoinJob)
        return true;
    std::vector<std::pair<DOHandle, StationURLList>> urls;
    if (response != 1) {
        // Other responses carry no further fields, so the join job gets zero handles and an empty
        // list.
        m_pJoinJob->OnJoinResponse(response, 0, 0, urls, m);
        return true;
    }
    DOHandle station = 0;
    DOHandle master = 0;
    std::uint16_t count = 0;
    if (!m.ExtractU32(&station) || !m.ExtractU32(&master) || !m.ExtractU16(&count))
        return true;
    // A record is at least its handle and its URL count.
    if (count <= bytesLeft(m) / 8) {
        // A count that cannot fit is not read at all: with 40 bytes left, at most 5 records of 8
        // bytes are possible, and a count of 6 gives the join job an empty list.
        for (std::uint16_t i = 0; i < count; ++i) {
            DOHandle handle = 0;
            StationURLList list;
            // A record cut short ends the list, but the records read before it are still handed
            // on.
            if (!m.ExtractU32(&handle) || !ParticipationManager::ExtractURLList(m, list))
                break;
            urls.emplace_back(handle, std::move(list));
        }
    }
    m_pJoinJob->OnJoinResponse(response, station, master, urls, m);
    return true;
}

bool ObjDupProtocol::HandleUpdate(Message& m, bool execute, String* trace)
{
    DOHandle handle = 0;
    std::uint8_t index = 0;
    bool ok = m.ExtractU32(&handle) && m.ExtractU8(&index);
    if (trace)
        trace->Format("UPDATE message for object %x (%s), dataset %d (%s)", handle,
                      DOClassesTable::GetClassName(handle), index, DOClassesTable::GetDataSetName(handle, index));
    if (execute && ok)
        DuplicatedObject::ReceiveUpdate(m, handle, index, GetSourceStation(m));
    return true;
}

bool ObjDupProtocol::HandleDelete(Message& m, bool execute, String* trace)
{
    DOHandle handle = 0;
    bool ok = m.ExtractU32(&handle);
    if (trace)
        trace->Format("DELETE message for object %s %x", DOClassesTable::GetClassName(handle), handle);
    if (!execute || !ok)
        return true;
    DuplicatedObject* object = findObject(handle);
    if (!object) {
        SystemError::SignalError(ResultCode::kObjectNotFoundWarning);
        return true;
    }
    if (!object->GetDOClass()) {
        SystemError::SignalError(ResultCode::kMismatchedTypes);
        return true;
    }
    // Another station can remove a duplica this way, but not an object mastered here; such a
    // message passes without effect or error.
    if (object->IsADuplica()) {
        RemoveFromStoreOperation operation(GetSourceStation(m), object, false, false);
        object->ProcessOperation(operation);
    }
    return true;
}

bool ObjDupProtocol::HandleAction(Message& m, bool execute, String* trace)
{
    DOHandle handle = 0;
    std::uint16_t method = 0;
    bool ok = m.ExtractU32(&handle) && m.ExtractU16(&method);
    if (trace)
        trace->Format("ACTION message for object %s %x. MethodID: %d", DOClassesTable::GetClassName(handle), handle,
                      method);
    if (!execute || !ok)
        return true;
    DuplicatedObject* object = findObject(handle);
    if (!object) {
        SystemError::SignalError(ResultCode::kObjectNotFoundWarning);
        return true;
    }
    DOClass* doClass = object->GetDOClass();
    if (!doClass) {
        SystemError::SignalError(ResultCode::kMismatchedTypes);
        return true;
    }
    // The read position now stands behind the method id, so the class finds the arguments next.
    doClass->DispatchMethod(object, method, m);
    return true;
}

DOCallContext* ObjDupProtocol::FindReplyTarget(std::uint16_t callID, DOHandle source)
{
    // Find gives a reference that must be released. A rejected call is released here; for a
    // returned one the caller does it.
    DOCallContext* call = m_callRegister.Find(callID);
    if (!call)
        return nullptr;
    // The call must still be in progress, so a late or repeated answer finds nothing to complete.
    // The answer must also come from the station that was called: if a call went to X, a reply
    // from Y is ignored. A target station of 0 accepts a reply from anyone.
    if (call->GetState() != CallContext::CallInProgress ||
        (call->GetTargetStation() != 0 && call->GetTargetStation() != source)) {
        call->ReleaseRef();
        return nullptr;
    }
    return call;
}

bool ObjDupProtocol::HandleCallOutcome(Message& m, bool execute, String* trace)
{
    std::uint16_t callID = 0;
    std::uint32_t outcome = 0;
    bool ok = m.ExtractU16(&callID) && m.ExtractU32(&outcome);
    if (trace)
        trace->Format("CALL_OUTCOME message for call %d. Outcome is %s", callID, GetOutcomeName(outcome));
    if (!execute || !ok)
        return true;
    if (DOCallContext* call = FindReplyTarget(callID, GetSourceStation(m))) {
        // The outcome code itself decides between the two end states, and the waiting side gets
        // the code unchanged as its result.
        call->SetStateWithOutcome(ResultCode::IsFailure(outcome) ? CallContext::CallFailure : CallContext::CallSuccess,
                                  Result(outcome));
        call->ReleaseRef();
    }
    return true;
}

bool ObjDupProtocol::HandleRMCCall(Message& m, bool execute, String* trace)
{
    std::uint16_t callID = 0;
    std::uint32_t flags = 0;
    DOHandle sourceField = 0;
    DOHandle target = 0;
    std::uint16_t method = 0;
    bool ok = m.ExtractU16(&callID) && m.ExtractU32(&flags) && m.ExtractU32(&sourceField) &&
              m.ExtractU32(&target) && m.ExtractU16(&method);
    if (trace)
        trace->Format("RMC_CALL message RMC_ID: %d, Flags: %d, Source: %x, TargetObject: %x, MethodID: %d", callID,
                      flags, sourceField, target, method);
    if (!execute || !ok)
        return true;
    // The answer goes back to the station the call came from, whatever the
    // message says.
    DOHandle source = GetSourceStation(m);
    auto* operation = new CallMethodOperation(source, target, callID, flags, method, &m);
    if (!operation)
        return true;
    if (!operation->Execute()) {
        // Postponed: a job runs it again and keeps the message.
        operation->SetMessage(nullptr);
        auto* job = new JobExecuteDelayedRMC(operation, &m, source);
        job->SetDelayed(operation->GetDelay());
        if (Scheduler* scheduler = Scheduler::GetCurrent()) {
            // Tells ProcessReceivedMessage that the message now belongs to the delayed job, which
            // releases it when it is destroyed.
            m_bMessageTaken = true;
            scheduler->Queue(job);
        } else {
            job->ReleaseRef();
        }
        return false;
    }
    Message* response = operation->TakeResponse();
    // An unwanted response is still taken from the operation and released. When one is wanted,
    // sendTo releases it and also copes with null.
    if (!(flags & CallMethodOperation::NoResponse))
        sendTo(source, response);
    else if (response)
        response->ReleaseRef();
    delete operation;
    return true;
}

bool ObjDupProtocol::HandleRMCResponse(Message& m, bool execute, String* trace)
{
    std::uint16_t callID = 0;
    bool ok = m.ExtractU16(&callID);
    if (trace)
        trace->Format("RMC_RESPONSE message RMC_ID: %d", callID);
    if (!execute || !ok)
        return true;
    if (DOCallContext* call = FindReplyTarget(callID, GetSourceStation(m))) {
        // The return values are still unread at this point and are left for the call to extract.
        call->ProcessResponse(m);
        call->ReleaseRef();
    }
    return true;
}

bool ObjDupProtocol::HandleFetch(Message& m, bool execute, String* trace)
{
    std::uint16_t callID = 0;
    DOHandle handle = 0;
    DOHandle sourceField = 0;
    bool ok = m.ExtractU16(&callID) && m.ExtractU32(&handle) && m.ExtractU32(&sourceField);
    if (trace)
        trace->Format("FETCH message for object %s %x, SourceStation: %x", DOClassesTable::GetClassName(handle),
                      handle, sourceField);
    if (!execute || !ok)
        return true;
    // The copy goes to the station that asked, not to one the message names.
    DOHandle source = GetSourceStation(m);
    DuplicatedObject* object = findObject(handle);
    std::uint32_t outcome = ResultCode::kObjectNotFound;
    // A copy can be given only by the published master, and only once it has its own data.
    // Otherwise the requester is told that the object was not found, even if a duplica of it
    // exists here.
    if (object && object->IsPublished() && object->IsADuplicationMaster() &&
        object->HasFlags(DuplicatedObject::FlagConstructed)) {
        ChangeDupSetOperation operation(Station::GetLocalStationHandle(), object, source, true);
        // Success sends no CALL_OUTCOME from here; one goes out only when the fetch fails.
        if (object->ProcessOperation(operation))
            return true;
        outcome = ResultCode::kErrorAccessDenied;
    }
    sendTo(source, BuildCallOutcome(callID, outcome));
    return true;
}

bool ObjDupProtocol::HandleMessageBundle(Message& m, bool execute, String* trace)
{
    if (trace)
        trace->Format("MESSAGE_BUNDLE message. Size: %d", m.GetPayloadSize());
    if (!execute)
        return true;
    std::vector<Message*> embedded;
    for (;;) {
        auto* inner = new Message;
        if (!inner)
            break;
        // The closing zero word shows up as an empty message and ends the loop. A damaged entry
        // ends it too, and the messages extracted before it are still processed.
        if (!m.ExtractMessage(*inner) || inner->GetPayloadSize() == 0) {
            inner->ReleaseRef();
            break;
        }
        embedded.push_back(inner);
    }
    // At the front of the ready list, in bundle order: the last one first.
    DOHandle source = GetSourceStation(m);
    // For a bundle of A, B and C the jobs go in as C, B, A, so the front of the list reads A, B,
    // C. Each message gets the source and end point of the bundle, as if it had arrived alone.
    for (auto it = embedded.rbegin(); it != embedded.rend(); ++it)
        QueueMessageJob(*it, source, m.GetEndPoint(), true);
    return true;
}

bool ObjDupProtocol::HandleDOProtocol(Message& m, bool execute, String* trace)
{
    if (trace)
        trace->Format("DOPROTOCOL message");
    ProtocolRequestBroker* broker = m_pCore ? m_pCore->GetBroker() : nullptr;
    if (!execute || !broker)
        return true;
    CallProtocolMethodOperation operation;
    operation.Start();
    // The stack is given the address of a local variable, so the Pop below must be reached before
    // this method returns.
    m_pCore->GetOperationStack().Push(&operation);
    auto* response = new Message;
    EndPoint* caller = m.GetEndPoint();
    broker->DispatchServerCall(operation, MigrationProtocol::kProtocolID | ProtocolRequestBroker::kRequestBit, m,
                               caller, caller ? caller->GetPeerURL().GetPID() : 0,
                               caller ? caller->GetPeerURL().GetCID() : 0, *response);
    // The response is released without being sent; MigrationProtocol reports a change of master
    // through a CALL_OUTCOME of its own.
    response->ReleaseRef();
    m_pCore->GetOperationStack().Pop();
    return true;
}

bool ObjDupProtocol::HandleGetParticipantsRequest(Message& m, bool execute, String* trace)
{
    if (trace)
        trace->Format("GET_PARTICIPANTS_REQUEST message.");
    if (execute)
        SendParticipantsResponse(GetSourceStation(m), m);
    return true;
}

bool ObjDupProtocol::HandleGetParticipantsResponse(Message& m, bool execute, String* trace)
{
    if (trace)
        trace->Format("GET_PARTICIPANTS_RESPONSE message.");
    if (!execute || !m_pJoinJob)
        return true;
    std::uint8_t accepted = 0;
    // The join job gets the message positioned after the accepted byte, where an accepting master
    // has written its participants.
    if (m.ExtractU8(&accepted))
        m_pJoinJob->OnParticipantsResponse(m, accepted);
    return true;
}

bool ObjDupProtocol::HandleEOS(Message& m, bool execute, String* trace)
{
    DOHandle handle = 0;
    bool ok = m.ExtractU32(&handle);
    if (trace)
        trace->Format("EOS message for station %x", handle);
    if (execute && ok)
        if (Station* station = Station::Find(handle))
            station->SetEndOfStream();
    return true;
}

}  // namespace net
