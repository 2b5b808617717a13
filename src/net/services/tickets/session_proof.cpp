/*
 * Computes the HMAC-MD5 of a connection's challenge under a session key and carries the 16 bytes
 * in a message. One side builds the record from the computed bytes and appends it; the other
 * extracts it and reads the proof back.
 */
#include "net/services/tickets/session_proof.h"

#include <cstring>

#include "net/crypto/checksum.h"
#include "net/crypto/key.h"
#include "net/runtime/buffer.h"
#include "net/runtime/message.h"

namespace net {

std::vector<std::uint8_t> SessionProof::Make(const Key& sessionKey, const std::vector<std::uint8_t>& challenge)
{
    HMACMD5 hmac;
    Buffer input(static_cast<std::uint32_t>(kChallengeSize + 1));
    Buffer output(64);
    if (challenge.size() != kChallengeSize || !hmac.SetKey(sessionKey) ||
        !input.Write(challenge.data(), static_cast<std::uint32_t>(challenge.size()), 0) ||
        !hmac.Compute(input, output) || output.GetContentSize() != kProofSize)
        return {};
    return std::vector<std::uint8_t>(output.GetContentPtr(), output.GetContentPtr() + kProofSize);
}

bool SessionProof::IsAKindOf(const char* name) const
{
    return name && std::strcmp(name, kTypeName) == 0;
}

bool SessionProof::Add(Message& message) const
{
    return m_proof.size() == kProofSize && message.AppendBytes(m_proof.data(), kProofSize);
}

bool SessionProof::Extract(Message& message)
{
    // Sized first, since the extraction writes through the pointer. After a failed read 16 bytes
    // remain here, so only the return value tells.
    m_proof.assign(kProofSize, 0);
    return message.ExtractU8Array(m_proof.data(), kProofSize);
}

}  // namespace net
