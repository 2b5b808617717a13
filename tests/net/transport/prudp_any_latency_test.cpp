// A 60 Hz stream of reliable messages both ways between two PRUDP stations,
// over lines of 0 to 1,000 ms round trip that lose, reorder and duplicate
// datagrams, with the default stream settings and with the car stream's.
// Single-threaded under the test's clock, so the longest line costs no real
// time. Every message must arrive once, in order and within the stated bound,
// and neither side may fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/runtime/random.h"
#include "net/runtime/scheduler.h"
#include "net/transport/stream_settings.h"
#include "../net_test_support.h"
#include "../prudp_test_support.h"

using net::Buffer;
using net::PRUDPEndPoint;
using nettest::Bytes;
using nettest::FakeClock;

namespace {

constexpr std::uint8_t kType = 1;
constexpr std::uint32_t kMessages = 120;  // two seconds of updates each way
constexpr std::uint32_t kFrameMs = 16;
constexpr std::uint32_t kStepMs = 2;

enum class Settings { Default, CarStream };

struct Line {
    std::uint32_t roundTripMs;
    std::uint32_t lossPercent;
    Settings settings;
};

std::string Name(const ::testing::TestParamInfo<Line>& info)
{
    return "rtt" + std::to_string(info.param.roundTripMs) + "_loss" + std::to_string(info.param.lossPercent) +
           (info.param.settings == Settings::Default ? "_default" : "_car");
}

// What the lobby gives the cars' stream.
void ApplySettings(Settings settings)
{
    net::StreamSettings& s = net::StreamSettings::GetSettings(kType);
    s.ResetTimings();
    s.GetSendPeriod().StopPeriod();
    if (settings == Settings::CarStream) {
        s.SetWindowSize(128);
        s.SetResendFactors(1.0f, 1.0f, 50);
        s.SetEndPointTimeOut(30000);
        s.GetSendPeriod().StartPeriod(0);
    }
}

// A message's delay bound. Without loss: the one-way trip with its jitter,
// plus a round trip while the window widens from its size to what the line
// needs. With loss: a packet lost four times in a row (one in 625 at 20%)
// waits 1 + 2 + 3 + 4 resend intervals of 1.25 time-outs, a time-out being
// about the round trip and at least 50 ms; the bound allows five.
std::uint64_t BoundMs(const Line& line)
{
    std::uint64_t oneWay = line.roundTripMs / 2 + line.roundTripMs / 10;
    if (line.lossPercent == 0)
        return oneWay + line.roundTripMs + 100;
    std::uint64_t timeout = std::max<std::uint64_t>(50, line.roundTripMs + line.roundTripMs / 5);
    return oneWay + 1000 + timeout * 5 * 15 / 4;
}

// Sizes: mostly car updates, now and then a message of several fragments.
std::size_t SizeOf(std::uint32_t index)
{
    return index % 25 == 24 ? 2500 + index : 40 + index % 16;
}

class AnyLatency : public ::testing::TestWithParam<Line> {
protected:
    AnyLatency() { net::RandomGenerator::GetInstance().Seed(4243); }

    ~AnyLatency() override
    {
        m_b.reset();
        m_a.reset();
        m_core.reset();
        m_clock.reset();
        net::StreamSettings::GetSettings(kType).ResetTimings();
        net::StreamSettings::GetSettings(kType).GetSendPeriod().StopPeriod();
    }

    void Impair(net::UDPTransport& transport, const Line& line)
    {
        net::NetworkEmulationSettings& out = transport.GetOutgoingEmulation();
        out.latency = line.roundTripMs / 2;
        out.jitter = line.roundTripMs / 10;  // reorders once it passes a frame
        out.lossProbability = static_cast<float>(line.lossPercent) / 100.0f;
        out.enabled = 1;
    }

