// Online results decided by what both games saw, with two real games and the
// real back end:
// - the winner's game killed (SIGKILL) 50 ms, 0.3 s and 1 s after its car
//   crossed the line, while the other's was still racing: three matches in
//   a row against one back end, the survivor hosting each. The survivor's
//   page names the true winner, and the back end books the win, and the
//   winner's times, to the winner;
// - the loser's kept report (the back end killed while it raced) edited
//   before it is sent, its own reaction and elapsed time made faster and its
//   sum made again: the edited times are not booked, and the loser's game,
//   logged in again, says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "online/match/report_outbox.h"
#include "scenarios/key_driving.h"
#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"
#include "services/backend_process.h"

namespace {

using scenario::Game;
using scenario::Outcome;
using scenario::field;
using scenario::settingsFor;

std::vector<std::vector<std::int64_t>> query(const std::string& database, const std::string& sql)
{
    return scenario::storeRows(database, sql);
}

float floatOfBits(std::int64_t bits)
{
    const auto word = static_cast<std::uint32_t>(bits);
    float value = 0.0f;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

std::uint32_t bitsOf(float value)
{
    std::uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// A slip's time ("5.056s") in seconds.
double seconds(const Event* slip, const char* name)
{
    const std::string text = field(slip, name);
    return text.empty() ? -1.0 : std::stod(text);
}

// Online main menu to a match joined as soon as the browser lists one:
// refreshed until it does.
std::string joinWhenListed()
{
    std::string route = scenario::joinMatch;
    const std::string bound = "matches=1 within 300s";
    route.replace(route.find(bound), bound.size(), "matches=1 within 900s");
    return route;
}

// The killed game's rest: it never gets there (and draws nothing meanwhile).
const char* const never = "+200000 quit\n";

// The results page's continue: back on the host's track page, then the
// browser.
const char* const backToTheBrowser = R"(
wait pageReady set=results within 3000
+60 Return          # continue
wait pageReady set=onlinePlay id=ABDE06 within 3000
+30 Escape          # back: the browser
wait pageReady set=onlineMain id=ABDE5D within 3000
wait netBrowser within 150s
)";

// The n-th (0-based) event of a kind with the fields, or null.
const Event* nth(const Outcome& run, const std::string& kind, const scenario::Fields& fields, int n)
{
    const Event* at = nullptr;
    for (int i = 0; i <= n; ++i)
        if (!(at = run.find(kind, fields, at)))
            return nullptr;
    return at;
}

// The survivor's races as its log tells them: its own car's records and
// phases, each race's start and the other's car leaving, a line each.
std::string laneZeroOf(const Outcome& run)
{
    std::vector<const Event*> events;
    for (const char* kind : {"car", "phase", "netRace", "netOpponentLeft"})
        for (const Event* event : run.all(kind))
            if (field(event, "lane") == "0" || event->kind == "netRace" || event->kind == "netOpponentLeft")
                events.push_back(event);
    std::sort(events.begin(), events.end(), [](const Event* a, const Event* b) { return a->sequence < b->sequence; });
    std::string text;
    for (const Event* event : events) {
        text += std::to_string(event->frame) + " " + event->kind;
        for (const auto& f : event->fields)
            text += " " + f.key + "=" + f.value;
        text += "\n";
    }
    return text;
}

TEST(Online, AWinnerWhoseGameDiesJustAfterItsFinishIsBookedTheWinAndItsTimes)
{
    Game loser;
    const std::string database = (loser.dir().parent_path() / "backend.db").string();
    servicestest::BackEndProcess server{database, {"--accounts-per-address", "10"}};
    ASSERT_TRUE(server.Start());
    loser.writeSettings(settingsFor(server));

    // The survivor hosts three matches in a row, and in each leaves the line
    // once the winner has crossed and its game is gone: still racing when
    // the winner's game dies, however slowly either game runs.
    std::string script = scenario::toOnlineMain("loser") + scenario::hostMatch("main", "");
    const double killAfter[] = {0.05, 0.3, 1.0};
    const char* winnerNames[] = {"wina", "winb", "winc"};
    for (int race = 0; race < 3; ++race) {
        script += scenario::hostToRace + scenario::toRace + scenario::leaveAfterTheOtherIsGone() + scenario::fuelCarRunToAStop +
                  backToTheBrowser;
        if (race < 2)
            script += scenario::hostMatch("onlineMain", "", true, true);
    }
    script += "+30 quit\n";
    loser.start(script, {.frames = 200000});

    for (int race = 0; race < 3; ++race) {
        SCOPED_TRACE(winnerNames[race]);
        Game winner;
        winner.writeSettings(settingsFor(server));
        winner.start(scenario::toOnlineMain(winnerNames[race]) + joinWhenListed() + scenario::toRace +
                         scenario::fuelCarToTheGreen + "+0-420 Up\n" + never,
                     {.frames = 250000});
        // Launched; then its crossing, read as soon as it is logged.
        ASSERT_TRUE(winner.waitFor("phase", {{"lane", "0"}, {"phase", "11"}}, 900))
            << winner.finish(5).describe() << loser.finish(5).describe();
        ASSERT_TRUE(winner.waitFor("phase", {{"lane", "0"}, {"phase", "12"}}, 60, 2)) << winner.finish(5).describe();
        std::this_thread::sleep_for(std::chrono::duration<double>(killAfter[race]));
        winner.kill();
        const Outcome killed = winner.finish(5);
        EXPECT_EQ(killed.sanitizerReport(), "");
    }
    const Outcome run = loser.finish(600);
    ASSERT_TRUE(run.completed()) << run.describe();
    EXPECT_EQ(run.sanitizerReport(), "");
    EXPECT_EQ(scenario::coreTeardownReport(run), "") << run.describe();
    // A finish, never a lost opponent: no box after any green.
    EXPECT_EQ(run.find("netOpponentLost"), nullptr) << run.describe();

    for (int race = 0; race < 3; ++race) {
        SCOPED_TRACE(winnerNames[race]);
        const Event* raced = nth(run, "netRace", {}, race);
        ASSERT_NE(raced, nullptr) << run.describe();
        // The survivor still racing when the winner's game was gone for it
        // (killed, or on a loaded machine given up a moment before).
        const Event* gone = run.find("netOpponentLeft", {{"finished", "1"}}, raced);
        const Event* crossed = run.find("phase", {{"lane", "0"}, {"phase", "12"}, {"from", "11"}}, raced);
        ASSERT_NE(gone, nullptr) << laneZeroOf(run);
        ASSERT_NE(crossed, nullptr) << laneZeroOf(run);
        EXPECT_LT(gone, crossed) << laneZeroOf(run);
        // The survivor's page: the winner's run timed, and named the winner.
        const Event* own = run.find("slip", {{"lane", "0"}}, raced);
        const Event* theirs = run.find("slip", {{"lane", "1"}}, raced);
        ASSERT_NE(theirs, nullptr) << run.describe();
        EXPECT_EQ(field(theirs, "winner"), "WINNER") << run.describe();
        EXPECT_EQ(field(own, "winner"), "") << run.describe();
        EXPECT_GT(seconds(theirs, "et"), 0.0) << run.describe();
        // Its result recorded on the back end's answer, its own times
        // waiting for the winner's report that never comes.
        const Event* keptFile = run.find("netReportKept", {{"ok", "1"}}, raced);
        ASSERT_NE(keptFile, nullptr) << run.describe();
        const Event* report = run.find("netReport", {{"final", "1"}, {"gathering", field(keptFile, "gathering")}}, raced);
        ASSERT_NE(report, nullptr) << run.describe();
        EXPECT_EQ(field(report, "end"), "recorded") << run.describe();
        const Event* line = run.find("resultLine", {}, report);
        ASSERT_NE(line, nullptr) << run.describe();
        EXPECT_EQ(field(line, "text").rfind("Result recorded on ZEPT Online", 0), 0u) << run.describe();

        // Booked on the survivor's report at once: the win and its times
        // to the winner, as the survivor's game saw them, and counted.
        const std::string gathering = field(report, "gathering");
        const std::int64_t winnerPID = scenario::accountPid(database, winnerNames[race]);
        const std::int64_t loserPID = scenario::accountPid(database, "loser");
        EXPECT_EQ(query(database, "SELECT outcome FROM races WHERE gathering = " + gathering),
                  (std::vector<std::vector<std::int64_t>>{{4}}));
        const auto booked = query(database, "SELECT subject, v0, v1, v7, timed, v3, v4 FROM reports WHERE gathering = " +
                                                gathering + " ORDER BY subject = " + std::to_string(loserPID));
        ASSERT_EQ(booked.size(), 2u);
        EXPECT_EQ(booked[0][0], winnerPID);
        EXPECT_EQ((std::vector<std::int64_t>{booked[0][1], booked[0][2], booked[0][3], booked[0][4]}),
                  (std::vector<std::int64_t>{1, 0, 0, 1}));
        EXPECT_NEAR(floatOfBits(booked[0][5]), seconds(theirs, "rt"), 0.0005);
        EXPECT_NEAR(floatOfBits(booked[0][6]), seconds(theirs, "et"), 0.0005);
        EXPECT_EQ((std::vector<std::int64_t>{booked[1][0], booked[1][1], booked[1][2]}),
                  (std::vector<std::int64_t>{loserPID, 0, 1}));
        // A game that lived past its finish told its own run as it crossed.
        if (killAfter[race] >= 0.3) {
            EXPECT_EQ(query(database, "SELECT COUNT(*) FROM race_reports WHERE gathering = " + gathering +
                                          " AND reporter = " + std::to_string(winnerPID) + " AND final = 2"),
                      (std::vector<std::vector<std::int64_t>>{{2}}));
        }
    }
}

// The player's kept report files.
std::vector<std::filesystem::path> keptReports(const Game& game)
{
    std::vector<std::filesystem::path> files;
    const std::filesystem::path folder = game.dir() / reportOutboxFolder;
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.push_back(entry.path());
    return files;
}

// The title page to the login, as an account made before, in a game
// started again; then its kept report's answer (it may come before the
// online main menu is ready, so nothing between waits for that) and what
// the online main menu says of it.
std::string logInAgain(const std::string& user, const std::string& answer)
{
    std::string login = scenario::anotherLogin(user, "pw12");
    login.erase(login.find("wait pageReady set=main id=ABDE5C"));
    return std::string(scenario::titleToRacePage) + scenario::racePageToLogin + login + "wait netReport final=1 " + answer + "within 300s\nwait keptResultLine within 300s\n+30 quit\n";
}

// The results page, the back end lost before or while it shows: its box
// answered and continue taken, whichever comes first, to the main menu.
const char* const resultsToTheMainMenu = R"(
+60 Return until pageReady set=main id=ABDE00 within 600s
+30 quit
)";
// The winner's results wait for the other's run first (it may be in as the
// page opens, or come later).
const std::string winnerResults = std::string(R"(
wait slip lane=1 within 300s
release +1 Down
)") + resultsToTheMainMenu;
const std::string loserResults = std::string(R"(
wait pageReady set=results within 3000
release +1 Down
)") + resultsToTheMainMenu;

TEST(Online, ALosersKeptReportEditedBeforeItIsSentHasItsTimesNotBookedAndItsGameSaysSo)
{
    Game winner;
    Game loser;
    scenario::RestartableBackEnd server{(winner.dir().parent_path() / "backend.db").string()};
    ASSERT_TRUE(server.start());
    winner.writeSettings(server.settings());
    loser.writeSettings(server.settings());

    // The winner races to a stop and waits on its results for the loser's
    // run. The loser stays on the line, its brake on, until it is told that
    // the back end is lost (killed as the winner crosses the line), then
    // races: both final reports kept.
    winner.start(scenario::toOnlineMain("hostw") + scenario::hostMatch("main", "") + scenario::hostToRace +
                     scenario::toRace + scenario::fuelCarToTheGreen + scenario::fuelCarRunToAStop + winnerResults,
                 {.frames = 60000});
    loser.start(scenario::toOnlineMain("joinl") + scenario::joinMatch + scenario::toRace +
                    scenario::fuelCarToTheBeams + R"(
wait netLobbyLost within 600s
+30 Return          # the box, over the race
release +30 Down
)" + scenario::fuelCarRunToAStop + loserResults,
                {.frames = 60000});
    // The winner's own run reported as it crossed, answered: the back end
    // goes.
    ASSERT_TRUE(winner.waitFor("netReport", {{"final", "2"}, {"end", "recorded"}}, 900))
        << winner.finish(5).describe() << loser.finish(5).describe();
    server.kill();
    const Outcome wonFirst = winner.finish(600);
    const Outcome lostFirst = loser.finish(600);
    for (const Outcome* run : {&wonFirst, &lostFirst}) {
        ASSERT_TRUE(run->completed()) << (run == &wonFirst ? "the winner: " : "the loser: ") << run->describe();
        EXPECT_EQ(run->sanitizerReport(), "");
        EXPECT_NE(run->find("netReport", {{"final", "1"}, {"end", "kept"}}), nullptr) << run->describe();
        EXPECT_NE(run->find("resultLine", {{"text", "Result kept: it will be sent when ZEPT Online is back."}}),
                  nullptr)
            << run->describe();
    }
    const Event* winnerRun = lostFirst.find("slip", {{"lane", "1"}});
    const Event* loserRun = lostFirst.find("slip", {{"lane", "0"}});
    ASSERT_NE(winnerRun, nullptr) << lostFirst.describe();
    EXPECT_EQ(field(winnerRun, "winner"), "WINNER");

