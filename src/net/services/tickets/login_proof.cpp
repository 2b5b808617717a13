#include "net/services/tickets/login_proof.h"

#include <cstring>

#include "net/crypto/checksum.h"
#include "net/crypto/key.h"
#include "net/runtime/buffer.h"
#include "net/runtime/message.h"

namespace net {

std::vector<std::uint8_t> LoginProof::Make(const Key& accountKey, const std::vector<std::uint8_t>& challenge)
{
    HMACMD5 hmac;
    Buffer input(static_cast<std::uint32_t>(kChallengeSize + 1));
    Buffer output(64);
    if (challenge.size() != kChallengeSize || !hmac.SetKey(accountKey) ||
        !input.Write(challenge.data(), static_cast<std::uint32_t>(challenge.size()), 0) ||
        !hmac.Compute(input, output) || output.GetContentSize() != kProofSize)
        return {};
    return std::vector<std::uint8_t>(output.GetContentPtr(), output.GetContentPtr() + kProofSize);
}

bool LoginProof::Check(const Key& accountKey, const std::vector<std::uint8_t>& challenge,
                       const std::vector<std::uint8_t>& proof)
{
    const std::vector<std::uint8_t> expected = Make(accountKey, challenge);
    if (expected.empty() || proof.size() != expected.size())
        return false;
    std::uint8_t differ = 0;
    for (std::size_t i = 0; i < proof.size(); ++i)
        differ |= static_cast<std::uint8_t>(proof[i] ^ expected[i]);
    return differ == 0;
}

bool LoginProof::IsAKindOf(const char* name) const
{
    return name && std::strcmp(name, kTypeName) == 0;
}

bool LoginProof::Add(Message& message) const
{
    return m_proof.size() == kProofSize && message.AppendBytes(m_proof.data(), kProofSize);
}

bool LoginProof::Extract(Message& message)
{
    m_proof.assign(kProofSize, 0);
    return message.ExtractU8Array(m_proof.data(), kProofSize);
}

}  // namespace net
