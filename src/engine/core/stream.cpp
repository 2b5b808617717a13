/*
 * Gives files, memory buffers and caller-supplied callbacks one interface for reading, writing and
 * skipping, and builds the chunk format on top of it. streamOpen takes a record from the module's
 * free list, so the module must be opened first, and streamClose gives it back. The byte functions
 * choose the backend by stream type and advance the stream's offset. The word functions add
 * conversion to and from little-endian, and the chunk functions read or write small headers
 * through the same byte calls.
 */
#include "engine/core/stream.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/file.h"

namespace {

constexpr std::uint32_t hintStreamRecord = 0x30404;
constexpr std::uint32_t hintStreamList = 0x40404;
constexpr std::uint32_t hintMemoryBuffer = 0x30404;
constexpr std::uint32_t hintMemoryGrow = 0x1030404;
constexpr std::size_t memoryGrowStep = 512;

std::int32_t streamModuleOffset = -1;

// A null result makes streamOpen fail with errorOutOfMemory, while releaseRecord then leaves the
// record alone.
FreeList* streamList()
{
    auto* data = static_cast<StreamModuleData*>(renderEnginePluginData(streamModuleOffset));
    return data ? data->streams : nullptr;
}

void fail(std::uint32_t code)
{
    errorPostCode(engineCoreModuleId, code);
}

void releaseRecord(Stream* stream)
{
    if (stream->freeOnClose) {
        if (FreeList* list = streamList())
            renderEngine->freeListFreeFunc(list, stream);
    }
}

bool isFile(const Stream* stream)
{
    return stream->type == streamTypeFileHandle || stream->type == streamTypeFileName;
}

// Building the value from bytes gives the same result on every host and needs no alignment. Each
// byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit a
// signed int.
std::uint32_t readLittle32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void writeLittle32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Whole 32-bit words between host order and little-endian, in place.
void swapWordsToHost(void* buffer, std::size_t length)
{
    // Nothing is done on a little-endian host. Elsewhere only whole words are converted: of 10
    // bytes the first 8 change and the last 2 stay as they are. The copy through memcpy allows a
    // buffer of any alignment.
    if constexpr (std::endian::native != std::endian::little) {
        auto* p = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i + 4 <= length; i += 4) {
            std::uint32_t v = readLittle32(p + i);
            std::memcpy(p + i, &v, 4);
        }
    } else {
        (void)buffer;
        (void)length;
    }
}

void swapWordsToLittle(void* buffer, std::size_t length)
{
    if constexpr (std::endian::native != std::endian::little) {
        auto* p = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i + 4 <= length; i += 4) {
            std::uint32_t v;
            std::memcpy(&v, p + i, 4);
            writeLittle32(p + i, v);
        }
    } else {
        (void)buffer;
        (void)length;
    }
}

}  // namespace

