// What a user of the streams of one type learns of its peers (the latest time
// anything came, the slowest line) and how it gives them all up at once: each
// of its end points faults now, a connect under way among them, and the peer
// is told nothing, so it finds the loss by its own time-out as it would a
// line gone down. Single-threaded under the test's clock.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/runtime/scheduler.h"
#include "net/runtime/stream_settings.h"
#include "../net_test_support.h"
#include "../prudp_test_support.h"

using net::PRUDPEndPoint;
using nettest::FakeClock;

namespace hearing {

constexpr std::uint8_t kType = 5;
constexpr std::uint8_t kOtherType = 7;
constexpr std::uint32_t kTimeOutMs = 4000;

class Hearing : public ::testing::Test {
protected:
    Hearing()
    {
        net::StreamSettings& settings = net::StreamSettings::GetSettings(kType);
        settings.ResetTimings();
        settings.SetEndPointTimeOut(kTimeOutMs);
    }

    ~Hearing() override
    {
        m_b.reset();
        m_a.reset();
        m_core.reset();
        m_clock.reset();
        net::StreamSettings::GetSettings(kType).ResetTimings();
    }

    void Connect()
    {
        a = m_a->Dial(*m_b);
        ASSERT_NE(a, nullptr);
        nettest::ConnectOutcome outcome;
        ASSERT_TRUE(a->Connect(nullptr, nullptr, &nettest::ConnectOutcome::Callback, &outcome, 30000).IsSuccess());
        ASSERT_TRUE(nettest::Pump([&] { return outcome.done.load(); }));
        ASSERT_EQ(outcome.code.load(), net::ResultCode::kSuccess);
        ASSERT_TRUE(nettest::Pump([&] { return (b = m_b->AcceptedFrom(*m_a)) != nullptr; }));
        m_b->stream().HoldEndPoint(b);
    }

    std::unique_ptr<FakeClock> m_clock = std::make_unique<FakeClock>();
    std::unique_ptr<nettest::CoreFixture> m_core =
        std::make_unique<nettest::CoreFixture>(nettest::CoreFixture::SingleThread);
    std::unique_ptr<nettest::PrudpStation> m_a = std::make_unique<nettest::PrudpStation>(kType, 2);
    std::unique_ptr<nettest::PrudpStation> m_b = std::make_unique<nettest::PrudpStation>(kType, 1);
    PRUDPEndPoint* a = nullptr;
    PRUDPEndPoint* b = nullptr;
};

TEST_F(Hearing, TheStreamsOfATypeTellTheirLatestReceiveAndTheirSlowestLine)
{
    EXPECT_EQ(m_a->transport().GetHearing(kType).lastReceive, 0u) << "nothing heard without a connection";
    ASSERT_NO_FATAL_FAILURE(Connect());
    const net::PRUDPStream::Hearing heard = m_a->transport().GetHearing(kType);
    EXPECT_NE(heard.lastReceive, 0u);
    EXPECT_EQ(heard.lastReceive, a->GetLastReceiveTime());
    EXPECT_EQ(heard.roundTripTimeout, a->GetRoundTripEstimator().GetTimeout());
    const net::PRUDPStream::Hearing other = m_a->transport().GetHearing(kOtherType);
    EXPECT_EQ(other.lastReceive, 0u);
    EXPECT_EQ(other.roundTripTimeout, 0u);
}

TEST_F(Hearing, ConnectionsGivenUpFaultAtOnceAndThePeerFindsOutByItsTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(m_a->transport().FaultConnections(kOtherType, PRUDPEndPoint::FaultTimeout), 0u);
    EXPECT_TRUE(m_a->listener().Faults().empty());
    const std::uint64_t given = FakeClock::Now();
    EXPECT_EQ(m_a->transport().FaultConnections(kType, PRUDPEndPoint::FaultTimeout), 1u);
    EXPECT_EQ(m_a->listener().Faults(), std::vector<std::uint32_t>{PRUDPEndPoint::FaultTimeout});
    EXPECT_TRUE(a->IsFaulty());
    // No goodbye went: the peer hears no disconnect, only its own silence.
    ASSERT_TRUE(nettest::Pump([&] { return !m_b->listener().Faults().empty(); }, 60000));
    EXPECT_EQ(m_b->listener().Faults(), std::vector<std::uint32_t>{PRUDPEndPoint::FaultTimeout});
    EXPECT_EQ(m_b->listener().DisconnectCount(), 0);
    EXPECT_GE(FakeClock::Now() - given, kTimeOutMs / 2);
}

TEST_F(Hearing, AConnectUnderWayEndsAtOnceWhenGivenUp)
{
    // Nothing reaches the peer: the connect would wait out its own time.
    nettest::DatagramFilter drop([](std::uint16_t, const std::uint8_t*, std::size_t) { return 0; });
    a = m_a->Dial(*m_b);
    ASSERT_NE(a, nullptr);
    nettest::ConnectOutcome outcome;
    ASSERT_TRUE(a->Connect(nullptr, nullptr, &nettest::ConnectOutcome::Callback, &outcome, 30000).IsSuccess());
    for (int round = 0; round < 100; ++round) {
        net::Scheduler::RunPeriodicJobsNow();
        FakeClock::Advance(5);
    }
    EXPECT_FALSE(outcome.done.load());
    m_a->transport().FaultConnections(kType, PRUDPEndPoint::FaultTimeout);
    const std::uint64_t given = FakeClock::Now();
    ASSERT_TRUE(nettest::Pump([&] { return outcome.done.load(); }));
    EXPECT_LT(FakeClock::Now() - given, 100u);
    EXPECT_NE(outcome.code.load(), net::ResultCode::kSuccess);
}

}  // namespace hearing
