// Runs of bits written to and read from a Buffer, most significant bit first
// within each byte. One position serves both directions: a stream is either
// written or read.
#pragma once

#include <cstdint>

#include "net/runtime/buffer.h"

namespace net {

class BitStream {
public:
    // Over a new Buffer of 1024 bytes.
    BitStream();
    ~BitStream();
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    // Takes a reference; positions 0, the limit at the end of its content.
    void AttachBuffer(Buffer* buffer);
    void ReleaseBuffer();
    Buffer* GetBuffer() const { return m_pBuffer; }
    void ResetLimit();

    // False when memory is exhausted or there is no Buffer.
    bool WriteBits(const void* source, std::uint32_t bitCount);
    // False, with the error flag set and nothing read, when the bits run
    // past the limit.
    bool ReadBits(void* destination, std::uint32_t bitCount);

    // The content size as 32 bits (little-endian bytes), then the content.
    bool WriteBuffer(const Buffer& buffer);
    // Reads what WriteBuffer wrote. A count that the stream cannot hold sets
    // the error flag and leaves the Buffer alone.
    bool ReadBuffer(Buffer& buffer);
    // Into the other stream's Buffer, then resets its limit.
    bool ReadBuffer(BitStream& other);

    bool HasError() const { return m_bError; }
    void ClearError() { m_bError = false; }
    std::uint32_t GetBytePosition() const { return m_uiBytePos; }
    std::uint32_t GetBitPosition() const { return m_uiBitPos; }
    std::uint64_t GetLimit() const { return m_ui64Limit; }

private:
    bool MakeRoom(std::uint64_t bytesNeeded);
    std::uint64_t Position() const { return static_cast<std::uint64_t>(m_uiBytePos) * 8 + m_uiBitPos; }
    std::uint64_t Available() const;

    bool m_bError = false;
    Buffer* m_pBuffer = nullptr;
    std::uint32_t m_uiBytePos = 0;
    std::uint32_t m_uiBitPos = 0;
    std::uint64_t m_ui64Limit = 0;
};

}  // namespace net
