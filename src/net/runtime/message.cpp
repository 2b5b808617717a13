/*
 * Builds and reads length-prefixed byte messages. The typed appends turn a value into bytes and
 * end in Append, which writes them to the buffer and refreshes the length word; the typed
 * extractions go through Extract or check the bounds themselves, and move the cursor. Both
 * directions share one result, where Fail keeps the first error until Reset, MessageFromBuffer or
 * RewindExtraction clears it. A message needs a buffer to work on: the constructor makes one, and
 * after ReleaseBuffer either Reset or MessageFromBuffer must supply another.
 */
#include "net/runtime/message.h"

#include <cstring>

#include "net/runtime/station_url.h"

namespace net {

namespace {
// Shifts instead of copying memory, so the bytes come out the same on any host: the u16 0x0102
// becomes 02 01.
template <typename T>
void toLittleEndian(T value, std::uint8_t* out)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
}

template <typename T>
T fromLittleEndian(const std::uint8_t* in)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return static_cast<T>(value);
}
}  // namespace

Message::Message()
{
    Reset();
}

Message::~Message()
{
    if (m_pBuffer)
        m_pBuffer->ReleaseRef();
}

// Keeps the existing buffer and only empties it. m_byReceived must be 0 before the Append, which
// then treats the four zero bytes as the length word of an empty payload. If no buffer could be
// made, that Append records kInsufficientMemory, so the result has to be cleared first.
void Message::Reset()
{
    m_rLastExtraction = Result(ResultCode::kSuccess);
    m_uiReadPos = kHeaderSize;
    if (!m_pBuffer)
        m_pBuffer = new Buffer(kDefaultCapacity);
    else
        m_pBuffer->Clear();
    m_tTime = 0;
    m_byReceived = 0;
    std::uint8_t zero[4] = {0, 0, 0, 0};
    Append(zero, 4);
}

void Message::MessageFromBuffer(Buffer* buffer)
{
    // The new reference is taken before the old one is dropped, so wrapping the buffer already
    // held cannot delete it.
    if (buffer)
        buffer->AcquireRef();
    if (m_pBuffer)
        m_pBuffer->ReleaseRef();
    m_pBuffer = buffer;
    m_uiReadPos = kHeaderSize;
    m_rLastExtraction = Result(ResultCode::kSuccess);
    m_tTime = 0;
    m_byReceived = 1;
}

Buffer* Message::ReleaseBuffer()
{
    // The reference count does not change: the message's own reference becomes the caller's, and
    // the destructor then finds nothing to release.
    Buffer* buffer = m_pBuffer;
    m_pBuffer = nullptr;
    return buffer;
}

void Message::Advance(std::uint64_t n)
{
    // Saturates, so a huge count can never wrap the cursor back into the data.
    std::uint64_t position = static_cast<std::uint64_t>(m_uiReadPos) + n;
    // With the cursor at 10, a count of 0xFFFFFFFF would wrap to 9 in 32 bits; here it stops at
    // 0xFFFFFFFF.
    m_uiReadPos = position > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(position);
}

void Message::Fail(std::uint32_t code)
{
    // Later errors are often only consequences of the first, so they do not replace it. Failed
    // appends are recorded here as well.
    if (m_rLastExtraction.IsSuccess())
        m_rLastExtraction = Result(code);
}

bool Message::Append(const void* data, std::uint32_t n)
{
    if (!m_pBuffer || !m_pBuffer->Write(data, n)) {
        Fail(ResultCode::kInsufficientMemory);
        return false;
    }
    // Rewrites the length word after each append, so an outgoing message is ready to send at any
    // time. A u16 added to an empty message makes the content 6 bytes and the word 2. A received
    // message keeps the sender's word, which IsComplete needs for its comparison.
    if (!m_byReceived && m_pBuffer->GetContentSize() >= kHeaderSize) {
        std::uint8_t length[4];
        toLittleEndian<std::uint32_t>(m_pBuffer->GetContentSize() - kHeaderSize, length);
        m_pBuffer->Write(length, 4, 0);
    }
    return true;
}

bool Message::Extract(void* data, std::uint32_t n)
{
    std::uint32_t position = m_uiReadPos;
    // The cursor moves before the read and stays moved if it fails. With 6 bytes of content and
    // the cursor at 4, a failed u32 leaves it at 8, so the two remaining bytes are not taken for
    // the next value.
    Advance(n);
    if (!m_pBuffer || !m_pBuffer->Read(data, n, position)) {
        Fail(ResultCode::kExtractionOverflow);
        return false;
    }
    return true;
}

bool Message::AppendU8(std::uint8_t value)
{
    return Append(&value, 1);
}

bool Message::AppendBool(bool value)
{
    return AppendU8(value ? 1 : 0);
}

bool Message::AppendU16(std::uint16_t value)
{
    std::uint8_t bytes[2];
    toLittleEndian(value, bytes);
    return Append(bytes, 2);
}

