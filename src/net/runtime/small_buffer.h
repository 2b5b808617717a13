// A reference-counted byte buffer with room kept free in front of its
// content, growing in whole chunks of half its capacity. Peer messages keep
// their raw data in one.
#pragma once

#include <cstdint>

#include "net/runtime/memory.h"

namespace net {

class SmallBuffer : public RefCountedObject {
public:
    SmallBuffer(std::uint32_t capacity, std::uint32_t headroom);
    ~SmallBuffer() override;

    // Length 0 does nothing. False, keeping the content, when memory is
    // exhausted.
    bool Append(const void* bytes, std::uint32_t length);

    const std::uint8_t* GetContent() const { return m_pContentStart; }
    std::uint32_t GetContentSize() const { return static_cast<std::uint32_t>(m_pWritePosition - m_pContentStart); }
    std::uint32_t GetCapacity() const { return static_cast<std::uint32_t>(m_pStorageEnd - m_pBegin); }
    std::uint32_t GetHeadroom() const { return m_uiHeadroom; }

private:
    bool Grow(std::uint64_t needed);

    std::uint8_t* m_pBegin = nullptr;
    std::uint8_t* m_pContentStart = nullptr;
    std::uint8_t* m_pWritePosition = nullptr;
    std::uint8_t* m_pStorageEnd = nullptr;
    std::uint32_t m_uiHeadroom;
};

}  // namespace net
