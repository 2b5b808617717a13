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
    m_key = key;
    OnKeyChanged();
    return true;
}

RC4Encryption::RC4Encryption() : EncryptionAlgorithm(kMinKeyLength, kMaxKeyLength), m_cs(kLockLevelInner)
{
    std::memset(m_abyScheduled, 0, sizeof m_abyScheduled);
    std::memset(m_abyState, 0, sizeof m_abyState);
    SetKey(Key(kDefaultKey, sizeof kDefaultKey - 1));
}

RC4Encryption::~RC4Encryption()
{
    Wipe();
}

void RC4Encryption::Wipe()
{
    volatile std::uint8_t* scheduled = m_abyScheduled;
    volatile std::uint8_t* state = m_abyState;
    for (int i = 0; i < 256; ++i) {
        scheduled[i] = 0;
        state[i] = 0;
    }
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
    for (int i = 0; i < 256; ++i)
        m_abyScheduled[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + m_abyScheduled[i] + k[static_cast<std::uint32_t>(i) % length]);
        std::swap(m_abyScheduled[i], m_abyScheduled[j]);
    }
    m_bKeyed = true;
}

void RC4Encryption::Apply(std::uint8_t* data, std::uint32_t length)
{
    ScopedCS guard(m_cs);
    if (!m_bKeyed)
        return;
    std::memcpy(m_abyState, m_abyScheduled, sizeof m_abyState);
    m_byI = 0;
    m_byJ = 0;
    for (std::uint32_t n = 0; n < length; ++n) {
        m_byI = static_cast<std::uint8_t>(m_byI + 1);
        m_byJ = static_cast<std::uint8_t>(m_byJ + m_abyState[m_byI]);
        std::swap(m_abyState[m_byI], m_abyState[m_byJ]);
        data[n] ^= m_abyState[static_cast<std::uint8_t>(m_abyState[m_byI] + m_abyState[m_byJ])];
    }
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
    return Encrypt(buffer);
}

std::uint32_t RC4Encryption::Decrypt(const Buffer& input, Buffer& output)
{
    return Encrypt(input, output);
}

}  // namespace net
