// Two games race each other through zept-backend, each a real program in a
// game directory of its own, driven by key scripts as players drive them:
// accounts made and logged in from the menus; one game hosts from the match
// browser (class and car, the hosting page with the match's name, the match
// panel), the other chooses its car, finds the match in the browser and joins
// it; both race on the host's track. A race run to its results: the same
// times on both screens, each racer's reports once, the back end's ranking
// rows, the host hosting again; the same on a slow, lossy line and with both
// games behind port-restricted home routers. A game or
// the back end killed in the race: the survivor told, back on a page it can
// go on from.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>
#include <string>
#include <thread>

#include "objdup/nat_router.h"
#include "png/png_file.h"
#include "scenarios/key_driving.h"
#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"
#include "support/golden.h"

namespace {

using scenario::Game;
using scenario::Outcome;
using scenario::anotherLogin;
using scenario::boxesAfter;
using scenario::field;
using scenario::hostFromTrack;
using scenario::hostMatch;
using scenario::hostStartsAfter;
using scenario::hostToRace;
using scenario::joinMatch;
using scenario::settingsFor;
using scenario::toHostTrack;
using scenario::toOnlineMain;
using scenario::toRace;
using scenario::typed;

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(Online, TwoGamesRaceOnTheHostsTrackAndAGameKilledInTheRaceIsNoticedByTheOther)
{
    Game dir;  // keeps the back end's files with the first game's
    servicestest::BackEndProcess server{(dir.dir().parent_path() / "backend.db").string()};
    ASSERT_TRUE(server.Start());
    Game& host = dir;
    Game joiner;
    host.writeSettings(settingsFor(server));
    joiner.writeSettings(settingsFor(server));

    // The joiner is killed as the race begins, before the green: the host is
    // told that the link was lost and is back in the browser at once, where
    // it answers the box.
    const std::string hostScript = toOnlineMain("hosta") + hostMatch("main", "") + hostToRace + toRace + R"(
wait netOpponentLost within 667s
wait pageReady set=onlineMain id=ABDE5D within 3000
+30 Return          # the box, in the browser
wait msgboxAnswer
quit
)";
    host.start(hostScript, {.frames = 120000});

    joiner.start(toOnlineMain("joinb") + joinMatch + toRace + "+100000 screenshot never.png\nquit\n",
                 {.frames = 200000});
    ASSERT_TRUE(joiner.waitFor("state", {{"value", "2"}}, 180)) << joiner.finish(5).describe();
    ASSERT_TRUE(host.waitFor("state", {{"value", "2"}}, 60));

    // Kept in step: each sees the other's car arrive in the race.
    joiner.kill();
    const auto killed = std::chrono::steady_clock::now();
    // Noticed within ten seconds: the session's end-point time-out (5 s).
    ASSERT_TRUE(host.waitFor("netOpponentLost", {}, 90));
    const auto noticed = std::chrono::steady_clock::now();
    if (!scenario::sanitized()) {
        EXPECT_LT(std::chrono::duration<double>(noticed - killed).count(), 10.0);
    }

    const Outcome run = host.finish(300);
    ASSERT_TRUE(run.completed()) << run.describe();
    // Told once that the link was lost, then the browser, where the box was
    // answered; no race alone, no replay.
    const Event* lost = run.find("netOpponentLost");
    ASSERT_NE(lost, nullptr) << run.describe();
    EXPECT_EQ(boxesAfter(run, run.find("state", {{"value", "2"}})),
              std::vector<std::string>{"Match cancelled.  Connection with other player timed out."})
        << run.describe();
    const Event* browser = run.find("pageReady", {{"set", "onlineMain"}, {"id", "ABDE5D"}}, lost);
    ASSERT_NE(browser, nullptr) << run.describe();
    EXPECT_EQ(run.find("pageReady", {}, lost), browser) << run.describe();
    EXPECT_NE(run.find("msgboxAnswer", {}, browser), nullptr) << run.describe();
    EXPECT_EQ(run.find("replay", {{"playing", "1"}}, lost), nullptr) << run.describe();
    EXPECT_EQ(run.find("tree", {{"state", "green"}}), nullptr) << run.describe();
    // The first race's initial reports went once, for both racers.
    EXPECT_EQ(count(run.debugText(), "Host reporting Initial Stats"), 2) << run.debugText();

    const Outcome joined = joiner.finish(5);
    const Event* join = joined.find("netJoin");
    ASSERT_NE(join, nullptr) << joined.describe();
    // The joiner raced on the host's level, in the car it chose; the host saw
    // that car in its other lane.
    const Event* hostRace = run.find("levelLoad", {{"mode", "1"}, {"state", "1"}}, run.find("matchPanel", {{"state", "5"}}));
    const Event* joinRace = joined.find("levelLoad", {{"mode", "1"}, {"state", "1"}}, join);
    ASSERT_NE(hostRace, nullptr) << run.describe();
    ASSERT_NE(joinRace, nullptr) << joined.describe();
    EXPECT_NE(field(hostRace, "level"), "0");
    EXPECT_EQ(field(hostRace, "level"), field(joinRace, "level"));
    const Event* joinerCar = joined.find("car", {{"lane", "0"}}, joinRace);
    const Event* hostLane1 = run.find("car", {{"lane", "1"}}, hostRace);
    ASSERT_NE(joinerCar, nullptr);
    ASSERT_NE(hostLane1, nullptr);
    EXPECT_EQ(field(joinerCar, "driver"), field(hostLane1, "driver"));
    EXPECT_EQ(joined.sanitizerReport(), "");
    EXPECT_EQ(scenario::coreTeardownReport(joined), "") << joined.describe();
}

}  // namespace


