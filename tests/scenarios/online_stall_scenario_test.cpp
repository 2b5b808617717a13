// A racer whose game stalls (alive, sending nothing: SIGSTOP) in the race or
// while the other waits for the race: the other player is told within the
// session's time-out and finds a way back; the stalled game, going on
// (SIGCONT), ends sanely too. Two matches run side by side, each with its
// own back end: one with the host stalled, one with the joiner.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"

namespace {

using scenario::Game;
using scenario::Outcome;
using Clock = std::chrono::steady_clock;

using scenario::Match;
using scenario::secondsSince;

// Told that the other racer is gone before the green: back in the browser
// at once, the box answered there.
const char* const toldInTheBrowser = R"(
wait netOpponentLost within 667s
wait pageReady set=onlineMain id=ABDE5D within 3000
+30 Return          # the box, in the browser
wait msgboxAnswer
quit
)";

const char* const timedOut = "Match cancelled.  Connection with other player timed out.";

// Both in the race, their cars rolling up to the line, when one stalls: the
// other is told within ten seconds that the link was lost and goes back to
// the browser at once, no race run alone; the stalled one, going on, finds
// itself dropped and goes the same way, told the same.
TEST(Online, ARacerStalledInTheRaceIsToldToTheOtherWithinTheSessionsTimeOutAndBothGoBack)
{
    // The host stalls in one match, the joiner in the other.
    Match hostStalls;
    Match joinerStalls;
    ASSERT_TRUE(hostStalls.start());
    ASSERT_TRUE(joinerStalls.start());
    const std::string hostScript = scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") +
                                   scenario::hostToRace + scenario::toRace + toldInTheBrowser;
    const std::string joinerScript =
        scenario::toOnlineMain("joinb") + scenario::joinMatch + scenario::toRace + toldInTheBrowser;
    for (Match* match : {&hostStalls, &joinerStalls})
        match->host.start(hostScript, {.frames = 60000});
    for (Match* match : {&hostStalls, &joinerStalls}) {
        match->joiner.start(joinerScript, {.frames = 60000});
    }
    for (Match* match : {&hostStalls, &joinerStalls}) {
        ASSERT_TRUE(match->joiner.waitFor("state", {{"value", "2"}}, 240)) << match->joiner.finish(5).describe();
        ASSERT_TRUE(match->host.waitFor("state", {{"value", "2"}}, 60)) << match->host.finish(5).describe();
    }
    hostStalls.host.stop();
    joinerStalls.joiner.stop();
    const Clock::time_point stalled = Clock::now();
    Game* told[] = {&hostStalls.joiner, &joinerStalls.host};
    const std::vector<double> noticed =
        scenario::secondsUntilLogged({{told[0], {}, stalled}, {told[1], {}, stalled}}, "netOpponentLost", 120);
    for (int i = 0; i < 2; ++i)
        ASSERT_GE(noticed[i], 0.0) << told[i]->finish(5).describe();
    std::cout << "stall noticed after " << noticed[0] << " s (host stalled), " << noticed[1]
              << " s (joiner stalled)\n";
    if (!scenario::sanitized()) {
        for (double seconds : noticed)
            EXPECT_LT(seconds, 10.0);
    }
    hostStalls.host.resume();
    joinerStalls.joiner.resume();

    for (Match* match : {&hostStalls, &joinerStalls}) {
        const Outcome hosted = match->host.finish(300);
        const Outcome joined = match->joiner.finish(300);
        for (const Outcome* run : {&hosted, &joined}) {
            EXPECT_TRUE(run->completed()) << run->describe();
            EXPECT_EQ(run->sanitizerReport(), "");
            EXPECT_EQ(scenario::coreTeardownReport(*run), "") << run->describe();
            const Event* lost = run->find("netOpponentLost");
            ASSERT_NE(lost, nullptr) << run->describe();
            EXPECT_EQ(scenario::field(lost, "leaves"), "1") << run->describe();
            // Each told once that the link was lost, whichever stalled.
            EXPECT_EQ(scenario::boxesAfter(*run, run->find("state", {{"value", "2"}})),
                      std::vector<std::string>{timedOut})
                << run->describe();
            EXPECT_EQ(run->find("pageReady", {}, lost),
                      run->find("pageReady", {{"set", "onlineMain"}, {"id", "ABDE5D"}}, lost))
                << run->describe();
            EXPECT_EQ(run->find("tree", {{"state", "green"}}), nullptr) << run->describe();
        }
    }
}

}  // namespace

