// A session of two players: two games and a back end, each a real program
// from its start, racing three matches in a row, the host and the joiner
// swapping after each; once straight from the title page, once with the
// title page's demo race shown first on both. Every match races as the
// first did: both runs timed on both screens, the same winner named on
// both, and the class's ranking moved by each race.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scenarios/key_driving.h"
#include "scenarios/online_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::field;
using scenario::Game;
using scenario::Outcome;

constexpr int matches = 3;

// The title page's demo race watched to its results, then the title page
// again, where the scripts that skip it begin.
const char* const watchTheDemo = R"(
wait pageReady set=main id=ABDE09
wait levelLoad mode=0 state=2 within 6000
wait pageReady set=results within 12000
+60 Return          # the demo's results: back to the title page
)";

// The host's side of one match, from its match panel: its start once the
// challenger has joined, the race, the results with both runs in (the
// other's may come after the page); then back in the browser.
std::string hostRaces()
{
    return scenario::hostStartsAfter(60) + scenario::toRace + scenario::fuelCarToTheGreen +
           scenario::fuelCarRunToAStop + R"(
wait slip lane=1 within 120s    # the results with both runs in, as the page opens or later
release +1 Down     # the brake, held long after the stop, let go: the browser's Down is a press of its own
+60 Return until pageReady set=onlinePlay id=ABDE06 within 3000    # continue, once the page takes it
+30 Escape          # back: the browser
wait pageReady set=onlineMain id=ABDE5D within 3000
)";
}

// The joiner's side, from its match panel: a later start, the race, the
// results with both runs in; then back in the browser.
std::string joinerRaces()
{
    std::string late = scenario::fuelCarToTheGreen;
    const std::string release = "release +12 Down";
    late.replace(late.find(release), release.size(), "release +45 Down");
    return scenario::toRace + late + scenario::fuelCarRunToAStop + R"(
wait slip lane=1 within 120s    # the results with both runs in, as the page opens or later
release +1 Down     # the brake, held long after the stop, let go: the browser's Down is a press of its own
+60 Return until pageReady set=onlineMain id=ABDE5D within 3000    # continue, once the page takes it
)";
}

// In the browser: the other's new match found and joined, its panel open.
const char* const joinFromTheBrowser = R"(
wait netBrowser within 150s
+120 R until netBrowser matches=1 within 30000
+20 Down
+30 J until matchPanel state=9 within 60s
)";

// In the browser: a new match hosted in Funny Car with the car of this
// driver, to its panel.
std::string hostFromTheBrowser(int driver)
{
    return "wait netBrowser within 150s\n+30 C until pageReady set=onlineMain id=ABDE49 within 600\n"
           "+30 Down until focus set=onlineMain page=ABDE49 item=111111 within 600\n"
           "+30 Return until pageReady set=onlineMain id=ABDE43 within 600\n"
           "+30 Right until driver lane=0 id=" +
           std::to_string(driver) + " within 600\n+30 Return until menuSet name=onlinePlay within 900\n" +
           scenario::hostFromTrack("");
}

// The slips of each results page a run opened, in order: lane 0 then
// lane 1.
struct Slips {
    const Event* own;
    const Event* other;
};
std::vector<Slips> slipsOf(const Outcome& run)
{
    std::vector<Slips> pages;
    // Those of the matches' races (the demo's come before any), each page's
    // own: none where a page was left before it showed them.
    const Event* first = run.find("netRace");
    const std::vector<const Event*> results = run.all("page", {{"set", "results"}, {"index", "0"}});
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!first || results[i] < first)
            continue;
        const auto onThePage = [&](const char* lane) {
            const Event* slip = run.find("slip", {{"lane", lane}}, results[i]);
            return slip && (i + 1 == results.size() || slip < results[i + 1]) ? slip : nullptr;
        };
        pages.push_back({onThePage("0"), onThePage("1")});
    }
    return pages;
}

// The rows a query gives on the back end's file (a fresh connection each
// time: the server keeps writing), each row's columns joined by "|".
std::vector<std::string> rowsOf(const std::filesystem::path& database, const char* sql)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                std::string row;
                for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                    const auto* text = sqlite3_column_text(statement, i);
                    row += std::string(text ? reinterpret_cast<const char*>(text) : "") + "|";
                }
                rows.push_back(row);
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// The class's ranking as the back end keeps it: every report row.
std::vector<std::string> rankingRows(const std::filesystem::path& database)
{
    return rowsOf(database, "SELECT * FROM reports ORDER BY gathering, subject");
}

