// Messages to one station packed into one MESSAGE_BUNDLE: each embedded as a
// u32 payload length and the payload, closed by a u32 0.
#pragma once

#include <cstdint>

#include "net/runtime/result.h"
#include "net/runtime/time_value.h"

namespace net {

class EndPoint;
class Message;
class ObjDupProtocol;
struct BundlingSettings;

class MessageBundle {
public:
    MessageBundle();
    ~MessageBundle();
    MessageBundle(const MessageBundle&) = delete;
    MessageBundle& operator=(const MessageBundle&) = delete;

    void Add(Message& message, std::uint32_t sendFlags);
    // An empty bundle flushes as success.
    Result Flush(ObjDupProtocol& protocol, EndPoint* endPoint);
    bool MustFlushBefore(const Message& message, std::uint32_t sendFlags, std::uint32_t limit) const;
    bool IsDue(std::uint32_t maxDelayMs, std::uint32_t limit) const;
    bool IsEmpty() const;
    std::uint32_t GetPayloadSize() const;
    std::uint32_t GetFlags() const { return m_uiFlags; }
    // The smaller of the end point's payload and the settings' maximum.
    static std::uint32_t SizeLimit(EndPoint* endPoint, const BundlingSettings& settings);

private:
    Message* m_pMessage;
    TimeValue m_tFirst = 0;
    std::uint32_t m_uiFlags = 0;
};

}  // namespace net
