// A new career driver's first event played as a player plays it with the
// keyboard: the crew chief's tune on the tuning page, a launch on the ambers,
// a qualifying run that makes the ladder of sixteen, the ladder rounds raced
// with their slips until the player is out, the rest skipped to the event's
// winner, the result in the career, saved, and the save loaded again after a
// restart. A sharper light on the ambers wins the first round too, and
// loses the second to a quicker car by a few hundredths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "car/event/event_ladder.h"
#include "career/career_record.h"
#include "career/save_files.h"
#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Options;
using scenario::Outcome;

// Title page to the bracket of a new Top Fuel driver's first event.
const std::string toFirstBracket = scenario::toCareerPage + scenario::newDriverToFirstBracket;

// The bracket on the player's pairing to the green: the info panel, the
// crew chief's tune on the tuning page ("auto tune", offered on rookie), the
// race start, and the car driven by its prompts, off on the ambers.
std::string raceWithLaunch(const std::string& launch)
{
    return std::string(R"(
+10 Return          # race
wait pageReady set=career id=ABDE1F
+10 Return          # the info panel
wait pageReady set=career id=ABDE0A
+20 A               # auto tune
+10 Return
+30 Left
+10 Return          # race start: "yes"
wait state value=2 within 900
)") + launch + scenario::fuelCarRunToAStop +
           R"(
wait pageReady set=results within 3000
+30 Return          # continue
wait levelLoad level=0 mode=3 within 600
wait pageReady set=career within 600
+30 Return until page id=ABDE02 within 600
wait pageReady set=career id=ABDE02
)";
}

const std::string raceTheRun = raceWithLaunch(scenario::fuelCarLaunchOnTheAmbers);

// The rest of a round skipped, through the next round's intro to its bracket.
const char* const toNextRound = R"(
+10 Escape until bracket mode=0 within 1200
+10 Return          # continue: the round intro
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
)";

// A qualifying round whose run the player skips behind "are you sure?".
const std::string skipQualifyingRound = std::string(R"(
+10 Escape until bracket mode=3 within 1200
+10 Escape          # skip: "are you sure?" on "no"
+10 Left
+10 Return          # yes
)") + toNextRound;

// The pairings of a ladder round before the player's skipped.
const char* const toThePlayersPairing = R"(
+10 Escape until bracket player=1 within 1200
)";

// The ladder rounds the keyboard driver races: with the crew chief's tune it
// wins the first round and loses the second, by a hundredth on the
// opponent's quicker light. A change to the car that changes this shows here
// as a wait that times out.
constexpr int ladderRaces = 2;

// Once out: the rest of that round skipped, "skip all" to the final, the
// event results, the winner page and on to the player report, where the
// career is saved under the name offered.
const char* const skipAllAndSave = R"(
+10 Escape until bracket mode=0 within 1200
+10 A               # skip all
wait bracket round=8
+10 Return          # continue: the event results
wait eventResults
wait pageReady set=career
+60 Return          # the event winner
wait eventWinner
wait pageReady set=career
+30 Return          # on: the player report
wait pageReady set=career id=ABDE0E
+30 S               # save
wait pageReady set=career id=ABDE05
+30 Return          # a new save game
+100 Return         # its name as offered
wait saveWritten ok=1
wait pageReady set=career id=ABDE0E
quit
)";

// The career page's "load game" to the player report of the one save.
const std::string toCareerPageAndLoad = scenario::toCareerPage + scenario::loadTheSave + R"(
quit
)";

std::string field(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? *value : "(none)";
}

double number(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? std::atof(value->c_str()) : -1.0;
}

