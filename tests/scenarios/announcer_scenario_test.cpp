// Whom the announcer names, read from the names the race level loads for
// its two lanes (driverName) beside the cars it makes (car): a demo race and
// the quick race after it, a single event's run and a career's run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "car/parts/roster.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

std::string field(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? *value : std::string();
}

std::string rosterFile(const std::string& driver)
{
    char path[64];
    std::snprintf(path, sizeof path, "sounds/drivers/driver%03d.wav", std::stoi(driver));
    return path;
}

// One race of the run: the names its level loaded and the cars it made.
struct Race {
    std::string names[2];
    const Event* cars[2] = {};
};

// The race whose level loads in game mode `mode`, the `nth` of them.
Race raceOf(const Outcome& run, const char* mode, int nth = 0)
{
    Race race;
    const Event* load = nullptr;
    for (const Event* e : run.all("levelLoad", {{"mode", mode}, {"state", "2"}})) {
        if (nth-- == 0) {
            load = e;
            break;
        }
    }
    if (!load)
        return race;
    for (const Event& e : run.events) {
        if (&e == load)
            break;
        if (e.kind == "driverName")
            race.names[field(&e, "lane") == "1" ? 1 : 0] = field(&e, "file");
    }
    for (int lane = 0; lane < 2; ++lane)
        race.cars[lane] = run.find("car", {{"lane", std::to_string(lane)}}, load);
    return race;
}

// The title page left alone: its demo race of two computer drivers, to the
// slips, then the main menu and a quick race of a named Top Fuel driver.
const std::string demoThenQuickRace = R"(
wait pageReady set=main id=ABDE09
wait levelLoad mode=0 state=2 within 4000
wait pageReady set=results within 6000
+60 Return
wait levelLoad level=0 within 600
+60 Return
wait pageReady set=main id=ABDE00 within 600
+10 Return          # the race page
wait pageReady set=main id=ABDE23
)" + scenario::racePageToQuickSet(0) + scenario::quickTrackToTuningPage + scenario::quickRaceStart + "quit\n";

TEST(Announcer, TheDemoRaceNamesItsTwoDriversAndTheQuickRaceAfterItTheNamedDriverThePlayerDrives)
{
    Game game;
    const Outcome run = game.run(demoThenQuickRace, {.frames = 12000});
    ASSERT_TRUE(run.completed()) << run.describe();

    const Race demo = raceOf(run, "0");
    for (int lane = 0; lane < 2; ++lane) {
        ASSERT_NE(demo.cars[lane], nullptr) << run.describe();
        EXPECT_EQ(field(demo.cars[lane], "computer"), "1");
        EXPECT_EQ(demo.names[lane], rosterFile(field(demo.cars[lane], "driver"))) << "demo lane " << lane;
    }

    // The player drives the quick race (the demo is over), as the named
    // driver chosen, against the class's first driver.
    const Race quick = raceOf(run, "1");
    ASSERT_NE(quick.cars[0], nullptr) << run.describe();
    ASSERT_NE(quick.cars[1], nullptr) << run.describe();
    EXPECT_EQ(field(quick.cars[0], "computer"), "0");
    const std::string driver = field(quick.cars[0], "driver");
    EXPECT_TRUE(rosterDriverFlagged(std::stoi(driver))) << driver;
    EXPECT_EQ(quick.names[0], rosterFile(driver));
    EXPECT_EQ(quick.names[1], rosterFile(field(quick.cars[1], "driver")));
}

TEST(Announcer, ASingleEventsRunNamesTheChosenDriverAsTheRosterSaysAndTheOpponentByTheRoster)
{
    Game game;
    const std::string script = std::string(scenario::toRacePage) + scenario::racePageToEventSet(1) +
                               scenario::eventTrackToFirstRun + R"(
wait levelLoad mode=2 state=2 within 600
quit
)";
    const Outcome run = game.run(script, {.frames = 3000});
    ASSERT_TRUE(run.completed()) << run.describe();
    const Race race = raceOf(run, "2");
    ASSERT_NE(race.cars[0], nullptr) << run.describe();
    ASSERT_NE(race.cars[1], nullptr) << run.describe();
    // The player's entry races the driver chosen on the event's car select,
    // announced by name when the roster flags that driver, else as the player.
    const std::string driver = field(race.cars[0], "driver");
    ASSERT_FALSE(driver.empty()) << run.describe();
    EXPECT_NE(driver, std::to_string(rosterPlayerSlot)) << "the player's own entry has no car outside a career";
    EXPECT_EQ(field(race.cars[0], "computer"), "0");
    EXPECT_EQ(race.names[0],
              rosterDriverFlagged(std::stoi(driver)) ? rosterFile(driver) : "sounds/drivers/player1.wav");
    EXPECT_EQ(race.names[1], rosterFile(field(race.cars[1], "driver")));
}

TEST(Announcer, ACareerRunNamesThePlayerByTheNicknameAndTheOpponentByTheRoster)
{
    Game game;
    const std::string script = scenario::toCareerPage + scenario::newDriverToFirstBracket +
                               scenario::bracketToRaceStart + R"(
wait levelLoad mode=3 state=2 within 600
quit
)";
    const Outcome run = game.run(script, {.frames = 3000});
    ASSERT_TRUE(run.completed()) << run.describe();
    const Race race = raceOf(run, "3");
    ASSERT_NE(race.cars[0], nullptr) << run.describe();
    ASSERT_NE(race.cars[1], nullptr) << run.describe();
    EXPECT_EQ(field(race.cars[0], "computer"), "0");
    // The new driver keeps the first nickname.
    EXPECT_EQ(race.names[0], "sounds/DriverNick/nick00.wav");
    EXPECT_EQ(race.names[1], rosterFile(field(race.cars[1], "driver")));
}

}  // namespace