Stream* streamOpen(std::int32_t type, std::int32_t access, const void* data)
{
    FreeList* list = streamList();
    auto* stream = list ? static_cast<Stream*>(renderEngine->freeListAllocFunc(list, hintStreamRecord)) : nullptr;
    if (!stream) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    *stream = Stream{};
    stream->type = type;
    stream->access = access;
    stream->freeOnClose = 1;

    const RenderFileFuncs* files = renderEngineGetFileFunctions();
    bool accessKnown = access >= streamAccessRead && access <= streamAccessAppend;
    bool ok = false;
    switch (type) {
    case streamTypeFileHandle:
        if (!accessKnown)
            fail(errorBadAccess);
        else if (data && files->check(const_cast<void*>(data)) != -1)
            ok = true;
        // The stream only borrows the handle; streamClose leaves it open for the caller.
        stream->file = const_cast<void*>(data);
        break;
    case streamTypeFileName: {
        static const char* const modes[] = {"rb", "wb", "ab"};
        if (!accessKnown) {
            fail(errorBadAccess);
            break;
        }
        // The access check above keeps the index within the three modes.
        stream->file = data ? files->open(static_cast<const char*>(data), modes[access - 1]) : nullptr;
        if (stream->file)
            ok = true;
        else
            fail(errorFileOpen);
        break;
    }
    case streamTypeMemory: {
        auto* memory = static_cast<const StreamMemory*>(data);
        if (!accessKnown) {
            fail(errorBadAccess);
        } else if (access == streamAccessWrite) {
            // A write stream ignores the data argument and starts without a buffer; the first
            // streamWriteBytes call allocates one.
            ok = true;
        } else if (!memory || (!memory->start && memory->length > 0)) {
            fail(errorNullArgument);
        } else {
            stream->memory.buffer = memory->start;
            stream->memory.size = memory->length;
            // Appending starts at the end of the caller's block with no spare room, so the first
            // write that has any bytes resizes it. The block must therefore be one that
            // engineRealloc can handle.
            stream->memory.position = access == streamAccessAppend ? memory->length : 0;
            ok = true;
        }
        break;
    }
    case streamTypeCustom:
        if (!accessKnown)
            fail(errorBadAccess);
        else if (!data)
            fail(errorNullArgument);
        else {
            // The callbacks are copied into the stream, so the caller's structure need not outlive
            // this call, but whatever its data pointer refers to must.
            stream->custom = *static_cast<const StreamCustom*>(data);
            ok = true;
        }
        break;
    default:
        fail(errorBadStreamType);
        break;
    }
    if (!ok) {
        // Failures after the allocation meet here, so the record returns to the list it came from.
        renderEngine->freeListFreeFunc(list, stream);
        return nullptr;
    }
    return stream;
}

bool streamClose(Stream* stream, StreamMemory* memoryOut)
{
    if (!stream)
        return false;
    bool ok = true;
    switch (stream->type) {
    case streamTypeFileHandle:
        break;
    case streamTypeFileName:
        ok = renderEngineGetFileFunctions()->close(stream->file) <= 0;
        break;
    case streamTypeMemory:
        if (stream->access != streamAccessRead) {
            if (memoryOut) {
                // The caller takes over the buffer. The length reported is the write position, not
                // the allocated size: after 20 bytes into a new buffer it is 20, though 512 are
                // allocated.
                memoryOut->start = stream->memory.buffer;
                memoryOut->length = stream->memory.position;
            } else if (stream->access == streamAccessWrite) {
                // Nobody takes the buffer the stream made: it goes with it.
                engineFree(stream->memory.buffer);
            }
        }
        break;
    case streamTypeCustom:
        if (stream->custom.close)
            stream->custom.close(stream->custom.data);
        break;
    default:
        fail(errorBadStreamType);
        return false;
    }
    releaseRecord(stream);
    return ok;
}

// Returns the number of bytes delivered, which may be less than asked. The offset advances by that
// number, so it stays right after a short read.
std::size_t streamReadBytes(Stream* stream, void* buffer, std::size_t length)
{
    if (!stream || (!buffer && length > 0))
        return 0;
    if (isFile(stream)) {
        const RenderFileFuncs* files = renderEngineGetFileFunctions();
        std::size_t got = length ? files->read(buffer, 1, length, stream->file) : 0;
        // A callback that reports more than was asked is cut back, so callers can rely on the
        // result never exceeding length.
        if (got > length)
            got = length;
        if (got < length)
            fail(files->atEnd(stream->file) ? errorEndOfData : errorReadFailed);
        stream->offset += got;
        return got;
    }
    switch (stream->type) {
    case streamTypeMemory: {
        if (stream->access != streamAccessRead) {
            fail(errorBadAccess);
            return 0;
        }
        // The position never passes the size, so this cannot wrap.
        std::size_t remaining = stream->memory.size - stream->memory.position;
        if (length > remaining) {
            // A short read still delivers what is left: with 10 bytes remaining and 16 asked for,
            // 10 are copied, errorEndOfData is posted and 10 is returned.
            length = remaining;
            fail(errorEndOfData);
        }
        if (length > 0)
            std::memcpy(buffer, stream->memory.buffer + stream->memory.position, length);
        stream->memory.position += length;
        stream->offset += length;
        return length;
    }
    case streamTypeCustom: {
        if (!stream->custom.read) {
            fail(errorReadFailed);
            return 0;
        }
        // A short custom read posts no error here; the caller has to compare the count.
        std::size_t got = stream->custom.read(stream->custom.data, buffer, length);
        if (got > length)
            got = length;
        stream->offset += got;
        return got;
    }
    default:
        fail(errorBadStreamType);
        return 0;
    }
}

