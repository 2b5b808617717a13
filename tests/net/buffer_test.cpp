/*
 * Checks the growable byte buffer through its public calls, then the pool that recycles such
 * buffers. The cases start from makeBuffer, which returns a reference-counted buffer already
 * holding the given bytes, and many compare the result as a plain vector through bytesOf. Capacity
 * and content size are separate numbers: writes move the content size and grow the capacity when
 * needed, while reads, equality and checksums look at the content. The pool case handles raw
 * pointers instead, because the moment of each release is what it measures.
 */
#include "net/runtime/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/runtime/result.h"

namespace {

using net::Buffer;

struct BufferDeleter {
    // Ends the holder's reference rather than deleting, so a buffer that something else still
    // holds survives the smart pointer.
    void operator()(Buffer* buffer) const { buffer->ReleaseRef(); }
};
using BufferPtr = std::unique_ptr<Buffer, BufferDeleter>;

BufferPtr makeBuffer(std::uint32_t capacity, std::vector<std::uint8_t> content = {})
{
    BufferPtr buffer(new Buffer(capacity));
    // With no content this is a write of zero bytes from a pointer that may be null, and the
    // buffer has to stay empty.
    buffer->Write(content.data(), static_cast<std::uint32_t>(content.size()), 0);
    return buffer;
}

std::vector<std::uint8_t> bytesOf(const Buffer& buffer)
{
    return {buffer.GetContentPtr(), buffer.GetContentPtr() + buffer.GetContentSize()};
}

TEST(Buffer, AppendingDoublesTheCapacityUntilItFits)
{
    BufferPtr buffer = makeBuffer(4, {1, 2, 3});
    std::uint8_t ten[10] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // 3 bytes are held and 10 are appended, so 13 must fit: the capacity goes 4, 8, 16 and stops
    // there.
    EXPECT_TRUE(buffer->Write(ten, 10, Buffer::kAppend));
    EXPECT_EQ(buffer->GetBufferSize(), 16u);
    EXPECT_EQ(buffer->GetContentSize(), 13u);
    EXPECT_EQ(bytesOf(*buffer), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));

    // Doubling zero gives zero, so growth from an empty capacity needs its own starting size. The
    // test only asks that the 3 bytes fit.
    BufferPtr empty = makeBuffer(0);
    EXPECT_TRUE(empty->Write(ten, 3));
    EXPECT_GE(empty->GetBufferSize(), 3u);
    EXPECT_EQ(empty->GetContentSize(), 3u);
}

TEST(Buffer, WritesInsideTheContentKeepItsSize)
{
    BufferPtr buffer = makeBuffer(16, {1, 2, 3, 4, 5, 6});
    std::uint8_t two[2] = {9, 9};
    buffer->Write(two, 2, 1);
    EXPECT_EQ(bytesOf(*buffer), (std::vector<std::uint8_t>{1, 9, 9, 4, 5, 6}));
    // The content is 6 bytes long and this write covers offsets 5 and 6, so one byte is
    // overwritten and the size becomes 7.
    buffer->Write(two, 2, 5);
    EXPECT_EQ(bytesOf(*buffer), (std::vector<std::uint8_t>{1, 9, 9, 4, 5, 9, 9}));
}

