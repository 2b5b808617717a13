// A career played as a player plays it with the keyboard: a new driver from
// the title page to the first event's races and back to the career pages
// between them; and a saved career loaded, saved again, the program quit and
// started again, the save loaded again and the next event raced.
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
#include "scenarios/career_saves.h"
#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::bracketToRaceStart;
using scenario::Game;
using scenario::loadTheSave;
using scenario::newDriverToFirstBracket;
using scenario::Options;
using scenario::Outcome;
using scenario::saveFromThePlayerReport;
using scenario::toCareerPage;
using scenario::writeCareerSave;

// A race of the career driven with the keys as the prompts ask, the results
// page, and its continue back to the career set.
const std::string raceAndReturn = std::string("wait state value=2 within 900\n") + scenario::fuelCarToTheGreen +
                                  scenario::fuelCarRunToAStop + R"(
wait pageReady set=results within 3000
+30 Return          # continue
wait levelLoad level=0 mode=3 within 600
)";

// From the bracket after the player's qualifying run to the player's run of
// the next round: the other pairings of the round skipped, the next round's
// intro, its pairings skipped up to the player's, and on to the race. The
// car damage page comes first when the car took any.
const std::string nextRoundToRace = std::string(R"(
wait pageReady set=career within 600
+30 Return until page id=ABDE02 within 600
+10 Escape until bracket mode=0 within 1200
+10 Return          # continue: the round intro
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
+10 Escape until bracket player=1 within 1200
)") + bracketToRaceStart;

Options framesUpTo(std::int32_t frames)
{
    Options options;
    options.frames = frames;
    return options;
}

// The race returns, each with its level unload and the career set built
// again on the front end.
std::vector<const Event*> careerReturns(const Outcome& run)
{
    return run.all("levelLoad", {{"level", "0"}, {"mode", "3"}});
}

TEST(Career, ANewDriverRacesTheFirstEventAndComesBackToTheCareerPagesAfterEachRace)
{
    Game game;
    // After the first race the car damage page comes first.
    std::string script = toCareerPage + newDriverToFirstBracket + bracketToRaceStart + raceAndReturn + R"(
wait pageReady set=career id=ABDE01
+30 Return
)";
    for (int race = 0; race < 2; ++race)
        script += nextRoundToRace + raceAndReturn;
    script += "wait pageReady set=career within 600\n+30 Return until page id=ABDE02 within 600\nquit\n";
    // Three whole runs: more wall time than a scenario's default.
    Options options = framesUpTo(13000);
    options.timeoutSeconds = 1200;
    const Outcome run = game.run(script, options);
    ASSERT_TRUE(run.completed()) << run.describe();
    // The new career's set, and three returns from a race to it.
    const std::vector<const Event*> returns = careerReturns(run);
    ASSERT_EQ(returns.size(), 4u) << run.describe();
    EXPECT_EQ(run.all("levelLoad", {{"level", "2"}, {"mode", "3"}, {"state", "2"}}).size(), 3u) << run.describe();
    for (std::size_t i = 1; i < returns.size(); ++i) {
        EXPECT_NE(run.find("page", {{"set", "results"}}, returns[i - 1]), nullptr) << run.describe();
        EXPECT_NE(run.find("pageReady", {{"set", "career"}}, returns[i]), nullptr) << run.describe();
    }
    EXPECT_NE(run.find("car", {{"lane", "0"}, {"player", "1"}, {"class", "0"}}), nullptr) << run.describe();
}

}  // namespace

namespace {

std::vector<char> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Career, ASavedCareerSavedAgainAndLoadedAfterARestartIsTheSameRecordAndRacesTheNextEvent)
{
    Game game;
    const std::filesystem::path fixture = game.file("SavedGames/Career/Tess");
    writeCareerSave(fixture);

    // Load it, save it under a new name from the player report, quit.
    const Outcome first = game.run(toCareerPage + loadTheSave + saveFromThePlayerReport + "quit\n",
                                   framesUpTo(3000));
    ASSERT_TRUE(first.completed()) << first.describe();
    const Event* loaded = first.find("saveRead", {{"ok", "1"}});
    const Event* written = first.find("saveWritten", {{"ok", "1"}});
    ASSERT_NE(loaded, nullptr) << first.describe();
    ASSERT_NE(written, nullptr) << first.describe();
    EXPECT_EQ(*loaded->field("record"), *written->field("record")) << first.describe();
    const std::filesystem::path saved = game.file(*written->field("path"));
    const std::vector<char> savedBytes = fileBytes(saved);
    ASSERT_EQ(savedBytes.size(), careerFileBytes);
    std::filesystem::remove(fixture);

    // Started again: the save loads as it was written, and the career goes on
    // to the next event's race and back.
    const Outcome second = game.run(toCareerPage + loadTheSave + R"(
+30 Return          # the player report: on
wait pageReady set=career id=ABDE07
+10 Return          # the next event's track details
wait pageReady set=career id=ABDE09
+10 Return          # the round intro
wait pageReady set=career id=ABDE02
)" + bracketToRaceStart + raceAndReturn + "quit\n",
                                    framesUpTo(6500));
    ASSERT_TRUE(second.completed()) << second.describe();
    const Event* reloaded = second.find("saveRead", {{"ok", "1"}});
    ASSERT_NE(reloaded, nullptr) << second.describe();
    EXPECT_EQ(*reloaded->field("path"), *written->field("path"));
    EXPECT_EQ(*reloaded->field("sum"), *written->field("sum")) << second.describe();
    EXPECT_EQ(*reloaded->field("record"), *written->field("record")) << second.describe();
    EXPECT_EQ(fileBytes(saved), savedBytes);
    const Event* race = second.find("levelLoad", {{"mode", "3"}, {"state", "2"}}, reloaded);
    ASSERT_NE(race, nullptr) << second.describe();
    EXPECT_NE(second.find("levelLoad", {{"level", "0"}, {"mode", "3"}}, race), nullptr) << second.describe();
}