Stream* streamWriteBytes(Stream* stream, const void* buffer, std::size_t length)
{
    if (!stream || (!buffer && length > 0))
        return nullptr;
    if (isFile(stream)) {
        if (length > 0 && renderEngineGetFileFunctions()->write(buffer, 1, length, stream->file) < length) {
            fail(errorWriteFailed);
            return nullptr;
        }
        stream->offset += length;
        return stream;
    }
    switch (stream->type) {
    case streamTypeMemory: {
        auto& m = stream->memory;
        if (stream->access == streamAccessRead) {
            fail(errorBadAccess);
            return nullptr;
        }
        if (!m.buffer) {
            m.buffer = static_cast<std::uint8_t*>(engineAlloc(memoryGrowStep, hintMemoryBuffer));
            if (!m.buffer) {
                fail(errorOutOfMemory);
                return nullptr;
            }
            m.size = memoryGrowStep;
        }
        if (length > m.size - m.position) {
            // Grows by the whole length or by 512, whichever is larger, without counting the room
            // still free. At position 500 of 512, writing 20 bytes grows the buffer to 1024;
            // writing 2000 bytes to a new buffer makes it 2512.
            std::size_t grow = length >= memoryGrowStep ? length : memoryGrowStep;
            if (grow > SIZE_MAX - m.size) {
                fail(errorOutOfMemory);
                return nullptr;
            }
            // The result is held apart until it is known to be good, so on failure the stream
            // still has its old buffer and size.
            auto* bigger = static_cast<std::uint8_t*>(engineRealloc(m.buffer, m.size + grow, hintMemoryGrow));
            if (!bigger) {
                fail(errorOutOfMemory);
                return nullptr;
            }
            m.buffer = bigger;
            m.size += grow;
        }
        if (length > 0)
            std::memcpy(m.buffer + m.position, buffer, length);
        m.position += length;
        stream->offset += length;
        return stream;
    }
    case streamTypeCustom:
        // A result of zero or less means failure. With any other result the full length is added
        // to the offset.
        if (!stream->custom.write || stream->custom.write(stream->custom.data, buffer, length) <= 0) {
            fail(errorWriteFailed);
            return nullptr;
        }
        stream->offset += length;
        return stream;
    default:
        fail(errorBadStreamType);
        return nullptr;
    }
}

// A length of 0 succeeds without touching the stream, which may even be null.
bool streamReadExactly(Stream* stream, void* buffer, std::size_t length)
{
    return length == 0 || streamReadBytes(stream, buffer, length) == length;
}

// Tells whether length more bytes can be read, without consuming them, so a size taken from the
// data can be tested before it is used. A custom stream cannot be probed and gets true.
bool streamMayHold(Stream* stream, std::uint64_t length)
{
    if (!stream || stream->access != streamAccessRead)
        return false;
    if (length == 0)
        return true;
    if (isFile(stream)) {
        if (length > static_cast<std::uint64_t>(LONG_MAX)) {
            fail(errorEndOfData);
            return false;
        }
        const RenderFileFuncs* files = renderEngineGetFileFunctions();
        const auto last = static_cast<long>(length - 1);
        // Seeking past the end of a file can succeed, so reading the last byte is what proves that
        // the data is there. For a length of 10 this skips 9, reads 1 and goes back 10; if the
        // read fails it goes back 9.
        if (files->seek(stream->file, last, 1) != 0)
            return false;
        std::uint8_t byte = 0;
        const bool there = files->read(&byte, 1, 1, stream->file) == 1;
        const long back = there ? -last - 1 : -last;
        // A read that fails leaves the position where it was.
        const bool ok = files->seek(stream->file, back, 1) == 0 && there;
        if (!ok)
            fail(errorEndOfData);
        return ok;
    }
    if (stream->type == streamTypeMemory && length > stream->memory.size - stream->memory.position) {
        fail(errorEndOfData);
        return false;
    }
    return true;
}