TEST(Buffer, AWriteBeyondTheEndFillsTheGapWithZeros)
{
    BufferPtr buffer = makeBuffer(64);
    // Dirty the memory the gap will cover.
    std::vector<std::uint8_t> junk(64, 0xAB);
    buffer->Write(junk.data(), 64, 0);
    // The content size is now 0 while the capacity stays large enough for the next write. Without
    // the 0xAB fill, zeros in the gap could merely be what the allocation held.
    buffer->Clear();
    std::uint8_t payload[3] = {7, 8, 9};
    buffer->Write(payload, 3, 20);
    EXPECT_EQ(buffer->GetContentSize(), 23u);
    std::vector<std::uint8_t> expected(23, 0);
    expected[20] = 7;
    expected[21] = 8;
    expected[22] = 9;
    EXPECT_EQ(bytesOf(*buffer), expected);

    BufferPtr grown = makeBuffer(4, {1});
    // Asking for a byte past the end extends the content up to that byte: 1 byte becomes 10,
    // offsets 1 to 9 read as zero, and the capacity of 4 has to grow before the pointer is handed
    // out.
    std::uint8_t* byte = grown->GetBytePtr(9);
    ASSERT_NE(byte, nullptr);
    *byte = 5;
    EXPECT_EQ(bytesOf(*grown), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 5}));
    BufferPtr tiny = makeBuffer(1);
    // Offset 1 is the first one outside a capacity of 1, the edge where an off-by-one in the
    // growth check would show.
    ASSERT_NE(tiny->GetBytePtr(1), nullptr);
    EXPECT_EQ(tiny->GetContentSize(), 2u);
}

TEST(Buffer, ReadsPastTheContentFail)
{
    BufferPtr buffer = makeBuffer(8, {1, 2, 3, 4, 5});
    std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    net::SystemError::ClearThreadErrors();
    // Offset 2 plus 4 bytes ends at 6, past the 5 held. The read is refused as a whole, so the
    // output keeps its 0xEE and no partial copy is made.
    EXPECT_FALSE(buffer->Read(out, 4, 2));
    EXPECT_EQ(net::SystemError::GetLastErrorCode(), 0xE0000019u);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_TRUE(buffer->Read(out, 3, 2));
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 5);
    // Offset plus length wraps to 0 in 32 bits, so a bounds check on the plain sum would let this
    // read through.
    EXPECT_FALSE(buffer->Read(out, 1, 0xFFFFFFFFu));
}

TEST(Buffer, ContentSizeNeverPassesTheCapacity)
{
    BufferPtr buffer = makeBuffer(8);
    buffer->SetContentSize(100);
    EXPECT_EQ(buffer->GetContentSize(), 8u);
}

TEST(Buffer, CopyAssignAppendAndEquality)
{
    BufferPtr a = makeBuffer(8, {1, 2, 3});
    BufferPtr b = makeBuffer(64, {1, 2, 3});
    // Equality depends on the content alone; capacities 8 and 64 do not matter, and two empty
    // buffers are equal.
    EXPECT_TRUE(a->Equals(*b));
    EXPECT_TRUE(makeBuffer(2)->Equals(*makeBuffer(9)));
    BufferPtr copy(Buffer::BufferCopy(*a));
    EXPECT_EQ(copy->GetBufferSize(), 8u);
    EXPECT_TRUE(copy->Equals(*a));
    b->AppendBuffer(*a);
    EXPECT_EQ(bytesOf(*b), (std::vector<std::uint8_t>{1, 2, 3, 1, 2, 3}));
    // Source and target are the same object, so the length to copy must be taken before the
    // content grows: 6 bytes become 12, not more.
    b->AppendBuffer(*b);
    EXPECT_EQ(b->GetContentSize(), 12u);
    // The 12 bytes do not fit the target's capacity of 8, so assigning has to grow it.
    a->Assign(*b);
    EXPECT_TRUE(a->Equals(*b));
    // Assigning to itself must not empty the content before copying it.
    a->Assign(*a);
    EXPECT_EQ(a->GetContentSize(), 12u);
    a->DropLastByte();
    EXPECT_EQ(a->GetContentSize(), 11u);
}

