// Helpers the world library's chunk readers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct Stream;

inline std::uint32_t readLE32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::int32_t readLEInt32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(readLE32(p));
}

inline std::uint16_t readLE16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline float readLEFloat(const std::uint8_t* p)
{
    std::uint32_t bits = readLE32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline void writeLE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Finds the next struct chunk and reads its body whole into a record of
// capacity bytes, zeroed first, so that a shorter body leaves the rest 0. A
// body longer than the record fails with the read error, as do a missing
// chunk and a short read; a bad version fails with the version error. The
// body length goes to length when it is not null.
bool chunkReadStructRecord(Stream* stream, std::uint8_t* record, std::uint32_t capacity,
                           std::uint32_t* length = nullptr);

// Finds the next chunk of the type (version tested); false with the read
// error when there is none. The body length goes to length.
bool chunkFind(Stream* stream, std::uint32_t type, std::uint32_t* length, std::uint32_t* version = nullptr);

// Bytes still to come in a memory stream; the largest value for others.
std::uint64_t chunkStreamRemaining(const Stream* stream);
// Whether the stream can still hold that many bytes: counts from a file are
// checked against it before anything is allocated for them.
inline bool chunkStreamHolds(const Stream* stream, std::uint64_t bytes)
{
    return bytes <= chunkStreamRemaining(stream);
}

// Posts the read error (0x8000001A).
void chunkReadFailed();
// Reads exactly length bytes of a chunk body; a short read also posts the
// read error.
bool chunkReadExactly(Stream* stream, void* buffer, std::size_t length);