namespace {

// One row's numbers of the back end's store (a fresh connection each time:
// the server keeps writing it).
std::vector<std::vector<std::int64_t>> query(const std::filesystem::path& database, const std::string& sql)
{
    return scenario::storeRows(database.string(), sql);
}

float floatOfBits(std::int64_t bits)
{
    const auto word = static_cast<std::uint32_t>(bits);
    float value = 0.0f;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// The route to the green with the brake let go later: a slower start.
std::string lateToTheGreen()
{
    std::string route = scenario::fuelCarToTheGreen;
    const std::string release = "release +12 Down";
    route.replace(route.find(release), release.size(), "release +45 Down");
    return route;
}

// After the race: the results page with both runs in (on a loaded machine
// the other's may come after the page opened), its continue.
const char* const resultsContinue = R"(
wait slip lane=1 within 300s    # the results with both runs in, as the page opens or later
+60 Return          # continue
)";

TEST(Online, TwoPlayersRaceToTheFinishSeeTheSameTimesReportOnceAndTheHostHostsAgain)
{
    Game dir;
    const std::filesystem::path database = dir.dir().parent_path() / "backend.db";
    servicestest::BackEndProcess server{database.string()};
    ASSERT_TRUE(server.Start());
    Game& host = dir;
    Game joiner;
    host.writeSettings(settingsFor(server));
    joiner.writeSettings(settingsFor(server));

    // The host's set opens on the match's track page again; back from there
    // is the browser, where it hosts a new match, which the joiner joins.
    // The host starts by its Return a few seconds after the challenger has
    // joined; the joiner presses Return, early, while its panel waits.
    const std::string hostScript = toOnlineMain("hosta") + hostMatch("main", "") +
                                   hostStartsAfter(300) + toRace +
                                   scenario::fuelCarToTheGreen + scenario::fuelCarRunToAStop + resultsContinue +
                                   R"(
wait pageReady set=onlinePlay id=ABDE06 within 3000
+30 Escape          # back: the browser
wait pageReady set=onlineMain id=ABDE5D within 3000
wait netBrowser within 150s
)" + hostMatch("onlineMain", "", true, true) +
                                   // It stays until the joiner, its panel settled, has gone: a host
                                   // that left first would cancel the join the joiner checks.
                                   "wait matchPanel state=5 within 667s\nwait matchPanel state=8 within 150s\nquit\n";
    host.start(hostScript, {.frames = 60000});
    // The first Return comes on the frame after the panel opened: the joiner's
    // readiness goes out on that frame, so the host cannot have started yet,
    // however the two games' frames are spaced. The others come while it waits.
    const std::string earlyReturns =
        "+1 Return           # early: it waits on\n+10 Return until matchPanelGo within 150s\n";
    joiner.start(toOnlineMain("joinb") + joinMatch + earlyReturns + toRace + lateToTheGreen() +
                     scenario::fuelCarRunToAStop + resultsContinue + R"(
wait pageReady set=onlineMain id=ABDE5D within 3000
wait netBrowser within 150s
+120 R until netBrowser matches=1 within 30000
+20 Down
+20 Down
+20 Down
+30 J until matchPanel state=10 within 30s
quit
)",
                 {.frames = 60000});
    const Outcome joined = joiner.finish(300);
    const Outcome hosted = host.finish(300);
    EXPECT_TRUE(joined.completed()) << joined.describe();
    ASSERT_TRUE(hosted.completed()) << hosted.describe();
    ASSERT_TRUE(joined.completed());

    // The host started by its key, and that start (its sync state 2, not its
    // race level's load) moved the joiner's panel on; the joiner's early
    // Returns left its panel waiting, connecting (9) or waiting for the
    // host (10), whichever it had reached when the start came.
    const Event* started = hosted.find("matchPanelGo", {{"state", "5"}});
    ASSERT_NE(started, nullptr) << hosted.describe();
    EXPECT_EQ(hosted.find("levelLoad", {{"mode", "1"}}, hosted.find("matchPanel", {{"state", "5"}})),
              hosted.find("levelLoad", {{"mode", "1"}}, started))
        << hosted.describe();
    const Event* movedOn = joined.find("matchPanelGo");
    ASSERT_NE(movedOn, nullptr) << joined.describe();
    EXPECT_TRUE(field(movedOn, "state") == "9" || field(movedOn, "state") == "10") << joined.describe();
    EXPECT_EQ(field(movedOn, "peer"), "2");
    EXPECT_EQ(joined.find("pageReady", {{"id", "ABDE47"}}), joined.find("pageReady", {{"id", "ABDE47"}}, movedOn))
        << "an early Return left the panel\n" << joined.describe();

    // Each game's slips: its own car in lane 0, the other's in lane 1; the
    // same car's times and speed alike on both screens.
    for (const char* name : {"et", "speed", "rt", "ft60", "ft1000"}) {
        EXPECT_EQ(field(hosted.find("slip", {{"lane", "0"}}), name), field(joined.find("slip", {{"lane", "1"}}), name))
            << name << "\n" << hosted.describe() << joined.describe();
        EXPECT_EQ(field(joined.find("slip", {{"lane", "0"}}), name), field(hosted.find("slip", {{"lane", "1"}}), name))
            << name;
    }
    EXPECT_NE(field(hosted.find("slip", {{"lane", "1"}}), "et"), " - ") << "the other's run was timed";
    // The host started first and won on both screens.
    EXPECT_EQ(field(hosted.find("slip", {{"lane", "0"}}), "winner"), "WINNER");
    EXPECT_EQ(field(joined.find("slip", {{"lane", "1"}}), "winner"), "WINNER");
    EXPECT_EQ(field(joined.find("slip", {{"lane", "0"}}), "winner"), "");

    // Reported once each: the initial and the final report, both racers in
    // each.
    for (const Outcome* run : {&hosted, &joined}) {
        EXPECT_EQ(count(run->debugText(), "reporting Initial Stats"), 2) << run->debugText();
        EXPECT_EQ(count(run->debugText(), "reporting Final Stats"), 2) << run->debugText();
        // Nothing went wrong on the way out: no message after the race began
        // (the second match ends when the players quit).
        std::vector<std::string> boxes;
        const Event* back = run->find("netBrowser", {}, run->find("page", {{"set", "results"}}));
        for (const Event* box = run->find("msgbox", {{"kind", "1"}}, run->find("state", {{"value", "2"}}));
             box && (!back || box < back); box = run->find("msgbox", {{"kind", "1"}}, box))
            boxes.push_back(field(box, "text"));
        EXPECT_EQ(boxes, std::vector<std::string>{}) << run->describe();
    }
    // Both back in the browser; the host hosts again from there and the
    // joiner joins that new match.
    const Event* hostResults = hosted.find("page", {{"set", "results"}});
    const Event* hostBrowser = hosted.find("netBrowser", {}, hostResults);
    ASSERT_NE(hostBrowser, nullptr) << hosted.describe();
    EXPECT_NE(hosted.find("matchPanel", {{"state", "5"}}, hosted.find("matchPanel", {{"state", "1"}}, hostBrowser)),
              nullptr)
        << hosted.describe();
    EXPECT_NE(joined.find("netBrowser", {{"matches", "1"}}, joined.find("page", {{"set", "results"}})), nullptr)
        << joined.describe();
    const Event* rejoin = joined.find("netJoin", {}, joined.find("page", {{"set", "results"}}));
    ASSERT_NE(rejoin, nullptr) << joined.describe();
    EXPECT_NE(field(rejoin, "gathering"), field(joined.find("netJoin"), "gathering"));

    // The class's leaderboard as a third player sees it after the race:
    // one win for the host, one loss for the joiner. Then the player leaves
    // online play and logs in again as the joiner, in the same run, and is
    // served the same board.
    Game viewer;
    viewer.writeSettings(settingsFor(server));
    const std::string toBoards = R"(