namespace {

// The challenger has joined and both wait on their match panels, the host
// to start, the joiner for the start, when one game stalls: the host in one
// match, the joiner in the other. The other is told within ten seconds,
// when the session's end-point time-out (5 s) finds the silent station,
// that the link was lost: the joiner goes back to the browser, the host's
// match waits for another challenger. The stalled game, going on, is told
// the same and goes the same way.
TEST(Online, ARacerStalledBeforeTheRaceIsToldToTheOtherAndBothGoBackToTheBrowser)
{
    Match hostStalls;
    Match joinerStalls;
    ASSERT_TRUE(hostStalls.start());
    ASSERT_TRUE(joinerStalls.start());
    const std::string hostScript = scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") + R"(
wait matchPanel state=5 within 40000
wait matchPanel state=8 within 120s
+30 Return          # the box: waiting for a challenger again
wait matchPanel state=1 within 600
quit
)";
    for (Match* match : {&hostStalls, &joinerStalls})
        match->host.start(hostScript, {.frames = 60000});
    const std::string joinerScript = scenario::toOnlineMain("joinb") + scenario::joinMatch + R"(
wait msgbox kind=1 within 120s
+30 Return          # the box
wait pageReady set=onlineMain id=ABDE5D within 3000
quit
)";
    for (Match* match : {&hostStalls, &joinerStalls})
        match->joiner.start(joinerScript, {.frames = 60000});