    // The loser's kept report edited: its own reaction and elapsed time
    // faster (still a loss), its sum made again.
    const auto kept = keptReports(loser);
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept[0], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    KeptReport report;
    ASSERT_TRUE(ReportOutbox_Decode(bytes.data(), bytes.size(), &report, nullptr));
    ASSERT_EQ(report.records.size(), 2u);
    net::StatsRecord& own = report.records[0].pid == report.owner ? report.records[0] : report.records[1];
    const net::StatsRecord& seen = report.records[0].pid == report.owner ? report.records[1] : report.records[0];
    ASSERT_EQ(own.values[1], 1u) << "a loss";
    const float trueReaction = floatOfBits(own.values[3]), trueElapsed = floatOfBits(own.values[4]);
    const float editedReaction = floatOfBits(seen.values[3]) + 0.5f, editedElapsed = floatOfBits(seen.values[4]) - 0.05f;
    ASSERT_LT(editedReaction, trueReaction);
    ASSERT_LT(editedElapsed, trueElapsed);
    own.values[3] = bitsOf(editedReaction);
    own.values[4] = bitsOf(editedElapsed);
    const std::vector<std::uint8_t> edited = ReportOutbox_Encode(report);
    std::ofstream(kept[0], std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(edited.data()),
                                                                       static_cast<std::streamsize>(edited.size()));