+10 Down
+10 Down
+10 Return          # leaderboards
wait leaderboard class=0 within 30s
+30 Right           # Funny Car
wait leaderboard class=1 within 30s
)";
    const Outcome viewed = viewer.run(toOnlineMain("viewc") + toBoards + R"(
+30 Escape
wait pageReady set=main id=ABDE5C
+10 Escape
wait msgbox kind=2
+30 Y               # leave online play: logged out
wait pageReady set=main id=ABDE23
)" + scenario::racePageToLogin + anotherLogin("joinb", "pw12") + R"(
+10 Down
+10 Down
+10 Return          # leaderboards, on the class last seen
wait leaderboard class=1 within 30s
quit
)",
                                      {.frames = 30000});
    ASSERT_TRUE(viewed.completed()) << viewed.describe();
    // A login's name is kept only once it succeeded.
    std::ifstream settings(viewer.file("ZEPT.ini"));
    const std::string kept((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    EXPECT_NE(kept.find("Username=joinb"), std::string::npos) << kept;
    const Event* relogged = viewed.find("pageReady", {{"id", "ABDE5A"}}, viewed.find("msgbox", {{"kind", "2"}}));
    ASSERT_NE(relogged, nullptr) << viewed.describe();
    for (bool again : {false, true}) {
        std::vector<std::string> board;
        for (const Event* row : viewed.all("leaderboardRow", {{"class", "1"}}))
            if ((row > relogged) == again)
                board.push_back(field(row, "name") + " " + field(row, "wins") + "-" + field(row, "losses"));
        std::sort(board.begin(), board.end());
        EXPECT_EQ(board, (std::vector<std::string>{"hosta 1-0", "joinb 0-1"})) << again << viewed.describe();
    }

    // The back end: one row for each racer of the match, from the racer's
    // own report; one win and one loss in the class's ranking, with the times
    // raced.
    const std::string gathering = field(joined.find("netJoin"), "gathering");
    ASSERT_FALSE(gathering.empty());
    // The two games make their accounts at once: either may be first.
    const std::int64_t hostPid = scenario::accountPid(database.string(), "hosta");
    const std::int64_t joinerPid = scenario::accountPid(database.string(), "joinb");
    ASSERT_NE(hostPid, 0);
    ASSERT_NE(joinerPid, 0);
    const auto reports = query(database, "SELECT subject, reporter, v0, v1, v2, v7, v4 FROM reports WHERE gathering = " +
                                             gathering + " ORDER BY subject = " + std::to_string(joinerPid));
    ASSERT_EQ(reports.size(), 2u);
    const auto& hostRow = reports[0];
    const auto& joinerRow = reports[1];
    EXPECT_EQ((std::vector<std::int64_t>(hostRow.begin(), hostRow.end() - 1)),
              (std::vector<std::int64_t>{hostPid, hostPid, 1, 0, 0, 0}));
    EXPECT_EQ((std::vector<std::int64_t>(joinerRow.begin(), joinerRow.end() - 1)),
              (std::vector<std::int64_t>{joinerPid, joinerPid, 0, 1, 0, 0}));
    EXPECT_NEAR(floatOfBits(hostRow[6]), std::stof(field(hosted.find("slip", {{"lane", "0"}}), "et")), 0.0006);
    EXPECT_NEAR(floatOfBits(joinerRow[6]), std::stof(field(joined.find("slip", {{"lane", "0"}}), "et")), 0.0006);
}

}  // namespace

