// Races driven with the keyboard as a player drives them, following the
// driving prompts: the car stands while no key is held, rolls up, burns out
// and stops short of the strip, backs up, stages, launches at the green,
// shifts, finishes, deploys the chute and stops, running straight with no
// steering key touched; the results page shows the run's times. Outcomes
// come from the car's lines and the slips in the event log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

// Title page to a quick race of the class (0 Top Fuel, 1 Funny Car, 2 Pro
// Stock), under way.
std::string toQuickRace(int carClass)
{
    return scenario::toQuickRace(carClass) + "wait state value=2\n";
}

// A fuel car: one forward gear, the burnout rolling, held on the brake when
// staged. The first key goes down 150 frames after the first prompt.
const char* const fuelCarRun = R"(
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
+10-2000 Down
wait prompt lane=0 id=NONE
release +12 Down
+0-420 Up
wait prompt lane=0 id=CHUTE_!
+15 Q
wait prompt lane=0 id=SLOW_DOWN
+15-700 Down
wait carRun lane=0
wait pageReady set=results within 2000
quit
)";

// A Pro Stock driven to a stop, then its results page.
const std::string proStockRun = std::string(scenario::proStockRunToAStop) + R"(
wait pageReady set=results within 2000
quit
)";

double number(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? std::atof(value->c_str()) : -1.0;
}

struct Envelope {
    int carClass;
    const char* script;
    double etLow, etHigh, trapLow, trapHigh;
};

void checkKeyboardRun(const Envelope& e)
{
    Game game;
    const Outcome run = game.run(toQuickRace(e.carClass) + e.script, {.frames = 6000});
    ASSERT_TRUE(run.completed()) << run.describe();
    const Event* prompt = run.find("prompt", {{"lane", "0"}});
    ASSERT_NE(prompt, nullptr) << run.describe();

    // Nothing held for the first 150 frames: the car stands where it was put.
    const Event* first = run.find("carSample", {{"lane", "0"}}, prompt);
    ASSERT_NE(first, nullptr) << run.describe();
    for (const Event* s : run.all("carSample", {{"lane", "0"}, {"phase", "0"}})) {
        if (s->frame < prompt->frame || s->frame > prompt->frame + 145)
            continue;
        EXPECT_EQ(number(s, "mph"), 0.0) << "frame " << s->frame;
        EXPECT_EQ(*s->field("z"), *first->field("z")) << "frame " << s->frame;
    }

    // The burnout and the moves before the staging stay at a roll and stop
    // a few car lengths past the start line, far short of the finish.
    double fastest = 0.0, furthest = -10.0;
    for (const Event* s : run.all("carSample", {{"lane", "0"}})) {
        const double phase = number(s, "phase");
        if (phase < 0 || phase > 8)
            continue;
        fastest = std::max(fastest, std::abs(number(s, "mph")));
        furthest = std::max(furthest, number(s, "z"));
    }
    EXPECT_LE(fastest, 30.0);
    EXPECT_LT(furthest, 2.5);

    // A legal run inside the class's envelope, straight down the lane.
    const Event* end = run.find("carRun", {{"lane", "0"}});
    ASSERT_NE(end, nullptr) << run.describe();
    EXPECT_EQ(*end->field("class"), std::to_string(e.carClass));
    EXPECT_EQ(*end->field("finished"), "1");
    EXPECT_EQ(*end->field("foul"), "0");
    EXPECT_EQ(*end->field("blown"), "0");
    EXPECT_EQ(*end->field("crashed"), "0");
    EXPECT_EQ(*end->field("chute"), "1");
    EXPECT_EQ(*end->field("phase"), "12");
    EXPECT_GT(number(end, "reaction"), 0.0);
    EXPECT_GE(number(end, "et"), e.etLow);
    EXPECT_LE(number(end, "et"), e.etHigh);
    EXPECT_GE(number(end, "trap"), e.trapLow);
    EXPECT_LE(number(end, "trap"), e.trapHigh);
    EXPECT_LT(number(end, "maxSide"), 0.1);

    // The results page shows the run's own times on the player's slip.
    const Event* slip = run.find("slip", {{"lane", "0"}}, end);
    ASSERT_NE(slip, nullptr) << run.describe();
    const std::string et = *slip->field("et"), speed = *slip->field("speed"), rt = *slip->field("rt");
    ASSERT_TRUE(et.size() > 1 && et.back() == 's') << et;
    EXPECT_NEAR(std::atof(et.c_str()), number(end, "et"), 0.0011) << et;
    ASSERT_NE(speed.find(" MPH"), std::string::npos) << speed;
    EXPECT_NEAR(std::atof(speed.c_str()), number(end, "trap"), 0.011) << speed;
    EXPECT_NEAR(std::atof(rt.c_str()), number(end, "reaction"), 0.0011) << rt;
    for (const char* key : {"ft60", "ft330", "ft660", "ft1000"}) {
        const std::string value = *slip->field(key);
        EXPECT_TRUE(value.size() > 1 && value.back() == 's' && std::atof(value.c_str()) > 0.0) << key << " " << value;
    }
}

