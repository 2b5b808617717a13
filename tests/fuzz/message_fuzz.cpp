// Values extracted from a received message: the first byte says how many
// extractions follow, the next bytes which ones, the rest is the message.
#include <cstring>

#include "net/runtime/buffer.h"
#include "net/runtime/message.h"
#include "net/runtime/station_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    // At most 23 extractions. A first byte of 27 gives 27 % 24 = 3, so bytes 1 to 3 are the
    // operations and the message starts at byte 4.
    std::size_t count = data[0] % 24;
    if (size < 1 + count)
        return 0;
    const std::uint8_t* ops = data + 1;
    std::uint32_t length = static_cast<std::uint32_t>(size - 1 - count);
    // An empty message still gets a buffer with room for one byte, though nothing is written to
    // it.
    net::Buffer* buffer = new net::Buffer(length ? length : 1);
    buffer->Write(data + 1 + count, length, 0);
    net::Message* message = new net::Message;
    message->MessageFromBuffer(buffer);
    // The message goes on using the buffer, so only the reference from new is given up here.
    buffer->ReleaseRef();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t op = ops[i];
        // The remainder picks the extraction and the quotient its size: op 33 gives 33 % 14 = 5
        // and 33 / 14 = 2, an array of two bytes.
        switch (op % 14) {
        case 0: { std::uint8_t v; message->ExtractU8(&v); break; }
        case 1: { bool v; message->ExtractBool(&v); break; }
        case 2: { std::uint16_t v; message->ExtractU16(&v); break; }
        case 3: { std::uint32_t v; message->ExtractU32(&v); break; }
        case 4: { std::uint64_t v; message->ExtractU64(&v); break; }
        case 5: { std::uint8_t v[64]; message->ExtractU8Array(v, op / 14 % 64); break; }
        case 6: { std::uint16_t v[32]; message->ExtractU16Array(v, op / 14 % 32); break; }
        case 7: { std::uint32_t v[16]; message->ExtractU32Array(v, op / 14 % 16); break; }
        case 8: {
            // Buffers of 1, 8 or 300 characters: the text always ends inside.
            static const std::uint32_t sizes[] = {1, 8, 300};
            std::uint32_t room = sizes[op / 14 % 3];
            char text[300];
            // Filled with non-zero bytes, so a terminator found afterwards must have been written
            // by the extraction.
            std::memset(text, 'x', sizeof text);
            if (message->ExtractCString(text, room) && std::memchr(text, 0, room) == nullptr)
                __builtin_trap();
            break;
        }
        case 9: {
            net::Message* inner = new net::Message;
            message->ExtractMessage(*inner);
            inner->ReleaseRef();
            break;
        }
        case 10: { net::StationURL url; message->ExtractStationURL(&url); break; }
        case 11: { net::StationURLList list; message->ExtractURLList(&list); break; }
        case 12: message->RewindExtraction(); break;
        default: { net::TimeValue v; message->ExtractTime(&v); break; }
        }
        // Reading past the end is never taken for a success.
        std::uint32_t end = message->GetBuffer()->GetContentSize();
        // The limit never drops below 4: with 2 bytes of content a position of 4 still passes,
        // with 10 the limit is 10.
        if (message->GetReadPosition() > (end > 4 ? end : 4) &&
            message->GetLastExtractionResult().IsSuccess())
            __builtin_trap();
    }
    // The answer does not matter; the call only has to survive whatever state the extractions
    // left.
    message->IsComplete();
    message->ReleaseRef();
    return 0;
}
