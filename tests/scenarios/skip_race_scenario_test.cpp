// Skipping a race runs it on to its end on the race's own steps: the times
// credited are those the cars run. In a quick race "Skip Race" at the start
// credits the opponent the run it makes when the race is watched to its end
// (the player, who never stages, is put out by the staging time in both);
// in a career the player's skipped run and a watched pairing left through
// "Exit Spectator Mode" credit the times the same pairing runs when watched,
// the career goes on to its next round and its event, and is saved. Every
// credited time is inside its class's numbers. The races run on frames of a
// chosen rate, so a watched race and a skipped one are set up alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

struct Envelope {
    double etLow, etHigh;
};
const Envelope envelopes[3] = {{4.4, 5.2}, {4.6, 5.4}, {6.6, 7.3}};

// The pause menu's fourth row, once the race is under way.
std::string pauseFourthRow(const char* comment)
{
    return std::string(R"(
+60 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Return          # )") + comment + "\n";
}

std::string field(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? *value : "(none)";
}

double number(const Event* event, const char* key)
{
    return std::atof(field(event, key).c_str());
}

// Runs on frames of 60 a second: a race's set-up does not hang on the
// frames before it.
Outcome runAt60(Game& game, const std::string& script, std::int32_t frames)
{
    scenario::Options options;
    options.frames = frames;
    options.extra = {"--virtual-fps", "60"};
    return game.run(script, options);
}

// A computer car's finished run inside its class's numbers, and the slip of
// the results page after it showing that run.
void expectCredited(const Outcome& run, const Event* carRun, int carClass)
{
    ASSERT_NE(carRun, nullptr) << run.describe();
    EXPECT_EQ(field(carRun, "computer"), "1");
    EXPECT_EQ(field(carRun, "finished"), "1");
    EXPECT_GE(number(carRun, "et"), envelopes[carClass].etLow);
    EXPECT_LE(number(carRun, "et"), envelopes[carClass].etHigh);
    const Event* slip = run.find("slip", {{"lane", field(carRun, "lane")}}, carRun);
    ASSERT_NE(slip, nullptr) << run.describe();
    EXPECT_NEAR(number(slip, "et"), number(carRun, "et"), 0.0011);
    EXPECT_NEAR(number(slip, "speed"), number(carRun, "trap"), 0.011);
    EXPECT_NEAR(number(slip, "rt"), number(carRun, "reaction"), 0.0011);
}

void expectSameRun(const Event* skipped, const Event* watched)
{
    ASSERT_TRUE(skipped && watched);
    for (const char* key : {"et", "reaction", "trap", "phase", "finished"})
        EXPECT_EQ(field(skipped, key), field(watched, key)) << key;
}

TEST(SkipRace, AQuickRaceSkippedCreditsTheOpponentTheRunItMakesWhenWatched)
{
    for (const int carClass : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "class " << carClass);
        const std::string toRace = scenario::toQuickRace(carClass) + "wait state value=2\n";
        Game game;
        const Outcome skipped = runAt60(game, toRace + pauseFourthRow("Skip Race") + R"(
wait pageReady set=results within 3000
quit
)",
                                        6000);
        ASSERT_TRUE(skipped.completed()) << skipped.describe();
        const Outcome watched = runAt60(game, toRace + R"(
wait carRun lane=1 within 12000
wait pageReady set=results within 3000
quit
)",
                                        20000);
        ASSERT_TRUE(watched.completed()) << watched.describe();

        const Event* opponent = skipped.find("carRun", {{"lane", "1"}});
        expectCredited(skipped, opponent, carClass);
        expectSameRun(opponent, watched.find("carRun", {{"lane", "1"}}));
        // The player's own run has no time.
        EXPECT_EQ(field(skipped.find("slip", {{"lane", "0"}}), "et"), " - ");
    }
}

// The first qualifying run skipped as a player plays it, every frame drawn:
// the race runs on behind the loading screen through the player's staging
// time (85 s of race, the player never stages) and the opponent's run within
// seconds, and the results page follows the opponent's roll-out past the
// finish (ten seconds of race). Drawing the loading screen after every step
// kept a player on it for minutes.
TEST(SkipRace, TheFirstQualifyingRunSkippedReachesTheResultsWithinSeconds)
{
    Game game;
    scenario::Options options;
    options.frames = 6000;
    options.draw = true;
    const Outcome run = game.run(scenario::toCareerPage + scenario::newDriverToFirstBracket +
                                     scenario::bracketToRaceStart + "wait state value=2 within 900\n" +
                                     pauseFourthRow("Skip Race") + R"(
wait fastForward within 30s
wait pageReady set=results within 900
quit
)",
                                 options);
    ASSERT_TRUE(run.completed()) << run.describe();
    // Some 5,500 steps (the staging time, the opponent's run) in a few frames,
    // the loading screen drawn once a frame.
    const Event* skip = run.find("fastForward");
    ASSERT_NE(skip, nullptr) << run.describe();
    EXPECT_GT(number(skip, "steps"), 5000.0);
    EXPECT_LE(number(skip, "frames"), 12.0);
    EXPECT_LE(number(skip, "drawn"), number(skip, "frames") + 1.0);
    const Event* opponent = run.find("carRun", {{"lane", "1"}});
    expectCredited(run, opponent, 0);
    EXPECT_EQ(field(run.find("slip", {{"lane", "0"}}), "et"), " - ");
}