// Why a race went unbooked: the back end's races (a disputed one, one
// waiting on the other's final) and the reports it holds, and what each
// game reported and how its call ended.
std::string whyUnbooked(const std::filesystem::path& database, const Outcome& a, const Outcome& b)
{
    std::string text = "races (gathering|ranking|first|second|started|first_final|outcome|decided):\n";
    for (const std::string& row : rowsOf(database, "SELECT * FROM races ORDER BY gathering"))
        text += "  " + row + "\n";
    text += "race_reports (gathering|reporter|subject|final|received|v0..v9):\n";
    for (const std::string& row : rowsOf(database, "SELECT * FROM race_reports ORDER BY gathering, reporter, subject"))
        text += "  " + row + "\n";
    for (const auto& [name, run] : {std::pair{"A", &a}, std::pair{"B", &b}}) {
        text += std::string("game ") + name + ":\n";
        const std::string debug = run->debugText();
        std::size_t at = 0;
        while (at < debug.size()) {
            std::size_t end = debug.find('\n', at);
            end = end == std::string::npos ? debug.size() : end;
            const std::string line = debug.substr(at, end - at);
            if (line.find(" reporting ") != std::string::npos)
                text += "  " + line + "\n";
            at = end + 1;
        }
        for (const Event& event : run->events)
            if (event.kind == "netRace" || event.kind == "netReport" || event.kind == "netLeave" ||
                event.kind == "netOpponentLost")
                text += "  " + eventFormat(event) + "\n";
    }
    return text;
}

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// How many events of a kind a running game has logged.
int countSoFar(const Game& game, const std::string& kind,
               const std::vector<std::pair<std::string, std::string>>& fields)
{
    int n = 0;
    for (const Event& event : game.eventsSoFar()) {
        bool match = event.kind == kind;
        for (const auto& [key, value] : fields) {
            const std::string* have = event.field(key);
            match = match && have && *have == value;
        }
        n += match ? 1 : 0;
    }
    return n;
}

