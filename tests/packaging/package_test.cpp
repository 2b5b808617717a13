// The two Debian packages as they leave this build: made by
// packaging/build-debs (the test packages_build, before these), checked by
// Debian's own tools, unpacked into a
// temporary root (dpkg-deb -x), where the game runs headless with a home of
// its own and the back end, started with its shipped configuration file,
// logs a player in on loopback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "backend_process.h"
#include "net/services/common/codes.h"
#include "player.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
    int status = -1;  // the exit code, -1 when it did not exit
    std::string output;  // standard output and error together
};

// Runs a program to its end with more NAME=VALUE in its environment (a NAME
// alone takes the variable away).
Ran run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
        const std::string& directory = {})
{
    TempDir scratch;
    const std::string capture = scratch.file("output");
    Ran result;
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        for (const std::string& entry : environment) {
            const std::size_t equals = entry.find('=');
            if (equals == std::string::npos)
                ::unsetenv(entry.c_str());
            else
                ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    std::ifstream in(capture);
    result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

// Both packages, each unpacked into a root of its own.
class Packages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TempDir>();
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(ZEPT_PACKAGES_DIR, error)) {
            if (entry.path().extension() != ".deb")
                continue;
            const std::string name = entry.path().filename().string();
            const std::string package = name.substr(0, name.find('_'));
            s_debs[package] = entry.path().string();
            const std::string root = s_dir->file("root-" + package);
            fs::create_directories(root);
            run({"dpkg-deb", "-x", entry.path().string(), root});
            s_roots[package] = root;
        }
    }
    static void TearDownTestSuite()
    {
        s_debs.clear();
        s_roots.clear();
        s_dir.reset();
    }
    void SetUp() override
    {
        ASSERT_EQ(s_debs.size(), 2u) << "made by the test packages_build in " ZEPT_PACKAGES_DIR;
        ASSERT_TRUE(s_debs.count("zept") && s_debs.count("zept-backend"));
    }

    static std::string field(const std::string& package, const std::string& name)
    {
        return run({"dpkg-deb", "-f", s_debs[package], name}).output;
    }

    static inline std::unique_ptr<TempDir> s_dir;
    static inline std::map<std::string, std::string> s_debs;
    static inline std::map<std::string, std::string> s_roots;
};

TEST_F(Packages, HoldOnlyTheUsualFoldersNothingOfTheBuildTreeAndDependOnWhatTheyLink)
{
    // Where a Debian package may put things, and nothing of the folders it
    // was built in.
    const std::string buildDir = std::string(ZEPT_BUILD_DIR).substr(1);
    const std::string sourceDir = std::string(ZEPT_SOURCE_DIR).substr(1);
    const std::vector<std::string> usual = {
        "./usr/games/", "./usr/bin/", "./usr/share/zept/", "./usr/share/doc/", "./usr/share/man/",
        "./usr/share/applications/", "./usr/share/icons/", "./usr/share/metainfo/", "./etc/",
        "./lib/systemd/system/"};
    std::map<std::string, std::vector<std::string>> files;
    for (const auto& [package, deb] : s_debs) {
        const Ran listing = run({"dpkg-deb", "-c", deb});
        ASSERT_EQ(listing.status, 0) << listing.output;
        for (const std::string& line : lines(listing.output)) {
            const std::string path = line.substr(line.find("./"));
            EXPECT_EQ(path.find(buildDir), std::string::npos) << package << ": " << path;
            EXPECT_EQ(path.find(sourceDir), std::string::npos) << package << ": " << path;
            const bool folderOnTheWay = path.back() == '/' && std::any_of(usual.begin(), usual.end(), [&](auto& u) {
                return u.rfind(path, 0) == 0;
            });
            const bool inAUsualFolder =
                std::any_of(usual.begin(), usual.end(), [&](auto& u) { return path.rfind(u, 0) == 0; });
            EXPECT_TRUE(folderOnTheWay || inAUsualFolder) << package << ": " << path;
            if (path.back() != '/')
                files[package].push_back(path);
        }
    }
    const auto holds = [&](const std::string& package, const std::string& path) {
        const auto& list = files[package];
        return std::find(list.begin(), list.end(), path) != list.end();
    };
    for (const char* path : {"./usr/games/zept", "./usr/share/zept/installed", "./usr/share/zept/scripts/game.gam",
                             "./usr/share/applications/zept.desktop",
                             "./usr/share/icons/hicolor/256x256/apps/zept.png",
                             "./usr/share/metainfo/example.zept.zept.metainfo.xml",
                             "./usr/share/man/man6/zept.6.gz", "./usr/share/doc/zept/copyright"})
        EXPECT_TRUE(holds("zept", path)) << path;
    for (const char* path : {"./usr/bin/zept-backend", "./etc/zept-backend.conf",
                             "./lib/systemd/system/zept-backend.service", "./usr/share/man/man8/zept-backend.8.gz",
                             "./usr/share/doc/zept-backend/copyright"})
        EXPECT_TRUE(holds("zept-backend", path)) << path;

    // The dependencies are the libraries each program links, as
    // dpkg-shlibdeps finds them: the server links no window, sound or video
    // library.
    const std::string game = field("zept", "Depends");
    const std::string server = field("zept-backend", "Depends");
    for (const char* library : {"libsdl2-2.0-0", "libopenal1", "libavcodec59", "libsqlite3-0"})
        EXPECT_EQ(game.find(library) != std::string::npos, std::string(library) != "libsqlite3-0")
            << library << " in " << game;
    for (const char* library : {"libsqlite3-0", "libc6"})
        EXPECT_NE(server.find(library), std::string::npos) << library << " in " << server;
    for (const char* library : {"libsdl2", "libopenal", "libav", "libfluidsynth", "libcurl"})
        EXPECT_EQ(server.find(library), std::string::npos) << library << " in " << server;
    // The configuration file is the administrator's: an upgrade keeps it.
    EXPECT_EQ(run({"dpkg-deb", "-I", s_debs["zept-backend"], "conffiles"}).output, "/etc/zept-backend.conf\n");
}