TEST(Buffer, Checksum)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint8_t seed;
        std::uint8_t checksum;
    };
    // The expected values follow from adding four-byte little-endian words in 32 bits, then adding
    // the bytes of that sum, the leftover bytes and the seed, keeping the low 8 bits. In the last
    // row 0x7FFFFFFF + 1 is 0x80000000, whose bytes add to 0x80; the leftover 0x05 and the seed
    // 0x10 make 0x95.
    const Case cases[] = {
        {{}, 0x00, 0x00},
        {{}, 0x26, 0x26},
        {{'a', 'b', 'c'}, 0x00, 0x26},
        {{'a', 'b', 'c'}, 0x26, 0x4C},
        {{1, 2, 3, 4}, 0x00, 0x0A},
        // The word sum wraps: a byte-by-byte sum would give 0xFD.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}, 0x00, 0x00},
        {{0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0x00, 0x05}, 0x10, 0x95},
    };
    for (const Case& c : cases) {
        BufferPtr buffer = makeBuffer(16, c.bytes);
        EXPECT_EQ(buffer->ComputeChecksum(buffer->GetContentSize(), c.seed), c.checksum);
        buffer->AppendChecksum(c.seed);
        EXPECT_EQ(buffer->GetContentSize(), c.bytes.size() + 1);
        // The last byte is now the checksum itself, so the check covers the content before it and
        // must use the same seed.
        EXPECT_TRUE(buffer->CheckChecksum(c.seed));
        EXPECT_FALSE(buffer->CheckChecksum(static_cast<std::uint8_t>(c.seed + 1)));
    }
    // An empty buffer has no checksum byte to compare, so it fails even though the checksum of
    // nothing with seed 0 would be 0.
    EXPECT_FALSE(makeBuffer(4)->CheckChecksum(0));
}

}  // namespace

// Pooled payloads: a Buffer goes back to the pool only when its last holder
// lets go, and comes out of it empty; one grown past the pool's size, or
// asked larger, is a plain heap Buffer.
TEST(PooledBuffer, OnlyTheLastReleaseRecyclesAndReuseStartsEmpty)
{
    using net::PooledBuffer;
    Buffer* first = PooledBuffer::Take(48);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetBufferSize(), PooledBuffer::kCapacity);
    ASSERT_TRUE(first->Write("message", 7, 0));

    // A second holder keeps it out of the pool, bytes intact.
    first->AcquireRef();
    // Counts are compared with this baseline, since earlier use of the pool may have left buffers
    // in it.
    std::uint32_t pooled = PooledBuffer::GetPooledCount();
    first->ReleaseRef();
    EXPECT_EQ(PooledBuffer::GetPooledCount(), pooled);
    ASSERT_EQ(first->GetContentSize(), 7u);
    EXPECT_EQ(std::memcmp(first->GetContentPtr(), "message", 7), 0);

    first->ReleaseRef();
    EXPECT_EQ(PooledBuffer::GetPooledCount(), pooled + 1);
    Buffer* again = PooledBuffer::Take(10);
    // The pointer is only compared here: the buffer released last is the one handed out again,
    // with a fresh count of one.
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->GetContentSize(), 0u);
    EXPECT_EQ(again->GetRefCount(), 1u);
    EXPECT_EQ(PooledBuffer::GetPooledCount(), pooled);

    // Grown past the pool's size: freed, not pooled.
    std::vector<std::uint8_t> large(PooledBuffer::kCapacity + 1, 0xAB);
    // One byte over the pool's size forces the buffer to grow, which disqualifies it from going
    // back.
    ASSERT_TRUE(again->Write(large.data(), static_cast<std::uint32_t>(large.size()), 0));
    again->ReleaseRef();
    EXPECT_EQ(PooledBuffer::GetPooledCount(), pooled);

    Buffer* big = PooledBuffer::Take(PooledBuffer::kCapacity + 100);
    ASSERT_NE(big, nullptr);
    // A request above the pool's size gets exactly what it asked for, whereas the request for 48
    // was raised to the full pool size.
    EXPECT_EQ(big->GetBufferSize(), PooledBuffer::kCapacity + 100);
    big->ReleaseRef();
    EXPECT_EQ(PooledBuffer::GetPooledCount(), pooled);
}
