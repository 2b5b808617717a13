// A racer's game killed (SIGKILL) at the moments a match goes through, each
// match with its own back end: the other player is told within ten seconds
// that the link was lost (not that the other left), and lands in the match
// browser, never in a race alone. Before the race (the host killed on its
// race-start page, the joiner waiting on the race's level; the joiner killed
// while the host stages) the survivor goes back to the browser at once and
// is told there. After the green the survivor's own run goes on: its
// results open with its slip when its run ends, the other's column waiting,
// and the loss, once known, fills that column and names the winner.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "scenarios/key_driving.h"
#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"

namespace {

using scenario::Game;
using scenario::Match;
using scenario::Outcome;
using scenario::boxesAfter;
using scenario::field;
using scenario::secondsSince;
using Clock = std::chrono::steady_clock;

const char* const linkLost = "Match cancelled.  Connection with other player timed out.";

// Told in the browser: back there at once, the box answered there.
const char* const toldInTheBrowser = R"(
wait netOpponentLost within 600s
wait pageReady set=onlineMain id=ABDE5D within 3000
+30 Return          # the box, in the browser
wait msgboxAnswer
release +1 Down     # a brake still held on the line: the game quits once every key is up
quit
)";

// The killed game's rest: it never gets there.
const char* const never = "+200000 screenshot never.png\nquit\n";

// Killed, and the other told within the time (the session's end-point
// time-out, 5 s, its keep-alive's second and a margin).
double killAndTimeTheNews(Game& killed, Game& told)
{
    killed.kill();
    const Clock::time_point at = Clock::now();
    if (!told.waitFor("netOpponentLost", {}, 120))
        return -1.0;
    return secondsSince(at);
}

// The survivor's run: told once that the link was lost, back in the
// browser at once, no race run.
void expectBackInTheBrowser(const Outcome& run, const char* hosting)
{
    EXPECT_TRUE(run.completed()) << run.describe();
    EXPECT_EQ(run.sanitizerReport(), "");
    EXPECT_EQ(scenario::coreTeardownReport(run), "") << run.describe();
    const Event* lost = run.find("netOpponentLost");
    ASSERT_NE(lost, nullptr) << run.describe();
    EXPECT_EQ(field(lost, "hosting"), hosting);
    EXPECT_EQ(field(lost, "linkLost"), "1");
    EXPECT_EQ(field(lost, "leaves"), "1");
    // Since the match began (the host's panel open, the joiner's join).
    const Event* match = hosting == std::string("1") ? run.find("matchPanel", {{"state", "1"}}) : run.find("netJoin");
    ASSERT_NE(match, nullptr) << run.describe();
    EXPECT_EQ(boxesAfter(run, match), std::vector<std::string>{linkLost}) << run.describe();
    // No race alone: the race's level left before its green, no run.
    EXPECT_EQ(run.find("tree", {{"state", "green"}}), nullptr) << run.describe();
    EXPECT_EQ(run.find("phase", {{"lane", "0"}, {"phase", "11"}}), nullptr) << run.describe();
    const Event* browser = run.find("pageReady", {{"set", "onlineMain"}, {"id", "ABDE5D"}}, lost);
    ASSERT_NE(browser, nullptr) << run.describe();
    // The first page after the news is the browser, where the box is
    // answered.
    EXPECT_EQ(run.find("pageReady", {}, lost), browser) << run.describe();
    EXPECT_NE(run.find("msgboxAnswer", {}, browser), nullptr) << run.describe();
    EXPECT_EQ(run.find("replay", {{"playing", "1"}}, lost), nullptr) << run.describe();
}

// Before the race. One match: the host has started and tunes on its race
// page; the joiner has taken up the start, pressed its own race start and
// waits on the race's level; the host is killed. Another, the same but for
// the host's end: its back end lost (its account logged in from another
// game, which ends its session there), so that it leaves the match for the
// main menu; its joiner is told the same as of a killed host, a lost link,
// never that the host cancelled. The third: both race, the host staged in
// the beams, the joiner's car still at its roll-up; the joiner is killed.
TEST(Online, AnOpponentKilledOrCutOffBeforeTheGreenIsToldWithinTenSecondsAndThePlayerIsBackInTheBrowser)
{
    Match hostKilled;
    Match hostCutOff;
    Match joinerKilled;
    ASSERT_TRUE(hostKilled.start());
    ASSERT_TRUE(hostCutOff.start());
    ASSERT_TRUE(joinerKilled.start());
    const std::string hosting = scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") + scenario::hostToRace;
    hostKilled.host.start(hosting + "wait pageReady set=onlinePlay id=ABDE47 within 40000\n" + never,
                          {.frames = 250000});
    hostCutOff.host.start(hosting + R"(wait pageReady set=onlinePlay id=ABDE47 within 40000
wait netLobbyLost within 600s
wait pageReady set=main id=ABDE00 within 600
+30 Return          # the box, in the main menu
+30 quit
)",
                          {.frames = 250000});
    joinerKilled.host.start(hosting + scenario::toRace + scenario::fuelCarToTheBeams + toldInTheBrowser,
                            {.frames = 60000});
    const std::string joining = scenario::toOnlineMain("joinb") + scenario::joinMatch;
    const std::string toTheLevel = joining + R"(
