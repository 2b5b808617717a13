// The reference-counted growable byte container under every datagram, packet
// payload and message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/runtime/memory.h"

namespace net {

class Buffer : public RefCountedObject {
public:
    static constexpr std::uint32_t kAppend = 0xFFFFFFFFu;

    explicit Buffer(std::uint32_t capacity);
    ~Buffer() override;

    // A new Buffer with the other's capacity and a copy of its content; null
    // when memory is exhausted.
    static Buffer* BufferCopy(const Buffer& other);

    std::uint8_t* GetContentPtr() { return m_pData; }
    const std::uint8_t* GetContentPtr() const { return m_pData; }
    std::uint32_t GetContentSize() const { return m_uiContentSize; }
    // Never beyond the capacity: a larger size is cut to it.
    void SetContentSize(std::uint32_t size);
    std::uint32_t GetBufferSize() const { return m_uiCapacity; }
    void Clear() { m_uiContentSize = 0; }
    void DropLastByte();

    bool Resize(std::uint32_t newCapacity);
    // At position kAppend the bytes go at the end. A write beyond the end
    // fills the gap with zeros. False only when memory is exhausted.
    bool Write(const void* source, std::uint32_t n, std::uint32_t position = kAppend);
    // False, with 0xE0000019 for the thread, when offset + n passes the
    // content.
    bool Read(void* destination, std::uint32_t n, std::uint32_t offset) const;
    // Byte index, growing the Buffer to hold it; null when memory is exhausted.
    std::uint8_t* GetBytePtr(std::uint32_t index);
    void Assign(const Buffer& other);
    void AppendBuffer(const Buffer& other);
    bool Equals(const Buffer& other) const;

    // The seeded 8-bit sum of the first n bytes.
    std::uint8_t ComputeChecksum(std::uint32_t n, std::uint8_t seed) const;
    // The same sum over any n bytes.
    static std::uint8_t Checksum(const std::uint8_t* data, std::uint32_t n, std::uint8_t seed);
    void AppendChecksum(std::uint8_t seed);
    bool CheckChecksum(std::uint8_t seed) const;

private:
    bool Reserve(std::uint64_t needed);

    std::uint8_t* m_pData = nullptr;
    std::uint32_t m_uiContentSize = 0;
    std::uint32_t m_uiCapacity = 0;
};

// Buffers of up to kCapacity bytes that go back to a pool, instead of the
// heap, when their last reference goes: payloads of the packets sent and
// received, so that a steady flow allocates none. One grown beyond kCapacity
// goes to the heap as any other.
class PooledBuffer final : public Buffer {
public:
    static constexpr std::uint32_t kCapacity = 1024;

    // An empty Buffer of at least size bytes; a pooled one when size fits.
    // Null when memory is exhausted.
    static Buffer* Take(std::uint32_t size);
    void ReleaseRef() override;
    // How many wait in the pool now.
    static std::uint32_t GetPooledCount();

private:
    PooledBuffer() : Buffer(kCapacity) {}
};

}  // namespace net