// A new Top Fuel driver's first bracket, the player's own run skipped, on to
// the next pairing's race, watched.
const std::string toWatchedPairing = scenario::toCareerPage + scenario::newDriverToFirstBracket +
                                     scenario::bracketToRaceStart + "wait state value=2 within 900\n" +
                                     pauseFourthRow("Skip Race") + R"(
wait pageReady set=results within 3000
+30 Return          # continue
wait levelLoad level=0 mode=3 within 600
wait pageReady set=career
+30 Return until page id=ABDE02 within 300
wait pageReady set=career id=ABDE02
+40 Return          # spectate (the bracket lets a page settle first)
wait state value=2 within 900
)";

TEST(SkipRace, ACareersSkippedRunsCreditTheRunsTheCarsMakeAndTheCareerGoesOnAndIsSaved)
{
    Game game;
    // The skips, then the rest of the event (the player, with no time, out
    // of its ladder), its winner, and the career saved.
    const Outcome skipped = runAt60(game, toWatchedPairing + pauseFourthRow("Exit Spectator Mode") + R"(
wait pageReady set=results within 3000
+30 Return
wait pageReady set=career id=ABDE02 within 900
+10 Escape until bracket mode=0 within 1200
+10 Return          # continue: the round intro
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
)" + std::string(R"(
+10 Escape until bracket mode=3 within 1200
+10 Escape          # skip: "are you sure?" on "no"
+10 Left
+10 Return          # yes
+10 Escape until bracket mode=0 within 1200
+10 Return
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
)") + R"(
+10 Escape until bracket mode=3 within 1200
+10 Escape
+10 Left
+10 Return
+10 Escape until bracket mode=0 within 1200
+10 Return
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
+10 Escape until bracket mode=3 within 1200
+10 Escape
+10 Left
+10 Return
+10 Escape until bracket mode=0 within 1200
+10 Return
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
+30 Return          # on: the player report
wait pageReady set=career id=ABDE0E
+30 S               # save
wait pageReady set=career id=ABDE05
+30 Return          # a new save game
+100 Return         # its name as offered
wait saveWritten ok=1
quit
)",
                                    20000);
    ASSERT_TRUE(skipped.completed()) << skipped.describe();
    const Outcome watched = runAt60(game, toWatchedPairing + R"(
wait pageReady set=results within 6000
quit
)",
                                    20000);
    ASSERT_TRUE(watched.completed()) << watched.describe();

    // The player's skipped run: no time; the opponent's credited run.
    const Event* first = skipped.find("levelLoad", {{"mode", "3"}, {"state", "2"}});
    const Event* opponent = skipped.find("carRun", {{"lane", "1"}}, first);
    expectCredited(skipped, opponent, 0);
    EXPECT_EQ(field(skipped.find("slip", {{"lane", "0"}}, first), "et"), " - ");

    // The watched pairing, left through "Exit Spectator Mode": two computer
    // drivers' runs, credited, and the same as when the pairing is watched
    // to its end.
    const Event* pairing = skipped.find("levelLoad", {{"mode", "3"}, {"state", "2"}}, opponent);
    const Event* pairingWatched =
        watched.find("levelLoad", {{"mode", "3"}, {"state", "2"}},
                     watched.find("carRun", {{"lane", "1"}}, watched.find("levelLoad", {{"mode", "3"}})));
    ASSERT_TRUE(pairing && pairingWatched) << skipped.describe() << watched.describe();
    for (const char* lane : {"0", "1"}) {
        SCOPED_TRACE(testing::Message() << "lane " << lane);
        const Event* run = skipped.find("carRun", {{"lane", lane}}, pairing);
        expectCredited(skipped, run, 0);
        expectSameRun(run, watched.find("carRun", {{"lane", lane}}, pairingWatched));
    }

    // The career went on to the end of its event and was saved.
    const Event* results = skipped.find("eventResults", {}, pairing);
    ASSERT_NE(results, nullptr) << skipped.describe();
    EXPECT_NE(skipped.find("careerEvent", {{"event", "1"}}, results), nullptr) << skipped.describe();
    EXPECT_NE(skipped.find("saveWritten", {{"ok", "1"}}, results), nullptr) << skipped.describe();
}

}  // namespace
