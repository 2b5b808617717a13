// The remembered password: encrypted with a fresh RC4 session key, which is
// kept as a blob wrapped by the user's key-exchange key, so only this user
// can decrypt it. The blob and the cipher go into the settings record.
#pragma once

#include <cstdint>

#include "platform/crypt/wincrypt.h"

class PasswordCrypt {
public:
    PasswordCrypt() = default;
    virtual ~PasswordCrypt();
    PasswordCrypt(const PasswordCrypt&) = delete;
    PasswordCrypt& operator=(const PasswordCrypt&) = delete;

    // Opens the user's default key container, making it on the first run.
    void Acquire();
    void Release();

    // blobSize and cipherSize: capacity in, length out (or the length needed
    // when it does not fit).
    bool Encrypt(const char* plain, std::uint32_t plainLength, std::uint8_t* blob, std::uint32_t* blobSize,
                 std::uint8_t* cipher, std::uint32_t* cipherSize);
    // plainSize: capacity in, length out.
    bool Decrypt(const std::uint8_t* cipher, std::uint32_t cipherLength, const std::uint8_t* blob,
                 std::uint32_t blobLength, char* plain, std::uint32_t* plainSize);

    HCRYPTPROV GetProvider() const { return m_hProvider; }

private:
    HCRYPTPROV m_hProvider = 0;
};

// The settings record's remembered password: the record is filled from the
// password (false, and nothing remembered, when it cannot be encrypted), or
// the password read back into out (false, and the record's password
// forgotten, when the stored sizes or bytes do not decrypt).
bool passwordRemember(const char* password);
bool passwordRecall(char* out, std::uint32_t outSize);
void passwordForget();