    // Each match stalls as soon as its joiner waits and its host has seen it.
    const auto logged = [](Game& game, const char* kind, const scenario::Fields& fields) {
        return game.waitFor(kind, fields, 0);
    };
    Game* stalls[] = {&hostStalls.host, &joinerStalls.joiner};
    Game* told[] = {&hostStalls.joiner, &joinerStalls.host};
    Match* matches[] = {&hostStalls, &joinerStalls};
    Clock::time_point stalled[2];
    bool stopped[2] = {false, false};
    const Clock::time_point setUp = Clock::now();
    while (!(stopped[0] && stopped[1])) {
        for (int i = 0; i < 2; ++i) {
            if (!stopped[i] && logged(matches[i]->joiner, "matchPanel", {{"state", "10"}}) &&
                logged(matches[i]->host, "matchPanel", {{"state", "5"}})) {
                stalls[i]->stop();
                stalled[i] = Clock::now();
                stopped[i] = true;
            }
        }
        ASSERT_LT(secondsSince(setUp), scenario::sanitized() ? 600.0 : 300.0)
            << hostStalls.joiner.finish(5).describe() << joinerStalls.joiner.finish(5).describe();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The joiner told on its panel (12), the host on its own (8).
    const std::vector<double> noticed = scenario::secondsUntilLogged(
        {{told[0], {{"state", "12"}}, stalled[0]}, {told[1], {{"state", "8"}}, stalled[1]}}, "matchPanel", 120);
    for (int i = 0; i < 2; ++i)
        ASSERT_GE(noticed[i], 0.0) << told[i]->finish(5).describe();
    std::cout << "stalled on the panels: noticed after " << noticed[0] << " s (host stalled), " << noticed[1]
              << " s (joiner stalled)\n";
    if (!scenario::sanitized()) {
        for (double seconds : noticed)
            EXPECT_LT(seconds, 10.0);
    }
    for (Game* game : stalls)
        game->resume();

    const Outcome hostWaited = hostStalls.joiner.finish(300);
    const Outcome hostResumed = hostStalls.host.finish(300);
    const Outcome joinerResumed = joinerStalls.joiner.finish(300);
    const Outcome joinerWaited = joinerStalls.host.finish(300);
    for (const Outcome* run : {&hostWaited, &hostResumed, &joinerResumed, &joinerWaited}) {
        EXPECT_TRUE(run->completed()) << run->describe();
        EXPECT_EQ(run->sanitizerReport(), "");
        EXPECT_EQ(scenario::coreTeardownReport(*run), "") << run->describe();
        // No race: each told once on its panel that the link was lost.
        EXPECT_EQ(run->find("state", {{"value", "2"}}), nullptr) << run->describe();
        EXPECT_EQ(scenario::boxesAfter(*run, run->find("matchPanel", {{"state", run == &hostWaited ||
                                                                                         run == &joinerResumed
                                                                                     ? "10"
                                                                                     : "5"}})),
                  std::vector<std::string>{"Match cancelled.  Connection with other player timed out."})
            << run->describe();
    }
    // The joiners back in the browser, the hosts waiting for another
    // challenger.
    const auto answered = [](const Outcome& run, const char* toldState) {
        return run.find("msgboxAnswer", {}, run.find("matchPanel", {{"state", toldState}}));
    };
    for (const Outcome* run : {&hostWaited, &joinerResumed}) {
        const Event* answer = answered(*run, "12");
        ASSERT_NE(answer, nullptr) << run->describe();
        EXPECT_NE(run->find("pageReady", {{"set", "onlineMain"}, {"id", "ABDE5D"}}, answer), nullptr)
            << run->describe();
    }
    for (const Outcome* run : {&hostResumed, &joinerWaited}) {
        const Event* answer = answered(*run, "8");
        ASSERT_NE(answer, nullptr) << run->describe();
        EXPECT_NE(run->find("matchPanel", {{"state", "1"}}, answer), nullptr) << run->describe();
    }
}

// The challenger stalls once it has taken up the host's start, on its own
// race page, while the host waits on the race's level for it: the host is
// told within ten seconds that the link was lost and goes back to the
// browser at once, no race run alone.
TEST(Online, AChallengerStalledAfterTakingUpTheStartIsToldToTheHostOnTheRacesLevel)
{
    Match match;
    ASSERT_TRUE(match.start());
    match.host.start(scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") + scenario::hostToRace + R"(
wait pageReady set=onlinePlay id=ABDE47 within 40000
+10 Return
+30 Left
+10 Return          # race start: "yes", to the race's level
)" + toldInTheBrowser,
                     {.frames = 60000});
    match.joiner.start(scenario::toOnlineMain("joinb") + scenario::joinMatch + R"(
wait pageReady set=onlinePlay id=ABDE47 within 40000
release +1800 Left  # nothing: the time to stall here
quit
)",
                       {.frames = 60000});
    // The start taken up (sync state 2) as the host has seen it, the host's
    // race level loaded (4); the race not yet.
    ASSERT_TRUE(match.joiner.waitFor("pageReady", {{"set", "onlinePlay"}, {"id", "ABDE47"}}, 240))
        << match.joiner.finish(5).describe();
    ASSERT_TRUE(match.host.waitFor("netSync", {{"hosting", "1"}, {"local", "4"}, {"remote", "2"}}, 120))
        << match.host.finish(5).describe();
    match.joiner.stop();
    const Clock::time_point stalled = Clock::now();
    ASSERT_TRUE(match.host.waitFor("netOpponentLost", {}, 90)) << match.host.finish(5).describe();
    const double noticed = secondsSince(stalled);
    std::cout << "stall noticed on the race's level after " << noticed << " s\n";
    if (!scenario::sanitized()) {
        EXPECT_LT(noticed, 10.0);
    }
    match.joiner.resume();

    const Outcome hosted = match.host.finish(300);
    const Outcome joined = match.joiner.finish(300);
    for (const Outcome* run : {&hosted, &joined}) {
        EXPECT_TRUE(run->completed()) << run->describe();
        EXPECT_EQ(run->sanitizerReport(), "");
        EXPECT_EQ(scenario::coreTeardownReport(*run), "") << run->describe();
    }
    // The start was taken up: the host waited for the race, not for an
    // answer; told once, and no race run alone.
    EXPECT_EQ(hosted.find("netStartUnanswered"), nullptr) << hosted.describe();
    EXPECT_EQ(hosted.find("netRace"), nullptr) << hosted.describe();
    const Event* lost = hosted.find("netOpponentLost");
    EXPECT_EQ(scenario::field(lost, "leaves"), "1") << hosted.describe();
    EXPECT_EQ(scenario::boxesAfter(hosted, hosted.find("levelLoad", {{"level", "2"}})),
              std::vector<std::string>{timedOut})
        << hosted.describe();
    EXPECT_EQ(hosted.find("pageReady", {}, lost),
              hosted.find("pageReady", {{"set", "onlineMain"}, {"id", "ABDE5D"}}, lost))
        << hosted.describe();
}

}  // namespace
