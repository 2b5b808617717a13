/*
 * Implements the shared part of message protocols: broker registration, the identity of the
 * current caller and the call envelope. A request carries the id added by AddCallID, and
 * AddResponseHeader puts that id into the answer. The receiver must call ExtractResponseOutcome
 * before FindCallContext, because each takes the next fields from the message in the order they
 * were written.
 */
#include "net/runtime/protocol.h"

#include "net/runtime/call_context.h"
#include "net/runtime/core.h"

namespace net {

const ClassRecord Protocol::s_class = {"Protocol", &SystemComponent::s_class};

Protocol::Protocol(std::uint32_t flags) : SystemComponent("<unknown>"), m_uiFlags(flags) {}

const char* Protocol::GetClassNameString() const
{
    return "Protocol";
}

bool Protocol::IsAKindOf(const ClassRecord* record) const
{
    // Records are compared by address, and the base class is asked next, so the test succeeds for
    // this class and its ancestors.
    return record == &s_class || SystemComponent::IsAKindOf(record);
}

bool Protocol::BeginInitialization()
{
    if (FlagsAreSet(RegisterWithBroker) && m_pBroker)
        m_pBroker->RegisterProtocol(this);
    return true;
}

bool Protocol::BeginTermination()
{
    if (FlagsAreSet(RegisterWithBroker) && m_pBroker)
        m_pBroker->UnregisterProtocol(this);
    return true;
}

void Protocol::OnEndPointDisconnected(EndPoint*) {}
void Protocol::OnEndPointFault(EndPoint*, std::uint32_t) {}

Protocol* Protocol::CreateInstanceForBroker(RequestBroker*)
{
    return nullptr;
}

void Protocol::SetCallerEndPoint(EndPoint* endPoint, std::uint32_t pid, std::uint32_t cid)
{
    // Ids from SetCallerIDs last until a real end point replaces them or ClearCaller runs. Without
    // the mark, a null end point sets both ids to 0.
    if (m_bExplicitCaller && !endPoint)
        return;
    m_pCallerEndPoint = endPoint;
    m_uiCallerPID = endPoint ? pid : 0;
    m_uiCallerCID = endPoint ? cid : 0;
    m_bExplicitCaller = false;
}

void Protocol::SetCallerIDs(std::uint32_t pid, std::uint32_t cid)
{
    m_pCallerEndPoint = nullptr;
    m_uiCallerPID = pid;
    m_uiCallerCID = cid;
    m_bExplicitCaller = true;
}

void Protocol::ClearCaller()
{
    m_pCallerEndPoint = nullptr;
    m_uiCallerPID = 0;
    m_uiCallerCID = 0;
    m_bExplicitCaller = false;
}

bool Protocol::AddCallID(Message& message, CallContext* context)
{
    // Start has to come first, since the id is read from the started context. When the append
    // fails, the result is false although the call has been started.
    if (!context || !context->Start())
        return false;
    return message.AppendU32(context->GetCallID());
}

bool Protocol::AddResponseHeader(Message& message, const Result& outcome, std::uint32_t callID, const Message* body)
{
    // Call 7 failing with 0x80010004 is written as 0, 0x80010004, 7; its success is 1, 7 and the
    // body. A body passed along with a failure is not sent.
    bool ok;
    if (outcome.IsSuccess())
        ok = message.AppendU8(1);
    else
        ok = message.AppendU8(0) && message.AppendU32(outcome.GetReturnCode());
    ok = ok && message.AppendU32(callID);
    if (ok && outcome.IsSuccess() && body)
        ok = message.AppendMessageBody(*body);
    return ok;
}

bool Protocol::ExtractResponseOutcome(Message& message, Result* outcome)
{
    std::uint8_t success;
    // Any nonzero byte means success. When a field is missing, the result is false and the outcome
    // object stays as it was.
    if (!message.ExtractU8(&success))
        return false;
    if (success) {
        *outcome = Result(ResultCode::kSuccess);
        return true;
    }
    std::uint32_t code;
    if (!message.ExtractU32(&code))
        return false;
    *outcome = Result(code);
    return true;
}

bool Protocol::AddMethodID(Message& message, std::uint32_t methodID)
{
    return message.AppendU32(methodID);
}

std::uint32_t Protocol::ExtractMethodID(Message& message)
{
    std::uint32_t id = 0;
    // A transmitted id of 0 cannot be told from a missing one.
    return message.ExtractU32(&id) ? id : 0;
}

CallContext* Protocol::FindCallContext(Message& message)
{
    std::uint32_t id;
    if (!message.ExtractU32(&id))
        return nullptr;
    // Null also results from a message without an id or when there is no Core.
    Core* core = Core::GetInstance();
    return core ? core->FindCall(id) : nullptr;
}

}  // namespace net
