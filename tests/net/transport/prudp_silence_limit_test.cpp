// An end point's silence limit follows its line: a live peer on a slow, lossy
// line, sending now and then, is never taken for a gone one, while a peer
// that goes quiet is dropped within the stream's time-out on a fast line and
// within twice it on a slow one. Single-threaded under the test's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "net/runtime/random.h"
#include "net/runtime/scheduler.h"
#include "net/runtime/time_value.h"
#include "net/runtime/stream_settings.h"
#include "../net_test_support.h"
#include "../prudp_test_support.h"

using net::PRUDPEndPoint;
using nettest::FakeClock;

namespace silencelimit {

constexpr std::uint8_t kType = 1;
constexpr std::uint64_t kStepMs = 2;
constexpr std::uint32_t kTimeOutMs = 5000;  // a match session's

struct Line {
    const char* name;
    std::uint32_t oneWayMs;
    std::uint32_t jitterMs;
    float loss;
};

class SilenceLimit : public ::testing::Test {
protected:
    SilenceLimit()
    {
        net::StreamSettings& s = net::StreamSettings::GetSettings(kType);
        s.ResetTimings();
        s.GetSendPeriod().StopPeriod();
        s.SetEndPointTimeOut(kTimeOutMs);
    }

    ~SilenceLimit() override
    {
        m_b.reset();
        m_a.reset();
        m_core.reset();
        m_clock.reset();
        net::StreamSettings::GetSettings(kType).ResetTimings();
    }

    static void Impair(net::UDPTransport& transport, const Line& line)
    {
        for (net::NetworkEmulationSettings* way : {&transport.GetOutgoingEmulation()}) {
            way->latency = line.oneWayMs;
            way->jitter = line.jitterMs;
            way->lossProbability = line.loss;
            way->enabled = 1;
        }
    }

    // Two stations over the line, connected; a and b the two ends.
    void Connect(const Line& line, std::uint32_t seed)
    {
        net::RandomGenerator::GetInstance().Seed(seed);
        m_a = std::make_unique<nettest::PrudpStation>(kType, 2);
        m_b = std::make_unique<nettest::PrudpStation>(kType, 1);
        Impair(m_a->transport(), line);
        Impair(m_b->transport(), line);
        a = m_a->Dial(*m_b);
        ASSERT_NE(a, nullptr);
        nettest::ConnectOutcome outcome;
        ASSERT_TRUE(a->Connect(nullptr, nullptr, &nettest::ConnectOutcome::Callback, &outcome, 60000).IsSuccess());
        ASSERT_TRUE(nettest::Pump([&] { return outcome.done.load(); }, 60000, kStepMs));
        ASSERT_EQ(outcome.code.load(), net::ResultCode::kSuccess);
        ASSERT_TRUE(nettest::Pump([&] { return (b = m_b->AcceptedFrom(*m_a)) != nullptr; }, 60000, kStepMs));
        m_b->stream().HoldEndPoint(b);
    }

    // Runs the clock for ms; every sendEveryMs (0: never) each side sends a
    // reliable message. False as soon as either side faults.
    bool RunQuietly(std::uint64_t ms, std::uint64_t sendEveryMs)
    {
        const std::uint64_t end = FakeClock::Now() + ms;
        std::uint64_t nextSend = FakeClock::Now();
        std::uint32_t index = 0;
        while (FakeClock::Now() < end) {
            net::Scheduler::RunPeriodicJobsNow();
            if (!m_a->listener().Faults().empty() || !m_b->listener().Faults().empty())
                return false;
            if (sendEveryMs && FakeClock::Now() >= nextSend) {
                for (PRUDPEndPoint* end : {a, b}) {
                    net::Buffer* buffer = nettest::MakeBuffer(nettest::PatternBytes(index++, 40));
                    end->SendData(buffer, PRUDPEndPoint::SendReliable);
                    buffer->ReleaseRef();
                }
                nextSend += sendEveryMs;
            }
            FakeClock::Advance(kStepMs);
        }
        return true;
    }

    // Over a quiet 300 ms line with a measured round trip (pings only after
    // 10 s of quiet), a's outgoing datagrams all lost and a request sent:
    // the line's round-trip time-out.
    void LoseARequest(std::uint32_t* timeout)
    {
        net::StreamSettings& settings = net::StreamSettings::GetSettings(kType);
        settings.SetKeepAliveInterval(10000);
        settings.SetEndPointTimeOut(60000);
        ASSERT_NO_FATAL_FAILURE(Connect(Line{"300ms", 300, 0, 0.0f}, 11));
        ASSERT_TRUE(RunQuietly(20000, 1000));  // a measured round trip
        ASSERT_TRUE(RunQuietly(3000, 0));      // everything answered
        *timeout = a->GetRoundTripEstimator().GetTimeout();
        m_a->transport().GetOutgoingEmulation().lossProbability = 1.0f;
        net::Buffer* buffer = nettest::MakeBuffer(nettest::PatternBytes(99, 40));
        ASSERT_TRUE(a->SendData(buffer, PRUDPEndPoint::SendReliable).IsSuccess());
        buffer->ReleaseRef();
    }

