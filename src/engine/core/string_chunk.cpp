/*
 * Turns C strings into padded string chunks and back on a Stream. Writing works out the body size
 * first, because the header that carries the length goes out before the text. Reading walks chunk
 * headers until a string type turns up, then hands the body to one copying helper, whether the
 * target is the caller's buffer or a fresh block. A successful read takes exactly the chunk's
 * body, so the stream is left where the next header starts.
 */
#include "engine/core/string_chunk.h"

#include <algorithm>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"

namespace {

constexpr std::uint32_t hintString = 0x30002;

void fail(std::uint32_t code)
{
    errorPostCode(engineCoreModuleId, code);
}

// Keeps what fits of the body (the low byte of each unit for type 19) and
// skips the rest.
bool readBody(char* buffer, std::size_t capacity, Stream* stream, std::uint32_t length, bool wide)
{
    // Works in pieces of at most 128 bytes. With capacity 8 and a 12-byte body, 7 bytes are kept,
    // the zero goes into buffer[7] and the other 5 are skipped. The odd last byte of a wide body
    // is less than a unit and is skipped too.
    std::size_t kept = 0;
    std::uint32_t left = length;
    std::uint8_t piece[128];
    std::size_t unit = wide ? 2 : 1;
    while (left >= unit && kept + 1 < capacity) {
        std::size_t want = std::min<std::size_t>({sizeof piece, left - left % unit, (capacity - 1 - kept) * unit});
        if (streamReadBytes(stream, piece, want) != want) {
            fail(errorReadFailed);
            return false;
        }
        for (std::size_t i = 0; i < want; i += unit)
            buffer[kept++] = static_cast<char>(piece[i]);
        left -= static_cast<std::uint32_t>(want);
    }
    buffer[kept] = '\0';
    return left == 0 || streamSkipBytes(stream, left);
}

}  // namespace

std::uint32_t streamStringChunkSize(const char* text)
{
    // Adding 4 before rounding down leaves room for the terminating zero: 3 characters give 4
    // bytes, 4 give 8.
    std::size_t length = text ? std::strlen(text) : 0;
    return static_cast<std::uint32_t>((length + 4) & ~std::size_t{3});
}

const char* streamWriteStringChunk(const char* text, Stream* stream)
{
    if (!stream) {
        fail(errorNullArgument);
        return nullptr;
    }
    if (!text)
        text = "";
    std::size_t length = std::strlen(text);
    std::uint32_t body = streamStringChunkSize(text);
    static const std::uint8_t zeros[4] = {};
    // The padding is 1 to 4 bytes, so the four zeros suffice and the text is terminated in the
    // file.
    if (!streamWriteChunkHeader(stream, chunkString, body, chunkVersionCurrent, chunkBuildCurrent) ||
        !streamWriteBytes(stream, text, length) || !streamWriteBytes(stream, zeros, body - length))
        return nullptr;
    return text;
}

char* streamReadStringChunk(char* buffer, std::size_t capacity, Stream* stream)
{
    if ((buffer && capacity == 0) || !stream) {
        fail(errorNullArgument);
        return nullptr;
    }
    if (buffer)
        buffer[0] = '\0';
    for (;;) {
        std::uint32_t type, length, version;
        if (!streamReadChunkHeader(stream, &type, &length, &version, nullptr))
            return nullptr;
        if (!chunkVersionAccepted(version)) {
            fail(errorBadVersion);
            return nullptr;
        }
        if (type != chunkString && type != chunkUnicodeString) {
            if (!streamSkipBytes(stream, length))
                return nullptr;
            continue;
        }
        bool wide = type == chunkUnicodeString;
        if (buffer)
            return readBody(buffer, capacity, stream, length, wide) ? buffer : nullptr;
        if (length > stringChunkMaxAllocated) {
            fail(errorReadFailed);
            return nullptr;
        }
        // One more than the units in the body, so readBody keeps the whole text even if the file
        // left out its zero.
        std::size_t size = (wide ? length / 2 : length) + 1;
        auto* text = static_cast<char*>(engineAlloc(size, hintString));
        if (!text) {
            fail(errorOutOfMemory);
            return nullptr;
        }
        if (!readBody(text, size, stream, length, wide)) {
            engineFree(text);
            return nullptr;
        }
        return text;
    }
}
