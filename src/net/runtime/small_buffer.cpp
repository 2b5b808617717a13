/*
 * Keeps bytes in one heap block laid out as headroom, content and free space, tracked by four
 * pointers. Append writes at the write position and calls Grow when the free space is too short.
 * Growing moves the content to a new block, so pointers taken from GetContent earlier no longer
 * hold.
 */
#include "net/runtime/small_buffer.h"

#include <cstring>

namespace net {

namespace {

std::uint8_t* allocateBytes(std::uint64_t n)
{
    // Sizes are reported as 32-bit numbers, so a larger block could not be described.
    if (n > 0xFFFFFFFFu)
        return nullptr;
    return static_cast<std::uint8_t*>(
        MemoryManager::Allocate(MemoryManager::GetDefaultMemoryManager(), static_cast<std::size_t>(n)));
}

}  // namespace

SmallBuffer::SmallBuffer(std::uint32_t capacity, std::uint32_t headroom) : m_uiHeadroom(headroom)
{
    // The headroom lies inside the storage, so the storage holds at least it.
    if (capacity < headroom)
        capacity = headroom;
    m_pBegin = allocateBytes(capacity);
    if (!m_pBegin) {
        // All pointers stay null, so the capacity reads 0 and a later Append can still allocate,
        // then without headroom.
        m_uiHeadroom = 0;
        return;
    }
    m_pStorageEnd = m_pBegin + capacity;
    m_pContentStart = m_pWritePosition = m_pBegin + m_uiHeadroom;
}

SmallBuffer::~SmallBuffer()
{
    MemoryManager::Free(MemoryManager::GetDefaultMemoryManager(), m_pBegin);
}

bool SmallBuffer::Grow(std::uint64_t needed)
{
    std::uint64_t capacity = GetCapacity();
    // Half the capacity per chunk; a buffer of fewer than 2 bytes grows a
    // byte at a time rather than dividing by zero.
    std::uint64_t chunk = capacity / 2 ? capacity / 2 : 1;
    // Always more than needed: capacity 100 and needed 120 give chunks of 50 and a new capacity of
    // 150.
    std::uint64_t grown = (needed / chunk + 1) * chunk;
    std::uint8_t* block = allocateBytes(grown);
    if (!block)
        return false;
    std::uint32_t length = GetContentSize();
    if (length)
        std::memcpy(block + m_uiHeadroom, m_pContentStart, length);
    // The old block goes only after the copy, so a failed allocation above leaves the buffer as it
    // was.
    MemoryManager::Free(MemoryManager::GetDefaultMemoryManager(), m_pBegin);
    m_pBegin = block;
    m_pStorageEnd = block + grown;
    m_pContentStart = block + m_uiHeadroom;
    m_pWritePosition = m_pContentStart + length;
    return true;
}

bool SmallBuffer::Append(const void* bytes, std::uint32_t length)
{
    if (length == 0)
        return true;
    if (!bytes)
        return false;
    if (length > static_cast<std::uint64_t>(m_pStorageEnd - m_pWritePosition)) {
        // Counted from the start of the storage, so the headroom is included.
        std::uint64_t needed = static_cast<std::uint64_t>(m_pWritePosition - m_pBegin) + length;
        if (!Grow(needed))
            return false;
    }
    std::memcpy(m_pWritePosition, bytes, length);
    m_pWritePosition += length;
    return true;
}

}  // namespace net
