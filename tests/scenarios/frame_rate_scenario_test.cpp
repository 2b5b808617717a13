// The same race at any frame rate: one key script, its driving timed in
// seconds, races each class's default tune at 20, 30, 60, 120 and 144 frames
// a second (virtual time whose frames last 1/rate s), each class on a track
// of its own. The player's and the computer driver's reaction, ET and trap
// speed are those of the run at 60 within 0.2%, and with no steering key
// touched the player's car keeps within 0.05 of its line. Each run prints its
// wall time: what the table costs the suite.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

const int rates[] = {20, 30, 60, 120, 144};

// A fuel car by time: roll up, burn out, stop, back up, first gear, creep
// into the beams and hold the brake; off the brake as the tree comes down,
// full throttle to the finish, the chute and the brake. A time counted from
// an event is 0.12 s or more after it, so it falls in its race step at any
// rate.
const char* const fuelCarByTime = R"(
wait prompt lane=0 id=FORWARD
+2.5s-3.833s Up
wait prompt lane=0 id=BURNOUT_STRAIGHT
+0.25s-2.25s Up
wait prompt lane=0 id=STOP
+0.25s-2.5s Down
wait prompt lane=0 id=SHIFT_DOWN
+0.333s R
wait prompt lane=0 id=BACK_UP_SLOWLY
+0.333s-6s Up
wait prompt lane=0 id=STOP
+0.25s-1s Down
wait prompt lane=0 id=SHIFT_UP
+0.333s Space
wait prompt lane=0 id=SLOWLY_FORWARD
wait prompt lane=0 id=STOP
+0.167s-33s Down
wait prompt lane=0 id=NONE
release +0.2s Down
+0s-7s Up
wait prompt lane=0 id=CHUTE_!
+0.25s Q
wait prompt lane=0 id=SLOW_DOWN
+0.25s-11.667s Down
)";

// A Pro Stock by time: the burnout on the line-lock in third, staged on the
// line-lock with the throttle held, the gears at the shift light.
const char* const proStockByTime = R"(
wait prompt lane=0 id=SHIFT_UP
+2.5s Space
wait prompt lane=0 id=FORWARD
+0.333s-1.667s Up
wait prompt lane=0 id=STOP
+0.2s-10s Down
wait prompt lane=0 id=HOLD_LINE-LOC
release +0.2s Down
+0s-6.667s Left Shift
wait prompt lane=0 id=SHIFT_TO_2nd
+0.25s Space
wait prompt lane=0 id=SHIFT_TO_3rd
+0.25s Space
wait prompt lane=0 id=PRESS_GAS
+0.25s-3.333s Up
wait prompt lane=0 id=LET_GO_OF_LINE-LOC
release +0.2s Left Shift
+0s-1.667s Up
wait prompt lane=0 id=STOP
+0.25s-2.5s Down
wait prompt lane=0 id=SHIFT_DOWN
+0.333s R
+0.333s R
wait prompt lane=0 id=BACK_UP_SLOWLY
+0.333s-6s Up
wait prompt lane=0 id=STOP
+0.25s-1s Down
wait prompt lane=0 id=SHIFT_TO_NEUTRAL
+0.333s Space
wait prompt lane=0 id=SHIFT_TO_1st
+0.333s Space
wait prompt lane=0 id=INCH_FORWARD
wait prompt lane=0 id=HOLD_LINE-LOC
+0.167s-50s Left Shift
wait prompt lane=0 id=HOLD_GAS
+0.25s-50s Up
wait prompt lane=0 id=NONE
release +0.2s Left Shift
wait shiftLight lane=0 on=1 gear=1
+0.133s Space
wait shiftLight lane=0 on=1 gear=2
+0.133s Space
wait shiftLight lane=0 on=1 gear=3
+0.133s Space
wait shiftLight lane=0 on=1 gear=4
+0.133s Space
wait prompt lane=0 id=CHUTE_!
release +0.12s Up
+0.25s Q
wait prompt lane=0 id=SLOW_DOWN
+0.25s-11.667s Down
)";

