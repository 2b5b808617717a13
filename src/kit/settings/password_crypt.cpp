/*
 * Keeps a password in the settings record in encrypted form and gets it back. Remembering opens
 * the user's key container, encrypts under a new session key and stores the cipher, the wrapped
 * key and both sizes; recalling checks those sizes, unwraps the key and decrypts. The container
 * must be acquired before either crypt call. When encryption or decryption fails, the stored
 * password is wiped, so the record does not keep a half-written or unreadable one.
 */
#include "kit/settings/password_crypt.h"

#include <cstdio>
#include <cstring>

#include "kit/settings/settings.h"
#include "platform/win32/debug.h"

namespace {

constexpr DWORD effectiveKeyBits = 128;

// The parameter is read as a little-endian DWORD, so 128 goes in the lowest byte; a value above
// 255 would be cut by the cast. Encrypt and Decrypt both call this so that their keys are set up
// alike.
void setKeyLength(HCRYPTKEY key)
{
    BYTE bits[4] = {static_cast<BYTE>(effectiveKeyBits), 0, 0, 0};
    CryptSetKeyParam(key, KP_EFFECTIVE_KEYLEN, bits, 0);
}

}  // namespace

PasswordCrypt::~PasswordCrypt()
{
    Release();
}

void PasswordCrypt::Acquire()
{
    // A second Acquire would otherwise lose the handle already held.
    Release();
    if (CryptAcquireContextA(&m_hProvider, nullptr, nullptr, PROV_RSA_FULL, 0))
        return;
    DWORD error = GetLastError();
    // This error is what a user without a key container gets, so one is created; other errors are
    // just reported.
    if (error == NTE_BAD_KEYSET) {
        if (CryptAcquireContextA(&m_hProvider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET))
            return;
        error = GetLastError();
    }
    m_hProvider = 0;
    debugOutputPrintf("Error %x during CryptAcquireContext!\n", error);
}

void PasswordCrypt::Release()
{
    if (m_hProvider)
        CryptReleaseContext(m_hProvider, 0);
    m_hProvider = 0;
}

bool PasswordCrypt::Encrypt(const char* plain, std::uint32_t plainLength, std::uint8_t* blob,
                            std::uint32_t* blobSize, std::uint8_t* cipher, std::uint32_t* cipherSize)
{
    // RC4 is a stream cipher, so the cipher is as long as the plain text and this one comparison
    // settles whether it fits.
    if (plainLength > *cipherSize) {
        *cipherSize = plainLength;
        return false;
    }
    HCRYPTKEY sessionKey = 0;
    HCRYPTKEY exchangeKey = 0;
    bool result = false;
    // Without the exportable flag the key could not be wrapped into the blob below.
    if (!CryptGenKey(m_hProvider, CALG_RC4, CRYPT_EXPORTABLE, &sessionKey)) {
        debugOutputPrintf("Error %x during CryptGenKey!\n", GetLastError());
        return false;
    }
    setKeyLength(sessionKey);
    bool haveExchange = CryptGetUserKey(m_hProvider, AT_KEYEXCHANGE, &exchangeKey);
    if (!haveExchange) {
        const DWORD error = GetLastError();
        // A newly made container holds no key pair yet, so the first use generates it.
        if (error == NTE_NO_KEY)
            haveExchange = CryptGenKey(m_hProvider, AT_KEYEXCHANGE, 0, &exchangeKey);
        else
            debugOutputPrintf("Error %x during CryptGetUserKey!\n", error);
    }
    DWORD needed = 0;
    // The first export passes no buffer and just asks for the size; the second writes the blob
    // once it is known to fit.
    if (haveExchange && CryptExportKey(sessionKey, exchangeKey, SIMPLEBLOB, 0, nullptr, &needed)) {
        if (needed > *blobSize) {
            *blobSize = needed;
        } else if (CryptExportKey(sessionKey, exchangeKey, SIMPLEBLOB, 0, blob, &needed)) {
            *blobSize = needed;
            // CryptEncrypt works in place, so the text is copied to the output first. length goes
            // in as the text's length and comes back as the cipher's, while *cipherSize still
            // gives the buffer's capacity.
            std::memcpy(cipher, plain, plainLength);
            DWORD length = plainLength;
            if (CryptEncrypt(sessionKey, 0, TRUE, 0, cipher, &length, *cipherSize)) {
                *cipherSize = length;
                result = true;
            } else {
                debugOutputPrintf("bytes required:%d\n", static_cast<int>(length));
                debugOutputPrintf("Error %x during CryptEncrypt!\n", GetLastError());
                *cipherSize = length;
            }
        }
    }
    // This closes the handle; the key pair itself stays in the container, where Decrypt needs it
    // to unwrap the blob.
    if (exchangeKey)
        CryptDestroyKey(exchangeKey);
    CryptDestroyKey(sessionKey);
    return result;
}

