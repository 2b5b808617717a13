// Folder searches, folder creation and existence, whole-file replacement,
// and the locale-free date and time texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/file_replace.h"
#include "platform/win32/files.h"
#include "platform/win32/sync.h"
#include "platform/win32/systime.h"
#include "support/temp_dir.h"

namespace {

// Holds copies of what a search reports, because the one WIN32_FIND_DATAA buffer is reused for
// every entry.
struct Found {
    std::string name;
    bool folder;
};

// Runs a whole search and returns its entries in the order they were given. When error is passed
// it receives the last error either way: why FindFirstFileA failed, or why FindNextFileA stopped.
// An empty result therefore needs the error to tell a missing folder from a pattern without
// matches.
std::vector<Found> search(const std::string& pattern, DWORD* error = nullptr)
{
    std::vector<Found> out;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
        if (error)
            *error = GetLastError();
        return out;
    }
    // FindFirstFileA has already filled data with the first entry, so it is stored before
    // FindNextFileA asks for another.
    do {
        out.push_back({data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(h, &data));
    // Read before FindClose, a further call that could replace the last error.
    if (error)
        *error = GetLastError();
    EXPECT_TRUE(FindClose(h));
    return out;
}

TEST(FilesTest, ASearchGivesTheFolderInNameOrderWithFoldersMarked)
{
    TempDir dir;
    dir.write("beta", "b");
    dir.write("Alpha", "aa");
    dir.write("gamma.sav", "");
    dir.write(".hidden", "");
    std::filesystem::create_directory(dir.file("delta"));
    DWORD error = 0;
    const std::vector<Found> all = search(dir.path() + "\\*", &error);
    EXPECT_EQ(error, ERROR_NO_MORE_FILES);
    std::vector<std::string> names;
    for (const Found& f : all)
        names.push_back(f.name + (f.folder ? "/" : ""));
    // The order is by byte value, not by creation or alphabet: '.' comes before 'A', and capitals
    // before small letters, so Alpha precedes beta although beta was written first.
    EXPECT_EQ(names, (std::vector<std::string>{"./", "../", ".hidden", "Alpha", "beta", "delta/", "gamma.sav"}));

    const std::vector<Found> saves = search(dir.path() + "/*.sav");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].name, "gamma.sav");
    // The question mark stands for exactly one character, so ?eta takes beta and leaves delta.
    const std::vector<Found> one = search(dir.path() + "/?eta");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "beta");
}