bool Message::AppendU32(std::uint32_t value)
{
    std::uint8_t bytes[4];
    toLittleEndian(value, bytes);
    return Append(bytes, 4);
}

bool Message::AppendU64(std::uint64_t value)
{
    std::uint8_t bytes[8];
    toLittleEndian(value, bytes);
    return Append(bytes, 8);
}

bool Message::AppendTime(TimeValue value)
{
    return AppendU64(value);
}

bool Message::AppendBytes(const void* data, std::uint32_t n)
{
    return Append(data, n);
}

// Writes no count, so the reader must know n. A failure part way leaves the earlier elements in
// the message.
bool Message::AppendU16Array(const std::uint16_t* values, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        if (!AppendU16(values[i]))
            return false;
    return true;
}

bool Message::AppendU32Array(const std::uint32_t* values, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
        if (!AppendU32(values[i]))
            return false;
    return true;
}

bool Message::AppendBufferContents(const Buffer& buffer)
{
    return Append(buffer.GetContentPtr(), buffer.GetContentSize());
}

bool Message::AppendMessageBody(const Message& other)
{
    // A source without a complete length word has no body; that counts as success with nothing
    // appended.
    if (!other.m_pBuffer || other.m_pBuffer->GetContentSize() < kHeaderSize)
        return true;
    return Append(other.m_pBuffer->GetContentPtr() + kHeaderSize, other.m_pBuffer->GetContentSize() - kHeaderSize);
}

bool Message::AppendCountedString(const char* text, std::uint32_t maximum, std::uint32_t length)
{
    if (!text)
        return true;
    // The count is a u16 that includes the zero.
    std::int64_t limit = static_cast<std::int64_t>(maximum < 65535 ? maximum : 65535) - 1;
    // Signed, because a maximum of 0 gives a limit of -1 and so refuses even the empty text. With
    // the default maximum the limit is 65534, whose count of 65535 just fits the u16.
    if (static_cast<std::int64_t>(length) > limit) {
        Fail(ResultCode::kStringTooLong);
        return false;
    }
    std::uint8_t zero = 0;
    // "abc" travels as 04 00, the three characters and a zero.
    return AppendU16(static_cast<std::uint16_t>(length + 1)) && Append(text, length) && Append(&zero, 1);
}

bool Message::AppendCString(const char* text, std::uint32_t maximum)
{
    if (!text)
        return true;
    std::size_t length = std::strlen(text);
    // Checked before the cast below, which would otherwise cut a huge length down to one that
    // looks acceptable.
    if (length > 0xFFFFFFFFu) {
        Fail(ResultCode::kStringTooLong);
        return false;
    }
    return AppendCountedString(text, maximum, static_cast<std::uint32_t>(length));
}

bool Message::ExtractU8(std::uint8_t* value)
{
    return Extract(value, 1);
}

bool Message::ExtractBool(bool* value)
{
    std::uint8_t byte;
    // Any byte other than 0 reads as true, and the caller's value is untouched on failure.
    if (!ExtractU8(&byte))
        return false;
    *value = byte != 0;
    return true;
}

bool Message::ExtractU16(std::uint16_t* value)
{
    std::uint8_t bytes[2];
    if (!Extract(bytes, 2))
        return false;
    *value = fromLittleEndian<std::uint16_t>(bytes);
    return true;
}

bool Message::ExtractU32(std::uint32_t* value)
{
    std::uint8_t bytes[4];
    if (!Extract(bytes, 4))
        return false;
    *value = fromLittleEndian<std::uint32_t>(bytes);
    return true;
}

bool Message::ExtractU64(std::uint64_t* value)
{
    std::uint8_t bytes[8];
    if (!Extract(bytes, 8))
        return false;
    *value = fromLittleEndian<std::uint64_t>(bytes);
    return true;
}

bool Message::ExtractTime(TimeValue* value)
{
    return ExtractU64(value);
}

bool Message::ExtractU8Array(std::uint8_t* values, std::uint32_t n)
{
    return Extract(values, n);
}

bool Message::ExtractU16Array(std::uint16_t* values, std::uint32_t n)
{
    // Keeps the byte count 2 * n within 32 bits. This refusal leaves the cursor where it is,
    // unlike the one below.
    if (n > 0x7FFFFFFFu) {
        Fail(ResultCode::kExtractionOverflow);
        return false;
    }
    std::uint32_t position = m_uiReadPos;
    // The whole array is checked up front, so a short message writes none of the caller's elements
    // and the loop cannot run out of data. At position 4, three values need content up to 10; with
    // 9 bytes the call fails and the cursor goes to 10.
    if (!m_pBuffer || static_cast<std::uint64_t>(position) + 2ull * n > m_pBuffer->GetContentSize()) {
        Advance(2ull * n);
        SystemError::SignalError(ResultCode::kExtractionOverflow);
        Fail(ResultCode::kExtractionOverflow);
        return false;
    }
    for (std::uint32_t i = 0; i < n; ++i)
        ExtractU16(&values[i]);
    return true;
}

