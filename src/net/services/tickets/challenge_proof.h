// The proof that whoever sits on a connection holds a key: HMAC-MD5 of a
// challenge the back end drew for that connection, under the key, so a proof
// made for one connection proves no other. Two records carry one on the
// wire, as extra data of the first call: "SessionProof" (11/4, the ticket's
// session key, which only the ticket's holder has) and "LoginProof" (10/2,
// the account key; that one travels sealed to the back end's key, see
// login_proof.h). The record keeps its bytes as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/services/common/typed_record.h"

namespace net {

class Key;

class ChallengeProof : public TypedRecord {
public:
    static constexpr const char* kSessionType = "SessionProof";
    static constexpr const char* kLoginType = "LoginProof";
    static constexpr std::size_t kChallengeSize = 16;
    static constexpr std::size_t kProofSize = 16;
    // No record the back end reads is longer (a sealed login proof is 112
    // bytes).
    static constexpr std::size_t kMaxBytes = 256;

    ChallengeProof(const char* typeName, std::vector<std::uint8_t> bytes)
        : m_strType(typeName ? typeName : ""), m_bytes(std::move(bytes))
    {
    }

    // HMAC-MD5 of the challenge under the key; empty for a challenge of
    // another size or a key HMAC-MD5 does not take.
    static std::vector<std::uint8_t> Make(const Key& key, const std::vector<std::uint8_t>& challenge);
    // Whether the proof is the expected one (neither empty); the comparison
    // takes as long whatever the bytes, so a guesser learns nothing from the
    // time an answer takes.
    static bool Matches(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& proof);

    TypedRecord* CreateInstance() const override { return new ChallengeProof(m_strType.c_str(), {}); }
    String GetTypeName() const override { return String(m_strType.c_str()); }
    bool IsAKindOf(const char* name) const override;
    bool Add(Message& message) const override;
    // Reads what is left of the message: the holder has cut it to the
    // record's byte count.
    bool Extract(Message& message) override;

    const std::vector<std::uint8_t>& GetBytes() const { return m_bytes; }

private:
    std::string m_strType;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace net
