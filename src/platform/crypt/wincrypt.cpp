/*
 * Provides a small part of the Windows CryptoAPI on Linux: RC4 session keys, and a per-container
 * exchange key that wraps them for export. A container is a directory with one 32-byte key file;
 * that key is symmetric, so the same bytes wrap and unwrap. Callers acquire a provider, generate
 * or load the exchange key, then create, export or import session keys and run data through them.
 * Providers and keys live in one locked table and are known outside by integer handles.
 */
#include "platform/crypt/wincrypt.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/crypt/rc4.h"
#include "platform/win32/game_dirs.h"

namespace {

constexpr const char* exchangeKeyFile = "exchange.key";
constexpr DWORD exchangeKeyBytes = 32;
constexpr DWORD sessionKeyBytes = 16;
constexpr DWORD maxSessionKeyBytes = 32;
constexpr DWORD simpleBlobBytes = 140;
constexpr DWORD nonceBytes = 16;
constexpr DWORD blobHeaderBytes = 12;
constexpr std::uint32_t blobMagic = 0x31574B5A;  // "ZKW1"
// The first keystream bytes of RC4 are biased: the wrapping drops them.
constexpr int wrapDropBytes = 3072;
constexpr DWORD NTE_BAD_KEY_STATE = 0x8009000B;
constexpr DWORD NTE_BAD_HASH = 0x80090002;

struct Provider {
    std::string container;  // the container's directory
};

enum class KeyKind { Session, Exchange };

struct KeyObject {
    KeyKind kind;
    std::vector<std::uint8_t> bytes;
    bool exportable = false;
    DWORD effectiveLength = 128;
    Rc4Stream stream;
    // True while a message is under way: the next chunk then continues the stream instead of
    // starting again from the key.
    bool streaming = false;

