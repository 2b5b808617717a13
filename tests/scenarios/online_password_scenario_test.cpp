// A match with a password, joined through zept-backend: the host sets the
// password on its hosting page; the joiner, asked for it in the match
// browser, gives a wrong one first and is asked again, and joins with the
// right one typed at once (a mistyped password costs no wait; the back end
// slows only a run of them). The back end gives the host's address only to
// one who proved the password: the game takes part in the match before it
// reads that address. And the login page: a wrong password is told, the
// right one logs in.
#include <gtest/gtest.h>

#include <string>

#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::field;
using scenario::Game;
using scenario::Match;
using scenario::Outcome;
using scenario::toHostTrack;
using scenario::toOnlineMain;
using scenario::retyped;
using scenario::typed;

// The hosting page of a match named "match" with the password "race", to
// its match panel; the panel waits for the challenger.
const std::string hostWithPassword = std::string(R"(
wait pageReady set=onlinePlay id=ABDE06
+10 Return          # the track: the hosting page
wait pageReady set=onlinePlay id=ABDE46 within 600
)") + typed("match") + "+6 Down\n+6 Right           # password protected: yes\n+6 Down\n" + typed("race") +
                                     R"(+6 Down
+6 Down
+6 Down
+6 Down
+6 Down
+6 Down
+6 Down
+6 Down
+6 Return          # confirm: the match panel
wait matchPanel state=1 within 3000
wait matchPanel state=5 within 40000
+60 Left Shift
quit
)";

// The browser's match selected and joined: a wrong password, asked again,
// the right one at once.
const char* const joinWithPassword = R"(
+10 Down
+10 Return          # options: the class and car to race with
wait pageReady set=main id=ABDE49
+10 Down
+10 Return
wait pageReady set=main id=ABDE43
+10 Left
+30 Return
wait pageReady set=main id=ABDE5C
+10 Up
+10 Return          # play: the browser
wait netBrowser
+120 R until netBrowser matches=1 within 300s
+10 Down
+10 J
wait msgbox kind=9 within 600
+4 X
+4 Y
+4 Z
+10 Return          # a wrong password
wait msgbox kind=2 within 30s
+10 Y               # try again
wait msgbox kind=9 within 600
+4 R
+4 A
+4 C
+4 E
+10 Return          # the right one
wait netJoin within 30s
wait matchPanel state=9 within 3000
+60 Left Shift
quit
)";

TEST(Online, AMatchWithAPasswordIsJoinedWithTheRightOneTypedAtOnceAfterAWrongOne)
{
    Match match;
    ASSERT_TRUE(match.start());
    match.host.start(toOnlineMain("hosta") + toHostTrack("main") + hostWithPassword, {.frames = 30000});
    const Outcome joined = match.joiner.run(toOnlineMain("joinb") + joinWithPassword, {.frames = 30000});
    const Outcome hosted = match.host.finish(120);
    ASSERT_TRUE(joined.completed()) << joined.describe();
    ASSERT_TRUE(hosted.completed()) << hosted.describe();

    // Asked again after the wrong one, and nothing failed on the way in.
    const Event* wrong = joined.find("msgbox", {{"kind", "2"}});
    ASSERT_NE(wrong, nullptr) << joined.describe();
    EXPECT_EQ(field(wrong, "text"), "Incorrect password. Try Again?");
    EXPECT_EQ(joined.find("msgbox", {{"kind", "2"}}, wrong), nullptr) << joined.describe();
    EXPECT_EQ(joined.find("msgbox", {{"kind", "1"}}, wrong), nullptr) << joined.describe();
    const Event* in = joined.find("netJoin", {}, wrong);
    ASSERT_NE(in, nullptr) << joined.describe();
    // The host saw its challenger come.
    EXPECT_NE(hosted.find("matchPanel", {{"state", "5"}}), nullptr) << hosted.describe();
    for (const Outcome* run : {&hosted, &joined})
        EXPECT_EQ(run->sanitizerReport(), "");
}

// The login page: a wrong password is told as it always was (the game's
// login proves the password to the back end, which answers it wrong), and
// the right one, typed in again at once, logs in.
const char* const wrongThenRightLogin = R"(
+10 Escape
wait msgbox kind=2
+30 Y               # leave online play: logged out
wait pageReady set=main id=ABDE23
)";

TEST(Online, AWrongLoginPasswordIsToldAndTheRightOneTypedAgainLogsIn)
{
    Game game;
    servicestest::BackEndProcess server{(game.dir().parent_path() / "login-backend.db").string()};
    ASSERT_TRUE(server.Start());
    game.writeSettings(scenario::settingsFor(server));
    const std::string script = toOnlineMain("logan") + wrongThenRightLogin + scenario::racePageToLogin +
                               retyped("logan") + "+6 Down\n" + retyped("pw13") + R"(+6 Down
+6 Down
+6 Return          # login
wait msgbox kind=1 within 3000
+30 Return
+10 Up
+10 Up
)" + retyped("pw12") + R"(+6 Down
+6 Down
+6 Return          # login
wait pageReady set=main id=ABDE5C within 3000
quit
)";
    const Outcome run = game.run(script, {.frames = 20000});
    ASSERT_TRUE(run.completed()) << run.describe();
    const Event* out = run.find("pageReady", {{"id", "ABDE23"}}, run.find("msgbox", {{"kind", "2"}}));
    ASSERT_NE(out, nullptr) << run.describe();
    const Event* wrong = run.find("msgbox", {{"kind", "1"}}, out);
    ASSERT_NE(wrong, nullptr) << run.describe();
    EXPECT_EQ(field(wrong, "text"),
              "The password you have entered is not valid. Please make sure you have entered it correctly and try "
              "again.");
    EXPECT_NE(run.find("pageReady", {{"id", "ABDE5C"}}, wrong), nullptr) << run.describe();
    EXPECT_EQ(run.sanitizerReport(), "");
}

}  // namespace
