// One racer has started and the other tunes on its race page, no race level
// loaded, when one of the two games goes: killed in one match, stalled
// (SIGSTOP) in the other, each with its own back end. The racer left is told
// there, within ten seconds (the session's end-point time-out is 5 s), that
// the link was lost, answers the box on that page and is back in the match
// browser; no race
// runs. Lost host: the joiner tunes, the host's race level is there; the
// stalled host, going on (SIGCONT), finds the joiner gone before its race
// and goes back to the browser at once, told there. Lost joiner: the host
// tunes on its race page after its start; the stalled joiner, going on,
// finds the host gone and is told on its own race page. Every game is told
// that the link was lost: nobody left on purpose.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"

namespace {

using scenario::Game;
using scenario::Outcome;
using Clock = std::chrono::steady_clock;

using scenario::Match;

const char* const timedOut = "Match cancelled.  Connection with other player timed out.";

const char* const onRacePage = R"(
wait pageReady set=onlinePlay id=ABDE47 within 40000
)";

// On the race page, without pressing race start: told there, the box
// answered, then the browser.
const char* const toldOnRacePage = R"(
wait pageReady set=onlinePlay id=ABDE47 within 40000
wait netOpponentLost within 120s
+30 Return          # the box, on the race page
wait pageReady set=onlineMain id=ABDE5D within 3000
quit
)";

// One match's game killed, the other's stalled (SIGSTOP): each other game
// is told within ten seconds.
void loseAndExpectNoticed(Game& killed, Game& stalled, Game& toldOfKill, Game& toldOfStall, const char* what)
{
    killed.kill();
    stalled.stop();
    const Clock::time_point lost = Clock::now();
    Game* told[] = {&toldOfKill, &toldOfStall};
    const std::vector<double> noticed =
        scenario::secondsUntilLogged({{told[0], {}, lost}, {told[1], {}, lost}}, "netOpponentLost", 120);
    for (int i = 0; i < 2; ++i)
        ASSERT_GE(noticed[i], 0.0) << told[i]->finish(5).describe();
    std::cout << what << ": noticed after " << noticed[0] << " s (killed), " << noticed[1] << " s (stalled)\n";
    if (!scenario::sanitized()) {
        for (double seconds : noticed)
            EXPECT_LT(seconds, 10.0);
    }
}

// Told once on the race page that the link was lost, no race ran, the box
// answered on that page, then the browser.
void expectToldOnRacePage(const Outcome& run, const char* hosting, const std::string& words)
{
    EXPECT_TRUE(run.completed()) << run.describe();
    EXPECT_EQ(run.sanitizerReport(), "");
    EXPECT_EQ(scenario::coreTeardownReport(run), "") << run.describe();
    const Event* racePage = run.find("pageReady", {{"set", "onlinePlay"}, {"id", "ABDE47"}});
    const Event* gone = run.find("netOpponentLost", {{"hosting", hosting}, {"racePage", "1"}}, racePage);
    ASSERT_NE(gone, nullptr) << run.describe();
    EXPECT_EQ(scenario::boxesAfter(run, racePage), std::vector<std::string>{words}) << run.describe();
    EXPECT_EQ(run.find("state", {{"value", "2"}}), nullptr) << run.describe();
    EXPECT_EQ(run.find("netRace"), nullptr) << run.describe();
    const Event* answered = run.find("msgboxAnswer", {}, gone);
    ASSERT_NE(answered, nullptr) << run.describe();
    EXPECT_EQ(run.find("pageReady", {}, gone), run.find("pageReady", {}, answered))
        << "the page changed before the box was answered\n"
        << run.describe();
    EXPECT_NE(run.find("pageReady", {{"set", "onlineMain"}, {"id", "ABDE5D"}}, answered), nullptr)
        << run.describe();
}

