// The key script: taps and holds at frames, marks, waits on logged events,
// their time limit and quit, and the lines it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/common/event_log.h"
#include "kit/loop/clocks.h"
#include "kit/loop/key_script.h"
#include "kit/loop/screenshot.h"
#include "kit/loop/frame_words.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/debug.h"
#include "platform/win32/timers.h"

namespace {

std::vector<std::string> pressed;

void record(const char* name, bool down, std::int64_t at)
{
    pressed.push_back(std::to_string(appFramesRun) + (down ? " down " : " up ") + name +
                      (at != 0 ? " at " + std::to_string(at) : std::string()));
}

class KeyScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyScriptClear();
        keyScriptSetPressHook(record);
        pressed.clear();
        appFramesRun = 0;
    }
    void TearDown() override
    {
        keyScriptClear();
        keyScriptSetPressHook(nullptr);
        appFramesRun = 0;
    }
    // Runs frames 0..last as the loop does; events[f] are logged during frame f.
    // Returns the exit code asked for, or -1.
    std::int32_t run(std::int32_t last, const std::vector<std::pair<std::int32_t, std::string>>& events = {})
    {
        for (appFramesRun = 0; appFramesRun <= last; ++appFramesRun) {
            const std::int32_t code = keyScriptStep(appFramesRun);
            if (code >= 0)
                return code;
            for (const auto& [frame, kind] : events) {
                if (frame == appFramesRun) {
                    const std::size_t blank = kind.find(' ');
                    EventLine line(kind.substr(0, blank).c_str());
                    if (blank != std::string::npos) {
                        const std::string field = kind.substr(blank + 1);
                        const std::size_t eq = field.find('=');
                        line.add(field.substr(0, eq).c_str(), field.substr(eq + 1));
                    }
                }
            }
        }
        return -1;
    }
};

TEST_F(KeyScript, TapsHoldsAndMarks)
{
    ASSERT_TRUE(keyScriptAddText("# start\n5 Return\n+3 Down   # after the tap\n20-24 Left Shift\n+2-5 Space\n",
                                 nullptr));
    EXPECT_EQ(run(40), -1);
    const std::vector<std::string> expected = {
        "5 down Return", "7 up Return", "8 down Down", "10 up Down", "20 down Left Shift",
        "22 down Space", "24 up Left Shift", "25 up Space",
    };
    EXPECT_EQ(pressed, expected);
    EXPECT_TRUE(keyScriptDone());
}

TEST_F(KeyScript, WaitsFollowTheEventsLoggedAfterTheMark)
{
    ASSERT_TRUE(keyScriptAddText("2 A\nwait page id=B\n+1 Return\nwait state value=2\n+0 C\nquit\n", nullptr));
    // page id=B before the mark (frame 1) does not count; the one at 10 does.
    // Two events of one frame: the state at 30 follows the page at 30.
    const std::int32_t code =
        run(100, {{1, "page id=B"}, {6, "page id=A"}, {10, "page id=B"}, {30, "page id=B"}, {30, "state value=2"}});
    EXPECT_EQ(code, 0);
    const std::vector<std::string> expected = {
        "2 down A", "4 up A", "11 down Return", "13 up Return", "31 down C", "33 up C",
    };
    EXPECT_EQ(pressed, expected);
}

TEST_F(KeyScript, AReleaseLetsGoOfAHeldKeyWhenItsEventComes)
{
    // Down held from 5 for 200 frames; the event at 40 lets it go 3 frames
    // later. A release of a key not held only marks.
    ASSERT_TRUE(keyScriptAddText("5-205 Down\nwait prompt id=GO\nrelease +3 Down\n+0 Up\nrelease +1 A\n+2 B\n",
                                 nullptr));
    EXPECT_EQ(run(100, {{40, "prompt id=GO"}}), -1);
    const std::vector<std::string> expected = {
        "5 down Down", "43 up Down", "43 down Up", "45 up Up", "46 down B", "48 up B",
    };
    EXPECT_EQ(pressed, expected);
    EXPECT_TRUE(keyScriptDone());
}

