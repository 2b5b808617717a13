/*
 * Builds, seals and opens what a login sends to prove its key, and codes the challenge before it
 * and the wait text of a refusal. A login takes the challenge from ReadChallenge through Make to
 * Seal; the back end uses Open, and both sides then get the same AnswerKey from the secret. The
 * sealed block has no length fields, so Seal and Open must agree on the order and size of its
 * parts.
 */
#include "net/services/tickets/login_proof.h"

#include <cstdlib>
#include <cstring>

#include "net/crypto/checksum.h"
#include "net/crypto/key.h"
#include "net/runtime/bit_stream.h"
#include "net/runtime/buffer.h"

namespace net {

namespace {

constexpr const char* kWaitMark = ";wait=";
// A wait is never named longer than this (a day): a longer figure is no
// back end's.
constexpr std::uint32_t kLongestWaitSeconds = 24 * 3600;

std::vector<std::uint8_t> bytesOf(const Buffer& buffer)
{
    return std::vector<std::uint8_t>(buffer.GetContentPtr(), buffer.GetContentPtr() + buffer.GetContentSize());
}

}  // namespace

bool LoginProof::Make(const Key& accountKey, const std::vector<std::uint8_t>& challenge,
                      const std::vector<std::uint8_t>& deviceToken, LoginProofContents* out)
{
    if (!deviceToken.empty() && deviceToken.size() != kTokenSize)
        return false;
    Key secret = Key::GenerateRandom(kSecretSize);
    out->proof = ChallengeProof::Make(accountKey, challenge);
    out->secret.assign(secret.GetData(), secret.GetData() + secret.GetLength());
    out->deviceToken = deviceToken;
    // A proof that could not be made is empty. The output has been written by now even when the
    // result is false, and must not be used then.
    return !out->proof.empty() && out->secret.size() == kSecretSize;
}

std::vector<std::uint8_t> LoginProof::Seal(const std::vector<std::uint8_t>& serverKey,
                                           const LoginProofContents& contents)
{
    if (contents.proof.size() != ChallengeProof::kProofSize || contents.secret.size() != kSecretSize ||
        (!contents.deviceToken.empty() && contents.deviceToken.size() != kTokenSize))
        return {};
    // The parts are joined as proof, secret, token: 16 + 16 = 32 bytes, or 64 with a token.
    std::vector<std::uint8_t> plain = contents.proof;
    plain.insert(plain.end(), contents.secret.begin(), contents.secret.end());
    plain.insert(plain.end(), contents.deviceToken.begin(), contents.deviceToken.end());
    std::vector<std::uint8_t> sealed = PublicSeal::Seal(serverKey, plain);
    std::fill(plain.begin(), plain.end(), 0);
    return sealed;
}

bool LoginProof::Open(const PublicSeal::Receiver& receiver, const std::vector<std::uint8_t>& sealed,
                      LoginProofContents* contents)
{
    constexpr std::size_t kBare = ChallengeProof::kProofSize + kSecretSize;
    std::vector<std::uint8_t> plain;
    // Length alone tells whether a token is present: 32 bytes without, 64 with, and anything else,
    // such as 48, is refused.
    if (!receiver.Open(sealed, &plain) ||
        (plain.size() != kBare && plain.size() != kBare + kTokenSize))
        return false;
    const auto proofEnd = plain.begin() + ChallengeProof::kProofSize;
    contents->proof.assign(plain.begin(), proofEnd);
    contents->secret.assign(proofEnd, proofEnd + kSecretSize);
    // For a 32-byte block this range is empty, which gives the empty vector that stands for no
    // token.
    contents->deviceToken.assign(proofEnd + kSecretSize, plain.end());
    std::fill(plain.begin(), plain.end(), 0);
    return true;
}

Key LoginProof::AnswerKey(const Key& userKey, const std::vector<std::uint8_t>& secret)
{
    HMACMD5 hmac;
    Buffer input(static_cast<std::uint32_t>(kSecretSize + 1));
    Buffer output(64);
    // The user key is the HMAC key and the secret its message. Failure shows only as an empty key,
    // so callers have to test for that before sealing with it.
    if (secret.size() != kSecretSize || !hmac.SetKey(userKey) ||
        !input.Write(secret.data(), static_cast<std::uint32_t>(secret.size()), 0) || !hmac.Compute(input, output))
        return Key();
    return Key(output.GetContentPtr(), output.GetContentSize());
}

bool LoginProof::WriteChallenge(BitStream& out, const std::vector<std::uint8_t>& challenge,
                                const std::vector<std::uint8_t>& serverKey)
{
    Buffer first(64), second(64);
    // An empty public key is no error: the challenge is written alone, and ReadChallenge then
    // leaves its key output empty.
    return challenge.size() == kChallengeSize &&
           first.Write(challenge.data(), static_cast<std::uint32_t>(challenge.size()), 0) && out.WriteBuffer(first) &&
           (serverKey.empty() ||
            (second.Write(serverKey.data(), static_cast<std::uint32_t>(serverKey.size()), 0) &&
             out.WriteBuffer(second)));
}

void LoginProof::ReadChallenge(BitStream& in, std::vector<std::uint8_t>* challenge,
                               std::vector<std::uint8_t>* serverKey)
{
    // Nothing is returned, so emptiness is the only sign of failure; clearing first keeps values
    // of an earlier call from passing as this answer's.
    challenge->clear();
    serverKey->clear();
    Buffer first(64), second(64);
    if (!in.ReadBuffer(first) || first.GetContentSize() != kChallengeSize)
        return;
    *challenge = bytesOf(first);
    // A missing key or one of another size leaves the key empty, while the challenge already read
    // is kept.
    if (in.ReadBuffer(second) && second.GetContentSize() == PublicSeal::kKeySize)
        *serverKey = bytesOf(second);
}

std::string LoginProof::WaitText(std::int64_t waitMs)
{
    // Adding 999 rounds up: 1 ms and 1,000 ms both give 1 second, 1,001 ms gives 2. A zero or
    // negative wait gives 0.
    const std::int64_t seconds = waitMs <= 0 ? 0 : (waitMs + 999) / 1000;
    return kWaitMark + std::to_string(seconds);
}

std::uint32_t LoginProof::WaitSeconds(const char* text)
{
    const char* mark = text ? std::strstr(text, kWaitMark) : nullptr;
    if (!mark)
        return 0;
    const char* digits = mark + std::strlen(kWaitMark);
    char* end = nullptr;
    const unsigned long seconds = std::strtoul(digits, &end, 10);
    // The number must end the text: ";wait=30" gives 30, while ";wait=", ";wait=30s" and
    // ";wait=86401" give 0. On overflow strtoul returns its largest value, which the limit turns
    // into 0 as well.
    if (end == digits || *end != '\0' || seconds > kLongestWaitSeconds)
        return 0;
    return static_cast<std::uint32_t>(seconds);
}

}  // namespace net
