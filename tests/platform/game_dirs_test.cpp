// Where the game's files are: a plain game directory keeps everything; an
// installed program enters its game directory and sends the player's files
// to the user's folders, through every call that reads or writes them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/win32/file_replace.h"
#include "platform/win32/files.h"
#include "platform/win32/game_dirs.h"
#include "platform/win32/profile.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Gives the permission bits, including set-user, set-group and sticky, without the file type. A
// path that can't be examined gives 0, so a missing folder never passes for 0700.
mode_t permissions(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sets an environment variable for the test's length.
class ScopedEnv {
public:
    // Keeps a copy of the old value, since changing the environment may invalidate the pointer
    // from getenv. A null value removes the variable instead of setting it.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts the old value back, or removes the variable if there was none, so later tests see the
    // environment as it was.
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the string literals used
    // here do.
    const char* name_;
    // Empty when the variable was not set at all, which differs from being set to an empty text.
    std::optional<std::string> old_;
};

// An install laid out as `cmake --install` lays it out, in a folder of the
// test's own, with the user's folders beside it.
class GameDirs : public ::testing::Test {
protected:
    // Builds the install without entering it, so each test can first change what is there, such as
    // removing the mark or adding a settings file.
    void SetUp() override
    {
        previous = fs::current_path();
        root = fs::path(dir.path());
        // Resolves the relative step from bin to the game directory while the folders don't exist
        // yet. The result has no dot-dot parts, so it can be compared with the current directory
        // later.
        game = fs::weakly_canonical(root / "prefix" / "bin" / ZEPT_DATA_FROM_BIN);
        fs::create_directories(root / "prefix" / "bin");
        fs::create_directories(game / "scripts");
        std::ofstream(program()) << "not run";
        std::ofstream(game / installedMarkName) << "installed\n";
        std::ofstream(game / "scripts" / "game.gam") << "content\n";
        config = root / "xdg-config" / "zept";
        data = root / "xdg-data" / "zept";
    }
    // Being installed and the current directory belong to the process, not to the fixture, so both
    // are undone here. This runs before the members are destroyed, so the process has left the
    // temporary folder by the time dir goes away.
    void TearDown() override
    {
        gameDirsLeaveInstalled();
        fs::current_path(previous);
    }
    fs::path program() const { return root / "prefix" / "bin" / "zept"; }

    // Must stay the first member: the variables below take their values from its path while the
    // fixture is constructed, and they are restored before it is destroyed.
    TempDir dir;
    fs::path previous, root, game, config, data;
    // The temporary path lives until the end of this initializer, which is long enough because
    // setenv copies the text.
    ScopedEnv configHome{"XDG_CONFIG_HOME", (fs::path(dir.path()) / "xdg-config").c_str()};
    ScopedEnv dataHome{"XDG_DATA_HOME", (fs::path(dir.path()) / "xdg-data").c_str()};
};

TEST_F(GameDirs, AProgramWithoutTheMarkIsNotInstalledAndKeepsEveryPath)
{
    fs::remove(game / installedMarkName);
    EXPECT_FALSE(gameDirsEnterInstalled(program().c_str()));
    EXPECT_FALSE(gameDirsInstalled());
    // A refused entry must leave no trace: the directory stays as it was and no settings folder is
    // made.
    EXPECT_EQ(fs::current_path(), previous);
    EXPECT_FALSE(fs::exists(config));
    for (const char* path : {"ZEPT.ini", ".\\ZEPT.ini", "SavedGames/Career/Ann", "scripts/game.gam"})
        EXPECT_EQ(playerFilePath(path), path);
    // This test program has no install beside it either.
    EXPECT_FALSE(gameDirsEnterInstalled());
}

TEST_F(GameDirs, TheGameDirectoryBecomesCurrentAndThePlayersFilesGoToTheirFolders)
{
    ASSERT_TRUE(gameDirsEnterInstalled(program().c_str()));
    EXPECT_TRUE(gameDirsInstalled());
    EXPECT_EQ(fs::current_path(), game);
    EXPECT_TRUE(fs::exists("scripts/game.gam"));
    // Entering already makes both folders, open to their owner alone.
    EXPECT_EQ(permissions(config), 0700u);
    EXPECT_EQ(permissions(data), 0700u);
    // Separators become slashes and a leading "./" is dropped, while the first name is matched
    // without regard to case but keeps its spelling, as zept.INI shows. The match takes whole
    // names: SavedGamesX is not SavedGames, and ZEPT.ini counts only as the entire path.
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"ZEPT.ini", config.string() + "/ZEPT.ini"},
        {".\\ZEPT.ini", config.string() + "/ZEPT.ini"},
        {"./zept.INI", config.string() + "/zept.INI"},
        {"SavedGames", data.string() + "/SavedGames"},
        {"SavedGames\\Tuning\\TF", data.string() + "/SavedGames/Tuning/TF"},
        {"SavedGames/Career/Ann", data.string() + "/SavedGames/Career/Ann"},
        {"savedgames/Options/options.dat", data.string() + "/savedgames/Options/options.dat"},
        // Content, and what only looks like the player's, stay in the game directory.
        {"scripts/game.gam", "scripts/game.gam"},
        {"ZEPT.ini/x", "ZEPT.ini/x"},
        {"SavedGamesX/a", "SavedGamesX/a"},
        {"/tmp/elsewhere/ZEPT.ini", "/tmp/elsewhere/ZEPT.ini"},
        {"", ""},
    };
    // Nothing here touches the files, so the paths named in the table need not exist.
    for (const auto& c : cases)
        EXPECT_EQ(playerFilePath(c.path), c.expected) << c.path;
}

