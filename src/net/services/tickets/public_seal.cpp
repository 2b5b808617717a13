/*
 * Seals a byte string to an X25519 public key and opens it again. Sealing draws a fresh key pair,
 * agrees on a secret with the receiver's key, hashes that into a cipher key and puts the fresh
 * public key in front of the enciphered block. Opening takes that public key from the front and
 * reaches the same cipher key from its own private key. Both directions go through one derivation,
 * so the order of its hash input is part of the format. Failures come back as an empty vector, a
 * null pointer or false.
 */
#include "net/services/tickets/public_seal.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "net/crypto/key.h"
#include "net/crypto/sha256.h"
#include "net/runtime/buffer.h"
#include "net/services/tickets/kerberos.h"

namespace net {

namespace {

constexpr const char* kTextPrefix = "seal=";

struct PKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PKeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;
using PKeyContext = std::unique_ptr<EVP_PKEY_CTX, PKeyContextFree>;

PKey privateKey(const std::vector<std::uint8_t>& bytes)
{
    // A key of another length ends here as null, which publicBytes turns into an empty vector, so
    // callers can chain the two without a check between them.
    if (bytes.size() != PublicSeal::kKeySize)
        return nullptr;
    return PKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes.data(), bytes.size()));
}

std::vector<std::uint8_t> publicBytes(EVP_PKEY* key)
{
    std::vector<std::uint8_t> out(PublicSeal::kKeySize);
    // Goes in as the room and comes back as the bytes written; the comparison below refuses a key
    // that does not fill all 32.
    std::size_t length = out.size();
    if (!key || EVP_PKEY_get_raw_public_key(key, out.data(), &length) != 1 || length != out.size())
        return {};
    return out;
}

// SHA-256 of the shared secret and both public keys; empty when the peer's
// key is unusable (a low-order point gives an all-zero secret, which the
// derivation refuses).
std::vector<std::uint8_t> sealKey(EVP_PKEY* own, const std::uint8_t* peerPublic, const std::uint8_t* senderPublic,
                                  const std::uint8_t* receiverPublic)
{
    // Reads 32 bytes from a bare pointer, so the callers check the sizes first: Seal the
    // receiver's key, Receiver::Open the whole block.
    PKey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublic, PublicSeal::kKeySize));
    // A peer key that could not be made leaves the context null, and the condition below stops
    // there before any derive call.
    PKeyContext context(peer ? EVP_PKEY_CTX_new(own, nullptr) : nullptr);
    std::uint8_t shared[PublicSeal::kKeySize];
    std::size_t length = sizeof shared;
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(context.get(), shared, &length) != 1 || length != sizeof shared)
        return {};
    // 96 bytes: the secret at 0, the sender's public key at 32, the receiver's at 64. Sealer and
    // opener must fill it alike; swapping two parts gives another cipher key and the digest no
    // longer matches.
    std::uint8_t input[3 * PublicSeal::kKeySize];
    std::memcpy(input, shared, PublicSeal::kKeySize);
    std::memcpy(input + PublicSeal::kKeySize, senderPublic, PublicSeal::kKeySize);
    std::memcpy(input + 2 * PublicSeal::kKeySize, receiverPublic, PublicSeal::kKeySize);
    std::vector<std::uint8_t> key = Sha256(input, sizeof input);
    std::memset(shared, 0, sizeof shared);
    std::memset(input, 0, sizeof input);
    return key;
}

}  // namespace

std::vector<std::uint8_t> PublicSeal::PublicKeyOf(const std::vector<std::uint8_t>& privateBytes)
{
    PKey key = privateKey(privateBytes);
    return publicBytes(key.get());
}