struct ClassCase {
    int carClass;
    const char* name;
    const char* trackKeys;  // on the quick race's track page: the class's own track
    const char* driving;
};

const ClassCase classCases[] = {
    {0, "Top Fuel", "", fuelCarByTime},
    {1, "Funny Car", "+10 Right\n", fuelCarByTime},
    {2, "Pro Stock", "+10 Right\n+10 Right\n", proStockByTime},
};

std::string raceScript(const ClassCase& c)
{
    return std::string(scenario::toRacePage) + scenario::racePageToQuickSet(c.carClass) +
           "wait pageReady set=quick id=ABDE07\n" + c.trackKeys + R"(+10 Return          # the track: its settings
wait pageReady set=quick id=ABDE28
+10 Return
wait pageReady set=quick id=ABDE47
)" + scenario::quickRaceStart + "wait state value=2\n" + c.driving +
           "wait carRun lane=0\nwait carRun lane=1 within 3000\nquit\n";
}

double number(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? std::atof(value->c_str()) : -1.0;
}

struct LaneRun {
    double reaction = 0, et = 0, trap = 0, side = 0;
};

void raceAtEveryRate(const ClassCase& c)
{
    std::map<int, LaneRun> runs[2];
    for (const int rate : rates) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << rate << " frames a second");
        Game game;
        scenario::Options options;
        options.frames = 60000;
        options.extra = {"--virtual-fps", std::to_string(rate)};
        const auto began = std::chrono::steady_clock::now();
        const Outcome run = game.run(raceScript(c), options);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        ASSERT_TRUE(run.completed()) << run.describe();
        ASSERT_NE(run.find("start", {{"virtualFps", std::to_string(rate)}}), nullptr) << run.describe();
        for (int lane = 0; lane < 2; ++lane) {
            const Event* end = run.find("carRun", {{"lane", std::to_string(lane)}});
            ASSERT_NE(end, nullptr) << run.describe();
            EXPECT_EQ(*end->field("class"), std::to_string(c.carClass));
            EXPECT_EQ(*end->field("finished"), "1") << "lane " << lane;
            EXPECT_EQ(*end->field("foul"), "0") << "lane " << lane;
            EXPECT_EQ(*end->field("crashed"), "0") << "lane " << lane;
            EXPECT_EQ(*end->field("blown"), "0") << "lane " << lane;
            runs[lane][rate] = {number(end, "reaction"), number(end, "et"), number(end, "trap"),
                                number(end, "maxSide")};
        }
        // No steering key touched: the player's car runs straight.
        EXPECT_LE(runs[0][rate].side, 0.05);
        std::printf("%-9s %3d fps: player %.3f s + %.3f s at %.2f mph, side %.4f; computer %.3f s + %.3f s at "
                    "%.2f mph; %.1f s of wall time\n",
                    c.name, rate, runs[0][rate].reaction, runs[0][rate].et, runs[0][rate].trap, runs[0][rate].side,
                    runs[1][rate].reaction, runs[1][rate].et, runs[1][rate].trap, wall);
    }
    for (int lane = 0; lane < 2; ++lane) {
        const LaneRun& at60 = runs[lane][60];
        for (const int rate : rates) {
            SCOPED_TRACE(testing::Message() << c.name << " lane " << lane << " at " << rate);
            const LaneRun& r = runs[lane][rate];
            EXPECT_NEAR(r.reaction, at60.reaction, std::abs(at60.reaction) * 0.002);
            EXPECT_NEAR(r.et, at60.et, at60.et * 0.002);
            EXPECT_NEAR(r.trap, at60.trap, at60.trap * 0.002);
        }
    }
}

TEST(FrameRates, ATopFuelRaceIsTheSameAtEveryFrameRate)
{
    raceAtEveryRate(classCases[0]);
}

TEST(FrameRates, AFunnyCarRaceIsTheSameAtEveryFrameRate)
{
    raceAtEveryRate(classCases[1]);
}

TEST(FrameRates, AProStockRaceIsTheSameAtEveryFrameRate)
{
    raceAtEveryRate(classCases[2]);
}

}  // namespace
