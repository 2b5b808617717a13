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

#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"

namespace {

using scenario::Game;
using scenario::Outcome;
using Clock = std::chrono::steady_clock;

// A match: its back end and its two games.
struct Match {
    Game host;  // keeps the back end's files
    Game joiner;
    servicestest::BackEndProcess server{(host.dir().parent_path() / "backend.db").string()};

    bool start()
    {
        if (!server.Start())
            return false;
        host.writeSettings(scenario::settingsFor(server));
        joiner.writeSettings(scenario::settingsFor(server));
        return true;
    }
};

double secondsSince(Clock::time_point then)
{
    return std::chrono::duration<double>(Clock::now() - then).count();
}

// Told in the race that the other racer is gone: the box answered, then the
// pause menu's way back to the match browser.
const char* const toldInTheRace = R"(
wait netOpponentLost within 20000
+30 Return          # the box
+60 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Return          # exit to the match browser
wait pageReady set=pause index=1
+10 Down
+10 Return          # yes
wait pageReady set=onlineMain id=ABDE5D within 3000
quit
)";

TEST(Online, ARacerStalledInTheRaceIsToldToTheOtherWithinTheSessionsTimeOutAndBothGoBack)
{
    // The host stalls in one match, the joiner in the other.
    Match hostStalls;
    Match joinerStalls;
    ASSERT_TRUE(hostStalls.start());
    ASSERT_TRUE(joinerStalls.start());
    const std::string hostScript =
        scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") + scenario::hostToRace + scenario::toRace + toldInTheRace;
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
    hostStalls.host.resume();
    joinerStalls.joiner.resume();

    for (Match* match : {&hostStalls, &joinerStalls}) {
        const Outcome hosted = match->host.finish(300);
        const Outcome joined = match->joiner.finish(300);
        for (const Outcome* run : {&hosted, &joined}) {
            EXPECT_TRUE(run->completed()) << run->describe();
            EXPECT_NE(run->find("netOpponentLost"), nullptr) << run->describe();
            EXPECT_EQ(run->sanitizerReport(), "");
        }
        EXPECT_EQ(scenario::boxesAfter(hosted, hosted.find("state", {{"value", "2"}})),
                  std::vector<std::string>{"The challenger has left the match."})
            << hosted.describe();
        EXPECT_EQ(scenario::boxesAfter(joined, joined.find("state", {{"value", "2"}})),
                  std::vector<std::string>{"The host has cancelled the match."})
            << joined.describe();
    }
}

}  // namespace