void raceASession(bool demo)
{
    scenario::Match match;
    ASSERT_TRUE(match.start());
    Game& a = match.host;  // hosts the first and third match
    Game& b = match.joiner;
    const std::string start = demo ? watchTheDemo : "";
    // A chose car 57 on hosting, B car 53 on joining: each hosts with it.
    const std::string aScript = start + scenario::toOnlineMain("racera") + scenario::hostMatch("main", "") +
                                hostRaces() + joinFromTheBrowser + joinerRaces() + hostFromTheBrowser(57) +
                                hostRaces() + "quit\n";
    const std::string bScript = start + scenario::toOnlineMain("racerb") + scenario::joinMatch + joinerRaces() +
                                hostFromTheBrowser(53) + hostRaces() + joinFromTheBrowser + joinerRaces() + "quit\n";
    a.start(aScript, {.frames = 200000});
    b.start(bScript, {.frames = 200000});

    // After each race both games' results and the back end's ranking moved.
    const std::filesystem::path database = a.dir().parent_path() / "backend.db";
    std::vector<std::string> ranking = rankingRows(database);
    std::vector<bool> moved;
    const int demoResults = demo ? 1 : 0;
    for (int race = 1; race <= matches; ++race) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(scenario::sanitized() ? 900 : 400);
        // A game that ended before this race's results fails the test now,
        // not at the deadline.
        const auto shortOf = [&](const Game& game) {
            return countSoFar(game, "page", {{"set", "results"}, {"index", "0"}}) < race + demoResults;
        };
        while (std::chrono::steady_clock::now() < deadline && !(a.ended() && shortOf(a)) &&
               !(b.ended() && shortOf(b)) && (shortOf(a) || shortOf(b) || rankingRows(database) == ranking))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::vector<std::string> now = rankingRows(database);
        moved.push_back(now != ranking);
        ranking = now;
        if (!moved.back())
            break;
    }
    const Outcome ran = a.finish(600);
    const Outcome bran = b.finish(600);
    ASSERT_TRUE(ran.completed()) << ran.describe() << "\n--- the other game:\n" << bran.describe();
    ASSERT_TRUE(bran.completed()) << bran.describe() << "\n--- the other game:\n" << ran.describe();
    EXPECT_EQ(moved, std::vector<bool>(matches, true)) << whyUnbooked(database, ran, bran);

    // Each race: both runs timed on both screens, each car's slip alike on
    // both, one winner, the same car on both.
    const std::vector<Slips> aSlips = slipsOf(ran);
    const std::vector<Slips> bSlips = slipsOf(bran);
    ASSERT_EQ(aSlips.size(), static_cast<std::size_t>(matches)) << ran.describe();
    ASSERT_EQ(bSlips.size(), static_cast<std::size_t>(matches)) << bran.describe();
    for (int race = 0; race < matches; ++race) {
        const Slips& x = aSlips[race];
        const Slips& y = bSlips[race];
        for (const Event* slip : {x.own, x.other, y.own, y.other}) {
            ASSERT_NE(slip, nullptr) << "race " << race + 1;
            for (const char* name : {"et", "speed", "rt", "ft60", "ft1000"})
                EXPECT_NE(field(slip, name), " - ") << "race " << race + 1 << " " << name;
        }
        for (const char* name : {"driver", "et", "speed", "rt", "ft60", "ft330", "ft660", "ft1000", "winner"}) {
            EXPECT_EQ(field(x.own, name), field(y.other, name)) << "race " << race + 1 << " " << name;
            EXPECT_EQ(field(y.own, name), field(x.other, name)) << "race " << race + 1 << " " << name;
        }
        EXPECT_NE(field(x.own, "winner") == "WINNER", field(x.other, "winner") == "WINNER") << "race " << race + 1;
    }
    // Each game puts the host's car on the right and the other's on the
    // left, so each car races down its own lane on both screens; both
    // racers tune against the same full countdown.
    const char* const hosts[matches] = {"racera", "racerb", "racera"};
    for (const Outcome* run : {&ran, &bran}) {
        // A quiet terminal: the layer's warnings go to the debugger output.
        EXPECT_EQ(run->output, "") << "stdout and stderr";
        const std::vector<const Event*> cars = run->all("car");
        std::vector<std::string> sides;
        for (const Event* car : cars)
            if (field(car, "class") == "1" && field(car, "computer") == "0")
                sides.push_back(field(car, "name") + " " + field(car, "side"));
        std::vector<std::string> expected;
        for (const char* host : hosts) {
            const std::string other = std::string(host) == "racera" ? "racerb" : "racera";
            const bool ownFirst = (run == &ran) == (std::string(host) == "racera");
            const std::string own = ownFirst ? host + std::string(" right") : other + " left";
            const std::string theirs = ownFirst ? other + " left" : host + std::string(" right");
            expected.push_back(own);
            expected.push_back(theirs);
        }
        EXPECT_EQ(sides, expected) << run->describe();
        for (const Event* remote : run->all("carRun", {{"lane", "1"}}))
            EXPECT_LT(std::stod(field(remote, "maxSide")), 0.3) << "the other's car left its lane";
        for (const Event* countdown : run->all("countdown"))
            EXPECT_EQ(field(countdown, "seconds"), "300.0");
    }
    // Each race on the host's level on both screens, each racing its own
    // car.
    const auto loads = [](const Outcome& run) {
        std::vector<std::string> levels;
        for (const Event* load : run.all("levelLoad", {{"mode", "1"}}))
            if (field(load, "level") != "0")
                levels.push_back(field(load, "level"));
        return levels;
    };
    // The first track's level, in its usual layout (the demo may have
    // raced the other).
    EXPECT_EQ(loads(ran), std::vector<std::string>(matches, "2"));
    EXPECT_EQ(loads(bran), std::vector<std::string>(matches, "2"));
    for (const Outcome* run : {&ran, &bran})
        EXPECT_EQ(run->all("car", {{"lane", "0"}, {"computer", "1"}, {"player", "1"}}).size(), demo ? 1u : 0u)
            << run->describe();
}

// Keys that type a text into the focused field, the space bar for a space,
// opened and closed with Return (when open is set).
std::string typedWithSpaces(const std::string& text, bool open = true)
{
    std::string keys = open ? "+10 Return\n" : "";
    for (char c : text)
        keys += c == ' ' ? std::string("+4 Space\n")
                         : std::string("+4 ") + static_cast<char>(std::toupper(static_cast<unsigned char>(c))) + "\n";
    return keys + "+6 Return\n";
}