namespace {

// After the race: the back end's loss noticed, the player back in the main
// menu, where the box takes the first Return.
const char* const lostBackEnd = R"(
wait netLobbyLost within 300s
wait pageReady set=main id=ABDE00 within 600
+30 Return          # the box
+60 Left Shift
quit
)";

TEST(Online, ABackEndKilledInTheRaceIsNoticedAfterItEachPlayerToldAndBackInTheMainMenu)
{
    Game dir;
    const std::filesystem::path database = dir.dir().parent_path() / "backend.db";
    servicestest::BackEndProcess server{database.string()};
    ASSERT_TRUE(server.Start());
    Game& host = dir;
    Game joiner;
    host.writeSettings(settingsFor(server));
    joiner.writeSettings(settingsFor(server));
    // The host reads its results until the back end's loss is known (its
    // keep-alive goes unanswered): it is told over them, and leaves online
    // play with them; the joiner, who leaves them at once, is told in the
    // browser.
    host.start(toOnlineMain("hosta") + hostMatch("main", "") + hostToRace + toRace + scenario::fuelCarToTheGreen +
                   scenario::fuelCarRunToAStop + R"(
wait pageReady set=results within 3000
wait netLobbyLost within 300s
+30 Return          # the box, over the results
+60 Return          # continue: online play ends
wait pageReady set=main id=ABDE00 within 600
+60 Left Shift
quit
)",
               {.frames = 20000});
    joiner.start(toOnlineMain("joinb") + joinMatch + toRace + lateToTheGreen() + scenario::fuelCarRunToAStop +
                     resultsContinue + lostBackEnd,
                 {.frames = 20000});
    ASSERT_TRUE(joiner.waitFor("state", {{"value", "2"}}, 180)) << joiner.finish(5).describe();
    ASSERT_TRUE(host.waitFor("state", {{"value", "2"}}, 60));
    // Killed once the back end has booked both finals, the host is on its
    // results and the joiner has left its own: the loss, known within
    // seconds, finds each game where this test looks for it, and no report
    // is left waiting on it.
    ASSERT_TRUE(joiner.waitFor("phase", {{"lane", "0"}, {"phase", "12"}}, 300)) << joiner.finish(5).describe();
    const auto booking = std::chrono::steady_clock::now();
    while (query(database, "SELECT subject FROM reports").size() < 2) {
        ASSERT_LT(scenario::secondsSince(booking), scenario::sanitized() ? 240.0 : 60.0)
            << "the race was not booked" << joiner.finish(5).describe();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(host.waitFor("pageReady", {{"set", "results"}}, 300)) << host.finish(5).describe();
    ASSERT_TRUE(joiner.waitFor("page", {{"set", "results"}, {"index", "2"}}, 300)) << joiner.finish(5).describe();
    server.Kill();
    // Each told within the keep-alive's time (a quarter second between its
    // asks, 3 s for an answer) and a margin, wherever it is.
    const auto killed = std::chrono::steady_clock::now();
    for (Game* game : {&joiner, &host}) {
        ASSERT_TRUE(game->waitFor("netLobbyLost", {}, 150)) << game->finish(5).describe();
        EXPECT_LT(scenario::secondsSince(killed), 10.0);
    }

    const Outcome joined = joiner.finish(400);
    const Outcome hosted = host.finish(60);
    for (const Outcome* run : {&hosted, &joined}) {
        ASSERT_TRUE(run->completed()) << run->describe();
        // The race ran to its results without the back end; then one box,
        // with the reason, and none of a failed search or report before it.
        EXPECT_NE(run->find("page", {{"set", "results"}}), nullptr) << run->describe();
        EXPECT_EQ(boxesAfter(*run, run->find("state", {{"value", "2"}})),
                  std::vector<std::string>{"Connection to ZEPT Online was lost."})
            << run->describe();
        const Event* lost = run->find("netLobbyLost");
        ASSERT_NE(lost, nullptr);
        // Told where the player was: the host over its results, the joiner
        // once it had left them.
        const Event* left = run->find("page", {{"set", "results"}, {"index", "2"}});
        EXPECT_NE(left, nullptr) << run->describe();
        EXPECT_EQ(run->find("page", {{"set", "results"}, {"index", "2"}}, lost) != nullptr, run == &hosted)
            << run->describe();
        // Online play ended: the main set, its main menu, the box answered
        // there before the menu took a key.
        EXPECT_NE(run->find("menuSet", {{"name", "main"}}, lost), nullptr) << run->describe();
        EXPECT_EQ(run->find("page", {{"id", "ABDE23"}}, lost), nullptr) << run->describe();
        EXPECT_NE(run->debugText().find("NetLobbyState changing from 0x38 to 0x0"), std::string::npos) << run->debugText();
        // Nothing of the network is left held at the exit.
        EXPECT_EQ(run->find("netCoreEnd", {{"ended", "0"}}), nullptr) << run->describe();
        EXPECT_NE(run->find("netCoreEnd", {{"cores", "0"}}, lost), nullptr) << run->describe();
    }
}

}  // namespace

