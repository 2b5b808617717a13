/*
 * Reads and writes the strings, counted lists and raw byte runs that the service messages are
 * built from. The counted readers pass through ExtractCount, which compares the announced count
 * with the bytes left before anything is allocated. Values are then read into locals and handed
 * over at the end, so a failed read leaves the caller's list as it was. A null output pointer on
 * the string and list readers consumes the value and drops it.
 */
#include "net/services/common/wire.h"

#include "net/objdup/classes/ddl.h"
#include "net/runtime/buffer.h"

namespace net::wire {

// Gives 0 both for a message without a buffer and for a read position at or past the end, so the
// unsigned subtraction cannot wrap.
std::uint32_t Remaining(const Message& message)
{
    const Buffer* buffer = message.GetBuffer();
    if (!buffer)
        return 0;
    std::uint32_t size = buffer->GetContentSize();
    std::uint32_t at = message.GetReadPosition();
    return at < size ? size - at : 0;
}

void FailExtraction(Message& message)
{
    // Reading one byte more than is left records the overrun the usual way.
    std::uint32_t left = Remaining(message);
    // The bytes left are drained first; otherwise the one-byte read below would succeed and no
    // overrun would be recorded.
    if (left > 0) {
        std::vector<std::uint8_t> skip(left);
        message.ExtractU8Array(skip.data(), left);
    }
    std::uint8_t none;
    message.ExtractU8(&none);
}

bool AppendString(Message& message, const String& text)
{
    return ddl::WriteValue(message, text);
}

bool AppendString(Message& message, const char* text)
{
    if (!text)
        return message.AppendU16(0);
    return message.AppendCString(text);
}

bool ExtractString(Message& message, String* text)
{
    String value;
    if (!ddl::ReadValue(message, value))
        return false;
    if (text)
        *text = value;
    return true;
}

bool ExtractCount(Message& message, std::uint32_t minElementSize, std::uint32_t* count)
{
    std::uint32_t n = 0;
    if (!message.ExtractU32(&n))
        return false;
    // Dividing the bytes left avoids the overflow that multiplying n by the element size could
    // cause. With 10 bytes left and elements of 4, the limit is 10 / 4 = 2, so a count of 3 fails.
    // A minimum size of 0 turns the check off.
    if (minElementSize > 0 && n > Remaining(message) / minElementSize) {
        FailExtraction(message);
        return false;
    }
    *count = n;
    return true;
}

bool AppendU32List(Message& message, const std::vector<std::uint32_t>& values)
{
    if (!message.AppendU32(static_cast<std::uint32_t>(values.size())))
        return false;
    for (std::uint32_t v : values)
        if (!message.AppendU32(v))
            return false;
    return true;
}

bool ExtractU32List(Message& message, std::vector<std::uint32_t>* values)
{
    std::uint32_t count = 0;
    if (!ExtractCount(message, 4, &count))
        return false;
    std::vector<std::uint32_t> read(count);
    if (count && !message.ExtractU32Array(read.data(), count))
        return false;
    if (values)
        *values = std::move(read);
    return true;
}

bool AppendU8List(Message& message, const std::vector<std::uint8_t>& values)
{
    if (!message.AppendU32(static_cast<std::uint32_t>(values.size())))
        return false;
    return values.empty() || message.AppendBytes(values.data(), static_cast<std::uint32_t>(values.size()));
}

bool ExtractU8List(Message& message, std::vector<std::uint8_t>* values)
{
    std::uint32_t count = 0;
    if (!ExtractCount(message, 1, &count))
        return false;
    std::vector<std::uint8_t> read(count);
    if (count && !message.ExtractU8Array(read.data(), count))
        return false;
    if (values)
        *values = std::move(read);
    return true;
}

bool AppendBytes(Message& message, const Buffer& bytes)
{
    std::uint32_t size = bytes.GetContentSize();
    return message.AppendU32(size) && (size == 0 || message.AppendBytes(bytes.GetContentPtr(), size));
}

bool ExtractBytes(Message& message, Buffer* bytes)
{
    std::uint32_t count = 0;
    if (!ExtractCount(message, 1, &count))
        return false;
    std::vector<std::uint8_t> read(count);
    if (count && !message.ExtractU8Array(read.data(), count))
        return false;
    // The target is cleared only after the bytes have been read, so a short message leaves its old
    // content in place. A failed Write, however, leaves it already cleared.
    if (bytes) {
        bytes->Clear();
        if (count && !bytes->Write(read.data(), count, 0))
            return false;
    }
    return true;
}

bool AppendRaw(Message& message, const Buffer& bytes)
{
    std::uint32_t size = bytes.GetContentSize();
    return size == 0 || message.AppendBytes(bytes.GetContentPtr(), size);
}

bool ExtractRest(Message& message, Buffer* bytes)
{
    std::uint32_t left = Remaining(message);
    // Unlike in the other readers, the target must not be null here. It ends up empty when nothing
    // is left to read.
    bytes->Clear();
    if (left == 0)
        return true;
    // Write copies the bytes without moving the message's cursor. The extraction then reads the
    // same bytes over that copy, which is what advances the read position to the end.
    return bytes->Write(message.GetBuffer()->GetContentPtr() + message.GetReadPosition(), left, 0) &&
           message.ExtractU8Array(bytes->GetContentPtr(), left);
}

bool ExtractURLList(Message& message, StationURLList* list)
{
    std::uint32_t count = 0;
    // An empty URL text is a count of 1 and its zero: 3 bytes.
    if (!ExtractCount(message, 3, &count))
        return false;
    // The count check bounds only the smallest possible size, so a longer URL can still run out of
    // bytes midway; the URLs read so far are then dropped with this local list.
    StationURLList read;
    for (std::uint32_t i = 0; i < count; ++i) {
        StationURL url(nullptr);
        if (!message.ExtractStationURL(&url))
            return false;
        read.push_back(url);
    }
    if (list)
        *list = std::move(read);
    return true;
}

}  // namespace net::wire
