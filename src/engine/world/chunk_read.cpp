/*
 * Finds chunks, reads bodies whole or in part, and works out how much of a stream is left. Each
 * failing path ends in chunkReadFailed, so callers only have to pass the failure on.
 * chunkReadStructRecord builds on chunkFind, which leaves the stream at the start of the body it
 * then reads.
 */
#include "engine/world/chunk_read.h"

#include <limits>

#include "engine/core/error.h"
#include "engine/core/stream.h"

bool chunkReadStructRecord(Stream* stream, std::uint8_t* record, std::uint32_t capacity, std::uint32_t* length)
{
    std::uint32_t bodyLength;
    std::memset(record, 0, capacity);
    if (!chunkFind(stream, chunkStruct, &bodyLength))
        return false;
    // Tested before the read, because record has room for capacity bytes and no more.
    if (bodyLength > capacity) {
        chunkReadFailed();
        return false;
    }
    if (bodyLength > 0 && streamReadBytes(stream, record, bodyLength) != bodyLength) {
        chunkReadFailed();
        return false;
    }
    if (length)
        *length = bodyLength;
    return true;
}

bool chunkFind(Stream* stream, std::uint32_t type, std::uint32_t* length, std::uint32_t* version)
{
    std::uint32_t foundLength, foundVersion;
    if (!streamSeekChunk(stream, type, &foundLength, &foundVersion)) {
        // The version error or the stream's own stays first; otherwise this
        // says what went wrong.
        chunkReadFailed();
        return false;
    }
    if (length)
        *length = foundLength;
    if (version)
        *version = foundVersion;
    return true;
}

std::uint64_t chunkStreamRemaining(const Stream* stream)
{
    // Only here is the end known: size 100 at position 40 leaves 60. For other streams
    // chunkStreamHolds is therefore true.
    if (stream && stream->type == streamTypeMemory && stream->access == streamAccessRead)
        return stream->memory.size - stream->memory.position;
    return std::numeric_limits<std::uint64_t>::max();
}

void chunkReadFailed()
{
    errorPostCode(engineCoreModuleId, errorReadFailed);
}

bool chunkReadExactly(Stream* stream, void* buffer, std::size_t length)
{
    if (!streamReadExactly(stream, buffer, length)) {
        chunkReadFailed();
        return false;
    }
    return true;
}