Stream* streamSkipBytes(Stream* stream, std::size_t length)
{
    if (!stream)
        return nullptr;
    if (length == 0)
        return stream;
    if (isFile(stream)) {
        // The seek takes a long, hence the limit. As a seek may go past the end of the file, a
        // skip that is too long may show only at the next read.
        if (length > static_cast<std::size_t>(LONG_MAX) ||
            renderEngineGetFileFunctions()->seek(stream->file, static_cast<long>(length), 1) != 0) {
            fail(errorReadFailed);
            return nullptr;
        }
        stream->offset += length;
        return stream;
    }
    switch (stream->type) {
    case streamTypeMemory: {
        auto& m = stream->memory;
        if (stream->access != streamAccessRead) {
            fail(errorBadAccess);
            return nullptr;
        }
        if (length > m.size - m.position) {
            // The offset is advanced first, because the next line changes the position it is
            // computed from. The stream is left at its end.
            stream->offset += m.size - m.position;
            m.position = m.size;
            fail(errorEndOfData);
            return nullptr;
        }
        m.position += length;
        stream->offset += length;
        return stream;
    }
    case streamTypeCustom:
        if (!stream->custom.skip || stream->custom.skip(stream->custom.data, length) <= 0) {
            fail(errorReadFailed);
            return nullptr;
        }
        stream->offset += length;
        return stream;
    default:
        fail(errorBadStreamType);
        return nullptr;
    }
}

Stream* streamReadWords(Stream* stream, void* buffer, std::size_t length)
{
    // A partial read would leave words half filled: only a full one counts.
    if (streamReadBytes(stream, buffer, length) < length || (length == 0 && !stream)) {
        // A null stream with length 0 has to be caught separately, since 0 bytes read is not less
        // than 0.
        fail(errorReadFailed);
        return nullptr;
    }
    swapWordsToHost(buffer, length);
    return stream;
}

Stream* streamWriteWords(Stream* stream, const void* buffer, std::size_t length)
{
    // With matching byte order the buffer can go out as it is. Otherwise the words must be
    // converted in a copy, because the caller's buffer is const.
    if constexpr (std::endian::native == std::endian::little)
        return streamWriteBytes(stream, buffer, length);
    else
        return streamWriteChunked(stream, buffer, length);
}

Stream* streamWriteChunked(Stream* stream, const void* buffer, std::size_t length)
{
    if (!stream || (!buffer && length > 0))
        return nullptr;
    // The size is a multiple of 4, so no word is split between two pieces. A write of 600 bytes
    // goes out as 256, 256 and 88. If a later piece fails, the earlier ones have already been
    // written.
    std::uint8_t piece[256];
    const auto* from = static_cast<const std::uint8_t*>(buffer);
    while (length > 0) {
        std::size_t n = length < sizeof piece ? length : sizeof piece;
        std::memcpy(piece, from, n);
        swapWordsToLittle(piece, n);
        if (!streamWriteBytes(stream, piece, n))
            return nullptr;
        from += n;
        length -= n;
    }
    return stream;
}

