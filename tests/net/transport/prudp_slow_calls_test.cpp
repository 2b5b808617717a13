// Calls one at a time, as the lobby makes them of the back end, over the
// slow, lossy line of a player far away: every datagram the caller sends or
// receives is 180 to 420 ms late and one in seven is lost. A call is a
// request and its answer, each a reliable message; the next call leaves when
// the answer came. Single-threaded under the test's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "net/runtime/random.h"
#include "net/runtime/scheduler.h"
#include "net/runtime/stream_settings.h"
#include "../net_test_support.h"
#include "../prudp_test_support.h"

using net::PRUDPEndPoint;
using nettest::FakeClock;

namespace slowcalls {

constexpr std::uint8_t kType = 6;
constexpr std::uint32_t kStepMs = 2;
constexpr std::uint64_t kWorstMs = 11000;

class SlowCalls : public ::testing::TestWithParam<std::uint32_t> {
protected:
    SlowCalls()
    {
        net::RandomGenerator::GetInstance().Seed(GetParam());
        net::StreamSettings::GetSettings(kType).ResetTimings();
    }

    ~SlowCalls() override
    {
        m_b.reset();
        m_a.reset();
        m_core.reset();
        m_clock.reset();
        net::StreamSettings::GetSettings(kType).ResetTimings();
    }

    std::unique_ptr<FakeClock> m_clock = std::make_unique<FakeClock>();
    std::unique_ptr<nettest::CoreFixture> m_core =
        std::make_unique<nettest::CoreFixture>(nettest::CoreFixture::SingleThread);
    std::unique_ptr<nettest::PrudpStation> m_a = std::make_unique<nettest::PrudpStation>(kType, 2);
    std::unique_ptr<nettest::PrudpStation> m_b = std::make_unique<nettest::PrudpStation>(kType, 1);
};

INSTANTIATE_TEST_SUITE_P(Seeds, SlowCalls, ::testing::Range(1u, 21u));

TEST_P(SlowCalls, NoCallWaitsAsLongAsTheLobbyDoes)
{
    for (net::NetworkEmulationSettings* line :
         {&m_a->transport().GetOutgoingEmulation(), &m_a->transport().GetIncomingEmulation()}) {
        line->latency = 180;
        line->jitter = 240;
        line->lossProbability = 0.15f;
        line->enabled = 1;
    }
    PRUDPEndPoint* a = nullptr;
    PRUDPEndPoint* b = nullptr;
    ASSERT_TRUE(nettest::ConnectPair(*m_a, *m_b, &a, &b));

    constexpr std::uint32_t kCalls = 200;
    std::vector<std::uint64_t> took;
    for (std::uint32_t call = 0; call < kCalls; ++call) {
        const std::uint64_t start = FakeClock::Now();
        net::Buffer* request = nettest::MakeBuffer(nettest::PatternBytes(call, 60));
        ASSERT_TRUE(a->SendData(request, PRUDPEndPoint::SendReliable).IsSuccess());
        request->ReleaseRef();
        ASSERT_TRUE(nettest::Pump([&] { return m_b->listener().MessageCount() == call + 1; }, 120000, kStepMs))
            << "call " << call;
        net::Buffer* answer = nettest::MakeBuffer(nettest::PatternBytes(10000 + call, 120));
        ASSERT_TRUE(b->SendData(answer, PRUDPEndPoint::SendReliable).IsSuccess());
        answer->ReleaseRef();
        ASSERT_TRUE(nettest::Pump([&] { return m_a->listener().MessageCount() == call + 1; }, 120000, kStepMs))
            << "call " << call;
        took.push_back(FakeClock::Now() - start);
    }
    // A few in a hundred wait out a loss or two; none waits as long as the
    // lobby's wait for a call on such a line (12 s and more), which a
    // back-off stuck high, or a first estimate of many seconds, outlasted.
    const auto worst = std::max_element(took.begin(), took.end());
    RecordProperty("worstMs", static_cast<int>(*worst));
    EXPECT_LE(*worst, kWorstMs) << "call " << (worst - took.begin()) << "; time-outs now "
                                << a->GetRetransmitTimeout() << " and " << b->GetRetransmitTimeout() << " ms";
    EXPECT_TRUE(m_a->listener().Faults().empty());
    EXPECT_TRUE(m_b->listener().Faults().empty());
    b->ReleaseRef();
}

}  // namespace slowcalls
