// The two Debian packages as they leave this build: made by
// packaging/build-debs (the test packages_build, before these), checked by
// Debian's own tools, made again to the same bytes, unpacked into a
// temporary root (dpkg-deb -x), where the game runs headless and in a window
// with a home of its own, loading nothing its dependencies do not bring, and
// the back end, started with its shipped configuration file, logs a player
// in on loopback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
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

std::string contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\n");
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\n") + 1 - first);
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(trimmed(part));
    return parts;
}

// A relation's package name: "libc6 (>= 2.34)" and "libc6:any" give libc6.
std::string packageOf(const std::string& relation)
{
    const std::string name = relation.substr(0, relation.find_first_of(" (:"));
    return trimmed(name);
}

// Every package a fresh install of a package with these dependencies brings,
// as apt resolves them on this system: each relation's first alternative that
// is installed here (by its name, or a package that provides it), and theirs
// in turn.
std::set<std::string> dependencyClosure(const std::string& depends)
{
    struct Installed {
        std::string relations;  // Pre-Depends and Depends
    };
    std::map<std::string, Installed> installed;
    std::map<std::string, std::string> providers;
    const Ran status = run({"dpkg-query", "-W", "-f", "${Package}\t${Status}\t${Provides}\t${Pre-Depends}, ${Depends}\n"});
    for (const std::string& line : lines(status.output)) {
        const std::vector<std::string> fields = split(line, '\t');
        if (fields.size() < 4 || fields[1].find("installed") == std::string::npos ||
            fields[1].find("not-installed") != std::string::npos)
            continue;
        installed[fields[0]].relations = fields[3];
        for (const std::string& provided : split(fields[2], ','))
            if (!provided.empty())
                providers.emplace(packageOf(provided), fields[0]);
    }
    std::set<std::string> closure;
    std::vector<std::string> pending;
    auto addRelations = [&](const std::string& relations) {
        for (const std::string& relation : split(relations, ',')) {
            for (const std::string& alternative : split(relation, '|')) {
                const std::string name = packageOf(alternative);
                if (name.empty())
                    continue;
                std::string chosen;
                if (installed.count(name))
                    chosen = name;
                else if (providers.count(name))
                    chosen = providers[name];
                if (chosen.empty())
                    continue;
                if (closure.insert(chosen).second)
                    pending.push_back(chosen);
                break;
            }
        }
    };
    addRelations(depends);
    while (!pending.empty()) {
        const std::string next = pending.back();
        pending.pop_back();
        addRelations(installed[next].relations);
    }
    return closure;
}

// The shared libraries a program loaded in its run (its own start and every
// library opened later), from the dynamic loader's log (LD_DEBUG=libs).
std::set<std::string> librariesLoaded(const std::string& logPrefix)
{
    std::set<std::string> loaded;
    const fs::path folder = fs::path(logPrefix).parent_path();
    const std::string stem = fs::path(logPrefix).filename().string();
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(stem + ".", 0) != 0)
            continue;
        for (const std::string& line : lines(contentsOf(entry.path().string()))) {
            const std::size_t at = line.find("calling init: ");
            if (at != std::string::npos)
                loaded.insert(trimmed(line.substr(at + std::strlen("calling init: "))));
        }
    }
    return loaded;
}