TEST_F(KeyScript, ARepeatTapsUntilTheLastEventOfItsKindHoldsItsValues)
{
    // Escape every 10 frames from 15 on while the last bracket (logged before
    // the mark or after it) is not mode 3: taps at 15, 25 and 35; the bracket
    // logged in frame 36 ends it in frame 37, which marks. The next repeat
    // finds its condition true at once and taps nothing.
    ASSERT_TRUE(keyScriptAddText("5 A\n+10 Escape until bracket mode=3\n+5 Left Shift until bracket mode=3\n"
                                 "+0 B\n",
                                 nullptr));
    EXPECT_EQ(run(100, {{3, "bracket mode=7"}, {20, "page id=A"}, {36, "bracket mode=3"}}),
              -1);
    const std::vector<std::string> expected = {
        "5 down A", "7 up A", "15 down Escape", "17 up Escape", "25 down Escape", "27 up Escape",
        "35 down Escape", "37 up Escape", "37 down B", "39 up B",
    };
    EXPECT_EQ(pressed, expected);
    EXPECT_TRUE(keyScriptDone());
}

TEST_F(KeyScript, ARepeatPastItsLimitEndsTheRunWithCodeThree)
{
    ASSERT_TRUE(keyScriptAddText("+4 Escape until bracket mode=2 within 30\nquit\n", nullptr));
    EXPECT_EQ(run(200, {{10, "bracket mode=7"}}), 3);
    // Taps at 4, 8, ... 28; the limit runs out at frame 31.
    EXPECT_EQ(appFramesRun, 31);
    EXPECT_EQ(keyScriptCurrentLine(), 1);
    EXPECT_EQ(pressed.size(), 14u);
}

TEST_F(KeyScript, AWaitPastItsLimitEndsTheRunWithCodeThree)
{
    ASSERT_TRUE(keyScriptAddText("10 A\nwait slip lane=0 within 50\nquit\n", nullptr));
    EXPECT_EQ(run(200, {{30, "slip lane=1"}}), 3);
    EXPECT_EQ(appFramesRun, 61);
    EXPECT_FALSE(keyScriptDone());
    EXPECT_EQ(keyScriptCurrentLine(), 2);
}

// A bound in real seconds is for outcomes that come on real time (the
// network): frames do not run it out, however many pass, and while it waits
// frames go no faster than 60 a second.
TEST_F(KeyScript, AWaitBoundInRealSecondsIgnoresFramesAndEndsTheRunOnceTheyPass)
{
    ASSERT_TRUE(keyScriptAddText("wait slip lane=0 within 1s\n+5 A until board lane=1 within 3600s\nquit\n", nullptr));
    EXPECT_EQ(keyScriptStep(0), -1);
    EXPECT_EQ(keyScriptStep(100000), -1);
    EventLine("slip").add("lane", 0);
    EXPECT_EQ(keyScriptStep(100001), -1);
    EXPECT_EQ(keyScriptCurrentLine(), 2);
    EXPECT_EQ(keyScriptStep(500000), -1);
    EventLine("board").add("lane", 1);
    EXPECT_EQ(keyScriptStep(500001), -1);
    EXPECT_EQ(keyScriptCurrentLine(), 3);  // quit, once the last tap is up
    EXPECT_EQ(keyScriptStep(500002), 0);

    keyScriptClear();
    ASSERT_TRUE(keyScriptAddText("10 A\nwait slip lane=0 within 1s\nquit\n", nullptr));
    const auto began = std::chrono::steady_clock::now();
    std::int32_t code = -1;
    std::int32_t frame = 0;
    while (code < 0 && std::chrono::steady_clock::now() - began < std::chrono::seconds(60))
        code = keyScriptStep(frame++);
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(code, 3);
    EXPECT_EQ(keyScriptCurrentLine(), 2);
    EXPECT_GE(waited, std::chrono::seconds(1));
    const auto seconds = std::chrono::duration<double>(waited).count();
    EXPECT_LE(frame, 10 + static_cast<std::int32_t>(seconds * 60) + 3) << seconds;
}

