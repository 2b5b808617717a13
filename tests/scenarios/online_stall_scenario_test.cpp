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

using scenario::toldInTheRace;

TEST(Online, ARacerStalledInTheRaceIsToldToTheOtherWithinTheSessionsTimeOutAndBothGoBack)
{
    // The host stalls in one match, the joiner in the other.
    Match hostStalls;
    Match joinerStalls;
    ASSERT_TRUE(hostStalls.start());
    ASSERT_TRUE(joinerStalls.start());
    const std::string hostScript = scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") +
                                   scenario::hostToRace + scenario::toRace + toldInTheRace;
    const std::string joinerScript =
        scenario::toOnlineMain("joinb") + scenario::joinMatch + scenario::toRace + toldInTheRace;
    for (Match* match : {&hostStalls, &joinerStalls})
        match->host.start(hostScript, {.frames = 60000});
    for (Match* match : {&hostStalls, &joinerStalls}) {
        ASSERT_TRUE(match->host.waitFor("matchPanel", {{"state", "1"}}, 180)) << match->host.finish(5).describe();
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
    double noticed[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(told[i]->waitFor("netOpponentLost", {}, 120)) << told[i]->finish(5).describe();
        noticed[i] = secondsSince(stalled);
    }
    std::cout << "stall noticed after " << noticed[0] << " s (host stalled), " << noticed[1]
              << " s (joiner stalled)\n";
    // The session's end-point time-out (30 s) and a margin.
    if (!scenario::sanitized())
        for (double seconds : noticed)
            EXPECT_LT(seconds, 45.0);
    hostStalls.host.resume();
    joinerStalls.joiner.resume();

    for (Match* match : {&hostStalls, &joinerStalls}) {
        const Outcome hosted = match->host.finish(300);
        const Outcome joined = match->joiner.finish(300);
        for (const Outcome* run : {&hosted, &joined}) {
            EXPECT_TRUE(run->completed()) << run->describe();
            EXPECT_NE(run->find("netOpponentLost"), nullptr) << run->describe();
            EXPECT_EQ(run->sanitizerReport(), "");
            EXPECT_EQ(scenario::coreTeardownReport(*run), "") << run->describe();
        }
        // The one that stalled is told that the link timed out, not that
        // the other left.
        const std::string timedOut = "Match cancelled.  Connection with other player timed out.";
        const bool hostStalled = match == &hostStalls;
        EXPECT_EQ(scenario::boxesAfter(hosted, hosted.find("state", {{"value", "2"}})),
                  std::vector<std::string>{hostStalled ? timedOut : "The challenger has left the match."})
            << hosted.describe();
        EXPECT_EQ(scenario::boxesAfter(joined, joined.find("state", {{"value", "2"}})),
                  std::vector<std::string>{hostStalled ? "The host has cancelled the match." : timedOut})
            << joined.describe();
    }
}

}  // namespace

