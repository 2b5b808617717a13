/*
 * Sends back-end requests and turns their responses into the caller's variables. Call writes the
 * envelope, method id and parameters, stores the return-value pointers in the call context and
 * gives the message to the broker. When the response arrives, ReadResponse strips the response bit
 * and passes a ResponseReader to the subclass's DecodeResponse. The two halves are linked only by
 * position: the n-th value read goes to the n-th pointer given to Call, so the order and types in
 * both places must match.
 */
#include "net/services/clients/service_protocol.h"

#include "net/runtime/buffer.h"
#include "net/runtime/scheduler.h"
#include "net/services/common/codes.h"
#include "net/services/common/wire.h"
#include "net/services/data/dynamic_data.h"
#include "net/services/gatherings/gathering.h"

namespace net {

// For a context that is not a ProtocolCallContext the cast gives null; values are then still read
// from the message but stored nowhere.
ResponseReader::ResponseReader(Message& message, CallContext* call)
    : m_message(message), m_pCall(dynamic_cast<ProtocolCallContext*>(call))
{
}

void* ResponseReader::Next()
{
    // The pointer is untyped and nothing checks it: each reader casts it to its own type, so a
    // mismatch with what was passed to Call would overwrite foreign memory.
    void* target = m_pCall ? m_pCall->GetReturnValuePointer(m_uiIndex) : nullptr;
    // The index moves on even without a target, so later values keep their own places.
    ++m_uiIndex;
    return target;
}

bool ResponseReader::Bool()
{
    bool value = false;
    if (!m_message.ExtractBool(&value))
        return false;
    // The slot is taken only after the value was read in full, so a failed read neither changes
    // the target nor uses up its pointer. The other plain readers keep the same order.
    if (auto* target = static_cast<bool*>(Next()))
        *target = value;
    return true;
}

bool ResponseReader::U32()
{
    std::uint32_t value = 0;
    if (!m_message.ExtractU32(&value))
        return false;
    if (auto* target = static_cast<std::uint32_t*>(Next()))
        *target = value;
    return true;
}

bool ResponseReader::ResultCode()
{
    std::uint32_t code = 0;
    if (!m_message.ExtractU32(&code))
        return false;
    if (auto* target = static_cast<Result*>(Next()))
        *target = Result(code);
    return true;
}

bool ResponseReader::Text()
{
    String value;
    if (!wire::ExtractString(m_message, &value))
        return false;
    if (auto* target = static_cast<String*>(Next()))
        *target = value;
    return true;
}

bool ResponseReader::U32List()
{
    std::vector<std::uint32_t> values;
    if (!wire::ExtractU32List(m_message, &values))
        return false;
    if (auto* target = static_cast<std::vector<std::uint32_t>*>(Next()))
        *target = std::move(values);
    return true;
}

bool ResponseReader::URL()
{
    StationURL url(nullptr);
    if (!m_message.ExtractStationURL(&url))
        return false;
    if (auto* target = static_cast<StationURL*>(Next()))
        *target = url;
    return true;
}

bool ResponseReader::URLList()
{
    StationURLList list;
    if (!wire::ExtractURLList(m_message, &list))
        return false;
    if (auto* target = static_cast<StationURLList*>(Next()))
        *target = std::move(list);
    return true;
}

bool ResponseReader::Bytes()
{
    Buffer* bytes = new Buffer(1024);
    if (!bytes)
        return false;
    // The bytes go into a temporary buffer first, so a read that breaks off halfway leaves the
    // caller's buffer as it was.
    bool ok = wire::ExtractBytes(m_message, bytes);
    if (ok) {
        if (auto* target = static_cast<Buffer*>(Next()))
            target->Assign(*bytes);
    }
    bytes->ReleaseRef();
    return ok;
}

bool ResponseReader::Times(std::uint32_t count)
{
    // Each time has its own pointer: Times(3) takes three slots. If the third read fails, the
    // first two targets have already been written.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t value = 0;
        if (!m_message.ExtractU64(&value))
            return false;
        if (auto* target = static_cast<std::uint64_t*>(Next()))
            *target = value;
    }
    return true;
}

bool ResponseReader::OneGathering()
{
    GatheringPrototypeRegistry* registry = GatheringPrototypeRegistry::GetInstance();
    Gathering* gathering = nullptr;
    if (!registry) {
        // Nothing can be made; the record is still consumed.
        TypedRecordRegistry none("gathering", "DynamicGathering");
        TypedRecord* skipped = nullptr;
        bool ok = none.Read(m_message, &skipped);
        // The slot is used up although nothing is stored, so the next value does not land in the
        // gathering's target.
        Next();
        return ok;
    }
    if (!registry->ReadGathering(m_message, &gathering))
        return false;
    auto* target = static_cast<Gathering**>(Next());
    // The object the target held is released before being replaced, so the caller's pointer must
    // start as null or own a reference. Without a target the new object is released here; if the
    // read gave no object, the target keeps its old one.
    if (target && gathering) {
        if (*target)
            (*target)->ReleaseRef();
        *target = gathering;
    } else if (gathering) {
        gathering->ReleaseRef();
    }
    return true;
}

