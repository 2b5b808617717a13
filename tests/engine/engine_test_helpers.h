// Small helpers shared by the engine tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/stream.h"

// Several callers drop the result and use the call just to clear a record left by an earlier step.
inline ErrorRecord takeError()
{
    ErrorRecord e;
    errorTake(&e);
    return e;
}

inline bool operator==(const ErrorRecord& a, const ErrorRecord& b)
{
    return a.pluginId == b.pluginId && a.code == b.code;
}

// The longest text, "{4294967295, 0xFFFFFFFF}", has 24 characters, so 40 bytes hold it with its
// terminator.
inline std::string describe(const ErrorRecord& e)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%u, 0x%X}", e.pluginId, e.code);
    return text;
}

constexpr ErrorRecord noError{0, 0x80000000u};

// A read stream over bytes, closed when it goes.
class MemoryReader {
public:
    explicit MemoryReader(const std::vector<std::uint8_t>& bytes)
    {
        // The cast is needed because StreamMemory holds a non-const pointer; the stream is opened
        // for reading.
        StreamMemory m{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
        stream_ = streamOpen(streamTypeMemory, streamAccessRead, &m);
    }
    ~MemoryReader()
    {
        if (stream_)
            streamClose(stream_, nullptr);
    }
    MemoryReader(const MemoryReader&) = delete;
    MemoryReader& operator=(const MemoryReader&) = delete;

    Stream* get() const { return stream_; }
    // Needs a stream that opened: the pointer is followed without a check.
    std::size_t position() const { return stream_->memory.position; }

private:
    Stream* stream_;
};

// A write stream into memory; finish closes it and gives the bytes.
class MemoryWriter {
public:
    MemoryWriter() { stream_ = streamOpen(streamTypeMemory, streamAccessWrite, nullptr); }
    ~MemoryWriter()
    {
        if (stream_)
            streamClose(stream_, nullptr);
    }
    MemoryWriter(const MemoryWriter&) = delete;
    MemoryWriter& operator=(const MemoryWriter&) = delete;

    Stream* get() const { return stream_; }
    // Call once, on an open stream. The close hands its buffer over through out, so it is copied
    // into the vector and then freed here.
    std::vector<std::uint8_t> finish()
    {
        StreamMemory out{nullptr, 0};
        streamClose(stream_, &out);
        // Keeps the destructor from closing the stream a second time.
        stream_ = nullptr;
        std::vector<std::uint8_t> bytes(out.start, out.start + out.length);
        engineFree(out.start);
        return bytes;
    }

private:
    Stream* stream_;
};
