// A player's game stopped for a while (its process frozen, its network with
// it) just as the back end answered it: the back end keeps the connection
// for its time-out however its resends of that answer go, and the answer
// arrives once the game runs again. A game gone for good is still given up.
// Two stations on the back end's connection timings, single-threaded under
// the test's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "backend/server.h"
#include "net_test_support.h"
#include "prudp_test_support.h"

using net::PRUDPEndPoint;
using nettest::FakeClock;

namespace {

constexpr std::uint8_t kType = 6;

struct FrozenCase {
    const char* name;
    std::uint64_t frozenMs;  // 0: gone for good
};

constexpr FrozenCase kCases[] = {
    {"stopped 30 s", 30000},
    {"stopped 55 s", 55000},
    {"gone", 0},
};

class FrozenClient : public ::testing::TestWithParam<FrozenCase> {
protected:
    FrozenClient()
    {
        net::StreamSettings& settings = net::StreamSettings::GetSettings(kType);
        settings.ResetTimings();
        backend::SetClientStreamTimings(settings);
    }
    ~FrozenClient() override
    {
        m_server.reset();
        m_client.reset();
        m_core.reset();
        m_clock.reset();
        net::StreamSettings::GetSettings(kType).ResetTimings();
    }

    std::unique_ptr<FakeClock> m_clock = std::make_unique<FakeClock>();
    std::unique_ptr<nettest::CoreFixture> m_core =
        std::make_unique<nettest::CoreFixture>(nettest::CoreFixture::SingleThread);
    std::unique_ptr<nettest::PrudpStation> m_client;
    std::unique_ptr<nettest::PrudpStation> m_server;
};

TEST_P(FrozenClient, KeepsItsConnectionForTheTimeOutWithAnAnswerUnacknowledged)
{
    const FrozenCase& c = GetParam();
    m_client = std::make_unique<nettest::PrudpStation>(kType, 2);
    m_server = std::make_unique<nettest::PrudpStation>(kType, 1);
    PRUDPEndPoint* client = nullptr;
    PRUDPEndPoint* server = nullptr;
    ASSERT_TRUE(nettest::ConnectPair(*m_client, *m_server, &client, &server));

    // From here nothing passes either way: the client stands still.
    std::atomic<bool> frozen{true};
    nettest::DatagramFilter filter([&](std::uint16_t, const std::uint8_t*, std::size_t) { return frozen ? 0 : 1; });
    net::Buffer* answer = nettest::MakeBuffer(nettest::PatternBytes(1, 200));
    EXPECT_TRUE(server->SendData(answer, PRUDPEndPoint::SendReliable).IsSuccess());
    answer->ReleaseRef();
    const std::uint64_t start = FakeClock::Now();
    const bool faulted = nettest::Pump(
        [&] {
            return !m_server->listener().Faults().empty() ||
                   (c.frozenMs != 0 && FakeClock::Now() - start >= c.frozenMs);
        },
        120000, 20);
    ASSERT_TRUE(faulted);
    const std::uint64_t silent = FakeClock::Now() - start;

    if (c.frozenMs == 0) {
        // Given up on its silence, not sooner than the time-out nor much later.
        ASSERT_EQ(m_server->listener().Faults().size(), 1u);
        EXPECT_GE(silent, 60000u);
        EXPECT_LE(silent, 125000u);
    } else {
        EXPECT_TRUE(m_server->listener().Faults().empty()) << "given up after " << silent << " ms";
        frozen = false;
        ASSERT_TRUE(nettest::Pump([&] { return m_client->listener().MessageCount() == 1; }, 20000, 20))
            << "the answer did not arrive after the client ran again";
        EXPECT_TRUE(m_server->listener().Faults().empty());
        EXPECT_FALSE(server->IsFaulty());
    }
    server->ReleaseRef();
}

INSTANTIATE_TEST_SUITE_P(BackEnd, FrozenClient, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

}  // namespace
