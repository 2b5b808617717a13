/*
 * Checks how the game's settings travel between global variables and the ini file: what a load
 * makes of absent, out-of-range or oversized values, and what a save writes back. settingsLoad and
 * settingsSave take no arguments, so a test fills the globals or the file, makes the call and
 * looks at the other side. The fixture clears those globals first, and tests that load several
 * files call SetUp again between them. The last tests go through the lobby's functions, which use
 * the same section of the same file.
 */
#include "kit/settings/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/loop/window.h"
#include "kit/settings/league_pass.h"
#include "platform/win32/profile.h"
#include "support/temp_dir.h"

namespace {

class SettingsFile : public ::testing::Test {
protected:
    TempDir dir{true};

    void SetUp() override
    {
        // These globals outlive a single test, so values left by one would otherwise leak into the
        // next.
        settingsRecord = SettingsRecord{};
        resolutionIndex = 0;
        fullScreen = 1;
        std::memset(leaguePass, 0, sizeof leaguePass);
    }

    void writeIni(const std::string& body) { dir.write("ZEPT.ini", "[ZEPT Kestrelmoor]\n" + body); }
    std::string value(const char* key)
    {
        char buffer[64];
        // The default text tells an absent key apart from one stored with an empty value.
        GetPrivateProfileStringA("ZEPT Kestrelmoor", key, "<missing>", buffer, sizeof buffer, "ZEPT.ini");
        return buffer;
    }
};

TEST_F(SettingsFile, WithoutAFileStartsFullScreenAt640x480)
{
    // Both start away from the expected defaults, so a load that left them untouched would fail.
    resolutionIndex = 2;
    fullScreen = 0;
    settingsLoad();
    EXPECT_EQ(resolutionIndex, 0);
    EXPECT_EQ(fullScreen, 1);
    EXPECT_STREQ(leaguePass, "tindle");
    EXPECT_STREQ(settingsRecord.userName, "");
    EXPECT_EQ(settingsRecord.savePassword, 0);
}

TEST_F(SettingsFile, ValuesAreBoundedAtLoad)
{
    // Resolution is held to 0..2, so 7 becomes 2 and -3 becomes 0. The flags collapse to 0 or 1,
    // so 5 and -9 both read as 1. A user name keeps 16 characters, which cuts the alphabet after
    // P. A league pass of three characters gives way to the default, while four are enough to keep
    // it.
    struct Case {
        const char* body;
        std::int32_t resolution, full, save;
        const char* user;
        const char* pass;
    } cases[] = {
        {"Resolution=7\n", 2, 1, 0, "", "tindle"},
        {"Resolution=-3\n", 0, 1, 0, "", "tindle"},
        {"Resolution=1\nFullScreen=0\n", 1, 0, 0, "", "tindle"},
        {"FullScreen=5\nSavePassword=-9\n", 0, 1, 1, "", "tindle"},
        {"Username=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n", 0, 1, 0, "ABCDEFGHIJKLMNOP", "tindle"},
        {"LeaguePass=abc\n", 0, 1, 0, "", "tindle"},
        {"LeaguePass=abcd\n", 0, 1, 0, "", "abcd"},
        {"LeaguePass=0123456789abcdef\n", 0, 1, 0, "", "0123456789abcdef"},
        {"LeaguePass=0123456789abcdefXYZ\n", 0, 1, 0, "", "0123456789abcdef"},  // cut to the buffer
    };
    for (const Case& c : cases) {
        // Clears what the previous case loaded, so a value can only come from this body or from
        // the defaults.
        SetUp();
        writeIni(c.body);
        settingsLoad();
        EXPECT_EQ(resolutionIndex, c.resolution) << c.body;
        EXPECT_EQ(fullScreen, c.full) << c.body;
        EXPECT_EQ(settingsRecord.savePassword, c.save) << c.body;
        EXPECT_STREQ(settingsRecord.userName, c.user) << c.body;
        EXPECT_STREQ(leaguePass, c.pass) << c.body;
    }
}

TEST_F(SettingsFile, BlobWordsAreLeastSignificantByteFirst)
{
    // 67305985 is 0x04030201, so its lowest byte, 1, lands first. Word n fills bytes 4n to 4n+3,
    // which puts word 34 in bytes 136 to 139, the last of the 140. 513 is 2 * 256 + 1 and keeps
    // only the 1.
    writeIni("SavePassword=1\nBlobData000=67305985\nBlobData034=4294967295\n"
             "EncryptedPassword00=513\nEncryptedPassword23=200\nBlobDataSize=140\nEncryptedPasswordSize=24\n");
    settingsLoad();
    const std::uint8_t* blob = settingsRecord.keyBlob;
    EXPECT_EQ(blob[0], 1);
    EXPECT_EQ(blob[1], 2);
    EXPECT_EQ(blob[2], 3);
    EXPECT_EQ(blob[3], 4);
    EXPECT_EQ(blob[136], 255);
    EXPECT_EQ(blob[139], 255);
    EXPECT_EQ(settingsRecord.encryptedPassword[0], 1);  // the low 8 bits
    EXPECT_EQ(settingsRecord.encryptedPassword[23], 200);
    EXPECT_EQ(settingsRecord.blobDataSize, 140);
    EXPECT_EQ(settingsRecord.encryptedPasswordSize, 24);
}

TEST_F(SettingsFile, StoredSizesBeyondTheBuffersMeanNoRememberedPassword)
{
    // The first two bodies are one past the capacities of 140 and 24. In each body one size is bad
    // and the other fits, yet both must end as 0.
    const char* bodies[] = {
        "BlobDataSize=141\nEncryptedPasswordSize=8\n",
        "BlobDataSize=60\nEncryptedPasswordSize=25\n",
        "BlobDataSize=-1\nEncryptedPasswordSize=8\n",
        "BlobDataSize=60\nEncryptedPasswordSize=4294967295\n",
    };
    for (const char* body : bodies) {
        SetUp();
        // The flag and a password byte are set in the file, so the zeros expected below come from
        // rejecting the sizes.
        writeIni(std::string("SavePassword=1\nEncryptedPassword00=77\n") + body);
        settingsLoad();
        EXPECT_EQ(settingsRecord.savePassword, 0) << body;
        EXPECT_EQ(settingsRecord.blobDataSize, 0) << body;
        EXPECT_EQ(settingsRecord.encryptedPasswordSize, 0) << body;
        EXPECT_EQ(settingsRecord.encryptedPassword[0], 0) << body;
    }
}

TEST_F(SettingsFile, SaveThenLoadGivesTheSameSettings)
{
    resolutionIndex = 1;
    fullScreen = 0;
    std::strcpy(leaguePass, "private league");
    std::strcpy(settingsRecord.userName, "racer");
    settingsRecord.savePassword = 1;
    for (int i = 0; i < settingsBlobCapacity; ++i)
        settingsRecord.keyBlob[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (int i = 0; i < settingsPasswordCapacity; ++i)
        settingsRecord.encryptedPassword[i] = static_cast<std::uint8_t>(255 - i);
    settingsRecord.blobDataSize = 76;
    settingsRecord.encryptedPasswordSize = 9;
    SettingsRecord saved = settingsRecord;
    settingsSave();

    // Wipes the globals but not the file, so what is compared next must have been read back.
    SetUp();
    settingsLoad();
    EXPECT_EQ(resolutionIndex, 1);
    EXPECT_EQ(fullScreen, 0);
    EXPECT_STREQ(leaguePass, "private league");
    // Compares whole records, so the bytes behind the user name's terminator must match as well.
    EXPECT_EQ(std::memcmp(&settingsRecord, &saved, sizeof saved), 0);
    EXPECT_EQ(value("BlobData000"), "403769859");  // bytes 3, 10, 17, 24
}

TEST_F(SettingsFile, KeysAreWrittenInTheirOrderInTheGameSection)
{
    // leaguePass is still empty here, and an empty pass is saved as the default.
    settingsSave();
    std::string text = dir.read("ZEPT.ini");
    ASSERT_EQ(text.rfind("[ZEPT Kestrelmoor]\n", 0), 0u);
    const char* order[] = {"LeaguePass=tindle\n",   "Resolution=0\n",       "FullScreen=1\n",
                           "Username=\n",           "SavePassword=0\n",     "BlobData000=0\n",
                           "BlobData034=0\n",       "EncryptedPassword00=0\n", "EncryptedPassword23=0\n",
                           "BlobDataSize=0\n",      "EncryptedPasswordSize=0\n"};
    size_t at = 0;
    for (const char* line : order) {
        // Searching from the previous match makes a key that comes too early in the file count as
        // not found.
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    EXPECT_EQ(text.find("BlobData035"), std::string::npos);
    EXPECT_EQ(text.find("EncryptedPassword24"), std::string::npos);
}

TEST_F(SettingsFile, WithoutSavePasswordThePasswordIsWrittenAsZerosAndKeptInMemory)
{
    // Only the password bytes depend on the flag: the blob and both sizes are still written as
    // they stand.
    settingsRecord.savePassword = 0;
    settingsRecord.keyBlob[0] = 9;
    settingsRecord.blobDataSize = 76;
    settingsRecord.encryptedPasswordSize = 9;
    for (int i = 0; i < settingsPasswordCapacity; ++i)
        settingsRecord.encryptedPassword[i] = static_cast<std::uint8_t>(i + 1);
    settingsSave();
    for (int i = 0; i < settingsPasswordCapacity; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "EncryptedPassword%02d", i);
        EXPECT_EQ(value(key), "0") << key;
        EXPECT_EQ(settingsRecord.encryptedPassword[i], i + 1);
    }
    EXPECT_EQ(value("BlobData000"), "9");
    EXPECT_EQ(value("BlobDataSize"), "76");
    EXPECT_EQ(value("EncryptedPasswordSize"), "9");

    // And a file whose flag is 0 loads with the password cleared.
    writeIni("SavePassword=0\nEncryptedPassword05=44\nBlobData000=9\nBlobDataSize=76\n");
    // Loaded without a SetUp: byte 5 is 6 in memory and 44 in the file, and must become 0 from
    // either.
    settingsLoad();
    EXPECT_EQ(settingsRecord.encryptedPassword[5], 0);
    EXPECT_EQ(settingsRecord.keyBlob[0], 9);
    EXPECT_EQ(settingsRecord.blobDataSize, 76);
}

TEST_F(SettingsFile, LeaguePassGivesTheLeagueId)
{
    EXPECT_EQ(NetLobby_ReadLeaguePass(), -401039022);  // "tindle" + "r1002.1127"
    writeIni("LeaguePass=xyz\n");
    // Three characters are too short for a pass, so the id is again that of the default.
    EXPECT_EQ(NetLobby_ReadLeaguePass(), -401039022);
    writeIni("LeaguePass=another\n");
    std::int32_t other = NetLobby_ReadLeaguePass();
    EXPECT_NE(other, -401039022);
    EXPECT_EQ(NetLobby_ReadLeaguePass(), other);

    leaguePass[0] = '\0';
    NetLobby_WriteLeaguePass();
    EXPECT_EQ(value("LeaguePass"), "tindle");
}

TEST_F(SettingsFile, LobbyKeysShareTheGameSection)
{
    EXPECT_TRUE(settingsSetString("Custom", "value"));
    char buffer[8];
    EXPECT_EQ(settingsGetString("custom", "", buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "value");
    // The buffer of 8 holds seven characters and the terminator, and the return value counts what
    // was copied, not the length of the fallback.
    EXPECT_EQ(settingsGetString("Missing", "fallback-too-long", buffer, sizeof buffer), 7u);
    EXPECT_STREQ(buffer, "fallbac");
}

}  // namespace