namespace {

// The host stalls in one match while the joiner waits on its match panel for
// the start: the joiner is told when the session's time-out (30 s) finds the
// host's station silent. In the other match the joiner stalls on its panel
// just before the host starts: the host, waiting on the race's level, cancels
// the match once its start has gone ten seconds without an answer.
TEST(Online, ARacerStalledBeforeTheRaceIsToldToTheOtherAndBothGoBackToTheBrowser)
{
    Match hostStalls;
    Match joinerStalls;
    ASSERT_TRUE(hostStalls.start());
    ASSERT_TRUE(joinerStalls.start());
    hostStalls.host.start(scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") + R"(
wait matchPanel state=5 within 40000
wait matchPanel state=8 within 120s
+30 Return          # the box: waiting for a challenger again
wait matchPanel state=1 within 600
quit
)",
                          {.frames = 60000});
    // The start comes a few seconds after the panel may give it: the test
    // holds this host meanwhile, until the challenger has stalled.
    joinerStalls.host.start(scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") +
                                scenario::hostStartsAfter(180) + R"(
wait pageReady set=onlinePlay id=ABDE47 within 3000
+10 Return
+30 Left
+10 Return          # race start: "yes"
wait netStartUnanswered within 60s
wait pageReady set=onlineMain id=ABDE5D within 3000
+30 Return          # the box
quit
)",
                            {.frames = 60000});
    for (Match* match : {&hostStalls, &joinerStalls})
        ASSERT_TRUE(match->host.waitFor("matchPanel", {{"state", "1"}}, 180)) << match->host.finish(5).describe();
    // A joiner resumed may find its host's start among what came while it
    // stalled, before the host's leave: told then on the race page, not on
    // the panel.
    const std::string joinerScript = scenario::toOnlineMain("joinb") + scenario::joinMatch + R"(
wait msgbox kind=1 within 120s
+30 Return          # the box
wait pageReady set=onlineMain id=ABDE5D within 3000
quit
)";
    for (Match* match : {&hostStalls, &joinerStalls})
        match->joiner.start(joinerScript, {.frames = 60000});

    // Each match stalls as soon as its joiner waits and its host has seen
    // it. Where the joiner stalls, its host is held (SIGSTOP) from its
    // panel's state 5 until then: its start, which the challenger would take
    // up on the frame it arrives, goes out only once the challenger is
    // silent, and well within the session's time-out of it.
    const auto logged = [](Game& game, const char* kind, const scenario::Fields& fields) {
        return game.waitFor(kind, fields, 0);
    };
    Clock::time_point stalled[2];
    bool stopped[2] = {false, false};
    bool hostHeld = false;
    const Clock::time_point setUp = Clock::now();
    while (!(stopped[0] && stopped[1])) {
        if (!stopped[0] && logged(hostStalls.joiner, "matchPanel", {{"state", "10"}}) &&
            logged(hostStalls.host, "matchPanel", {{"state", "5"}})) {
            hostStalls.host.stop();
            stalled[0] = Clock::now();
            stopped[0] = true;
        }
        if (!hostHeld && logged(joinerStalls.host, "matchPanel", {{"state", "5"}})) {
            joinerStalls.host.stop();
            hostHeld = true;
            // Held before its start's page: the start has not gone out.
            ASSERT_FALSE(logged(joinerStalls.host, "pageReady", {{"set", "onlinePlay"}, {"id", "ABDE47"}}))
                << joinerStalls.host.finish(5).describe();
        }
        if (hostHeld && !stopped[1] && logged(joinerStalls.joiner, "matchPanel", {{"state", "10"}})) {
            joinerStalls.joiner.stop();
            stalled[1] = Clock::now();
            stopped[1] = true;
            joinerStalls.host.resume();
        }
        ASSERT_LT(secondsSince(setUp), scenario::sanitized() ? 600.0 : 300.0)
            << hostStalls.joiner.finish(5).describe() << joinerStalls.joiner.finish(5).describe();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Game* stalls[] = {&hostStalls.host, &joinerStalls.joiner};
    // The start's page a few seconds on; then the start, the race's level
    // and the start's ten seconds.
    ASSERT_TRUE(joinerStalls.host.waitFor("pageReady", {{"set", "onlinePlay"}, {"id", "ABDE47"}}, 30))
        << joinerStalls.host.finish(5).describe();
    const Clock::time_point started = Clock::now();
    ASSERT_TRUE(joinerStalls.host.waitFor("netStartUnanswered", {}, 60)) << joinerStalls.host.finish(5).describe();
    const double startUnanswered = secondsSince(started);
    ASSERT_TRUE(hostStalls.joiner.waitFor("matchPanel", {{"state", "12"}}, 60))
        << hostStalls.joiner.finish(5).describe();
    const double hostNoticed = secondsSince(stalled[0]);
    std::cout << "host stalled: noticed after " << hostNoticed << " s; joiner stalled: the start given up after "
              << startUnanswered << " s (the start came "
              << std::chrono::duration<double>(started - stalled[1]).count() << " s after the stall)\n";
    if (!scenario::sanitized()) {
        // The session's end-point time-out (30 s) and a margin; the start's
        // own ten seconds and the race level's load, well before that.
        EXPECT_LT(hostNoticed, 45.0);
        EXPECT_LT(startUnanswered, 25.0);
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
    }
    // Each told once, with the page's own words, then back where it can go on.
    const auto told = [](const Outcome& run, const char* after) {
        return scenario::boxesAfter(run, run.find("matchPanel", {{"state", after}}));
    };
    EXPECT_EQ(told(hostWaited, "10"), std::vector<std::string>{"The host has cancelled the match."})
        << hostWaited.describe();
    // The resumed ones that the link timed out.
    EXPECT_EQ(told(hostResumed, "5"),
              std::vector<std::string>{"Match cancelled.  Connection with other player timed out."})
        << hostResumed.describe();
    EXPECT_EQ(told(joinerWaited, "5"),
              std::vector<std::string>{"Match cancelled.  Connection with other player timed out."})
        << joinerWaited.describe();
    EXPECT_EQ(told(joinerResumed, "10"),
              std::vector<std::string>{"Match cancelled.  Connection with other player timed out."})
        << joinerResumed.describe();
    // The host that gave up raced nobody: no race ran, the box was answered
    // in the browser.
    EXPECT_EQ(joinerWaited.find("state", {{"value", "2"}}), nullptr) << joinerWaited.describe();
    EXPECT_NE(joinerWaited.find("msgboxAnswer", {}, joinerWaited.find("pageReady", {{"id", "ABDE5D"}},
                                                                      joinerWaited.find("netStartUnanswered"))),
              nullptr)
        << joinerWaited.describe();
}

