// What a login sends to prove the account key, and what it gets back.
//
// Any answer sealed with a key that a guessed password gives lets whoever
// holds it test guesses at leisure, as fast as it can hash. So the back end
// gives nothing sealed with a player's key to a login that did not prove
// the key first, and the proof itself gives a listener nothing either:
//
// - The connect to the authentication port asks for a challenge (it carries
//   kChallengeRequest); the answer is 16 random bytes drawn for that
//   connection and the back end's public key (WriteChallenge).
// - The login (10/2) carries a "LoginProof" record: sealed to that key
//   (PublicSeal), the proof (HMAC-MD5 of the challenge under the account key,
//   MD5 applied 65,000 times over the password), a secret of 16 random bytes
//   and the device's token for the account when it has one.
// - The back end seals what it answers a proven login with (the login's
//   ticket data, the tickets it asks for after) with AnswerKey: the user key
//   and the secret together, which no listener has. The login's ticket data
//   carries the device token to keep in the place of a ticket.
//
// A challenge serves one login. A refused try's text names its wait.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/services/tickets/challenge_proof.h"
#include "net/services/tickets/public_seal.h"

namespace net {

class BitStream;
class Key;

struct LoginProofContents {
    std::vector<std::uint8_t> proof;
    std::vector<std::uint8_t> secret;
    // Empty: the device holds none.
    std::vector<std::uint8_t> deviceToken;
};

// What a login knows of the back end and of this device, and what it
// learns. The caller fills the first two; the login the others.
struct LoginTrust {
    // The back end's key the proof is sealed to; empty: the key the
    // connect's answer names (the caller may pin it after the login).
    std::vector<std::uint8_t> pinnedKey;
    // The token this device holds for the account; after a login, the one
    // the back end gave to keep (empty when it gave none).
    std::vector<std::uint8_t> deviceToken;
    // The key the proof was sealed to.
    std::vector<std::uint8_t> serverKey;
    // A try refused for its wait: the seconds the back end named.
    std::uint32_t waitSeconds = 0;
};

class LoginProof {
public:
    static constexpr const char* kTypeName = ChallengeProof::kLoginType;
    static constexpr std::uint32_t kChallengeRequest = 1;
    static constexpr std::size_t kChallengeSize = ChallengeProof::kChallengeSize;
    static constexpr std::size_t kSecretSize = 16;
    static constexpr std::size_t kTokenSize = 32;

    // The proof of the account key for the challenge, a fresh secret and the
    // token; false when no proof or random secret can be made, or the token
    // is not one the back end gives.
    static bool Make(const Key& accountKey, const std::vector<std::uint8_t>& challenge,
                     const std::vector<std::uint8_t>& deviceToken, LoginProofContents* out);
    // Sealed to the back end's public key; empty when it cannot be.
    static std::vector<std::uint8_t> Seal(const std::vector<std::uint8_t>& serverKey,
                                          const LoginProofContents& contents);
    // False for a block not sealed to the receiver's key, changed on the
    // way, or of another layout.
    static bool Open(const PublicSeal::Receiver& receiver, const std::vector<std::uint8_t>& sealed,
                     LoginProofContents* contents);
    // HMAC-MD5 of the secret under the user key.
    static Key AnswerKey(const Key& userKey, const std::vector<std::uint8_t>& secret);

    // The connect's answer: the challenge, then the public key, each as a
    // buffer of the bit stream.
    static bool WriteChallenge(BitStream& out, const std::vector<std::uint8_t>& challenge,
                               const std::vector<std::uint8_t>& serverKey);
    // Empty challenge for an answer that carries none; empty key for an
    // answer without one (a back end that seals nothing to a key).
    static void ReadChallenge(BitStream& in, std::vector<std::uint8_t>* challenge,
                              std::vector<std::uint8_t>* serverKey);

    // ";wait=N" after a refused login's text: N seconds until the next try is
    // taken, rounded up.
    static std::string WaitText(std::int64_t waitMs);
    // The seconds such a text names; 0 for a text that names none.
    static std::uint32_t WaitSeconds(const char* text);
};

}  // namespace net