TEST_F(GameDirs, SettingsSavesAndTheirFoldersAreReadAndWrittenInTheUsersFolders)
{
    ASSERT_TRUE(gameDirsEnterInstalled(program().c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("ZEPT Kestrelmoor", "Resolution", "1", ".\\ZEPT.ini"));
    EXPECT_TRUE(fs::is_regular_file(config / "ZEPT.ini"));
    EXPECT_EQ(GetPrivateProfileIntA("ZEPT Kestrelmoor", "Resolution", 0, ".\\ZEPT.ini"), 1u);

    // Entering makes the data folder but not SavedGames within it, which the caller still creates,
    // one level at a time.
    EXPECT_FALSE(PathFileExistsA("SavedGames"));
    ASSERT_TRUE(CreateDirectoryA("SavedGames", nullptr));
    ASSERT_TRUE(CreateDirectoryA("SavedGames\\Career", nullptr));
    EXPECT_TRUE(fs::is_directory(data / "SavedGames" / "Career"));
    ASSERT_TRUE(fileReplaceContents("SavedGames/Career/Ann", "ann", 3));
    EXPECT_TRUE(PathFileExistsA("SavedGames/Career/Ann"));
    // Looks at the real path, as PathFileExistsA alone would also be satisfied by a file in the
    // wrong place, provided both calls agreed on it.
    EXPECT_EQ(fs::file_size(data / "SavedGames" / "Career" / "Ann"), 3u);
    WIN32_FIND_DATAA found{};
    // The folder part of a pattern is redirected too, and the entry comes back as a bare name.
    HANDLE search = FindFirstFileA("SavedGames\\Career\\A*", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(found.cFileName, "Ann");
    FindClose(search);
    // Nothing of it in the game directory.
    EXPECT_FALSE(fs::exists(game / "ZEPT.ini"));
    EXPECT_FALSE(fs::exists(game / "SavedGames"));
}

TEST_F(GameDirs, ThePlayersFirstSettingsAreTheOnesTheGameDirectoryCarries)
{
    // Has to be in place before entering for the player to start with its settings.
    std::ofstream(game / "ZEPT.ini") << "[ZEPT Kestrelmoor]\nOnlineHost=example:1\n";
    ASSERT_TRUE(gameDirsEnterInstalled(program().c_str()));
    char host[32] = {};
    GetPrivateProfileStringA("ZEPT Kestrelmoor", "OnlineHost", "", host, sizeof host, ".\\ZEPT.ini");
    EXPECT_STREQ(host, "example:1");

    // Once the player has their own, the game directory's is not read again.
    WritePrivateProfileStringA("ZEPT Kestrelmoor", "OnlineHost", "mine:2", ".\\ZEPT.ini");
    // Leaving and entering again acts as a second run. The game directory still carries example:1,
    // so getting mine:2 back proves that the second entry did not overwrite the player's file.
    gameDirsLeaveInstalled();
    ASSERT_TRUE(gameDirsEnterInstalled(program().c_str()));
    GetPrivateProfileStringA("ZEPT Kestrelmoor", "OnlineHost", "", host, sizeof host, ".\\ZEPT.ini");
    EXPECT_STREQ(host, "mine:2");
}

// The inner block sets absolute folders and undoes them at its end; the fallbacks below then start
// from a HOME inside the temporary folder, so nothing is made in the real one.
TEST(UserFolders, FollowAbsoluteXdgVariablesElseTheHome)
{
    TempDir dir;
    ScopedEnv home("HOME", dir.path().c_str());
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/srv/config");
        ScopedEnv data("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(userConfigDirectory(), "/srv/config/zept");
        EXPECT_EQ(userDataDirectory(), "/srv/data/zept");
    }
    // Unset or relative: ignored.
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(userConfigDirectory(), dir.path() + "/.config/zept");
    EXPECT_EQ(userDataDirectory(), dir.path() + "/.local/share/zept");

    ASSERT_TRUE(makePrivateDirectories(userConfigDirectory()));
    // The parent made on the way, .config, is as private as the last folder.
    EXPECT_EQ(permissions(dir.path() + "/.config"), 0700u);
    EXPECT_EQ(permissions(userConfigDirectory()), 0700u);
    EXPECT_TRUE(makePrivateDirectories(userConfigDirectory()));  // there already
    std::ofstream(dir.file("plain")) << "x";
    // A folder can't be made below a plain file, and this must be reported as a failure.
    EXPECT_FALSE(makePrivateDirectories(dir.file("plain") + "/below"));
}

}  // namespace
