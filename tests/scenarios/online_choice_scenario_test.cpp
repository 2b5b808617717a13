// A returning player: its class, car and difficulty chosen once (Funny Car at
// pro, the difficulty only confirmed, never saved on the options page), the
// game quit and started again; logged in, its browser searches that class and
// difficulty, and lists the other player's Funny Car match of pro difficulty,
// hosted after the browser was shown, by the browser's own refresh (no key
// pressed for it); the player joins it.
#include <gtest/gtest.h>

#include <string>

#include "scenarios/key_routes.h"
#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::field;
using scenario::Match;
using scenario::Outcome;

// The first run: pro confirmed on the options page, an account, Funny Car
// and a car chosen on the online main menu's Options; then quit.
const std::string choose = scenario::toOnlineMain("racer", scenario::toRacePageAtPro) + R"(
+10 Down
+10 Return          # options: the class and car to race with
wait pageReady set=main id=ABDE49
+10 Down            # Funny Car
+10 Return
wait pageReady set=main id=ABDE43
+10 Left
+30 Return
wait onlineChoice at=chosen kept=1
wait pageReady set=main id=ABDE5C
quit
)";

// The second run: logged in, straight to the browser; the match listed
// without a key for it, then joined.
const std::string returning = std::string(scenario::titleToRacePage) + scenario::racePageToLogin +
                              scenario::anotherLogin("racer", "pw12") + R"(
+10 Return          # play: the browser
wait pageReady set=main id=ABDE5D within 600
wait netBrowser within 150s
wait netBrowser matches=1 within 300s
+10 Down
+10 J
wait netJoin within 150s
wait matchPanel state=10 within 150s
+600 Left Shift     # the host's panel takes the challenger
quit
)";

// The host: its account first; later, pro confirmed, logged in, a Funny Car
// match hosted, kept open until the challenger has come and gone.
const std::string hostAccount = scenario::toOnlineMain("hostfc") + "quit\n";
const std::string hostMatch = std::string(scenario::toRacePageAtPro) + scenario::racePageToLogin +
                              scenario::anotherLogin("hostfc", "pw12") + scenario::hostMatch("main", "") +
                              "wait matchPanel state=5 within 667s\nwait matchPanel state=8 within 150s\nquit\n";

TEST(Online, AReturningPlayersBrowserListsAMatchOfItsKeptClassAndDifficultyByItself)
{
    Match match;
    // The back end sums up what its guards slowed each second: the
    // browser's own refreshes must give it nothing to say.
    const std::string backEndLog = (match.host.dir().parent_path() / "backend.log").string();
    match.server.SetLogFile(backEndLog);
    match.server.SetOptions({"--log-interval", "1"});
    ASSERT_TRUE(match.start());
    match.joiner.start(choose, {.frames = 20000});
    match.host.start(hostAccount, {.frames = 20000});
    const Outcome chose = match.joiner.finish(300);
    const Outcome account = match.host.finish(300);
    ASSERT_TRUE(chose.completed()) << chose.describe();
    ASSERT_TRUE(account.completed()) << account.describe();
    const Event* kept = chose.find("onlineChoice", {{"at", "chosen"}, {"kept", "1"}});
    ASSERT_NE(kept, nullptr) << chose.describe();
    EXPECT_EQ(field(kept, "class"), "1");
    EXPECT_EQ(field(kept, "difficulty"), "1");
    const std::string car = field(kept, "car");

    // Started again: the browser's first list, empty, before the host hosts.
    match.joiner.start(returning, {.frames = 60000});
    ASSERT_TRUE(match.joiner.waitFor("netBrowser", {}, 240)) << match.joiner.finish(5).describe();
    match.host.start(hostMatch, {.frames = 60000});
    ASSERT_TRUE(match.host.waitFor("matchPanel", {{"state", "1"}}, 300))
        << match.host.finish(5).describe() << match.joiner.finish(5).describe();
    // Listed by the browser's own refresh, every 90 s: within that of the
    // match's opening (and a little for the search itself).
    EXPECT_TRUE(match.joiner.waitFor("netBrowser", {{"matches", "1"}}, 120));
    const Outcome returned = match.joiner.finish(300);
    const Outcome hosted = match.host.finish(300);
    ASSERT_TRUE(returned.completed()) << returned.describe();
    EXPECT_TRUE(hosted.completed()) << hosted.describe();
    EXPECT_EQ(returned.sanitizerReport(), "");
    EXPECT_EQ(hosted.sanitizerReport(), "");

    // The login made the kept class and car current, the difficulty loaded.
    const Event* restored = returned.find("onlineChoice", {{"at", "login"}, {"restored", "1"}, {"kept", "1"}});
    ASSERT_NE(restored, nullptr) << returned.describe();
    EXPECT_EQ(field(restored, "class"), "1");
    EXPECT_EQ(field(restored, "car"), car);
    EXPECT_EQ(field(restored, "difficulty"), "1");
    const Event* first = returned.find("netBrowser", {}, restored);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(field(first, "matches"), "0");
    EXPECT_EQ(field(first, "class"), "1");
    EXPECT_EQ(field(first, "difficulty"), "1");
    const Event* listed = returned.find("netBrowser", {{"matches", "1"}}, first);
    ASSERT_NE(listed, nullptr) << returned.describe();
    EXPECT_EQ(field(listed, "class"), "1");
    EXPECT_EQ(field(listed, "difficulty"), "1");
    const Event* row = returned.find("netBrowserRow", {{"host", "hostfc"}}, first);
    ASSERT_NE(row, nullptr) << returned.describe();
    EXPECT_NE(returned.find("netJoin", {}, listed), nullptr) << returned.describe();
    EXPECT_NE(match.server.Log().find("zept-backend: started"), std::string::npos);
    EXPECT_EQ(match.server.Log().find("slowed"), std::string::npos) << match.server.Log();
}

}  // namespace
