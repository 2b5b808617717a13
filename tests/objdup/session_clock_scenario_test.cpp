// The session clock across station processes started seconds apart: each
// station's session time is read together with this machine's monotonic
// clock, so the offsets of all stations can be compared with the master's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/objdup/facade/session_clock.h"
#include "net/runtime/clock.h"
#include "net/runtime/time_value.h"
#include "station_process.h"

namespace {

using objdup_test::OkValue;
using objdup_test::ParseHex;
using objdup_test::StationProcess;
using objdup_test::Words;

struct Reading {
    bool valid = false;
    bool synchronised = false;
    // Session time minus the machine's clock, in ms.
    double offsetMs = 0.0;
};

Reading readClock(StationProcess& station)
{
    Reading reading;
    std::vector<std::string> words = Words(station.Command("time"));
    if (words.size() != 4 || words[0] != "ok")
        return reading;
    reading.valid = true;
    reading.synchronised = words[1] == "1";
    double session = std::stod(words[2]);
    double machine = std::stod(words[3]) / 1000.0;
    reading.offsetMs = session - machine;
    return reading;
}

bool eventually(const std::function<bool()>& condition, int timeoutMs)
{
    auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

struct ClockCase {
    const char* name;
    std::size_t stations;
    // Started in this order, the pause before each start; the station at
    // index master creates the session.
    std::vector<int> pausesMs;
    std::size_t master;
    std::vector<std::string> options;
    double toleranceMs;
};

// Starts the stations seconds apart, joins them to the master, waits until
// every clock is synchronised and then compares every duplica's offset with
// the master's over a few seconds of readings.
void checkClocks(const ClockCase& c)
{
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<StationProcess>> stations;
    for (std::size_t i = 0; i < c.stations; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pausesMs[i]));
        std::vector<std::string> options = c.options;
        stations.push_back(std::make_unique<StationProcess>(std::string(1, static_cast<char>('A' + i)), options));
        ASSERT_TRUE(stations.back()->IsReady());
    }
    StationProcess& master = *stations[c.master];
    ASSERT_NE(ParseHex(OkValue(master.Command("create clocks"))), 0u);
    for (std::size_t i = 0; i < c.stations; ++i) {
        if (i == c.master)
            continue;
        ASSERT_NE(ParseHex(OkValue(stations[i]->Command("join " + std::to_string(master.GetPort()), 60000))), 0u)
            << "station " << i;
    }
    ASSERT_TRUE(eventually(
        [&] {
            for (auto& station : stations)
                if (!readClock(*station).synchronised)
                    return false;
            return true;
        },
        30000));
    // Several rounds, some past the slow pulses of a synchronised clock.
    double worst = 0.0;
    for (int round = 0; round < 6; ++round) {
        Reading reference = readClock(master);
        ASSERT_TRUE(reference.valid && reference.synchronised);
        for (std::size_t i = 0; i < c.stations; ++i) {
            if (i == c.master)
                continue;
            Reading reading = readClock(*stations[i]);
            ASSERT_TRUE(reading.valid && reading.synchronised) << "station " << i;
            double difference = std::fabs(reading.offsetMs - reference.offsetMs);
            worst = std::max(worst, difference);
            EXPECT_LE(difference, c.toleranceMs) << "station " << i << " round " << round;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    ::testing::Test::RecordProperty("worst_ms", std::to_string(worst));
    std::printf("[ clock    ] %s: worst difference %.1f ms\n", c.name, worst);
    for (auto& station : stations)
        station->Command("leave", 30000);
}

std::atomic<std::uint64_t> frozenClock{100000};

// The answers' arithmetic on a clock of its own, with the local clock
// frozen: the round trip less both processing delays is halved; answers
// whose round trip is far above the best are left out until a run of them
// shows the route got slower.
TEST(SessionClock, AnswersAreCompensatedAndSlowOnesLeftOut)
{
    net::Time::SetClockFunction([] { return frozenClock.load(); });
    net::Time::ResetClock();
    net::LocalClock::Release();
    ASSERT_NE(net::LocalClock::GetInstance(), nullptr);
    frozenClock += 100000;
    net::TimeValue local = net::LocalClock::GetInstance()->GetTimeSinceStart();
    ASSERT_EQ(local, 100000u);
    {
        net::SessionClock clock;
        EXPECT_EQ(clock.GetTime(), 1u);
        // Asked 10 ms ago; the master took 4 ms and the answer waited 2 ms
        // here: 4 ms of round trip, 2 each way, plus the 2 ms here.
        clock.ProcessSyncResponse(local, local - 10, 50000, 4, 2);
        EXPECT_EQ(clock.GetTime(), 50004u);
        // An echo from the future or from long ago is no answer.
        clock.ProcessSyncResponse(local, local + 5, 90000, 0, 0);
        clock.ProcessSyncResponse(local + 20000, local, 90000, 0, 0);
        EXPECT_EQ(clock.GetTime(), 50004u);
        EXPECT_EQ(clock.GetSampleCount(), 1u);
        // Round trips of 100 ms against a best of 4: three are left out...
        for (int i = 0; i < 3; ++i)
            clock.ProcessSyncResponse(local, local - 100, 70000, 0, 0);
        EXPECT_EQ(clock.GetTime(), 50004u);
        EXPECT_EQ(clock.GetSampleCount(), 1u);
        // ...the fourth in a row makes 100 ms the best, and the next is taken
        // (the second sample of a fresh filter replaces the first).
        clock.ProcessSyncResponse(local, local - 100, 70000, 0, 0);
        EXPECT_EQ(clock.GetSampleCount(), 1u);
        clock.ProcessSyncResponse(local, local - 100, 70000, 0, 0);
        EXPECT_EQ(clock.GetSampleCount(), 2u);
        EXPECT_EQ(clock.GetTime(), 70050u);
        // A much better round trip sets the offset outright.
        clock.ProcessSyncResponse(local, local - 2, 80000, 0, 0);
        EXPECT_EQ(clock.GetTime(), 80001u);
        EXPECT_EQ(clock.GetSampleCount(), 3u);
    }
    net::LocalClock::Release();
    net::Time::SetClockFunction(nullptr);
    net::Time::ResetClock();
}

TEST(SessionClock, ThreeStationsStartedSecondsApartAgreeWithTheMaster)
{
    // A duplica started 4 s before the master, another after it.
    checkClocks({"three on loopback", 3, {0, 4000, 1000}, 1, {"--timeout", "2000"}, 5.0});
}

TEST(SessionClock, FiveStationsStartedSecondsApartAgreeWithTheMaster)
{
    checkClocks({"five on loopback", 5, {0, 1500, 1000, 2000, 500}, 2, {"--timeout", "2000"}, 5.0});
}

TEST(SessionClock, UnderLatencyAndLossDuplicasStayClose)
{
    // Every station delays what it sends by 150 ms and loses 5% of it: the
    // 300 ms link is longer than the transport's first round-trip estimate,
    // and the joins still go through.
    checkClocks({"150 ms latency, 5% loss",
                 3,
                 {0, 3000, 1500},
                 1,
                 {"--timeout", "6000", "--latency", "150", "--loss", "0.05"},
                 20.0});
}

}  // namespace