// Keeps the version's distance from 0x30000, without its low byte, in the top 10 bits, the
// version's low 6 bits below that, and the build in the low 16. Version 0x36003 with build 0xFFFF
// gives 0x60 << 22, 3 << 16 and 0xFFFF, together 0x1803FFFF. Bits 6 and 7 of the version are not
// stored.
std::uint32_t chunkStampPack(std::uint32_t version, std::uint32_t build)
{
    return ((((version - 0x30000u) >> 8) & 0x3FFu) << 22) | ((version & 0x3Fu) << 16) | (build & 0xFFFFu);
}

void chunkStampUnpack(std::uint32_t stamp, std::uint32_t* version, std::uint32_t* build)
{
    std::uint32_t v, b;
    // A stamp with nothing above its low 16 bits is taken as a bare version without a build: 0x310
    // becomes 0x31000. Anything larger reverses chunkStampPack, so 0x1803FFFF gives back 0x36003
    // and 0xFFFF.
    if (stamp < 0x10000u) {
        v = stamp << 8;
        b = 0;
    } else {
        v = 0x30000u + (((stamp >> 22) & 0x3FFu) << 8) + ((stamp >> 16) & 0x3Fu);
        b = stamp & 0xFFFFu;
    }
    if (version)
        *version = v;
    if (build)
        *build = b;
}

bool chunkVersionAccepted(std::uint32_t version)
{
    return version >= chunkVersionOldest && version <= chunkVersionNewest;
}

// Reads three little-endian words: type, length and stamp. Any output may be null, and on failure
// none is written. The stream is left at the first byte after the header.
bool streamReadChunkHeader(Stream* stream, std::uint32_t* type, std::uint32_t* length, std::uint32_t* version,
                           std::uint32_t* build)
{
    std::uint8_t header[chunkHeaderSize];
    if (streamReadBytes(stream, header, sizeof header) < sizeof header) {
        fail(errorReadFailed);
        return false;
    }
    if (type)
        *type = readLittle32(header);
    if (length)
        *length = readLittle32(header + 4);
    chunkStampUnpack(readLittle32(header + 8), version, build);
    return true;
}

Stream* streamWriteChunkHeader(Stream* stream, std::uint32_t type, std::uint32_t length, std::uint32_t version,
                               std::uint32_t build)
{
    std::uint8_t header[chunkHeaderSize];
    writeLittle32(header, type);
    writeLittle32(header + 4, length);
    writeLittle32(header + 8, chunkStampPack(version, build));
    return streamWriteBytes(stream, header, sizeof header);
}

// Walks over sibling chunks until the type matches; it does not look inside the ones it skips. On
// success the stream stands at the start of the chunk's data. Without a match the walk ends when a
// header can no longer be read or a skip fails.
bool streamSeekChunk(Stream* stream, std::uint32_t type, std::uint32_t* length, std::uint32_t* version)
{
    std::uint32_t foundType, foundLength, foundVersion;
    for (;;) {
        if (!streamReadChunkHeader(stream, &foundType, &foundLength, &foundVersion, nullptr))
            return false;
        if (foundType == type)
            break;
        if (!streamSkipBytes(stream, foundLength))
            return false;
    }
    // Only the chunk that was asked for has its version tested, so skipped chunks may have any
    // version. On rejection the header has already been consumed.
    if (!chunkVersionAccepted(foundVersion)) {
        fail(errorBadVersion);
        return false;
    }
    if (length)
        *length = foundLength;
    if (version)
        *version = foundVersion;
    return true;
}

void* streamModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<StreamModuleData*>(renderEnginePluginData(offset));
    data->streams = freeListCreate(sizeof(Stream), 16, alignof(Stream), 1, hintStreamList);
    if (!data->streams)
        return nullptr;
    // Set only once the free list exists, since streamList uses this offset to find it.
    streamModuleOffset = offset;
    return instance;
}

void* streamModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<StreamModuleData*>(renderEnginePluginData(offset));
    if (data && data->streams) {
        // Stream records live in this list, so streams should be closed before the module is.
        freeListDestroy(data->streams);
        data->streams = nullptr;
    }
    streamModuleOffset = -1;
    return instance;
}
