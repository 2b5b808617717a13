/*
 * Checks log levels, header fields, indentation, line cutting and the devices that receive the
 * lines. A message goes from a log through its formatter, which builds the header, to a device;
 * here that is mostly a capturing device whose lines are compared as text. The sources for
 * station, ids, session time and date are shared by the whole process, so the fixture clears them
 * after each test.
 */
#include "net/runtime/log.h"

#include <gtest/gtest.h>

#include <string>

#include "net_test_support.h"
#include "platform/win32/debug.h"
#include "platform/win32/systime.h"

namespace {

using net::EntryFormatter;
using nettest::CaptureDevice;

// The third field is the day of the week, so the day of the month is 7 and the time 09:04:02. The
// 500 milliseconds do not show in the log line.
void fixedDate(SYSTEMTIME* time)
{
    *time = SYSTEMTIME{2024, 3, 5, 7, 9, 4, 2, 500};
}

std::uint32_t station()
{
    return 0x2A;
}
std::uint32_t zero()
{
    return 0;
}
std::uint32_t seventeen()
{
    return 17;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pDevice = new CaptureDevice;
        // The test's own reference keeps the captured lines readable whatever the log does with
        // the device; TearDown drops it after deleting the log.
        m_pDevice->AcquireRef();
        m_pLog = new net::TraceLog(net::LogInfo);
        m_pLog->SetDevice(m_pDevice);
    }
    void TearDown() override
    {
        delete m_pLog;
        m_pDevice->ReleaseRef();
        EntryFormatter::SetStationSource(nullptr);
        EntryFormatter::SetCIDSource(nullptr);
        EntryFormatter::SetPIDSource(nullptr);
        EntryFormatter::SetCoSource(nullptr);
        EntryFormatter::SetSessionTimeSource(nullptr);
        win32SetLocalTimeSource(nullptr);
    }
    std::vector<std::string> lines() { return m_pDevice->Lines(); }

    CaptureDevice* m_pDevice;
    net::TraceLog* m_pLog;
};

TEST_F(LogTest, LevelNames)
{
    const char* names[] = {"Unknown", "Debug", "Info", "Warning", "Error", "Fatal"};
    for (int level = 0; level <= 5; ++level)
        EXPECT_STREQ(net::GetLogLevelName(level), names[level]);
    // Six is the silent level and has no name at all, while the unused number seven reads as
    // unknown.
    EXPECT_EQ(net::GetLogLevelName(6), nullptr);
    EXPECT_STREQ(net::GetLogLevelName(7), "Unknown");
}

TEST_F(LogTest, TheThresholdDropsLowerLevels)
{
    m_pLog->SetThreshold(net::LogWarning);
    m_pLog->Trace(net::LogDebug, "debug");
    m_pLog->Trace(net::LogInfo, "info");
    m_pLog->Trace(net::LogWarning, "warning %d", 3);
    m_pLog->Trace(net::LogFatal, "fatal");
    m_pLog->SetThreshold(net::LogSilent);
    m_pLog->Trace(net::LogFatal, "silenced");
    // Silent is the highest level, so it drops even fatal lines, but a line of that same level
    // reaches the threshold and passes. Having no level name, it is written without a header.
    m_pLog->Trace(net::LogSilent, "level six");
    EXPECT_EQ(lines(), (std::vector<std::string>{"(Warning) warning 3", "(Fatal) fatal", "level six"}));
}

TEST_F(LogTest, PrintWritesTheMessageAloneOrTheUnknownLevel)
{
    net::Log plain;
    CaptureDevice* device = new CaptureDevice;
    device->AcquireRef();
    plain.SetDevice(device);
    plain.Print("plain %s", "line");
    // A plain log writes the bare text, whereas a trace log puts its header in front even when no
    // level was given.
    m_pLog->Print("on the trace log");
    EXPECT_EQ(device->Lines(), (std::vector<std::string>{"plain line"}));
    EXPECT_EQ(lines(), (std::vector<std::string>{"(Unknown) on the trace log"}));
    device->ReleaseRef();
}

