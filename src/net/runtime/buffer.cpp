/*
 * Holds a growable run of bytes with a content size and a capacity, where the content stays within
 * the capacity. Appending and positioned writes go through Write, which lets Reserve and then
 * Resize find room; GetBytePtr grows by its own rule. A seeded checksum can be added as the last
 * byte and tested there. Small payload buffers come from PooledBuffer::Take and, at their last
 * release, go to a process-wide pool behind a mutex, ready for the next Take.
 */
#include "net/runtime/buffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "net/runtime/result.h"

namespace net {

namespace {
std::uint8_t* allocateBytes(std::uint32_t n)
{
    return static_cast<std::uint8_t*>(MemoryManager::Allocate(MemoryManager::GetDefaultMemoryManager(), n));
}
void freeBytes(std::uint8_t* p)
{
    MemoryManager::Free(MemoryManager::GetDefaultMemoryManager(), p);
}
}  // namespace

Buffer::Buffer(std::uint32_t capacity) : m_pData(allocateBytes(capacity))
{
    // A failed allocation shows as capacity 0, which is how BufferCopy and PooledBuffer::Take
    // notice it.
    m_uiCapacity = m_pData ? capacity : 0;
}

Buffer::~Buffer()
{
    freeBytes(m_pData);
}

Buffer* Buffer::BufferCopy(const Buffer& other)
{
    Buffer* copy = new Buffer(other.m_uiCapacity);
    if (!copy)
        return nullptr;
    if (copy->m_uiCapacity < other.m_uiContentSize) {
        copy->ReleaseRef();
        return nullptr;
    }
    std::memcpy(copy->m_pData, other.m_pData, other.m_uiContentSize);
    copy->m_uiContentSize = other.m_uiContentSize;
    return copy;
}

void Buffer::SetContentSize(std::uint32_t size)
{
    // Raising the size exposes whatever the bytes hold, so fill them through GetContentPtr first,
    // as BitStream::ReadBuffer does.
    m_uiContentSize = std::min(size, m_uiCapacity);
}

void Buffer::DropLastByte()
{
    if (m_uiContentSize > 0)
        --m_uiContentSize;
}

// The old block is freed only once the new one exists, so a failure changes nothing. Success moves
// the bytes and ends pointers taken earlier; shrinking may also cut the content.
bool Buffer::Resize(std::uint32_t newCapacity)
{
    if (newCapacity == m_uiCapacity)
        return true;
    std::uint8_t* data = allocateBytes(newCapacity);
    if (!data)
        return false;
    std::memcpy(data, m_pData, std::min(m_uiCapacity, newCapacity));
    freeBytes(m_pData);
    m_pData = data;
    m_uiCapacity = newCapacity;
    m_uiContentSize = std::min(m_uiContentSize, newCapacity);
    return true;
}

bool Buffer::Reserve(std::uint64_t needed)
{
    if (needed <= m_uiCapacity)
        return true;
    if (needed > 0xFFFFFFFFu)
        return false;
    // Doubling; an empty capacity starts from one byte.
    std::uint64_t capacity = m_uiCapacity ? m_uiCapacity : 1;
    // From 100 bytes, a need of 350 doubles to 200 and then 400. The 64-bit value keeps the
    // doubling from wrapping before it is capped to 32 bits.
    while (capacity < needed)
        capacity *= 2;
    return Resize(static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, 0xFFFFFFFFu)));
}

bool Buffer::Write(const void* source, std::uint32_t n, std::uint32_t position)
{
    std::uint64_t start = position == kAppend ? m_uiContentSize : position;
    // With 4 bytes of content, 2 bytes at position 6 need 8 and leave bytes 4 and 5 as zeros; an
    // overwrite inside the content keeps the size.
    std::uint64_t needed = std::max<std::uint64_t>(m_uiContentSize, start + n);
    if (!Reserve(needed))
        return false;
    // Bytes between the old end and a write beyond it would otherwise be
    // whatever the heap held, and could go out on the wire.
    if (start > m_uiContentSize)
        std::memset(m_pData + m_uiContentSize, 0, start - m_uiContentSize);
    if (n)
        std::memmove(m_pData + start, source, n);
    m_uiContentSize = static_cast<std::uint32_t>(needed);
    return true;
}

bool Buffer::Read(void* destination, std::uint32_t n, std::uint32_t offset) const
{
    if (static_cast<std::uint64_t>(offset) + n > m_uiContentSize) {
        SystemError::SignalError(ResultCode::kExtractionOverflow);
        return false;
    }
    if (n)
        std::memcpy(destination, m_pData + offset, n);
    return true;
}

