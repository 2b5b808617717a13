// An event of a career and a quick race played to their ends with the
// keyboard, read from the event log: the player's qualifying run and its time
// slip, a watched pairing, a red light, the skipped rounds, the ladder to its
// winner and the pages after it; and the replay of a finished run with its
// run graph, back to the slips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

// Title page to a new Top Fuel driver's first bracket of the first event.
const std::string toFirstBracket = scenario::toCareerPage + scenario::newDriverToFirstBracket;

// The bracket on the player's pairing to the race level.
const std::string toRaceStart = std::string(scenario::bracketToRaceStart) + "wait state value=2 within 900\n";

// Title page to a quick race of a Top Fuel car, under way.
const std::string toQuickRace = scenario::toQuickRace(0) + "wait state value=2\n";

// A fuel car driven by its prompts up to the staging beams, held there on
// the brake.
const char* const fuelCarToStage = R"(
wait prompt lane=0 id=FORWARD
+150-230 Up
wait prompt lane=0 id=BURNOUT_STRAIGHT
+15-135 Up
wait prompt lane=0 id=STOP
+15-150 Down
wait prompt lane=0 id=SHIFT_DOWN
+20 R
wait prompt lane=0 id=BACK_UP_SLOWLY
+20-360 Up
wait prompt lane=0 id=STOP
+15-60 Down
wait prompt lane=0 id=SHIFT_UP
+20 Space
wait prompt lane=0 id=SLOWLY_FORWARD
wait prompt lane=0 id=STOP
+10-3000 Down
)";

// From the staging beams: off at the green, the chute, stopped; the slips.
const char* const launchAtTheGreen = R"(
wait prompt lane=0 id=NONE
release +12 Down
+0-420 Up
wait prompt lane=0 id=CHUTE_!
+15 Q
wait prompt lane=0 id=SLOW_DOWN
+15-700 Down
wait carRun lane=0
release +1 Down
wait pageReady set=results within 1500
)";

// The same, off the throttle a little over three seconds after the green:
// the car coasts home in a finished but slow run.
const char* const launchAtTheGreenAndLift = R"(
wait prompt lane=0 id=NONE
release +12 Down
+0-200 Up
wait prompt lane=0 id=CHUTE_!
+15 Q
wait prompt lane=0 id=SLOW_DOWN
+15-700 Down
wait carRun lane=0
release +1 Down
wait pageReady set=results within 1500
)";

// From the staging beams: rolled on to the deep beam on the idle and held
// there, then off while the tree's ambers are lit, a red light; stopped
// again; the slips.
const char* const redLight = R"(
release +30 Down
wait phase lane=0 phase=10 within 600
+0-3000 Down
wait tree state=amber
release +0 Down
+0-200 Up
wait phase lane=0 phase=13
release +10 Up
+0-300 Down
wait pageReady set=results within 3000
)";

// A watched pairing left through the pause menu's "Exit Spectator Mode",
// which runs it to its end; its slips and back to the bracket. The bracket
// starts no watched race in its first half second.
const std::string watchAndLeave = R"(
+40 Return          # spectate
)" + scenario::pauseFourthRow("Exit Spectator Mode") + R"(
wait pageReady set=results within 1500
+30 Return
wait pageReady set=career id=ABDE02 within 900
)";

// The rest of a round skipped from the bracket, on to the next round's
// bracket through its intro.
const char* const skipToNextRound = R"(
+10 Escape until bracket mode=0 within 1200
+10 Return          # continue: the round intro
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
)";

// A qualifying round whose run the player skips: the pairings before the
// player's skipped, the player's own behind "are you sure?", then the rest.
const std::string skipQualifyingRound = std::string(R"(
+10 Escape until bracket mode=3 within 1200
+10 Escape          # skip: "are you sure?" on "no"
+10 Left
+10 Return          # yes
)") + skipToNextRound;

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

// A time and a trap speed as the slips write them: "4.818s", "322.82 MPH".
std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%2.3fs", value);
    return text;
}

std::string mph(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%3.2f MPH", value);
    return text;
}

