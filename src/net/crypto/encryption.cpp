/*
 * Holds the key handling shared by the ciphers and the RC4 cipher built on it. SetKey checks the
 * length, stores the key and calls OnKeyChanged, where RC4 prepares a keyed stream once. Each
 * later call runs a copy of that stream over the data, under the lock that also guards rekeying.
 */
#include "net/crypto/encryption.h"

#include <cstring>
#include <utility>

#include "net/runtime/buffer.h"

namespace net {

namespace {

// Any five characters serve; every user of the cipher sets its own key.
constexpr char kDefaultKey[] = "Zp4!q";

}  // namespace

EncryptionAlgorithm::EncryptionAlgorithm(std::uint32_t minimumKeyLength, std::uint32_t maximumKeyLength)
    : m_uiMinKeyLength(minimumKeyLength), m_uiMaxKeyLength(maximumKeyLength)
{
}

std::uint32_t EncryptionAlgorithm::Encrypt(Buffer& buffer)
{
    // The work is done in a scratch buffer, so a cipher that reports an error leaves the caller's
    // content as it was.
    Buffer scratch(buffer.GetContentSize());
    std::uint32_t result = Encrypt(buffer, scratch);
    if (result == 0)
        buffer.Assign(scratch);
    return result;
}

std::uint32_t EncryptionAlgorithm::Decrypt(Buffer& buffer)
{
    Buffer scratch(buffer.GetContentSize());
    std::uint32_t result = Decrypt(buffer, scratch);
    if (result == 0)
        buffer.Assign(scratch);
    return result;
}

bool EncryptionAlgorithm::GetErrorString(std::uint32_t, char* text, std::size_t size)
{
    // The size of the array includes the terminating zero, so the caller needs room for 17 bytes.
    static const char message[] = "Encryption Error";
    if (!text || size < sizeof message)
        return false;
    std::memcpy(text, message, sizeof message);
    return true;
}

void EncryptionAlgorithm::OnKeyChanged() {}

bool EncryptionAlgorithm::SetKey(const Key& key)
{
    std::uint32_t length = key.GetLength();
    if (length < m_uiMinKeyLength || length > m_uiMaxKeyLength)
        return false;
    // The key must be stored before the hook runs, because the hook reads it back through GetKey.
    m_key = key;
    OnKeyChanged();
    return true;
}

RC4Encryption::RC4Encryption() : EncryptionAlgorithm(kMinKeyLength, kMaxKeyLength), m_cs(kLockLevelInner)
{
    // The array's size less its zero is 5, just the minimum length. The hook called by SetKey is
    // already this class's own, since the base is complete by now.
    SetKey(Key(kDefaultKey, sizeof kDefaultKey - 1));
}

RC4Encryption::~RC4Encryption()
{
    Wipe();
}

void RC4Encryption::Wipe()
{
    m_scheduled.wipe();
}

void RC4Encryption::OnKeyChanged()
{
    const Key& key = GetKey();
    const std::uint8_t* k = key.GetData();
    std::uint32_t length = key.GetLength();
    ScopedCS guard(m_cs);
    if (!k || length == 0) {
        m_bKeyed = false;
        return;
    }
    m_scheduled.init(k, length);
    m_bKeyed = true;
}

void RC4Encryption::Apply(std::uint8_t* data, std::uint32_t length)
{
    ScopedCS guard(m_cs);
    if (!m_bKeyed)
        return;
    // Running a stream advances it, so a copy is used and the prepared one stays at the start of
    // the keystream. The copy is wiped because its state derives from the key.
    Rc4Stream stream = m_scheduled;
    stream.apply(data, length);
    stream.wipe();
}

std::uint32_t RC4Encryption::Encrypt(Buffer& buffer)
{
    Apply(buffer.GetContentPtr(), buffer.GetContentSize());
    return 0;
}

std::uint32_t RC4Encryption::Encrypt(const Buffer& input, Buffer& output)
{
    output.Assign(input);
    if (output.GetContentSize() != input.GetContentSize())
        return kFailed;  // memory exhausted: nothing of the plain text goes out
    return Encrypt(output);
}

std::uint32_t RC4Encryption::Decrypt(Buffer& buffer)
{
    // RC4 combines data and keystream by exclusive or, so applying the same keystream again
    // restores the plain text.
    return Encrypt(buffer);
}

std::uint32_t RC4Encryption::Decrypt(const Buffer& input, Buffer& output)
{
    return Encrypt(input, output);
}

}  // namespace net
