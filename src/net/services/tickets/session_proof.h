// The proof that a secure connection is held by the holder of its session
// key. A secure connect is a bearer token: one who holds it back on the way
// and sends it first is accepted like the player. So the back end answers a
// connect with the check value plus 1 and then a challenge of its own for
// that connection; the station's first call on it, the registration of its
// URLs (11/4), carries this record: HMAC-MD5 of the challenge under the
// session key, which only the ticket's holder can make. Until then the
// connection can do nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "net/services/common/typed_record.h"

namespace net {

class Key;

class SessionProof : public TypedRecord {
public:
    static constexpr const char* kTypeName = "SessionProof";
    static constexpr std::size_t kChallengeSize = 16;
    static constexpr std::size_t kProofSize = 16;

    SessionProof() = default;
    explicit SessionProof(std::vector<std::uint8_t> proof) : m_proof(std::move(proof)) {}

    // HMAC-MD5 of the challenge under the session key; empty for a challenge
    // of another size or a key HMAC-MD5 does not take.
    static std::vector<std::uint8_t> Make(const Key& sessionKey, const std::vector<std::uint8_t>& challenge);

    TypedRecord* CreateInstance() const override { return new SessionProof; }
    String GetTypeName() const override { return String(kTypeName); }
    bool IsAKindOf(const char* name) const override;
    // The proof's bytes as they are.
    bool Add(Message& message) const override;
    bool Extract(Message& message) override;

    const std::vector<std::uint8_t>& GetProof() const { return m_proof; }

private:
    std::vector<std::uint8_t> m_proof;
};

}  // namespace net