bool Message::ExtractU32Array(std::uint32_t* values, std::uint32_t n)
{
    // The same scheme as for u16 values, with 4 bytes each and the bound lowered to match.
    if (n > 0x3FFFFFFFu) {
        Fail(ResultCode::kExtractionOverflow);
        return false;
    }
    std::uint32_t position = m_uiReadPos;
    if (!m_pBuffer || static_cast<std::uint64_t>(position) + 4ull * n > m_pBuffer->GetContentSize()) {
        Advance(4ull * n);
        SystemError::SignalError(ResultCode::kExtractionOverflow);
        Fail(ResultCode::kExtractionOverflow);
        return false;
    }
    for (std::uint32_t i = 0; i < n; ++i)
        ExtractU32(&values[i]);
    return true;
}

bool Message::ExtractCString(char* buffer, std::uint32_t size)
{
    std::uint16_t length;
    if (!ExtractU16(&length) || length == 0)
        return false;
    std::uint32_t position = m_uiReadPos;
    // Steps over the whole string before the remaining checks, so a string refused for its length
    // or ending still leaves the cursor at the next value.
    Advance(length);
    if (!m_pBuffer || static_cast<std::uint64_t>(position) + length > m_pBuffer->GetContentSize()) {
        SystemError::SignalError(ResultCode::kExtractionOverflow);
        Fail(ResultCode::kExtractionOverflow);
        return false;
    }
    if (!buffer || size == 0) {
        Fail(ResultCode::kStringTooLong);
        return false;
    }
    const char* text = reinterpret_cast<const char*>(m_pBuffer->GetContentPtr() + position);
    // The count includes the zero, so length == size fits exactly. A count of 10 with a size of 4
    // leaves three characters and a zero, and still returns false.
    if (length > size) {
        std::memcpy(buffer, text, size - 1);
        buffer[size - 1] = '\0';
        Fail(ResultCode::kStringTooLong);
        return false;
    }
    std::memcpy(buffer, text, length);
    if (buffer[length - 1] != '\0') {
        // An unterminated string from the wire is refused, and never left
        // unterminated in the caller's buffer.
        buffer[length - 1] = '\0';
        Fail(ResultCode::kStringTooLong);
        return false;
    }
    return true;
}

bool Message::ExtractMessage(Message& target)
{
    std::uint32_t length;
    if (!ExtractU32(&length))
        return false;
    std::uint32_t position = m_uiReadPos;
    Advance(length);
    if (!m_pBuffer || static_cast<std::uint64_t>(position) + length > m_pBuffer->GetContentSize()) {
        SystemError::SignalError(ResultCode::kExtractionOverflow);
        Fail(ResultCode::kExtractionOverflow);
        return false;
    }
    // Target keeps what it already holds, and its own length word follows if it is not a received
    // message. A failed append is recorded in target, not here.
    return target.Append(m_pBuffer->GetContentPtr() + position, length);
}

bool Message::IsComplete() const
{
    if (!m_pBuffer || m_pBuffer->GetContentSize() < kHeaderSize)
        return false;
    // Both missing and surplus bytes make this false: a word of 8 needs exactly 12 bytes of
    // content.
    return fromLittleEndian<std::uint32_t>(m_pBuffer->GetContentPtr()) == m_pBuffer->GetContentSize() - kHeaderSize;
}

void Message::RewindExtraction()
{
    m_rLastExtraction = Result(ResultCode::kSuccess);
    m_uiReadPos = kHeaderSize;
}

std::uint32_t Message::GetPayloadSize() const
{
    if (!m_pBuffer || m_pBuffer->GetContentSize() < kHeaderSize)
        return 0;
    return m_pBuffer->GetContentSize() - kHeaderSize;
}

bool Message::AppendStationURL(const StationURL& url)
{
    // A null text would append nothing and shift every later value for the reader; "" still sends
    // its count and zero.
    return AppendCString(url.GetText() ? url.GetText() : "");
}

bool Message::ExtractStationURL(StationURL* url)
{
    char text[StationURL::kMaxLength + 1];
    if (!url || !ExtractCString(text, sizeof text))
        return false;
    url->SetText(text);
    return true;
}

bool Message::AppendURLList(const StationURLList& list)
{
    if (list.size() > 0xFFFFFFFFu || !AppendU32(static_cast<std::uint32_t>(list.size())))
        return false;
    for (const StationURL& url : list)
        if (!AppendStationURL(url))
            return false;
    return true;
}

bool Message::ExtractURLList(StationURLList* list)
{
    std::uint32_t count;
    if (!list || !ExtractU32(&count))
        return false;
    // The count comes from the message, so nothing is reserved from it. Each URL must be read from
    // actual bytes, and a count that is too large ends the loop when the data runs out.
    for (std::uint32_t i = 0; i < count; ++i) {
        StationURL url(nullptr);
        if (!ExtractStationURL(&url))
            return false;
        list->push_back(url);
    }
    return true;
}

}  // namespace net
