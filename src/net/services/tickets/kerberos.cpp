/*
 * Seals and opens blocks under one shared key and lays out the tickets, replies and authenticators
 * that go inside them. On a secure connect, ValidateConnectionRequest opens the ticket with the
 * server's own key, uses the session key found there to open the authenticator, and answers its
 * check value. SetKey has to succeed before Seal or Open does any work. The layout functions
 * handle plain content only, so writing comes before sealing and reading after opening.
 */
#include "net/services/tickets/kerberos.h"

#include <cstring>

namespace net {

namespace {

// Shifting the bytes out makes the order independent of the host: 0x01020304 is stored as 04 03 02
// 01.
void putU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t getU32(const std::uint8_t* p)
{
    // Each byte is widened to unsigned before its shift; as a plain int, a byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

bool appendU32(Buffer& out, std::uint32_t v)
{
    std::uint8_t bytes[4];
    putU32(bytes, v);
    return out.Write(bytes, 4);
}

constexpr std::uint32_t kKey = KerberosAuthentication::kSessionKeySize;

}  // namespace

KerberosAuthentication::KerberosAuthentication() : m_pCipher(new RC4Encryption), m_pChecksum(new HMACMD5) {}

KerberosAuthentication::~KerberosAuthentication()
{
    if (m_pCipher)
        m_pCipher->ReleaseRef();
    if (m_pChecksum)
        m_pChecksum->ReleaseRef();
}

bool KerberosAuthentication::SetKey(const Key& key)
{
    if (!m_pCipher || !m_pChecksum || !m_pCipher->SetKey(key) || !m_pChecksum->SetKey(key))
        return false;
    // Kept only after both algorithms took the key, so after a failed first call HasKey stays
    // false and Seal and Open refuse to run.
    m_key = key;
    return true;
}

bool KerberosAuthentication::Seal(Buffer& buffer)
{
    if (!HasKey() || m_pCipher->Encrypt(buffer) != 0)
        return false;
    // The buffer is already enciphered at this point, so when this fails the caller has to discard
    // it, not seal it again.
    return m_pChecksum->AppendChecksum(buffer);
}

bool KerberosAuthentication::Open(Buffer& buffer)
{
    if (!HasKey() || buffer.GetContentSize() < m_pChecksum->GetDigestSize())
        return false;
    if (!m_pChecksum->VerifyChecksum(buffer))
        return false;
    return m_pCipher->Decrypt(buffer) == 0;
}

bool KerberosAuthentication::ValidateConnectionRequest(BitStream& request, BitStream& answer, const Key& ownKey,
                                                       std::uint32_t* pid, std::uint32_t* cid)
{
    Buffer ticketData(256);
    if (!request.ReadBuffer(ticketData))
        return false;
    Ticket* ticket = new Ticket(ticketData);
    if (!ticket)
        return false;
    bool ok = ticket->Open(ownKey);
    Buffer authenticator(64);
    std::uint32_t who = 0, connection = 0, check = 0;
    if (ok)
        ok = request.ReadBuffer(authenticator);
    if (ok) {
        KerberosAuthentication session;
        // The authenticator must name the principal the ticket was issued to; a ticket for
        // principal 7 with an authenticator naming 8 is refused.
        ok = session.SetKey(ticket->GetSessionKey()) && session.Open(authenticator) &&
             TicketLayout::ReadAuthenticator(authenticator, &who, &connection, &check) &&
             who == ticket->GetRequester();
    }
    // The session key is read from the ticket in the block above, so the ticket can be released
    // only now, and on failure as well.
    ticket->ReleaseRef();
    if (!ok)
        return false;
    // Both outputs may be null. They are written only once every check has passed, but they stay
    // set if writing the answer then fails.
    if (pid)
        *pid = who;
    if (cid)
        *cid = connection;
    // The sum is unsigned and wraps: a check value of 0xFFFFFFFF is answered with 0.
    return TicketLayout::WriteU32(answer, check + 1);
}

namespace TicketLayout {

bool WriteTicketForTarget(Buffer& out, const TicketContents& contents)
{
    if (contents.sessionKey.GetLength() != kKey)
        return false;
    out.Clear();
    return appendU32(out, contents.target) && out.Write(contents.sessionKey.GetData(), kKey) &&
           appendU32(out, contents.requester);
}

bool ReadTicketForTarget(const Buffer& in, TicketContents* contents)
{
    // The size must be exactly 24 bytes: target at offset 0, session key at 4, requester at 20.
    // Longer content is refused too.
    if (in.GetContentSize() != 4 + kKey + 4)
        return false;
    const std::uint8_t* p = in.GetContentPtr();
    contents->target = getU32(p);
    contents->sessionKey.Assign(p + 4, kKey);
    contents->requester = getU32(p + 4 + kKey);
    return true;
}

bool WriteTicketReply(Buffer& out, const Key& sessionKey, std::uint32_t target, const Buffer& ticketForTarget)
{
    if (sessionKey.GetLength() != kKey)
        return false;
    out.Clear();
    // An empty ticket is legal and is written as length 0 with nothing after it, which
    // ReadTicketReply accepts.
    std::uint32_t size = ticketForTarget.GetContentSize();
    return out.Write(sessionKey.GetData(), kKey) && appendU32(out, target) && appendU32(out, size) &&
           (size == 0 || out.Write(ticketForTarget.GetContentPtr(), size));
}

bool ReadTicketReply(const Buffer& in, Key* sessionKey, std::uint32_t* target, Buffer* ticketForTarget)
{
    std::uint32_t size = in.GetContentSize();
    // The fixed part is 16 + 4 + 4 = 24 bytes. Checking it first keeps the length read inside the
    // buffer and the subtraction below from wrapping.
    if (size < kKey + 8)
        return false;
    const std::uint8_t* p = in.GetContentPtr();
    std::uint32_t length = getU32(p + kKey + 4);
    // The stated length must cover the rest exactly: a 64-byte reply has to name 40. The outputs
    // are untouched when it does not.
    if (length != size - (kKey + 8))
        return false;
    sessionKey->Assign(p, kKey);
    *target = getU32(p + kKey);
    ticketForTarget->Clear();
    return length == 0 || ticketForTarget->Write(p + kKey + 8, length, 0);
}

bool WriteAuthenticator(Buffer& out, std::uint32_t pid, std::uint32_t cid, std::uint32_t check)
{
    out.Clear();
    return appendU32(out, pid) && appendU32(out, cid) && appendU32(out, check);
}

bool ReadAuthenticator(const Buffer& in, std::uint32_t* pid, std::uint32_t* cid, std::uint32_t* check)
{
    if (in.GetContentSize() != 12)
        return false;
    const std::uint8_t* p = in.GetContentPtr();
    *pid = getU32(p);
    *cid = getU32(p + 4);
    *check = getU32(p + 8);
    return true;
}

bool WriteU32(BitStream& stream, std::uint32_t value)
{
    std::uint8_t bytes[4];
    putU32(bytes, value);
    return stream.WriteBits(bytes, 32);
}

bool ReadU32(BitStream& stream, std::uint32_t* value)
{
    std::uint8_t bytes[4];
    if (!stream.ReadBits(bytes, 32))
        return false;
    *value = getU32(bytes);
    return true;
}

}  // namespace TicketLayout

Ticket::Ticket(std::uint32_t requester, std::uint32_t target, const Key& sessionKey, const Buffer& data)
    : m_bValid(true), m_pData(Buffer::BufferCopy(data)), m_uiRequester(requester), m_uiTarget(target),
      m_sessionKey(sessionKey)
{
}

Ticket::Ticket(const Buffer& data) : m_pData(Buffer::BufferCopy(data)) {}

Ticket::~Ticket()
{
    if (m_pData)
        m_pData->ReleaseRef();
}

bool Ticket::Open(const Key& targetKey)
{
    if (!m_pData)
        return false;
    // Opening strips the digest and deciphers in place, so it works on a copy. The ticket's own
    // data stays sealed, and a failed call leaves the fields as they were.
    Buffer* copy = Buffer::BufferCopy(*m_pData);
    if (!copy)
        return false;
    KerberosAuthentication cipher;
    TicketContents contents;
    bool ok = cipher.SetKey(targetKey) && cipher.Open(*copy) && TicketLayout::ReadTicketForTarget(*copy, &contents);
    copy->ReleaseRef();
    if (!ok)
        return false;
    m_uiTarget = contents.target;
    m_sessionKey = contents.sessionKey;
    m_uiRequester = contents.requester;
    m_bValid = true;
    return true;
}

}  // namespace net
