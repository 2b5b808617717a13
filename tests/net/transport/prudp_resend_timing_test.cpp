// When a lost reliable packet goes out again with the default stream settings:
// once a packet sent after it has been answered on its first transmission, one
// round-trip time-out after its send; without such an answer, at the resend
// factor's later time. On a 60 Hz stream every message behind a loss waits
// for its resend, so waiting out the factor there delays a quarter of a
// time-out's worth more messages. Single-threaded under the test's clock,
// over a 300 ms line without jitter.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "net/runtime/scheduler.h"
#include "net/runtime/stream_settings.h"
#include "../net_test_support.h"
#include "../prudp_test_support.h"

using net::PRUDPEndPoint;
using nettest::FakeClock;

namespace {

constexpr std::uint8_t kType = 1;
constexpr std::uint32_t kOneWayMs = 150;
constexpr std::uint32_t kFrameMs = 16;
constexpr std::uint32_t kStepMs = 2;

class ResendTiming : public ::testing::Test {
protected:
    ResendTiming()
    {
        net::StreamSettings& settings = net::StreamSettings::GetSettings(kType);
        settings.ResetTimings();
        settings.GetSendPeriod().StopPeriod();
    }

    ~ResendTiming() override
    {
        m_b.reset();
        m_a.reset();
        m_core.reset();
        m_clock.reset();
        net::StreamSettings::GetSettings(kType).ResetTimings();
    }

    static void Impair(net::UDPTransport& transport)
    {
        net::NetworkEmulationSettings& out = transport.GetOutgoingEmulation();
        out.latency = kOneWayMs;
        out.jitter = 0;
        out.lossProbability = 0.0f;
        out.enabled = 1;
    }

    static void Step()
    {
        net::Scheduler::RunPeriodicJobsNow();
        FakeClock::Advance(kStepMs);
    }

    // Sends `count` messages at 60 Hz while the stations run.
    void Stream(PRUDPEndPoint* from, std::uint32_t count)
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            net::Buffer* buffer = nettest::MakeBuffer(nettest::PatternBytes(m_sent++, 48));
            ASSERT_TRUE(from->SendData(buffer, PRUDPEndPoint::SendReliable).IsSuccess());
            buffer->ReleaseRef();
            for (std::uint32_t t = 0; t < kFrameMs; t += kStepMs)
                Step();
        }
    }

    std::unique_ptr<FakeClock> m_clock = std::make_unique<FakeClock>();
    std::unique_ptr<nettest::CoreFixture> m_core =
        std::make_unique<nettest::CoreFixture>(nettest::CoreFixture::SingleThread);
    std::unique_ptr<nettest::PrudpStation> m_a;
    std::unique_ptr<nettest::PrudpStation> m_b;
    std::uint32_t m_sent = 0;
};

TEST_F(ResendTiming, ALostPacketGoesAgainOneTimeOutAfterItsSendOnceALaterOneIsAnswered)
{
    struct Case {
        const char* name;
        // Messages sent at 60 Hz right after the lost one.
        std::uint32_t followers;
        bool early;
    };
    const Case cases[] = {
        {"a stream behind the loss", 30, true},
        {"a message alone", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_b.reset();
        m_a.reset();
        m_sent = 0;
        m_a = std::make_unique<nettest::PrudpStation>(kType, 2);
        m_b = std::make_unique<nettest::PrudpStation>(kType, 1);
        Impair(m_a->transport());
        Impair(m_b->transport());
        PRUDPEndPoint* a = m_a->Dial(*m_b);
        ASSERT_NE(a, nullptr);
        nettest::ConnectOutcome outcome;
        ASSERT_TRUE(a->Connect(nullptr, nullptr, &nettest::ConnectOutcome::Callback, &outcome, 60000).IsSuccess());
        ASSERT_TRUE(nettest::Pump([&] { return outcome.done.load(); }, 60000, kStepMs));
        ASSERT_EQ(outcome.code.load(), net::ResultCode::kSuccess);

        // A second of updates settles the round-trip estimate on the line;
        // then everything is answered.
        Stream(a, 60);
        ASSERT_TRUE(nettest::Pump([&] { return a->GetSlidingWindow().GetCount() == 0; }, 60000, kStepMs));

        // The next message's first transmission is lost.
        const std::uint16_t lost = a->GetSlidingWindow().GetNextToAssign();
        const std::uint16_t toPort = m_b->port();
        std::vector<std::uint64_t> sends;
        nettest::DatagramFilter filter([&](std::uint16_t port, const std::uint8_t* data, std::size_t length) {
            if (port != toPort || length < 10 || nettest::WireType(data) != net::PacketData ||
                (nettest::WireFlags(data) & net::FlagAck) || nettest::WireSequence(data) != lost)
                return 1;
            sends.push_back(FakeClock::Now());
            return sends.size() == 1 ? 0 : 1;
        });
        const std::uint32_t timeoutBefore = a->GetRetransmitTimeout();
        Stream(a, 1 + c.followers);
        const std::size_t expected = 60 + 1 + c.followers;
        ASSERT_TRUE(nettest::Pump([&] { return m_b->listener().MessageCount() == expected; }, 60000, kStepMs));
        const std::uint32_t timeoutAfter = a->GetRetransmitTimeout();

        ASSERT_GE(sends.size(), 2u);
        const std::uint64_t gap = sends[1] - sends[0];
        const std::uint32_t shortest = std::min(timeoutBefore, timeoutAfter);
        const std::uint32_t longest = std::max(timeoutBefore, timeoutAfter);
        const float factor = net::StreamSettings::GetSettings(kType).GetResendFactor();
        ASSERT_GT(factor, 1.0f);
        // Never before a whole time-out: an answer that is merely late must
        // not bring a resend.
        EXPECT_GE(gap, shortest) << "time-out " << timeoutBefore << " to " << timeoutAfter;
        if (c.early) {
            // The next answer or send after the time-out takes it.
            EXPECT_LE(gap, longest + 2 * kFrameMs) << "time-out " << timeoutBefore << " to " << timeoutAfter;
        } else {
            EXPECT_GE(gap, static_cast<std::uint64_t>(shortest * factor) - kStepMs)
                << "time-out " << timeoutBefore << " to " << timeoutAfter;
        }
        EXPECT_TRUE(m_b->listener().Faults().empty());
    }
}

}  // namespace
