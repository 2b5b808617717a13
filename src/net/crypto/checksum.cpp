/*
 * Appends checksums to buffers, checks them, and turns text into keys by repeated hashing. The
 * base class does this on top of Compute, which MD5Checksum and HMACMD5 supply. Both ends must use
 * the same algorithm, checksum size and key, or verification fails. A keyed algorithm appends and
 * verifies only while its key length is in range, and setting a key lets it rebuild what it
 * derives from it.
 */
#include "net/crypto/checksum.h"

#include <cstring>

#include "net/runtime/buffer.h"

namespace net {

bool ChecksumAlgorithm::IsReady() const
{
    return true;
}

// Called by SetKey once the new key is stored; an algorithm that derives nothing from its key
// keeps this empty one.
void ChecksumAlgorithm::OnKeyChanged() {}

void ChecksumAlgorithm::SetChecksumSize(std::uint8_t size)
{
    // A size above the digest would append bytes the digest does not have.
    m_byChecksumSize = size > GetDigestSize() ? 0 : size;
}

std::uint8_t ChecksumAlgorithm::GetChecksumSize()
{
    // Zero stands for the full digest. Asking for 20 bytes of a 16-byte digest stores 0, which
    // becomes 16 here.
    if (m_byChecksumSize == 0)
        m_byChecksumSize = GetDigestSize();
    return m_byChecksumSize;
}

bool ChecksumAlgorithm::ComputeTruncated(const Buffer& input, std::uint8_t* out, std::uint8_t n)
{
    Buffer digest(kMaxDigestSize);
    if (!Compute(input, digest))
        return false;
    std::uint32_t size = digest.GetContentSize();
    // A length of 0 is refused because the folding below writes to out[n - 1].
    if (size < n || n == 0)
        return false;
    const std::uint8_t* d = digest.GetContentPtr();
    std::memcpy(out, d, n);
    // The rest of the digest is folded into the last byte kept. With n = 4 and 16 bytes, out[3] is
    // the XOR of bytes 3 to 15, so the result differs from a plain cut.
    for (std::uint32_t i = n; i < size; ++i)
        out[n - 1] ^= d[i];
    return true;
}

bool ChecksumAlgorithm::AppendChecksum(Buffer& buffer)
{
    if (!IsReady())
        return false;
    std::uint8_t n = GetChecksumSize();
    std::uint8_t checksum[kMaxDigestSize];
    // Computed before the write, so the checksum covers only the message.
    if (!ComputeTruncated(buffer, checksum, n))
        return false;
    return buffer.Write(checksum, n);
}

bool ChecksumAlgorithm::VerifyChecksum(Buffer& buffer)
{
    if (!IsReady())
        return false;
    std::uint8_t n = GetChecksumSize();
    std::uint32_t size = buffer.GetContentSize();
    // Keeps the subtraction below from wrapping around.
    if (size < n)
        return false;
    std::uint8_t received[kMaxDigestSize];
    std::memcpy(received, buffer.GetContentPtr() + (size - n), n);
    // Cuts the checksum off so that only the message is hashed: 116 bytes with n = 16 become 100.
    // The buffer stays cut even when the check fails.
    buffer.SetContentSize(size - n);
    std::uint8_t expected[kMaxDigestSize];
    if (!ComputeTruncated(buffer, expected, n))
        return false;
    // Every byte is compared, so the time taken says nothing about where a
    // forged checksum first differs.
    std::uint8_t difference = 0;
    for (std::uint8_t i = 0; i < n; ++i)
        difference |= static_cast<std::uint8_t>(received[i] ^ expected[i]);
    return difference == 0;
}

Key ChecksumAlgorithm::DeriveKey(const Buffer& input, std::uint32_t iterations)
{
    // MD5 past its first round hashes its own 16-byte digest: one block each
    // time, without buffers (a login's key is 65,000 of them).
    if (iterations > 0 && dynamic_cast<MD5Checksum*>(this)) {
        std::uint8_t digest[MD5::kDigestSize];
        MD5::Compute(input.GetContentPtr(), input.GetContentSize(), digest);
        // The first hash counts as one round, so 3 iterations are that one and 2 more.
        MD5::IterateOverDigest(digest, iterations - 1);
        return Key(digest, MD5::kDigestSize);
    }
    Buffer work(kMaxDigestSize);
    Buffer next(kMaxDigestSize);
    work.Assign(input);
    for (std::uint32_t i = 0; i < iterations; ++i) {
        // Compute writes into next, which would otherwise still hold the previous digest.
        next.Clear();
        if (!Compute(work, next))
            return Key();
        work.Assign(next);
    }
    // With 0 iterations the key is made from the input itself, unhashed.
    return Key(work);
}

Key ChecksumAlgorithm::ComputeOverString(const char* text, std::uint32_t iterations)
{
    Buffer input(kMaxDigestSize);
    // The terminator is not hashed, and null text counts as empty input.
    if (text)
        input.Write(text, static_cast<std::uint32_t>(std::strlen(text)));
    return DeriveKey(input, iterations);
}

KeyedChecksumAlgorithm::KeyedChecksumAlgorithm(std::uint32_t minimumKeyLength, std::uint32_t maximumKeyLength)
    : m_uiMinKeyLength(minimumKeyLength), m_uiMaxKeyLength(maximumKeyLength)
{
}

bool KeyedChecksumAlgorithm::IsReady() const
{
    std::uint32_t length = m_key.GetLength();
    return length >= m_uiMinKeyLength && length <= m_uiMaxKeyLength;
}

bool KeyedChecksumAlgorithm::SetKey(const Key& key)
{
    std::uint32_t length = key.GetLength();
    // A refused key leaves the earlier key and what was derived from it in force.
    if (length < m_uiMinKeyLength || length > m_uiMaxKeyLength)
        return false;
    m_key = key;
    OnKeyChanged();
    return true;
}

HMACMD5::HMACMD5() : KeyedChecksumAlgorithm(kMinKeyLength, kMaxKeyLength)
{
    // Until a key is set the pads are those of the empty key.
    BuildPads(nullptr, 0);
}

HMACMD5::~HMACMD5()
{
    // Volatile, so the compiler cannot drop these writes to memory that is about to go away.
    volatile std::uint8_t* inner = m_abyInnerPad;
    volatile std::uint8_t* outer = m_abyOuterPad;
    for (std::uint32_t i = 0; i < MD5::kBlockSize; ++i) {
        inner[i] = 0;
        outer[i] = 0;
    }
}

void HMACMD5::BuildPads(const std::uint8_t* key, std::uint32_t length)
{
    // Declared outside the branch because key may point to it until the loop below ends.
    std::uint8_t hashed[MD5::kDigestSize];
    if (length > MD5::kBlockSize) {
        MD5::Compute(key, length, hashed);
        key = hashed;
        length = MD5::kDigestSize;
    }
    for (std::uint32_t i = 0; i < MD5::kBlockSize; ++i) {
        // Short keys are filled up with zeros. A key byte of 0x01 gives 0x37 in the inner pad and
        // 0x5D in the outer.
        std::uint8_t k = i < length ? key[i] : 0;
        m_abyInnerPad[i] = static_cast<std::uint8_t>(k ^ 0x36);
        m_abyOuterPad[i] = static_cast<std::uint8_t>(k ^ 0x5C);
    }
    // Each pad fills one whole block, so its hash state is kept and Compute need not repeat it for
    // every message.
    m_innerStart.Init();
    m_innerStart.Update(m_abyInnerPad, MD5::kBlockSize);
    m_outerStart.Init();
    m_outerStart.Update(m_abyOuterPad, MD5::kBlockSize);
}

void HMACMD5::OnKeyChanged()
{
    BuildPads(GetKey().GetData(), GetKey().GetLength());
}

bool HMACMD5::Compute(const Buffer& input, Buffer& output)
{
    // Works on copies, so the saved states stay ready for the next message.
    MD5 inner = m_innerStart;
    inner.Update(input.GetContentPtr(), input.GetContentSize());
    inner.Finalize();
    MD5 outer = m_outerStart;
    outer.Update(inner.GetDigest(), MD5::kDigestSize);
    outer.Finalize();
    return output.Write(outer.GetDigest(), MD5::kDigestSize);
}

MD5Checksum::MD5Checksum() : m_cs(kLockLevelInner) {}

bool MD5Checksum::Compute(const Buffer& input, Buffer& output)
{
    std::uint8_t digest[MD5::kDigestSize];
    MD5::Compute(input.GetContentPtr(), input.GetContentSize(), digest);
    return output.Write(digest, MD5::kDigestSize);
}

}  // namespace net
