/*
 * Checks the Time clock and what rests on it: deadlines, scaling, the period timer and the local
 * clock, along with water marks and the high-resolution counter. The fixture makes Time read an
 * atomic raw clock, so a test moves time by changing that number and needs no sleeping. The
 * counter test uses the fake clock instead.
 */
#include "net/runtime/time_value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "net/runtime/clock.h"
#include "net/runtime/memory.h"
#include "net_test_support.h"

namespace {

using net::Time;

std::atomic<std::uint64_t> rawClock{0};
std::uint64_t readRawClock()
{
    return rawClock.load();
}

class TimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A raw start well above zero shows that Time counts from its reset and not from the raw
        // value.
        rawClock.store(50000);
        Time::SetClockFunction(readRawClock);
        Time::ResetClock();
    }
    void TearDown() override
    {
        // Takes the test's clock out and resets again, so that later tests do not run on rawClock.
        Time::SetClockFunction(nullptr);
        Time::ResetClock();
    }
};

TEST_F(TimeTest, StartsAtOneAndNeverGoesBack)
{
    EXPECT_EQ(Time::GetTime(), 1u);
    rawClock += 250;
    EXPECT_EQ(Time::GetTime(), 251u);
    rawClock -= 1000;  // the raw clock steps back
    // After a step back the time moves on by one, from 251 to 252, and then counts from the new
    // raw reading: 10 more gives 262.
    EXPECT_EQ(Time::GetTime(), 252u);
    rawClock += 10;
    EXPECT_EQ(Time::GetTime(), 262u);
    EXPECT_EQ(Time::GetTime(), 262u);
}

// Every reading moves the raw clock on, and readers on several threads race
// for it: a reading taken after another has returned is never earlier.
TEST_F(TimeTest, ReadersOnManyThreadsNeverSeeItGoBack)
{
    Time::SetClockFunction([] { return rawClock.fetch_add(1); });
    Time::ResetClock();
    std::atomic<net::TimeValue> latest{0};
    std::atomic<bool> wentBack{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // Loaded before the clock is read, so any time found here came from a reading that
                // had already returned.
                net::TimeValue before = latest.load();
                net::TimeValue now = Time::GetTime();
                if (now < before)
                    wentBack = true;
                net::TimeValue seen = latest.load();
                // Raises latest to now unless another thread has published a later time; a failed
                // exchange reloads seen and the comparison runs again.
                while (now > seen && !latest.compare_exchange_weak(seen, now)) {
                }
            }
        });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_FALSE(wentBack.load());
    // Four threads take 20000 readings each, and every one moves the raw clock by one.
    EXPECT_GE(latest.load(), 80000u);
}

TEST_F(TimeTest, DeadlinesAndRemainingTime)
{
    // The first reading sets the clock to 1, which is why a timeout of 100 gives the deadline 101.
    Time::GetTime();
    // A deadline of 0 stands for none: it comes from the timeout -1 and turns back into -1
    // remaining.
    EXPECT_EQ(Time::DeadlineFromTimeout(-1), 0u);
    EXPECT_EQ(Time::RemainingUntil(0), -1);
    net::TimeValue deadline = Time::DeadlineFromTimeout(100);
    EXPECT_EQ(deadline, 101u);
    rawClock += 40;
    EXPECT_EQ(Time::RemainingUntil(deadline), 60);
    rawClock += 100;
    EXPECT_EQ(Time::RemainingUntil(deadline), 0);
    EXPECT_EQ(Time::Difference(5, 7), -2);
    EXPECT_EQ(Time::AddOffset(100, -30), 70u);
    EXPECT_EQ(Time::SubtractOffset(100, 30), 70u);
    Time t;
    // The low word comes first, then the high one. The comparison below must use all 64 bits, as
    // the low word 2 alone would be the smaller.
    t.SetValue(2, 1);
    EXPECT_EQ(t.GetValue(), 0x100000002ull);
    EXPECT_TRUE(t.IsGreater(Time(0xFFFFFFFFu)));
}

