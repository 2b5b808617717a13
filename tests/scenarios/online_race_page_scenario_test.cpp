// The host has started (its race level is there) and the joiner tunes on its
// race page, no race level loaded yet, when the host's game goes: killed in
// one match, stalled (SIGSTOP) in the other, each with its own back end. The
// joiner is told there, with the page's own words, within the session's
// end-point time-out, answers the box on that page and is back in the match
// browser; no race runs. The stalled host, going on (SIGCONT), races alone,
// is told over the race and goes back to the browser too.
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

const char* const onRacePage = R"(
wait pageReady set=onlinePlay id=ABDE47 within 40000
)";

TEST(Online, AHostLostWhileTheJoinerTunesOnItsRacePageIsToldThereAndTheJoinerGoesBackToTheBrowser)
{
    Match killed;
    Match stalled;
    ASSERT_TRUE(killed.start());
    ASSERT_TRUE(stalled.start());
    const std::string hostRoute = scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") +
                                  scenario::hostToRace + scenario::toRace;
    killed.host.start(hostRoute + "+200000 screenshot never.png\nquit\n", {.frames = 250000});
    stalled.host.start(hostRoute + scenario::toldInTheRace, {.frames = 60000});
    for (Match* match : {&killed, &stalled})
        ASSERT_TRUE(match->host.waitFor("matchPanel", {{"state", "1"}}, 180)) << match->host.finish(5).describe();
    const std::string joinerScript = scenario::toOnlineMain("joinb") + scenario::joinMatch + onRacePage + R"(
wait netOpponentLost within 120s
+30 Return          # the box, on the race page
wait pageReady set=onlineMain id=ABDE5D within 3000
quit
)";
    for (Match* match : {&killed, &stalled})
        match->joiner.start(joinerScript, {.frames = 60000});

    // The joiner moves on to its race page once the host has started; the
    // host waits on its race level (its cars placed) for the joiner's.
    for (Match* match : {&killed, &stalled}) {
        ASSERT_TRUE(match->joiner.waitFor("pageReady", {{"set", "onlinePlay"}, {"id", "ABDE47"}}, 240))
            << match->joiner.finish(5).describe();
        ASSERT_TRUE(match->host.waitFor("phase", {{"lane", "0"}}, 120)) << match->host.finish(5).describe();
    }
    killed.host.kill();
    stalled.host.stop();
    const Clock::time_point lost = Clock::now();
    double noticed[2] = {};
    Game* told[] = {&killed.joiner, &stalled.joiner};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(told[i]->waitFor("netOpponentLost", {}, 120)) << told[i]->finish(5).describe();
        noticed[i] = secondsSince(lost);
    }
    std::cout << "host lost while the joiner tunes: noticed after " << noticed[0] << " s (killed), " << noticed[1]
              << " s (stalled)\n";
    // The session's end-point time-out (30 s) and a margin.
    if (!scenario::sanitized()) {
        for (double seconds : noticed)
            EXPECT_LT(seconds, 45.0);
    }
    stalled.host.resume();

    const Outcome resumed = stalled.host.finish(300);
    EXPECT_TRUE(resumed.completed()) << resumed.describe();
    EXPECT_EQ(resumed.sanitizerReport(), "");
    EXPECT_EQ(scenario::boxesAfter(resumed, resumed.find("matchPanel", {{"state", "5"}})),
              std::vector<std::string>{"The challenger has left the match."})
        << resumed.describe();
    killed.host.finish(5);
    for (Match* match : {&killed, &stalled}) {
        const Outcome joined = match->joiner.finish(300);
        EXPECT_TRUE(joined.completed()) << joined.describe();
        EXPECT_EQ(joined.sanitizerReport(), "");
        const Event* racePage = joined.find("pageReady", {{"set", "onlinePlay"}, {"id", "ABDE47"}});
        const Event* gone = joined.find("netOpponentLost", {{"hosting", "0"}}, racePage);
        ASSERT_NE(gone, nullptr) << joined.describe();
        // Told once, with the page's own words; no race ran.
        EXPECT_EQ(scenario::boxesAfter(joined, racePage),
                  std::vector<std::string>{"The host has cancelled the match."})
            << joined.describe();
        EXPECT_EQ(joined.find("state", {{"value", "2"}}), nullptr) << joined.describe();
        EXPECT_EQ(joined.find("netRace"), nullptr) << joined.describe();
        // The box answered on the race page, then the browser.
        const Event* answered = joined.find("msgboxAnswer", {}, gone);
        ASSERT_NE(answered, nullptr) << joined.describe();
        EXPECT_EQ(joined.find("pageReady", {}, gone), joined.find("pageReady", {}, answered))
            << "the page changed before the box was answered\n"
            << joined.describe();
        EXPECT_NE(joined.find("pageReady", {{"set", "onlineMain"}, {"id", "ABDE5D"}}, answered), nullptr)
            << joined.describe();
    }
}

}  // namespace
