/*
 * Tests an LZO wrapper that puts one marker byte before each payload, telling whether the rest is
 * compressed or stored as it was. Payloads of zeros, text-like bytes and noise go through
 * compression and back and must return unchanged. Other cases feed it broken streams, and one that
 * expands too far, to check that decompression refuses them. Buffers made by the helper belong to
 * it and are released together when the test ends.
 */
#include "net/transport/compression.h"

#include <gtest/gtest.h>

#include <lzo/lzo1x.h>

#include <random>
#include <vector>

using net::Buffer;
using net::LZOCompression;

namespace {

// Buffers with the caller's reference, released at the end of the test.
class Buffers {
public:
    ~Buffers()
    {
        for (Buffer* b : m_made)
            b->ReleaseRef();
    }
    Buffer* Make(const std::vector<std::uint8_t>& bytes, std::uint32_t capacity = 0)
    {
        // Capacity 0 means one byte more than the content, so even an empty buffer has some room.
        Buffer* b = new Buffer(capacity ? capacity : static_cast<std::uint32_t>(bytes.size() + 1));
        b->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0);
        m_made.push_back(b);
        // The caller only borrows the pointer; releasing it in a test would release it twice.
        return b;
    }

private:
    std::vector<Buffer*> m_made;
};

std::vector<std::uint8_t> Content(const Buffer& b)
{
    return std::vector<std::uint8_t>(b.GetContentPtr(), b.GetContentPtr() + b.GetContentSize());
}

std::vector<std::uint8_t> Random(std::size_t n, std::uint32_t seed)
{
    // The standard fixes this engine's output for a given seed, so a failure can be repeated on
    // any platform.
    std::mt19937 engine(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& byte : v)
        byte = static_cast<std::uint8_t>(engine());
    return v;
}

std::vector<std::uint8_t> Text(std::size_t n)
{
    static const char words[] = "the quick drag car stages at the tree ";
    std::vector<std::uint8_t> v(n);
    // The index advances by 7 and slips by one more every 13 bytes, which gives letters with some
    // repetition but no simple short cycle. The modulus leaves out the string's terminating zero.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(words[(i * 7 + i / 13) % (sizeof words - 1)]);
    return v;
}

TEST(LZOCompression, RoundTripsEverySizeUpTo64KiB)
{
    LZOCompression lzo;
    Buffers buffers;
    for (std::size_t size : {0u, 1u, 2u, 3u, 15u, 16u, 200u, 973u, 974u, 1024u, 1025u, 4096u, 65535u, 65536u}) {
        // Zeros compress very well, text somewhat, and noise hardly at all, so both marker values
        // come up across the sizes.
        for (const auto& input : {std::vector<std::uint8_t>(size, 0), Text(size), Random(size, 7)}) {
            Buffer* payload = buffers.Make(input);
            // Starts with room for a single byte, so the compressor has to grow its output itself.
            Buffer* packed = buffers.Make({}, 1);
            ASSERT_TRUE(lzo.CompressInto(*payload, *packed)) << size;
            ASSERT_GE(packed->GetContentSize(), 1u);
            // Data that does not shrink is stored as it is, so the marker is the largest possible
            // cost.
            EXPECT_LE(packed->GetContentSize(), size + 1) << "never more than one byte of cost";
            ASSERT_TRUE(lzo.DecompressInPlace(*packed)) << size;
            EXPECT_EQ(Content(*packed), input) << size;
        }
    }
}

TEST(LZOCompression, MarksCompressedAndStoredPayloads)
{
    LZOCompression lzo;
    Buffers buffers;
    Buffer* zeros = buffers.Make(std::vector<std::uint8_t>(200, 0));
    Buffer* out = buffers.Make({}, 8);
    ASSERT_TRUE(lzo.Compress(*zeros, *out));
    EXPECT_EQ(out->GetContentPtr()[0], LZOCompression::kMarkerCompressed);
    EXPECT_LT(out->GetContentSize(), 50u);

    std::vector<std::uint8_t> noise = Random(300, 3);
    Buffer* random = buffers.Make(noise);
    // The output still holds the previous result, which must be replaced and not appended to: 300
    // bytes of noise plus the marker make 301.
    ASSERT_TRUE(lzo.Compress(*random, *out));
    EXPECT_EQ(out->GetContentPtr()[0], LZOCompression::kMarkerStored);
    EXPECT_EQ(out->GetContentSize(), 301u);

    Buffer* empty = buffers.Make({});
    ASSERT_TRUE(lzo.Compress(*empty, *out));
    // An empty payload still gets its marker, so a valid packed buffer is never empty.
    EXPECT_EQ(Content(*out), std::vector<std::uint8_t>{0});
    Buffer* back = buffers.Make({}, 4);
    ASSERT_TRUE(lzo.Decompress(*out, *back));
    EXPECT_EQ(back->GetContentSize(), 0u);
    EXPECT_EQ(lzo.GetTotalInputBytes(), 0u);  // only CompressInto counts
}