// The slip of a finished, valid run shows that run's marks.
void expectSlipOfRun(const Event* slip, const Event* run)
{
    ASSERT_NE(slip, nullptr);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(field(run, "finished"), "1");
    EXPECT_EQ(field(run, "foul"), "0");
    EXPECT_EQ(field(slip, "et"), seconds(number(run, "et")));
    EXPECT_EQ(field(slip, "speed"), mph(number(run, "trap")));
    EXPECT_EQ(field(slip, "rt"), seconds(number(run, "reaction")));
    EXPECT_GT(number(run, "reaction"), 0.0);
    EXPECT_GT(number(run, "et"), 4.0);
    EXPECT_LT(number(run, "et"), 6.0);
    for (const char* key : {"ft60", "ft330", "ft660", "ft1000"}) {
        const std::string mark = field(slip, key);
        EXPECT_TRUE(mark.size() > 1 && mark.back() == 's' && std::atof(mark.c_str()) > 0.0) << key << " " << mark;
    }
}

// From the results page of the player's race back to the bracket, through
// the car damage page when the career shows it.
const char* const backToTheBracket = R"(
+30 Return          # continue
wait levelLoad level=0 mode=3 within 600
wait pageReady set=career
+30 Return until page id=ABDE02 within 300
wait pageReady set=career id=ABDE02
)";

// The keyboard car lifts early in its first qualifying run and red-lights
// its second: its one time is slower than the simulated field's sixteenth
// best of four rounds, so the player does not make the ladder of sixteen and
// the event goes on without the player.
TEST(CareerEvent, ARedLightInQualifyingAndTheLadderRunsOnToTheEventsWinner)
{
    Game game;
    std::string script = toFirstBracket + toRaceStart + fuelCarToStage + launchAtTheGreenAndLift +
                         backToTheBracket + watchAndLeave + skipToNextRound + R"(
+10 Escape until bracket mode=3 within 1200
)" + toRaceStart + fuelCarToStage + redLight + backToTheBracket + skipToNextRound +
                         skipQualifyingRound + skipQualifyingRound + R"(
+10 A               # skip all
wait bracket round=8
+10 Return          # continue: the event results
wait eventResults
wait pageReady set=career
+60 Return          # the event winner
wait eventWinner
wait pageReady set=career
+30 Return          # on into the career
wait pageReady set=career
quit
)";
    scenario::Options options;
    options.frames = 12000;
    const Outcome run = game.run(script, options);
    ASSERT_TRUE(run.completed()) << run.describe();

    // The first qualifying run: a finished run whose slip shows its own marks.
    const Event* race = run.find("levelLoad", {{"mode", "3"}, {"state", "2"}});
    ASSERT_NE(race, nullptr) << run.describe();
    const Event* qualifying = run.find("carRun", {{"lane", "0"}}, race);
    const Event* qualifyingSlip = run.find("slip", {{"lane", "0"}}, qualifying);
    {
        SCOPED_TRACE("qualifying run");
        expectSlipOfRun(qualifyingSlip, qualifying);
        EXPECT_EQ(field(qualifyingSlip, "driver"), field(run.find("car", {{"lane", "0"}}, race), "name"));
    }

    // The watched pairing: two computer drivers, a winner between them.
    const Event* watched = run.find("levelLoad", {{"mode", "3"}, {"state", "2"}}, qualifyingSlip);
    ASSERT_NE(watched, nullptr) << run.describe();
    for (const char* lane : {"0", "1"})
        EXPECT_EQ(field(run.find("car", {{"lane", lane}}, watched), "computer"), "1") << lane;
    const Event* watchedSlip = run.find("slip", {{"lane", "0"}}, watched);
    const Event* watchedOther = run.find("slip", {{"lane", "1"}}, watchedSlip);
    ASSERT_NE(watchedOther, nullptr) << run.describe();
    EXPECT_EQ(field(watchedSlip, "winner") + field(watchedOther, "winner"), "WINNER");

    // The second qualifying run, a red light: the run ends at once and the
    // slip shows the early start and nothing more.
    const Event* second = run.find("bracket", {{"round", "1"}, {"mode", "3"}, {"player", "1"}});
    ASSERT_NE(second, nullptr) << run.describe();
    const Event* foulRace = run.find("levelLoad", {{"mode", "3"}, {"state", "2"}}, second);
    ASSERT_NE(foulRace, nullptr) << run.describe();
    const Event* foul = run.find("carRun", {{"lane", "0"}}, foulRace);
    ASSERT_NE(foul, nullptr) << run.describe();
    EXPECT_EQ(field(foul, "foul"), "1");
    EXPECT_EQ(field(foul, "phase"), "13");
    const Event* foulSlip = run.find("slip", {{"lane", "0"}}, foul);
    const Event* otherSlip = run.find("slip", {{"lane", "1"}}, foulSlip);
    ASSERT_NE(otherSlip, nullptr) << run.describe();
    const std::string reaction = field(foulSlip, "rt");
    EXPECT_TRUE(reaction.size() > 2 && reaction[0] == '-' && reaction.back() == 's') << reaction;
    for (const char* key : {"winner", "margin"})
        EXPECT_EQ(field(foulSlip, key), "") << key;
    for (const char* key : {"et", "speed", "ft60", "ft1000"})
        EXPECT_EQ(field(foulSlip, key), " - ") << key;
    EXPECT_EQ(field(otherSlip, "winner"), "WINNER");

    // Every round ran to its end; the rest of the ladder was skipped to its
    // winner, who is the event's winner on its results and winner pages, and
    // the career moves on to its next event.
    for (const char* round : {"1", "2", "3", "4"})
        EXPECT_NE(run.find("bracket", {{"round", round}, {"pairing", "0"}}), nullptr) << round;
    const Event* over = run.find("bracket", {{"round", "8"}}, foulSlip);
    ASSERT_NE(over, nullptr) << run.describe();
    const Event* results = run.find("eventResults", {}, over);
    ASSERT_NE(results, nullptr) << run.describe();
    EXPECT_EQ(field(results, "event"), "0");
    EXPECT_EQ(field(results, "result"), "6") << "not in the ladder";
    EXPECT_GE(number(results, "points"), 0.0);
    EXPECT_NE(field(results, "winner"), "-1");
    const Event* next = run.find("careerEvent", {}, results);
    ASSERT_NE(next, nullptr) << run.describe();
    EXPECT_EQ(field(next, "event"), "1");
    const Event* winner = run.find("eventWinner", {}, results);
    ASSERT_NE(winner, nullptr) << run.describe();
    EXPECT_EQ(field(winner, "driver"), field(results, "winner"));
    EXPECT_EQ(field(winner, "player"), "0");
    EXPECT_NE(field(winner, "name"), "");
    EXPECT_NE(run.find("pageReady", {{"set", "career"}}, winner), nullptr) << run.describe();
    EXPECT_EQ(run.all("careerEvent").size(), 1u);
}