// The challenger stalls once it has taken up the host's start, on its own
// race page: the host, waiting on the race's level for it, is told when the
// session's time-out finds it silent, and goes back to the browser.
TEST(Online, AChallengerStalledAfterTakingUpTheStartIsToldToTheHostOnTheRacesLevel)
{
    Match match;
    ASSERT_TRUE(match.start());
    match.host.start(scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") + scenario::hostToRace +
                         scenario::toRace + toldInTheRace,
                     {.frames = 60000});
    ASSERT_TRUE(match.host.waitFor("matchPanel", {{"state", "1"}}, 180)) << match.host.finish(5).describe();
    match.joiner.start(scenario::toOnlineMain("joinb") + scenario::joinMatch + R"(
wait pageReady set=onlinePlay id=ABDE47 within 40000
release +1800 Left  # nothing: the time to stall here
quit
)",
                       {.frames = 60000});
    // The start taken up (sync state 2) as the host has seen it; the race
    // not yet.
    ASSERT_TRUE(match.joiner.waitFor("pageReady", {{"set", "onlinePlay"}, {"id", "ABDE47"}}, 240))
        << match.joiner.finish(5).describe();
    ASSERT_TRUE(match.host.waitFor("netSync", {{"hosting", "1"}, {"remote", "2"}}, 30))
        << match.host.finish(5).describe();
    match.joiner.stop();
    const Clock::time_point stalled = Clock::now();
    ASSERT_TRUE(match.host.waitFor("levelLoad", {{"level", "2"}}, 60)) << match.host.finish(5).describe();
    const double loaded = secondsSince(stalled);
    ASSERT_TRUE(match.host.waitFor("netOpponentLost", {}, 90)) << match.host.finish(5).describe();
    const double noticed = secondsSince(stalled);
    std::cout << "race level loaded " << loaded << " s after the stall; stall noticed after " << noticed << " s\n";
    // The session's end-point time-out (30 s) and a margin.
    if (!scenario::sanitized())
        EXPECT_LT(noticed, 45.0);
    match.joiner.resume();

    const Outcome hosted = match.host.finish(300);
    const Outcome joined = match.joiner.finish(300);
    for (const Outcome* run : {&hosted, &joined}) {
        EXPECT_TRUE(run->completed()) << run->describe();
        EXPECT_EQ(run->sanitizerReport(), "");
        EXPECT_EQ(scenario::coreTeardownReport(*run), "") << run->describe();
    }
    // The start was taken up: the host waited for the race, not for an
    // answer, and was told once, over its race alone.
    EXPECT_EQ(hosted.find("netStartUnanswered"), nullptr) << hosted.describe();
    EXPECT_NE(hosted.find("netRace", {{"remote", "-1"}}), nullptr) << hosted.describe();
    EXPECT_EQ(scenario::boxesAfter(hosted, hosted.find("levelLoad", {{"level", "2"}})),
              std::vector<std::string>{"The challenger has left the match."})
        << hosted.describe();
    EXPECT_NE(hosted.find("pageReady", {{"set", "onlineMain"}, {"id", "ABDE5D"}}, hosted.find("netOpponentLost")),
              nullptr)
        << hosted.describe();
}

}  // namespace