    ~KeyObject() { std::fill(bytes.begin(), bytes.end(), std::uint8_t{0}); }
};

// Providers and keys draw from one counter, so a handle value is not in both maps, and 0 stays
// free to mean no handle. The lock guards the counter and both maps.
struct Handles {
    std::mutex lock;
    std::uintptr_t next = 1;
    std::map<std::uintptr_t, std::unique_ptr<Provider>> providers;
    std::map<std::uintptr_t, std::unique_ptr<KeyObject>> keys;
};

Handles& handles()
{
    static Handles h;
    return h;
}

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

bool randomBytes(std::uint8_t* out, std::size_t length)
{
    std::size_t filled = 0;
    while (filled < length) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from what is filled.
        const ssize_t n = getrandom(out + filled, length - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

// A directory of this user that nobody else may write.
bool privateDirectory(const std::string& path)
{
    // lstat does not follow a link, so a symbolic link to a directory is refused. Mode 0755
    // passes; 0775 fails on the group's write bit.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}


// The name becomes one path component under the key directory, so a slash is refused, as are the
// two dot names, which would lead to that directory itself or its parent.
bool validContainerName(const char* name)
{
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > 64 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* c = name; *c; ++c)
        if (!(std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '_' || *c == '-'))
            return false;
    return true;
}

// The container's exchange key, held to the file's rules; 0 or an NTE_ code.
DWORD readExchangeKey(const std::string& container, std::vector<std::uint8_t>* out)
{
    const std::string path = container + "/" + exchangeKeyFile;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? NTE_NO_KEY : NTE_PERM;
    struct stat st {};
    DWORD error = 0;
    // Checked on the open descriptor, so the answer is about the very file read below. The mask
    // 077 wants no rights for group or others: 0600 passes, 0640 leaves 040 and fails.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        error = NTE_PERM;
    else if (st.st_size != exchangeKeyBytes)
        error = NTE_BAD_KEY;
    std::vector<std::uint8_t> bytes(exchangeKeyBytes);
    std::size_t got = 0;
    while (!error && got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = NTE_BAD_KEY;
        else
            got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (!error)
        out->swap(bytes);
    // After the swap this clears what out held before; after an error it clears the part already
    // read.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    return error;
}

// A new exchange key, written whole beside the old one and moved over it.
DWORD writeExchangeKey(const std::string& container, std::vector<std::uint8_t>* out)
{
    std::vector<std::uint8_t> bytes(exchangeKeyBytes);
    if (!randomBytes(bytes.data(), bytes.size()))
        return NTE_FAIL;
    const std::string path = container + "/" + exchangeKeyFile;
    const std::string temp = path + ".new" + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return NTE_PERM;
    // The umask can take bits from the mode given to open; fchmod sets exactly 0600.
    bool ok = fchmod(fd, 0600) == 0;
    std::size_t put = 0;
    while (ok && put < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            put += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete key.
    ok = ok && fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is closed even when ok is already
    // false.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return NTE_FAIL;
    }
    out->swap(bytes);
    return 0;
}

// Takes the handle lock itself; std::mutex is not recursive, so a caller must not hold it.
std::uintptr_t addKey(std::unique_ptr<KeyObject> key)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    const std::uintptr_t id = h.next++;
    h.keys[id] = std::move(key);
    return id;
}

// Only under the handle lock.
KeyObject* findKey(HCRYPTKEY key)
{
    // The pointer is good only while the lock is held, since CryptDestroyKey deletes the object
    // under it.
    auto it = handles().keys.find(key);
    return it == handles().keys.end() ? nullptr : it->second.get();
}

// Returns a copy, so the path outlives the lock and a release by another thread. An empty result
// means an unknown handle, as a stored path is never empty.
std::string containerOf(HCRYPTPROV provider)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    auto it = h.providers.find(provider);
    return it == h.providers.end() ? std::string() : it->second->container;
}

void putU32(std::uint8_t* p, std::uint32_t v)
{
    for (int b = 0; b < 4; ++b)
        p[b] = static_cast<std::uint8_t>(v >> (8 * b));
}

std::uint32_t getU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// 140 - 12 - 16 = 112 bytes of body. Before wrapping, the magic is at 0, the key length at 4, the
// key from 8 and the check at 108; a 32-byte key ends at 40, and the rest up to the check is zero.
constexpr std::size_t blobBodyBytes = simpleBlobBytes - blobHeaderBytes - nonceBytes;
constexpr std::size_t checkAt = blobBodyBytes - 4;

// Over the nonce and the whole body before the check: any other exchange key
// or any changed byte fails it.
std::uint32_t checkValue(const std::uint8_t* nonce, const std::uint8_t* body)
{
    // A 32-bit FNV-1a hash, run on from the nonce into the body. It stops at checkAt because the
    // check's own four bytes cannot be part of it.
    std::uint32_t h = 2166136261u;
    for (std::size_t n = 0; n < nonceBytes; ++n)
        h = (h ^ nonce[n]) * 16777619u;
    for (std::size_t n = 0; n < checkAt; ++n)
        h = (h ^ body[n]) * 16777619u;
    return h;
}

// The wrapping keystream over the blob's body.
void wrap(const std::vector<std::uint8_t>& exchange, const std::uint8_t* nonce, std::uint8_t* body,
          std::size_t length)
{
    // The RC4 key is the exchange key followed by the nonce, 48 bytes, so a new nonce changes the
    // keystream under the same exchange key. Being an XOR, the same call wraps and unwraps.
    std::uint8_t key[exchangeKeyBytes + nonceBytes];
    std::memcpy(key, exchange.data(), exchangeKeyBytes);
    std::memcpy(key + exchangeKeyBytes, nonce, nonceBytes);
    Rc4Stream rc4;
    rc4.init(key, sizeof key);
    for (int n = 0; n < wrapDropBytes; ++n)
        rc4.next();
    rc4.apply(body, length);
    std::memset(key, 0, sizeof key);
}

BOOL runStream(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength,
               DWORD bufferLength)
{
    if (!dataLength)
        return fail(ERROR_INVALID_PARAMETER);
    if (hash)
        return fail(NTE_BAD_HASH);
    if (flags)
        return fail(NTE_BAD_FLAGS);
    Handles& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    KeyObject* k = findKey(key);
    if (!k || k->kind != KeyKind::Session)
        return fail(NTE_BAD_KEY);
    // A null buffer asks for the size needed: RC4 output is as long as its input, so *dataLength
    // already holds the answer. The stream is not touched.
    if (!data)
        return TRUE;
    if (bufferLength < *dataLength)
        return fail(ERROR_MORE_DATA);
    // The stream carries on across calls until one with final set: chunks of 10 and 6 bytes use
    // the same keystream as one of 16. After final the next call starts again from the key.
    if (!k->streaming) {
        k->stream.init(k->bytes.data(), k->bytes.size());
        k->streaming = true;
    }
    k->stream.apply(data, *dataLength);
    if (final)
        k->streaming = false;
    return TRUE;
}

}  // namespace

const char* cryptKeyDirectory()
{
    // The returned pointer stays good until this thread calls again, so a caller that keeps the
    // path must copy it.
    static thread_local std::string path;
    path = userConfigDirectory() + "/keys";
    return path.c_str();
}

BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR, DWORD providerType, DWORD flags)
{
    if (!provider)
        return fail(ERROR_INVALID_PARAMETER);
    *provider = 0;
    if (providerType != PROV_RSA_FULL)
        return fail(NTE_BAD_PROV_TYPE);
    if (flags & ~CRYPT_NEWKEYSET)
        return fail(NTE_BAD_FLAGS);
    const char* name = container ? container : "default";
    if (!validContainerName(name))
        return fail(NTE_BAD_KEYSET);
    const std::string base = cryptKeyDirectory();
    const std::string path = base + "/" + name;
    struct stat st {};
    const bool exists = lstat(path.c_str(), &st) == 0;
    if (flags & CRYPT_NEWKEYSET) {
        if (exists)
            return fail(NTE_EXISTS);
        // Only the directory is made here; the container has no exchange key until CryptGenKey
        // writes one.
        if (!makePrivateDirectories(base) || mkdir(path.c_str(), 0700) != 0)
            return fail(NTE_PERM);
    } else if (!exists) {
        return fail(NTE_BAD_KEYSET);
    }
    if (!privateDirectory(path))
        return fail(NTE_PERM);
    auto record = std::make_unique<Provider>();
    record->container = path;
    Handles& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    *provider = h.next++;
    h.providers[*provider] = std::move(record);
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags)
{
    if (flags)
        return fail(NTE_BAD_FLAGS);
    Handles& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    // Only the provider record goes. Keys made through it hold their own bytes and stay until
    // CryptDestroyKey.
    if (h.providers.erase(provider) == 0)
        return fail(NTE_BAD_UID);
    return TRUE;
}

