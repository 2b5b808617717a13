// Bit-exact writes and reads across byte boundaries, length-prefixed
// buffers, and reads past the end.
#include "net/runtime/bit_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the stream's bytes so they can be compared by value. A partly filled last byte is
// included whole: 11 written bits give 2 bytes.
Bytes content(const net::BitStream& stream)
{
    const net::Buffer* b = stream.GetBuffer();
    return Bytes(b->GetContentPtr(), b->GetContentPtr() + b->GetContentSize());
}

// The bits are taken from the top of each source byte downwards, so {0xA0}, 3 stands for the bits
// 101.
struct Write {
    Bytes source;
    std::uint32_t bits;
};

// Bits are packed from the high end, and the unused low bits of the last byte are zero. In the
// first case 101 followed by 11111111 gives 10111111 111, which is stored as 0xBF, 0xE0. In the
// straddling case 11 is followed by 0x12, 0x34, which gives 11000100 10001101 00, stored as 0xC4,
// 0x8D, 0x00.
TEST(BitStream, WritesAreBitExact)
{
    const struct {
        const char* name;
        std::vector<Write> writes;
        Bytes expected;
    } cases[] = {
        {"three bits then a byte", {{{0xA0}, 3}, {{0xFF}, 8}}, {0xBF, 0xE0}},
        {"single bits fill a byte", {{{0x80}, 1}, {{0x00}, 1}, {{0x80}, 1}, {{0x80}, 1}, {{0x00}, 4}}, {0xB0}},
        {"a bit at a byte start clears the rest of it", {{{0xFF}, 8}, {{0x00}, 1}}, {0xFF, 0x00}},
        {"aligned bytes are copied", {{{0x12, 0x34, 0x56}, 24}}, {0x12, 0x34, 0x56}},
        {"unaligned bytes straddle", {{{0xC0}, 2}, {{0x12, 0x34}, 16}}, {0xC4, 0x8D, 0x00}},
        {"a byte and five bits", {{{0xAB, 0xF8}, 13}}, {0xAB, 0xF8}},
        {"odd runs", {{{0xE0}, 3}, {{0x55, 0xC0}, 10}, {{0x80}, 1}}, {0xEA, 0xBC}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        net::BitStream stream;
        std::uint64_t bits = 0;
        for (const Write& w : c.writes) {
            ASSERT_TRUE(stream.WriteBits(w.source.data(), w.bits));
            bits += w.bits;
        }
        EXPECT_EQ(content(stream), c.expected);
        EXPECT_EQ(stream.GetLimit(), bits);
        // The position is split into whole bytes and leftover bits: after 11 bits it is byte 1,
        // bit 3.
        EXPECT_EQ(stream.GetBytePosition() * 8u + stream.GetBitPosition(), bits);
    }
}

// WriteBits takes the value's bytes in memory order, so on a little-endian machine the low byte
// 0x44 comes first.
TEST(BitStream, ANumberOnAFreshStreamIsLittleEndian)
{
    net::BitStream stream;
    std::uint32_t value = 0x11223344;
    ASSERT_TRUE(stream.WriteBits(&value, 32));
    EXPECT_EQ(content(stream), (Bytes{0x44, 0x33, 0x22, 0x11}));
}

TEST(BitStream, ReadsGiveBackWhatWasWritten)
{
    // Runs of every length from 1 to 40 bits, one after another, so every
    // bit offset meets every run length.
    std::vector<Bytes> runs;
    net::BitStream writer;
    std::uint32_t seed = 12345;
    // The runs start at bits 0, 1, 3, 6, 10, 15, 21, 28 and so on, and the first eight of them
    // already cover all eight offsets within a byte.
    for (std::uint32_t bits = 1; bits <= 40; ++bits) {
        Bytes run((bits + 7) / 8);
        for (auto& b : run) {
            // A fixed seed makes the same bytes on every run, and the unsigned arithmetic may
            // wrap.
            seed = seed * 1103515245 + 12345;
            b = static_cast<std::uint8_t>(seed >> 16);
        }
        // Clears the bits past the run's end, since whole bytes are compared later. For 11 bits
        // the last byte keeps its top 3.
        if (bits % 8)
            run.back() = static_cast<std::uint8_t>(run.back() & (0xFF << (8 - bits % 8)));
        ASSERT_TRUE(writer.WriteBits(run.data(), bits));
        runs.push_back(run);
    }
    net::BitStream reader;
    reader.AttachBuffer(writer.GetBuffer());
    for (std::uint32_t bits = 1; bits <= 40; ++bits) {
        // The filler has bits set in both halves of the byte, so the comparison also requires
        // ReadBits to zero the unused low bits of the last byte.
        Bytes out(runs[bits - 1].size(), 0xEE);
        ASSERT_TRUE(reader.ReadBits(out.data(), bits)) << bits;
        EXPECT_EQ(out, runs[bits - 1]) << bits;
    }
    EXPECT_FALSE(reader.HasError());
}

TEST(BitStream, ReadingPastTheEndFailsCleanly)
{
    auto* buffer = new net::Buffer(4);
    std::uint8_t four[4] = {1, 2, 3, 4};
    buffer->Write(four, 4);
    net::BitStream stream;
    stream.AttachBuffer(buffer);
    // The stream holds its own reference from AttachBuffer on, so the test can give up the one it
    // got from new.
    buffer->ReleaseRef();

    std::uint8_t out[5] = {9, 9, 9, 9, 9};
    // One bit more than the 32 available. The read is refused as a whole: no byte of out changes
    // and the position stays at 0.
    EXPECT_FALSE(stream.ReadBits(out, 33));
    EXPECT_TRUE(stream.HasError());
    EXPECT_EQ(Bytes(out, out + 5), (Bytes{9, 9, 9, 9, 9}));
    EXPECT_EQ(stream.GetBytePosition(), 0u);

    stream.ClearError();
    ASSERT_TRUE(stream.ReadBits(out, 3));
    EXPECT_FALSE(stream.ReadBits(out, 30));  // 3 + 30 > 32
    // The refused 30 bits did not move the position from 3, and the error they left does not block
    // a read that fits: 3 + 29 = 32 uses up the stream exactly.
    EXPECT_TRUE(stream.ReadBits(out, 29));
    EXPECT_FALSE(stream.ReadBits(out, 1));

    // A Buffer cut after it was attached caps the reads, whatever the limit.
    net::BitStream cut;
    auto* shrinking = new net::Buffer(8);
    shrinking->Write(four, 4);
    cut.AttachBuffer(shrinking);
    // Attached with 32 bits of content and then cut to 8, so a read of 16 bits passes the old
    // limit but not the buffer.
    shrinking->SetContentSize(1);
    shrinking->ReleaseRef();
    EXPECT_FALSE(cut.ReadBits(out, 16));
}

TEST(BitStream, BuffersRoundTrip)
{
    for (std::uint32_t size : {0u, 1u, 1000u}) {
        SCOPED_TRACE(size);
        auto* original = new net::Buffer(16);
        for (std::uint32_t i = 0; i < size; ++i) {
            std::uint8_t b = static_cast<std::uint8_t>(i * 7);
            original->Write(&b, 1);
        }
        net::BitStream writer;
        std::uint8_t lead = 0xA0;
        ASSERT_TRUE(writer.WriteBits(&lead, 3));  // off the byte boundary
        ASSERT_TRUE(writer.WriteBuffer(*original));
        // Written twice because it is read back in two ways, once into a Buffer and once into a
        // BitStream.
        ASSERT_TRUE(writer.WriteBuffer(*original));

        net::BitStream reader;
        reader.AttachBuffer(writer.GetBuffer());
        std::uint8_t back = 0;
        ASSERT_TRUE(reader.ReadBits(&back, 3));
        // Starts with one byte of room and one byte of old content, so ReadBuffer has to replace
        // the content, even with nothing when size is 0, and grow for the larger size.
        auto* copy = new net::Buffer(1);
        std::uint8_t junk = 0x55;
        copy->Write(&junk, 1);
        ASSERT_TRUE(reader.ReadBuffer(*copy));
        EXPECT_TRUE(copy->Equals(*original));
        net::BitStream target;
        ASSERT_TRUE(reader.ReadBuffer(target));
        EXPECT_TRUE(target.GetBuffer()->Equals(*original));
        EXPECT_EQ(target.GetLimit(), size * 8u);
        EXPECT_FALSE(reader.HasError());
        copy->ReleaseRef();
        original->ReleaseRef();
    }
}

TEST(BitStream, ACountLongerThanTheStreamAllocatesNothing)
{
    // A count of 0xFFFFFFFF from a peer must not size a 4 GB Buffer.
    auto* input = new net::Buffer(8);
    std::uint8_t bytes[6] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2};
    input->Write(bytes, 6);
    net::BitStream stream;
    stream.AttachBuffer(input);
    input->ReleaseRef();
    // The first four bytes are read as the count and only two follow. The failed read must leave
    // this buffer at its 4 bytes of room with no content.
    auto* out = new net::Buffer(4);
    EXPECT_FALSE(stream.ReadBuffer(*out));
    EXPECT_TRUE(stream.HasError());
    EXPECT_EQ(out->GetBufferSize(), 4u);
    EXPECT_EQ(out->GetContentSize(), 0u);
    out->ReleaseRef();

    // Three bytes are too few even for the count itself, so the read fails before there is a
    // length to check.
    net::BitStream shortHeader;
    auto* three = new net::Buffer(3);
    three->Write(bytes, 3);
    shortHeader.AttachBuffer(three);
    three->ReleaseRef();
    auto* target = new net::Buffer(4);
    EXPECT_FALSE(shortHeader.ReadBuffer(*target));
    EXPECT_TRUE(shortHeader.HasError());
    target->ReleaseRef();
}

TEST(BitStream, WritesGrowAFullBuffer)
{
    // A Buffer with no spare byte: the partly written last byte needs room
    // of its own.
    auto* full = new net::Buffer(2);
    std::uint8_t two[2] = {0x11, 0x22};
    full->Write(two, 2);
    net::BitStream stream;
    stream.AttachBuffer(full);
    full->ReleaseRef();
    std::uint8_t bits = 0xE0;
    // Attaching puts the position at 0, so these 16 bits overwrite the two existing bytes and fill
    // the buffer exactly; the next 3 bits force it to grow to a third byte.
    ASSERT_TRUE(stream.WriteBits(two, 16));
    ASSERT_TRUE(stream.WriteBits(&bits, 3));
    EXPECT_EQ(content(stream), (Bytes{0x11, 0x22, 0xE0}));
    EXPECT_GE(stream.GetBuffer()->GetBufferSize(), 3u);

    net::BitStream detached;
    // Without a buffer, reads and writes must return false instead of using a null pointer.
    detached.ReleaseBuffer();
    EXPECT_FALSE(detached.WriteBits(&bits, 3));
    EXPECT_FALSE(detached.ReadBits(&bits, 1));
}

}  // namespace