wait pageReady set=onlinePlay id=ABDE47 within 40000
+10 Return
+30 Left
+10 Return          # race start: "yes", to the race's level
)" + toldInTheBrowser;
    hostKilled.joiner.start(toTheLevel, {.frames = 60000});
    hostCutOff.joiner.start(toTheLevel, {.frames = 60000});
    joinerKilled.joiner.start(joining + scenario::toRace + never, {.frames = 250000});

    // The joiner on the race's level, waiting for the host, who tunes on its
    // race page; the host staged, waiting for the joiner's car.
    ASSERT_TRUE(hostKilled.joiner.waitFor("netSync", {{"hosting", "0"}, {"local", "4"}, {"remote", "2"}}, 300))
        << hostKilled.joiner.finish(5).describe() << hostKilled.host.finish(5).describe();
    ASSERT_TRUE(hostKilled.host.waitFor("pageReady", {{"set", "onlinePlay"}, {"id", "ABDE47"}}, 60))
        << hostKilled.host.finish(5).describe();
    const double hostNews = killAndTimeTheNews(hostKilled.host, hostKilled.joiner);
    // The cut-off host's account logged in from another game: the host's
    // session on the back end ends; the news timed from the host's finding.
    ASSERT_TRUE(hostCutOff.joiner.waitFor("netSync", {{"hosting", "0"}, {"local", "4"}, {"remote", "2"}}, 300))
        << hostCutOff.joiner.finish(5).describe() << hostCutOff.host.finish(5).describe();
    ASSERT_TRUE(hostCutOff.host.waitFor("pageReady", {{"set", "onlinePlay"}, {"id", "ABDE47"}}, 60))
        << hostCutOff.host.finish(5).describe();
    Game elsewhere;
    elsewhere.writeSettings(scenario::settingsFor(hostCutOff.server));
    elsewhere.start(std::string(scenario::titleToRacePage) + scenario::racePageToLogin +
                        scenario::anotherLogin("hosta", "pw12") + "+30 quit\n",
                    {.frames = 20000});
    ASSERT_TRUE(hostCutOff.host.waitFor("netLobbyLost", {}, 120))
        << hostCutOff.host.finish(5).describe() << elsewhere.finish(5).describe();
    const Clock::time_point cutOff = Clock::now();
    const double cutOffNews =
        hostCutOff.joiner.waitFor("netOpponentLost", {}, 120) ? secondsSince(cutOff) : -1.0;
    ASSERT_TRUE(joinerKilled.host.waitFor("phase", {{"lane", "0"}, {"phase", "9"}}, 300))
        << joinerKilled.host.finish(5).describe();
    const double joinerNews = killAndTimeTheNews(joinerKilled.joiner, joinerKilled.host);
    std::cout << "host killed on its race page: told after " << hostNews << " s; host cut off there: told after "
              << cutOffNews << " s; joiner killed while the host stages: told after " << joinerNews << " s\n";
    ASSERT_GE(hostNews, 0.0) << hostKilled.joiner.finish(5).describe();
    ASSERT_GE(cutOffNews, 0.0) << hostCutOff.joiner.finish(5).describe();
    ASSERT_GE(joinerNews, 0.0) << joinerKilled.host.finish(5).describe();
    if (!scenario::sanitized()) {
        EXPECT_LT(hostNews, 10.0);
        EXPECT_LT(cutOffNews, 10.0);
        EXPECT_LT(joinerNews, 10.0);
    }

    hostKilled.host.finish(5);
    joinerKilled.joiner.finish(5);
    const Outcome loggedInElsewhere = elsewhere.finish(300);
    EXPECT_TRUE(loggedInElsewhere.completed()) << loggedInElsewhere.describe();
    const Outcome cutOffHost = hostCutOff.host.finish(300);
    const Outcome joined = hostKilled.joiner.finish(300);
    const Outcome joinedCutOff = hostCutOff.joiner.finish(300);
    const Outcome hosted = joinerKilled.host.finish(300);
    expectBackInTheBrowser(joined, "0");
    expectBackInTheBrowser(joinedCutOff, "0");
    expectBackInTheBrowser(hosted, "1");
    // The cut-off host: told once, off the race, and back in the main menu.
    EXPECT_TRUE(cutOffHost.completed()) << cutOffHost.describe();
    EXPECT_EQ(cutOffHost.sanitizerReport(), "");
    EXPECT_EQ(scenario::coreTeardownReport(cutOffHost), "") << cutOffHost.describe();
    EXPECT_NE(cutOffHost.find("netLobbyLost", {{"inRace", "0"}}), nullptr) << cutOffHost.describe();
    EXPECT_EQ(boxesAfter(cutOffHost, cutOffHost.find("matchPanel", {{"state", "1"}})),
              std::vector<std::string>{"Connection to ZEPT Online was lost."})
        << cutOffHost.describe();
    // Each had got as far as the moment: the joiner's race level loaded, the
    // host's race running with its car in the beams.
    EXPECT_NE(joined.find("levelLoad", {{"mode", "1"}}, joined.find("netJoin")), nullptr) << joined.describe();
    EXPECT_NE(hosted.find("state", {{"value", "2"}}), nullptr) << hosted.describe();
}