TEST(RaceFlow, TheReplayOfAFinishedRunPlaysItAgainWithItsRunGraphAndTheSlipsReturn)
{
    Game game;
    const std::string script = toQuickRace + fuelCarToStage + launchAtTheGreen + R"(
+30 R               # replay, with the run graph from its first frame
wait runGraph
wait pageReady set=results within 4000
+30 Escape          # main menu: "are you sure?"
+20 Left
+20 Return          # yes
wait pageReady set=main within 600
quit
)";
    scenario::Options options;
    options.frames = 7000;
    const Outcome run = game.run(script, options);
    ASSERT_TRUE(run.completed()) << run.describe();

    const Event* finished = run.find("carRun", {{"lane", "0"}});
    const Event* slip = run.find("slip", {{"lane", "0"}}, finished);
    {
        SCOPED_TRACE("the run");
        expectSlipOfRun(slip, finished);
    }

    // The replay plays the recorded race from its start to its end.
    const Event* start = run.find("replay", {{"playing", "1"}}, slip);
    ASSERT_NE(start, nullptr) << run.describe();
    EXPECT_GT(number(start, "frames"), 1000.0);
    EXPECT_EQ(field(start, "position"), "0");
    const Event* replayedRun = run.find("carRun", {{"lane", "0"}}, start);
    ASSERT_NE(replayedRun, nullptr) << run.describe();
    for (const char* key : {"et", "reaction", "trap", "finished", "foul"})
        EXPECT_EQ(field(replayedRun, key), field(finished, key)) << key;

    // The run graph shows this run's samples: its reaction mark and its top
    // speed.
    const Event* graph = run.find("runGraph", {}, slip);
    ASSERT_NE(graph, nullptr) << run.describe();
    EXPECT_EQ(field(graph, "mode"), "1");
    EXPECT_GE(number(graph, "samples"), 60.0);
    EXPECT_NEAR(number(graph, "reaction"), number(finished, "reaction") * 1000.0, 1.0);
    EXPECT_NEAR(number(graph, "topMph"), number(finished, "maxMph"), 0.5);

    // At its end the results page shows the same slips again, and leaves.
    const Event* again = run.find("slip", {{"lane", "0"}}, replayedRun);
    ASSERT_NE(again, nullptr) << run.describe();
    for (const char* key : {"driver", "et", "speed", "rt", "ft60", "ft1000", "winner"})
        EXPECT_EQ(field(again, key), field(slip, key)) << key;
    const Event* home = run.find("menuSet", {{"name", "main"}}, again);
    ASSERT_NE(home, nullptr) << run.describe();
}

}  // namespace