namespace {

TEST(Online, AHostKilledInTheRaceLeavesTheJoinerToFinishToldTheWinnerAndBackInTheBrowser)
{
    Game dir;
    servicestest::BackEndProcess server{(dir.dir().parent_path() / "backend.db").string()};
    ASSERT_TRUE(server.Start());
    Game& host = dir;
    Game joiner;
    host.writeSettings(settingsFor(server));
    joiner.writeSettings(settingsFor(server));
    host.start(toOnlineMain("hosta") + hostMatch("main", "") + hostToRace + toRace + scenario::fuelCarToTheGreen +
                   scenario::fuelCarRunToAStop,
               {.frames = 20000});
    joiner.start(toOnlineMain("joinb") + joinMatch + toRace + lateToTheGreen() + scenario::fuelCarRunToAStop + R"(
wait slip lane=1 within 120s     # the results, with the other's column filled
+60 Return          # the box
+60 Return          # continue
wait pageReady set=onlineMain id=ABDE5D within 600
quit
)",
                 {.frames = 20000});
    // Both cars launched, then the host's game is gone.
    ASSERT_TRUE(joiner.waitFor("tree", {{"state", "green"}}, 240)) << joiner.finish(5).describe();
    host.kill();

    const Outcome joined = joiner.finish(300);
    ASSERT_TRUE(joined.completed()) << joined.describe();
    const Event* lost = joined.find("netOpponentLost", {{"hosting", "0"}});
    ASSERT_NE(lost, nullptr) << joined.describe();
    // Told as soon as the host was noticed gone (within the session's 5 s
    // time-out: in the joiner's run, the box over the race), that the link
    // was lost; the run goes on to its results.
    EXPECT_EQ(boxesAfter(joined, joined.find("state", {{"value", "2"}})),
              std::vector<std::string>{"Match cancelled.  Connection with other player timed out."})
        << joined.describe();
    const Event* results = joined.find("page", {{"set", "results"}}, lost);
    ASSERT_NE(results, nullptr) << joined.describe();
    // The joiner's own run timed, and the win its own: the host's car
    // counted out.
    const Event* own = joined.find("slip", {{"lane", "0"}}, lost);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(field(own, "et"), " - ");
    EXPECT_EQ(field(own, "winner"), "WINNER");
    EXPECT_EQ(field(joined.find("slip", {{"lane", "1"}}, lost), "winner"), "");
    EXPECT_NE(joined.find("board", {{"slot", "1"}, {"state", "13"}}, lost), nullptr) << joined.describe();
    EXPECT_NE(joined.find("page", {{"id", "ABDE5D"}}, results), nullptr);
}

// 150 ms of latency each way and one packet in twenty lost, on everything
// both games send: the race still runs to the same results on both screens.
TEST(Online, ASlowLossyLineStillRacesToTheSameResultsOnBothScreens)
{
    Game dir;
    servicestest::BackEndProcess server{(dir.dir().parent_path() / "backend.db").string()};
    ASSERT_TRUE(server.Start());
    Game& host = dir;
    Game joiner;
    const std::string lossy = "OnlineEmulateLatency=150\nOnlineEmulateLoss=0.05\n";
    host.writeSettings(settingsFor(server) + lossy);
    joiner.writeSettings(settingsFor(server) + lossy);
    // Online the frames run at real pace: a page that does not come ends the
    // script within a minute, not at the last frame.
    host.start(toOnlineMain("hosta") + hostMatch("main", "") + hostToRace + toRace + scenario::fuelCarToTheGreen +
                   scenario::fuelCarRunToAStop + resultsContinue +
                   "wait pageReady set=onlinePlay id=ABDE06 within 3000\nquit\n",
               {.frames = 20000});
    // The joiner starts once the match is open, as it always has here: a
    // join over this line three seconds after the match opened once timed
    // out on both sides, not yet explained.
    ASSERT_TRUE(host.waitFor("matchPanel", {{"state", "1"}}, 180));
    joiner.start(toOnlineMain("joinb") + joinMatch + toRace + lateToTheGreen() + scenario::fuelCarRunToAStop +
                     resultsContinue + "wait pageReady set=onlineMain id=ABDE5D within 600\nquit\n",
                 {.frames = 20000});
    const Outcome joined = joiner.finish(400);
    const Outcome hosted = host.finish(120);
    ASSERT_TRUE(hosted.completed()) << hosted.describe() << "\n--- the joiner:\n" << joined.describe();
    ASSERT_TRUE(joined.completed()) << joined.describe() << "\n--- the host:\n" << hosted.describe();
    // Each raced against the other's car, and kept it to the end.
    for (const Outcome* run : {&hosted, &joined}) {
        EXPECT_NE(run->find("netRace", {{"remote", "4"}}), nullptr) << run->describe();
        EXPECT_EQ(run->find("netOpponentLost"), nullptr) << run->describe();
    }
    for (const char* name : {"et", "speed", "rt", "winner"}) {
        EXPECT_EQ(field(hosted.find("slip", {{"lane", "0"}}), name), field(joined.find("slip", {{"lane", "1"}}), name))
            << name << "\n" << hosted.describe() << joined.describe();
        EXPECT_EQ(field(joined.find("slip", {{"lane", "0"}}), name), field(hosted.find("slip", {{"lane", "1"}}), name))
            << name;
    }
    EXPECT_EQ(field(hosted.find("slip", {{"lane", "0"}}), "winner"), "WINNER");
    for (const Outcome* run : {&hosted, &joined}) {
        EXPECT_EQ(count(run->debugText(), "reporting Final Stats"), 2) << run->debugText();
        EXPECT_EQ(boxesAfter(*run, run->find("state", {{"value", "2"}})), std::vector<std::string>{})
            << run->describe();
        // A quiet terminal, loss and all: the layer's warnings go to the
        // debugger output.
        EXPECT_EQ(run->output, "") << "stdout and stderr";
    }
}

