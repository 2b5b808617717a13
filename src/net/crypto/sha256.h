// SHA-256, for digests that must not be reversed or forged (the back end's
// record of a device token, the key of a seal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace net {

constexpr std::size_t kSha256Size = 32;

// The digest of the bytes; empty when the library cannot make one.
std::vector<std::uint8_t> Sha256(const void* data, std::size_t size);

}  // namespace net
