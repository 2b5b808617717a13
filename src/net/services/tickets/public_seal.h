// Sealing a short secret to a receiver's public key, so that only the holder
// of the private key opens it: an X25519 key pair made for each seal, the
// shared key hashed with both public keys (SHA-256), and the block protected
// as the tickets are (RC4 and HMAC-MD5). A sealed block is the sender's
// public key (32 bytes), the enciphered bytes, then the 16-byte digest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace net {

class PublicSeal {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kDigestSize = 16;
    static constexpr std::size_t kOverhead = kKeySize + kDigestSize;

    // The public key of a private key of 32 bytes; empty when it cannot be made.
    static std::vector<std::uint8_t> PublicKeyOf(const std::vector<std::uint8_t>& privateKey);
    // Empty when the receiver's key is not a usable public key.
    static std::vector<std::uint8_t> Seal(const std::vector<std::uint8_t>& receiverPublic,
                                          const std::vector<std::uint8_t>& plain);
    // False when the block is short, was sealed to another key or changed.
    static bool Open(const std::vector<std::uint8_t>& privateKey, const std::vector<std::uint8_t>& sealed,
                     std::vector<std::uint8_t>* plain);

    // A receiver's private key made ready once (making it costs as much as
    // the opening itself), for a server that opens many blocks.
    class Receiver {
    public:
        explicit Receiver(const std::vector<std::uint8_t>& privateKey);
        ~Receiver();
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;

        // Empty when the private key was unusable.
        const std::vector<std::uint8_t>& GetPublicKey() const { return m_public; }
        bool Open(const std::vector<std::uint8_t>& sealed, std::vector<std::uint8_t>* plain) const;

    private:
        void* m_pKey = nullptr;
        std::vector<std::uint8_t> m_public;
    };

    // How the back end names its public key in a login answer's text:
    // "seal=" and 64 lowercase hexadecimal digits.
    static std::string KeyText(const std::vector<std::uint8_t>& publicKey);
    // The key of such a text; empty for any other text.
    static std::vector<std::uint8_t> KeyFromText(const char* text);
};

}  // namespace net
