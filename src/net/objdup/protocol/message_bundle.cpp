/*
 * Gathers messages for one station into a single payload that leaves in one send. Add checks no
 * size, so a caller has to ask MustFlushBefore first and Flush when told to; IsDue reports a
 * bundle that has waited too long or grown too large. An empty payload is what marks an empty
 * bundle.
 */
#include "net/objdup/protocol/message_bundle.h"

#include <algorithm>

#include "net/objdup/core/do_core.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/message.h"

namespace net {

namespace {
// The length word of the next message and the closing zero word.
constexpr std::uint32_t kFraming = 8;
}  // namespace

MessageBundle::MessageBundle() : m_pMessage(new Message) {}

MessageBundle::~MessageBundle()
{
    if (m_pMessage)
        m_pMessage->ReleaseRef();
}

bool MessageBundle::IsEmpty() const
{
    return !m_pMessage || m_pMessage->GetPayloadSize() == 0;
}

std::uint32_t MessageBundle::GetPayloadSize() const
{
    return m_pMessage ? m_pMessage->GetPayloadSize() : 0;
}

void MessageBundle::Add(Message& message, std::uint32_t sendFlags)
{
    if (!m_pMessage)
        return;
    if (IsEmpty()) {
        m_tFirst = Time::GetTime();
        m_pMessage->AppendU8(ObjDupProtocol::MessageBundle);
    }
    // The flags add up, so one reliable message makes the whole bundle go out reliably.
    m_uiFlags |= sendFlags;
    m_pMessage->AppendU32(message.GetPayloadSize());
    m_pMessage->AppendMessageBody(message);
}

Result MessageBundle::Flush(ObjDupProtocol& protocol, EndPoint* endPoint)
{
    if (IsEmpty())
        return Result(ResultCode::kSuccess);
    m_pMessage->AppendU32(0);
    Result result = protocol.SendToStation(endPoint, *m_pMessage, m_uiFlags);
    // The bundle is emptied whatever the result, so the returned value is the caller's one sign of
    // a failed send.
    m_pMessage->Reset();
    m_uiFlags = 0;
    m_tFirst = 0;
    return result;
}

bool MessageBundle::MustFlushBefore(const Message& message, std::uint32_t sendFlags, std::uint32_t limit) const
{
    if (IsEmpty())
        return false;
    if ((sendFlags & ObjDupProtocol::SendAtOnce) && (sendFlags & ObjDupProtocol::SendReliable))
        return true;
    // Summed in 64 bits so that it cannot wrap. With 100 bytes held, a 50 byte message needs 158,
    // which still fits a limit of 158.
    std::uint64_t size = static_cast<std::uint64_t>(GetPayloadSize()) + message.GetPayloadSize() + kFraming;
    return size > limit;
}

bool MessageBundle::IsDue(std::uint32_t maxDelayMs, std::uint32_t limit) const
{
    if (IsEmpty())
        return false;
    return Time::GetTime() - m_tFirst > maxDelayMs || static_cast<std::uint64_t>(GetPayloadSize()) + 4 > limit;
}

std::uint32_t MessageBundle::SizeLimit(EndPoint* endPoint, const BundlingSettings& settings)
{
    return std::min(ObjDupProtocol::GetMaxPayload(endPoint), settings.maxSize);
}

}  // namespace net
