// Strangers that connect and never log in hold no place a player needs: a
// flood of bare connects from one address, and one from many addresses that
// fills the port's table, while players log in and play. A player past its
// address's share of players is told so at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend_process.h"
#include "net/services/common/codes.h"
#include "player.h"
#include "raw_prudp.h"
#include "support/temp_dir.h"

namespace servicestest {
namespace {

namespace code = net::BackEndCode;

// Bare connects from the addresses (taken in turn, one socket each, a
// connect from each of its 16 stream ids), sent a few sockets at a time and
// repeated where no answer came, as a flood that wants every one taken.
class ConnectFlood {
public:
    ConnectFlood(std::uint16_t port, std::vector<std::string> addresses, std::size_t connects)
    {
        const std::size_t stations = (connects + RawStation::kStreamIds - 1) / RawStation::kStreamIds;
        for (std::size_t i = 0; i < stations; ++i) {
            m_stations.push_back(std::make_unique<RawStation>(addresses[i % addresses.size()], port));
            m_wanted.push_back(static_cast<std::uint8_t>(
                std::min<std::size_t>(RawStation::kStreamIds, connects - i * RawStation::kStreamIds)));
        }
    }
    ~ConnectFlood() { StopPinging(); }

    bool IsOpen() const
    {
        for (const auto& station : m_stations)
            if (!station->IsOpen())
                return false;
        return true;
    }
    // Connects until each was answered once or the time is up; the number
    // answered.
    std::size_t Run(int timeoutMs)
    {
        constexpr std::size_t kBatch = 8;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (std::size_t first = 0; first < m_stations.size(); first += kBatch) {
            const std::size_t last = std::min(first + kBatch, m_stations.size());
            auto batchDone = [&] {
                for (std::size_t i = first; i < last; ++i)
                    if (m_stations[i]->ConnectedCount() < m_wanted[i])
                        return false;
                return true;
            };
            while (!batchDone() && std::chrono::steady_clock::now() < deadline) {
                for (std::size_t i = first; i < last; ++i) {
                    RawStation& station = *m_stations[i];
                    if (!station.HasSignature())
                        station.SendSyn();
                    else
                        for (std::uint8_t id = 0; id < m_wanted[i]; ++id)
                            if (!station.IsConnected(id))
                                station.SendConnect(id);
                }
                const auto wait = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
                while (!batchDone() && std::chrono::steady_clock::now() < wait) {
                    bool any = false;
                    for (std::size_t i = first; i < last; ++i)
                        any = m_stations[i]->Receive() || any;
                    if (!any)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            for (std::size_t i = first; i < last; ++i)
                m_answered += m_stations[i]->ConnectedCount();
        }
        return m_answered;
    }
    // Answered so far (while Run runs on another thread).
    std::size_t Answered() const { return m_answered; }

    // Every connection answered pings now and then, as a flood that wants
    // to keep its places does.
    void StartPinging(int intervalMs)
    {
        m_bPinging = true;
        m_pinger = std::thread([this, intervalMs] {
            while (m_bPinging) {
                for (auto& station : m_stations) {
                    station->Receive();
                    for (std::uint8_t id = 0; id < RawStation::kStreamIds; ++id)
                        if (station->IsConnected(id))
                            station->SendPing(id);
                }
                for (int waited = 0; m_bPinging && waited < intervalMs; waited += 20)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void StopPinging()
    {
        m_bPinging = false;
        if (m_pinger.joinable())
            m_pinger.join();
    }

private:
    std::vector<std::unique_ptr<RawStation>> m_stations;
    std::vector<std::uint8_t> m_wanted;
    std::atomic<std::size_t> m_answered{0};
    std::atomic<bool> m_bPinging{false};
    std::thread m_pinger;
};

constexpr std::size_t kFlood = 5000;
// What "within a few seconds" allows a login on a machine busy with other
// tests.
constexpr auto kLoginBound = std::chrono::seconds(5);

class BackEndFlood : public ::testing::Test {
protected:
    void SetUp() override
    {
        net::BackEndServices::SetAccessKey(kAccessKey);
        ASSERT_TRUE(m_server.Start());
        for (const char* name : {"pat", "lea"})
            ASSERT_TRUE(Player::CreateAccount(m_server.AuthPort(), name, std::string(name) + "-pw").Succeeded());
    }

    // Logs the player in and has it run a search: the time the login took.
    std::chrono::milliseconds LogInAndPlay(Player& player, const std::string& name)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(player.Login(name, name + "-pw"), code::kSuccess) << std::hex;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(player.ConnectServices());
        EXPECT_EQ(Rankings(player), 3u);
        return took;
    }
    static std::size_t Rankings(Player& player)
    {
        net::TypedRecordList rankings;
        auto* query = new net::ProtocolCallContext;
        const bool started = player.matchMaking && player.matchMaking->CallMethod25(query, "WHERE type='Ranking'", {}, &rankings);
        const bool done = started && WaitCall(*query).Succeeded();
        query->ReleaseRef();
        return done ? rankings.Size() : 0;
    }

    TempDir m_dir;
    NetworkFixture m_network;
    BackEndProcess m_server{m_dir.file("flood.db")};
};

TEST_F(BackEndFlood, FiveThousandBareConnectsFromThePlayersOwnAddressKeepNobodyOut)
{
    // The flood comes from the address the player logs in from.
    ConnectFlood flood(m_server.AuthPort(), {"127.0.0.1"}, kFlood);
    ASSERT_TRUE(flood.IsOpen());
    EXPECT_EQ(flood.Run(60000), kFlood) << "the server took every connect";
    flood.StartPinging(1000);

    Player player(m_server.AuthPort());
    const auto took = LogInAndPlay(player, "pat");
    EXPECT_LT(took, kLoginBound) << took.count() << " ms";
    flood.StopPinging();
    player.UnbindServices();
    EXPECT_EQ(player.Logout(), code::kSuccess);
}

TEST_F(BackEndFlood, AFloodFromManyAddressesThatFillsThePortLeavesPlayersOnAndLetsLoginsIn)
{
    // A player online before the flood.
    Player online(m_server.AuthPort());
    LogInAndPlay(online, "lea");

    // 5,000 bare connects, 16 from each of 313 addresses, more than the port
    // holds (4,096): the login comes while they do.
    std::vector<std::string> addresses;
    for (int i = 0; i < 313; ++i)
        addresses.push_back("127.1." + std::to_string(i / 200) + "." + std::to_string(1 + i % 200));
    ConnectFlood flood(m_server.AuthPort(), addresses, kFlood);
    ASSERT_TRUE(flood.IsOpen());
    std::size_t answered = 0;
    std::thread flooding([&] { answered = flood.Run(60000); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (flood.Answered() < 4096 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(flood.Answered(), 4096u) << "the port is full";

    Player player(m_server.AuthPort());
    const auto took = LogInAndPlay(player, "pat");
    EXPECT_LT(took, kLoginBound) << took.count() << " ms";
    flooding.join();
    EXPECT_EQ(answered, kFlood) << "the server took every connect";

    // The player online all along still plays.
    EXPECT_EQ(Rankings(online), 3u);
    for (Player* p : {&player, &online}) {
        p->UnbindServices();
        EXPECT_EQ(p->Logout(), code::kSuccess);
    }
}

// One address holds so many places on each port. The players logged in from
// it keep theirs; one more is refused at once, and its login fails with the
// code that says why (the game shows it in words), not with a time-out; a
// place freed by a logout is taken.
TEST(BackEndAddressShare, APlayerPastItsAddresssShareIsToldSoAtOnce)
{
    net::BackEndServices::SetAccessKey(kAccessKey);
    TempDir dir;
    NetworkFixture network;
    BackEndProcess server(dir.file("share.db"), {"--connections-per-address", "3"});
    ASSERT_TRUE(server.Start());
    const char* const names[] = {"ada", "bo", "cy", "dee"};
    for (const char* name : names)
        ASSERT_TRUE(Player::CreateAccount(server.AuthPort(), name, "pw").Succeeded()) << name;
    std::vector<std::unique_ptr<Player>> online;
    for (int i = 0; i < 3; ++i) {
        online.push_back(std::make_unique<Player>(server.AuthPort()));
        ASSERT_EQ(online.back()->Login(names[i], "pw"), code::kSuccess) << names[i];
    }
    Player fourth(server.AuthPort());
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(fourth.Login("dee", "pw"), code::kRefusedAddressFull) << std::hex;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kLoginBound);
    EXPECT_EQ(online.front()->Logout(), code::kSuccess);
    EXPECT_EQ(fourth.Login("dee", "pw"), code::kSuccess) << std::hex;
}

}  // namespace
}  // namespace servicestest