// A match of two words behind a password: the host's page shows the name
// as typed and the password as masks; the other player's browser lists the
// match by its name and its track's name, asks for the password and joins.
TEST(Online, AMatchNamedWithASpaceAndAPasswordIsListedByItsNamesAndJoined)
{
    scenario::Match match;
    ASSERT_TRUE(match.start());
    // The hosting page: the name, the password switched on and typed, then
    // down to the confirm.
    std::string hosting = scenario::toOnlineMain("racera") + scenario::toHostTrack("main") + R"(
wait pageReady set=onlinePlay id=ABDE06
+10 Return          # the track: the hosting page
wait pageReady set=onlinePlay id=ABDE46 within 600
)" + typedWithSpaces("my match") +
                          "+6 Down\n+6 Right          # password protected: yes\n+6 Down\n" + typedWithSpaces("pw123");
    for (int i = 0; i < 10; ++i)
        hosting += "+6 Down\n";
    hosting +=
        "+6 Return          # confirm: the match panel\nwait matchPanel state=1 within 150s\n"
        "wait matchPanel state=5 within 667s\n"
        // The host stays until the challenger has gone: leaving before the
        // challenger's panel waits for it would cancel the join it checks.
        "wait matchPanel state=8 within 60s\nquit\n";
    match.host.start(hosting, {.frames = 20000});
    std::string joining = scenario::joinMatch;
    joining.erase(joining.find("wait netJoin"));
    joining +=
        "wait msgbox kind=9\n" + typedWithSpaces("pw123", false) +
        "wait netJoin within 150s\n"
        "wait matchPanel state=10 within 150s\n+600 Left Shift   # the host's panel takes the challenger\nquit\n";
    const Outcome joined = match.joiner.run(scenario::toOnlineMain("racerb") + joining, {.frames = 20000});
    const Outcome hosted = match.host.finish(120);
    ASSERT_TRUE(joined.completed()) << joined.describe();
    ASSERT_TRUE(hosted.completed()) << hosted.describe();

    std::vector<std::string> fields;
    for (const Event* typed : hosted.all("textEntry", {{"kept", "1"}}))
        fields.push_back(field(typed, "shown"));
    ASSERT_GE(fields.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(fields.end() - 2, fields.end()),
              (std::vector<std::string>{"my match", "*****"}));
    const Event* row = joined.find("netBrowserRow");
    ASSERT_NE(row, nullptr) << joined.describe();
    EXPECT_EQ(field(row, "name"), "my match");
    EXPECT_EQ(field(row, "host"), "racera");
    EXPECT_EQ(field(row, "track"), "Palomar Flats");
    EXPECT_EQ(field(row, "password"), "1");
    EXPECT_NE(joined.find("netJoin"), nullptr);
}

