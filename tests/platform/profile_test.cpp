/*
 * Exercises the Win32 private-profile calls for reading strings, reading integers and writing
 * strings against real files in a temporary directory. A typical test seeds test.ini through
 * dir.write, calls the API with the ini path, then compares the returned text, or the whole file
 * through dir.read so that unwanted changes to neighbouring lines show up too. Plain string reads
 * go through the fixture's get; key lists, a zero size and relative paths need a direct call with
 * its own buffer.
 */
#include "platform/win32/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

class ProfileTest : public ::testing::Test {
protected:
    // Must stay declared before ini, whose initializer calls dir.file; members are initialized in
    // declaration order.
    TempDir dir;
    std::string ini = dir.file("test.ini");

    // Returns the text read and also checks that the reported length equals the text length
    // without its terminator. The length check stops at the first null, so lists of names cannot
    // be read this way. Keep size at or below 256, the real size of the buffer.
    std::string get(const char* section, const char* key, const char* fallback = "def", DWORD size = 64)
    {
        char buffer[256];
        DWORD n = GetPrivateProfileStringA(section, key, fallback, buffer, size, ini.c_str());
        EXPECT_EQ(n, std::string(buffer).size());
        return buffer;
    }
};

TEST_F(ProfileTest, MissingFileGivesDefaults)
{
    EXPECT_EQ(get("Game", "Name", "fallback"), "fallback");
    EXPECT_EQ(get("Game", "Name", nullptr), "");
    // Trailing blanks are stripped from the default as well as from values in the file.
    EXPECT_EQ(get("Game", "Name", "trailing   "), "trailing");
    EXPECT_EQ(GetPrivateProfileIntA("Game", "Count", 42, ini.c_str()), 42u);
    // The call returns an unsigned number, so a negative default comes back as its 32-bit pattern
    // and needs the cast.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Game", "Count", -5, ini.c_str())), -5);
    EXPECT_FALSE(std::filesystem::exists(ini));
}

TEST_F(ProfileTest, ReadsMatchSectionsAndKeysWithoutCase)
{
    // The Name under [Other] comes first, so a lookup that ignored sections would return "wrong".
    dir.write("test.ini",
              "; comment\r\n"
              "[Other]\r\n"
              "Name=wrong\r\n"
              "[ My Game ]\r\n"
              "  Name  =  spaced value  \r\n"
              "quoted=\"  kept  \"\r\n"
              "single='x'\r\n"
              "empty=\r\n"
              "no equals sign here\r\n");
    EXPECT_EQ(get("my game", "NAME"), "spaced value");
    EXPECT_EQ(get("MY GAME", "quoted"), "  kept  ");
    EXPECT_EQ(get("My Game", "single"), "x");
    // A key with an empty value counts as found and yields an empty string, not the default.
    EXPECT_EQ(get("My Game", "empty"), "");
    EXPECT_EQ(get("My Game", "no equals sign here"), "def");
    EXPECT_EQ(get("Missing", "Name"), "def");
}

TEST_F(ProfileTest, ReadsAreCutToTheBuffer)
{
    dir.write("test.ini", "[S]\nk=abcdefghij\n");
    // Size includes the terminator: 5 leaves room for 4 characters, and 11 just fits all ten.
    EXPECT_EQ(get("S", "k", "", 5), "abcd");
    EXPECT_EQ(get("S", "k", "", 11), "abcdefghij");
    EXPECT_EQ(get("S", "missing", "0123456789", 4), "012");
    char untouched = 'x';
    EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", &untouched, 0, ini.c_str()), 0u);
    EXPECT_EQ(untouched, 'x');
}

TEST_F(ProfileTest, IntegersParseLikeTheSettingsFileNeeds)
{
    // The default of 99 appears in no expected value: a key that exists but has no leading digits
    // gives 0. Values above the signed range keep their full 32 bits.
    struct Case {
        const char* text;
        std::uint32_t expected;
    } cases[] = {
        {"7", 7},
        {"-3", static_cast<std::uint32_t>(-3)},
        {"+12", 12},
        {"  42  ", 42},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"4294967295", 0xFFFFFFFFu},
        {"2147483648", 0x80000000u},
    };
    for (const Case& c : cases) {
        dir.write("test.ini", std::string("[S]\nv=") + c.text + "\n");
        EXPECT_EQ(GetPrivateProfileIntA("S", "v", 99, ini.c_str()), c.expected) << "text '" << c.text << "'";
    }
}

TEST_F(ProfileTest, WriteCreatesFileAndSection)
{
    ASSERT_TRUE(WritePrivateProfileStringA("Game", "Resolution", "2", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Game", "FullScreen", "0", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Second", "a", "b", ini.c_str()));
    EXPECT_EQ(dir.read("test.ini"), "[Game]\nResolution=2\nFullScreen=0\n[Second]\na=b\n");
    EXPECT_EQ(GetPrivateProfileIntA("game", "resolution", 0, ini.c_str()), 2u);
}