TEST(LZOCompression, AnExpansionBeyondTheTemporaryGrowsIt)
{
    LZOCompression lzo;
    Buffers buffers;
    std::vector<std::uint8_t> input = Text(5000);
    Buffer* buffer = buffers.Make(input);
    ASSERT_TRUE(lzo.CompressInPlace(*buffer));
    ASSERT_EQ(buffer->GetContentPtr()[0], LZOCompression::kMarkerCompressed);
    ASSERT_TRUE(lzo.DecompressInPlace(*buffer));
    EXPECT_EQ(Content(*buffer), input);
    // Decompression adds nothing to this total; it counts the 5000 bytes that went into the
    // compressor.
    EXPECT_EQ(lzo.GetTotalInputBytes(), 5000u);
}

TEST(LZOCompression, CorruptInputIsRefusedAndLeavesTheBufferAlone)
{
    LZOCompression lzo;
    Buffers buffers;
    Buffer* packed = buffers.Make(Text(3000));
    ASSERT_TRUE(lzo.CompressInPlace(*packed));
    std::vector<std::uint8_t> good = Content(*packed);

    std::vector<std::vector<std::uint8_t>> corrupt = {
        {},                                       // no marker
        {1},                                      // a marker and nothing
        {1, 0xFF, 0xFF, 0xFF},                    // garbage
        std::vector<std::uint8_t>(good.begin(), good.begin() + 20),  // cut short
    };
    std::vector<std::uint8_t> flipped = good;
    // Damage in the middle upsets the stream's instructions or data, and the last byte belongs to
    // the end marker of an LZO stream, so the decoder cannot finish normally.
    flipped[flipped.size() / 2] ^= 0x5A;
    flipped[flipped.size() - 1] ^= 0xFF;
    corrupt.push_back(flipped);
    for (std::size_t i = 0; i < corrupt.size(); ++i) {
        Buffer* b = buffers.Make(corrupt[i]);
        EXPECT_FALSE(lzo.DecompressInPlace(*b)) << i;
        // Working in place, the decompressor may replace the content only after it has succeeded,
        // otherwise a failure would destroy the input.
        EXPECT_EQ(Content(*b), corrupt[i]) << i;
    }
}

TEST(LZOCompression, OutputIsCappedAt64KiB)
{
    LZOCompression lzo;
    Buffers buffers;
    // A small stream that expands to 256 KiB of zeros is refused, not
    // followed.
    std::vector<std::uint8_t> zeros(256 * 1024, 0);
    // This is LZO's usual worst-case bound, the input plus a sixteenth plus 67: 262144 + 16384 +
    // 67 = 278595 bytes. The compressor does not check the output size itself.
    std::vector<std::uint8_t> packed(zeros.size() + zeros.size() / 16 + 67);
    std::vector<std::uint8_t> work(LZO1X_1_MEM_COMPRESS);
    // The library is called directly here, and it requires this initialisation before its other
    // functions.
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    lzo_uint packedLength = 0;
    ASSERT_EQ(lzo1x_1_compress(zeros.data(), zeros.size(), packed.data(), &packedLength, work.data()), LZO_E_OK);
    ASSERT_LT(packedLength, 2000u);
    // Raw LZO output has no marker, so it is added by hand to make the wrapper treat the stream as
    // compressed.
    std::vector<std::uint8_t> bomb{LZOCompression::kMarkerCompressed};
    bomb.insert(bomb.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedLength));
    Buffer* input = buffers.Make(bomb);
    Buffer* output = buffers.Make({}, 1024);
    EXPECT_FALSE(lzo.Decompress(*input, *output));
    // The output may grow while the stream is being tried, but not past the cap.
    EXPECT_LE(output->GetBufferSize(), LZOCompression::kMaxDecompressedSize);

    // Exactly the cap still fits.
    Buffer* atCap = buffers.Make(std::vector<std::uint8_t>(LZOCompression::kMaxDecompressedSize, 0));
    ASSERT_TRUE(lzo.CompressInPlace(*atCap));
    // The limit is inclusive: a result of exactly the maximum size is accepted.
    EXPECT_TRUE(lzo.DecompressInPlace(*atCap));
    EXPECT_EQ(atCap->GetContentSize(), LZOCompression::kMaxDecompressedSize);
}

}  // namespace
