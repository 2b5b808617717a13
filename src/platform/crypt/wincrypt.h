// The key service behind the remembered password: the CryptoAPI subset the
// password store calls.
//
// A key container is a directory of its own under
// $XDG_CONFIG_HOME/zept/keys (or ~/.config/zept/keys), 0700. The user's
// key-exchange key is 32 random bytes in the file "exchange.key" of the
// container, 0600; a key file that is not a plain file of this user, that
// others may read or write, or that has another size is refused (NTE_PERM,
// NTE_BAD_KEY) and never replaced on its own. Session keys are 128-bit RC4
// keys. A SIMPLEBLOB is 140 bytes: the blob header, the wrapping algorithm
// and 128 bytes that hold a nonce and the session key enciphered with a
// keystream drawn from the exchange key and the nonce, with a check that
// fails the import under any other exchange key.
//
// Failures return FALSE and set the thread's last error to an NTE_ code (or
// ERROR_MORE_DATA, ERROR_INVALID_PARAMETER).
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

using HCRYPTPROV = std::uintptr_t;
using HCRYPTKEY = std::uintptr_t;
using HCRYPTHASH = std::uintptr_t;
using ALG_ID = unsigned int;

constexpr DWORD PROV_RSA_FULL = 1;
constexpr DWORD CRYPT_NEWKEYSET = 0x00000008;
constexpr DWORD CRYPT_EXPORTABLE = 0x00000001;
constexpr DWORD AT_KEYEXCHANGE = 1;
constexpr DWORD KP_EFFECTIVE_KEYLEN = 19;
constexpr DWORD SIMPLEBLOB = 0x1;
constexpr BYTE CUR_BLOB_VERSION = 2;
constexpr ALG_ID CALG_RC4 = 0x00006801;

constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD NTE_BAD_UID = 0x80090001;
constexpr DWORD NTE_BAD_KEY = 0x80090003;
constexpr DWORD NTE_BAD_LEN = 0x80090004;
constexpr DWORD NTE_BAD_DATA = 0x80090005;
constexpr DWORD NTE_BAD_ALGID = 0x80090008;
constexpr DWORD NTE_BAD_FLAGS = 0x80090009;
constexpr DWORD NTE_BAD_TYPE = 0x8009000A;
constexpr DWORD NTE_NO_KEY = 0x8009000D;
constexpr DWORD NTE_EXISTS = 0x8009000F;
constexpr DWORD NTE_PERM = 0x80090010;
constexpr DWORD NTE_BAD_PROV_TYPE = 0x80090014;
constexpr DWORD NTE_BAD_KEYSET = 0x80090016;
constexpr DWORD NTE_FAIL = 0x80090020;

// A container name of null is the user's default container; the provider
// name is ignored (one provider).
BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR providerName, DWORD providerType,
                          DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);
// CALG_RC4 makes a session key; AT_KEYEXCHANGE makes (or replaces) the
// container's exchange key.
BOOL CryptGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key);
BOOL CryptGetUserKey(HCRYPTPROV provider, DWORD keySpec, HCRYPTKEY* key);
BOOL CryptSetKeyParam(HCRYPTKEY key, DWORD parameter, const BYTE* data, DWORD flags);
// A null data pointer asks only the size.
BOOL CryptExportKey(HCRYPTKEY key, HCRYPTKEY exchangeKey, DWORD blobType, DWORD flags, BYTE* data, DWORD* dataLength);
// A null exchange key means the container's own.
BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* data, DWORD dataLength, HCRYPTKEY exchangeKey, DWORD flags,
                    HCRYPTKEY* key);
// RC4 in place; the keystream goes on across calls until a final one.
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength,
                  DWORD bufferLength);
BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength);
BOOL CryptDestroyKey(HCRYPTKEY key);

// The directory that holds the key containers.
const char* cryptKeyDirectory();
