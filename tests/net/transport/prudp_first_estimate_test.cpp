// The first resend time-out of each side of a connection over a long line.
// The connecting side measures the round trip of its CONNECT; the accepting
// side has nothing of its own answered before its first data, and measures
// the time from its answer to the SYN to the CONNECT. Either way the first
// messages must not go twice on a clean line, and the time-out must not
// overshoot while the estimate settles. Single-threaded under the test's
// clock, over a 1,000 ms line without jitter or loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "net/runtime/scheduler.h"
#include "net/runtime/stream_settings.h"
#include "../net_test_support.h"
#include "../prudp_test_support.h"

using net::PRUDPEndPoint;
using nettest::FakeClock;

namespace {

constexpr std::uint8_t kType = 1;
constexpr std::uint32_t kRoundTripMs = 1000;
constexpr std::uint32_t kFrameMs = 16;
constexpr std::uint32_t kStepMs = 2;
constexpr std::uint32_t kMessages = 60;

class FirstEstimate : public ::testing::Test {
protected:
    FirstEstimate()
    {
        net::StreamSettings& settings = net::StreamSettings::GetSettings(kType);
        settings.ResetTimings();
        settings.GetSendPeriod().StopPeriod();
    }

    ~FirstEstimate() override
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
        out.latency = kRoundTripMs / 2;
        out.jitter = 0;
        out.lossProbability = 0.0f;
        out.enabled = 1;
    }

    std::unique_ptr<FakeClock> m_clock = std::make_unique<FakeClock>();
    std::unique_ptr<nettest::CoreFixture> m_core =
        std::make_unique<nettest::CoreFixture>(nettest::CoreFixture::SingleThread);
    std::unique_ptr<nettest::PrudpStation> m_a;
    std::unique_ptr<nettest::PrudpStation> m_b;
};

TEST_F(FirstEstimate, EachSideTimesItsFirstMessagesByTheMeasuredRoundTrip)
{
    for (bool fromAccepting : {true, false}) {
        SCOPED_TRACE(fromAccepting ? "accepting side sends" : "connecting side sends");
        m_b.reset();
        m_a.reset();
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
        PRUDPEndPoint* b = nullptr;
        ASSERT_TRUE(nettest::Pump([&] { return (b = m_b->AcceptedFrom(*m_a)) != nullptr; }, 60000, kStepMs));
        m_b->stream().HoldEndPoint(b);

        PRUDPEndPoint* sender = fromAccepting ? b : a;
        nettest::PrudpStation& receiver = fromAccepting ? *m_a : *m_b;
        // Before anything of its own was answered, the sender's time-out
        // already covers the line.
        EXPECT_GE(sender->GetRetransmitTimeout(), kRoundTripMs);
        EXPECT_LE(sender->GetRetransmitTimeout(), 3 * (kRoundTripMs + 50));

        const std::uint16_t toPort = receiver.port();
        std::map<std::uint16_t, int> transmissions;
        nettest::DatagramFilter filter([&](std::uint16_t port, const std::uint8_t* data, std::size_t length) {
            if (port == toPort && length >= 10 && nettest::WireType(data) == net::PacketData &&
                !(nettest::WireFlags(data) & net::FlagAck))
                ++transmissions[nettest::WireSequence(data)];
            return 1;
        });
        std::uint32_t highest = 0;
        for (std::uint32_t i = 0; i < kMessages; ++i) {
            net::Buffer* buffer = nettest::MakeBuffer(nettest::PatternBytes(i, 48));
            ASSERT_TRUE(sender->SendData(buffer, PRUDPEndPoint::SendReliable).IsSuccess());
            buffer->ReleaseRef();
            for (std::uint32_t t = 0; t < kFrameMs; t += kStepMs) {
                net::Scheduler::RunPeriodicJobsNow();
                FakeClock::Advance(kStepMs);
                highest = std::max(highest, sender->GetRetransmitTimeout());
            }
        }
        ASSERT_TRUE(nettest::Pump(
            [&] {
                highest = std::max(highest, sender->GetRetransmitTimeout());
                return sender->GetSlidingWindow().GetCount() == 0;
            },
            60000, kStepMs));

        EXPECT_EQ(receiver.listener().MessageCount(), kMessages);
        EXPECT_EQ(transmissions.size(), std::size_t{kMessages});
        for (const auto& [sequence, count] : transmissions)
            EXPECT_EQ(count, 1) << "packet " << sequence << " went more than once on a clean line";
        // The estimate never runs far above the line on its way, and ends
        // close to it once the samples agree.
        EXPECT_LE(highest, 3 * (kRoundTripMs + 50));
        EXPECT_GE(sender->GetRetransmitTimeout(), kRoundTripMs);
        EXPECT_LE(sender->GetRetransmitTimeout(), kRoundTripMs * 5 / 4);
    }
}

}  // namespace