// A time as the slips write it: "4.677s".
std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%2.3fs", value);
    return text;
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CareerLadder, ANewDriverQualifiesRacesTheLadderAndTheEventsResultIsSavedAndLoaded)
{
    Game game;
    std::string script = toFirstBracket + raceTheRun + toNextRound;
    for (int round = 1; round < 4; ++round)
        script += skipQualifyingRound;
    script += std::string(toThePlayersPairing) + raceTheRun;
    for (int race = 1; race < ladderRaces; ++race)
        script += std::string(toNextRound) + toThePlayersPairing + raceTheRun;
    script += skipAllAndSave;
    Options options;
    options.frames = 20000;
    options.timeoutSeconds = 1500;
    const Outcome run = game.run(script, options);
    ASSERT_TRUE(run.completed()) << run.describe();

    // The qualifying run: a full run with the crew chief's tune, quick
    // enough for the ladder of sixteen.
    const Event* tuned = run.find("autoTune", {{"lane", "0"}});
    ASSERT_NE(tuned, nullptr) << run.describe();
    const auto runs = run.all("carRun", {{"lane", "0"}, {"computer", "0"}});
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(1 + ladderRaces)) << run.describe();
    EXPECT_EQ(field(runs[0], "finished"), "1");
    EXPECT_LT(number(runs[0], "et"), 4.75) << run.describe();
    EXPECT_GT(number(runs[0], "reaction"), 0.0);
    EXPECT_LT(number(runs[0], "reaction"), 0.15);
    const Event* seeded = run.find("bracket", {{"round", "4"}, {"player", "1"}});
    ASSERT_NE(seeded, nullptr) << "the player did not make the ladder\n" << run.describe();

    // Each ladder race: the player's and the opponent's slips, a winner
    // between them; the player won every one but the last.
    for (int race = 0; race < ladderRaces; ++race) {
        SCOPED_TRACE("ladder race " + std::to_string(race + 1));
        const Event* mine = run.find("slip", {{"lane", "0"}}, runs[1 + race]);
        const Event* theirs = run.find("slip", {{"lane", "1"}}, mine);
        ASSERT_NE(theirs, nullptr) << run.describe();
        EXPECT_EQ(field(mine, "driver"), field(run.find("car", {{"lane", "0"}, {"player", "1"}}), "name"));
        EXPECT_NE(field(theirs, "driver"), "");
        EXPECT_EQ(field(mine, "et"), seconds(number(runs[1 + race], "et")));
        const bool won = race + 1 < ladderRaces;
        EXPECT_EQ(field(mine, "winner"), won ? "WINNER" : "");
        EXPECT_EQ(field(theirs, "winner"), won ? "" : "WINNER");
        EXPECT_NE(field(won ? mine : theirs, "margin"), "");
    }

    // The event's result: out in the second round (4), the winner's page names
    // the winner of the ladder, and the career moves to its next event.
    const Event* results = run.find("eventResults", {}, runs.back());
    ASSERT_NE(results, nullptr) << run.describe();
    const int result = 5 - (ladderRaces - 1);
    EXPECT_EQ(field(results, "result"), std::to_string(result));
    EXPECT_GT(number(results, "prize"), 0.0);
    const Event* winner = run.find("eventWinner", {}, results);
    ASSERT_NE(winner, nullptr) << run.describe();
    EXPECT_EQ(field(winner, "driver"), field(results, "winner"));
    EXPECT_EQ(field(winner, "player"), "0");
    EXPECT_NE(field(winner, "name"), "");
    EXPECT_NE(run.find("careerEvent", {{"event", "1"}}, results), nullptr) << run.describe();
    // Four races and the pages between them ask for no sound that is not
    // loaded.
    EXPECT_EQ(run.debugText().find("is not loaded"), std::string::npos) << run.describe();

    // The save holds the event's result and its prize.
    const Event* written = run.find("saveWritten", {{"ok", "1"}}, winner);
    ASSERT_NE(written, nullptr) << run.describe();
    const std::vector<std::uint8_t> bytes = fileBytes(game.file(field(written, "path")));
    CareerRecord saved{};
    SYSTEMTIME stamp{};
    ASSERT_TRUE(careerFileParse(bytes.data(), bytes.size(), &saved, &stamp, nullptr));
    EXPECT_EQ(saved.eventResults[0][0], result);
    EXPECT_EQ(saved.currentEvent, 1);
    EXPECT_NEAR(saved.lastEventWinnings, number(results, "prize"), 1.0);

    // Started again, the save loads as it was written.
    const Outcome second = game.run(toCareerPageAndLoad, {.frames = 2000});
    ASSERT_TRUE(second.completed()) << second.describe();
    const Event* loaded = second.find("saveRead", {{"ok", "1"}, {"path", field(written, "path")}});
    ASSERT_NE(loaded, nullptr) << second.describe();
    EXPECT_EQ(field(loaded, "sum"), field(written, "sum"));
    EXPECT_EQ(field(loaded, "record"), field(written, "record"));
}