TEST(Online, AHostLostWhileTheJoinerTunesOnItsRacePageIsToldThereAndTheJoinerGoesBackToTheBrowser)
{
    Match killed;
    Match stalled;
    ASSERT_TRUE(killed.start());
    ASSERT_TRUE(stalled.start());
    // The host's race start, to the race's level, where it waits for the
    // joiner, which never comes.
    const std::string hostRoute = scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") +
                                  scenario::hostToRace + R"(
wait pageReady set=onlinePlay id=ABDE47 within 40000
+10 Return
+30 Left
+10 Return          # race start: "yes"
)";
    killed.host.start(hostRoute + "+200000 screenshot never.png\nquit\n", {.frames = 250000});
    stalled.host.start(hostRoute + R"(
wait netOpponentLost within 667s
wait pageReady set=onlineMain id=ABDE5D within 3000
+30 Return          # the box, in the browser
wait msgboxAnswer
quit
)",
                       {.frames = 60000});
    const std::string joinerScript = scenario::toOnlineMain("joinb") + scenario::joinMatch + toldOnRacePage;
    for (Match* match : {&killed, &stalled})
        match->joiner.start(joinerScript, {.frames = 60000});

    // The joiner moves on to its race page once the host has started; the
    // host waits on its race level (its cars placed) for the joiner's.
    for (Match* match : {&killed, &stalled}) {
        ASSERT_TRUE(match->joiner.waitFor("pageReady", {{"set", "onlinePlay"}, {"id", "ABDE47"}}, 240))
            << match->joiner.finish(5).describe();
        ASSERT_TRUE(match->host.waitFor("phase", {{"lane", "0"}}, 120)) << match->host.finish(5).describe();
    }
    ASSERT_NO_FATAL_FAILURE(loseAndExpectNoticed(killed.host, stalled.host, killed.joiner, stalled.joiner,
                                                 "host lost while the joiner tunes"));
    stalled.host.resume();

    const Outcome resumed = stalled.host.finish(300);
    EXPECT_TRUE(resumed.completed()) << resumed.describe();
    EXPECT_EQ(resumed.sanitizerReport(), "");
    EXPECT_EQ(scenario::coreTeardownReport(resumed), "") << resumed.describe();
    // The stalled one is told that the link timed out, and is back in the
    // browser at once: no race alone.
    EXPECT_EQ(scenario::boxesAfter(resumed, resumed.find("matchPanel", {{"state", "5"}})),
              std::vector<std::string>{timedOut})
        << resumed.describe();
    EXPECT_EQ(resumed.find("netRace"), nullptr) << resumed.describe();
    EXPECT_EQ(resumed.find("pageReady", {}, resumed.find("netOpponentLost")),
              resumed.find("pageReady", {{"set", "onlineMain"}, {"id", "ABDE5D"}}, resumed.find("netOpponentLost")))
        << resumed.describe();
    killed.host.finish(5);
    for (Match* match : {&killed, &stalled})
        expectToldOnRacePage(match->joiner.finish(300), "0", timedOut);
}

TEST(Online, AJoinerLostWhileTheHostTunesOnItsRacePageIsToldThereAndTheHostGoesBackToTheBrowser)
{
    Match killed;
    Match stalled;
    ASSERT_TRUE(killed.start());
    ASSERT_TRUE(stalled.start());
    const std::string hostScript = scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") +
                                   scenario::hostToRace + toldOnRacePage;
    for (Match* match : {&killed, &stalled})
        match->host.start(hostScript, {.frames = 60000});
    // The killed joiner would have waited on its race page for the host's
    // race level; the stalled one finds the host gone once it goes on.
    killed.joiner.start(scenario::toOnlineMain("joinb") + scenario::joinMatch + onRacePage +
                            "+200000 screenshot never.png\nquit\n",
                        {.frames = 250000});
    stalled.joiner.start(scenario::toOnlineMain("joinb") + scenario::joinMatch + toldOnRacePage, {.frames = 60000});

    // Both on their race pages, the host having seen the joiner take up its
    // start: the host stays there, short of its race start.
    for (Match* match : {&killed, &stalled}) {
        ASSERT_TRUE(match->joiner.waitFor("pageReady", {{"set", "onlinePlay"}, {"id", "ABDE47"}}, 240))
            << match->joiner.finish(5).describe();
        ASSERT_TRUE(match->host.waitFor("netSync", {{"hosting", "1"}, {"local", "2"}, {"remote", "2"}}, 120))
            << match->host.finish(5).describe();
        ASSERT_TRUE(match->host.waitFor("pageReady", {{"set", "onlinePlay"}, {"id", "ABDE47"}}, 120))
            << match->host.finish(5).describe();
    }
    ASSERT_NO_FATAL_FAILURE(loseAndExpectNoticed(killed.joiner, stalled.joiner, killed.host, stalled.host,
                                                 "joiner lost while the host tunes"));
    stalled.joiner.resume();

    killed.joiner.finish(5);
    for (Match* match : {&killed, &stalled})
        expectToldOnRacePage(match->host.finish(300), "1", timedOut);
    expectToldOnRacePage(stalled.joiner.finish(300), "0", timedOut);
}

}  // namespace
