// The game ended from wherever the player is: by SIGTERM or SIGINT (as a
// desktop session or a terminal ends it) or by its own Quit, on the pause
// menu of a race, during a replay, on a career page, during the logo videos
// and in an online race. Each time the run goes through its shutdown: exit
// code 0, no thread left but the one that exits, the sound device closed,
// and, in the sanitizer build, a leak check that passes.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"

namespace {

namespace fs = std::filesystem;

using scenario::Fields;
using scenario::Game;
using scenario::Outcome;
using scenario::field;

// Nothing logs "never": the run idles at a player's pace until the test's
// signal ends it (or the bound does, with exit code 3).
const char* const untilSignalled = "wait never within 600s\n";

void expectCleanExit(const Outcome& run)
{
    EXPECT_EQ(run.exitCode, 0) << run.describe();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.sanitizerReport(), "");
    // The sound library names a device left open at exit.
    EXPECT_EQ(run.output.find("AL lib"), std::string::npos) << run.describe();
    ASSERT_FALSE(run.events.empty());
    const Event& last = run.events.back();
    EXPECT_EQ(last.kind, "exit") << run.describe();
    EXPECT_EQ(field(&last, "code"), "0");
    EXPECT_EQ(field(&last, "threads"), "1") << "threads still running at the exit\n" << run.describe();
}

struct ExitPath {
    const char* name;
    std::string script;  // to the place, then held there
    Fields there;  // the event that says the run is there: "pageReady" fields, or another kind below
    const char* kind;
    int signal;  // 0: the script's own keys end the run
    bool logoVideos;  // the start-up videos kept (they play in real time)
};

// gtest names a failed case by this.
void PrintTo(const ExitPath& path, std::ostream* out)
{
    *out << path.name;
}

std::string inThePauseMenu()
{
    return scenario::toQuickRace() + R"(
wait state value=2 within 900
+60 Escape
wait pageReady set=pause index=0
)" + untilSignalled;
}

// A Top Fuel run to a stop, then the replay from the results page.
std::string inAReplay()
{
    return scenario::toQuickRace(0) + "wait state value=2 within 900\n" + scenario::fuelCarToTheGreen +
           scenario::fuelCarRunToAStop + R"(
wait pageReady set=results within 3000
+30 R               # the replay of the race
wait replay playing=1
)" + untilSignalled;
}

// The title page's main menu, its last button.
const char* const quitFromTheMainMenu = R"(
wait pageReady set=main id=ABDE09
+10 Return
wait pageReady set=main id=ABDE00
+10 Down
+10 Down
+10 Down
+10 Return          # quit
)";

class Exit : public ::testing::TestWithParam<ExitPath> {};

TEST_P(Exit, EndsThroughTheShutdownWithNothingLeft)
{
    const ExitPath& path = GetParam();
    Game game;
    if (path.logoVideos) {
        for (const char* video : {"ESRB.bik", "Palvento.bik", "KORMIVEX.BIK", "RENDER.BIK"})
            fs::copy_file(fs::path(ZEPT_GAME_DIR) / "videos" / video, game.file("videos") / video,
                          fs::copy_options::overwrite_existing);
    }
    scenario::Options options{.frames = 200000, .virtualTime = !path.logoVideos};
    if (path.signal == 0) {
        const Outcome run = game.run(path.script + untilSignalled, options);
        expectCleanExit(run);
        EXPECT_EQ(run.find("scriptTimeout"), nullptr) << run.describe();
        return;
    }
    game.start(path.script, options);
    ASSERT_TRUE(game.waitFor(path.kind, path.there, 600)) << game.finish(5).describe();
    game.signal(path.signal);
    const Outcome run = game.finish(300);
    expectCleanExit(run);
    if (path.logoVideos) {
        // Ended inside start-up: no page ever opened.
        EXPECT_EQ(run.find("pageReady"), nullptr) << run.describe();
    } else {
        EXPECT_EQ(run.find("scriptTimeout"), nullptr) << run.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(
    From, Exit,
    ::testing::Values(
        ExitPath{"ThePauseMenuOfARaceOnSigterm", inThePauseMenu(), {{"set", "pause"}}, "pageReady", SIGTERM, false},
        ExitPath{"AReplayOnSigint", inAReplay(), {{"playing", "1"}}, "replay", SIGINT, false},
        ExitPath{"TheCareerPageOnSigterm", scenario::toCareerPage + untilSignalled, {{"id", "ABDE24"}}, "pageReady",
                 SIGTERM, false},
        ExitPath{"TheLogoVideosOnSigterm", untilSignalled, {}, "video", SIGTERM, true},
        ExitPath{"TheMainMenusQuit", quitFromTheMainMenu, {}, "", 0, false}),
    [](const ::testing::TestParamInfo<ExitPath>& info) { return std::string(info.param.name); });

// Both racers of an online race ended by signals in the race: the joiner by
// SIGTERM, its host told that the challenger left, then the host by SIGINT.
// Each ends its core and exits cleanly.
TEST(Online, RacersEndedBySignalsInTheRaceExitCleanlyAndTheOtherIsTold)
{
    scenario::Match match;
    ASSERT_TRUE(match.start());
    match.host.start(scenario::toOnlineMain("hoste") + scenario::hostMatch("main", "") + scenario::hostToRace +
                         scenario::toRace + untilSignalled,
                     {.frames = 200000});
    ASSERT_TRUE(match.host.waitFor("matchPanel", {{"state", "1"}}, 120)) << match.host.finish(5).describe();
    match.joiner.start(scenario::toOnlineMain("joine") + scenario::joinMatch + scenario::toRace + untilSignalled,
                       {.frames = 200000});
    ASSERT_TRUE(match.joiner.waitFor("state", {{"value", "2"}}, 180)) << match.joiner.finish(5).describe();
    ASSERT_TRUE(match.host.waitFor("state", {{"value", "2"}}, 60)) << match.host.finish(5).describe();

    match.joiner.signal(SIGTERM);
    const Outcome joined = match.joiner.finish(180);
    expectCleanExit(joined);
    EXPECT_NE(joined.find("netCoreEnd", {{"cores", "0"}}), nullptr) << joined.describe();

    ASSERT_TRUE(match.host.waitFor("netOpponentLost", {}, 120)) << match.host.finish(5).describe();
    match.host.signal(SIGINT);
    const Outcome hosted = match.host.finish(180);
    expectCleanExit(hosted);
    EXPECT_NE(hosted.find("netCoreEnd", {{"cores", "0"}}), nullptr) << hosted.describe();
}

}  // namespace