// The joiner's frames at 30 a second, the host's at 60: the race on its
// steps runs the same on both, and both screens show the same slips. The
// host's race falls behind at the tree (its tree comes down 12 s late, as on
// a loaded machine): the joiner has run and passed its finish before the
// host's green, which still comes.
TEST(Online, TwoGamesAt30And60FramesASecondRaceToTheSameSlips)
{
    Game dir;
    servicestest::BackEndProcess server{(dir.dir().parent_path() / "backend.db").string()};
    ASSERT_TRUE(server.Start());
    Game& host = dir;
    Game joiner;
    host.writeSettings(settingsFor(server));
    joiner.writeSettings(settingsFor(server));
    host.start(toOnlineMain("hosta") + hostMatch("main", "") + hostToRace + toRace + scenario::fuelCarToTheGreen +
                   scenario::fuelCarRunToAStop + resultsContinue +
                   "wait pageReady set=onlinePlay id=ABDE06 within 3000\nquit\n",
               {.frames = 20000, .extra = {"--virtual-fps", "60"}, .environment = {"ZEPT_TEST_TREE_LATE_MS=12000"}});
    joiner.start(toOnlineMain("joinb") + joinMatch + toRace + lateToTheGreen() + scenario::fuelCarRunToAStop +
                     resultsContinue + "wait pageReady set=onlineMain id=ABDE5D within 600\nquit\n",
                 {.frames = 20000, .extra = {"--virtual-fps", "30"}});
    const Outcome joined = joiner.finish(400);
    const Outcome hosted = host.finish(120);
    ASSERT_TRUE(hosted.completed()) << hosted.describe() << "\n--- the joiner:\n" << joined.describe();
    ASSERT_TRUE(joined.completed()) << joined.describe() << "\n--- the host:\n" << hosted.describe();
    EXPECT_NE(hosted.find("start", {{"virtualFps", "60"}}), nullptr) << hosted.describe();
    EXPECT_NE(joined.find("start", {{"virtualFps", "30"}}), nullptr) << joined.describe();
    // The host saw the other car past its finish before its own ambers.
    const Event* otherPast = hosted.find("carSample", {{"lane", "1"}, {"phase", "12"}});
    const Event* ambers = hosted.find("tree", {{"state", "amber"}});
    ASSERT_NE(otherPast, nullptr) << hosted.describe();
    ASSERT_NE(ambers, nullptr) << hosted.describe();
    EXPECT_LT(otherPast, ambers) << hosted.describe();
    for (const Outcome* run : {&hosted, &joined}) {
        EXPECT_NE(run->find("netRace", {{"remote", "4"}}), nullptr) << run->describe();
        EXPECT_EQ(run->find("netOpponentLost"), nullptr) << run->describe();
    }
    for (const char* name : {"et", "speed", "rt", "winner", "ft60", "ft330", "ft660", "ft1000"}) {
        EXPECT_EQ(field(hosted.find("slip", {{"lane", "0"}}), name), field(joined.find("slip", {{"lane", "1"}}), name))
            << name << "\n" << hosted.describe() << joined.describe();
        EXPECT_EQ(field(joined.find("slip", {{"lane", "0"}}), name), field(hosted.find("slip", {{"lane", "1"}}), name))
            << name;
    }
    // Each a full run: times on both slips.
    EXPECT_NE(field(hosted.find("slip", {{"lane", "0"}}), "et"), " - ") << hosted.describe();
    EXPECT_NE(field(hosted.find("slip", {{"lane", "1"}}), "et"), " - ") << hosted.describe();
}

}  // namespace

namespace {

// A loopback UDP port free at the moment, for a game's own socket.
std::uint16_t freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

// Two games and the back end, each game behind its own home router: all it
// sends leaves through its router, and each reaches the other's outside port
// only through its own router.
struct BehindRouters {
    using NatRouter = objdup_test::NatRouter;

    BehindRouters(NatRouter::Filtering hostFiltering, NatRouter::Filtering joinerFiltering)
        : server{(host.dir().parent_path() / "backend.db").string()}
    {
        hostPort = freeUdpPort();
        joinerPort = freeUdpPort();
        while (joinerPort == hostPort)
            joinerPort = freeUdpPort();
        if (!server.Start() || hostPort == 0 || joinerPort == 0)
            return;
        hostRouter = std::make_unique<NatRouter>(hostPort, hostFiltering);
        joinerRouter = std::make_unique<NatRouter>(joinerPort, joinerFiltering);
        if (!hostRouter->IsReady() || !joinerRouter->IsReady())
            return;
        const std::uint16_t hostGate = hostRouter->InsidePairFor(server.AuthPort());
        const std::uint16_t joinerGate = joinerRouter->InsidePairFor(server.AuthPort());
        if (hostGate == 0 || joinerGate == 0)
            return;
        host.writeSettings(settings(hostGate, hostPort));
        joiner.writeSettings(settings(joinerGate, joinerPort));
        const std::uint16_t joinerOutside = joinerRouter->GetOutsidePort();
        const std::uint16_t hostOutside = hostRouter->GetOutsidePort();
        hostOptions.frames = 20000;
        hostOptions.environment = routed(joinerOutside, hostRouter->InsidePortFor(joinerOutside), joinerPort);
        joinerOptions.frames = 20000;
        joinerOptions.environment = routed(hostOutside, joinerRouter->InsidePortFor(hostOutside), hostPort);
        ready = true;
    }

