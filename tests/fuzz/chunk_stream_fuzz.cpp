// Chunk headers, chunk seeks, word reads and the camera chunk over any bytes.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/core/camera_chunk.h"
#include "fuzz_engine.h"

namespace {

// A read position over borrowed bytes. Both callbacks keep position <= size, so size - position
// can't wrap around.
struct Cursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

// Gives what is left when asked for more: with 10 bytes, position 8 and length 4, it copies 2 and
// returns 2.
std::size_t cursorRead(void* d, void* buffer, std::size_t length)
{
    auto* c = static_cast<Cursor*>(d);
    std::size_t n = std::min(length, c->size - c->position);
    std::copy(c->data + c->position, c->data + c->position + n, static_cast<std::uint8_t*>(buffer));
    c->position += n;
    return n;
}

// Skips the full length or nothing. Comparing with the remainder avoids the overflow that position
// + length could have.
int cursorSkip(void* d, std::size_t length)
{
    auto* c = static_cast<Cursor*>(d);
    if (length > c->size - c->position)
        return 0;
    c->position += length;
    return 1;
}

// Every top-level chunk, header by header.
void walk(Stream* s)
{
    std::uint32_t type, length;
    while (streamReadChunkHeader(s, &type, &length, nullptr, nullptr) && streamSkipBytes(s, length)) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzEngineStart();
    // A copy of exactly the input's size, so any over-read is caught.
    std::vector<std::uint8_t> bytes(data, data + size);

    if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
        walk(s);
        streamClose(s, nullptr);
    }

    if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
        // The first byte picks a type from 0 to 31 and stays part of the stream as well: 0x25
        // looks for type 5. An empty input has no byte to pick with.
        std::uint32_t wanted = size ? bytes[0] % 32 : chunkStruct;
        std::uint32_t length = 0;
        // Reading a chunk to its end lets the next seek look for another of the same type.
        while (streamSeekChunk(s, wanted, &length, nullptr)) {
            std::uint8_t piece[64];
            while (length > 0) {
                // A length of 150 is read as 64, 64 and 22, so a huge claimed length never needs a
                // buffer of its size.
                std::uint32_t n = std::min<std::uint32_t>(length, sizeof piece);
                if (!streamReadWords(s, piece, n))
                    break;
                length -= n;
            }
            // The break above leaves just the inner loop; bytes still owed mean that a read
            // failed, so the search ends too.
            if (length > 0)
                break;
        }
        streamClose(s, nullptr);
    }

    if (Stream* s = fuzzOpenReader(bytes.data(), bytes.size())) {
        CameraChunkRecord record;
        if (streamSeekChunk(s, chunkCamera, nullptr, nullptr))
            cameraChunkReadRecord(s, &record);
        streamClose(s, nullptr);
    }

    // The same walk through caller-supplied functions. The stream holds a pointer to the cursor,
    // which must stay alive until the close.
    Cursor cursor{bytes.data(), bytes.size(), 0};
    StreamCustom custom{nullptr, cursorRead, nullptr, cursorSkip, &cursor};
    if (Stream* s = streamOpen(streamTypeCustom, streamAccessRead, &custom)) {
        walk(s);
        if (cursor.position > cursor.size)
            std::abort();
        streamClose(s, nullptr);
    }

    fuzzClearError();
    return 0;
}
