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

#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

const int rates[] = {20, 30, 60, 120, 144};

struct ClassCase {
    int carClass;
    const char* name;
    const char* trackKeys;  // on the quick race's track page: the class's own track
    const std::string& driving;
};

const ClassCase classCases[] = {
    {0, "Top Fuel", "", scenario::fuelCarByTime},
    {1, "Funny Car", "+10 Right\n", scenario::fuelCarByTime},
    {2, "Pro Stock", "+10 Right\n+10 Right\n", scenario::proStockByTime},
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

void raceAtEveryRate(const ClassCase& c)
{
    std::map<int, scenario::LaneRun> runs[2];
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
            runs[lane][rate] = scenario::laneRunOf(end);
        }
        // No steering key touched: the player's car runs straight.
        EXPECT_LE(runs[0][rate].side, 0.05);
        std::printf("%-9s %3d fps: player %.3f s + %.3f s at %.2f mph, side %.4f; computer %.3f s + %.3f s at "
                    "%.2f mph; %.1f s of wall time\n",
                    c.name, rate, runs[0][rate].reaction, runs[0][rate].et, runs[0][rate].trap, runs[0][rate].side,
                    runs[1][rate].reaction, runs[1][rate].et, runs[1][rate].trap, wall);
    }
    for (int lane = 0; lane < 2; ++lane) {
        const scenario::LaneRun& at60 = runs[lane][60];
        for (const int rate : rates) {
            SCOPED_TRACE(testing::Message() << c.name << " lane " << lane << " at " << rate);
            const scenario::LaneRun& r = runs[lane][rate];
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