bool ResponseReader::GatheringList()
{
    GatheringPrototypeRegistry* registry = GatheringPrototypeRegistry::GetInstance();
    TypedRecordList list;
    bool ok;
    if (registry) {
        ok = registry->ReadGatheringList(m_message, &list);
    } else {
        TypedRecordRegistry none("gathering", "DynamicGathering");
        ok = none.ReadList(m_message, &list);
    }
    if (!ok)
        return false;
    // Swapping hands the records over without copying; the target's former contents end up in the
    // local list and go with it.
    if (auto* target = static_cast<TypedRecordList*>(Next()))
        target->Swap(list);
    return true;
}

bool ResponseReader::OneData()
{
    TypedRecord* record = nullptr;
    if (!DataPrototypeRegistry::ReadRecord(m_message, &record))
        return false;
    auto* target = static_cast<TypedRecord**>(Next());
    // The same ownership rule as in OneGathering: the target must be null or own a reference,
    // which is released when a new record takes its place.
    if (target && record) {
        if (*target)
            (*target)->ReleaseRef();
        *target = record;
    } else if (record) {
        record->ReleaseRef();
    }
    return true;
}

bool ResponseReader::DataList()
{
    TypedRecordList list;
    if (!DataPrototypeRegistry::ReadList(m_message, &list))
        return false;
    if (auto* target = static_cast<TypedRecordList*>(Next()))
        target->Swap(list);
    return true;
}

ServiceProtocol::ServiceProtocol(std::uint8_t protocolID, std::uint32_t flags) : ClientProtocol(flags)
{
    SetProtocolID(protocolID);
}

bool ServiceProtocol::ReadResponse(Message& response, CallContext* call)
{
    std::uint32_t method = ExtractMethodID(response);
    bool decoded = false;
    // A response carries its method id with the top bit of 16 set: 0x8005 is the response of
    // method 5. Without the bit nothing is decoded.
    if (method & kResponseBit) {
        ResponseReader reader(response, call);
        decoded = DecodeResponse(method & ~kResponseBit, reader);
    }
    // Not decoded covers a missing response bit, an unknown method and values that could not be
    // read; all three fail the call when the protocol asks for it.
    if (!decoded && FailsUnknownResponses() && call)
        call->SetStateToCallFailure(Result(BackEndCode::kUnknownMethod));
    return decoded;
}

ProtocolRequestBroker* ServiceProtocol::GetBroker() const
{
    // Null both when no broker is set and when it is of another type; Call treats the two alike.
    return dynamic_cast<ProtocolRequestBroker*>(GetRequestBroker());
}

bool ServiceProtocol::Call(CallContext* call, std::uint32_t method, const Writer& write,
                           std::initializer_list<void*> returnValues)
{
    CoreLock lock;
    Message* message = new Message;
    if (!message)
        return false;
    bool ok = AppendProtocolID(*message, GetProtocolID(), true);
    // A failure up to here returns without setting a failure state on the call; from the method id
    // on, failures are recorded in it.
    if (!ok || !AddCallID(*message, call)) {
        message->ReleaseRef();
        return false;
    }
    // An empty writer stands for a request without parameters.
    ok = AddMethodID(*message, method) && (!write || write(*message));
    if (!ok) {
        call->SetStateToCallFailure(Result(BackEndCode::kInvalidParameters));
        message->ReleaseRef();
        return false;
    }
    // Registered before the send, so the pointers are in place when the response is decoded.
    if (auto* protocolCall = dynamic_cast<ProtocolCallContext*>(call))
        for (void* pointer : returnValues)
            protocolCall->AddReturnValuePointer(pointer);
    ProtocolRequestBroker* broker = GetBroker();
    bool sent;
    if (broker) {
        sent = broker->SendProtocolMessage(this, call, *message);
    } else {
        call->SetStateToCallFailure(Result(BackEndCode::kUnknownOutcome));
        sent = false;
    }
    message->ReleaseRef();
    return sent;
}

bool BuildRequest(Message& message, std::uint8_t protocolID, std::uint32_t callID, std::uint32_t method,
                  const ServiceProtocol::Writer& write)
{
    // Must keep the layout Call writes: protocol id, call id, method id, parameters. On failure
    // the message keeps what was written so far.
    return AppendProtocolID(message, protocolID, true) && message.AppendU32(callID) &&
           Protocol::AddMethodID(message, method) && (!write || write(message));
}

}  // namespace net
