// The start-up's video-mode dialog worked by the keyboard alone, a start
// that tells a player nothing on the terminal, and one that cannot start and
// says why in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

std::string settingsText(const Game& game)
{
    std::ifstream file(game.file("ZEPT.ini"));
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A player who plays full screen at 640x480 picks 800x600 in a window with
// the keys: the next size, Tab to the check box, Space clears it, Return. The
// game runs at that size and keeps it; the next start opens the dialog on it
// with the box clear, and Escape there ends the program before it starts,
// the settings as they were.
TEST(StartupDialog, TheKeysChooseASizeAndAWindowAndTheNextStartOpensOnThem)
{
    Game game;
    game.writeSettings("[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=1\n");
    const Outcome chosen = game.run(R"(
dialog Down
dialog Tab
dialog Space
dialog Return
wait pageReady set=main id=ABDE09 within 2000
screenshot title.png
quit
)",
                                    {.frames = 3000});
    ASSERT_TRUE(chosen.completed()) << chosen.describe();
    EXPECT_NE(chosen.find("videoModeDialog", {{"size", "640x480"}, {"fullScreen", "1"}, {"focus", "640x480"}}),
              nullptr)
        << chosen.describe();
    EXPECT_NE(chosen.find("videoModeAnswer",
                          {{"answer", "ok"}, {"size", "800x600"}, {"fullScreen", "0"}, {"keysLeft", "0"}}),
              nullptr)
        << chosen.describe();
    EXPECT_NE(chosen.find("screenshot", {{"ok", "1"}, {"width", "800"}, {"height", "600"}}), nullptr)
        << chosen.describe();
    const std::string kept = settingsText(game);
    EXPECT_NE(kept.find("Resolution=1\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("FullScreen=0\n"), std::string::npos) << kept;

    const Outcome cancelled = game.run("dialog Escape\n", {.frames = 3000});
    EXPECT_EQ(cancelled.exitCode, 0) << cancelled.describe();
    EXPECT_NE(cancelled.find("videoModeDialog", {{"size", "800x600"}, {"fullScreen", "0"}, {"focus", "800x600"}}),
              nullptr)
        << cancelled.describe();
    EXPECT_NE(cancelled.find("videoModeAnswer", {{"answer", "cancel"}}), nullptr) << cancelled.describe();
    // Nothing of the game ran: no page, no level; the window is gone and
    // nothing was left running.
    EXPECT_EQ(cancelled.find("page"), nullptr) << cancelled.describe();
    EXPECT_EQ(cancelled.find("levelLoad"), nullptr) << cancelled.describe();
    EXPECT_NE(cancelled.find("exit", {{"code", "0"}, {"threads", "1"}}), nullptr) << cancelled.describe();
    EXPECT_EQ(cancelled.sanitizerReport(), "");
    EXPECT_EQ(settingsText(game), kept) << "Cancel keeps the settings as they were";
}

// Headless, with no wheel: 300 frames and the program says nothing on its
// terminal; what it tells a debugger (the wheel wrapper's banner and its
// missing wheels among it) is in the event log.
TEST(StartupTerminal, AHeadlessRunWithoutAWheelPrintsNothing)
{
    Game game;
    const Outcome run = game.run("", {.frames = 300});
    ASSERT_TRUE(run.completed()) << run.describe();
    EXPECT_EQ(run.output, "") << "stdout and stderr";
    EXPECT_NE(run.find("debug", {{"text", "EZ Wheel Wrapper v4.60.001"}}), nullptr) << run.describe();
    for (const char* channel : {"0", "1"}) {
        const std::string line =
            std::string("ERROR: trying to read a wheel on channel ") + channel + " that doesn't have a handle";
        EXPECT_NE(run.find("debug", {{"text", line}}), nullptr) << run.describe();
    }
}

// No OpenGL the game can load (as on a system without the EGL library): the
// program ends at once with status 1 and one line on standard error that
// says why; the event log has the reason and no page. A video driver
// without OpenGL at all ends the same way.
TEST(StartupTerminal, AStartWithoutOpenGLSaysWhyInOneLineAndFails)
{
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        const char* reason;
    };
    const Case cases[] = {
        {"no EGL library", {"SDL_VIDEO_EGL_DRIVER=/nonexistent/libEGL.so.1"}, "no OpenGL window: "},
        {"a driver without OpenGL", {"SDL_VIDEODRIVER=dummy"}, "no OpenGL window: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game game;
        const Outcome run = game.run("", {.frames = 300, .environment = c.environment});
        EXPECT_EQ(run.exitCode, 1) << run.describe();
        EXPECT_EQ(run.errors.rfind(std::string("zept: cannot start: ") + c.reason, 0), 0u) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(run.sanitizerReport(), "");
        const Event* failed = run.find("startFailed");
        ASSERT_NE(failed, nullptr) << run.describe();
        const std::string* reason = failed->field("reason");
        ASSERT_NE(reason, nullptr);
        EXPECT_EQ(run.errors, "zept: cannot start: " + *reason + "\n");
        EXPECT_EQ(run.find("page"), nullptr) << run.describe();
        EXPECT_NE(run.find("exit", {{"code", "1"}, {"threads", "1"}}), nullptr) << run.describe();
    }
}

// --help and --version answer on standard output and end with status 0; a
// bad option is one line on standard error and status 2.
TEST(StartupTerminal, HelpAndVersionAnswerOnStandardOutputAndABadOptionIsOneLine)
{
    struct Case {
        const char* option;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"--help", 0, "usage: zept [--frames N]", ""},
        {"--version", 0, "zept 1002\n", ""},
        {"--fly", 2, "", "zept: bad option \"--fly\" (zept --help lists the options)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Game game;
        const Outcome run = game.run("", {.frames = 300, .extra = {c.option}});
        EXPECT_EQ(run.exitCode, c.status) << run.describe();
        const std::string out = run.output.substr(0, run.output.size() - run.errors.size());
        if (*c.out)
            EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
        else
            EXPECT_EQ(out, "");
        EXPECT_EQ(run.errors, c.err);
    }
}

}  // namespace