TEST(FilesTest, SearchesThatFindNothingSayWhyAndHandlesAreChecked)
{
    TempDir dir;
    DWORD error = 0;
    EXPECT_TRUE(search(dir.path() + "/missing/*", &error).empty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(search(dir.path() + "/*.none", &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);

    WIN32_FIND_DATAA data;
    EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
    EXPECT_FALSE(FindClose(nullptr));
    // A real, open handle of another kind: FindNextFileA has to check what the handle refers to,
    // not just that it is valid.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_FALSE(FindNextFileA(event, &data)) << "an event is no search";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
    HANDLE h = FindFirstFileA((dir.path() + "/*").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED) << "a search is nothing to wait on";
    // A search handle may also be ended by CloseHandle; search() above covers FindClose.
    EXPECT_TRUE(CloseHandle(h));
}

TEST(FilesTest, FoldersAreMadeOneLevelAtATime)
{
    TempDir dir;
    const std::string top = dir.path() + "\\Saved", inner = dir.path() + "\\Saved\\Career";
    EXPECT_FALSE(PathFileExistsA(top.c_str()));
    // Neither "no" nor "such" exists, and only the last folder of a path is made, so the missing
    // parent is the error.
    EXPECT_FALSE(CreateDirectoryA((dir.path() + "/no/such").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(CreateDirectoryA(top.c_str(), nullptr));
    EXPECT_TRUE(CreateDirectoryA(inner.c_str(), nullptr));
    // std::filesystem on a POSIX system treats a backslash as an ordinary character, so this fails
    // if CreateDirectoryA made one folder literally named Saved\Career.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/Saved/Career")) << "backslashes separate folders";
    EXPECT_FALSE(CreateDirectoryA(inner.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(PathFileExistsA(inner.c_str()));
}

// Bytes limitedWrite may still write before it fails; the test sets it anew before each
// replacement.
std::size_t budget;
// Stands in for write() and simulates a disk failing partway. With a budget of 4 and 6 bytes to
// write, the first call writes at most 4, and once the budget is used up the next call fails with
// EIO.
ssize_t limitedWrite(int fd, const void* data, std::size_t size)
{
    if (budget == 0) {
        errno = EIO;
        return -1;
    }
    const ssize_t n = ::write(fd, data, std::min(size, budget));
    // A failed write returns -1, which would turn into a huge unsigned number here, so it counts
    // as 0.
    budget -= static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    return n;
}

TEST(FilesTest, AReplacementIsWholeOrNotAtAll)
{
    TempDir dir;
    const std::string path = dir.file("save");
    ASSERT_TRUE(fileReplaceContents(path.c_str(), "first", 5));
    EXPECT_EQ(dir.read("save"), "first");
    EXPECT_EQ(fileReplaceTemporary(path.c_str()), dir.file(".save.tmp"));
    fileReplaceSetWriteHook(limitedWrite);
    // Budgets 0 to 5 all fall short of the 6 bytes of "second", so each round fails at a different
    // point: at once for 0, after "secon" for 5. The old content must survive each one and no
    // temporary file may stay behind.
    for (std::size_t given = 0; given < 6; ++given) {
        budget = given;
        EXPECT_FALSE(fileReplaceContents(path.c_str(), "second", 6)) << given;
        // The cause must still be in errno after the temporary file has been cleared away.
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(dir.read("save"), "first") << given;
        EXPECT_FALSE(std::filesystem::exists(dir.file(".save.tmp"))) << given;
    }
    // The hook stays set until replaced, and with the budget used up it would make the next
    // replacement fail too.
    fileReplaceSetWriteHook(nullptr);
    ASSERT_TRUE(fileReplaceContents(path.c_str(), "second", 6));
    EXPECT_EQ(dir.read("save"), "second");
    EXPECT_FALSE(fileReplaceContents(dir.file("none/save").c_str(), "x", 1)) << "no folder, no file";
    EXPECT_FALSE(fileReplaceContents(nullptr, "x", 1));
}

TEST(FilesTest, DatesAndTimesAreWrittenWithoutALocaleAndRefusedOutOfRange)
{
    // One moment with its expected texts; a null text means the call must refuse it and return 0.
    struct Case {
        SYSTEMTIME t;
        const char* date;
        const char* time;
    };
    // The third number of a SYSTEMTIME is the day of the week and the fourth the day. 2008 is a
    // leap year and 2007 is not, so 29 February passes only in the second row. The last row has no
    // valid date but a valid time, so the time must be judged without looking at the date.
    const Case cases[] = {
        {{2007, 3, 3, 14, 9, 26, 53, 589}, "2007-03-14", "09:26:53"},
        {{2008, 2, 5, 29, 23, 59, 59, 999}, "2008-02-29", "23:59:59"},
        {{2007, 2, 3, 29, 24, 0, 0, 0}, nullptr, nullptr},
        {{2007, 13, 0, 1, 0, 60, 0, 0}, nullptr, nullptr},
        {{0, 0, 0, 0, 12, 0, 0, 0}, nullptr, "12:00:00"},
    };
    for (const Case& c : cases) {
        char text[16] = "unchanged";
        const int d = GetDateFormatA(LOCALE_USER_DEFAULT, 0, &c.t, nullptr, text, sizeof text);
        EXPECT_EQ(d > 0, c.date != nullptr);
        if (c.date) {
            EXPECT_STREQ(text, c.date);
            // Ten characters of date and the terminating null.
            EXPECT_EQ(d, 11);
        }
        const int t = GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &c.t, nullptr, text, sizeof text);
        EXPECT_EQ(t > 0, c.time != nullptr);
        if (c.time) {
            EXPECT_STREQ(text, c.time);
        }
    }
    char small[5];
    const SYSTEMTIME t{2007, 3, 3, 14, 9, 26, 53, 589};
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, nullptr, 0), 11) << "the size needed";
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // "hh" would fit in five bytes, so the refusal comes from the format text and not from the
    // size.
    EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, "hh", small, sizeof small), 0) << "no format texts";
}

}  // namespace