// Keys timed in seconds go down and up at their own times, between frames,
// handed on a frame's length and a step ahead of them (not sooner); a wait
// marks the time of its event.
TEST_F(KeyScript, TimedKeysKeepTheirTimesWhateverTheFrames)
{
    static std::int64_t micros;
    static const Win32TimeSource clock{
        [] { return static_cast<DWORD>(micros / 1000); },
        [] { return static_cast<DWORD>(micros / 1000); },
        [](LARGE_INTEGER* c) {
            c->QuadPart = micros;
            return BOOL(TRUE);
        },
        [](LARGE_INTEGER* f) {
            f->QuadPart = 1000000;
            return BOOL(TRUE);
        },
        [](DWORD ms) { micros += ms * 1000; },
    };
    micros = 5000000;
    win32SetTimeSource(&clock);
    clockInit();
    ASSERT_TRUE(keyScriptAddText("@0.1s-0.35s Up\n+0.5s Return\nwait page id=A\n+0.02s-0.3s Down\n"
                                 "release +0.1s Down\nquit\n",
                                 nullptr));
    // Frames of 50 ms; the page comes in frame 13, at 650 ms, and is seen at
    // the next step of the script.
    std::int32_t code = -1;
    for (appFramesRun = 0; appFramesRun <= 40 && code < 0; ++appFramesRun) {
        micros = 5000000 + appFramesRun * 50000;
        code = keyScriptStep(appFramesRun);
        if (code < 0 && appFramesRun == 13)
            EventLine("page").add("id", "A");
    }
    win32SetTimeSource(nullptr);
    clockInit();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(appFramesRun - 1, 16) << "quit once the last key's time has come";
    const std::vector<std::string> expected = {
        "0 down Up at 5100000",     "5 up Up at 5350000",      "10 down Return at 5600000",
        "11 up Return at 5650000",  "14 down Down at 5670000", "14 up Down at 5770000",
    };
    EXPECT_EQ(pressed, expected);
}

TEST_F(KeyScript, AQuitAfterTheMarkWaitsItsFrames)
{
    ASSERT_TRUE(keyScriptAddText("5 A\n+20 quit\n", nullptr));
    EXPECT_EQ(run(100), 0);
    EXPECT_EQ(appFramesRun, 25);
}

TEST_F(KeyScript, AScreenshotLinePressesNothingAndKeepsTheMark)
{
    // No device here: the picture fails, the run goes on.
    ASSERT_TRUE(keyScriptAddText("2 A\n+5 screenshot /nonexistent/a.png\nscreenshot b.png\n+1 B\n", nullptr));
    EXPECT_EQ(keyScriptLineCount(), 4);
    EXPECT_EQ(run(40), -1);
    const std::vector<std::string> expected = {"2 down A", "4 up A", "7 down B", "9 up B"};
    EXPECT_EQ(pressed, expected);
    EXPECT_TRUE(keyScriptDone());
}

// A run that draws only its pictures draws the very frames they are of, as a
// run that draws every frame photographs them; for a picture due as its event
// comes, every frame while the script waits for the event.
TEST_F(KeyScript, ARunDrawingOnlyItsPicturesDrawsTheFramesTheyAreOf)
{
    ASSERT_TRUE(keyScriptAddText("2 A\n+5 screenshot /nonexistent/a.png\nwait go\nscreenshot /nonexistent/b.png\n"
                                 "+5 screenshot /nonexistent/c.png\n",
                                 nullptr));
    screenshotDrawOnlyPictures(true);
    std::vector<std::int32_t> drawn;
    for (appFramesRun = 0; appFramesRun <= 30; ++appFramesRun) {
        ASSERT_EQ(keyScriptStep(appFramesRun), -1);
        if (appFramesRun == 12)
            EventLine("go");
        screenshotBeginFrame(appFramesRun + 1);
        if (glDeviceDrawing())
            drawn.push_back(appFramesRun + 1);
    }
    screenshotDrawOnlyPictures(false);
    glDeviceSetDrawing(true);
    EXPECT_EQ(drawn, (std::vector<std::int32_t>{7, 8, 9, 10, 11, 12, 13, 17}));
    EXPECT_TRUE(keyScriptDone());
}

