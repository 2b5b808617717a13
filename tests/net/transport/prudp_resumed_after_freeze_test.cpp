// A station whose process was stopped past the end-point time-out, while its
// peer gave it up and went away: once it runs again, its clock has jumped and
// every timer is overdue at once, and nothing more comes from the peer (its
// port is closed, so what is sent there comes back as port-unreachable). The
// resumed side must still fault the end point on the time-out and drop it.
// Single-threaded under the test's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <string>

#include "net/runtime/stream_settings.h"
#include "../net_test_support.h"
#include "../prudp_test_support.h"

using net::PRUDPEndPoint;
using nettest::FakeClock;

namespace resumed_after_freeze {

constexpr std::uint8_t kType = 6;
constexpr std::uint32_t kTimeOutMs = 30000;
constexpr std::uint32_t kKeepAliveMs = 1000;

struct FreezeCase {
    const char* name;
    std::uint32_t frozenMs;       // the resumed side's clock jump
    bool unansweredData;          // reliable sends of the resumed side still in flight
    bool dataAfterResume;         // it sends again once resumed
    bool joinerSendsLast;         // the joiner's last packets wait in the stopped side's socket
};

constexpr FreezeCase kCases[] = {
    {"no freeze", 0, false, false, false},
    {"frozen, idle", 32000, false, false, false},
    {"frozen with data in flight", 32000, true, false, false},
    {"frozen, sends once resumed", 32000, false, true, false},
    {"frozen with data in flight, sends once resumed", 32000, true, true, false},
    {"frozen far past the time-out", 100000, true, true, false},
    {"frozen, the joiner's last packets waiting", 32000, false, false, true},
    {"frozen with data in flight, the joiner's last packets waiting", 32000, true, true, true},
};

class ResumedAfterFreeze : public ::testing::TestWithParam<FreezeCase> {
protected:
    ResumedAfterFreeze()
    {
        net::StreamSettings& settings = net::StreamSettings::GetSettings(kType);
        settings.ResetTimings();
        settings.SetEndPointTimeOut(kTimeOutMs);
        settings.SetKeepAliveInterval(kKeepAliveMs);
    }

    ~ResumedAfterFreeze() override
    {
        m_host.reset();
        m_joiner.reset();
        m_core.reset();
        m_clock.reset();
        net::StreamSettings::GetSettings(kType).ResetTimings();
    }

    void SendFromHost(PRUDPEndPoint* endPoint, std::uint32_t index)
    {
        net::Buffer* buffer = nettest::MakeBuffer(nettest::PatternBytes(index, 200));
        EXPECT_TRUE(endPoint->SendData(buffer, PRUDPEndPoint::SendReliable).IsSuccess());
        buffer->ReleaseRef();
    }

    std::unique_ptr<FakeClock> m_clock = std::make_unique<FakeClock>();
    std::unique_ptr<nettest::CoreFixture> m_core =
        std::make_unique<nettest::CoreFixture>(nettest::CoreFixture::SingleThread);
    std::unique_ptr<nettest::PrudpStation> m_joiner;
    std::unique_ptr<nettest::PrudpStation> m_host;
};

TEST_P(ResumedAfterFreeze, TheResumedSideFaultsTheGoneEndPointWithinTheTimeOut)
{
    const FreezeCase& c = GetParam();
    m_joiner = std::make_unique<nettest::PrudpStation>(kType, 2);
    m_host = std::make_unique<nettest::PrudpStation>(kType, 1);
    PRUDPEndPoint* joiner = nullptr;
    PRUDPEndPoint* host = nullptr;
    ASSERT_TRUE(nettest::ConnectPair(*m_joiner, *m_host, &joiner, &host));
    SendFromHost(host, 1);
    ASSERT_TRUE(nettest::Pump([&] { return m_joiner->listener().MessageCount() == 1; }));

    // The joiner is gone for good: what it would still send is lost, and its
    // port closes.
    std::uint16_t hostPort = m_host->port();
    std::atomic<bool> joinerGone{false};
    nettest::DatagramFilter filter(
        [&](std::uint16_t to, const std::uint8_t*, std::size_t) { return joinerGone && to == hostPort ? 0 : 1; });
    if (c.unansweredData)
        SendFromHost(host, 2);
    if (c.joinerSendsLast) {
        for (std::uint32_t i = 0; i < 3; ++i) {
            net::Buffer* buffer = nettest::MakeBuffer(nettest::PatternBytes(10 + i, 300));
            EXPECT_TRUE(joiner->SendData(buffer, i == 0 ? PRUDPEndPoint::SendReliable : 0).IsSuccess());
            buffer->ReleaseRef();
        }
    }
    joinerGone = true;
    m_joiner.reset();
    // The host was stopped all that time: its clock jumps.
    FakeClock::Advance(c.frozenMs);
    std::uint64_t resumed = FakeClock::Now();
    if (c.dataAfterResume)
        SendFromHost(host, 3);

    ASSERT_TRUE(nettest::Pump([&] {
        return !m_host->listener().Faults().empty() || FakeClock::Now() - resumed > 2 * kTimeOutMs;
    }, 60000, 20));
    EXPECT_EQ(m_host->listener().Faults().size(), 1u) << "no fault " << FakeClock::Now() - resumed << " ms after resuming";
    EXPECT_LE(FakeClock::Now() - resumed, kTimeOutMs + 2 * kKeepAliveMs);
    EXPECT_TRUE(host->IsFaulty());
    host->ReleaseRef();
}

INSTANTIATE_TEST_SUITE_P(Cases, ResumedAfterFreeze, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

}  // namespace resumed_after_freeze