    static std::string settings(std::uint16_t gate, std::uint16_t port)
    {
        return "[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=0\nOnlineHost=127.0.0.1:" + std::to_string(gate) +
               "\nOnlineLocalPort=" + std::to_string(port) + "\n";
    }

    // Nothing else but through the router: the other's inside port and the
    // back end's own ports are not out there.
    std::vector<std::string> routed(std::uint16_t outside, std::uint16_t inside, std::uint16_t otherInside) const
    {
        std::string routes = std::to_string(outside) + ">" + std::to_string(inside);
        for (unsigned port : {unsigned(otherInside), unsigned(server.AuthPort()), server.AuthPort() + 1u})
            routes += "," + std::to_string(port) + ">0";
        std::vector<std::string> environment{std::string("LD_PRELOAD=") + ZEPT_HOME_ROUTES_LIBRARY,
                                             "ZEPT_HOME_ROUTES=" + routes};
        // The sanitizer runtime comes after the preloaded routes.
        if (scenario::sanitized())
            environment.push_back(
                "ASAN_OPTIONS=intercept_tls_get_addr=0:detect_leaks=1:abort_on_error=0:verify_asan_link_order=0");
        return environment;
    }

    Game host;  // keeps the back end's files
    Game joiner;
    servicestest::BackEndProcess server;
    std::uint16_t hostPort = 0;
    std::uint16_t joinerPort = 0;
    std::unique_ptr<NatRouter> hostRouter;
    std::unique_ptr<NatRouter> joinerRouter;
    scenario::Options hostOptions;
    scenario::Options joinerOptions;
    bool ready = false;
};

// Each game behind a port-restricted home router: from outside only those
// it sent to get in. The host's router keeps the joiner's first packets out;
// the joiner's game has the back end carry its probe request, the host's
// game probes back, and the two race to the same results on both screens.
TEST(Online, TwoGamesBehindPortRestrictedRoutersMeetThroughTheBackEndAndRace)
{
    BehindRouters net(objdup_test::NatRouter::PortRestricted, objdup_test::NatRouter::PortRestricted);
    ASSERT_TRUE(net.ready);
    Game& host = net.host;
    Game& joiner = net.joiner;
    const objdup_test::NatRouter& hostRouter = *net.hostRouter;
    const objdup_test::NatRouter& joinerRouter = *net.joinerRouter;
    const scenario::Options& hostOptions = net.hostOptions;
    const scenario::Options& joinerOptions = net.joinerOptions;
    host.start(toOnlineMain("hosta") + hostMatch("main", "") + hostToRace + toRace + scenario::fuelCarToTheGreen +
                   scenario::fuelCarRunToAStop + resultsContinue + "wait pageReady set=onlinePlay id=ABDE06\nquit\n",
               hostOptions);
    joiner.start(toOnlineMain("joinb") + joinMatch + toRace + lateToTheGreen() + scenario::fuelCarRunToAStop +
                     resultsContinue + "wait pageReady set=onlineMain id=ABDE5D within 600\nquit\n",
                 joinerOptions);
    const Outcome joined = joiner.finish(400);
    const Outcome hosted = host.finish(120);
    ASSERT_TRUE(hosted.completed()) << hosted.describe() << "\n--- the joiner:\n" << joined.describe();
    ASSERT_TRUE(joined.completed()) << joined.describe() << "\n--- the host:\n" << hosted.describe();
    for (const char* name : {"et", "speed", "rt", "winner"}) {
        EXPECT_EQ(field(hosted.find("slip", {{"lane", "0"}}), name), field(joined.find("slip", {{"lane", "1"}}), name))
            << name << "\n" << hosted.describe() << joined.describe();
        EXPECT_EQ(field(joined.find("slip", {{"lane", "0"}}), name), field(hosted.find("slip", {{"lane", "1"}}), name))
            << name;
    }
    // The race itself went through both routers (the back end's share is a
    // few hundred datagrams). Whether the host's router had to keep out the
    // joiner's first datagrams depends on which left first, the joiner's or
    // the host's probe of it: both orders happen on a busy machine.
    EXPECT_GT(hostRouter.GetForwarded(), 2000u);
    EXPECT_GT(joinerRouter.GetForwarded(), 2000u);
    std::cout << "the host's router kept out " << hostRouter.GetDropped() << " datagrams\n";
    for (const Outcome* run : {&hosted, &joined}) {
        EXPECT_EQ(run->sanitizerReport(), "");
        EXPECT_EQ(scenario::coreTeardownReport(*run), "") << run->describe();
    }
}

}  // namespace