TEST_F(TimeTest, Scale)
{
    struct Case {
        net::TimeValue t;
        float factor;
        net::TimeValue expected;
    };
    // Not-a-number scales to 0. The last row has an exact result of 0x180000001.8, cut to a whole
    // number; a plain float product would lose its low bits.
    const Case cases[] = {
        {1000, 0.5f, 500},
        {1000, 2.0f, 2000},
        {1000, 1.0f, 1000},
        {1000, 0.0f, 0},
        {1000, std::numeric_limits<float>::quiet_NaN(), 0},
        {0x300000000ull, 2.0f, 0x600000000ull},
        {0x100000001ull, 1.5f, 0x180000001ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Time::Scale(c.t, c.factor), c.expected) << c.t << " x " << c.factor;
}

TEST_F(TimeTest, WaterMarksKeepTheirMarksAndAList)
{
    // Creates the default manager's own mark before counting, so it cannot appear midway and upset
    // the counts.
    net::MemoryManager::GetDefaultMemoryManager();
    std::size_t before = net::WaterMark::CountAll();
    {
        net::WaterMark mark("Test Mark", 60000);
        EXPECT_EQ(net::WaterMark::CountAll(), before + 1);
        EXPECT_EQ(net::WaterMark::Find("Test Mark"), &mark);
        // The value runs 5, -2, -1, so the marks keep 5 and -2 although it ends between them.
        mark.Increment(5);
        mark.Decrement(7);
        mark.Increment(1);
        EXPECT_EQ(mark.GetValue(), -1);
        EXPECT_EQ(mark.GetHighMark(), 5);
        EXPECT_EQ(mark.GetLowMark(), -2);
        mark.Set(9);
        EXPECT_EQ(mark.GetHighMark(), 9);
    }
    EXPECT_EQ(net::WaterMark::CountAll(), before);
    EXPECT_EQ(net::WaterMark::Find("Test Mark"), nullptr);
    EXPECT_NE(net::WaterMark::Find("Default memory manager"), nullptr);
}

TEST_F(TimeTest, PeriodTimerRestartsWhenItsPeriodHasRunOut)
{
    net::PeriodTimer timer;
    EXPECT_FALSE(timer.IsEnabled());
    timer.StartPeriod(100);
    EXPECT_TRUE(timer.IsEnabled());
    net::TimeValue start = timer.GetPeriodStart();
    // Exactly 100 still belongs to the period; one more restarts it at the current time, not at
    // the old period's end.
    rawClock += 100;
    EXPECT_EQ(timer.GetPeriodStart(), start);
    rawClock += 1;
    EXPECT_EQ(timer.GetPeriodStart(), start + 101);
}

TEST_F(TimeTest, LocalClockCountsFromItsCreation)
{
    // Drops any instance left over, so that the next GetInstance creates one at this moment.
    net::LocalClock::Release();
    Time::GetTime();
    rawClock += 500;
    net::LocalClock* clock = net::LocalClock::GetInstance();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(net::LocalClock::GetInstance(), clock);
    EXPECT_EQ(clock->GetTimeSinceStart(), 0u);
    rawClock += 1234;
    EXPECT_EQ(net::LocalClock::GetTimeSinceStart(*clock), 1234u);
    net::LocalClock::Release();
    EXPECT_EQ(net::LocalClock::GetInstance()->GetTimeSinceStart(), 0u);
    net::LocalClock::Release();
}

TEST(Counter, ConversionsMultiplyBeforeDividing)
{
    nettest::FakeClock clock;
    EXPECT_EQ(net::GetCounterFrequency(), 1000000000u);
    // The fake counter runs at one tick per nanosecond. Dividing by the frequency first would
    // leave 1 whole second and give 1000 instead of 1999.
    EXPECT_EQ(net::CounterToMilliseconds(1999999999), 1999u);
    EXPECT_EQ(net::CounterToMicroseconds(1500), 1u);
    EXPECT_EQ(net::CounterToMilliseconds(0xFFFFFFFFFFFFull), 0xFFFFFFFFFFFFull / 1000000u);
    std::uint64_t before = net::ReadHighResolutionCounter();
    nettest::FakeClock::Advance(3);
    EXPECT_EQ(net::ReadHighResolutionCounter() - before, 3000000u);
}

}  // namespace
