/*
 * Hashes a byte range in one OpenSSL call; a failure or an unexpected digest length comes back as
 * empty.
 */
#include "net/crypto/sha256.h"

#include <openssl/evp.h>

namespace net {

std::vector<std::uint8_t> Sha256(const void* data, std::size_t size)
{
    std::vector<std::uint8_t> digest(kSha256Size);
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != kSha256Size)
        return {};
    return digest;
}

}  // namespace net
