// The signature every PRUDP packet from a peer must carry: the first four
// bytes of an HMAC-MD5 over the peer's IPv4 address and port, under a key
// that is secret to this run of the process.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "net/crypto/checksum.h"
#include "net/crypto/key.h"
#include "net/runtime/critical_section.h"

namespace net {

class TransportSignatureGenerator {
public:
    // Signatures are cached per peer; the cache is emptied when it holds this
    // many, so a flood of peers cannot grow it.
    static constexpr std::size_t kCacheLimit = 1024;

    // Keyed with 16 bytes of the operating system's random source, so
    // signatures cannot be predicted from outside.
    TransportSignatureGenerator();
    // Keyed with the given key (8 to 64 bytes; any other length leaves the
    // generator unkeyed, giving signature 0 for everyone).
    explicit TransportSignatureGenerator(const Key& key);
    TransportSignatureGenerator(const TransportSignatureGenerator&) = delete;
    TransportSignatureGenerator& operator=(const TransportSignatureGenerator&) = delete;

    // Address and port in host order. The 6 input bytes are the address's
    // four bytes, least significant first, then the port's two.
    std::uint32_t ComputeSignature(std::uint32_t address, std::uint16_t port);
    bool IsKeyed() const { return m_bKeyed; }

private:
    std::uint32_t Compute(std::uint32_t address, std::uint16_t port);

    CriticalSection m_cs{kLockLevelLeaf};
    HMACMD5 m_hmac;
    bool m_bKeyed = false;
    std::unordered_map<std::uint64_t, std::uint32_t> m_cache;
};

}  // namespace net