TEST_F(Packages, PassDebiansOwnChecks)
{
    // lintian: no error in either package.
    const Ran lintian = run({"lintian", "--fail-on", "error", "--tag-display-limit", "0", s_debs["zept"],
                             s_debs["zept-backend"]});
    EXPECT_EQ(lintian.status, 0) << lintian.output;

    // The unit as systemd reads it, in a root that holds the system's own
    // units beside the package's files.
    const std::string root = s_roots["zept-backend"];
    const std::string unit = "/lib/systemd/system/zept-backend.service";
    std::error_code error;
    fs::copy("/lib/systemd/system", root + "/lib/systemd/system", fs::copy_options::recursive |
                                                                      fs::copy_options::skip_existing |
                                                                      fs::copy_options::copy_symlinks, error);
    ASSERT_FALSE(error) << error.message();
    const Ran verify = run({"systemd-analyze", "--man=no", "--root=" + root, "verify", unit});
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_EQ(verify.output, "");
    std::ifstream in(root + unit);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* setting : {"DynamicUser=yes", "StateDirectory=zept-backend", "Restart=on-failure",
                                "NoNewPrivileges=yes", "PrivateTmp=yes", "ProtectSystem=strict",
                                "--config /etc/zept-backend.conf", "ExecStart=/usr/bin/zept-backend "})
        EXPECT_NE(text.find(setting), std::string::npos) << setting;

    const std::string game = s_roots["zept"];
    const Ran appstream =
        run({"appstreamcli", "validate", "--no-net", game + "/usr/share/metainfo/example.zept.zept.metainfo.xml"});
    EXPECT_EQ(appstream.status, 0) << appstream.output;
    const Ran desktop = run({"desktop-file-validate", game + "/usr/share/applications/zept.desktop"});
    EXPECT_EQ(desktop.status, 0) << desktop.output;
    EXPECT_EQ(desktop.output, "");
}

TEST_F(Packages, TheUnpackedGameRunsHeadlessReadingItsRootAndWritingOnlyItsHome)
{
    TempDir place;
    const std::string home = place.file("home");
    const std::string launch = place.file("launch");
    fs::create_directories(home);
    fs::create_directories(launch);
    const std::string root = s_roots["zept"];
    const std::string events = place.file("events.log");
    const Ran game = run({root + "/usr/games/zept", "--frames", "300", "--virtual-time", "--event-log", events},
                         {"HOME=" + home, "XDG_CONFIG_HOME", "XDG_DATA_HOME", "SDL_VIDEODRIVER=offscreen",
                          "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null"},
                         launch);
    ASSERT_EQ(game.status, 0) << game.output;
    std::ifstream in(events);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("installed=1"), std::string::npos) << log;
    EXPECT_NE(log.find("exit code=0"), std::string::npos) << log;
    // Its settings went to the player's own folder, the launch folder stayed
    // empty.
    EXPECT_TRUE(fs::is_regular_file(home + "/.config/zept/ZEPT.ini"));
    EXPECT_TRUE(fs::is_empty(launch));
}

TEST_F(Packages, TheUnpackedBackEndWithItsShippedConfigurationLogsAPlayerIn)
{
    TempDir place;
    const std::string root = s_roots["zept-backend"];
    servicestest::BackEndProcess server(place.file("zept-backend.db"),
                                        {"--config", root + "/etc/zept-backend.conf", "--bind", "127.0.0.1"});
    server.SetProgram(root + "/usr/bin/zept-backend");
    ASSERT_TRUE(server.Start());
    servicestest::NetworkFixture network;
    ASSERT_TRUE(servicestest::Player::CreateAccount(server.AuthPort(), "dana", "dana-pw").Succeeded());
    servicestest::Player dana(server.AuthPort());
    EXPECT_EQ(dana.Login("dana", "dana-pw"), net::BackEndCode::kSuccess);
    EXPECT_NE(dana.PID(), 0u);
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