bool PasswordCrypt::Decrypt(const std::uint8_t* cipher, std::uint32_t cipherLength, const std::uint8_t* blob,
                            std::uint32_t blobLength, char* plain, std::uint32_t* plainSize)
{
    if (*plainSize < cipherLength) {
        *plainSize = cipherLength;
        return false;
    }
    HCRYPTKEY sessionKey = 0;
    // No wrapping key is passed: the provider finds the user's key-exchange pair in its own
    // container.
    if (!CryptImportKey(m_hProvider, blob, blobLength, 0, 0, &sessionKey)) {
        debugOutputPrintf("Error %x during CryptImportKey!\n", GetLastError());
        return false;
    }
    setKeyLength(sessionKey);
    std::memcpy(plain, cipher, cipherLength);
    DWORD length = cipherLength;
    const bool result = CryptDecrypt(sessionKey, 0, TRUE, 0, reinterpret_cast<BYTE*>(plain), &length);
    if (!result)
        debugOutputPrintf("Error %x during CryptDecrypt!\n", GetLastError());
    *plainSize = length;
    CryptDestroyKey(sessionKey);
    return result;
}

// Clears the record in memory and does not write the settings file.
void passwordForget()
{
    SettingsRecord& s = settingsRecord;
    s.savePassword = 0;
    std::memset(s.keyBlob, 0, sizeof s.keyBlob);
    std::memset(s.encryptedPassword, 0, sizeof s.encryptedPassword);
    s.blobDataSize = 0;
    s.encryptedPasswordSize = 0;
}

bool passwordRemember(const char* password)
{
    SettingsRecord& s = settingsRecord;
    PasswordCrypt crypt;
    crypt.Acquire();
    std::uint32_t blobSize = sizeof s.keyBlob;
    std::uint32_t cipherSize = sizeof s.encryptedPassword;
    const std::uint32_t length = password ? static_cast<std::uint32_t>(std::strlen(password)) : 0;
    // A null password skips the encryption and ends like a failed one. The sizes stay in locals
    // until success, and forgetting also clears a blob that Encrypt had already written. Success
    // leaves savePassword as it was, and passwordRecall needs it non-zero.
    if (!password || !crypt.Encrypt(password, length, s.keyBlob, &blobSize, s.encryptedPassword, &cipherSize)) {
        passwordForget();
        return false;
    }
    s.blobDataSize = static_cast<std::int32_t>(blobSize);
    s.encryptedPasswordSize = static_cast<std::int32_t>(cipherSize);
    return true;
}

bool passwordRecall(char* out, std::uint32_t outSize)
{
    SettingsRecord& s = settingsRecord;
    if (!out || outSize == 0)
        return false;
    out[0] = '\0';
    if (!s.savePassword)
        return false;
    // Sizes the buffers cannot hold, or a blob that is not whole, describe no
    // password we wrote.
    const bool sizesFit = s.blobDataSize > 0 && s.blobDataSize <= settingsBlobCapacity &&
                          s.encryptedPasswordSize > 0 && s.encryptedPasswordSize <= settingsPasswordCapacity &&
                          static_cast<std::uint32_t>(s.encryptedPasswordSize) < outSize;
    char plain[settingsPasswordCapacity];
    std::uint32_t plainSize = sizeof plain;
    bool ok = false;
    // The strict comparison with outSize keeps a byte for the terminator: 12 cipher bytes need an
    // outSize of at least 13.
    if (sizesFit) {
        PasswordCrypt crypt;
        crypt.Acquire();
        // The search runs after a successful decrypt, when plainSize holds the real length. A zero
        // inside the text would cut the password short, so it counts as a failure.
        ok = crypt.Decrypt(s.encryptedPassword, static_cast<std::uint32_t>(s.encryptedPasswordSize), s.keyBlob,
                           static_cast<std::uint32_t>(s.blobDataSize), plain, &plainSize) &&
             std::memchr(plain, '\0', plainSize) == nullptr;
    }
    if (!ok) {
        passwordForget();
        return false;
    }
    std::memcpy(out, plain, plainSize);
    out[plainSize] = '\0';
    // The plain text should not linger on the stack once the caller has its copy.
    std::memset(plain, 0, sizeof plain);
    return true;
}
