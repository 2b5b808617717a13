// Two matches side by side, each with its own back end. In one both games
// run with the race's test hook that makes every run timed at the line take
// the same 9 s from the green (ZEPT_TEST_FINISH_MS), so the race is an exact
// tie; and the joiner's game stands still (SIGSTOP) for 45 s just after its
// finish, its final report sent, then goes on: both results pages name the
// tie on both slips, no box says anything (the back end keeps its connection
// through the stop, whatever was in flight to it), and the back end books the
// tie once. In the other two players at pro difficulty race a Pro Stock match to
// both results pages.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"

namespace {

using scenario::Game;
using scenario::Match;
using scenario::Outcome;
using scenario::boxesAfter;
using scenario::field;

// The rows of a query on the back end's file, each row's numbers.
std::vector<std::vector<std::int64_t>> rowsOf(const std::filesystem::path& database, const std::string& sql)
{
    return scenario::storeRows(database.string(), sql);
}

// Title page to the online main menu at pro difficulty (set in the general
// options first): a new account made and logged in.
std::string toOnlineMainAtPro(const std::string& user)
{
    std::string script = std::string(scenario::toRacePageAtPro) + scenario::racePageToLogin + R"(+10 Down
+6 Down
+6 Down
+6 Down
+6 Return          # new account
wait pageReady set=main id=ABDE5B
)";
    script += scenario::typed(user) + "+6 Down\n" + scenario::typed("pw12") + "+6 Down\n" + scenario::typed("pw12") +
              "+6 Down\n" + scenario::typed(user + ".e") + "+6 Down\n+6 Return\n";
    return script + R"(wait msgbox kind=1 within 150s
+10 Return          # "Account created successfully."
wait pageReady set=main id=ABDE5A
+10 Up
+6 Return          # login
wait pageReady set=main id=ABDE5C within 3000
)";
}

// The online main menu to a hosted Pro Stock match's panel.
std::string hostProStock()
{
    return R"(+10 Return
wait pageReady set=main id=ABDE5D within 600
wait netBrowser within 150s
+30 C
wait pageReady set=main id=ABDE49
+30 Down
+30 Down
+10 Return          # Pro Stock
wait pageReady set=main id=ABDE43
+10 Right
+30 Return
wait menuSet name=onlinePlay within 900
)" + scenario::hostFromTrack("");
}

// The online main menu: a Pro Stock chosen, then the browser, the match
// joined, its panel open.
const char* const joinProStock = R"(
+10 Down
+10 Return          # options: the class and car to race with
wait pageReady set=main id=ABDE49
+30 Down
+30 Down
+10 Return          # Pro Stock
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
wait netJoin
wait matchPanel state=9 within 150s
)";

// The results with both runs in, their continue, then where continue leads.
std::string resultsThen(const char* page)
{
    return std::string(R"(
wait slip lane=1 within 300s    # the results with both runs in, as the page opens or later
release +1 Down     # the brake, held long after the stop, let go
+60 Return          # continue
wait pageReady set=)") + page + " within 3000\nquit\n";
}

// Each game's slips alike on both screens, the other's lane as its own.
void expectTheSameSlips(const Outcome& hosted, const Outcome& joined)
{
    for (const char* name : {"driver", "et", "speed", "rt", "winner", "ft60", "ft1000"}) {
        EXPECT_EQ(field(hosted.find("slip", {{"lane", "0"}}), name), field(joined.find("slip", {{"lane", "1"}}), name))
            << name << "\n" << hosted.describe() << joined.describe();
        EXPECT_EQ(field(joined.find("slip", {{"lane", "0"}}), name), field(hosted.find("slip", {{"lane", "1"}}), name))
            << name;
    }
    for (const Outcome* run : {&hosted, &joined}) {
        EXPECT_TRUE(run->completed()) << run->describe();
        EXPECT_EQ(run->sanitizerReport(), "");
        EXPECT_EQ(scenario::coreTeardownReport(*run), "") << run->describe();
        EXPECT_NE(field(run->find("slip", {{"lane", "0"}}), "et"), " - ") << run->describe();
        EXPECT_NE(field(run->find("slip", {{"lane", "1"}}), "et"), " - ") << run->describe();
        // Nothing to tell anyone from the green on.
        EXPECT_EQ(boxesAfter(*run, run->find("state", {{"value", "2"}})), std::vector<std::string>{})
            << run->describe();
        EXPECT_EQ(run->find("netOpponentLost"), nullptr) << run->describe();
        // A page that opened before the other's run was in (a busy machine)
        // showed both slips once it came.
        if (const Event* waiting = run->find("slipWaiting")) {
            EXPECT_NE(run->find("slip", {{"lane", "1"}}, waiting), nullptr) << run->describe();
        }
    }
}