// The package that holds each file (dpkg -S, asked once for all), under the
// path the loader used or the one it resolves to (/lib and /usr/lib are one
// folder).
std::map<std::string, std::string> owners(const std::set<std::string>& files)
{
    std::map<std::string, std::vector<std::string>> names;
    std::vector<std::string> query = {"dpkg", "-S"};
    for (const std::string& file : files) {
        std::vector<std::string>& of = names[file];
        of.push_back(file);
        std::error_code error;
        const std::string real = fs::canonical(file, error).string();
        if (!error)
            of.push_back(real);
        for (const std::string& name : std::vector<std::string>(of))
            of.push_back(name.rfind("/usr/", 0) == 0 ? name.substr(4) : "/usr" + name);
        query.insert(query.end(), of.begin(), of.end());
    }
    // "package[:arch][, other]: path" for each name found; the others are
    // named on standard error, which goes to the same output.
    std::map<std::string, std::string> ownerOfName;
    for (const std::string& line : lines(run(query).output)) {
        const std::size_t colon = line.find(": /");
        if (colon != std::string::npos)
            ownerOfName[line.substr(colon + 2)] = line.substr(0, line.find_first_of(":,"));
    }
    std::map<std::string, std::string> owner;
    for (const auto& [file, of] : names) {
        for (const std::string& name : of) {
            if (ownerOfName.count(name)) {
                owner[file] = ownerOfName[name];
                break;
            }
        }
    }
    return owner;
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
        "./usr/games/", "./usr/bin/", "./usr/share/games/zept/", "./usr/share/doc/", "./usr/share/man/",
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
    for (const char* path : {"./usr/games/zept", "./usr/share/games/zept/installed",
                             "./usr/share/games/zept/scripts/game.gam", "./usr/share/applications/zept.desktop",
                             "./usr/share/metainfo/org.zept.Zept.metainfo.xml", "./usr/share/man/man6/zept.6.gz",
                             "./usr/share/doc/zept/copyright"})
        EXPECT_TRUE(holds("zept", path)) << path;
    // The icon at every size a desktop asks for, each its size.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const std::string path = "./usr/share/icons/hicolor/" + folder + "/apps/zept.png";
        ASSERT_TRUE(holds("zept", path)) << path;
        const std::string png = contentsOf(s_roots["zept"] + path.substr(1));
        ASSERT_GE(png.size(), 24u);
        const auto be32 = [&](std::size_t at) {
            return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
                   (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
                   (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
                   static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
        };
        EXPECT_EQ(be32(16), static_cast<unsigned>(size)) << path;
        EXPECT_EQ(be32(20), static_cast<unsigned>(size)) << path;
    }
    for (const char* path : {"./usr/bin/zept-backend", "./etc/zept-backend.conf",
                             "./lib/systemd/system/zept-backend.service", "./usr/share/man/man8/zept-backend.8.gz",
                             "./usr/share/doc/zept-backend/copyright"})
        EXPECT_TRUE(holds("zept-backend", path)) << path;

    // The dependencies are the libraries each program links, as
    // dpkg-shlibdeps finds them, and the ones the game opens itself (video):
    // the server links no window, sound or video library.
    const std::string game = field("zept", "Depends");
    const std::string server = field("zept-backend", "Depends");
    for (const char* library : {"libsdl2-2.0-0", "libopenal1", "libavcodec59", "libsqlite3-0"})
        EXPECT_EQ(game.find(library) != std::string::npos, std::string(library) != "libsqlite3-0")
            << library << " in " << game;
    for (const char* library : {"libsqlite3-0", "libc6", "procps"})
        EXPECT_NE(server.find(library), std::string::npos) << library << " in " << server;
    for (const char* library : {"libsdl2", "libopenal", "libav", "libfluidsynth", "libcurl"})
        EXPECT_EQ(server.find(library), std::string::npos) << library << " in " << server;
    // The configuration file is the administrator's: an upgrade keeps it.
    EXPECT_EQ(run({"dpkg-deb", "-I", s_debs["zept-backend"], "conffiles"}).output, "/etc/zept-backend.conf\n");
}

// What the game loads at run time, SDL's OpenGL and EGL and the Mesa driver
// behind them among it, a fresh install brings: every library of a headless
// run and of a run in a window (on a virtual X display) belongs to a package
// that the game's dependencies bring, as apt would resolve them.
TEST_F(Packages, TheGameDependsOnEveryLibraryItLoadsHeadlessAndInAWindow)
{
    const std::set<std::string> brought = dependencyClosure(field("zept", "Depends"));
    ASSERT_TRUE(brought.count("libc6")) << field("zept", "Depends");
    const std::string root = s_roots["zept"];
    struct Case {
        const char* what;
        std::vector<std::string> launcher;
        std::vector<std::string> environment;
    };
    const Case cases[] = {
        {"headless", {}, {"SDL_VIDEODRIVER=offscreen"}},
        {"in a window", {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24"}, {"SDL_VIDEODRIVER", "ZEPT_DIALOG_DEFAULTS=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir place;
        const std::string home = place.file("home");
        fs::create_directories(home);
        const std::string trace = place.file("loader");
        // Only the game's loader writes the log (not the display's programs).
        std::vector<std::string> command = c.launcher;
        for (const std::string& word : {std::string("env"), std::string("LD_DEBUG=libs"), "LD_DEBUG_OUTPUT=" + trace,
                                        root + "/usr/games/zept", std::string("--frames"), std::string("60"),
                                        std::string("--virtual-time"), std::string("--no-instance-check"),
                                        std::string("--event-log"), place.file("events.log")})
            command.push_back(word);
        std::vector<std::string> environment = {"HOME=" + home, "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null"};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        const Ran game = run(command, environment, home);
        ASSERT_EQ(game.status, 0) << game.output;
        const std::string events = contentsOf(place.file("events.log"));
        ASSERT_NE(events.find("\n60 exit code=0"), std::string::npos) << events;

        const std::set<std::string> loaded = librariesLoaded(trace);
        // The loader names the program's own libraries and the ones opened
        // later alike: OpenGL and EGL are among them.
        const auto named = [&](const char* library) {
            return std::any_of(loaded.begin(), loaded.end(),
                               [&](const std::string& path) { return path.find(library) != std::string::npos; });
        };
        EXPECT_TRUE(named("/libGL.so.1") || named("/libEGL.so.1"));
        EXPECT_TRUE(named("_dri.so"));
        const std::map<std::string, std::string> owner = owners(loaded);
        for (const std::string& library : loaded) {
            if (library.rfind(root, 0) == 0 || library.find("linux-vdso") != std::string::npos)
                continue;
            const auto found = owner.find(library);
            ASSERT_NE(found, owner.end()) << library << " belongs to no package";
            EXPECT_TRUE(brought.count(found->second))
                << library << " (" << found->second << ") is loaded but the Depends do not bring it: "
                << field("zept", "Depends");
        }
    }
}

TEST_F(Packages, PassDebiansOwnChecks)
{
    // lintian: no error or warning in either package, the maintainer scripts
    // included, and none of its hardening tags.
    const Ran lintian = run({"lintian", "--fail-on", "error,warning", "-I", "--tag-display-limit", "0",
                             s_debs["zept"], s_debs["zept-backend"]});
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    EXPECT_EQ(lintian.output.find("hardening-"), std::string::npos) << lintian.output;
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        const Ran shown = run({"dpkg-deb", "-I", s_debs["zept-backend"], script});
        EXPECT_EQ(shown.status, 0) << script;
        EXPECT_NE(shown.output.find("zept-backend.service"), std::string::npos) << script;
    }

    // The unit as systemd reads it, in a root that holds the system's own
    // units beside the package's files.
    const std::string root = s_roots["zept-backend"];
    const std::string unit = "/lib/systemd/system/zept-backend.service";
    std::error_code error;
    fs::copy("/lib/systemd/system", root + "/lib/systemd/system", fs::copy_options::recursive |
                                                                      fs::copy_options::skip_existing |
                                                                      fs::copy_options::copy_symlinks, error);
    ASSERT_FALSE(error) << error.message();
    // The kill that reloads it comes with procps, which the package needs.
    fs::create_directories(root + "/bin");
    fs::copy_file("/bin/kill", root + "/bin/kill", fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
    const Ran verify = run({"systemd-analyze", "--man=no", "--root=" + root, "verify", unit});
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_EQ(verify.output, "");
    std::ifstream in(root + unit);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* setting : {"DynamicUser=yes", "StateDirectory=zept-backend", "Restart=on-failure",
                                "RestartPreventExitStatus=2", "ExecReload=/bin/kill -HUP $MAINPID",
                                "NoNewPrivileges=yes", "PrivateTmp=yes", "ProtectSystem=strict",
                                "--config /etc/zept-backend.conf", "ExecStart=/usr/bin/zept-backend "})
        EXPECT_NE(text.find(setting), std::string::npos) << setting;

    const std::string game = s_roots["zept"];
    const Ran appstream =
        run({"appstreamcli", "validate", "--no-net", game + "/usr/share/metainfo/org.zept.Zept.metainfo.xml"});
    EXPECT_EQ(appstream.status, 0) << appstream.output;
    const Ran desktop = run({"desktop-file-validate", game + "/usr/share/applications/zept.desktop"});
    EXPECT_EQ(desktop.status, 0) << desktop.output;
    EXPECT_EQ(desktop.output, "");
}

// Both programs as Debian builds its own: position independent, their
// relocations read-only and bound at start, the stack protector and the
// fortified calls in (what hardening-check looks for).
TEST_F(Packages, TheirProgramsAreBuiltWithDebiansHardeningFlags)
{
    for (const std::string& program : {s_roots["zept"] + "/usr/games/zept", s_roots["zept-backend"] + "/usr/bin/zept-backend"}) {
        SCOPED_TRACE(program);
        const std::string header = run({"readelf", "-h", "-l", "-d", "-W", program}).output;
        EXPECT_NE(header.find("DYN (Position-Independent Executable file)"), std::string::npos);
        EXPECT_NE(header.find("GNU_RELRO"), std::string::npos);
        EXPECT_NE(header.find("BIND_NOW"), std::string::npos);
        const std::string symbols = run({"readelf", "--dyn-syms", "-W", program}).output;
        EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos);
        EXPECT_TRUE(symbols.find("__snprintf_chk") != std::string::npos ||
                    symbols.find("__memcpy_chk") != std::string::npos ||
                    symbols.find("__fprintf_chk") != std::string::npos);
    }
}

// build-debs made again: the same bytes (every time stamp is the
// changelog's), and nothing written but its output folder.
TEST_F(Packages, AreTheSameBytesWhenMadeAgainAndTheirMakingWritesOnlyItsOutput)
{
    const auto listing = [] {
        std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
        for (auto it = fs::recursive_directory_iterator(ZEPT_BUILD_DIR); it != fs::recursive_directory_iterator();
             ++it) {
            const std::string name = fs::relative(it->path(), ZEPT_BUILD_DIR).string();
            // The test runner's own records (its lanes run beside this test:
            // scripts/test's real-pace log, the test lists ctest discovers),
            // and the packages' folder.
            const bool runnersRecord = name == "realtime-tests.log" ||
                                       (name.size() > 12 && name.compare(name.size() - 12, 12, "_tests.cmake") == 0);
            if (name == "Testing" || name == "packages" || runnersRecord) {
                it.disable_recursion_pending();
                continue;
            }
            std::error_code error;
            files[name] = {it->is_regular_file(error) ? it->file_size(error) : 0, it->last_write_time(error)};
        }
        return files;
    };
    const auto before = listing();
    TempDir again;
    const Ran made = run({std::string(ZEPT_SOURCE_DIR) + "/packaging/build-debs", ZEPT_BUILD_DIR, again.path()});
    ASSERT_EQ(made.status, 0) << made.output;
    const auto after = listing();
    std::string changed;
    for (const auto& [name, entry] : after)
        if (const auto was = before.find(name); was == before.end() || was->second != entry)
            changed += " " + name;
    for (const auto& [name, entry] : before)
        if (!after.count(name))
            changed += " " + name + " (gone)";
    EXPECT_EQ(changed, "") << "build-debs wrote into the build";
    for (const auto& [package, deb] : s_debs) {
        const std::string second = again.file(fs::path(deb).filename().string());
        ASSERT_TRUE(fs::exists(second)) << second;
        EXPECT_TRUE(contentsOf(deb) == contentsOf(second)) << package << " differs from one making to the next";
    }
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
    const std::string picture = place.file("frame300.png");
    const Ran game = run({root + "/usr/games/zept", "--frames", "300", "--virtual-time", "--event-log", events,
                          "--screenshot", "300:" + picture},
                         {"HOME=" + home, "XDG_CONFIG_HOME", "XDG_DATA_HOME", "SDL_VIDEODRIVER=offscreen",
                          "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null"},
                         launch);
    ASSERT_EQ(game.status, 0) << game.output;
    const std::string log = contentsOf(events);
    EXPECT_NE(log.find("installed=1"), std::string::npos) << log;
    // 300 frames drawn, not only a clean exit: the last one photographed.
    EXPECT_NE(log.find("screenshot path=" + picture + " ok=1"), std::string::npos) << log;
    EXPECT_GT(fs::file_size(picture), 1000u);
    EXPECT_NE(log.find("\n300 exit code=0"), std::string::npos) << log;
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
