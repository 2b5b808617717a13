// Digests through one family of checksum classes: plain MD5 and keyed
// HMAC-MD5. A digest is appended to a Buffer and later verified and
// stripped, cut to the checksum size by folding the dropped bytes into the
// last kept one. The same classes derive keys by iterated hashing.
#pragma once

#include <cstdint>

#include "net/crypto/key.h"
#include "net/crypto/md5.h"
#include "net/runtime/critical_section.h"
#include "net/runtime/memory.h"

namespace net {

class Buffer;
class CallContext;
class DerivationCache;

class ChecksumAlgorithm : public RefCountedObject {
public:
    static constexpr std::uint8_t kMaxDigestSize = 16;

    // Appends the digest of the input's content to the output. False when
    // memory is exhausted.
    virtual bool Compute(const Buffer& input, Buffer& output) = 0;
    virtual bool IsReady() const;
    virtual std::uint8_t GetDigestSize() const = 0;
    virtual void OnKeyChanged();

    // Sizes of 0 or above the digest size mean the whole digest.
    void SetChecksumSize(std::uint8_t size);
    // The digest size until a smaller size is set.
    std::uint8_t GetChecksumSize();

    // False when not ready; otherwise appends the (cut) digest of the content.
    bool AppendChecksum(Buffer& buffer);
    // False when not ready or when the buffer is shorter than the checksum.
    // Otherwise the checksum bytes are removed whatever the result, and the
    // result says whether they matched the digest of the rest.
    bool VerifyChecksum(Buffer& buffer);

    // work = input, then work = digest(work) as many times; 0 iterations
    // give the input itself.
    Key DeriveKey(const Buffer& input, std::uint32_t iterations);
    // The text without its terminating zero.
    Key ComputeOverString(const char* text, std::uint32_t iterations);
    // The same as a scheduler job that completes the call context. False when
    // the call cannot start or no scheduler runs; the cache may be null.
    bool CreateDeriveKeyJob(CallContext* call, const Buffer& input, std::uint32_t iterations, Key* outputKey,
                            DerivationCache* cache);
    bool CreateDeriveKeyJobOverString(CallContext* call, const char* text, std::uint32_t iterations, Key* outputKey,
                                      DerivationCache* cache);

private:
    // The digest of the content cut to n bytes.
    bool ComputeTruncated(const Buffer& input, std::uint8_t* out, std::uint8_t n);

    std::uint8_t m_byChecksumSize = 0;
};

class KeyedChecksumAlgorithm : public ChecksumAlgorithm {
public:
    KeyedChecksumAlgorithm(std::uint32_t minimumKeyLength, std::uint32_t maximumKeyLength);

    // Ready when the key's length lies within the limits.
    bool IsReady() const override;
    // False, keeping the old key, when the length lies outside the limits.
    bool SetKey(const Key& key);
    const Key& GetKey() const { return m_key; }
    std::uint32_t GetMinimumKeyLength() const { return m_uiMinKeyLength; }
    std::uint32_t GetMaximumKeyLength() const { return m_uiMaxKeyLength; }

private:
    Key m_key;
    std::uint32_t m_uiMinKeyLength;
    std::uint32_t m_uiMaxKeyLength;
};

// HMAC (RFC 2104) over MD5, with keys of 8 to 64 bytes.
class HMACMD5 : public KeyedChecksumAlgorithm {
public:
    static constexpr std::uint32_t kMinKeyLength = 8;
    static constexpr std::uint32_t kMaxKeyLength = 64;

    HMACMD5();
    ~HMACMD5() override;

    bool Compute(const Buffer& input, Buffer& output) override;
    std::uint8_t GetDigestSize() const override { return MD5::kDigestSize; }
    void OnKeyChanged() override;

private:
    void BuildPads(const std::uint8_t* key, std::uint32_t length);

    std::uint8_t m_abyInnerPad[MD5::kBlockSize];
    std::uint8_t m_abyOuterPad[MD5::kBlockSize];
    // The digests after the pads, so each computation starts past them.
    MD5 m_innerStart;
    MD5 m_outerStart;
};

class MD5Checksum : public ChecksumAlgorithm {
public:
    MD5Checksum();

    bool Compute(const Buffer& input, Buffer& output) override;
    std::uint8_t GetDigestSize() const override { return MD5::kDigestSize; }

    // For the owner, which may share the object between threads.
    CriticalSection& GetLock() { return m_cs; }

private:
    CriticalSection m_cs;
};

}  // namespace net