    std::unique_ptr<FakeClock> m_clock = std::make_unique<FakeClock>();
    std::unique_ptr<nettest::CoreFixture> m_core =
        std::make_unique<nettest::CoreFixture>(nettest::CoreFixture::SingleThread);
    std::unique_ptr<nettest::PrudpStation> m_a;
    std::unique_ptr<nettest::PrudpStation> m_b;
    PRUDPEndPoint* a = nullptr;
    PRUDPEndPoint* b = nullptr;
};

const Line kOrdinary{"ordinary", 1, 0, 0.0f};
const Line kSlowLossy{"300+-120ms_15%", 180, 240, 0.15f};

// Five minutes of a mostly idle connection (a message each way every 3 s,
// the keep-alive between), on several draws of the line's losses.
TEST_F(SilenceLimit, ALivePeerOnASlowLossyLineIsNeverDropped)
{
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        ASSERT_NO_FATAL_FAILURE(Connect(kSlowLossy, seed));
        EXPECT_TRUE(RunQuietly(300000, 3000)) << "faults " << m_a->listener().Faults().size() << "/"
                                               << m_b->listener().Faults().size() << ", limit "
                                               << a->GetSilenceLimit();
        m_b.reset();
        m_a.reset();
    }
}

// The peer's datagrams stop reaching us: dropped no sooner than the stream's
// time-out, and no later than the line allows.
TEST_F(SilenceLimit, APeerGoneQuietIsDroppedWithinTheLinesLimit)
{
    struct Case {
        Line line;
        std::uint64_t latestMs;
    };
    for (const Case& c : {Case{kOrdinary, kTimeOutMs + 1200}, Case{kSlowLossy, 2 * kTimeOutMs + 1200}}) {
        SCOPED_TRACE(c.line.name);
        ASSERT_NO_FATAL_FAILURE(Connect(c.line, 7));
        ASSERT_TRUE(RunQuietly(20000, 1000));  // a measured round trip
        // Everything b sends is lost from now on.
        m_b->transport().GetOutgoingEmulation().lossProbability = 1.0f;
        const std::uint64_t cut = FakeClock::Now();
        const std::uint32_t limit = a->GetSilenceLimit();
        EXPECT_GE(limit, kTimeOutMs);
        EXPECT_LE(limit, 2 * kTimeOutMs);
        std::uint64_t lastHeard = 0;
        while (m_a->listener().Faults().empty() && FakeClock::Now() < cut + 4 * kTimeOutMs) {
            lastHeard = a->GetLastReceiveTime();
            net::Scheduler::RunPeriodicJobsNow();
            FakeClock::Advance(kStepMs);
        }
        ASSERT_FALSE(m_a->listener().Faults().empty());
        EXPECT_EQ(m_a->listener().Faults().front(), PRUDPEndPoint::FaultTimeout);
        // Silent for at least the stream's time-out, and not much past the
        // line's limit.
        const std::uint64_t silent = net::Time::GetTime() - lastHeard;
        EXPECT_GE(silent, kTimeOutMs);
        EXPECT_LE(silent, c.latestMs);
        m_b.reset();
        m_a.reset();
    }
}

// The back end's streams ping only after 10 s of quiet. A request whose
// first copies are lost waits out resends that back off (several seconds
// apart on a slow line), but the peer is pinged while it waits: once the
// line carries again, it is heard within about a round trip, long before the
// next resend, and long before whoever waits on the answer gives up on it.
TEST_F(SilenceLimit, APeerIsHeardSoonAfterOurRequestsWereLost)
{
    std::uint32_t timeout = 0;
    ASSERT_NO_FATAL_FAILURE(LoseARequest(&timeout));
    net::NetworkEmulationSettings& out = m_a->transport().GetOutgoingEmulation();
    ASSERT_TRUE(RunQuietly(8000, 0));  // the request and its first resends lost
    out.lossProbability = 0.0f;
    const std::uint64_t back = net::Time::GetTime();
    ASSERT_TRUE(nettest::Pump([&] { return a->GetLastReceiveTime() >= back; }, 10000, kStepMs));
    EXPECT_LE(net::Time::GetTime() - back, 2 * timeout + 700) << "round-trip time-out " << timeout;
}

// A request lost three times waits seconds for its backed-off resend, but
// once the peer is heard again the line carries: the request goes again at
// once and is answered within about a round trip of that hearing, while a
// line that stays silent keeps the back-off.
TEST_F(SilenceLimit, ARequestLostThriceIsAnsweredSoonAfterTheLineCarriesAgain)
{
    std::uint32_t timeout = 0;
    ASSERT_NO_FATAL_FAILURE(LoseARequest(&timeout));
    net::NetworkEmulationSettings& out = m_a->transport().GetOutgoingEmulation();
    std::uint32_t sends = 0;
    a->GetSlidingWindow().ForEachOldest(1, [&](net::PacketOut* p) { sends = p->GetSendCount(); });
    while (sends < 4) {
        ASSERT_TRUE(RunQuietly(kStepMs, 0));
        a->GetSlidingWindow().ForEachOldest(1, [&](net::PacketOut* p) { sends = p->GetSendCount(); });
    }
    // The request and three resends are lost; the line carries again while
    // the next resend is still seconds away.
    ASSERT_TRUE(RunQuietly(1000, 0));
    out.lossProbability = 0.0f;
    const std::uint64_t back = net::Time::GetTime();
    ASSERT_TRUE(nettest::Pump([&] { return a->GetLastReceiveTime() >= back; }, 30000, kStepMs));
    const std::uint64_t heard = net::Time::GetTime();
    ASSERT_TRUE(nettest::Pump([&] { return a->GetSlidingWindow().GetDataCount() == 0; }, 30000, kStepMs));
    EXPECT_LE(net::Time::GetTime() - heard, timeout + 100) << "round-trip time-out " << timeout << ", heard after "
                                                           << heard - back;
}

}  // namespace silencelimit