BOOL CryptGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key)
{
    if (!key)
        return fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    const std::string container = containerOf(provider);
    if (container.empty())
        return fail(NTE_BAD_UID);
    auto object = std::make_unique<KeyObject>();
    if (algorithm == AT_KEYEXCHANGE) {
        object->kind = KeyKind::Exchange;
        // This replaces any exchange key the container had, after which blobs wrapped under the
        // old one no longer import with the key from the file.
        if (DWORD error = writeExchangeKey(container, &object->bytes))
            return fail(error);
    } else if (algorithm == CALG_RC4) {
        if (flags & ~(CRYPT_EXPORTABLE | 0xFFFF0000u))
            return fail(NTE_BAD_FLAGS);
        // The key length in bits may sit in the upper half of the flags.
        const DWORD bits = flags >> 16;
        // Zero picks the default of 16 bytes. Otherwise the length must be whole bytes from 40 to
        // 256 bits: flags 0x00800001 give 128 bits, so 16 bytes, exportable.
        if (bits != 0 && (bits < 40 || bits > 8 * maxSessionKeyBytes || bits % 8 != 0))
            return fail(NTE_BAD_FLAGS);
        object->kind = KeyKind::Session;
        object->bytes.resize(bits ? bits / 8 : sessionKeyBytes);
        object->exportable = (flags & CRYPT_EXPORTABLE) != 0;
        if (!randomBytes(object->bytes.data(), object->bytes.size()))
            return fail(NTE_FAIL);
    } else {
        return fail(NTE_BAD_ALGID);
    }
    *key = addKey(std::move(object));
    return TRUE;
}