    std::unique_ptr<FakeClock> m_clock = std::make_unique<FakeClock>();
    std::unique_ptr<nettest::CoreFixture> m_core =
        std::make_unique<nettest::CoreFixture>(nettest::CoreFixture::SingleThread);
    std::unique_ptr<nettest::PrudpStation> m_a;
    std::unique_ptr<nettest::PrudpStation> m_b;
};

std::vector<Line> AllLines()
{
    std::vector<Line> lines;
    for (std::uint32_t roundTrip : {0u, 50u, 150u, 300u, 600u, 1000u})
        for (std::uint32_t loss : {0u, 5u, 20u})
            for (Settings settings : {Settings::Default, Settings::CarStream})
                lines.push_back({roundTrip, loss, settings});
    return lines;
}

INSTANTIATE_TEST_SUITE_P(Lines, AnyLatency, ::testing::ValuesIn(AllLines()), Name);

TEST_P(AnyLatency, EveryMessageArrivesOnceInOrderAndInTime)
{
    const Line line = GetParam();
    ApplySettings(line.settings);
    m_a = std::make_unique<nettest::PrudpStation>(kType, 2);
    m_b = std::make_unique<nettest::PrudpStation>(kType, 1);
    // One datagram in 20 leaves twice.
    std::mutex lock;
    std::uint32_t draw = 77;
    nettest::DatagramFilter duplicates([&](std::uint16_t, const std::uint8_t*, std::size_t) {
        std::lock_guard<std::mutex> guard(lock);
        draw = draw * 1103515245u + 12345u;
        return (draw >> 16) % 20 == 0 ? 2 : 1;
    });
    Impair(m_a->transport(), line);
    Impair(m_b->transport(), line);

    PRUDPEndPoint* a = m_a->Dial(*m_b);
    ASSERT_NE(a, nullptr);
    nettest::ConnectOutcome outcome;
    ASSERT_TRUE(a->Connect(nullptr, nullptr, &nettest::ConnectOutcome::Callback, &outcome, 60000).IsSuccess());
    ASSERT_TRUE(nettest::Pump([&] { return outcome.done.load(); }, 60000, kStepMs));
    ASSERT_EQ(outcome.code.load(), net::ResultCode::kSuccess);
    PRUDPEndPoint* b = nullptr;
    ASSERT_TRUE(nettest::Pump([&] { return (b = m_b->AcceptedFrom(*m_a)) != nullptr; }, 60000, kStepMs));
    m_b->stream().HoldEndPoint(b);

    struct Direction {
        PRUDPEndPoint* from;
        nettest::RecordingListener* to;
        std::uint32_t base;
        std::vector<Bytes> sent;
        std::vector<std::uint64_t> sentAt;
        std::vector<std::uint64_t> arrivedAt;
    };
    Direction ways[2] = {{a, &m_b->listener(), 0, {}, {}, {}}, {b, &m_a->listener(), 10000, {}, {}, {}}};
    const std::uint64_t start = FakeClock::Now();
    const std::uint64_t bound = BoundMs(line);
    const std::uint64_t lastSend = start + (kMessages - 1) * kFrameMs;
    auto done = [&] {
        return ways[0].arrivedAt.size() == kMessages && ways[1].arrivedAt.size() == kMessages;
    };
    while (!done() && FakeClock::Now() <= lastSend + bound) {
        net::Scheduler::RunPeriodicJobsNow();
        std::uint64_t now = FakeClock::Now();
        for (Direction& way : ways) {
            while (way.sent.size() < kMessages && start + way.sent.size() * kFrameMs <= now) {
                way.sent.push_back(nettest::PatternBytes(way.base + way.sent.size(), SizeOf(way.sent.size())));
                way.sentAt.push_back(now);
                Buffer* buffer = nettest::MakeBuffer(way.sent.back());
                ASSERT_TRUE(way.from->SendData(buffer, PRUDPEndPoint::SendReliable).IsSuccess())
                    << "faults " << m_a->listener().Faults().size() << " " << m_b->listener().Faults().size();
                buffer->ReleaseRef();
            }
            while (way.arrivedAt.size() < way.to->MessageCount())
                way.arrivedAt.push_back(now);
        }
        FakeClock::Advance(kStepMs);
    }
    // Late duplicates would show now.
    std::uint64_t settle = FakeClock::Now() + line.roundTripMs + 200;
    while (FakeClock::Now() < settle) {
        net::Scheduler::RunPeriodicJobsNow();
        FakeClock::Advance(kStepMs);
    }

    for (Direction& way : ways) {
        SCOPED_TRACE(way.base == 0 ? "A to B" : "B to A");
        // Once and in order: what arrived is exactly what was sent.
        std::vector<Bytes> got = way.to->Messages();
        ASSERT_EQ(got.size(), kMessages)
            << "stalled after " << got.size() << "; faults " << m_a->listener().Faults().size() << "/"
            << m_b->listener().Faults().size() << ", states " << a->GetState() << "/" << b->GetState()
            << ", time-out " << way.from->GetRetransmitTimeout() << ", window held "
            << way.from->GetSlidingWindow().GetCount() << ", gate " << way.from->GetSlidingWindow().GetGateWidth();
        EXPECT_TRUE(got == way.sent);
        std::uint64_t worst = 0;
        for (std::uint32_t i = 0; i < kMessages; ++i)
            worst = std::max(worst, way.arrivedAt[i] - way.sentAt[i]);
        EXPECT_LE(worst, bound);
    }
    // Resends follow the line: the time-out has neither collapsed below the
    // round trip nor stayed backed off far above it (the estimator starts at
    // 250 ms, and its variation takes a while to forget the jump to a long
    // line).
    for (PRUDPEndPoint* endPoint : {a, b}) {
        EXPECT_GE(endPoint->GetRetransmitTimeout(), line.roundTripMs) << (endPoint == a ? "A" : "B");
        EXPECT_LE(endPoint->GetRetransmitTimeout(), 3 * line.roundTripMs + 200) << (endPoint == a ? "A" : "B");
    }
    EXPECT_TRUE(m_a->listener().Faults().empty());
    EXPECT_TRUE(m_b->listener().Faults().empty());
    EXPECT_TRUE(a->IsConnected());
    EXPECT_TRUE(b->IsAccepted());
}

}  // namespace
