// The ticket scheme of the back-end login. Blocks are protected with one key
// for an RC4 cipher and an HMAC-MD5 checksum: sealing enciphers and appends
// the keyed digest of the ciphertext; opening verifies and strips it before
// deciphering. Tickets carry a session key for one target principal.
//
// The layouts inside the sealed blocks are the back end's own (the clients
// only open the ones sealed for them):
//   ticket reply, sealed with the user key:  session key (16 bytes),
//       target principal (u32), u32 length + the ticket for the target
//   ticket for the target, sealed with the target's key:  target principal
//       (u32), session key (16 bytes), requesting principal (u32)
//   authenticator, sealed with the session key:  principal (u32),
//       connection id (u32), check value (u32)
// Numbers are little-endian.
#pragma once

#include <cstdint>

#include "net/crypto/checksum.h"
#include "net/crypto/encryption.h"
#include "net/crypto/key.h"
#include "net/runtime/bit_stream.h"
#include "net/runtime/buffer.h"

namespace net {

class KerberosAuthentication : public RefCountedObject {
public:
    static constexpr std::uint32_t kSessionKeySize = 16;

    KerberosAuthentication();
    ~KerberosAuthentication() override;

    // False for a key the cipher or the checksum cannot take.
    bool SetKey(const Key& key);
    const Key& GetKey() const { return m_key; }
    bool HasKey() const { return !m_key.IsEmpty(); }

    bool Seal(Buffer& buffer);
    // False when the buffer is too short or its digest differs; nothing is
    // deciphered then.
    bool Open(Buffer& buffer);

    // The server side of a secure connect: the request holds the ticket and
    // the sealed authenticator; the answer gets the check value plus 1. The
    // principal and connection id of the authenticator are given back.
    static bool ValidateConnectionRequest(BitStream& request, BitStream& answer, const Key& ownKey,
                                          std::uint32_t* pid, std::uint32_t* cid);

private:
    Key m_key;
    RC4Encryption* m_pCipher;
    HMACMD5* m_pChecksum;
};

// What a ticket for a target carries once opened.
struct TicketContents {
    std::uint32_t target = 0;
    Key sessionKey;
    std::uint32_t requester = 0;
};

namespace TicketLayout {
bool WriteTicketForTarget(Buffer& out, const TicketContents& contents);
bool ReadTicketForTarget(const Buffer& in, TicketContents* contents);
bool WriteTicketReply(Buffer& out, const Key& sessionKey, std::uint32_t target, const Buffer& ticketForTarget);
bool ReadTicketReply(const Buffer& in, Key* sessionKey, std::uint32_t* target, Buffer* ticketForTarget);
bool WriteAuthenticator(Buffer& out, std::uint32_t pid, std::uint32_t cid, std::uint32_t check);
bool ReadAuthenticator(const Buffer& in, std::uint32_t* pid, std::uint32_t* cid, std::uint32_t* check);
bool WriteU32(BitStream& stream, std::uint32_t value);
bool ReadU32(BitStream& stream, std::uint32_t* value);
}  // namespace TicketLayout

class Ticket : public RefCountedObject {
public:
    // A ticket from a reply: valid at once.
    Ticket(std::uint32_t requester, std::uint32_t target, const Key& sessionKey, const Buffer& data);
    // A ticket from its data alone: valid once opened with the target's key.
    explicit Ticket(const Buffer& data);
    ~Ticket() override;

    bool Open(const Key& targetKey);

    bool IsValid() const { return m_bValid; }
    const Buffer& GetData() const { return *m_pData; }
    std::uint32_t GetRequester() const { return m_uiRequester; }
    std::uint32_t GetTarget() const { return m_uiTarget; }
    const Key& GetSessionKey() const { return m_sessionKey; }

private:
    bool m_bValid = false;
    Buffer* m_pData;
    std::uint32_t m_uiRequester = 0;
    std::uint32_t m_uiTarget = 0;
    Key m_sessionKey;
};

}  // namespace net
