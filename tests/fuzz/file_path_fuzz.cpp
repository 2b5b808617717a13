// Game paths and open modes from any text: "mode\npath". Paths come from
// script and level files, so none may leave the game directory or overrun a
// buffer. The mode and device prefix go to the file-system manager; the path
// goes to the game file system, read-only, over a small game directory.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/engine/engine_files.h"
#include "engine/core/memory.h"
#include "engine/fs/file_system.h"

namespace {

namespace fs = std::filesystem;

struct GameDirectory {
    std::string path;

    GameDirectory()
    {
        std::string pattern = (fs::temp_directory_path() / "zept-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        path = pattern;
        fs::create_directories(path + "/game/Scripts");
        fs::create_directories(path + "/game/art/UI");
        std::ofstream(path + "/game/Scripts/Game.gam") << "x";
        std::ofstream(path + "/game/art/UI/panel.png") << "y";
        std::ofstream(path + "/outside.txt") << "z";
        if (chdir((path + "/game").c_str()) != 0)
            std::abort();
        if (fileSystemManagerOpen(-1) != 1 || fileSystemInstallGame() != 1)
            std::abort();
        // Failed opens print a line each; thousands of them say nothing here.
        if (!std::freopen("/dev/null", "w", stdout))
            std::abort();
    }
    ~GameDirectory()
    {
        fileSystemRemoveGame();
        fileSystemManagerClose();
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::int32_t recordOpen(FileSystem*, FileSlot*, const char*, std::uint32_t flags)
{
    // Only the flags the mode parser can make.
    if (flags == 0 || (flags & ~15u) != 0 || !(flags & (fileOpenRead | fileOpenWrite)))
        std::abort();
    return fileOpenOk;
}

std::int32_t recordClose(FileSlot*)
{
    return 0;
}

// A file system that only checks the flags, for the manager's own parsing.
// The manager frees the record when it closes.
FileSystem* recorder()
{
    static FileSlot slots[1];
    static FileSystem* fs = [] {
        auto* f = static_cast<FileSystem*>(engineCalloc(1, sizeof(FileSystem)));
        f->slots = slots;
        f->open = recordOpen;
        f->close = recordClose;
        if (fileSystemInit(f, 1, "rec", "rec:") != 1 || fileSystemRegister(f) != 1)
            std::abort();
        return f;
    }();
    return fs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static GameDirectory directory;
    (void)recorder();
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, std::strlen(text.c_str()));  // C strings end at a zero byte
    std::size_t newline = text.find('\n');
    std::string mode = newline == std::string::npos ? "rb" : text.substr(0, newline);
    std::string path = newline == std::string::npos ? text : text.substr(newline + 1);

    char out[gamePathLimit];
    if (gamePathNormalise(path.c_str(), out, sizeof out) == fileOpenOk) {
        std::string normal = out;
        if (normal.empty() || normal.size() >= gamePathLimit || normal[0] == '/' ||
            normal.find("//") != std::string::npos || normal == ".." || normal.rfind("../", 0) == 0 ||
            normal.find("/../") != std::string::npos || normal.find('\\') != std::string::npos)
            std::abort();
    }
    char built[64];
    if (char* b = fileSystemBuildPath(built, sizeof built, "root/", fileSystemStripDevicePrefix(path.c_str()), '/'))
        if (std::strlen(b) >= sizeof built)
            std::abort();

    // The manager parses the mode; the recorder takes "rec:" paths.
    if (FileSlot* file = fileSystemOpenFile(("rec:" + path).c_str(), mode.c_str()))
        fileSystemCloseFile(file);

    // The game file system, read-only: nothing outside the game directory
    // opens.
    if (FileSlot* file = fileSystemOpenFile(path.c_str(), "rb")) {
        char buffer[4];
        std::size_t got = fileSystemRead(buffer, 1, sizeof buffer, file);
        if (got == 1 && buffer[0] == 'z')
            std::abort();  // outside.txt
        fileSystemCloseFile(file);
    }
    fileSystemQueryFile(path.c_str());
    return 0;
}