std::uint8_t* Buffer::GetBytePtr(std::uint32_t index)
{
    if (index >= m_uiCapacity) {
        // Half as much again as the index: 1000 gives 1500. Indexes 0 and 1 gain nothing that way,
        // so they take index + 1.
        std::uint64_t grown = static_cast<std::uint64_t>(index) * 15 / 10;
        if (grown <= index)
            grown = static_cast<std::uint64_t>(index) + 1;
        if (grown > 0xFFFFFFFFu || !Resize(static_cast<std::uint32_t>(grown)))
            return nullptr;
    }
    if (index >= m_uiContentSize) {
        std::memset(m_pData + m_uiContentSize, 0, index + 1 - m_uiContentSize);
        m_uiContentSize = index + 1;
    }
    return m_pData + index;
}

void Buffer::Assign(const Buffer& other)
{
    // Emptying this Buffer first would lose the content when both are the same.
    if (&other == this)
        return;
    m_uiContentSize = 0;
    Write(other.m_pData, other.m_uiContentSize, 0);
}

void Buffer::AppendBuffer(const Buffer& other)
{
    if (&other == this) {
        std::uint32_t size = m_uiContentSize;
        // Room is made first, so that Write does not move the block its source points into.
        if (Reserve(static_cast<std::uint64_t>(size) * 2))
            Write(m_pData, size);
        return;
    }
    Write(other.m_pData, other.m_uiContentSize);
}

bool Buffer::Equals(const Buffer& other) const
{
    return m_uiContentSize == other.m_uiContentSize &&
           (m_uiContentSize == 0 || std::memcmp(m_pData, other.m_pData, m_uiContentSize) == 0);
}

std::uint8_t Buffer::ComputeChecksum(std::uint32_t n, std::uint8_t seed) const
{
    return Checksum(m_pData, std::min(n, m_uiContentSize), seed);
}

std::uint8_t Buffer::Checksum(const std::uint8_t* data, std::uint32_t n, std::uint8_t seed)
{
    // Words add up as little-endian 32-bit values whose carries cross bytes, so this is no plain
    // byte sum: FF 00 00 00 and 01 00 00 00 add to 0x100, whose bytes fold to 1 where a byte sum
    // gives 0.
    std::uint32_t words = n / 4;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < words; ++i) {
        const std::uint8_t* p = data + i * 4;
        sum += static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    std::uint8_t result = seed;
    for (std::uint32_t i = words * 4; i < n; ++i)
        result = static_cast<std::uint8_t>(result + data[i]);
    return static_cast<std::uint8_t>(result + (sum & 0xFF) + ((sum >> 8) & 0xFF) + ((sum >> 16) & 0xFF) +
                                     ((sum >> 24) & 0xFF));
}

void Buffer::AppendChecksum(std::uint8_t seed)
{
    std::uint8_t checksum = ComputeChecksum(m_uiContentSize, seed);
    Write(&checksum, 1);
}

bool Buffer::CheckChecksum(std::uint8_t seed) const
{
    if (m_uiContentSize == 0)
        return false;
    // The last byte must equal the sum of those before it; a single byte passes when it equals the
    // seed.
    return m_pData[m_uiContentSize - 1] == ComputeChecksum(m_uiContentSize - 1, seed);
}

namespace {

// Never destroyed: buffers are released at exit too.
class BufferPool {
public:
    static constexpr std::size_t kMaxKept = 2048;

    static BufferPool& Get()
    {
        static BufferPool* pool = new BufferPool;
        return *pool;
    }

    Buffer* Take()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_free.empty())
            return nullptr;
        Buffer* buffer = m_free.back();
        m_free.pop_back();
        return buffer;
    }

    bool Give(Buffer* buffer)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_free.size() >= kMaxKept)
            return false;
        m_free.push_back(buffer);
        return true;
    }

    std::uint32_t GetCount()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<std::uint32_t>(m_free.size());
    }

private:
    // Space for a full pool up front, so Give does not allocate.
    BufferPool() { m_free.reserve(kMaxKept); }

    std::mutex m_lock;
    std::vector<Buffer*> m_free;
};

}  // namespace

Buffer* PooledBuffer::Take(std::uint32_t size)
{
    if (size > kCapacity)
        return new Buffer(size);
    if (Buffer* buffer = BufferPool::Get().Take())
        return buffer;
    PooledBuffer* buffer = new PooledBuffer;
    // The capacity differs here only when the allocation of the bytes failed.
    if (buffer && buffer->GetBufferSize() != kCapacity) {
        buffer->Buffer::ReleaseRef();
        return nullptr;
    }
    return buffer;
}

void PooledBuffer::ReleaseRef()
{
    // The last holder lets go: nobody else can take a reference meanwhile.
    if (GetRefCount() == 1 && GetBufferSize() == kCapacity) {
        Clear();
        // Returning here skips the base release, so the count stays 1 and that reference passes to
        // the next taker. When the pool is full, the buffer is released like any other.
        if (BufferPool::Get().Give(this))
            return;
    }
    Buffer::ReleaseRef();
}

std::uint32_t PooledBuffer::GetPooledCount()
{
    return BufferPool::Get().GetCount();
}

}  // namespace net