TEST_F(ProfileTest, WriteChangesOnlyTheNamedKey)
{
    dir.write("test.ini",
              "; keep me\n"
              "[Game]\n"
              "Name=old\n"
              "Other=1\n"
              "\n"
              "[Next]\n"
              "Name=next\n");
    // Matching ignores case, yet the file keeps its own spelling of the section and key. The added
    // key goes after the section's last entry, before the blank line.
    ASSERT_TRUE(WritePrivateProfileStringA("GAME", "name", "new", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Game", "Added", "yes", ini.c_str()));
    EXPECT_EQ(dir.read("test.ini"),
              "; keep me\n"
              "[Game]\n"
              "Name=new\n"
              "Other=1\n"
              "Added=yes\n"
              "\n"
              "[Next]\n"
              "Name=next\n");
}

TEST_F(ProfileTest, NullValueDeletesKeyAndNullKeyDeletesSection)
{
    dir.write("test.ini", "[A]\nx=1\ny=2\n[B]\nz=3\n");
    ASSERT_TRUE(WritePrivateProfileStringA("A", "x", nullptr, ini.c_str()));
    EXPECT_EQ(dir.read("test.ini"), "[A]\ny=2\n[B]\nz=3\n");
    ASSERT_TRUE(WritePrivateProfileStringA("a", nullptr, nullptr, ini.c_str()));
    EXPECT_EQ(dir.read("test.ini"), "[B]\nz=3\n");
    // Deleting from a section that does not exist succeeds and must not create it.
    ASSERT_TRUE(WritePrivateProfileStringA("Missing", "k", nullptr, ini.c_str()));
    EXPECT_EQ(dir.read("test.ini"), "[B]\nz=3\n");
}

TEST_F(ProfileTest, ListsKeysAndSections)
{
    dir.write("test.ini", "[A]\nx=1\nyy=2\n[B]\nz=3\n");
    char buffer[32];
    DWORD n = GetPrivateProfileStringA("A", nullptr, "", buffer, sizeof buffer, ini.c_str());
    // The count leaves out only the final null: x, null, y, y, null is 5, so n + 1 covers 6 bytes.
    EXPECT_EQ(std::string(buffer, n + 1), std::string("x\0yy\0\0", 6));
    n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, ini.c_str());
    EXPECT_EQ(std::string(buffer, n + 1), std::string("A\0B\0\0", 5));
    // A list that does not fit is cut, double-terminated, and gives size - 2.
    n = GetPrivateProfileStringA("A", nullptr, "", buffer, 4, ini.c_str());
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(buffer, 4), std::string("x\0\0\0", 4));
}

TEST_F(ProfileTest, WriteRefusesTextThatWouldBreakTheFile)
{
    dir.write("test.ini", "[S]\nk=v\n");
    // Written out, these would read back differently: a line break splits the entry, "a=b" becomes
    // key a, and "S]" closes the header early.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "two\nlines", ini.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("S", "a=b", "v", ini.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringA("S]", "k", "v", ini.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(dir.read("test.ini"), "[S]\nk=v\n");
}

TEST_F(ProfileTest, FailedWriteReportsFailureAndLeavesNoTemporaryFile)
{
    std::string missingDir = dir.file("absent/test.ini");
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", missingDir.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "v", ini.c_str()));
    // The count is 1 only if the failed write did not create the absent directory and the
    // successful one left just test.ini.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(ProfileTest, BackslashesInTheFileNameAreDirectorySeparators)
{
    TempDir work(true);
    // Without separator translation, a POSIX system would create a file whose name contains the
    // backslash.
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "v", ".\\ZEPT.ini"));
    EXPECT_TRUE(std::filesystem::exists(work.file("ZEPT.ini")));
    char buffer[8];
    EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", buffer, sizeof buffer, "./ZEPT.ini"), 1u);
}

TEST_F(ProfileTest, BinaryJunkAndLongLinesReadSafely)
{
    std::string junk("[S]\nk=", 6);
    junk += std::string(100000, 'x');
    // The explicit length of 17 keeps the embedded nulls, which would otherwise end the string
    // early.
    junk += std::string("\n\0\xff\xfe[\n=\n[S\nk2=\0v\n", 17);
    dir.write("test.ini", junk);
    EXPECT_EQ(get("S", "k", "", 8), "xxxxxxx");
    EXPECT_EQ(get("Nope", "k"), "def");
    ASSERT_TRUE(WritePrivateProfileStringA("S", "new", "1", ini.c_str()));
    EXPECT_EQ(GetPrivateProfileIntA("S", "new", 0, ini.c_str()), 1u);
}

}  // namespace
