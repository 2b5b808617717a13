// A little-endian byte message over a Buffer. Bytes 0-3 hold the payload
// length; values are appended at the end and extracted from a cursor. The
// first failed extraction is kept as the message's result.
#pragma once

#include <cstdint>

#include "net/runtime/buffer.h"
#include "net/runtime/result.h"
#include "net/runtime/time_value.h"

namespace net {

class EndPoint;
class StationURL;
class StationURLList;

class Message : public RefCountedObject {
public:
    static constexpr std::uint32_t kHeaderSize = 4;
    static constexpr std::uint32_t kDefaultCapacity = 1024;
    static constexpr std::uint32_t kStringLimit = 65536;

    Message();
    ~Message() override;

    void Reset();
    // Wraps received bytes (takes a reference); appends then leave the length
    // word as it is.
    void MessageFromBuffer(Buffer* buffer);
    // Hands the buffer (and its reference) to the caller; the message is left
    // without one until the next Reset.
    Buffer* ReleaseBuffer();
    Buffer* GetBuffer() const { return m_pBuffer; }

    bool AppendU8(std::uint8_t value);
    bool AppendBool(bool value);
    bool AppendU16(std::uint16_t value);
    bool AppendU32(std::uint32_t value);
    bool AppendU64(std::uint64_t value);
    bool AppendTime(TimeValue value);
    bool AppendBytes(const void* data, std::uint32_t n);
    bool AppendU16Array(const std::uint16_t* values, std::uint32_t n);
    bool AppendU32Array(const std::uint32_t* values, std::uint32_t n);
    bool AppendBufferContents(const Buffer& buffer);
    bool AppendMessageBody(const Message& other);
    // A u16 count of length + 1, then the characters and the zero. A null
    // text appends nothing. A length the count cannot carry, or one over
    // maximum - 1, appends nothing and fails with 0x8001000F.
    bool AppendCountedString(const char* text, std::uint32_t maximum, std::uint32_t length);
    bool AppendCString(const char* text, std::uint32_t maximum = kStringLimit);

    bool ExtractU8(std::uint8_t* value);
    bool ExtractBool(bool* value);
    bool ExtractU16(std::uint16_t* value);
    bool ExtractU32(std::uint32_t* value);
    bool ExtractU64(std::uint64_t* value);
    bool ExtractTime(TimeValue* value);
    bool ExtractU8Array(std::uint8_t* values, std::uint32_t n);
    bool ExtractU16Array(std::uint16_t* values, std::uint32_t n);
    bool ExtractU32Array(std::uint32_t* values, std::uint32_t n);
    // Reads a counted string into buffer[size]. The text in the buffer always
    // ends with a zero. Fails with 0x8001000F when the string is longer than
    // the buffer or does not end with its zero, and with 0xE0000019 when the
    // message ends first.
    bool ExtractCString(char* buffer, std::uint32_t size);
    // A u32 length N and N bytes, appended to target.
    bool ExtractMessage(Message& target);

    // A station URL travels as its text (a URL without text as ""); a list
    // as a u32 count and the URLs. Texts longer than a URL can be are
    // refused.
    bool AppendStationURL(const StationURL& url);
    bool ExtractStationURL(StationURL* url);
    bool AppendURLList(const StationURLList& list);
    // Appends to list; stops at the first URL that cannot be read.
    bool ExtractURLList(StationURLList* list);

    bool IsComplete() const;
    void RewindExtraction();
    const Result& GetLastExtractionResult() const { return m_rLastExtraction; }
    std::uint32_t GetReadPosition() const { return m_uiReadPos; }
    std::uint32_t GetPayloadSize() const;
    bool IsReceived() const { return m_byReceived != 0; }

    TimeValue GetTime() const { return m_tTime; }
    void SetTime(TimeValue time) { m_tTime = time; }
    std::uint32_t* GetSourceAddress() { return &m_uiSourceAddress; }
    EndPoint* GetEndPoint() const { return m_pEndPoint; }
    void SetEndPoint(EndPoint* endPoint) { m_pEndPoint = endPoint; }

private:
    bool Append(const void* data, std::uint32_t n);
    bool Extract(void* data, std::uint32_t n);
    void Fail(std::uint32_t code);
    void Advance(std::uint64_t n);

    Buffer* m_pBuffer = nullptr;
    std::uint32_t m_uiReadPos = kHeaderSize;
    Result m_rLastExtraction;
    std::uint8_t m_byReceived = 0;
    TimeValue m_tTime = 0;
    std::uint32_t m_uiReserved1 = 0;
    std::uint32_t m_uiReserved2 = 0;
    std::uint32_t m_uiSourceAddress = 0;
    EndPoint* m_pEndPoint = nullptr;
};

}  // namespace net