    // The back end back; the winner logs in again (its kept report goes and
    // waits for the loser's), then the loser.
    ASSERT_TRUE(server.startAgain());
    winner.start(logInAgain("hostw", "booking=1 "), {.frames = 60000});
    ASSERT_TRUE(winner.waitFor("netReport", {{"final", "1"}, {"end", "recorded"}}, 600)) << winner.finish(5).describe();
    loser.start(logInAgain("joinl", ""), {.frames = 60000});
    const Outcome lostAgain = loser.finish(600);
    const Outcome wonAgain = winner.finish(600);
    for (const Outcome* run : {&wonAgain, &lostAgain}) {
        ASSERT_TRUE(run->completed()) << run->describe();
        EXPECT_EQ(run->sanitizerReport(), "");
    }
    // Its game says so, where the player is: the result recorded, the
    // times not.
    EXPECT_NE(lostAgain.find("netReport", {{"final", "1"}, {"end", "recorded"}, {"booking", "2"}}), nullptr)
        << lostAgain.describe();
    EXPECT_NE(lostAgain.find("keptResultLine", {{"text", "Earlier race: Result recorded on ZEPT Online; your times "
                                                         "were not confirmed, so not counted."}}),
              nullptr)
        << lostAgain.describe();
    EXPECT_NE(wonAgain.find("keptResultLine", {{"text", "Earlier race: Result recorded on ZEPT Online."}}), nullptr)
        << wonAgain.describe();
    EXPECT_TRUE(keptReports(loser).empty());
    EXPECT_TRUE(keptReports(winner).empty());

