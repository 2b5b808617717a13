// A 60 Hz stream of reliable messages both ways between two PRUDP stations,
// over lines of 0 to 1,000 ms round trip that lose, reorder and duplicate
// datagrams, with the default stream settings and with the car stream's.
// Single-threaded under the test's clock, so the longest line costs no real
// time. Every message must arrive once, in order and within the stated bound,
// and neither side may fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "net/runtime/random.h"
#include "net/runtime/scheduler.h"
#include "net/runtime/stream_settings.h"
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

using Case = std::tuple<Line, std::uint32_t>;

std::string Name(const ::testing::TestParamInfo<Case>& info)
{
    const Line& line = std::get<0>(info.param);
    return "rtt" + std::to_string(line.roundTripMs) + "_loss" + std::to_string(line.lossPercent) +
           (line.settings == Settings::Default ? "_default" : "_car") + "_seed" +
           std::to_string(std::get<1>(info.param));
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

// Sizes: mostly car updates, now and then a message of several fragments.
std::size_t SizeOf(std::uint32_t index)
{
    return index % 25 == 24 ? 2500 + index : 40 + index % 16;
}

// The largest time-out a line may leave an end point with.
std::uint64_t MaxTimeoutMs(const Line& line)
{
    return 3 * line.roundTripMs + 200;
}

// A message's delay bound.
// Without loss: the one-way trip with its jitter, plus a round trip while the
// window widens from its size to what the line needs.
// With loss: a message waits for its own packets and those before it. Only a
// lost try of the packet itself delays its delivery (a lost answer costs a
// resend of what has arrived already), so each try fails with the line's loss
// p. The n-th resend waits n resend factors times the time-out, so a packet
// lost k times in a row arrives (1 + 2 + ... + k) factor time-outs late. The
// bound takes the k for which a run's N packets (both ways) see a packet lost
// more than k times in a row at most once in 10,000 runs: N * p^(k+1) <=
// 1e-4. The time-out stays in the range checked at the end of the run (at
// most three round trips and 200 ms, backed off included), except the first
// one after the first sample, which may be three of the longest round trips
// (the line's plus twice its jitter).
std::uint64_t BoundMs(const Line& line, std::uint32_t maxPayload, float resendFactor)
{
    const std::uint64_t jitter = line.roundTripMs / 10;
    const std::uint64_t oneWay = line.roundTripMs / 2 + jitter;
    const std::uint64_t base = oneWay + line.roundTripMs + 100;
    if (line.lossPercent == 0)
        return base;
    std::uint64_t packets = 0;
    for (std::uint32_t i = 0; i < kMessages; ++i)
        packets += 2 * ((SizeOf(i) + maxPayload - 1) / maxPayload);
    const double loss = line.lossPercent / 100.0;
    std::uint32_t k = 1;
    while (static_cast<double>(packets) * std::pow(loss, k + 1) > 1e-4)
        ++k;
    const std::uint64_t longest = line.roundTripMs + 2 * jitter;
    const double first = std::max<double>(PRUDPEndPoint::kMinRetransmitTimeout, 3.0 * longest);
    const double timeout = MaxTimeoutMs(line);
    return base + static_cast<std::uint64_t>(resendFactor * (first + timeout * k * (k + 1) / 2));
}

class AnyLatency : public ::testing::TestWithParam<Case> {
protected:
    AnyLatency() { net::RandomGenerator::GetInstance().Seed(std::get<1>(GetParam())); }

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

// The seeds of the line's losses, delays and duplicates: a few by default;
// ZEPT_PRUDP_SEEDS="FIRST-LAST" sweeps a range.
std::vector<std::uint32_t> Seeds()
{
    std::vector<std::uint32_t> seeds = {4242, 4243, 1, 2, 3};
    const char* range = std::getenv("ZEPT_PRUDP_SEEDS");
    unsigned first = 0;
    unsigned last = 0;
    if (range && std::sscanf(range, "%u-%u", &first, &last) == 2 && first <= last && last - first < 100000) {
        seeds.clear();
        for (unsigned seed = first; seed <= last; ++seed)
            seeds.push_back(seed);
    }
    return seeds;
}

INSTANTIATE_TEST_SUITE_P(Lines, AnyLatency, ::testing::Combine(::testing::ValuesIn(AllLines()), ::testing::ValuesIn(Seeds())),
                         Name);

TEST_P(AnyLatency, EveryMessageArrivesOnceInOrderAndInTime)
{
    const Line line = std::get<0>(GetParam());
    ApplySettings(line.settings);
    m_a = std::make_unique<nettest::PrudpStation>(kType, 2);
    m_b = std::make_unique<nettest::PrudpStation>(kType, 1);
    // One datagram in 20 leaves twice.
    std::mutex lock;
    std::uint32_t draw = std::get<1>(GetParam()) * 77;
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
    const std::uint64_t bound =
        BoundMs(line, a->GetMaxPayloadSize(), net::StreamSettings::GetSettings(kType).GetResendFactor());
    RecordProperty("boundMs", static_cast<int>(bound));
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
        for (Direction& way : ways)
            while (way.arrivedAt.size() < way.to->MessageCount())
                way.arrivedAt.push_back(FakeClock::Now());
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
        ASSERT_EQ(way.arrivedAt.size(), kMessages);
        std::uint64_t worst = 0;
        for (std::uint32_t i = 0; i < kMessages; ++i)
            worst = std::max(worst, way.arrivedAt[i] - way.sentAt[i]);
        EXPECT_LE(worst, bound);
        RecordProperty(way.base == 0 ? "worstAtoB" : "worstBtoA", static_cast<int>(worst));
    }
    // Resends follow the line: the time-out has neither collapsed below the
    // round trip nor stayed backed off far above it.
    for (PRUDPEndPoint* endPoint : {a, b}) {
        RecordProperty(endPoint == a ? "timeoutA" : "timeoutB", static_cast<int>(endPoint->GetRetransmitTimeout()));
        EXPECT_GE(endPoint->GetRetransmitTimeout(), line.roundTripMs) << (endPoint == a ? "A" : "B");
        EXPECT_LE(endPoint->GetRetransmitTimeout(), MaxTimeoutMs(line)) << (endPoint == a ? "A" : "B");
    }
    EXPECT_TRUE(m_a->listener().Faults().empty());
    EXPECT_TRUE(m_b->listener().Faults().empty());
    EXPECT_TRUE(a->IsConnected());
    EXPECT_TRUE(b->IsAccepted());
}

}  // namespace