std::vector<std::uint8_t> PublicSeal::Seal(const std::vector<std::uint8_t>& receiverPublic,
                                           const std::vector<std::uint8_t>& plain)
{
    if (receiverPublic.size() != kKeySize)
        return {};
    Key seed = Key::GenerateRandom(kKeySize);
    if (seed.GetLength() != kKeySize)
        return {};
    // This pair serves one seal only. Its public half travels in the output; its private half is
    // freed on return and is not handed to the caller.
    PKey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, seed.GetData(), kKeySize));
    std::memset(seed.GetData(), 0, kKeySize);
    std::vector<std::uint8_t> ownPublic = publicBytes(own.get());
    if (ownPublic.empty())
        return {};
    std::vector<std::uint8_t> key = sealKey(own.get(), receiverPublic.data(), ownPublic.data(), receiverPublic.data());
    Buffer block(static_cast<std::uint32_t>(plain.size() + kDigestSize + 1));
    KerberosAuthentication cipher;
    // An empty plain skips the write and is sealed as a block without content. The result is then
    // 48 bytes, the shortest that Receiver::Open accepts.
    if (key.empty() || (!plain.empty() && !block.Write(plain.data(), static_cast<std::uint32_t>(plain.size()), 0)) ||
        !cipher.SetKey(Key(key.data(), static_cast<std::uint32_t>(key.size()))) || !cipher.Seal(block))
        return {};
    // The clear public key goes first: a 20-byte plain gives 32 + 20 + 16 = 68 bytes.
    std::vector<std::uint8_t> out = ownPublic;
    out.insert(out.end(), block.GetContentPtr(), block.GetContentPtr() + block.GetContentSize());
    return out;
}

bool PublicSeal::Open(const std::vector<std::uint8_t>& privateBytes, const std::vector<std::uint8_t>& sealed,
                      std::vector<std::uint8_t>* plain)
{
    return Receiver(privateBytes).Open(sealed, plain);
}

PublicSeal::Receiver::Receiver(const std::vector<std::uint8_t>& privateBytes)
{
    PKey key = privateKey(privateBytes);
    m_public = publicBytes(key.get());
    // The key is kept only when its public half could be read, so a non-null m_pKey means that
    // m_public holds 32 bytes, as Open relies on. The destructor frees what is released here.
    if (!m_public.empty())
        m_pKey = key.release();
}

PublicSeal::Receiver::~Receiver()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_pKey));
}

bool PublicSeal::Receiver::Open(const std::vector<std::uint8_t>& sealed, std::vector<std::uint8_t>* plain) const
{
    // Guarantees the 32 bytes that sealKey reads and keeps the subtraction below from wrapping.
    if (sealed.size() < kOverhead || !m_pKey)
        return false;
    // The block's first 32 bytes serve twice: as the peer to agree with and as the sender's key in
    // the hash.
    std::vector<std::uint8_t> key =
        sealKey(static_cast<EVP_PKEY*>(m_pKey), sealed.data(), sealed.data(), m_public.data());
    const std::uint32_t size = static_cast<std::uint32_t>(sealed.size() - kKeySize);
    Buffer block(size + 1);
    KerberosAuthentication cipher;
    if (key.empty() || !block.Write(sealed.data() + kKeySize, size, 0) ||
        !cipher.SetKey(Key(key.data(), static_cast<std::uint32_t>(key.size()))) || !cipher.Open(block))
        return false;
    // Written only after the cipher has accepted the block, so a failed open leaves the caller's
    // vector as it was.
    plain->assign(block.GetContentPtr(), block.GetContentPtr() + block.GetContentSize());
    return true;
}

std::string PublicSeal::KeyText(const std::vector<std::uint8_t>& publicKey)
{
    static const char* digits = "0123456789abcdef";
    std::string text = kTextPrefix;
    for (std::uint8_t byte : publicKey) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::vector<std::uint8_t> PublicSeal::KeyFromText(const char* text)
{
    const std::size_t prefix = std::strlen(kTextPrefix);
    // The length must be exactly 5 + 64 = 69 characters. The loop below steps by two and stops at
    // the terminator, so an odd count would carry it past the end.
    if (!text || std::strncmp(text, kTextPrefix, prefix) != 0 || std::strlen(text) != prefix + 2 * kKeySize)
        return {};
    std::vector<std::uint8_t> key;
    for (const char* c = text + prefix; *c; c += 2) {
        // Takes lowercase digits only, as KeyText writes them; "3f" becomes 3 * 16 + 15 = 63, and
        // an uppercase "3F" is refused.
        auto digit = [](char d) { return d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10 : -1; };
        int high = digit(c[0]), low = digit(c[1]);
        if (high < 0 || low < 0)
            return {};
        key.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return key;
}

}  // namespace net