BOOL CryptGetUserKey(HCRYPTPROV provider, DWORD keySpec, HCRYPTKEY* key)
{
    if (!key)
        return fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    const std::string container = containerOf(provider);
    if (container.empty())
        return fail(NTE_BAD_UID);
    if (keySpec != AT_KEYEXCHANGE)
        return fail(NTE_NO_KEY);
    auto object = std::make_unique<KeyObject>();
    object->kind = KeyKind::Exchange;
    // Each call reads the file anew and gives a new handle, which keeps its bytes even if the file
    // is replaced later.
    if (DWORD error = readExchangeKey(container, &object->bytes))
        return fail(error);
    *key = addKey(std::move(object));
    return TRUE;
}

BOOL CryptSetKeyParam(HCRYPTKEY key, DWORD parameter, const BYTE* data, DWORD flags)
{
    if (!data)
        return fail(ERROR_INVALID_PARAMETER);
    if (flags)
        return fail(NTE_BAD_FLAGS);
    Handles& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    KeyObject* k = findKey(key);
    if (!k)
        return fail(NTE_BAD_KEY);
    if (parameter != KP_EFFECTIVE_KEYLEN)
        return fail(NTE_BAD_TYPE);
    const DWORD value = getU32(data);
    if (value < 40 || value > 1024)
        return fail(NTE_BAD_DATA);
    k->effectiveLength = value;
    return TRUE;
}

BOOL CryptExportKey(HCRYPTKEY key, HCRYPTKEY exchangeKey, DWORD blobType, DWORD flags, BYTE* data, DWORD* dataLength)
{
    if (!dataLength)
        return fail(ERROR_INVALID_PARAMETER);
    if (blobType != SIMPLEBLOB)
        return fail(NTE_BAD_TYPE);
    if (flags)
        return fail(NTE_BAD_FLAGS);
    // Both keys are looked up and used under one lock, so neither can be destroyed while the blob
    // is built.
    Handles& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    KeyObject* k = findKey(key);
    KeyObject* x = findKey(exchangeKey);
    if (!k || k->kind != KeyKind::Session || !x || x->kind != KeyKind::Exchange)
        return fail(NTE_BAD_KEY);
    if (!k->exportable)
        return fail(NTE_BAD_KEY_STATE);
    // Both the size query and a buffer that is too small report 140 in *dataLength, so a caller
    // can allocate and try again.
    if (!data) {
        *dataLength = simpleBlobBytes;
        return TRUE;
    }
    if (*dataLength < simpleBlobBytes) {
        *dataLength = simpleBlobBytes;
        return fail(ERROR_MORE_DATA);
    }
    std::uint8_t blob[simpleBlobBytes] = {};
    blob[0] = static_cast<std::uint8_t>(SIMPLEBLOB);
    blob[1] = CUR_BLOB_VERSION;
    putU32(blob + 4, CALG_RC4);
    putU32(blob + 8, CALG_RC4);
    std::uint8_t* nonce = blob + blobHeaderBytes;
    if (!randomBytes(nonce, nonceBytes))
        return fail(NTE_FAIL);
    std::uint8_t* body = nonce + nonceBytes;
    const std::size_t length = k->bytes.size();
    putU32(body, blobMagic);
    putU32(body + 4, static_cast<std::uint32_t>(length));
    std::memcpy(body + 8, k->bytes.data(), length);
    // The check goes in before wrapping, since it covers the plain body and is itself wrapped. The
    // header and nonce stay plain because import needs them first.
    putU32(body + checkAt, checkValue(nonce, body));
    wrap(x->bytes, nonce, body, blobBodyBytes);
    std::memcpy(data, blob, simpleBlobBytes);
    std::memset(blob, 0, sizeof blob);
    *dataLength = simpleBlobBytes;
    return TRUE;
}

BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* data, DWORD dataLength, HCRYPTKEY exchangeKey, DWORD flags,
                    HCRYPTKEY* key)
{
    if (!key || !data)
        return fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    if (flags & ~CRYPT_EXPORTABLE)
        return fail(NTE_BAD_FLAGS);
    const std::string container = containerOf(provider);
    if (container.empty())
        return fail(NTE_BAD_UID);
    if (dataLength != simpleBlobBytes)
        return fail(NTE_BAD_DATA);
    if (data[0] != SIMPLEBLOB || data[1] != CUR_BLOB_VERSION)
        return fail(NTE_BAD_TYPE);
    if (getU32(data + 4) != CALG_RC4 || getU32(data + 8) != CALG_RC4)
        return fail(NTE_BAD_ALGID);
    std::vector<std::uint8_t> exchange;
    // Without an exchange key handle the container's own key file is used. The lock lasts only for
    // the copy, because addKey takes it again below.
    if (exchangeKey) {
        Handles& h = handles();
        std::lock_guard<std::mutex> guard(h.lock);
        KeyObject* x = findKey(exchangeKey);
        if (!x || x->kind != KeyKind::Exchange)
            return fail(NTE_BAD_KEY);
        exchange = x->bytes;
    } else if (DWORD error = readExchangeKey(container, &exchange)) {
        return fail(error);
    }
    const std::uint8_t* nonce = data + blobHeaderBytes;
    std::uint8_t body[blobBodyBytes];
    std::memcpy(body, nonce + nonceBytes, sizeof body);
    wrap(exchange, nonce, body, sizeof body);
    std::fill(exchange.begin(), exchange.end(), std::uint8_t{0});
    const std::uint32_t length = getU32(body + 4);
    // The length is bounded before it is used to copy: 5 to 32 bytes, matching the 40 to 256 bits
    // CryptGenKey allows. A wrong exchange key unwraps to noise and normally fails at the magic
    // value.
    const bool ok = getU32(body) == blobMagic && length >= 5 && length <= maxSessionKeyBytes &&
                    getU32(body + checkAt) == checkValue(nonce, body);
    if (!ok) {
        std::memset(body, 0, sizeof body);
        return fail(NTE_BAD_DATA);
    }
    auto object = std::make_unique<KeyObject>();
    object->kind = KeyKind::Session;
    object->bytes.assign(body + 8, body + 8 + length);
    // The blob does not record whether the key was exportable; the importer's flags decide it
    // anew.
    object->exportable = (flags & CRYPT_EXPORTABLE) != 0;
    std::memset(body, 0, sizeof body);
    *key = addKey(std::move(object));
    return TRUE;
}

BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength,
                  DWORD bufferLength)
{
    return runStream(key, hash, final, flags, data, dataLength, bufferLength);
}

BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength)
{
    // This call has no separate buffer size, so the data length stands in and the size test
    // passes. A null dataLength goes on to runStream, which refuses it.
    return runStream(key, hash, final, flags, data, dataLength, dataLength ? *dataLength : 0);
}

BOOL CryptDestroyKey(HCRYPTKEY key)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    // Erasing the entry runs KeyObject's destructor, which overwrites the key bytes.
    if (h.keys.erase(key) == 0)
        return fail(NTE_BAD_KEY);
    return TRUE;
}