// After the green. The joiner stays in the beams, its brake on; the host,
// leaving on the ambers (never before the tree runs: a slow joiner may stage
// seconds after it), runs to a stop: its results open at once with its
// slip, the joiner's column
// waiting. Then the joiner is killed: the host is told within ten seconds,
// the joiner's column shows its run counted out and the host the winner,
// and continue leads to the browser.
// The host's route to the green: the brake on as soon as the car is staged
// (frames run at real pace: a slow frame rate makes the usual ten frames'
// delay a long roll, deep and out of the beams while the tree waits for a
// slow joiner), and away on the ambers.
std::string hostToTheAmbers()
{
    std::string route = scenario::fuelCarLaunchOnTheAmbers;
    const std::string brake = "+10-30000 Down";
    route.replace(route.find(brake), brake.size(), "+1-30000 Down");
    return route;
}

TEST(Online, AJoinerKilledAfterTheGreenLeavesTheHostItsSlipAtOnceAndTheLossToldWithinTenSeconds)
{
    Match match;
    ASSERT_TRUE(match.start());
    match.host.start(scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") + scenario::hostToRace +
                         scenario::toRace + hostToTheAmbers() + scenario::fuelCarRunToAStop + R"(
wait pageReady set=results within 3000
wait netOpponentLost within 600s
+30 Return          # the box, over the results
+60 Return          # continue
wait pageReady set=onlineMain id=ABDE5D within 3000
quit
)",
                     {.frames = 60000});
    match.joiner.start(scenario::toOnlineMain("joinb") + scenario::joinMatch + scenario::toRace +
                           scenario::fuelCarToTheBeams + never,
                       {.frames = 250000});
    ASSERT_TRUE(match.host.waitFor("slipWaiting", {{"lane", "0"}}, 400))
        << match.host.finish(5).describe() << match.joiner.finish(5).describe();
    const double news = killAndTimeTheNews(match.joiner, match.host);
    std::cout << "joiner killed after the green: told after " << news << " s\n";
    ASSERT_GE(news, 0.0) << match.host.finish(5).describe();
    if (!scenario::sanitized()) {
        EXPECT_LT(news, 10.0);
    }
    match.joiner.finish(5);

    const Outcome run = match.host.finish(300);
    ASSERT_TRUE(run.completed()) << run.describe();
    EXPECT_EQ(run.sanitizerReport(), "");
    EXPECT_EQ(scenario::coreTeardownReport(run), "") << run.describe();
    // The own run's end opened the results, its slip timed, the other's
    // column waiting; before anything was known of the joiner's loss.
    const Event* results = run.find("page", {{"set", "results"}});
    const Event* waiting = run.find("slipWaiting", {{"lane", "0"}});
    const Event* lost = run.find("netOpponentLost");
    ASSERT_NE(results, nullptr) << run.describe();
    ASSERT_NE(waiting, nullptr) << run.describe();
    ASSERT_NE(lost, nullptr) << run.describe();
    EXPECT_LT(waiting, lost);
    EXPECT_NE(field(waiting, "et"), " - ") << run.describe();
    EXPECT_EQ(field(waiting, "winner"), "");
    EXPECT_EQ(field(lost, "linkLost"), "1");
    EXPECT_EQ(field(lost, "leaves"), "0") << "the race had run";
    // Told once, over the results, that the link was lost.
    EXPECT_EQ(boxesAfter(run, run.find("state", {{"value", "2"}})), std::vector<std::string>{linkLost})
        << run.describe();
    // Then both slips: the host's run the winner, the joiner's counted out.
    const Event* own = run.find("slip", {{"lane", "0"}}, lost);
    const Event* other = run.find("slip", {{"lane", "1"}}, lost);
    ASSERT_NE(own, nullptr) << run.describe();
    ASSERT_NE(other, nullptr) << run.describe();
    EXPECT_EQ(field(own, "winner"), "WINNER");
    EXPECT_EQ(field(own, "et"), field(waiting, "et"));
    EXPECT_EQ(field(other, "winner"), "");
    EXPECT_EQ(field(other, "et"), " - ");
    EXPECT_EQ(run.find("slip", {}, results), own) << "no slip of both before the other's was known";
    EXPECT_NE(run.find("pageReady", {{"set", "onlineMain"}, {"id", "ABDE5D"}}, own), nullptr) << run.describe();
    EXPECT_EQ(run.find("replay", {{"playing", "1"}}, lost), nullptr) << run.describe();
}

}  // namespace