TEST(Online, AnExactTieIsNamedOnBothPagesAndBookedOnceThoughTheJoinerStoodStillAfterItsFinish)
{
    Match tie;
    Match proStock;
    ASSERT_TRUE(tie.start());
    ASSERT_TRUE(proStock.start());
    const std::vector<std::string> tied{"ZEPT_TEST_FINISH_MS=9000"};
    std::string late = scenario::fuelCarToTheGreen;
    late.replace(late.find("release +12 Down"), 16, "release +45 Down");
    tie.host.start(scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") + scenario::hostToRace +
                       scenario::toRace + scenario::fuelCarToTheGreen + scenario::fuelCarRunToAStop +
                       resultsThen("onlinePlay id=ABDE06"),
                   {.frames = 60000, .environment = tied});
    proStock.host.start(toOnlineMainAtPro("hostp") + hostProStock() + scenario::hostToRace + scenario::toRace +
                            scenario::proStockByTimePro + "wait carRun lane=0\n" +
                            resultsThen("onlinePlay id=ABDE06"),
                        {.frames = 60000});
    tie.joiner.start(scenario::toOnlineMain("joinb") + scenario::joinMatch + scenario::toRace + late +
                         scenario::fuelCarRunToAStop + resultsThen("onlineMain id=ABDE5D"),
                     {.frames = 60000, .environment = tied});
    proStock.joiner.start(toOnlineMainAtPro("joinp") + joinProStock + scenario::toRace + scenario::proStockByTimePro +
                              "wait carRun lane=0\n" + resultsThen("onlineMain id=ABDE5D"),
                          {.frames = 60000});

    // The joiner's final report gone (its run's last state before it) and
    // its run in at the host, whose own final report holds both runs (on a
    // loaded machine the host may have it some seconds later), it stands
    // still for 45 s, far past the session's time-out.
    ASSERT_TRUE(tie.joiner.waitFor("netReport", {{"final", "1"}}, 600))
        << tie.joiner.finish(5).describe() << tie.host.finish(5).describe();
    ASSERT_TRUE(tie.host.waitFor("netReport", {{"final", "1"}}, 120))
        << tie.host.finish(5).describe() << tie.joiner.finish(5).describe();
    tie.joiner.stop();
    std::this_thread::sleep_for(std::chrono::seconds(45));
    tie.joiner.resume();

    const Outcome joined = tie.joiner.finish(600);
    const Outcome hosted = tie.host.finish(300);
    expectTheSameSlips(hosted, joined);
    for (const Outcome* run : {&hosted, &joined}) {
        for (const char* lane : {"0", "1"})
            EXPECT_EQ(field(run->find("slip", {{"lane", lane}}), "winner"), "TIE") << run->describe();
        // Each run took the hook's 9 s from the green.
        const Event* own = run->find("slip", {{"lane", "0"}});
        EXPECT_NEAR(std::stod(field(own, "rt")) + std::stod(field(own, "et")), 9.0, 0.0005) << run->describe();
    }
    // The back end booked the race once, on both reports agreeing: a tie for
    // each racer, no win, no loss.
    const std::string gathering = field(joined.find("netJoin"), "gathering");
    ASSERT_FALSE(gathering.empty());
    const std::filesystem::path database = tie.server.Database();
    EXPECT_EQ(rowsOf(database, "SELECT outcome FROM races WHERE gathering = " + gathering),
              (std::vector<std::vector<std::int64_t>>{{1}}));
    EXPECT_EQ(rowsOf(database, "SELECT subject, v0, v1, v2 FROM reports WHERE gathering = " + gathering +
                                   " ORDER BY subject"),
              (std::vector<std::vector<std::int64_t>>{{1000, 0, 0, 1}, {1001, 0, 0, 1}}));

    const Outcome proHosted = proStock.host.finish(300);
    const Outcome proJoined = proStock.joiner.finish(300);
    expectTheSameSlips(proHosted, proJoined);
    // The joiner's search, in its class: the host's Pro Stock match.
    EXPECT_NE(proJoined.find("netBrowser", {{"class", "2"}, {"matches", "1"}}), nullptr) << proJoined.describe();
    for (const Outcome* run : {&proHosted, &proJoined}) {
        // The race's level, its cars both Pro Stocks.
        const Event* race = run->find("levelLoad", {{"mode", "1"}}, run->find("netBrowser"));
        ASSERT_NE(race, nullptr) << run->describe();
        for (const char* lane : {"0", "1"})
            EXPECT_EQ(field(run->find("car", {{"lane", lane}}, race), "class"), "2") << run->describe();
        // Both at pro: the browser lists pro matches only.
        EXPECT_NE(run->find("netBrowser", {{"difficulty", "1"}}), nullptr) << run->describe();
        EXPECT_EQ(run->find("netBrowser", {{"difficulty", "0"}}), nullptr) << run->describe();
        EXPECT_NE(run->find("netRace", {{"remote", "4"}}), nullptr) << run->describe();
    }
}

}  // namespace
