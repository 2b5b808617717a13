// The MD5 message digest (RFC 1321): init, update in any number of pieces,
// finalize.
#pragma once

#include <cstddef>
#include <cstdint>

namespace net {

class MD5 {
public:
    static constexpr std::uint32_t kDigestSize = 16;
    static constexpr std::uint32_t kBlockSize = 64;

    MD5() { Init(); }

    void Init();
    // After Finalize this logs an error and changes nothing.
    void Update(const void* data, std::size_t length);
    void Finalize();

    bool IsFinalized() const { return m_bFinalized; }
    // The 16 digest bytes; meaningful once finalized.
    const std::uint8_t* GetDigest() const { return m_abyDigest; }

    // The digest of one run of bytes.
    static void Compute(const void* data, std::size_t length, std::uint8_t digest[kDigestSize]);
    // The digest of a digest: 16 bytes in one padded block (key derivation
    // hashes its own digest tens of thousands of times).
    static void ComputeOfDigest(const std::uint8_t input[kDigestSize], std::uint8_t digest[kDigestSize]);
    // The digest replaced by its own digest, count times over.
    static void IterateOverDigest(std::uint8_t digest[kDigestSize], std::uint32_t count);

private:
    void Transform(const std::uint8_t block[kBlockSize]);

    std::uint32_t m_auiState[4];
    std::uint64_t m_ui64BitCount;
    std::uint8_t m_abyBuffer[kBlockSize];
    std::uint8_t m_abyDigest[kDigestSize];
    bool m_bFinalized;
};

}  // namespace net
