/*
 * Runs the clock functions on a fake time source whose counter, frequency and tick clocks the
 * tests set by hand. SetUp installs the source, and useFrequency initialises the clocks again so
 * that they take up a new frequency. A frequency of 0 makes both counter callbacks fail, which
 * sends the clocks to the multimedia milliseconds. The fake values are static and carry over
 * between tests, so a test sets its own starting value or measures a difference.
 */
#include "kit/loop/clocks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/timers.h"

namespace {

// A controllable clock: counter and frequency (0 frequency means the machine
// has no performance counter), and the tick clocks.
struct FakeClock {
    static inline std::int64_t counter = 0;
    static inline std::int64_t frequency = 0;
    static inline DWORD ticks = 0;
    static inline DWORD multimedia = 0;
};

const Win32TimeSource fakeSource{
    [] { return FakeClock::ticks; },
    [] { return FakeClock::multimedia; },
    [](LARGE_INTEGER* c) {
        if (FakeClock::frequency == 0)
            return BOOL(FALSE);
        c->QuadPart = FakeClock::counter;
        return BOOL(TRUE);
    },
    [](LARGE_INTEGER* f) {
        if (FakeClock::frequency == 0)
            return BOOL(FALSE);
        f->QuadPart = FakeClock::frequency;
        return BOOL(TRUE);
    },
    nullptr,
};

class Clocks : public ::testing::Test {
protected:
    void SetUp() override { win32SetTimeSource(&fakeSource); }
    void TearDown() override
    {
        win32SetTimeSource(nullptr);
        clockInit();
    }
    void useFrequency(std::int64_t frequency)
    {
        FakeClock::frequency = frequency;
        clockInit();
    }
};

TEST_F(Clocks, TickClockSamplesOnlyWhenAsked)
{
    FakeClock::ticks = 1000;
    EXPECT_EQ(tickClockSample(), 1000u);
    FakeClock::ticks = 1000;  // still within the same millisecond
    EXPECT_EQ(tickClockSample(), 1000u);
    FakeClock::ticks = 1017;
    EXPECT_EQ(tickClockGet(), 1000u);
    EXPECT_EQ(tickClockSample(), 1017u);
    FakeClock::ticks = 0xFFFFFFFFu;
    EXPECT_EQ(tickClockSample(), 0xFFFFFFFFull);  // the high half stays 0
}

TEST_F(Clocks, MicrosecondsSinceLastCall)
{
    struct Case {
        std::int64_t frequency;
        std::int64_t step;  // counter or millisecond advance
        std::uint32_t micros;
    } cases[] = {
        {10000000, 12345, 1234},
        {1000000000, 16666666, 16666},
        {3579545, 3579545, 1000000},
        {0, 5, 5000},  // no performance counter: milliseconds, frequency 1000
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        useFrequency(c.frequency);
        // This call only sets the starting point; its result spans the change of frequency and is
        // dropped.
        clockMicrosSinceLast();
        FakeClock::counter += c.step;
        // Both clocks move on by the same step, since the frequency decides which of them is read.
        FakeClock::multimedia += static_cast<DWORD>(c.step);
        // Fractions are cut: 12345 ticks at 10 MHz are 1234.5 microseconds and give 1234.
        EXPECT_EQ(clockMicrosSinceLast(), c.micros) << c.frequency << " " << c.step;
    }
}

TEST_F(Clocks, LongUptimeDoesNotOverflowTheConversion)
{
    useFrequency(1000000000);
    // That is 2.592e15 ticks. Multiplied by 1000000 it would pass the 64-bit limit of about
    // 9.2e18, so the whole count cannot be scaled that way before dividing.
    FakeClock::counter = 30LL * 24 * 3600 * 1000000000LL;  // a month at 1 GHz
    clockMicrosSinceLast();
    FakeClock::counter += 2500;
    EXPECT_EQ(clockMicrosSinceLast(), 2u);
}

TEST_F(Clocks, ConversionsUseTheCounterFrequency)
{
    useFrequency(10000000);
    EXPECT_EQ(clockFrequency(), 10000000);
    EXPECT_DOUBLE_EQ(clockTicksToSeconds(25000000), 2.5);
    EXPECT_DOUBLE_EQ(clockToSeconds(-5000000), -0.5);
    EXPECT_EQ(clockSecondsToTicks(0.25), 2500000);
    EXPECT_EQ(clockSecondsToTicks(1e-8), 0);  // truncated
    FakeClock::counter = 777;
    EXPECT_EQ(clockNow(), 777);

    useFrequency(0);
    EXPECT_EQ(clockFrequency(), 1000);
    FakeClock::multimedia = 4321;
    EXPECT_EQ(clockNow(), 4321);
    EXPECT_DOUBLE_EQ(clockTicksToSeconds(1500), 1.5);
    EXPECT_EQ(clockSecondsToTicks(2.0), 2000);
}

TEST(PathHelper, ForwardSlashesBecomeBackslashes)
{
    char* copy = pathToBackslashes("art/menus/logo.png");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "art\\menus\\logo.png");
    // The copy belongs to the caller and is released through pathFree, which is also called with
    // null.
    pathFree(copy);
    pathFree(nullptr);
}

}  // namespace
