/*
 * Checks the timing helpers: profiling units that gather samples and print reports, signals that
 * fire when polled, and a date packed into one integer. A fake clock drives the reports and
 * signals, so time passes only where a test advances it and the expected figures are exact. The
 * report test also swaps the device of the shared trace log and must put a console device back
 * before it ends.
 */
#include "net/runtime/profiling.h"

#include <gtest/gtest.h>

#include "net/runtime/log.h"
#include "net_test_support.h"
#include "platform/win32/systime.h"

namespace {

using nettest::FakeClock;

// The samples are out of order, so minimum, maximum and last cannot be mistaken for the first or
// final one: 10 + 30 + 20 = 60, and 60 / 3 = 20.
TEST(ProfilingUnit, Statistics)
{
    std::size_t before = net::ProfilingUnit::CountUnits();
    {
        net::ProfilingUnit unit("Compression", 0);
        EXPECT_EQ(net::ProfilingUnit::CountUnits(), before + 1);
        unit.AddSample(10);
        unit.AddSample(30);
        unit.AddSample(20);
        EXPECT_EQ(unit.GetMinimum(), 10u);
        EXPECT_EQ(unit.GetMaximum(), 30u);
        EXPECT_EQ(unit.GetAverage(), 20u);
        EXPECT_EQ(unit.GetLast(), 20u);
        EXPECT_EQ(unit.GetCount(), 3u);
        EXPECT_EQ(unit.GetTotal(), 60u);
    }
    EXPECT_EQ(net::ProfilingUnit::CountUnits(), before);
}

TEST(ProfilingUnit, ReportsOnlyWhenSwitchedOnAndOncePerPeriod)
{
    FakeClock clock;
    nettest::CaptureDevice* device = new nettest::CaptureDevice;
    // A second reference for the test: the log gives up its own when the device is replaced, and
    // the captured lines must outlive that.
    device->AcquireRef();
    net::TraceLog& trace = net::TraceLog::GetInstance();
    trace.SetDevice(device);
    {
        net::ProfilingUnit never("Quiet", 0);
        never.SetReportSwitch(true);
        never.AddSample(5);
        FakeClock::Advance(5000);
        never.AddSample(5);
        EXPECT_TRUE(device->Lines().empty());  // period 0: only at its end

        net::ProfilingUnit unit("Decompression", 1000);
        unit.AddSample(100);
        EXPECT_TRUE(device->Lines().empty());  // the switch is off
        unit.SetReportSwitch(true);
        FakeClock::Advance(2000);
        // Both samples count, including the one taken with the switch off: 400 usec in 2000 ms is
        // 0.02 percent, and 2 samples in 2 seconds are 1.0 per second.
        unit.AddSample(300);
        std::vector<std::string> lines = device->Lines();
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[0], "(Info) Profiling Unit Decompression: ");
        EXPECT_EQ(lines[1], "(Info) \tTotal Time :        400 usec (0.02 percent)");
        EXPECT_EQ(lines[2], "(Info) \tOccurence  :          2      (  1.0/sec)");
        EXPECT_EQ(lines[3], "(Info) \tMin Time   :        100 usec");
        EXPECT_EQ(lines[4], "(Info) \tMax Time   :        300 usec");
        EXPECT_EQ(lines[5], "(Info) \tAvg Time   :        200 usec");
        EXPECT_EQ(lines[6], "(Info) \tLast Time  :        300 usec");
        unit.AddSample(1);  // same period: no report
        EXPECT_EQ(device->Lines().size(), 7u);
        // Switched off before the units go out of scope, so that their end prints no report.
        never.SetReportSwitch(false);
        unit.SetReportSwitch(false);
    }
    trace.SetDevice(new net::ConsoleLogDevice);
    device->ReleaseRef();
}

TEST(TimedSignal, Modes)
{
    FakeClock clock;
    net::TimedSignal off;
    EXPECT_FALSE(off.Update());
    EXPECT_STREQ(off.GetName(), "TimedSignal");

    net::TimedSignal pulse;
    pulse.StartPulse(100);
    std::vector<int> fired;
    for (int poll = 1; poll <= 8; ++poll) {
        FakeClock::Advance(30);
        if (pulse.Update())
            fired.push_back(poll);
    }
    // With steps of 30 the pulse first fires at 120, on poll 4. The next period runs from that
    // poll and not from 100, so it ends at 220 and is seen at 240, on poll 8; a fixed grid would
    // fire at 210, on poll 7.
    EXPECT_EQ(fired, (std::vector<int>{4, 8}));

    net::TimedSignal once;
    once.StartOnce(50);
    EXPECT_FALSE(once.Update());
    FakeClock::Advance(50);
    EXPECT_TRUE(once.Update());
    // A signal started with StartOnce stays set once its time is reached, until Reset; a one-shot
    // reports a single time and then turns itself off.
    EXPECT_TRUE(once.Update());

    net::TimedSignal shot;
    shot.StartOneShot(10);
    FakeClock::Advance(10);
    EXPECT_TRUE(shot.Update());
    EXPECT_FALSE(shot.Update());
    EXPECT_EQ(shot.GetMode(), net::TimedSignal::Off);
    once.Reset();
    EXPECT_FALSE(once.Update());
}

// SYSTEMTIME holds the day of the week between month and day, hence the 3 before the 31.
void fixedDate(SYSTEMTIME* time)
{
    *time = SYSTEMTIME{2031, 12, 3, 31, 23, 59, 58, 0};
}

TEST(DateTime, PacksTheLocalTime)
{
    net::DateTime date;
    date.Set(2024, 6, 15, 13, 45, 30);
    // From the lowest bit up: 6 bits each for second and minute, 5 each for hour and day, 4 for
    // the month, and the year from bit 26. Later dates therefore compare as larger numbers.
    EXPECT_EQ(date.GetValue(), (2024ull << 26) | (6ull << 22) | (15ull << 17) | (13ull << 12) | (45ull << 6) | 30ull);
    EXPECT_EQ(date.GetYear(), 2024u);
    EXPECT_EQ(date.GetMonth(), 6u);
    EXPECT_EQ(date.GetDay(), 15u);
    EXPECT_EQ(date.GetHour(), 13u);
    EXPECT_EQ(date.GetMinute(), 45u);
    EXPECT_EQ(date.GetSecond(), 30u);

    win32SetLocalTimeSource(fixedDate);
    date.SetToLocalNow();
    // The replaced time source is global, so it is taken back at once; the GetLocalTime check
    // below needs the real clock.
    win32SetLocalTimeSource(nullptr);
    EXPECT_EQ(date.GetYear(), 2031u);
    EXPECT_EQ(date.GetMonth(), 12u);
    EXPECT_EQ(date.GetDay(), 31u);
    EXPECT_EQ(date.GetHour(), 23u);
    EXPECT_EQ(date.GetMinute(), 59u);
    EXPECT_EQ(date.GetSecond(), 58u);

    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2020);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
}

}  // namespace
