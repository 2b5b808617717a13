/*
 * Decides whether the program runs from an install and, if so, redirects the player's settings and
 * saves to the user's folders. gameDirsEnterInstalled finds the game directory from the program's
 * path, prepares the folders and records them in one shared, mutex-guarded state. playerFilePath
 * reads that state on each call, so paths resolved before that step are not redirected.
 */
#include "platform/win32/game_dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/win32/file_replace.h"

#ifndef ZEPT_DATA_FROM_BIN
// Relative to the folder of the program: /usr/bin/zept leads to /usr/share/games/zept. A build may
// define another value.
#define ZEPT_DATA_FROM_BIN "../share/games/zept"
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* settingsName = "ZEPT.ini";
constexpr const char* savesFolder = "SavedGames";

// The lock guards the other fields. The two directories matter only while installed is true.
struct Install {
    std::mutex lock;
    bool installed = false;
    std::string configDirectory;
    std::string dataDirectory;
};

Install& install()
{
    static Install* state = new Install;  // read by threads that may outlive static destruction
    return *state;
}

// Differing lengths compare unequal, and only ASCII letters are folded, whatever the locale.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

// Takes HOME when it is absolute, then the user's passwd entry, and the current directory as a
// last resort. The lookup can succeed without an entry, hence the test of found.
std::string homeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return ".";
}

// $NAME when it is an absolute path (the desktop's XDG rules ignore a
// relative one), else the home directory and the fallback.
std::string baseDirectory(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    return homeDirectory() + "/" + fallback;
}

// The link names the running executable itself, so starting it through a symbolic link still leads
// to the real folder. An empty result makes the program count as not installed.
std::string ownProgramPath()
{
    std::error_code error;
    const fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// The installed game directory of the program at programPath, or "" when it
// has none.
std::string installedGameDirectory(const std::string& programPath)
{
    if (programPath.empty())
        return {};
    std::error_code error;
    const fs::path directory =
        fs::weakly_canonical(fs::path(programPath).parent_path() / ZEPT_DATA_FROM_BIN, error);
    // The mark must be a regular file; a game directory without it is not taken for an install.
    if (error || !fs::is_regular_file(directory / installedMarkName, error))
        return {};
    return directory.string();
}

// The player's first ZEPT.ini is the one the game directory carries, if any
// (a game directory handed out with a back end names it and its key there).
void seedSettings(const std::string& gameDirectory, const std::string& configDirectory)
{
    std::error_code error;
    const fs::path own = fs::path(configDirectory) / settingsName;
    const fs::path shipped = fs::path(gameDirectory) / settingsName;
    // A settings file the player already has is never overwritten, even an empty one.
    if (fs::exists(own, error) || !fs::is_regular_file(shipped, error))
        return;
    std::ifstream in(shipped, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // If the shipped file failed to open, neither test holds and no empty ZEPT.ini is left behind.
    if (in.good() || in.eof())
        fileReplaceContents(own.c_str(), text.data(), text.size());
}

}  // namespace

bool gameDirsEnterInstalled(const char* programPath)
{
    const std::string directory = installedGameDirectory(programPath ? programPath : ownProgramPath());
    // Nothing has been created or recorded yet, so a failure here leaves the process as it was.
    if (directory.empty() || chdir(directory.c_str()) != 0)
        return false;
    const std::string config = userConfigDirectory();
    const std::string data = userDataDirectory();
    // A folder that cannot be made shows later, as each write fails.
    makePrivateDirectories(config);
    makePrivateDirectories(data);
    seedSettings(directory, config);
    // The lock is taken only after seeding: seedSettings reaches playerFilePath through
    // fileReplaceContents, and that takes the same non-recursive mutex.
    Install& state = install();
    std::lock_guard<std::mutex> hold(state.lock);
    state.installed = true;
    state.configDirectory = config;
    state.dataDirectory = data;
    return true;
}

bool gameDirsInstalled()
{
    Install& state = install();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.installed;
}

void gameDirsLeaveInstalled()
{
    Install& state = install();
    std::lock_guard<std::mutex> hold(state.lock);
    // Clearing the flag is enough, since playerFilePath checks it before it uses the directories.
    state.installed = false;
}

// Installed, ".\ZEPT.ini" becomes "./ZEPT.ini", then "ZEPT.ini", and ends under the config
// directory. Names are matched without regard to case.
std::string playerFilePath(const char* path)
{
    if (!path)
        return {};
    Install& state = install();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.installed)
        return path;
    std::string relative = path;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    std::size_t at = 0;
    // at moves only past characters that matched, so it cannot pass the end of the string, where
    // compare would throw.
    while (relative.compare(at, 2, "./") == 0)
        at += 2;
    relative.erase(0, at);
    if (relative.empty() || relative[0] == '/')
        return path;
    // The settings name counts only as the whole path, while the saves folder counts as the first
    // component, alone or with more after it.
    const std::string_view first = std::string_view(relative).substr(0, relative.find('/'));
    if (first.size() == relative.size() && equalsNoCase(first, settingsName))
        return state.configDirectory + "/" + relative;
    if (equalsNoCase(first, savesFolder))
        return state.dataDirectory + "/" + relative;
    return path;
}

std::string userConfigDirectory()
{
    return baseDirectory("XDG_CONFIG_HOME", ".config") + "/zept";
}

std::string userDataDirectory()
{
    return baseDirectory("XDG_DATA_HOME", ".local/share") + "/zept";
}

// Works from the top down: "/home/u/.config" tries "/home", "/home/u" and then the whole path.
// Folders that already exist keep their mode.
bool makePrivateDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    std::size_t at = 0;
    while (at != std::string::npos) {
        // Searching from at + 1 steps over a leading slash, so the root itself is never tried.
        at = path.find('/', at + 1);
        const std::string partial = path.substr(0, at);
        if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    // EEXIST is also what a plain file of that name gives, so the result is checked to be a
    // folder.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
