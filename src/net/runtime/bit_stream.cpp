/*
 * Packs runs of bits into a Buffer and unpacks them again, through one position kept as a byte
 * index and a bit index. Writes grow the Buffer as needed and carry its content size and the limit
 * along; reads check the limit first and set the error flag when the bits run out. Whole Buffers
 * travel as a 32-bit count followed by their bytes, built on the same two bit operations. To read
 * back what it wrote, a stream needs its Buffer attached again, which puts the position at 0.
 */
#include "net/runtime/bit_stream.h"

#include <algorithm>
#include <cstring>

namespace net {

BitStream::BitStream() : m_pBuffer(new Buffer(1024)) {}

BitStream::~BitStream()
{
    ReleaseBuffer();
}

void BitStream::AttachBuffer(Buffer* buffer)
{
    // The new reference comes before the old one goes, so attaching the Buffer already held does
    // not drop its last reference.
    if (buffer)
        buffer->AcquireRef();
    ReleaseBuffer();
    m_pBuffer = buffer;
    m_uiBytePos = 0;
    m_uiBitPos = 0;
    ResetLimit();
}

void BitStream::ReleaseBuffer()
{
    if (m_pBuffer)
        m_pBuffer->ReleaseRef();
    m_pBuffer = nullptr;
}

void BitStream::ResetLimit()
{
    m_ui64Limit = m_pBuffer ? static_cast<std::uint64_t>(m_pBuffer->GetContentSize()) * 8 : 0;
}

std::uint64_t BitStream::Available() const
{
    // Never past the Buffer's content, whatever the limit says.
    std::uint64_t content = m_pBuffer ? static_cast<std::uint64_t>(m_pBuffer->GetContentSize()) * 8 : 0;
    std::uint64_t end = std::min(m_ui64Limit, content);
    std::uint64_t at = Position();
    return end > at ? end - at : 0;
}

// Grows by half, or straight to the size needed when that is more: 1024 bytes become 1536 for a
// need of 1100, but 2000 for a need of 2000.
bool BitStream::MakeRoom(std::uint64_t bytesNeeded)
{
    if (bytesNeeded > 0xFFFFFFFFu)
        return false;
    std::uint32_t capacity = m_pBuffer->GetBufferSize();
    if (capacity >= bytesNeeded)
        return true;
    std::uint64_t grown = static_cast<std::uint64_t>(capacity) * 3 / 2;
    if (grown <= bytesNeeded)
        grown = bytesNeeded;
    return m_pBuffer->Resize(static_cast<std::uint32_t>(std::min<std::uint64_t>(grown, 0xFFFFFFFFu)));
}

bool BitStream::WriteBits(const void* source, std::uint32_t bitCount)
{
    if (!m_pBuffer)
        return false;
    if (bitCount == 0)
        return true;
    // Every byte the bits touch, the partly filled last one included.
    std::uint64_t end = Position() + bitCount;
    if (!MakeRoom((end + 7) / 8))
        return false;
    // Fetched after MakeRoom, since growing moves the bytes to a new block.
    std::uint8_t* data = m_pBuffer->GetContentPtr();
    const std::uint8_t* in = static_cast<const std::uint8_t*>(source);
    std::uint32_t whole = bitCount / 8;
    if (m_uiBitPos == 0) {
        if (whole)
            std::memcpy(data + m_uiBytePos, in, whole);
        m_uiBytePos += whole;
    } else {
        std::uint32_t keep = m_uiBitPos;
        for (std::uint32_t i = 0; i < whole; ++i) {
            std::uint8_t b = in[i];
            std::uint8_t& current = data[m_uiBytePos];
            // With 3 bits in use, the top 3 of the current byte stay, the upper 5 of b fill it,
            // and the lower 3 of b open the next byte with zeros below them.
            current = static_cast<std::uint8_t>((current & (0xFF << (8 - keep))) | (b >> keep));
            data[m_uiBytePos + 1] = static_cast<std::uint8_t>(b << (8 - keep));
            ++m_uiBytePos;
        }
    }
    std::uint32_t rest = bitCount % 8;
    if (rest) {
        std::uint8_t b = in[whole];
        for (std::uint32_t i = 0; i < rest; ++i) {
            bool one = (b >> (7 - i)) & 1;
            std::uint8_t& current = data[m_uiBytePos];
            // The first bit of a byte overwrites all of it and clears stale bits; later bits then
            // need only set ones.
            if (m_uiBitPos == 0)
                current = one ? 0x80 : 0;
            else if (one)
                current = static_cast<std::uint8_t>(current | (0x80 >> m_uiBitPos));
            if (++m_uiBitPos == 8) {
                m_uiBitPos = 0;
                ++m_uiBytePos;
            }
        }
    }
    std::uint64_t written = Position();
    // 11 bits from position 0 end at byte 1, bit 3, and count as 2 bytes of content.
    std::uint32_t bytes = static_cast<std::uint32_t>((written + 7) / 8);
    if (bytes > m_pBuffer->GetContentSize())
        m_pBuffer->SetContentSize(bytes);
    m_ui64Limit = std::max(m_ui64Limit, written);
    return true;
}

bool BitStream::ReadBits(void* destination, std::uint32_t bitCount)
{
    // Checked before anything moves, so a failed read leaves the position alone. Without a Buffer,
    // Available is 0 and only a read of no bits succeeds.
    if (bitCount > Available()) {
        m_bError = true;
        return false;
    }
    if (bitCount == 0)
        return true;
    const std::uint8_t* data = m_pBuffer->GetContentPtr();
    std::uint8_t* out = static_cast<std::uint8_t*>(destination);
    std::uint32_t whole = bitCount / 8;
    if (m_uiBitPos == 0) {
        if (whole)
            std::memcpy(out, data + m_uiBytePos, whole);
        m_uiBytePos += whole;
    } else {
        std::uint32_t shift = m_uiBitPos;
        for (std::uint32_t i = 0; i < whole; ++i) {
            out[i] = static_cast<std::uint8_t>((data[m_uiBytePos] << shift) | (data[m_uiBytePos + 1] >> (8 - shift)));
            ++m_uiBytePos;
        }
    }
    std::uint32_t rest = bitCount % 8;
    if (rest) {
        std::uint8_t b = 0;
        for (std::uint32_t i = 0; i < rest; ++i) {
            if ((data[m_uiBytePos] >> (7 - m_uiBitPos)) & 1)
                b = static_cast<std::uint8_t>(b | (0x80 >> i));
            if (++m_uiBitPos == 8) {
                m_uiBitPos = 0;
                ++m_uiBytePos;
            }
        }
        // The last bits sit at the top of their byte with zeros below: reading 101 stores 0xA0.
        out[whole] = b;
    }
    return true;
}

bool BitStream::WriteBuffer(const Buffer& buffer)
{
    std::uint32_t size = buffer.GetContentSize();
    std::uint8_t count[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                             static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    if (!WriteBits(count, 32))
        return false;
    if (size == 0)
        return true;
    if (static_cast<std::uint64_t>(size) * 8 > 0xFFFFFFFFu)
        return false;
    return WriteBits(buffer.GetContentPtr(), size * 8);
}

bool BitStream::ReadBuffer(Buffer& buffer)
{
    // Reading into the Buffer being read would overwrite its own source.
    if (&buffer == m_pBuffer)
        return false;
    if (Available() < 32) {
        m_bError = true;
        return false;
    }
    std::uint8_t count[4];
    // Kept so that a failure further down puts the position back in front of the count.
    std::uint32_t bytePos = m_uiBytePos;
    std::uint32_t bitPos = m_uiBitPos;
    ReadBits(count, 32);
    std::uint32_t size = static_cast<std::uint32_t>(count[0]) | (static_cast<std::uint32_t>(count[1]) << 8) |
                         (static_cast<std::uint32_t>(count[2]) << 16) | (static_cast<std::uint32_t>(count[3]) << 24);
    // The count comes from the peer: size nothing before the bytes are known
    // to be there.
    if (static_cast<std::uint64_t>(size) * 8 > Available()) {
        m_uiBytePos = bytePos;
        m_uiBitPos = bitPos;
        m_bError = true;
        return false;
    }
    if (buffer.GetBufferSize() < size && !buffer.Resize(size)) {
        m_uiBytePos = bytePos;
        m_uiBitPos = bitPos;
        return false;
    }
    buffer.SetContentSize(0);
    if (size) {
        ReadBits(buffer.GetContentPtr(), size * 8);
        buffer.SetContentSize(size);
    }
    return true;
}

bool BitStream::ReadBuffer(BitStream& other)
{
    if (!other.m_pBuffer)
        return false;
    bool read = ReadBuffer(*other.m_pBuffer);
    // The other stream's limit still reflects its old content; its position stays where it was.
    other.ResetLimit();
    return read;
}

}  // namespace net