// From the career pages after the player's fourth qualifying run of an
// event (the keyboard car without the crew chief's tune does not make the
// ladder) to the player's first run of the next event: the rest of the
// round, "skip all", the event results and winner pages, and on through the
// player report to the next event's bracket.
const std::string nextEventToRace = std::string(R"(
wait pageReady set=career within 600
+30 Return until page id=ABDE02 within 600
+10 Escape until bracket mode=0 within 1200
+10 Return          # continue: the round intro
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
+10 A               # skip all
wait bracket round=8
+10 Return          # continue: the event results
wait eventResults
wait pageReady set=career
+60 Return          # the event winner
wait eventWinner
wait pageReady set=career
+30 Return until page id=ABDE02 within 1200
wait pageReady set=career id=ABDE02
+10 Escape until bracket player=1 within 1200
)") + bracketToRaceStart;

// A start in each class up to the race: a new driver's career to its
// first tuning page, and a quick race from its tuning page into the race.
// The crew chief's tune ("auto tune") and every computer set-up come from
// rows of the class, and nothing is printed on the terminal.
TEST(Career, AStartInEachClassPrintsNothing)
{
    const char* const autoTune = R"(
+20 A               # auto tune
wait autoTune lane=0
)";
    const char* const names[3] = {"Top Fuel", "Funny Car", "Pro Stock"};
    for (const int carClass : {0, 1, 2}) {
        SCOPED_TRACE(names[carClass]);
        const std::string career = toCareerPage + scenario::newDriverOfClassToFirstBracket(carClass) + R"(
+10 Return          # the bracket on the player's pairing
wait pageReady set=career id=ABDE1F
+10 Return          # the info panel: the tuning page
wait pageReady set=career id=ABDE0A
)" + autoTune + "+30 quit\n";
        const std::string quickRace = scenario::toQuickTuningPage(carClass) + autoTune + scenario::quickRaceStart +
                                      "wait state value=2\n+60 quit\n";
        for (const std::string& script : {career, quickRace}) {
            Game game;
            const Outcome run = game.run(script, {.frames = 3000});
            ASSERT_TRUE(run.completed()) << run.describe();
            EXPECT_NE(run.find("autoTune", {{"lane", "0"}, {"class", std::to_string(carClass)}}), nullptr)
                << run.describe();
            EXPECT_EQ(run.output, "") << run.describe();
            EXPECT_EQ(run.debugText().find("is not a row of this class"), std::string::npos)
                << "every computer driver and the crew set up from a row of the class\n"
                << run.debugText();
        }
    }
}

// Twenty returns from a race to the career set in a row, the way a season
// goes: the player's own four qualifying runs of five events, each return
// unloading the race level and building the career pages again. About
// 75,000 frames: half a minute of wall time, minutes under the sanitizers,
// so it runs only when ZEPT_SCENARIO_LONG=1 (scripts/test sets it).
TEST(Career, TwentyRaceReturnsInARowRunWithoutAFault)
{
    const char* longRuns = std::getenv("ZEPT_SCENARIO_LONG");
    if (!longRuns || std::string(longRuns) != "1")
        GTEST_SKIP() << "a long scenario: ZEPT_SCENARIO_LONG=1 runs it";
    constexpr int returns = 20;
    constexpr int qualifyingRuns = 4;
    Game game;
    // Off the throttle half way: a run the field's sixteenth beats, so that
    // each event is the player's four qualifying runs and the pages between
    // them go the same way every round.
    std::string slowRun = raceAndReturn;
    const std::string fullThrottle = "+0-420 Up";
    slowRun.replace(slowRun.find(fullThrottle), fullThrottle.size(), "+0-150 Up");
    std::string script = toCareerPage + newDriverToFirstBracket + bracketToRaceStart + slowRun;
    for (int race = 1; race < returns; ++race)
        script += (race % qualifyingRuns == 0 ? nextEventToRace : nextRoundToRace) + slowRun;
    script += "wait pageReady set=career within 600\nquit\n";
    Options options = framesUpTo(returns * 3800 + 2000);
    options.timeoutSeconds = 6000;
    const Outcome run = game.run(script, options);
    ASSERT_TRUE(run.completed()) << run.describe();
    // Every race the player's own, the new career's set and a set after
    // every race, five events over.
    EXPECT_EQ(run.all("car", {{"lane", "0"}, {"player", "1"}, {"computer", "0"}}).size(),
              static_cast<std::size_t>(returns))
        << run.describe();
    EXPECT_EQ(careerReturns(run).size(), static_cast<std::size_t>(returns + 1)) << run.describe();
    EXPECT_EQ(run.all("levelUnload").size(), static_cast<std::size_t>(2 * returns + 1)) << run.describe();
    EXPECT_EQ(run.all("eventResults").size(), static_cast<std::size_t>(returns / qualifyingRuns - 1))
        << run.describe();
}

}  // namespace