TEST_F(KeyScript, BadLinesAreRefusedWithTheirNumberAndAddNothing)
{
    const char* const bad[] = {
        "5\n",  "x Return\n", "5 NoSuchKey\n", "+ A\n",    "5-5 A\n",       "9-3 A\n",
        "wait\n", "wait page within\n", "wait page within 0\n", "wait page id\n", "quit now\n",
        "-3 A\n", "1000000000 A\n", "screenshot\n", "+5 screenshot\n", "5-9 screenshot a.png\n",
        "release\n", "release Down\n", "release +3-9 Down\n", "release +3\n",
        "+2 A until x\n", "5 A until x\n", "+5-9 A until x\n", "+5 A until\n", "+5 A until x y\n",
        "+5 until x\n", "+5 A until x k=v within\n", "wait page within 0s\n", "wait page within s\n",
        "wait page within 3601s\n", "wait page within 5s within 9\n", "wait page within 5x\n",
        "@5 A\n", "@-1s A\n", "@s A\n", "+1s-0.5s A\n", "@3601s A\n", "+1.2.3s A\n", "@.5s A\n",
        "release +1s-2s A\n", "+1s A until x\n", "@1s\n", "+5 quit now\n", "+5-9 quit\n",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(keyScriptAddText(std::string("1 A\n") + text, &error)) << text;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
        EXPECT_EQ(keyScriptLineCount(), 0) << text;
    }
    std::string error;
    EXPECT_FALSE(keyScriptAddFile("/nonexistent/keys.txt", &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

// "dialog" lines are the start-up dialog's keys: typed one at a time, down
// and up, in their order, apart from the frames' lines around them.
TEST_F(KeyScript, DialogKeysAreTypedInTheirOrderApartFromTheFrames)
{
    ASSERT_TRUE(keyScriptAddText("dialog Down\n1 A\ndialog Left Shift\n+2 B\ndialog Return\n", nullptr));
    EXPECT_EQ(keyScriptLineCount(), 5);
    EXPECT_EQ(keyScriptDialogKeysLeft(), 3);
    EXPECT_TRUE(keyScriptTypeDialogKey());
    EXPECT_EQ(pressed, (std::vector<std::string>{"0 down Down", "0 up Down"}));
    EXPECT_TRUE(keyScriptTypeDialogKey());
    EXPECT_TRUE(keyScriptTypeDialogKey());
    EXPECT_FALSE(keyScriptTypeDialogKey());
    EXPECT_EQ(keyScriptDialogKeysLeft(), 0);
    pressed.clear();
    EXPECT_EQ(run(5), -1);
    EXPECT_EQ(pressed, (std::vector<std::string>{"1 down A", "3 up A", "3 down B", "5 up B"}));

    std::string error;
    for (const char* bad : {"dialog\n", "dialog NoSuchKey\n"}) {
        EXPECT_FALSE(keyScriptAddText(bad, &error)) << bad;
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
    EXPECT_FALSE(keyScriptAddOption("5:dialog"));
}

// Debugger output becomes "debug" events, a line each; a line written on
// another thread waits for the log's own thread to log next.
TEST(EventLog, DebuggerLinesBecomeDebugEvents)
{
    const std::string path = ::testing::TempDir() + "debug_events.log";
    ASSERT_TRUE(eventLogOpen(path.c_str()));
    OutputDebugStringA("mode 00: 640 x 480\n\nSelecting Mode 00\r\n");
    std::thread([] { OutputDebugStringA("from the music thread\n"); }).join();
    OutputDebugStringA("no line end");
    eventLogClose();
    OutputDebugStringA("after the log\n");
    std::vector<std::string> texts;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        Event event{};
        ASSERT_TRUE(eventParseLine(line, &event)) << line;
        EXPECT_EQ(event.kind, "debug");
        texts.push_back(event.field("text") ? *event.field("text") : "");
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"mode 00: 640 x 480", "Selecting Mode 00", "from the music thread",
                                               "no line end"}));
    std::remove(path.c_str());
}

TEST(EventLog, LinesReadBackAsTheyWereWritten)
{
    Event event{};
    event.frame = 42;
    event.kind = "slip";
    event.fields = {{"lane", "0"}, {"driver", "Ann \"Ace\" Lee"}, {"et", ""}, {"path", "a\\b=c\nd\x01"}};
    const std::string line = eventFormat(event);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    Event back{};
    ASSERT_TRUE(eventParseLine(line, &back)) << line;
    EXPECT_EQ(back.frame, 42);
    EXPECT_EQ(back.kind, "slip");
    ASSERT_EQ(back.fields.size(), event.fields.size());
    for (std::size_t i = 0; i < event.fields.size(); ++i) {
        EXPECT_EQ(back.fields[i].key, event.fields[i].key);
        EXPECT_EQ(back.fields[i].value, event.fields[i].value);
    }
    for (const char* bad : {"", "x page", "12", "12 page id", "12 page id=\"open", "12 page =3", "12 page a=\"b\"c",
                            "12 page a=\"\\q\""})
        EXPECT_FALSE(eventParseLine(bad, nullptr)) << bad;
}

}  // namespace
