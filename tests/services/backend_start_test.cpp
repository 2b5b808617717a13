// How zept-backend starts: one server to a database (a second one on a file
// another process holds refuses, with a message, and touches nothing), and
// the address it listens on, and the ports a back end keeps across a restart.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend_process.h"
#include "net/services/common/codes.h"
#include "player.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

using net::BackEndCode::kSuccess;

std::string contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file of the directory with the size and a hash of its bytes.
std::map<std::string, std::pair<std::size_t, std::size_t>> filesOf(const std::string& directory)
{
    std::map<std::string, std::pair<std::size_t, std::size_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string bytes = contentsOf(entry.path().string());
        files[entry.path().filename().string()] = {bytes.size(), std::hash<std::string>{}(bytes)};
    }
    return files;
}

// The trusted devices the database holds for an account (-1 when unreadable).
std::int64_t devicesOf(const std::string& database, std::uint32_t pid)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    std::int64_t count = -1;
    const std::string sql = "SELECT COUNT(*) FROM device_tokens WHERE pid = " + std::to_string(pid);
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        count = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return count;
}

template <class F>
CallOutcome call(F start)
{
    auto* context = new net::ProtocolCallContext;
    CallOutcome outcome;
    if (start(context))
        outcome = WaitCall(*context);
    context->ReleaseRef();
    return outcome;
}

class BackEndStart : public ::testing::Test {
protected:
    void SetUp() override { net::BackEndServices::SetAccessKey(kAccessKey); }

    TempDir m_dir;
    NetworkFixture m_network;
};