TEST(CarKeyboard, ATopFuelCarDrivenByKeysRunsALegalStraightRunInsideItsEnvelope)
{
    checkKeyboardRun({0, fuelCarRun, 4.4, 5.2, 300.0, 340.0});
}

TEST(CarKeyboard, AFunnyCarDrivenByKeysRunsALegalStraightRunInsideItsEnvelope)
{
    checkKeyboardRun({1, fuelCarRun, 4.6, 5.4, 250.0, 340.0});
}

TEST(CarKeyboard, AProStockDrivenByKeysRunsALegalStraightRunInsideItsEnvelope)
{
    checkKeyboardRun({2, proStockRun.c_str(), 6.6, 7.3, 195.0, 215.0});
}

// Three races in one run of the program: restarted from the pause menu,
// skipped to its slips and retried. Each race counts its frames from its own
// start, so both cars' crash bodies are made on the third frame of every
// race, not at once in the races after the first.
TEST(CarRaces, EachRaceOfARunCountsItsFramesFromItsOwnStart)
{
    const char* const races = R"(
wait crashBody lane=1 within 600
+30 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Down
+10 Down
+10 Return          # Restart Race
wait crashBody lane=1 within 600
+30 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Return          # Skip Race
wait pageReady set=results within 2000
+30 T               # retry
wait crashBody lane=1 within 900
+30 Escape
wait pageReady set=pause index=0
quit
)";
    Game game;
    const Outcome run = game.run(toQuickRace(0) + races, {.frames = 5000});
    ASSERT_TRUE(run.completed()) << run.describe();
    for (const char* lane : {"0", "1"}) {
        const auto made = run.all("crashBody", {{"lane", lane}});
        ASSERT_EQ(made.size(), 3u) << "lane " << lane << "\n" << run.describe();
        for (const Event* e : made)
            EXPECT_EQ(*e->field("runFrame"), "3") << "lane " << lane << " frame " << e->frame;
    }
}

}  // namespace

namespace {

// Side by side off the line, the player steers over into the computer car's
// lane: the player's car is out (14) as it crosses the centre line, before
// the cars touch; the touch then ends the computer car's run (13), and the
// harder hit that follows crashes both.
TEST(CarContact, APlayerWhoSteersIntoTheOtherCarIsOutAndTheCarItHitsIsOver)
{
    Game game;
    const Outcome run = game.run(toQuickRace(0) + scenario::fuelCarLaunchOnTheAmbers + R"(
+0-420 Up
+20-200 Right
wait carRun lane=0 within 600
wait carRun lane=1 within 600
quit
)",
                                 {.frames = 5000});
    ASSERT_TRUE(run.completed()) << run.describe();
    const Event* out = run.find("phase", {{"lane", "0"}, {"phase", "14"}});
    ASSERT_NE(out, nullptr) << run.describe();
    const Event* touch = run.find("carContact", {}, out);
    ASSERT_NE(touch, nullptr) << "the cars touched after the player crossed the line\n" << run.describe();
    EXPECT_EQ(*touch->field("crashed"), "0") << "the first touch is slow";
    const std::string& finder = *touch->field("lane");
    const bool playerFound = finder == "0";
    EXPECT_EQ(*touch->field(playerFound ? "was" : "otherWas"), "14");
    EXPECT_EQ(*touch->field(playerFound ? "otherWas" : "was"), "11") << "the computer car was racing";
    EXPECT_EQ(*touch->field(playerFound ? "otherPhase" : "phase"), "13");

    const Event* player = run.find("carRun", {{"lane", "0"}});
    const Event* computer = run.find("carRun", {{"lane", "1"}});
    ASSERT_TRUE(player && computer) << run.describe();
    EXPECT_EQ(*player->field("phase"), "14");
    EXPECT_EQ(*computer->field("phase"), "13");
    EXPECT_EQ(*computer->field("finished"), "0");
    EXPECT_NE(run.find("carContact", {{"crashed", "1"}}, touch), nullptr) << "then they meet hard";
}

}  // namespace
