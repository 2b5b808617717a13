// The back end lost while two players play: each told within seconds, where
// they are, and taken where they can go on; the race's result kept and sent
// when the back end is back. Two matches side by side, each with its own back
// end:
// - A: the back end killed in the burnout and started again 20 s later (the
//   same file and ports). Both finish the race; their results pages say the
//   result is kept; the host logs in again in the same run, the joiner after
//   its game has been quit and started again; each kept report goes at that
//   login, and the race is booked once. Then both sit in the match browser
//   and the back end is killed for good.
// - B: the back end killed on the results page (the result recorded) and
//   started again at once; both log in again, meet on the match panel, and
//   the back end is killed there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scenarios/key_driving.h"
#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"

namespace {

using scenario::Game;
using scenario::Outcome;
using scenario::boxesAfter;
using scenario::field;
using Clock = std::chrono::steady_clock;

constexpr const char* lostWords = "Connection to ZEPT Online was lost.";
constexpr const char* linkLostWords = "Match cancelled.  Connection with other player timed out.";
constexpr const char* keptWords = "Result kept: it will be sent when ZEPT Online is back.";
constexpr const char* recordedWords = "Result recorded on ZEPT Online.";
// Told within this long of the kill, wherever the player is; a game that
// measured a slow line gives the back end the line's own limit (at most
// 15 s), and tells it within two seconds of that.
constexpr double toldWithinSeconds = 10.0;
constexpr double lineLimitCeilingSeconds = 15.0;
constexpr double toldAfterTheLimitSeconds = 2.0;

std::vector<std::vector<std::int64_t>> query(const std::string& database, const std::string& sql)
{
    return scenario::storeRows(database, sql);
}

int logged(const Game& game, const std::string& kind, const scenario::Fields& fields = {})
{
    return scenario::loggedCount(game, kind, fields);
}

using BackEnd = scenario::RestartableBackEnd;

struct Match {
    Game host;
    Game joiner;
    BackEnd server{(host.dir().parent_path() / "backend.db").string()};

    bool start()
    {
        if (!server.start())
            return false;
        host.writeSettings(server.settings());
        joiner.writeSettings(server.settings());
        return true;
    }
};

// The main menu, the box of the lost back end answered, to the online main
// menu logged in again as an account made before.
std::string loginAgain(const std::string& user)
{
    return "+10 Return\nwait pageReady set=main id=ABDE23\n" + std::string(scenario::racePageToLogin) +
           scenario::anotherLogin(user, "pw12");
}

// The online main menu to the match browser, its first search ended.
const char* const toBrowser = R"(+10 Return          # play: the browser
wait pageReady set=main id=ABDE5D within 600
wait netBrowser within 150s
)";

// Told of the lost back end off the race: back in the main menu, where the
// box takes the first Return.
const char* const toldOffTheRace = R"(
wait netLobbyLost within 300s
wait pageReady set=main id=ABDE00 within 600
+30 Return          # the box
)";

// The results page of a race the back end was lost in (told over the race):
// its box, then continue, which ends online play. The run's brake is let go
// there: the menus after it take their keys.
const char* const resultsAfterTheLoss = R"(
wait pageReady set=results within 3000
release +1 Down
+60 Return          # the box
+60 Return          # continue: online play ends
wait pageReady set=main id=ABDE00 within 600
)";

// The results page, the back end lost while it shows: the box over it, then
// continue, which ends online play.
const char* const lostOnTheResults = R"(
wait pageReady set=results within 3000
release +1 Down
wait netLobbyLost within 300s
+30 Return          # the box, over the results
+60 Return          # continue: online play ends
wait pageReady set=main id=ABDE00 within 600
)";

// The route to the green with the brake let go later: a slower start.
std::string lateToTheGreen()
{
    std::string route = scenario::fuelCarToTheGreen;
    const std::string release = "release +12 Down";
    route.replace(route.find(release), release.size(), "release +45 Down");
    return route;
}

