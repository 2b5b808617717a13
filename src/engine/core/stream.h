// Streams and the chunked asset format. A stream reads or writes bytes from a
// file, a memory buffer or four callbacks; assets are trees of chunks, each a
// 12-byte little-endian header (type, body length, library stamp) and a body.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/memory.h"

constexpr std::int32_t streamTypeFileHandle = 1;  // opened by the caller
constexpr std::int32_t streamTypeFileName = 2;    // opened and closed by the stream
constexpr std::int32_t streamTypeMemory = 3;
constexpr std::int32_t streamTypeCustom = 4;

constexpr std::int32_t streamAccessRead = 1;
constexpr std::int32_t streamAccessWrite = 2;
constexpr std::int32_t streamAccessAppend = 3;

// Opens a memory stream; closing a written one gives back its buffer.
struct StreamMemory {
    std::uint8_t* start;
    std::size_t length;
};

struct StreamCustom {
    void (*close)(void* data);
    std::size_t (*read)(void* data, void* buffer, std::size_t length);       // bytes read
    int (*write)(void* data, const void* buffer, std::size_t length);        // > 0 on success
    int (*skip)(void* data, std::size_t length);                             // > 0 on success
    void* data;
};

struct Stream {
    std::int32_t type;
    std::int32_t access;
    void* file;
    struct {
        std::size_t position;
        std::size_t size;
        std::uint8_t* buffer;
    } memory;
    StreamCustom custom;
    std::int32_t freeOnClose;
    // Bytes read, skipped or written through the stream: the chunk readers
    // use it to keep a reader inside its chunk.
    std::uint64_t offset;
};

// data: type 1 the file handle, 2 the file name, 3 a StreamMemory, 4 a
// StreamCustom.
Stream* streamOpen(std::int32_t type, std::int32_t access, const void* data);
bool streamClose(Stream* stream, StreamMemory* memoryOut);

std::size_t streamReadBytes(Stream* stream, void* buffer, std::size_t length);
Stream* streamWriteBytes(Stream* stream, const void* buffer, std::size_t length);
Stream* streamSkipBytes(Stream* stream, std::size_t length);
// True when all length bytes came (always for 0).
bool streamReadExactly(Stream* stream, void* buffer, std::size_t length);
// False, with the end-of-data error, when a read stream is known to end
// before `length` more bytes; true
// when they are there or the stream cannot tell (custom streams). A file is
// probed by seeking to the last of those bytes, reading it and seeking back,
// so readers can refuse a size a file only claims before allocating for it.
bool streamMayHold(Stream* stream, std::uint64_t length);

// Little-endian 32-bit values. Reading gives null unless every byte came.
Stream* streamReadWords(Stream* stream, void* buffer, std::size_t length);
Stream* streamWriteWords(Stream* stream, const void* buffer, std::size_t length);
// Writes through a 256-byte buffer, a piece at a time.
Stream* streamWriteChunked(Stream* stream, const void* buffer, std::size_t length);

// Other callers' names for the same three.
inline Stream* streamReadInt32s(Stream* stream, void* buffer, std::size_t length)
{
    return streamReadWords(stream, buffer, length);
}
inline Stream* streamWriteInt32s(Stream* stream, const void* buffer, std::size_t length)
{
    return streamWriteWords(stream, buffer, length);
}
inline Stream* streamWriteReals(Stream* stream, const void* buffer, std::size_t length)
{
    return streamWriteChunked(stream, buffer, length);
}

// Chunk types of the format.
constexpr std::uint32_t chunkStruct = 1;
constexpr std::uint32_t chunkString = 2;
constexpr std::uint32_t chunkExtension = 3;
constexpr std::uint32_t chunkCamera = 5;
constexpr std::uint32_t chunkTexture = 6;
constexpr std::uint32_t chunkMaterial = 7;
constexpr std::uint32_t chunkMaterialList = 8;
constexpr std::uint32_t chunkAtomicSector = 9;
constexpr std::uint32_t chunkPlaneSector = 10;
constexpr std::uint32_t chunkWorld = 11;
constexpr std::uint32_t chunkFrameList = 14;
constexpr std::uint32_t chunkGeometry = 15;
constexpr std::uint32_t chunkClump = 16;
constexpr std::uint32_t chunkLight = 18;
constexpr std::uint32_t chunkAtomic = 20;
constexpr std::uint32_t chunkNativeTexture = 21;
constexpr std::uint32_t chunkTextureDictionary = 22;
constexpr std::uint32_t chunkGeometryList = 26;
constexpr std::uint32_t chunkCollisionData = 0x2C;

constexpr std::uint32_t chunkHeaderSize = 12;

// Writers stamp 0x37002 build 101; readers accept 0x35000 to 0x37002.
constexpr std::uint32_t chunkVersionCurrent = 0x37002;
constexpr std::uint32_t chunkBuildCurrent = 101;
constexpr std::uint32_t chunkVersionOldest = 0x35000;
constexpr std::uint32_t chunkVersionNewest = 0x37002;

// Stamp: bits 22-31 (version - 0x30000) >> 8, bits 16-21 version & 0x3F,
// bits 0-15 the build. A stamp below 0x10000 is old-style: version stamp << 8.
std::uint32_t chunkStampPack(std::uint32_t version, std::uint32_t build);
void chunkStampUnpack(std::uint32_t stamp, std::uint32_t* version, std::uint32_t* build);
bool chunkVersionAccepted(std::uint32_t version);

// Any out pointer may be null.
bool streamReadChunkHeader(Stream* stream, std::uint32_t* type, std::uint32_t* length, std::uint32_t* version,
                           std::uint32_t* build);
Stream* streamWriteChunkHeader(Stream* stream, std::uint32_t type, std::uint32_t length, std::uint32_t version,
                               std::uint32_t build);
// Passes over whole chunks of other types until one of the wanted type; its
// version must be accepted. The stream is then at the start of its body.
bool streamSeekChunk(Stream* stream, std::uint32_t type, std::uint32_t* length, std::uint32_t* version);

// Module 0x404: the free list of stream records, in the instance.
struct StreamModuleData {
    FreeList* streams;
};
void* streamModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* streamModuleClose(void* instance, std::int32_t offset, std::int32_t size);
