/*
 * Tests the CryptoAPI calls together with the files they keep on disk. The fixture points
 * XDG_CONFIG_HOME at a temporary directory, so the tests can inspect, replace or delete the stored
 * exchange key between calls. Session keys travel as blobs wrapped with that exchange key: one
 * helper makes a blob and a ciphertext, the other imports the blob and deciphers. Errors are read
 * through GetLastError directly after the call that failed.
 */
#include "platform/crypt/wincrypt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Each test gets its own configuration directory, so its key container is
// its own.
class KeyService : public ::testing::Test {
protected:
    TempDir dir;
    // Empty when the variable was not set before the test.
    std::string previous;

    void SetUp() override
    {
        if (const char* value = std::getenv("XDG_CONFIG_HOME"))
            previous = value;
        // Must happen before the first crypt call of a test, so that the container is looked up
        // below the temporary directory.
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    }
    void TearDown() override
    {
        // The variable belongs to the whole process and would outlive the test. An empty value
        // counts as unset for XDG directories, so unsetting restores that case too.
        if (previous.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    }

    // The tests plant and delete files at this path, so it must match the place where the service
    // keeps its default container.
    std::string container() const { return dir.path() + "/zept/keys/default"; }
    std::string keyFile() const { return container() + "/exchange.key"; }

    // Requires that the container does not exist yet. A failure is recorded but does not stop the
    // test, and the result is then whatever the call left in `provider`, 0 if it was not written.
    HCRYPTPROV acquireNew()
    {
        HCRYPTPROV provider = 0;
        EXPECT_TRUE(CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
        return provider;
    }

    // A session key's blob and the text enciphered with it.
    std::vector<BYTE> sealed(HCRYPTPROV provider, const std::string& text, std::vector<BYTE>* cipher)
    {
        HCRYPTKEY session = 0, exchange = 0;
        EXPECT_TRUE(CryptGenKey(provider, CALG_RC4, CRYPT_EXPORTABLE, &session));
        // Takes the stored exchange key if there is one and makes it otherwise, so the helper
        // works on a new container as well as on a used one.
        EXPECT_TRUE(CryptGetUserKey(provider, AT_KEYEXCHANGE, &exchange) ||
                    CryptGenKey(provider, AT_KEYEXCHANGE, 0, &exchange));
        std::vector<BYTE> blob(140);
        DWORD length = static_cast<DWORD>(blob.size());
        EXPECT_TRUE(CryptExportKey(session, exchange, SIMPLEBLOB, 0, blob.data(), &length));
        EXPECT_EQ(length, 140u);
        cipher->assign(text.begin(), text.end());
        DWORD size = static_cast<DWORD>(cipher->size());
        // Enciphers in place. RC4 is a stream cipher, so the text keeps its length and the buffer
        // needs no spare room.
        EXPECT_TRUE(CryptEncrypt(session, 0, TRUE, 0, cipher->data(), &size, size));
        CryptDestroyKey(session);
        CryptDestroyKey(exchange);
        return blob;
    }

    // The text the blob's key deciphers, or the import's error.
    std::string opened(HCRYPTPROV provider, const std::vector<BYTE>& blob, std::vector<BYTE> cipher, DWORD* error)
    {
        HCRYPTKEY key = 0;
        // `cipher` is a copy because deciphering overwrites it; callers can pass the same
        // ciphertext for one blob after another.
        if (!CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key)) {
            *error = GetLastError();
            return {};
        }
        *error = 0;
        DWORD size = static_cast<DWORD>(cipher.size());
        EXPECT_TRUE(CryptDecrypt(key, 0, TRUE, 0, cipher.data(), &size));
        CryptDestroyKey(key);
        return std::string(cipher.begin(), cipher.end());
    }
};

TEST_F(KeyService, TheFirstRunMakesAPrivateContainerAndKey)
{
    HCRYPTPROV provider = 0;
    // Without CRYPT_NEWKEYSET a missing container is an error and is not made on the side.
    EXPECT_FALSE(CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEYSET);
    provider = acquireNew();
    ASSERT_NE(provider, 0u);
    HCRYPTPROV again = 0;
    // Asking for a new container where one exists must fail, or the stored key could be lost.
    EXPECT_FALSE(CryptAcquireContextA(&again, nullptr, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_EQ(GetLastError(), NTE_EXISTS);

    struct stat st {};
    ASSERT_EQ(stat(container().c_str(), &st), 0);
    // The mask keeps only the permission bits; 0700 leaves the directory to its owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    HCRYPTKEY key = 0;
    // A new container holds no key until CryptGenKey makes one.
    EXPECT_FALSE(CryptGetUserKey(provider, AT_KEYEXCHANGE, &key));
    EXPECT_EQ(GetLastError(), NTE_NO_KEY);
    ASSERT_TRUE(CryptGenKey(provider, AT_KEYEXCHANGE, 0, &key));
    ASSERT_EQ(stat(keyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    CryptDestroyKey(key);
    // Destroying the handle above gave up the handle only; the key is still there to be fetched
    // again.
    EXPECT_TRUE(CryptGetUserKey(provider, AT_KEYEXCHANGE, &key));
    CryptDestroyKey(key);
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
    // A released provider handle must be recognised as no longer valid.
    EXPECT_FALSE(CryptReleaseContext(provider, 0));
}

TEST_F(KeyService, AKeyFileOthersMayReadOrOfAnotherSizeIsRefusedAndKept)
{
    struct Case {
        const char* what;
        mode_t mode;
        std::size_t size;
        DWORD error;
    };
    // Each case breaks one thing: the first three have the right size with a wrong mode, the last
    // three the right mode with a wrong size. The expected error thus has a single cause.
    const Case cases[] = {
        {"group may read", 0640, 32, NTE_PERM},
        {"others may read", 0604, 32, NTE_PERM},
        {"others may write", 0602, 32, NTE_PERM},
        {"short", 0600, 31, NTE_BAD_KEY},
        {"long", 0600, 33, NTE_BAD_KEY},
        {"empty", 0600, 0, NTE_BAD_KEY},
    };
    const HCRYPTPROV provider = acquireNew();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left; removing a file that does not exist is no error.
        std::filesystem::remove(keyFile());
        const std::string bytes(c.size, 'k');
        dir.write("zept/keys/default/exchange.key", bytes);
        // Set explicitly, because the mode of a newly written file depends on the umask.
        ASSERT_EQ(chmod(keyFile().c_str(), c.mode), 0);
        HCRYPTKEY key = 0;
        EXPECT_FALSE(CryptGetUserKey(provider, AT_KEYEXCHANGE, &key));
        EXPECT_EQ(GetLastError(), c.error);
        // A refused file must stay as it was, not be repaired or replaced by a new key.
        EXPECT_EQ(dir.read("zept/keys/default/exchange.key"), bytes);
    }
    // Neither a link nor a directory stands for the key.
    std::filesystem::remove(keyFile());
    // The target has the right size of 32 bytes, so size is not what gets the link refused.
    dir.write("elsewhere", std::string(32, 'k'));
    std::filesystem::create_symlink(dir.file("elsewhere"), keyFile());
    HCRYPTKEY key = 0;
    EXPECT_FALSE(CryptGetUserKey(provider, AT_KEYEXCHANGE, &key));
    EXPECT_EQ(GetLastError(), NTE_PERM);
    std::filesystem::remove(keyFile());
    std::filesystem::create_directory(keyFile());
    EXPECT_FALSE(CryptGetUserKey(provider, AT_KEYEXCHANGE, &key));
    EXPECT_EQ(GetLastError(), NTE_PERM);
    CryptReleaseContext(provider, 0);
}

TEST_F(KeyService, ASessionKeyComesBackFromItsBlobUnderTheSameUserOnly)
{
    const HCRYPTPROV provider = acquireNew();
    std::vector<BYTE> cipher;
    const std::vector<BYTE> blob = sealed(provider, "hunter2", &cipher);
    EXPECT_NE(std::string(cipher.begin(), cipher.end()), "hunter2");
    DWORD error = 0;
    EXPECT_EQ(opened(provider, blob, cipher, &error), "hunter2");

    struct Case {
        const char* what;
        std::vector<BYTE> blob;
    };
    std::vector<BYTE> flipped = blob;
    // Damages one byte well inside the 140, leaving the length and the header as they were.
    flipped[60] ^= 0x01;
    std::vector<BYTE> otherHeader = blob;
    // Bytes 4 to 7 of a blob header hold the algorithm, low byte first. CALG_RC4 is 0x6801, so
    // this turns it into 0x6802.
    otherHeader[4] = 0x02;
    const Case bad[] = {
        {"short", std::vector<BYTE>(blob.begin(), blob.end() - 1)},
        {"long", [&] {
             auto b = blob;
             b.push_back(0);
             return b;
         }()},
        {"a changed byte", flipped},
        {"another algorithm", otherHeader},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        // Only the error matters here. The helper sets it to 0 on success, so a value from the
        // previous case cannot pass for a failure.
        opened(provider, c.blob, cipher, &error);
        EXPECT_NE(error, 0u);
    }

    // Another user: the same container path with another exchange key.
    std::filesystem::remove(keyFile());
    HCRYPTKEY other = 0;
    // The provider stays open while its key file is replaced, so the import has to work with the
    // new key and not with one remembered from before.
    ASSERT_TRUE(CryptGenKey(provider, AT_KEYEXCHANGE, 0, &other));
    CryptDestroyKey(other);
    opened(provider, blob, cipher, &error);
    EXPECT_EQ(error, NTE_BAD_DATA);
    CryptReleaseContext(provider, 0);
}

TEST_F(KeyService, ExportAnswersItsSizeAndNeedsAnExportableKey)
{
    const HCRYPTPROV provider = acquireNew();
    HCRYPTKEY exchange = 0, session = 0, fixed = 0;
    ASSERT_TRUE(CryptGenKey(provider, AT_KEYEXCHANGE, 0, &exchange));
    ASSERT_TRUE(CryptGenKey(provider, CALG_RC4, CRYPT_EXPORTABLE, &session));
    ASSERT_TRUE(CryptGenKey(provider, CALG_RC4, 0, &fixed));
    DWORD size = 0;
    // A null buffer only asks for the size.
    EXPECT_TRUE(CryptExportKey(session, exchange, SIMPLEBLOB, 0, nullptr, &size));
    EXPECT_EQ(size, 140u);
    BYTE small[100];
    size = sizeof small;
    // 100 bytes are too few for 140. The call fails, yet it still reports the size needed, so a
    // caller can allocate and try again.
    EXPECT_FALSE(CryptExportKey(session, exchange, SIMPLEBLOB, 0, small, &size));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(size, 140u);
    BYTE blob[140];
    size = sizeof blob;
    // This session key was made without CRYPT_EXPORTABLE.
    EXPECT_FALSE(CryptExportKey(fixed, exchange, SIMPLEBLOB, 0, blob, &size));
    // A session key cannot take the place of the exchange key that wraps the blob. The error
    // checked below belongs to this call.
    EXPECT_FALSE(CryptExportKey(session, session, SIMPLEBLOB, 0, blob, &size));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEY);
    for (HCRYPTKEY key : {exchange, session, fixed})
        CryptDestroyKey(key);
    CryptReleaseContext(provider, 0);
}

}  // namespace