// The first event of the kind after the n-th (1-based) event of another, or
// null.
const Event* afterNth(const Outcome& run, const std::string& kind, const scenario::Fields& fields, int n,
                      const std::string& afterKind, const scenario::Fields& afterFields = {})
{
    const Event* at = nullptr;
    for (int i = 0; i < n; ++i) {
        at = run.find(afterKind, afterFields, at);
        if (!at)
            return nullptr;
    }
    return run.find(kind, fields, at);
}

// What the results page said of the race's result, in order.
std::vector<std::string> resultLines(const Outcome& run)
{
    std::vector<std::string> lines;
    for (const Event* line : run.all("resultLine"))
        lines.push_back(field(line, "text"));
    return lines;
}

TEST(Online, ABackEndLostIsToldWithinSecondsEverywhereAndARaceItMissedIsBookedWhenItIsBack)
{
    Match a;
    Match b;
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    const std::string race = std::string(scenario::hostToRace) + scenario::toRace + scenario::fuelCarToTheGreen +
                             scenario::fuelCarRunToAStop;
    const std::string lateRace = std::string(scenario::toRace) + lateToTheGreen() + scenario::fuelCarRunToAStop;

    a.host.start(scenario::toOnlineMain("hosta") + scenario::hostMatch("main", "") + race + resultsAfterTheLoss +
                     loginAgain("hosta") + toBrowser + toldOffTheRace + "+30 quit\n",
                 {.frames = 60000});
    b.host.start(scenario::toOnlineMain("hostb") + scenario::hostMatch("main", "") + race + lostOnTheResults +
                     loginAgain("hostb") + scenario::hostMatch("main", "", false, true) +
                     "wait matchPanel state=5 within 667s\n" + toldOffTheRace + "+30 quit\n",
                 {.frames = 60000});
    a.joiner.start(scenario::toOnlineMain("joina") + scenario::joinMatch + lateRace + resultsAfterTheLoss + "+30 quit\n",
                   {.frames = 60000});
    // The joiner's class and car stay chosen: after its login the browser,
    // refreshed until the host's new match is listed (the last search is
    // the browser's own, this time), then joined.
    b.joiner.start(scenario::toOnlineMain("joinb") + scenario::joinMatch + lateRace + lostOnTheResults +
                       loginAgain("joinb") + toBrowser + R"(
+120 R until netBrowser matches=1 within 30000
+20 Down
+10 J
wait netJoin within 150s
wait matchPanel within 150s
)" + toldOffTheRace + "+30 quit\n",
                   {.frames = 60000});

    // Each kill: when, and who must be told (with how many times each had
    // been told before).
    struct Kill {
        Clock::time_point at;
        std::vector<std::pair<Game*, int>> told;
        std::vector<int> lossesBefore;  // each game's netBackEndLost so far
        std::vector<double> seconds;
    };
    std::vector<Kill> kills;
    auto killNow = [&](BackEnd& server, std::vector<Game*> games) {
        server.kill();
        Kill kill{Clock::now(), {}, {}, {}};
        for (Game* game : games) {
            kill.told.emplace_back(game, logged(*game, "netLobbyLost"));
            kill.lossesBefore.push_back(logged(*game, "netBackEndLost"));
        }
        kills.push_back(std::move(kill));
    };

    // The joiner of A is quit and started again in between: the run of its
    // game that logs in again.
    const std::string joinerAgain = R"(
