// The user key: MD5 applied 65,000 + (principal id mod 1,024) times over the
// password text. Iterated hashing composes, so the back end keeps the key of
// the first 65,000 iterations and finishes it with the principal's share.
#pragma once

#include <cstdint>

#include "net/crypto/key.h"

namespace net {

class CallContext;

class MD5KeyDerivation {
public:
    static constexpr std::uint32_t kBaseIterations = 65000;
    static constexpr std::uint32_t kModulus = 1024;

    static std::uint32_t IterationsFor(std::uint32_t pid) { return kBaseIterations + pid % kModulus; }

    // With a call context the work runs as a job that completes the context
    // (which it starts); false when it cannot start. Without one the key is
    // derived at once.
    static bool DeriveKeyFromString(CallContext* call, std::uint32_t pid, const char* text, Key* out);
    static bool DeriveKeyFromStringDefault(CallContext* call, const char* text, Key* out);
    // Further (pid mod 1,024) iterations over the bytes of a key.
    static bool DeriveKeyFromKey(CallContext* call, std::uint32_t pid, const Key& key, Key* out);
};

}  // namespace net