TEST_F(BackEndStart, ASecondBackEndOnAHeldDatabaseRefusesAndChangesNothingWhileTheFirstServesOn)
{
    const std::string db = m_dir.file("owned.db");
    BackEndProcess first(db);
    ASSERT_TRUE(first.Start());
    // A match open in the file: a second server that started would close it.
    ASSERT_TRUE(Player::CreateAccount(first.AuthPort(), "ona", "ona-pw").Succeeded());
    Player ona(first.AuthPort());
    ASSERT_EQ(ona.Login("ona", "ona-pw"), kSuccess);
    ASSERT_TRUE(ona.ConnectServices());
    net::Gathering match;
    match.m_uiMaxParticipants = 2;
    ASSERT_TRUE(call([&](net::ProtocolCallContext* c) { return ona.matchMaking->CallRegisterGathering(c, &match); }).Succeeded());
    // The device the login trusted is written a moment later: the first
    // server's own writing is done before the files are compared.
    const auto writtenBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (devicesOf(db, ona.PID()) < 1 && std::chrono::steady_clock::now() < writtenBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(devicesOf(db, ona.PID()), 1);
    const auto before = filesOf(m_dir.path());

    struct Case {
        const char* what;
        std::vector<std::string> options;
    };
    for (const Case& c : {Case{"the same options", {}},
                          Case{"another secret file", {"--secret-file", m_dir.file("other.secret")}}}) {
        SCOPED_TRACE(c.what);
        std::string output;
        EXPECT_EQ(BackEndProcess::RunToExit(db, c.options, &output), 1);
        EXPECT_NE(output.find("zept-backend: the database " + db + " is in use by another process"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("ready"), std::string::npos) << output;
        EXPECT_EQ(filesOf(m_dir.path()), before);
    }

    // The first serves on: the match is still open and found, a new player
    // logs in.
    net::TypedRecordList found;
    net::ResultRange range;
    EXPECT_TRUE(call([&](net::ProtocolCallContext* c) {
                    return ona.matchMaking->CallFindGatherings(c, ("WHERE id=" + std::to_string(match.m_idMyself)).c_str(),
                                                               range, &found);
                }).Succeeded());
    EXPECT_EQ(found.Size(), 1u);
    ASSERT_TRUE(Player::CreateAccount(first.AuthPort(), "pim", "pim-pw").Succeeded());
    Player pim(first.AuthPort());
    EXPECT_EQ(pim.Login("pim", "pim-pw"), kSuccess);
    EXPECT_EQ(pim.Logout(), kSuccess);

    // A killed server leaves no lock behind.
    ona.UnbindServices();
    ona.Logout();
    first.Kill();
    BackEndProcess next(db);
    ASSERT_TRUE(next.Start());
    Player back(next.AuthPort());
    EXPECT_EQ(back.Login("pim", "pim-pw"), kSuccess);
}

TEST_F(BackEndStart, TheBindAddressChoosesWhereTheBackEndListens)
{
    // Where a player dials: the version answer, and a login.
    struct Dial {
        const char* address;
        bool served;
    };
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<Dial> version;
        std::vector<Dial> login;
    };
    // A server on every interface answers a datagram from the address the
    // system picks for the reply, so its login is dialled at the first.
    const Case cases[] = {
        {"every interface, by default", {}, {{"127.0.0.1", true}, {"127.0.0.2", true}}, {{"127.0.0.1", true}}},
        {"one address", {"--bind", "127.0.0.2"}, {{"127.0.0.2", true}, {"127.0.0.1", false}},
         {{"127.0.0.2", true}, {"127.0.0.1", false}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackEndProcess server(m_dir.file("bound" + std::to_string(n++) + ".db"), c.options);
        ASSERT_TRUE(server.Start());
        for (const Dial& dial : c.version)
            EXPECT_EQ(VersionAt(dial.address, server.HttpPort()), dial.served ? "1002" : "") << dial.address;
        for (const Dial& dial : c.login) {
            Player player(server.AuthPort(), dial.address);
            // Nothing answers where it does not listen: the login's own
            // time-out ends it.
            if (!dial.served)
                player.services.SetLoginTimeout(2000);
            EXPECT_EQ(player.Login("guest", kGuestPassword) == kSuccess, dial.served) << dial.address;
            if (dial.served)
                EXPECT_EQ(player.Logout(), kSuccess);
        }
    }

    std::string output;
    EXPECT_EQ(BackEndProcess::RunToExit(m_dir.file("never.db"), {"--bind", "localhost"}, &output), 2);
    EXPECT_NE(output.find("bad option --bind localhost"), std::string::npos) << output;
}

// A back end the tests kill and start again keeps its ports: the pairs they
// reserve lie outside the kernel's range for sockets bound to port 0 and are
// never handed out twice.
TEST_F(BackEndStart, ABackEndKilledOnReservedPortsStartsAgainOnThemWhateverWasOpenedMeanwhile)
{
    int low = 0, high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    ASSERT_GT(low, 0);
    std::vector<std::unique_ptr<ReservedPorts>> reserved;
    std::set<int> taken;
    for (int i = 0; i < 40; ++i) {
        reserved.push_back(std::make_unique<ReservedPorts>());
        const int port = reserved.back()->Port();
        ASSERT_NE(port, 0);
        EXPECT_TRUE(port + 1 < low || port > high) << port;
        EXPECT_TRUE(taken.insert(port).second && taken.insert(port + 1).second) << port;
    }
    const ReservedPorts& ports = *reserved.front();

    auto server = std::make_unique<BackEndProcess>(m_dir.file("restarted.db"), ports.Options());
    ASSERT_TRUE(server->Start());
    ASSERT_EQ(server->AuthPort(), ports.Port());
    ASSERT_EQ(server->SecurePort(), ports.Port() + 1);
    server->Kill();
    // Every socket the games and other tests open meanwhile: a thousand
    // bound to port 0.
    std::vector<int> held;
    for (int i = 0; i < 1000; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        held.push_back(fd);
    }
    server = std::make_unique<BackEndProcess>(m_dir.file("restarted.db"), ports.Options());
    EXPECT_TRUE(server->Start());
    EXPECT_EQ(server->AuthPort(), ports.Port());
    for (const int fd : held)
        ::close(fd);
    Player player(server->AuthPort());
    EXPECT_EQ(player.Login("guest", kGuestPassword), kSuccess);
    EXPECT_EQ(player.Logout(), kSuccess);
}

}  // namespace
}  // namespace servicestest