    // Booked on both reports: the loss and the win, the winner's times
    // counted, the loser's edited ones not; what the winner's game saw of
    // the loser's run is kept beside them.
    const std::string& database = server.database();
    const std::int64_t winnerPID = scenario::accountPid(database, "hostw"), loserPID = scenario::accountPid(database, "joinl");
    const std::string gathering = std::to_string(report.gatheringId);
    EXPECT_EQ(query(database, "SELECT outcome FROM races WHERE gathering = " + gathering),
              (std::vector<std::vector<std::int64_t>>{{1}}));
    EXPECT_EQ(query(database, "SELECT subject, v0, v1, timed FROM reports WHERE gathering = " + gathering +
                                  " ORDER BY subject = " + std::to_string(loserPID)),
              (std::vector<std::vector<std::int64_t>>{{winnerPID, 1, 0, 1}, {loserPID, 0, 1, 0}}));
    const auto witnessed = query(database, "SELECT v3, v4 FROM race_reports WHERE gathering = " + gathering +
                                               " AND reporter = " + std::to_string(winnerPID) +
                                               " AND subject = " + std::to_string(loserPID));
    ASSERT_EQ(witnessed.size(), 1u);
    EXPECT_NEAR(floatOfBits(witnessed[0][0]), seconds(loserRun, "rt"), 0.0005);
    EXPECT_NEAR(floatOfBits(witnessed[0][1]), seconds(loserRun, "et"), 0.0005);
    EXPECT_EQ(query(database, "SELECT COUNT(*) FROM reports WHERE subject = " + std::to_string(loserPID) +
                                  " AND timed = 1"),
              (std::vector<std::vector<std::int64_t>>{{0}}));
}

}  // namespace
