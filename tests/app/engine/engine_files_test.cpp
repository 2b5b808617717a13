/*
 * Checks the engine's memory functions, the normalising of game paths, and the game file system,
 * which finds files under one directory without regard to letter case. The fixture makes a scratch
 * game directory current, starts the engine, opens the file system manager and installs the game
 * file system, in that order, and undoes it in reverse. Tests write files with put, behind the
 * engine, reach them by differently spelled names through streams or file system calls, and use
 * get to see what landed on disk. A test that closes the manager itself opens one again for
 * TearDown.
 */
#include "kit/engine/engine_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "support/temp_dir.h"
#include "test_device.h"
#include "support/debug_capture.h"

namespace {

namespace fs = std::filesystem;

// Zero sizes are the edge case: a caller that takes null for failure would see an empty block as
// out of memory, so allocating and resizing must give a real pointer that can later be resized or
// freed.
TEST(GameMemory, FunctionsNeverHandOutNothing)
{
    void* a = gameMemoryFuncs.allocate(0, 0x3000F);
    ASSERT_NE(a, nullptr) << "a 0-byte block is still a block";
    void* b = gameMemoryFuncs.reallocate(a, 0, 0x1000000);
    ASSERT_NE(b, nullptr) << "resizing to 0 must not free behind the engine's back";
    b = gameMemoryFuncs.reallocate(b, 64, 0);
    ASSERT_NE(b, nullptr);
    std::memset(b, 1, 64);
    gameMemoryFuncs.free(b);
    auto* z = static_cast<unsigned char*>(gameMemoryFuncs.allocateZeroed(16, 4));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(z[i], 0);
    gameMemoryFuncs.free(z);
    void* none = gameMemoryFuncs.allocateZeroed(0, 0);
    EXPECT_NE(none, nullptr);
    gameMemoryFuncs.free(none);

    // The engine runs on them.
    testEngineShutdown();
    // An engine already running is shut down first, so that this one starts on the functions under
    // test, and it is shut down again before the next test.
    EXPECT_TRUE(renderEngineInitialise(&gameMemoryFuncs, 0, 0x800000));
    testEngineShutdown();
}

// Normalising drops the unc: prefix, turns backslashes into slashes, removes empty and dot parts,
// and lets a double dot take away the part before it. Letter case is kept; matching it to the disk
// comes later. A path that climbs out, is absolute or ends up empty is refused, and then the
// output is not checked.
TEST(GamePaths, Normalise)
{
    struct Case {
        const char* path;
        std::int32_t result;
        const char* out;
    };
    // The limit counts the terminator, so the longest accepted path is one character shorter and
    // exactly fills the out buffer below.
    const std::string longest(gamePathLimit - 1, 'a');
    const std::string tooLong(gamePathLimit, 'a');
    const Case cases[] = {
        {"scripts\\game.gam", fileOpenOk, "scripts/game.gam"},
        {"SCRIPTS/CREDITS.TXT", fileOpenOk, "SCRIPTS/CREDITS.TXT"},
        {"unc:art\\sprites\\UI.png", fileOpenOk, "art/sprites/UI.png"},
        {".\\ZEPT.ini", fileOpenOk, "ZEPT.ini"},
        {"a\\.\\b", fileOpenOk, "a/b"},
        {"a\\\\b//c", fileOpenOk, "a/b/c"},
        {"a\\x\\..\\b", fileOpenOk, "a/b"},
        {"a\\b\\..\\..\\c", fileOpenOk, "c"},
        {"videos\\", fileOpenOk, "videos"},
        {"..\\secret", fileOpenFailed, nullptr},
        {"a\\..\\..\\secret", fileOpenFailed, nullptr},
        {"\\etc\\passwd", fileOpenFailed, nullptr},
        {"/etc/passwd", fileOpenFailed, nullptr},
        {"C:\\Windows\\x", fileOpenFailed, nullptr},
        {"", fileOpenFailed, nullptr},
        {".", fileOpenFailed, nullptr},
        {"a\\..", fileOpenFailed, nullptr},
        {longest.c_str(), fileOpenOk, longest.c_str()},
        {tooLong.c_str(), fileOpenPathTooLong, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[gamePathLimit];
        ASSERT_EQ(gamePathNormalise(c.path, out, sizeof out), c.result);
        if (c.out) {
            EXPECT_STREQ(out, c.out);
        }
    }
    char small[4];
    // Four characters need five bytes with the terminator, so here the size passed in sets the
    // limit, not gamePathLimit.
    EXPECT_EQ(gamePathNormalise("abcd", small, sizeof small), fileOpenPathTooLong);
    EXPECT_EQ(gamePathNormalise(nullptr, small, sizeof small), fileOpenFailed);
}

// A game directory inside a scratch directory, the current directory while
// the test runs, with the manager open and the game file system installed.
class GameFiles : public ::testing::Test {
protected:
    // The current directory changes before the installation because the file system is rooted
    // there: InstalledAsTheDefault expects the device string to be this path with a backslash
    // added.
    void SetUp() override
    {
        previous_ = fs::current_path();
        game_ = fs::path(scratch_.path()) / "game";
        fs::create_directory(game_);
        fs::current_path(game_);
        engine_.emplace();
        ASSERT_TRUE(engine_->started());
        ASSERT_EQ(fileSystemManagerOpen(-1), 1);
        ASSERT_EQ(fileSystemInstallGame(), 1);
    }
    // The live count is read only after the engine is gone, when its own blocks no longer count.
    // The old directory is restored before scratch_ is destroyed with the fixture, so the process
    // has left the scratch directory by then.
    void TearDown() override
    {
        fileSystemRemoveGame();
        fileSystemManagerClose();
        engine_.reset();
        EXPECT_EQ(testMemory().live, 0u) << "engine memory left behind";
        fs::current_path(previous_);
    }

    // Replaces an existing file and gives the engine no notice. The temporary stream closes at the
    // end of its statement, so the contents are on disk when put returns.
    void put(const std::string& relative, const std::string& contents)
    {
        fs::path p = game_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << contents;
    }
    // Opens the name exactly as given. A missing file gives an empty string, the same as an empty
    // file, so tests compare against text that is not empty.
    std::string get(const std::string& relative)
    {
        std::ifstream in(game_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The whole file through an engine stream, or nothing.
    std::optional<std::string> readStream(const char* path)
    {
        Stream* s = streamOpen(streamTypeFileName, streamAccessRead, path);
        if (!s) {
            ErrorRecord ignored;
            errorTake(&ignored);
            return std::nullopt;
        }
        std::string text;
        char buffer[64];
        std::size_t n;
        // Reads pieces of up to 64 bytes until one comes back empty. The error record is taken
        // after the close so that it does not reach a later check.
        while ((n = streamReadBytes(s, buffer, sizeof buffer)) > 0)
            text.append(buffer, n);
        streamClose(s, nullptr);
        ErrorRecord ignored;
        errorTake(&ignored);
        return text;
    }

    TempDir scratch_;
    fs::path game_;
    fs::path previous_;
    std::optional<TestEngine> engine_;
};

TEST_F(GameFiles, InstalledAsTheDefault)
{
    FileSystem* unc = fileSystemFindByName("unc");
    ASSERT_NE(unc, nullptr);
    EXPECT_EQ(fileSystemGetDefault(), unc);
    EXPECT_EQ(unc->slotCount, gameFileSlotCount);
    EXPECT_EQ(std::string(unc->device), fs::current_path().string() + "\\");
    EXPECT_EQ(fileSystemInstallGame(), 0) << "installed once";

    fileSystemRemoveGame();
    EXPECT_EQ(fileSystemFindByName("unc"), nullptr);
    EXPECT_EQ(fileSystemGetDefault(), nullptr);
    fileSystemRemoveGame();
    ASSERT_EQ(fileSystemInstallGame(), 1) << "and again after removal";

    fileSystemRemoveGame();
    fileSystemManagerClose();
    EXPECT_EQ(fileSystemInstallGame(), 0) << "no manager";
    // TearDown closes the manager, so one is opened again.
    ASSERT_EQ(fileSystemManagerOpen(-1), 1);
}

TEST_F(GameFiles, MixedCaseAndBackslashesFindTheFiles)
{
    put("scripts/credits.txt", "credits");
    put("Models/Car/Body.dff", "body");
    put("art/sprites/UI/Panel.png", "panel");
    put("0.DFF", "zero");
    struct Case {
        const char* asked;
        const char* contents;  // null: not found
    };
    // The last four must fail: a missing name, a missing directory, a directory asked for as a
    // file, and a file used as a directory. In the case before them the path is first reduced to
    // 0.DFF and then matched.
    const Case cases[] = {
        {"scripts\\credits.txt", "credits"},
        {"SCRIPTS\\CREDITS.TXT", "credits"},
        {"SCRIPTS/CREDITS.TXT", "credits"},
        {"models\\CAR\\body.DFF", "body"},
        {"Models/Car/Body.dff", "body"},
        {"ART\\Sprites\\ui\\PANEL.PNG", "panel"},
        {"0.dff", "zero"},
        {".\\scripts\\..\\0.DFF", "zero"},
        {"scripts\\missing.txt", nullptr},
        {"nothere\\credits.txt", nullptr},
        {"scripts", nullptr},
        {"0.DFF\\x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        std::optional<std::string> got = readStream(c.asked);
        ASSERT_EQ(got.has_value(), c.contents != nullptr);
        if (c.contents) {
            EXPECT_EQ(*got, c.contents);
        }
        EXPECT_EQ(fileSystemQueryFile(c.asked) != 0, c.contents != nullptr);
    }
}

TEST_F(GameFiles, MissingFilePrintsOnceAndGivesNull)
{
    captureDebug();
    EXPECT_EQ(fileSystemOpenFile("Scripts\\Missing.txt", "rb"), nullptr);
    EXPECT_EQ(capturedDebug(), "failed to open Scripts/Missing.txt ...\n");

    captureDebug();
    EXPECT_EQ(fileSystemQueryFile("Scripts\\Missing.txt"), 0);
    EXPECT_EQ(capturedDebug(), "") << "an existence test prints nothing";
}

// Guards against a stale directory listing: each successful read makes the file system look
// through the directory, then a file is added and must be found although the earlier look did not
// have it.
TEST_F(GameFiles, FilesCreatedAfterTheDirectoryWasListedAreFound)
{
    put("Data/First.txt", "1");
    ASSERT_TRUE(readStream("DATA\\FIRST.TXT"));
    // Created behind the game's back, within the same tick as the listing.
    put("Data/Second.txt", "2");
    EXPECT_EQ(readStream("data\\second.TXT").value_or("<none>"), "2");

    // A listing made long after the directory last changed.
    put("Old/a.txt", "a");
    timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (game_ / "Old").c_str(), past, 0), 0);
    ASSERT_TRUE(readStream("OLD\\A.TXT"));
    put("Old/b.txt", "b");
    EXPECT_EQ(readStream("OLD\\B.TXT").value_or("<none>"), "b");

    // Made through the game file system itself.
    ASSERT_EQ(utimensat(AT_FDCWD, (game_ / "Old").c_str(), past, 0), 0);
    ASSERT_TRUE(readStream("old\\a.txt"));
    Stream* out = streamOpen(streamTypeFileName, streamAccessWrite, "OLD\\New.sav");
    ASSERT_NE(out, nullptr);
    streamWriteBytes(out, "n", 1);
    streamClose(out, nullptr);
    EXPECT_EQ(get("Old/New.sav"), "n") << "a new file keeps the name as written, in the directory found";
    // Creating New.sav moved the directory's time forward. Setting it back makes it equal to the
    // time at the last listing, so comparing times cannot reveal the new file, and it must be
    // found all the same.
    ASSERT_EQ(utimensat(AT_FDCWD, (game_ / "Old").c_str(), past, 0), 0);
    EXPECT_EQ(readStream("old\\new.SAV").value_or("<none>"), "n");

    // Writing to a name that exists in another case replaces that file.
    put("saves/career.sav", "old");
    out = streamOpen(streamTypeFileName, streamAccessWrite, "Saves\\Career.SAV");
    ASSERT_NE(out, nullptr);
    streamWriteBytes(out, "new", 3);
    streamClose(out, nullptr);
    EXPECT_EQ(get("saves/career.sav"), "new");
    EXPECT_FALSE(fs::exists(game_ / "Saves"));
}

// Each case writes the two characters XY. Appending to hello gives helloXY, the w modes drop the
// old text, and r+b writes over the first two characters to give XYllo. A file opened with rb
// takes no bytes.
TEST_F(GameFiles, ModesKeepOrReplaceContents)
{
    struct Case {
        const char* mode;
        const char* before;  // null: no file
        bool opens;
        std::size_t written;
        const char* after;
        const char* readFromStart;  // null: do not read
    };
    const Case cases[] = {
        {"ab", "hello", true, 2, "helloXY", nullptr},
        {"a+b", "hello", true, 2, "helloXY", "helloXY"},
        {"wb", "hello", true, 2, "XY", nullptr},
        {"w+b", "hello", true, 2, "XY", "XY"},
        {"r+b", "hello", true, 2, "XYllo", "XYllo"},
        {"rb", "hello", true, 0, "hello", "hello"},
        {"ab", nullptr, true, 2, "XY", nullptr},
        {"r+b", nullptr, false, 0, nullptr, nullptr},
        {"rb", nullptr, false, 0, nullptr, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.before ? " on a file" : " without a file"));
        // A new name for each case keeps the file of an earlier case from being there when the
        // case asks for none.
        std::string name = "mode" + std::to_string(n++) + ".bin";
        if (c.before)
            put(name, c.before);
        captureDebug();
        FileSlot* file = fileSystemOpenFile(name.c_str(), c.mode);
        capturedDebug();
        ASSERT_EQ(file != nullptr, c.opens);
        if (!file) {
            EXPECT_FALSE(fs::exists(game_ / name)) << "nothing created";
            continue;
        }
        EXPECT_EQ(fileSystemWrite("XY", 1, 2, file), c.written);
        if (c.readFromStart) {
            // The position is behind the written bytes, so it goes back first. The 16-byte buffer
            // is larger than any contents here, so the read stops short and end of file is set.
            ASSERT_EQ(fileSystemSeek(file, 0, 0), 0);
            char buffer[16] = {};
            std::size_t got = fileSystemRead(buffer, 1, sizeof buffer, file);
            EXPECT_EQ(std::string(buffer, got), c.readFromStart);
            EXPECT_TRUE(fileSystemEof(file));
        }
        EXPECT_EQ(fileSystemCloseFile(file), 0);
        EXPECT_EQ(get(name), c.after);
    }
}

TEST_F(GameFiles, SeekFailureIsReported)
{
    put("s.bin", "0123456789");
    FileSlot* file = fileSystemOpenFile("S.BIN", "rb");
    ASSERT_NE(file, nullptr);
    // Offset -5 from the start (origin 0) falls before the file and is refused. Offset -3 from the
    // end (origin 2) of ten bytes gives position 7, so the next three bytes are 789.
    EXPECT_EQ(fileSystemSeek(file, -5, 0), -1);
    EXPECT_EQ(fileSystemSeek(file, -3, 2), 0);
    char c[3];
    EXPECT_EQ(fileSystemRead(c, 1, 3, file), 3u);
    EXPECT_EQ(std::string(c, 3), "789");
    fileSystemCloseFile(file);
}

TEST_F(GameFiles, PathsStayInsideTheGameDirectory)
{
    // The file lies in the parent of the game directory, so a lookup that followed these paths
    // would find it or write over it.
    std::ofstream(fs::path(scratch_.path()) / "secret.txt") << "secret";
    const std::string absolute = (fs::path(scratch_.path()) / "secret.txt").string();
    for (const char* path : {"..\\secret.txt", "../secret.txt", "x\\..\\..\\secret.txt", absolute.c_str()}) {
        SCOPED_TRACE(path);
        captureDebug();
        EXPECT_FALSE(readStream(path).has_value());
        capturedDebug();
        EXPECT_EQ(fileSystemQueryFile(path), 0);
        captureDebug();
        Stream* out = streamOpen(streamTypeFileName, streamAccessWrite, path);
        capturedDebug();
        EXPECT_EQ(out, nullptr);
        if (out)
            streamClose(out, nullptr);
        ErrorRecord ignored;
        errorTake(&ignored);
    }
    std::ifstream in(absolute);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "secret");
}

TEST_F(GameFiles, LengthLimit)
{
    // 259 characters: a 200-character directory and a 58-character name.
    std::string dir(200, 'd');
    std::string name(58, 'n');
    put(dir + "/" + name, "fits");
    std::string asked = dir + "\\" + name;
    ASSERT_EQ(asked.size(), gamePathLimit - 1);
    EXPECT_EQ(readStream(asked.c_str()).value_or("<none>"), "fits");

    std::string longer = asked + "x";
    // This file really exists, so its length of 260 characters is the only reason for it not to
    // open.
    put(dir + "/" + name + "x", "too long");
    captureDebug();
    FileSlot* file = fileSystemOpenFile(longer.c_str(), "rb");
    EXPECT_EQ(capturedDebug(), "") << "refused before any open";
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(fileSystemQueryFile(longer.c_str()), 0);
    std::string huge(5000, 'a');
    EXPECT_EQ(fileSystemOpenFile(huge.c_str(), "wb"), nullptr);
}

TEST_F(GameFiles, SlotsAndExistenceTests)
{
    put("f.txt", "f");
    std::vector<FileSlot*> open;
    for (int i = 0; i < gameFileSlotCount; ++i) {
        FileSlot* file = fileSystemOpenFile("F.TXT", "rb");
        ASSERT_NE(file, nullptr) << i;
        open.push_back(file);
    }
    EXPECT_EQ(fileSystemOpenFile("f.txt", "rb"), nullptr);
    EXPECT_EQ(fileSystemGetLastError(), fileSystemErrorNoFreeSlot);
    EXPECT_EQ(fileSystemQueryFile("f.txt"), 1) << "an existence test needs no free slot";
    for (FileSlot* file : open)
        EXPECT_EQ(fileSystemCloseFile(file), 0);

    // Only the default file system answers.
    FileSystem* unc = fileSystemGetDefault();
    fileSystemSetDefault(nullptr);
    EXPECT_EQ(unc->exists(unc, "f.txt"), 0);
    fileSystemSetDefault(unc);
    EXPECT_EQ(unc->exists(unc, "f.txt"), 1);
}

TEST_F(GameFiles, ManagerCloseWithFilesOpenLeavesNothingBehind)
{
    put("f.txt", "f");
    // The slot is dropped on purpose: closing the manager must release the open file, and the live
    // count in TearDown would show anything left behind.
    ASSERT_NE(fileSystemOpenFile("f.txt", "rb"), nullptr);
    fileSystemManagerClose();
    EXPECT_EQ(fileSystemFindByName("unc"), nullptr);
    fileSystemRemoveGame();  // already gone with the manager
    ASSERT_EQ(fileSystemManagerOpen(-1), 1);
    EXPECT_EQ(fileSystemInstallGame(), 1);
}

}  // namespace
