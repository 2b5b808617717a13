// Ciphers of the layer: the keyed base and RC4. Every RC4 call restarts the
// keystream from the key, so each buffer is enciphered on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/crypto/key.h"
#include "net/runtime/critical_section.h"
#include "net/runtime/memory.h"
#include "platform/crypt/rc4.h"

namespace net {

class Buffer;

class EncryptionAlgorithm : public RefCountedObject {
public:
    EncryptionAlgorithm(std::uint32_t minimumKeyLength, std::uint32_t maximumKeyLength);

    // Each returns 0 on success. The in-place forms run the two-buffer form
    // into a scratch Buffer and copy the result back.
    virtual std::uint32_t Encrypt(Buffer& buffer);
    virtual std::uint32_t Encrypt(const Buffer& input, Buffer& output) = 0;
    virtual std::uint32_t Decrypt(Buffer& buffer);
    virtual std::uint32_t Decrypt(const Buffer& input, Buffer& output) = 0;
    // "Encryption Error" when the text holds it with its zero; else false.
    virtual bool GetErrorString(std::uint32_t code, char* text, std::size_t size);
    virtual void OnKeyChanged();

    // False, keeping the old key, when the length lies outside the limits.
    bool SetKey(const Key& key);
    const Key& GetKey() const { return m_key; }
    std::uint32_t GetMinimumKeyLength() const { return m_uiMinKeyLength; }
    std::uint32_t GetMaximumKeyLength() const { return m_uiMaxKeyLength; }

    static constexpr std::uint32_t kFailed = 0xFFFFFFFFu;

private:
    Key m_key;
    std::uint32_t m_uiMinKeyLength;
    std::uint32_t m_uiMaxKeyLength;
};

class RC4Encryption : public EncryptionAlgorithm {
public:
    static constexpr std::uint32_t kMinKeyLength = 5;
    static constexpr std::uint32_t kMaxKeyLength = 64;

    // Keyed with a built-in 5-character key that every user replaces.
    RC4Encryption();
    ~RC4Encryption() override;

    std::uint32_t Encrypt(Buffer& buffer) override;
    std::uint32_t Encrypt(const Buffer& input, Buffer& output) override;
    std::uint32_t Decrypt(Buffer& buffer) override;
    std::uint32_t Decrypt(const Buffer& input, Buffer& output) override;
    void OnKeyChanged() override;

    // The keystream applied to bytes in place, from the start.
    void Apply(std::uint8_t* data, std::uint32_t length);

private:
    void Wipe();

    Rc4Stream m_scheduled;  // keyed, never run: every call starts from it
    bool m_bKeyed = false;
    CriticalSection m_cs;
};

}  // namespace net
