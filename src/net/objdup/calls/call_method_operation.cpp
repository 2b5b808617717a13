/*
 * Runs one incoming method call against its target object and builds the reply to it. Execute
 * starts each attempt afresh, with a new response, an unknown outcome and the message wound back
 * to the parameters; Run then checks the call's flags and passes the operation to the target. A
 * postponed attempt throws its response away, and the next one builds another. A response not
 * taken with TakeResponse is released with the operation.
 */
#include "net/objdup/calls/call_method_operation.h"

#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/message.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

// Back to the parameters: rewound, then read past the header.
void seek(Message& message, std::uint32_t position)
{
    // Counted from the end of the header: a position 100 bytes past it is reached by reading 64
    // and then 36 bytes, and one inside the header skips nothing.
    message.RewindExtraction();
    std::uint8_t skipped[64];
    std::uint32_t left = position > Message::kHeaderSize ? position - Message::kHeaderSize : 0;
    while (left > 0) {
        std::uint32_t n = left < sizeof skipped ? left : static_cast<std::uint32_t>(sizeof skipped);
        if (!message.ExtractU8Array(skipped, n))
            return;
        left -= n;
    }
}

bool systemCallInProgress(DOHandle object)
{
    DOCore* core = DOCore::GetInstance();
    if (!core || !core->GetProtocol())
        return false;
    // Station 0 matches a call to any station. Only its existence matters, so the reference that
    // comes with it is dropped at once.
    DOCallContext* call =
        core->GetProtocol()->GetCallRegister().FindCallInProgress(DOCallContext::KindSystemCall, object, 0);
    if (!call)
        return false;
    call->ReleaseRef();
    return true;
}

}  // namespace

CallMethodOperation::CallMethodOperation(DOHandle caller, DOHandle target, std::uint16_t callID,
                                         std::uint32_t flags, std::uint16_t methodID, Message* message)
    : Operation(caller, target),
      m_uiCallID(callID),
      m_uiMethodID(methodID),
      m_pMessage(message),
      m_uiFlags(flags),
      m_rOutcome(ResultCode::kUnknownOutcome),
      m_uiParameterPosition(message ? message->GetReadPosition() : 0)
{
}

CallMethodOperation::~CallMethodOperation()
{
    DiscardResponse();
}

bool CallMethodOperation::Execute()
{
    CoreLock lock;
    m_bPostponed = false;
    DiscardResponse();
    m_pResponse = ObjDupProtocol::BuildRMCResponse(m_uiCallID);
    m_rOutcome = Result(ResultCode::kUnknownOutcome);
    if (m_pMessage)
        seek(*m_pMessage, m_uiParameterPosition);
    Run();
    if (m_bPostponed) {
        DiscardResponse();
        return false;
    }
    if (!m_rOutcome.IsSuccess() && m_pResponse)
        m_pResponse->AppendU32(m_rOutcome.GetReturnCode());
    return true;
}

void CallMethodOperation::Run()
{
    ++m_uiEntryCount;
    DuplicatedObject* target = GetTarget();
    if (!target) {
        m_rOutcome = Result(ResultCode::kObjectNotFound);
        return;
    }
    // The flags are tested on the first entry alone, so a call resumed after a postponement is not
    // refused here if the master has changed meanwhile.
    if (m_uiEntryCount == 1) {
        if ((m_uiFlags & TargetMustBeMaster) && !target->IsADuplicationMaster()) {
            m_rOutcome = Result(ResultCode::kInvalidRole);
            return;
        }
        if ((m_uiFlags & NeedsAuthority) &&
            (!target->IsADuplicationMaster() || systemCallInProgress(target->GetHandle()))) {
            m_rOutcome = Result(ResultCode::kNoAuthority);
            return;
        }
    }
    // An outcome set by the target is kept; only a refusal without one becomes access denied.
    if (!target->ProcessOperation(*this) && m_rOutcome.GetReturnCode() == ResultCode::kUnknownOutcome)
        m_rOutcome = Result(ResultCode::kErrorAccessDenied);
}

void CallMethodOperation::Postpone(std::uint32_t delayMs)
{
    m_rOutcome = Result(ResultCode::kCallPostponed);
    m_bPostponed = true;
    m_uiDelay = delayMs;
}

Message* CallMethodOperation::WriteOutcome()
{
    // The code goes in ahead of the results because the caller's ProcessResponse reads it first.
    if (m_rOutcome.GetReturnCode() == ResultCode::kUnknownOutcome)
        m_rOutcome = Result(ResultCode::kCallSuccess);
    if (m_pResponse)
        m_pResponse->AppendU32(m_rOutcome.GetReturnCode());
    return m_pResponse;
}

Message* CallMethodOperation::TakeResponse()
{
    Message* response = m_pResponse;
    m_pResponse = nullptr;
    return response;
}

void CallMethodOperation::DiscardResponse()
{
    if (m_pResponse)
        m_pResponse->ReleaseRef();
    m_pResponse = nullptr;
}

}  // namespace net