// A racer whose game stalls in the race, after the green: the other, told
// once the session's time-out finds it silent, runs to its results and goes
// on from them to the match browser, whichever side it is; the stalled game,
// going on, is told at once that the match ended on the connection's
// time-out, reports nothing, and goes back to the browser from its results.
// Two matches side by side: the host stalls in one, the joiner in the other.
TEST(Online, ARacerLostInTheRaceLeavesBothPlayersBackInTheBrowser)
{
    struct Side {
        bool hostStalls;
        scenario::Match match;
    };
    Side sides[2] = {{true, {}}, {false, {}}};
    // The one who goes on: told in its run or over its results (the
    // session's time-out is 5 s), the results with the box once the other's
    // column is filled, then on from them.
    const std::string survives = scenario::fuelCarRunToAStop + std::string(R"(
wait slip lane=1 within 120s     # the results, with the other's column filled
+60 Return          # the box
+60 Return          # continue
wait pageReady set=onlineMain id=ABDE5D within 3000
+60 Left Shift
quit
)");
    // The one that stalls: once going on, told at once in its race (the box
    // waits for its answer), the run on to its results and from them.
    const std::string stalls = scenario::fuelCarRunToAStop + std::string(R"(
wait pageReady set=results within 6000
+60 Return until pageReady set=onlineMain id=ABDE5D within 3000
+60 Left Shift
quit
)");
    const std::string late = [] {
        std::string route = scenario::fuelCarToTheGreen;
        const std::string release = "release +12 Down";
        route.replace(route.find(release), release.size(), "release +45 Down");
        return route;
    }();
    for (Side& side : sides) {
        ASSERT_TRUE(side.match.start());
        side.match.host.start(scenario::toOnlineMain("racera") + scenario::hostMatch("main", "") +
                                  scenario::hostToRace + scenario::toRace + scenario::fuelCarToTheGreen +
                                  (side.hostStalls ? stalls : survives),
                              {.frames = 60000});
    }
    for (Side& side : sides) {
        side.match.joiner.start(scenario::toOnlineMain("racerb") + scenario::joinMatch + scenario::toRace + late +
                                    (side.hostStalls ? survives : stalls),
                                {.frames = 60000});
    }
    // Both launched: each stalled as soon as its own run has begun and the
    // other sees it begin (the other's copy of the car can be launched before
    // the stalled game's own tree is green there: stopped then, it would come
    // back before its green, where no race runs alone). The two matches are
    // watched together: waiting for one first let the other's racer, a slow
    // start later, run on to its finish before its stall.
    bool stopped[2] = {false, false};
    const auto launched = std::chrono::steady_clock::now();
    const double limit = scenario::sanitized() ? 1200 : 300;
    while (!stopped[0] || !stopped[1]) {
        for (int i = 0; i < 2; ++i) {
            Side& side = sides[i];
            Game& stalled = side.hostStalls ? side.match.host : side.match.joiner;
            Game& other = side.hostStalls ? side.match.joiner : side.match.host;
            if (!stopped[i] && stalled.waitFor("phase", {{"lane", "0"}, {"phase", "11"}}, 0) &&
                other.waitFor("phase", {{"lane", "1"}, {"phase", "11"}}, 0)) {
                stalled.stop();
                stopped[i] = true;
            }
        }
        Side& waiting = sides[stopped[0] ? 1 : 0];
        ASSERT_LT(scenario::secondsSince(launched), limit)
            << "a match's run never began\n--- its host:\n" << waiting.match.host.finish(5).describe()
            << "\n--- its joiner:\n" << waiting.match.joiner.finish(5).describe();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (Side& side : sides) {
        Game& stalled = side.hostStalls ? side.match.host : side.match.joiner;
        Game& other = side.hostStalls ? side.match.joiner : side.match.host;
        ASSERT_TRUE(other.waitFor("netOpponentLost", {}, 120)) << other.finish(5).describe();
        stalled.resume();
    }
    for (Side& side : sides) {
        const Outcome hosted = side.match.host.finish(300);
        const Outcome joined = side.match.joiner.finish(300);
        const Outcome& stalled = side.hostStalls ? hosted : joined;
        const Outcome& other = side.hostStalls ? joined : hosted;
        EXPECT_TRUE(other.completed()) << other.describe();
        EXPECT_TRUE(stalled.completed()) << stalled.describe();
        // Each told once that the link was lost: the one that went on, and
        // the one that stalled.
        EXPECT_EQ(scenario::boxesAfter(other, other.find("netRace")),
                  std::vector<std::string>{"Match cancelled.  Connection with other player timed out."})
            << other.describe();
        EXPECT_EQ(scenario::boxesAfter(stalled, stalled.find("netRace")),
                  std::vector<std::string>{"Match cancelled.  Connection with other player timed out."})
            << stalled.describe();
        // The race is the other's to report: it dropped the stalled racer.
        EXPECT_EQ(count(other.debugText(), "reporting Final Stats"), 2) << other.debugText();
        EXPECT_EQ(count(stalled.debugText(), "reporting Final Stats"), 0) << stalled.debugText();
        for (const Outcome* run : {&hosted, &joined}) {
            const Event* back = run->find("pageReady", {{"set", "onlineMain"}, {"id", "ABDE5D"}}, run->find("netRace"));
            EXPECT_NE(back, nullptr) << run->describe();
            EXPECT_EQ(run->find("matchPanel", {}, back), nullptr) << run->describe();
            EXPECT_EQ(run->sanitizerReport(), "");
        }
    }
}

TEST(Online, TwoPlayersRaceThreeMatchesInARowSwappingHostAndJoiner)
{
    raceASession(false);
}

TEST(Online, TwoPlayersRaceThreeMatchesInARowAfterTheDemoRace)
{
    raceASession(true);
}

}  // namespace
