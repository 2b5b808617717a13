/*
 * Makes, checks and carries the keyed digest that answers a connection's challenge. Make returns
 * an empty vector on failure and Matches refuses an empty expected value, so a digest that could
 * not be computed matches nothing. Add and Extract hold the record to the same size limits in both
 * directions.
 */
#include "net/services/tickets/challenge_proof.h"

#include <cstring>

#include "net/crypto/checksum.h"
#include "net/crypto/key.h"
#include "net/runtime/buffer.h"
#include "net/runtime/message.h"
#include "net/services/common/wire.h"

namespace net {

std::vector<std::uint8_t> ChallengeProof::Make(const Key& key, const std::vector<std::uint8_t>& challenge)
{
    HMACMD5 hmac;
    Buffer input(static_cast<std::uint32_t>(kChallengeSize + 1));
    Buffer output(64);
    if (challenge.size() != kChallengeSize || !hmac.SetKey(key) ||
        !input.Write(challenge.data(), static_cast<std::uint32_t>(challenge.size()), 0) ||
        !hmac.Compute(input, output) || output.GetContentSize() != kProofSize)
        return {};
    return std::vector<std::uint8_t>(output.GetContentPtr(), output.GetContentPtr() + kProofSize);
}

bool ChallengeProof::Matches(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& proof)
{
    if (expected.empty() || proof.size() != expected.size())
        return false;
    // Differences are gathered by OR, so later equal bytes cannot clear an earlier one: 0x41
    // against 0x40 leaves 0x01 to the end.
    std::uint8_t differ = 0;
    for (std::size_t i = 0; i < proof.size(); ++i)
        differ |= static_cast<std::uint8_t>(proof[i] ^ expected[i]);
    return differ == 0;
}

bool ChallengeProof::IsAKindOf(const char* name) const
{
    return name && m_strType == name;
}

bool ChallengeProof::Add(Message& message) const
{
    return !m_bytes.empty() && m_bytes.size() <= kMaxBytes &&
           message.AppendBytes(m_bytes.data(), static_cast<std::uint32_t>(m_bytes.size()));
}

bool ChallengeProof::Extract(Message& message)
{
    const std::uint32_t size = wire::Remaining(message);
    // The size is what the sender left in the message, so it is bounded before it decides an
    // allocation.
    if (size == 0 || size > kMaxBytes)
        return false;
    m_bytes.assign(size, 0);
    return message.ExtractU8Array(m_bytes.data(), size);
}

}  // namespace net
