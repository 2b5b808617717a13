// The game as installed: `cmake --install` into a temporary prefix, the
// installed program started from another folder with a home of its own (the
// XDG variables unset). It reads its content from the prefix, a career from
// the player's data folder, saves it again there and keeps its settings in
// the player's configuration folder; nothing under the prefix changes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "career/save_files.h"
#include "scenarios/career_saves.h"
#include "scenarios/key_routes.h"
#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"

namespace {

namespace fs = std::filesystem;

using scenario::Game;
using scenario::Outcome;
using scenario::field;

// Every file under the folder with its size and time of change.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> listing(const fs::path& root)
{
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        files[name] = {entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
    }
    return files;
}

// Runs a program to its end, its output (not its errors) left out; its exit
// code, or -1.
int runProgram(std::vector<std::string> arguments)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            ::dup2(quiet, STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t permissions(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(Installed, TheGameReadsThePrefixAndKeepsThePlayersFilesInTheirFoldersOnly)
{
    Game game;  // its temporary folder holds the prefix, the home and the launch folder
    const fs::path root = game.dir().parent_path();
    const fs::path prefix = root / "prefix";
    const fs::path home = root / "home";
    const fs::path launch = root / "launch";
    fs::create_directories(home);
    fs::create_directories(launch);
    ASSERT_EQ(runProgram({ZEPT_CMAKE_COMMAND, "--install", ZEPT_BUILD_DIR, "--prefix", prefix.string()}), 0);
    const fs::path program = prefix / "bin" / "zept";
    ASSERT_TRUE(fs::is_regular_file(program));
    ASSERT_TRUE(fs::is_regular_file(prefix / "share" / "games" / "zept" / "installed"));
    ASSERT_TRUE(fs::is_regular_file(prefix / "share" / "games" / "zept" / "scripts" / "game.gam"));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "applications" / "zept.desktop"));
    for (const char* size : {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"})
        EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "icons" / "hicolor" / size / "apps" / "zept.png")) << size;
    // The sanitizer build's program in the installed one's place.
    if (scenario::sanitized())
        fs::copy_file(scenario::binary(), program, fs::copy_options::overwrite_existing);
    const auto before = listing(prefix);

    const fs::path data = home / ".local" / "share" / "zept";
    const fs::path config = home / ".config" / "zept";
    scenario::writeCareerSave(data / "SavedGames" / "Career" / "Tess");

    // Loaded, saved under a new name from the player report, quit.
    scenario::Options options;
    options.frames = 3000;
    options.program = program;
    options.workingDirectory = launch;
    options.environment = {"HOME=" + home.string(), "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    const Outcome run = game.run(
        scenario::toCareerPage + scenario::loadTheSave + scenario::saveFromThePlayerReport + "quit\n", options);
    ASSERT_TRUE(run.completed()) << run.describe();
    EXPECT_NE(run.find("start", {{"installed", "1"}}), nullptr) << run.describe();
    EXPECT_NE(run.find("saveRead", {{"ok", "1"}, {"path", "SavedGames/Career/Tess"}}), nullptr) << run.describe();
    const Event* written = run.find("saveWritten", {{"ok", "1"}});
    ASSERT_NE(written, nullptr) << run.describe();
    const std::string savedPath = field(written, "path");
    ASSERT_EQ(savedPath.rfind("SavedGames/Career/", 0), 0u) << savedPath;
    ASSERT_NE(savedPath, "SavedGames/Career/Tess");

    // The save and the settings in the player's folders; the configuration
    // folder (made by the game: the test made the data folder for its save)
    // is the player's alone.
    EXPECT_EQ(fs::file_size(data / savedPath), careerFileBytes);
    EXPECT_TRUE(fs::is_regular_file(config / "ZEPT.ini"));
    EXPECT_EQ(permissions(config), 0700u);
    // Nothing written under the prefix, nor where the program started.
    EXPECT_EQ(listing(prefix), before);
    EXPECT_TRUE(fs::is_empty(launch));
}

}  // namespace