// Let go two frames sooner on the ambers than the shared route: the player
// who cuts a sharp light (a reaction of about 0.01 to 0.035 s).
const std::string sharpLaunch = std::string(scenario::fuelCarToTheBeams) + R"(
wait tree state=amber
release +11 Down
)";

TEST(CareerLadder, AKeyboardDriverLeavingOnTheAmbersWinsTheFirstRoundAndLosesTheSecondToAQuickerCarClosely)
{
    Game game;
    const std::string race = raceWithLaunch(sharpLaunch);
    std::string script = toFirstBracket + race + toNextRound;
    for (int round = 1; round < 4; ++round)
        script += skipQualifyingRound;
    script += std::string(toThePlayersPairing) + race + toNextRound + toThePlayersPairing + race + skipAllAndSave;
    Options options;
    options.frames = 20000;
    options.timeoutSeconds = 1500;
    const Outcome run = game.run(script, options);
    ASSERT_TRUE(run.completed()) << run.describe();

    // Qualifying and the two ladder rounds, each a legal run on the crew
    // chief's tune, off the line just after the green.
    ASSERT_NE(run.find("autoTune", {{"lane", "0"}}), nullptr) << run.describe();
    const auto runs = run.all("carRun", {{"lane", "0"}, {"computer", "0"}});
    ASSERT_EQ(runs.size(), 3u) << run.describe();
    for (const Event* mine : runs) {
        SCOPED_TRACE("run at frame " + std::to_string(mine->frame));
        EXPECT_EQ(field(mine, "finished"), "1");
        EXPECT_EQ(field(mine, "foul"), "0");
        EXPECT_GT(number(mine, "reaction"), 0.0);
        EXPECT_LT(number(mine, "reaction"), 0.05);
        EXPECT_LT(number(mine, "et"), 4.75);
    }
    ASSERT_NE(run.find("bracket", {{"round", "4"}, {"player", "1"}}), nullptr)
        << "the player did not make the ladder\n"
        << run.describe();

    // The first round won on the slips; the second lost by a few hundredths
    // to a quicker car, the player's light the sharper.
    const std::string player = field(run.find("car", {{"lane", "0"}, {"player", "1"}}), "name");
    for (int race = 1; race < 3; ++race) {
        SCOPED_TRACE("ladder race " + std::to_string(race));
        const Event* mine = run.find("slip", {{"lane", "0"}}, runs[race]);
        const Event* theirs = run.find("slip", {{"lane", "1"}}, mine);
        ASSERT_NE(theirs, nullptr) << run.describe();
        EXPECT_EQ(field(mine, "driver"), player);
        const double margin =
            number(theirs, "et") + number(theirs, "rt") - (number(mine, "et") + number(mine, "rt"));
        const bool won = race == 1;
        EXPECT_EQ(field(mine, "winner"), won ? "WINNER" : "");
        EXPECT_EQ(field(theirs, "winner"), won ? "" : "WINNER");
        if (won) {
            EXPECT_GT(margin, 0.0);
        } else {
            EXPECT_LT(number(mine, "rt"), number(theirs, "rt"));
            EXPECT_GT(margin, -0.1);
            EXPECT_LT(margin, 0.0);
        }
    }

    // Out in the second round (4): the results pay its prize, the winner
    // page names another driver, and the save holds the result.
    const Event* results = run.find("eventResults", {}, runs.back());
    ASSERT_NE(results, nullptr) << run.describe();
    EXPECT_EQ(field(results, "result"), "4");
    EXPECT_GT(number(results, "prize"), 0.0);
    const Event* winner = run.find("eventWinner", {}, results);
    ASSERT_NE(winner, nullptr) << run.describe();
    EXPECT_EQ(field(winner, "player"), "0");
    EXPECT_NE(field(winner, "name"), player);
    const Event* written = run.find("saveWritten", {{"ok", "1"}}, winner);
    ASSERT_NE(written, nullptr) << run.describe();
    const std::vector<std::uint8_t> bytes = fileBytes(game.file(field(written, "path")));
    CareerRecord saved{};
    SYSTEMTIME stamp{};
    ASSERT_TRUE(careerFileParse(bytes.data(), bytes.size(), &saved, &stamp, nullptr));
    EXPECT_EQ(saved.eventResults[0][0], 4);
    EXPECT_EQ(saved.currentEvent, 1);
    EXPECT_NEAR(saved.lastEventWinnings, number(results, "prize"), 1.0);
}

}  // namespace