namespace {

// A joiner behind a symmetric router and a host behind a port-restricted
// one: the port the back end saw is of no use to the host, and the host's
// router keeps out every other. The join fails in its own time, the player
// is told, and the browser searches again.
TEST(Online, AJoinThatNoRouteCanReachFailsAndThePlayerIsTold)
{
    BehindRouters net(objdup_test::NatRouter::PortRestricted, objdup_test::NatRouter::Symmetric);
    ASSERT_TRUE(net.ready);
    std::string joinFails = joinMatch;
    const std::string joined = "wait netJoin\n";
    joinFails.erase(joinFails.find(joined));
    joinFails += "wait msgbox kind=1 within 300s\n+10 Return\nwait netBrowser within 30s\nquit\n";
    net.host.start(toOnlineMain("hosta") + hostMatch("main", "") + "+19000 Escape\nquit\n", net.hostOptions);
    net.joiner.start(toOnlineMain("joinb") + joinFails, net.joinerOptions);
    const Outcome run = net.joiner.finish(400);
    net.host.kill();
    ASSERT_TRUE(run.completed()) << run.describe();
    EXPECT_EQ(run.find("netJoin"), nullptr) << run.describe();
    const Event* told = run.find("msgbox", {{"kind", "1"}}, run.find("netBrowser", {{"matches", "1"}}));
    ASSERT_NE(told, nullptr) << run.describe();
    EXPECT_EQ(field(told, "text"), "Unable to join match.");
    EXPECT_NE(run.find("netBrowser", {}, told), nullptr) << run.describe();
    EXPECT_GT(net.hostRouter->GetDropped(), 0u);
    EXPECT_EQ(run.sanitizerReport(), "");
    EXPECT_EQ(scenario::coreTeardownReport(run), "") << run.describe();
}

}  // namespace

namespace {

// The hosting page with its name typed and its conditions held, and the
// match panel waiting for a challenger: "back" on the one, the introduction
// and the status on the other.
TEST(Online, TheHostingPageAndTheMatchPanelAsTheHostSeesThem)
{
    Game host;
    servicestest::BackEndProcess server{(host.dir().parent_path() / "backend.db").string()};
    ASSERT_TRUE(server.Start());
    host.writeSettings(settingsFor(server));
    // The introduction creeps up from the foot of its box: well in view
    // after twenty seconds.
    const Outcome run = host.run(
        toOnlineMain("hosta") + hostMatch("main", "online_hosting.png") + "+1200 screenshot online_panel.png\nquit\n",
        {.frames = 20000});
    ASSERT_TRUE(run.completed()) << run.describe();
    EXPECT_EQ(run.find("matchPanel", {{"state", "3"}}), nullptr) << run.describe();
    // What the program said of each picture, for a picture not there.
    std::string taken;
    for (const Event* shot : run.all("screenshot"))
        taken += field(shot, "path") + " ok=" + field(shot, "ok") + " " + field(shot, "reason") + "\n";
    for (const char* picture : {"online_hosting", "online_panel"}) {
        unsigned width = 0, height = 0;
        std::vector<std::uint8_t> rgba;
        std::string why;
        ASSERT_TRUE(pngReadRgba(host.file(std::string(picture) + ".png").string(), width, height, rgba, &why))
            << why << "\npictures taken:\n" << taken << run.describe();
        EXPECT_TRUE(matchesGolden(std::string("page_") + picture + "_640", width, height, rgba, 6, width * height / 2000));
    }
}

// The back end lost while the host is on its match's track page (back
// there after a race, or about to host): online play ends with the player
// told and in the main menu; the focused track is not raced offline against
// the computer.
TEST(Online, ABackEndLostOnTheTrackPageEndsOnlinePlayWithoutAnOfflineRace)
{
    Game host;
    servicestest::BackEndProcess server{(host.dir().parent_path() / "backend.db").string()};
    ASSERT_TRUE(server.Start());
    host.writeSettings(settingsFor(server));
    host.start(toOnlineMain("hosta") + toHostTrack("main") + "wait pageReady set=onlinePlay id=ABDE06\n" + lostBackEnd,
               {.frames = 20000});
    ASSERT_TRUE(host.waitFor("pageReady", {{"set", "onlinePlay"}, {"id", "ABDE06"}}, 180)) << host.finish(5).describe();
    server.Kill();

    const Outcome run = host.finish(300);
    ASSERT_TRUE(run.completed()) << run.describe();
    const Event* lost = run.find("netLobbyLost");
    ASSERT_NE(lost, nullptr) << run.describe();
    EXPECT_EQ(boxesAfter(run, lost), std::vector<std::string>{"Connection to ZEPT Online was lost."}) << run.describe();
    // The next level is the front end's, in the main set: no car comes out.
    const Event* load = run.find("levelLoad", {}, lost);
    ASSERT_NE(load, nullptr) << run.describe();
    EXPECT_EQ(field(load, "level"), "0") << run.describe();
    EXPECT_EQ(field(load, "mode"), "0") << run.describe();
    EXPECT_EQ(run.find("car", {}, lost), nullptr) << run.describe();
    EXPECT_NE(run.find("menuSet", {{"name", "main"}}, lost), nullptr) << run.describe();
    // The player quits. The logout the lost back end left running either
    // ended already, and the core went with the lobby's end, or lets the
    // network go on its own thread and the exit ends what it let go: no core
    // is left alive either way, and the exit is clean.
    const Event* end = run.find("netCoreEnd", {}, lost);
    ASSERT_NE(end, nullptr) << run.describe();
    if (field(end, "left") == "1") {
        EXPECT_EQ(field(end, "ended"), "1") << run.describe();
    } else {
        EXPECT_EQ(field(end, "left"), "0") << run.describe();
    }
    EXPECT_EQ(field(end, "cores"), "0") << run.describe();
    EXPECT_NE(run.find("exit", {{"code", "0"}}, end), nullptr) << run.describe();
}

}  // namespace
