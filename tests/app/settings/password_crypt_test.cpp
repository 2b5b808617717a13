/*
 * Checks that a password encrypted under a key kept on disk comes back unchanged, and that failure
 * leaves nothing half stored. The first two tests drive PasswordCrypt directly, calling Acquire
 * before Encrypt or Decrypt. The others go through passwordRemember and passwordRecall, which
 * share the global settingsRecord as their store. Since that record and XDG_CONFIG_HOME are
 * process-wide, the fixture resets the record and redirects the variable before each test, then
 * restores the variable.
 */
#include "kit/settings/password_crypt.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "kit/settings/settings.h"
#include "support/temp_dir.h"

namespace {

// The settings file and the key container both live in the test's own
// directory.
class PasswordStore : public ::testing::Test {
protected:
    TempDir dir{true};
    // Empty means the variable was unset or blank before the test; TearDown unsets it in both
    // cases.
    std::string previous;

    void SetUp() override
    {
        if (const char* value = std::getenv("XDG_CONFIG_HOME"))
            previous = value;
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        settingsRecord = SettingsRecord{};
    }
    void TearDown() override
    {
        if (previous.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    }
    std::string keyFile() const { return dir.path() + "/zept/keys/default/exchange.key"; }
};

TEST_F(PasswordStore, AFirstRunMakesTheContainerAndTheKeyAndEncrypts)
{
    PasswordCrypt crypt;
    crypt.Acquire();
    ASSERT_NE(crypt.GetProvider(), 0u);
    std::uint8_t blob[140];
    std::uint8_t cipher[24];
    std::uint32_t blobSize = sizeof blob, cipherSize = sizeof cipher;
    // The sizes go in as buffer capacities and come back as bytes used. The cipher is as long as
    // the password, 7 for 7, so no padding is added.
    ASSERT_TRUE(crypt.Encrypt("letmein", 7, blob, &blobSize, cipher, &cipherSize));
    EXPECT_EQ(blobSize, 140u);
    EXPECT_EQ(cipherSize, 7u);
    EXPECT_TRUE(std::filesystem::exists(keyFile()));

    char plain[24];
    std::uint32_t plainSize = sizeof plain;
    ASSERT_TRUE(crypt.Decrypt(cipher, cipherSize, blob, blobSize, plain, &plainSize));
    EXPECT_EQ(std::string(plain, plainSize), "letmein");
    // A plain buffer below the cipher's length answers the length needed.
    plainSize = 3;
    EXPECT_FALSE(crypt.Decrypt(cipher, cipherSize, blob, blobSize, plain, &plainSize));
    EXPECT_EQ(plainSize, 7u);
}

TEST_F(PasswordStore, APasswordLongerThanTheCipherAnswersItsSizeAndMakesNoKey)
{
    PasswordCrypt crypt;
    crypt.Acquire();
    std::uint8_t blob[140];
    std::uint8_t cipher[24];
    std::uint32_t blobSize = sizeof blob, cipherSize = sizeof cipher;
    // One character more than the 24-byte cipher buffer holds.
    const std::string longer(25, 'p');
    EXPECT_FALSE(crypt.Encrypt(longer.c_str(), 25, blob, &blobSize, cipher, &cipherSize));
    EXPECT_EQ(cipherSize, 25u);
    // No key file shows that the length is refused before a key is made.
    EXPECT_FALSE(std::filesystem::exists(keyFile()));
    EXPECT_FALSE(passwordRemember(longer.c_str()));
    EXPECT_EQ(settingsRecord.encryptedPasswordSize, 0);
}

TEST_F(PasswordStore, ARememberedPasswordSurvivesTheSettingsFile)
{
    settingsRecord.savePassword = 1;
    ASSERT_TRUE(passwordRemember("pa55word"));
    settingsSave();
    // Wiping the record in memory means the password can only come back from the saved file.
    settingsRecord = SettingsRecord{};
    settingsLoad();
    char out[17];
    ASSERT_TRUE(passwordRecall(out, sizeof out));
    EXPECT_STREQ(out, "pa55word");
    // The remember flag off: nothing is recalled.
    settingsRecord.savePassword = 0;
    EXPECT_FALSE(passwordRecall(out, sizeof out));
    EXPECT_STREQ(out, "");
}

TEST_F(PasswordStore, ARecordThatDoesNotDecryptIsForgotten)
{
    struct Case {
        const char* what;
        void (*spoil)(SettingsRecord&, const std::string& keyFile);
    };
    // The sizes sit just outside what a good record has: 139 and 141 around a blob of 140, 25 over
    // a cipher of 24. The changed blob keeps its right size and flips one bit, so a size check
    // alone would not catch it.
    const Case cases[] = {
        {"blob one byte short", [](SettingsRecord& s, const std::string&) { s.blobDataSize = 139; }},
        {"blob size beyond its buffer", [](SettingsRecord& s, const std::string&) { s.blobDataSize = 141; }},
        {"no blob", [](SettingsRecord& s, const std::string&) { s.blobDataSize = 0; }},
        {"no cipher", [](SettingsRecord& s, const std::string&) { s.encryptedPasswordSize = 0; }},
        {"cipher beyond its buffer", [](SettingsRecord& s, const std::string&) { s.encryptedPasswordSize = 25; }},
        {"a changed blob", [](SettingsRecord& s, const std::string&) { s.keyBlob[90] ^= 0x40; }},
        {"another user's key",
         [](SettingsRecord&, const std::string& keyFile) {
             std::filesystem::remove(keyFile);
             PasswordCrypt other;
             other.Acquire();
             HCRYPTKEY key = 0;
             CryptGenKey(other.GetProvider(), AT_KEYEXCHANGE, 0, &key);
             // This releases the handle only; the new key pair stays in the container, and the old
             // blob was not made for it.
             CryptDestroyKey(key);
         }},
        {"a key file others may read",
         [](SettingsRecord&, const std::string& keyFile) { chmod(keyFile.c_str(), 0644); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new key, as the last two replace the key file or loosen its mode.
        std::filesystem::remove_all(dir.path() + "/zept");
        settingsRecord = SettingsRecord{};
        settingsRecord.savePassword = 1;
        ASSERT_TRUE(passwordRemember("secret"));
        c.spoil(settingsRecord, keyFile());
        // Old text in the buffer proves that a failed recall empties it.
        char out[17] = "stale";
        EXPECT_FALSE(passwordRecall(out, sizeof out));
        EXPECT_STREQ(out, "");
        EXPECT_EQ(settingsRecord.savePassword, 0);
        EXPECT_EQ(settingsRecord.blobDataSize, 0);
        EXPECT_EQ(settingsRecord.encryptedPasswordSize, 0);
    }
}

}  // namespace