TEST_F(LogTest, HeaderFields)
{
    nettest::FakeClock clock;
    win32SetLocalTimeSource(fixedDate);
    struct Case {
        const char* name;
        std::function<void(EntryFormatter&)> setup;
        const char* line;
    };
    // Each row changes one fresh formatter, so its line shows just the fields that row switched
    // on, joined by bars after the level.
    const Case cases[] = {
        {"none", [](EntryFormatter&) {}, "(Info) m"},
        {"prefix", [](EntryFormatter& f) { f.SetPrefix("Net"); }, "(Info|Net) m"},
        {"process", [](EntryFormatter& f) { f.SetSwitch(EntryFormatter::SwitchProcess, true); }, "(Info|P:0) m"},
        {"numbering and elapsed",
         [](EntryFormatter& f) {
             f.SetLineCounter(1);
             f.SetSwitch(EntryFormatter::SwitchElapsed, true);
             // The fake clock moves only when told to, so the elapsed field is exactly 25.
             nettest::FakeClock::Advance(25);
         },
         "(Info|#:1|Ti:25) m"},
        {"date", [](EntryFormatter& f) { f.SetSwitch(EntryFormatter::SwitchDate, true); },
         "(Info|Da:2024-03-07 09:04:02) m"},
        {"station unknown", [](EntryFormatter& f) { f.SetSwitch(EntryFormatter::SwitchStation, true); },
         "(Info|S:unknown) m"},
        {"station zero",
         [](EntryFormatter& f) {
             f.SetSwitch(EntryFormatter::SwitchStation, true);
             // A source that returns zero counts as no station, the same as having no source.
             EntryFormatter::SetStationSource(zero);
         },
         "(Info|S:unknown) m"},
        {"station",
         [](EntryFormatter& f) {
             f.SetSwitch(EntryFormatter::SwitchStation, true);
             EntryFormatter::SetStationSource(station);
         },
         "(Info|S:2a) m"},
        {"caller ids",
         [](EntryFormatter& f) {
             f.SetSwitch(EntryFormatter::SwitchCID, true);
             f.SetSwitch(EntryFormatter::SwitchPID, true);
             f.SetSwitch(EntryFormatter::SwitchCo, true);
             // Only this id gets a source, which shows that the other two fall back to unknown
             // separately.
             EntryFormatter::SetPIDSource(seventeen);
         },
         "(Info|CID:unknown|PID:17|Co:unknown) m"},
        {"session time",
         [](EntryFormatter& f) {
             f.SetSwitch(EntryFormatter::SwitchSessionTime, true);
             EntryFormatter::SetSessionTimeSource(seventeen);
         },
         "(Info|Ti:17) m"},
    };
    for (const Case& c : cases) {
        net::TraceLog log(net::LogDebug);
        CaptureDevice* device = new CaptureDevice;
        device->AcquireRef();
        log.SetDevice(device);
        c.setup(*log.GetFormatter());
        log.Trace(net::LogInfo, "m");
        EXPECT_EQ(device->Lines(), std::vector<std::string>{c.line}) << c.name;
        device->ReleaseRef();
        // Clears the shared sources so that one row cannot affect the next. SetUp must follow,
        // because the final TearDown deletes m_pLog again.
        TearDown();
        SetUp();
        // TearDown has also removed the fixed date, which the date row needs.
        win32SetLocalTimeSource(fixedDate);
    }
}

TEST_F(LogTest, NumberingCountsUp)
{
    // The number set is the one the next line takes, so the first line shows 7 and the second 8.
    m_pLog->GetFormatter()->SetLineCounter(7);
    m_pLog->Trace(net::LogError, "a");
    m_pLog->Trace(net::LogError, "b");
    EXPECT_EQ(lines(), (std::vector<std::string>{"(Error|#:7) a", "(Error|#:8) b"}));
}

TEST_F(LogTest, IndentationIsCappedAndGuardsUndoIt)
{
    m_pLog->GetFormatter()->AddIndentation(30);
    m_pLog->Trace(net::LogInfo, "deep");
    // The cap of 25 applies to the printed spaces, not to the stored depth: 30 - 28 leaves 2. Had
    // the depth been capped, this would give 0.
    m_pLog->GetFormatter()->AddIndentation(-28);
    m_pLog->Trace(net::LogInfo, "two");
    // Two minus five stops at zero; an unsigned depth would otherwise wrap to a huge number.
    m_pLog->GetFormatter()->AddIndentation(-5);
    EXPECT_EQ(m_pLog->GetFormatter()->GetIndentation(), 0u);
    EXPECT_EQ(lines(), (std::vector<std::string>{"(Info) " + std::string(25, ' ') + "deep", "(Info)   two"}));

    // The guard works on the process-wide log, not on m_pLog, so its depth is compared with the
    // value found beforehand.
    EntryFormatter* process = net::Log::GetInstance().GetFormatter();
    std::uint32_t before = process->GetIndentation();
    {
        net::TraceLevelGuard guard(4);
        EXPECT_EQ(process->GetIndentation(), before + 4);
    }
    EXPECT_EQ(process->GetIndentation(), before);
}

TEST_F(LogTest, LongLinesAreCut)
{
    std::string big(5000, 'z');
    m_pLog->Trace(net::LogInfo, "%s", big.c_str());
    ASSERT_EQ(lines().size(), 1u);
    // The limit covers the whole line, header included, so fewer than that many z characters
    // survive.
    EXPECT_EQ(lines()[0].size(), net::kLogLineLimit);
    EXPECT_EQ(lines()[0].substr(0, 8), "(Info) z");
}

// The sink is a plain function without a context argument, so the text has to be collected in a
// global.
std::string debuggerText;
void captureDebugger(const char* text)
{
    debuggerText += text;
}

TEST_F(LogTest, DebuggerDeviceWritesOneLinePerEntry)
{
    debuggerText.clear();
    debugOutputSetSink(captureDebugger);
    // The test keeps no reference of its own here, as it needs only the text that reaches the
    // sink.
    m_pLog->SetDevice(new net::DebuggerLogDevice);
    m_pLog->Trace(net::LogWarning, "to the debugger");
    debugOutputSetSink(nullptr);
    EXPECT_EQ(debuggerText, "(Warning) to the debugger\n");
}

}  // namespace
