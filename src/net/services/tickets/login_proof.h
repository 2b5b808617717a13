// The proof a login carries that its sender knows the account's key. Any
// ticket sealed with a player's key lets whoever holds it test password
// guesses at leisure, so the back end gives one only to a login that proves
// the key first. Its connect to the authentication port asks for a challenge
// (the connect carries kChallengeRequest); the back end answers it with 16
// random bytes of its own for that connection, and the login (10/2) carries
// this record as its extra data: HMAC-MD5 of the challenge under the
// account key, MD5 applied 65,000 times over the password (what the back end
// keeps). A challenge serves one login.
#pragma once

#include <cstdint>
#include <vector>

#include "net/services/common/typed_record.h"

namespace net {

class Key;

class LoginProof : public TypedRecord {
public:
    static constexpr const char* kTypeName = "LoginProof";
    static constexpr std::size_t kChallengeSize = 16;
    static constexpr std::size_t kProofSize = 16;
    // What the connect to the authentication port carries to ask for a
    // challenge (a u32 of the connect's bit stream).
    static constexpr std::uint32_t kChallengeRequest = 1;

    LoginProof() = default;
    explicit LoginProof(std::vector<std::uint8_t> proof) : m_proof(std::move(proof)) {}

    // HMAC-MD5 of the challenge under the account key; empty for a challenge
    // of another size or a key HMAC-MD5 does not take.
    static std::vector<std::uint8_t> Make(const Key& accountKey, const std::vector<std::uint8_t>& challenge);
    // Whether the proof is the one the key makes of the challenge; the
    // comparison takes as long whatever the bytes.
    static bool Check(const Key& accountKey, const std::vector<std::uint8_t>& challenge,
                      const std::vector<std::uint8_t>& proof);

    TypedRecord* CreateInstance() const override { return new LoginProof; }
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
