/*
 * Computes MD5 by two routes that share one block transform. The general route collects input of
 * any length in a 64-byte buffer, transforms each full block and pads the rest in Finalize. The
 * short route, IterateOverDigest, hashes a 16-byte digest again and again as a ready-padded block
 * of words, without an MD5 object. Init must come before a new message on an object that is
 * already finalized.
 */
#include "net/crypto/md5.h"

#include <cstring>
#include <utility>

#include "net/runtime/log.h"

namespace net {

namespace {

// T[i] = floor(2^32 * |sin(i + 1)|).
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amounts, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The table's amounts run from 4 to 23, so neither shift reaches 32, which would be undefined.
inline std::uint32_t rotateLeft(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Each round reads all 16 words once in its own order; step 17, for example, takes word (5 * 17 +
// 1) % 16 = 6.
constexpr int messageIndex(int i)
{
    return i < 16 ? i : i < 32 ? (5 * i + 1) % 16 : i < 48 ? (3 * i + 5) % 16 : (7 * i) % 16;
}

// Step I of the 64, with every choice made at compile time: the four words
// take turns as a, b, c and d, so nothing is moved between steps.
template <int I>
inline void step(std::uint32_t (&s)[4], const std::uint32_t (&x)[16])
{
    constexpr int round = I / 16;
    // Step 0 has a, b, c, d in words 0, 1, 2, 3, and step 1 has them in 3, 0, 1, 2. The word just
    // written as a is thus the b of the next step, and after 64 steps the roles are back where
    // they began.
    std::uint32_t& a = s[(64 - I) % 4];
    const std::uint32_t b = s[(65 - I) % 4], c = s[(66 - I) % 4], d = s[(67 - I) % 4];
    std::uint32_t f;
    // In round 0 each bit of b picks the bit of c when set and of d when clear. In round 1, d
    // picks between b and c in the same way.
    if constexpr (round == 0)
        f = d ^ (b & (c ^ d));
    else if constexpr (round == 1)
        f = c ^ (d & (b ^ c));
    else if constexpr (round == 2)
        f = b ^ c ^ d;
    else
        f = c ^ (b | ~d);
    a = b + rotateLeft(a + f + x[messageIndex(I)] + kSine[I], kShift[round][I % 4]);
}

// The comma fold runs the steps from left to right, which matters because each one reads what the
// previous one wrote.
template <int... I>
inline void allSteps(std::uint32_t (&s)[4], const std::uint32_t (&x)[16], std::integer_sequence<int, I...>)
{
    (step<I>(s, x), ...);
}

// One block into the chaining words.
inline void transformWords(std::uint32_t (&state)[4], const std::uint32_t (&x)[16])
{
    std::uint32_t s[4] = {state[0], state[1], state[2], state[3]};
    allSteps(s, x, std::make_integer_sequence<int, 64>());
    for (int i = 0; i < 4; ++i)
        state[i] += s[i];
}

// Assembling bytes by shifts works on any host byte order and alignment: 01 02 03 04 gives
// 0x04030201.
inline std::uint32_t loadLE(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void storeLE(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

void MD5::Init()
{
    m_auiState[0] = 0x67452301;
    m_auiState[1] = 0xefcdab89;
    m_auiState[2] = 0x98badcfe;
    m_auiState[3] = 0x10325476;
    m_ui64BitCount = 0;
    std::memset(m_abyBuffer, 0, sizeof m_abyBuffer);
    std::memset(m_abyDigest, 0, sizeof m_abyDigest);
    m_bFinalized = false;
}

void MD5::Transform(const std::uint8_t block[kBlockSize])
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = loadLE(block + 4 * i);
    transformWords(m_auiState, x);
}

void MD5::Update(const void* data, std::size_t length)
{
    if (m_bFinalized) {
        TraceLog::GetInstance().Trace(LogError, "MD5::update:  Can't update a finalized digest!");
        return;
    }
    if (length == 0)
        return;
    const std::uint8_t* input = static_cast<const std::uint8_t*>(data);
    // The fill level is derived from the bit count, so it must be read before the count grows.
    // After 70 bytes it is 6; 100 more then take 58 to complete the block, transform it, and leave
    // 42 in the buffer.
    std::size_t used = static_cast<std::size_t>((m_ui64BitCount / 8) % kBlockSize);
    m_ui64BitCount += static_cast<std::uint64_t>(length) * 8;
    if (used) {
        std::size_t take = kBlockSize - used;
        // A piece that exactly fills the block goes on to the transform, so the buffer is never
        // left full.
        if (length < take) {
            std::memcpy(m_abyBuffer + used, input, length);
            return;
        }
        std::memcpy(m_abyBuffer + used, input, take);
        Transform(m_abyBuffer);
        input += take;
        length -= take;
    }
    for (; length >= kBlockSize; input += kBlockSize, length -= kBlockSize)
        Transform(input);
    if (length)
        std::memcpy(m_abyBuffer, input, length);
}

void MD5::Finalize()
{
    if (m_bFinalized)
        return;
    // The length is saved before padding, because the Update calls below add to the bit count.
    std::uint8_t length[8];
    storeLE(length, static_cast<std::uint32_t>(m_ui64BitCount));
    storeLE(length + 4, static_cast<std::uint32_t>(m_ui64BitCount >> 32));
    // One 0x80 byte, then zeros up to 56 bytes into a block, then the length.
    static const std::uint8_t padding[kBlockSize] = {0x80};
    std::size_t used = static_cast<std::size_t>((m_ui64BitCount / 8) % kBlockSize);
    // With 3 bytes used, 53 of padding reach 56. With 60 used the length no longer fits, so 60
    // more reach 56 in the next block. The longest padding, at 56 used, is 64 bytes, the size of
    // the array.
    std::size_t pad = used < 56 ? 56 - used : 120 - used;
    Update(padding, pad);
    Update(length, 8);
    for (int i = 0; i < 4; ++i)
        storeLE(m_abyDigest + 4 * i, m_auiState[i]);
    // The working state says nothing more once the digest is out.
    std::memset(m_abyBuffer, 0, sizeof m_abyBuffer);
    // Set only now, since Update refuses data once the flag is up.
    m_bFinalized = true;
}

void MD5::ComputeOfDigest(const std::uint8_t input[kDigestSize], std::uint8_t digest[kDigestSize])
{
    std::memcpy(digest, input, kDigestSize);
    IterateOverDigest(digest, 1);
}

void MD5::IterateOverDigest(std::uint8_t digest[kDigestSize], std::uint32_t count)
{
    // The digest, the 0x80 byte, zeros, and the length (128 bits): one block
    // whose last twelve words never change, kept in words from one round to
    // the next.
    std::uint32_t x[16] = {loadLE(digest), loadLE(digest + 4), loadLE(digest + 8), loadLE(digest + 12), 0x80};
    // The message length in bits, 16 * 8; word 15, its upper half, stays zero.
    x[14] = 128;
    for (std::uint32_t n = 0; n < count; ++n) {
        std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
        transformWords(state, x);
        for (int i = 0; i < 4; ++i)
            x[i] = state[i];
    }
    // The words return to bytes only once, after the last round. A count of 0 writes the digest
    // back unchanged.
    for (int i = 0; i < 4; ++i)
        storeLE(digest + 4 * i, x[i]);
}

void MD5::Compute(const void* data, std::size_t length, std::uint8_t digest[kDigestSize])
{
    MD5 md5;
    md5.Update(data, length);
    md5.Finalize();
    std::memcpy(digest, md5.GetDigest(), kDigestSize);
}

}  // namespace net
