// zept-backend as a service manager runs it: --help and --version on
// standard output, a refused start in one line with a status that says
// whether a restart could help and nothing made, SIGHUP reading the
// configuration file again while it serves, SIGTERM stopping it with the
// database closed, and its log (standard error) naming each of these and
// summing up guessers slowed, never a line a try.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend_process.h"
#include "net/services/common/codes.h"
#include "player.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

namespace fs = std::filesystem;
using net::BackEndCode::kSuccess;

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// The back end run to its end with its two outputs apart.
Ran runBackEnd(const std::vector<std::string>& options)
{
    TempDir scratch;
    const std::string out = scratch.file("out");
    const std::string err = scratch.file("err");
    const pid_t child = ::fork();
    if (child == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        std::vector<const char*> argv = {"zept-backend"};
        for (const std::string& option : options)
            argv.push_back(option.c_str());
        argv.push_back(nullptr);
        ::execv(ZEPT_BACKEND_PATH, const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    // Each of these ends by itself; one that serves instead is stopped
    // within 15 s and counts as no status.
    Ran ran;
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (child > 0 && (done = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (child > 0 && done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    } else if (done == child && WIFEXITED(status)) {
        ran.status = WEXITSTATUS(status);
    }
    ran.out = scratch.read("out");
    ran.err = scratch.read("err");
    return ran;
}

std::size_t lineCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string> filesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class BackEndService : public ::testing::Test {
protected:
    void SetUp() override { net::BackEndServices::SetAccessKey(kAccessKey); }

    TempDir m_dir;
    NetworkFixture m_network;
};

TEST_F(BackEndService, HelpAndVersionAnswerOnStandardOutputAndAnErrorIsOneLine)
{
    struct Case {
        std::vector<std::string> options;
        int status;
        const char* out;  // what standard output holds ("" for nothing)
        const char* err;  // what its one line of standard error says ("" for nothing)
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: zept-backend", ""},
        {{"--auth-port", "0", "-h"}, 0, "--log-interval SECONDS", ""},
        {{"--version"}, 0, "zept-backend 1002\n", ""},
        {{"--no-such-option", "1"}, 2, "", "unknown option \"--no-such-option\""},
        {{"--auth-port"}, 2, "", "option --auth-port needs a value"},
        {{"--auth-port", "70000"}, 2, "", "bad option --auth-port 70000; not started"},
        {{"--config", m_dir.file("missing.conf")}, 2, "", "cannot read the configuration file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        const Ran ran = runBackEnd(c.options);
        EXPECT_EQ(ran.status, c.status);
        if (*c.out)
            EXPECT_NE(ran.out.find(c.out), std::string::npos) << ran.out;
        else
            EXPECT_EQ(ran.out, "");
        if (*c.err) {
            EXPECT_EQ(lineCount(ran.err), 1u) << ran.err;
            EXPECT_EQ(ran.err.rfind("zept-backend: ", 0), 0u) << ran.err;
            EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
        } else {
            EXPECT_EQ(ran.err, "");
        }
    }
    // Nothing of a database was made where it ran.
    EXPECT_TRUE(filesIn(m_dir.path()).empty());
}

TEST_F(BackEndService, AStartRefusedForAPortInUseSaysSoInOneLineAndMakesNothing)
{
    TempDir held;
    BackEndProcess first(held.file("first.db"));
    ASSERT_TRUE(first.Start());
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* said;
    };
    const Case cases[] = {
        {"the UDP ports", {"--auth-port", std::to_string(first.AuthPort())}, "cannot open the UDP ports"},
        {"the HTTP port", {"--http-port", std::to_string(first.HttpPort())}, "HTTP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> options = {"--database", dir.file("second.db"), "--auth-port", "0", "--http-port",
                                            "0"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const Ran ran = runBackEnd(options);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(lineCount(ran.err), 1u) << ran.err;
        EXPECT_NE(ran.err.find(c.said), std::string::npos) << ran.err;
        EXPECT_NE(ran.err.find("not started"), std::string::npos) << ran.err;
        EXPECT_EQ(ran.out, "");
        // No database, no secret.
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }
    EXPECT_EQ(first.Stop(), 0);
}

TEST_F(BackEndService, SighupTakesTheEditedFileWhileItServesAndSigtermStopsItWithTheDatabaseClosed)
{
    const std::string conf = m_dir.file("backend.conf");
    const std::string db = m_dir.file("zept-backend.db");
    m_dir.write("backend.conf", "latest-build = 1002\naccess-key = Qt4m7\n");
    BackEndProcess server(db, {"--config", conf});
    server.SetLogFile(m_dir.file("log"));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitForLog("started: authentication UDP " + std::to_string(server.AuthPort())))
        << server.Log();
    EXPECT_NE(server.Log().find("database " + db + "; configuration " + conf), std::string::npos) << server.Log();
    ASSERT_TRUE(Player::CreateAccount(server.AuthPort(), "hal", "hal-pw").Succeeded());
    EXPECT_EQ(VersionAt("127.0.0.1", server.HttpPort()), "1002");

    // A bad edit: refused, and the server runs on as it was.
    m_dir.write("backend.conf", "latest-build = soon\n");
    server.Signal(SIGHUP);
    ASSERT_TRUE(server.WaitForLog("reload refused: " + conf + ":1: bad option")) << server.Log();
    EXPECT_EQ(VersionAt("127.0.0.1", server.HttpPort()), "1002");

    // A good one: the newest build changes at once; the transport's key
    // waits for a restart, so the games logged in on the old one go on.
    m_dir.write("backend.conf", "latest-build = 1003\naccess-key = Zr8w2\n");
    server.Signal(SIGHUP);
    ASSERT_TRUE(server.WaitForLog("reloaded " + conf + ": latest-build 1002 -> 1003; kept until a restart: "
                                  "access-key Qt4m7 -> Zr8w2"))
        << server.Log();
    EXPECT_EQ(VersionAt("127.0.0.1", server.HttpPort()), "1003");
    Player hal(server.AuthPort());
    EXPECT_EQ(hal.Login("hal", "hal-pw"), kSuccess);
    EXPECT_EQ(hal.Logout(), kSuccess);
    EXPECT_TRUE(server.IsRunning());

    // Stopped: status 0, said so, and the database checkpointed into its
    // file (no write-ahead log or shared memory left beside it).
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_NE(server.Log().find("stopped on SIGTERM; the database " + db + " is closed"), std::string::npos)
        << server.Log();
    EXPECT_FALSE(fs::exists(db + "-wal"));
    EXPECT_FALSE(fs::exists(db + "-shm"));
    // Every line of the log is the server's own.
    std::istringstream log(server.Log());
    for (std::string line; std::getline(log, line);)
        EXPECT_EQ(line.rfind("zept-backend: ", 0), 0u) << line;

    // The account is in the file the next start reads.
    BackEndProcess again(db);
    ASSERT_TRUE(again.Start());
    Player back(again.AuthPort());
    EXPECT_EQ(back.Login("hal", "hal-pw"), kSuccess);
}

TEST_F(BackEndService, GuessesSlowedAreSummedUpOnceAnIntervalNeverALineATry)
{
    BackEndProcess server(m_dir.file("zept-backend.db"), {"--log-interval", "1", "--guess-delay", "60000"});
    server.SetLogFile(m_dir.file("log"));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Player::CreateAccount(server.AuthPort(), "ivy", "ivy-pw").Succeeded());
    // Three wrong passwords; the address then waits a minute, and its next
    // six tries are refused unread.
    constexpr int kRefused = 6;
    for (int i = 0; i < 3 + kRefused; ++i) {
        Player guesser(server.AuthPort());
        EXPECT_EQ(guesser.Login("ivy", "guess" + std::to_string(i)),
                  i < 3 ? net::BackEndCode::kInvalidPassword : net::BackEndCode::kTooManyUsers)
            << i;
    }
    // The lines that sum them up count every try, in fewer lines than tries.
    const std::regex summary("slowed in the last [0-9]+ s: ([0-9]+) wrong logins, ([0-9]+) logins held");
    auto totals = [&](int* lines) {
        const std::string log = server.Log();
        int refused = 0;
        *lines = 0;
        for (std::sregex_iterator it(log.begin(), log.end(), summary), end; it != end; ++it) {
            ++*lines;
            refused += std::stoi((*it)[2]);
        }
        return refused;
    };
    int lines = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (totals(&lines) < kRefused && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(totals(&lines), kRefused) << server.Log();
    EXPECT_GE(lines, 1);
    EXPECT_LT(lines, kRefused) << server.Log();
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace servicestest