wait pageReady set=main id=ABDE09
+10 Return
wait pageReady set=main id=ABDE00
)" + loginAgain("joina") + toBrowser + toldOffTheRace + "+30 quit\n";

    // The steps of each match, taken in order as their moment comes.
    struct Step {
        const char* name;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    int loginPagesAtKill = 0;
    int hostBrowsed = 0;
    int panelsB[2] = {};
    Outcome joinerRunOne;
    std::vector<Step> stepsA = {
        {"A: killed in the burnout, both provisional reports answered",
         [&] {
             return logged(a.host, "prompt", {{"lane", "0"}, {"id", "BURNOUT_STRAIGHT"}}) > 0 &&
                    logged(a.host, "netReport", {{"final", "0"}, {"end", "answered"}}) > 0 &&
                    logged(a.joiner, "netReport", {{"final", "0"}, {"end", "answered"}}) > 0;
         },
         [&] {
             loginPagesAtKill = logged(a.host, "pageReady", {{"id", "ABDE5A"}});
             hostBrowsed = logged(a.host, "netBrowser");
             killNow(a.server, {&a.host, &a.joiner});
         }},
        {"A: started again 20 s later",
         [&] { return scenario::secondsSince(kills.front().at) >= 20.0; },
         [&] {
             // Online frames keep real pace: no player has come back to the
             // login page yet, however the race ran.
             EXPECT_EQ(logged(a.host, "pageReady", {{"id", "ABDE5A"}}), loginPagesAtKill);
             ASSERT_TRUE(a.server.startAgain());
         }},
        {"A: the joiner's game quit, and started again",
         [&] { return logged(a.joiner, "pageReady", {{"set", "main"}, {"id", "ABDE00"}}) > 1; },
         [&] {
             joinerRunOne = a.joiner.finish(120);
             a.joiner.start(joinerAgain, {.frames = 60000});
         }},
        {"A: both reports sent again and both players in the browser: killed for good",
         [&] {
             return logged(a.host, "netReport", {{"final", "1"}, {"end", "recorded"}}) > 0 &&
                    logged(a.joiner, "netReport", {{"final", "1"}, {"end", "recorded"}}) > 0 &&
                    logged(a.host, "netBrowser") > hostBrowsed && logged(a.joiner, "netBrowser") > 0;
         },
         [&] { killNow(a.server, {&a.host, &a.joiner}); }},
    };
    std::vector<Step> stepsB = {
        {"B: killed on the results page and started again at once",
         [&] {
             return logged(b.host, "pageReady", {{"set", "results"}}) > 0 &&
                    logged(b.joiner, "pageReady", {{"set", "results"}}) > 0;
         },
         [&] {
             panelsB[0] = logged(b.host, "matchPanel", {{"state", "5"}});
             panelsB[1] = logged(b.joiner, "matchPanel", {{"state", "10"}});
             killNow(b.server, {&b.host, &b.joiner});
             ASSERT_TRUE(b.server.startAgain());
         }},
        {"B: both on the match panel: killed for good",
         [&] {
             return logged(b.host, "matchPanel", {{"state", "5"}}) > panelsB[0] &&
                    logged(b.joiner, "matchPanel", {{"state", "10"}}) > panelsB[1];
         },
         [&] { killNow(b.server, {&b.host, &b.joiner}); }},
    };

    std::size_t nextA = 0, nextB = 0;
    const Clock::time_point begun = Clock::now();
    auto allTold = [&] {
        for (const Kill& kill : kills)
            if (kill.seconds.size() < kill.told.size())
                return false;
        return true;
    };
    while (nextA < stepsA.size() || nextB < stepsB.size() || !allTold()) {
        for (auto [steps, next] : {std::pair{&stepsA, &nextA}, std::pair{&stepsB, &nextB}}) {
            if (*next < steps->size() && (*steps)[*next].ready()) {
                std::cout << (*steps)[*next].name << " (" << scenario::secondsSince(begun) << " s)\n";
                (*steps)[*next].act();
                ++*next;
            }
        }
        // Each player told of each kill: how long after it.
        for (Kill& kill : kills)
            for (std::size_t i = kill.seconds.size(); i < kill.told.size(); ++i) {
                if (logged(*kill.told[i].first, "netLobbyLost") <= kill.told[i].second)
                    break;
                kill.seconds.push_back(scenario::secondsSince(kill.at));
            }
        ASSERT_LT(scenario::secondsSince(begun), scenario::sanitized() ? 1800.0 : 800.0)
            << "waiting for A: " << (nextA < stepsA.size() ? stepsA[nextA].name : "the told")
            << "; B: " << (nextB < stepsB.size() ? stepsB[nextB].name : "the told") << "\n"
            << a.host.finish(5).describe() << a.joiner.finish(5).describe() << b.host.finish(5).describe()
            << b.joiner.finish(5).describe();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const Kill& kill : kills)
        for (std::size_t i = 0; i < kill.seconds.size(); ++i) {
            // The game's own word of the silence it judged the loss by.
            const std::vector<Event> events = kill.told[i].first->eventsSoFar();
            int losses = 0;
            double limit = -1.0;
            for (const Event& event : events)
                if (event.kind == "netBackEndLost" && losses++ == kill.lossesBefore[i]) {
                    const std::string ms = field(&event, "limitMs");
                    limit = ms.empty() ? -1.0 : std::stod(ms) / 1000.0;
                    std::cout << "lost: " << field(&event, "reason") << " after " << field(&event, "waitedMs")
                              << " ms of " << field(&event, "limitMs") << ", heard " << field(&event, "heardMs")
                              << " ms before\n";
                }
            const double seconds = kill.seconds[i];
            std::cout << "told " << seconds << " s after a kill\n";
            EXPECT_LT(seconds, std::max(toldWithinSeconds, limit + toldAfterTheLimitSeconds));
            EXPECT_LE(limit, lineLimitCeilingSeconds);
        }

    const Outcome& joinerFirstRun = joinerRunOne;
    const Outcome hostA = a.host.finish(300);
    const Outcome joinerA = a.joiner.finish(300);
    const Outcome hostB = b.host.finish(300);
    const Outcome joinerB = b.joiner.finish(300);
    for (const Outcome* run : {&hostA, &joinerFirstRun, &joinerA, &hostB, &joinerB}) {
        EXPECT_TRUE(run->completed()) << run->describe();
        EXPECT_EQ(run->sanitizerReport(), "");
        EXPECT_EQ(scenario::coreTeardownReport(*run), "") << run->describe();
    }

    // A: told over the race (before its results), once, and after the race
    // left in the main menu; the results page said the result was kept.
    for (const Outcome* run : {&hostA, &joinerFirstRun}) {
        const Event* raced = run->find("state", {{"value", "2"}});
        const Event* results = run->find("pageReady", {{"set", "results"}});
        ASSERT_NE(results, nullptr) << run->describe();
        const Event* lost = run->find("netLobbyLost", {{"inRace", "1"}}, raced);
        ASSERT_NE(lost, nullptr) << run->describe();
        EXPECT_EQ(run->find("pageReady", {{"set", "results"}}, lost), results) << run->describe();
        EXPECT_EQ(resultLines(*run).front(), keptWords) << run->describe();
        EXPECT_NE(run->find("netReport", {{"final", "1"}, {"end", "kept"}}, raced), nullptr) << run->describe();
        EXPECT_NE(run->find("menuSet", {{"name", "main"}}, results), nullptr) << run->describe();
    }
    EXPECT_EQ(boxesAfter(joinerFirstRun, joinerFirstRun.find("state", {{"value", "2"}})),
              std::vector<std::string>{lostWords})
        << joinerFirstRun.describe();
    // The kept report went at the next login: the host's in its own run, the
    // joiner's in the run started again; then both were told in the browser.
    for (const Outcome* run : {&hostA, &joinerA}) {
        const Event* loggedIn = run == &hostA ? afterNth(*run, "pageReady", {{"id", "ABDE5C"}}, 1, "netLobbyLost")
                                              : run->find("pageReady", {{"id", "ABDE5C"}});
        ASSERT_NE(loggedIn, nullptr) << run->describe();
        EXPECT_NE(run->find("netReportKept", {{"ok", "1"}}), nullptr) << run->describe();
        const Event* sent = run->find("netReport", {{"final", "1"}, {"end", "recorded"}});
        ASSERT_NE(sent, nullptr) << run->describe();
        const Event* browsing = run->find("pageReady", {{"id", "ABDE5D"}}, sent);
        ASSERT_NE(browsing, nullptr) << run->describe();
        EXPECT_EQ(boxesAfter(*run, browsing), std::vector<std::string>{lostWords}) << run->describe();
        EXPECT_NE(run->find("pageReady", {{"set", "main"}, {"id", "ABDE00"}}, run->find("netLobbyLost", {}, browsing)),
                  nullptr)
            << run->describe();
    }
    // Nothing left kept: the answers ended both.
    for (Game* game : {&a.host, &a.joiner}) {
        const std::filesystem::path kept = game->dir() / "SavedGames" / "Reports";
        std::vector<std::string> left;
        if (std::filesystem::exists(kept))
            for (const auto& entry : std::filesystem::directory_iterator(kept))
                left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << left.front();
    }
    // The race booked once, as both reports have it. Which kept report
    // reaches the back end first is the two games' race to log in again: the
    // winner's alone waits for the other's, and the two are booked on their
    // agreement (1); the loser's alone concedes and is booked at once (4).
    const std::string gathering = field(hostA.find("netReport", {{"final", "1"}}), "gathering");
    ASSERT_FALSE(gathering.empty());
    EXPECT_EQ(gathering, field(joinerA.find("netReport", {{"final", "1"}, {"end", "recorded"}}), "gathering"));
    const auto outcome = query(a.server.database(), "SELECT outcome FROM races WHERE gathering = " + gathering);
    EXPECT_TRUE(outcome == (std::vector<std::vector<std::int64_t>>{{1}}) ||
                outcome == (std::vector<std::vector<std::int64_t>>{{4}}))
        << ::testing::PrintToString(outcome);
    // The host's win, the joiner's loss (the two games made their accounts
    // at once: either may be first).
    const std::int64_t hostPid = scenario::accountPid(a.server.database(), "hosta");
    const std::int64_t joinerPid = scenario::accountPid(a.server.database(), "joina");
    ASSERT_NE(hostPid, 0);
    ASSERT_NE(joinerPid, 0);
    const auto booked = query(a.server.database(), "SELECT subject, v0, v1 FROM reports WHERE gathering = " + gathering +
                                                       " ORDER BY subject = " + std::to_string(joinerPid));
    EXPECT_EQ(booked, (std::vector<std::vector<std::int64_t>>{{hostPid, 1, 0}, {joinerPid, 0, 1}}));

    // B: the result recorded before the kill; told over the results, then in
    // the main menu; told on the match panel, then in the main menu.
    for (const Outcome* run : {&hostB, &joinerB}) {
        const Event* results = run->find("pageReady", {{"set", "results"}});
        ASSERT_NE(results, nullptr) << run->describe();
        EXPECT_EQ(resultLines(*run).back(), recordedWords) << run->describe();
        const Event* lost = run->find("netLobbyLost", {{"inRace", "1"}}, results);
        ASSERT_NE(lost, nullptr) << run->describe();
        // Still on the results when told.
        EXPECT_NE(run->find("page", {{"set", "results"}, {"index", "2"}}, lost), nullptr) << run->describe();
        EXPECT_NE(run->find("menuSet", {{"name", "main"}}, lost), nullptr) << run->describe();
        const Event* panel = afterNth(*run, "matchPanel", {}, 1, "netLobbyLost");
        ASSERT_NE(panel, nullptr) << run->describe();
        const Event* lostOnPanel = run->find("netLobbyLost", {{"inRace", "0"}}, panel);
        ASSERT_NE(lostOnPanel, nullptr) << run->describe();
        // Told once; the other player, told as soon, may have left the match
        // first, and the panel says so too: as a lost link, never as a
        // player's own cancel or leave.
        const std::vector<std::string> boxes = boxesAfter(*run, panel);
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), lostWords), 1) << run->describe();
        EXPECT_LE(boxes.size(), 2u) << run->describe();
        for (const std::string& box : boxes)
            EXPECT_TRUE(box == lostWords || box == linkLostWords) << box << "\n" << run->describe();
        EXPECT_NE(run->find("pageReady", {{"set", "main"}, {"id", "ABDE00"}}, lostOnPanel), nullptr)
            << run->describe();
    }
}

}  // namespace
