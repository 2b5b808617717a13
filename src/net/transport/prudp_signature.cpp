/*
 * Derives a peer's 32-bit signature from a keyed hash of its address and port and remembers it per
 * peer. The lock covers both the cache and the shared hash object. Without a usable key the result
 * is 0.
 */
#include "net/transport/prudp_signature.h"

#include "net/runtime/buffer.h"

namespace net {

TransportSignatureGenerator::TransportSignatureGenerator() : TransportSignatureGenerator(Key::GenerateRandom(16)) {}

TransportSignatureGenerator::TransportSignatureGenerator(const Key& key)
{
    m_bKeyed = m_hmac.SetKey(key) && m_hmac.IsReady();
}

std::uint32_t TransportSignatureGenerator::ComputeSignature(std::uint32_t address, std::uint16_t port)
{
    if (!m_bKeyed)
        return 0;
    // The address sits above the 16 port bits, so two peers cannot share a key: 0x7F000001 with
    // port 0x1234 gives 0x7F0000011234.
    std::uint64_t peer = std::uint64_t{address} << 16 | port;
    ScopedCS guard(m_cs);
    auto it = m_cache.find(peer);
    if (it != m_cache.end())
        return it->second;
    std::uint32_t signature = Compute(address, port);
    // Emptying the whole cache costs only recomputation, since the same key and peer give the same
    // signature again.
    if (m_cache.size() >= kCacheLimit)
        m_cache.clear();
    m_cache.emplace(peer, signature);
    return signature;
}

std::uint32_t TransportSignatureGenerator::Compute(std::uint32_t address, std::uint16_t port)
{
    std::uint8_t bytes[6] = {static_cast<std::uint8_t>(address),       static_cast<std::uint8_t>(address >> 8),
                             static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24),
                             static_cast<std::uint8_t>(port),          static_cast<std::uint8_t>(port >> 8)};
    Buffer input(sizeof bytes);
    Buffer digest(16);
    if (!input.Write(bytes, sizeof bytes, 0) || !m_hmac.Compute(input, digest) || digest.GetContentSize() < 4)
        return 0;
    const std::uint8_t* d = digest.GetContentPtr();
    return std::uint32_t{d[0]} | std::uint32_t{d[1]} << 8 | std::uint32_t{d[2]} << 16 | std::uint32_t{d[3]} << 24;
}

}  // namespace net
