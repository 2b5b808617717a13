// String chunks: a type-2 chunk holds a text, its terminating zero and zero
// bytes up to the next multiple of 4; a type-19 chunk holds the same text as
// 16-bit units.
#pragma once

#include <cstddef>
#include <cstdint>

struct Stream;

constexpr std::uint32_t chunkUnicodeString = 19;

// Body size for the text (null counts as empty): length + 4, rounded down to 4.
std::uint32_t streamStringChunkSize(const char* text);
// The whole chunk; the text (or "" for null), or null when a write fails.
const char* streamWriteStringChunk(const char* text, Stream* stream);
// Reads the next string chunk, passing over chunks of other types, into a
// buffer of capacity bytes (at least 1). A longer text is cut to
// capacity - 1 characters and the rest of its chunk skipped; the text is
// always terminated. Every header met must carry an accepted version (else
// 0x80000004). The buffer, or null.
//
// With a null buffer the text goes into a new block of engine memory that
// holds all of it (free it with engineFree); bodies longer than
// stringChunkMaxAllocated are refused.
char* streamReadStringChunk(char* buffer, std::size_t capacity, Stream* stream);

constexpr std::uint32_t stringChunkMaxAllocated = 0x10000;
