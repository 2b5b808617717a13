// A keyboard player's first career event on "rookie", in each class, on the
// car's own tune (the tuning page left as the class gives it): one clean
// qualifying run, driven by keys timed in seconds as the prompts ask, the
// other three qualifying rounds skipped, and the player stands in the ladder
// of sixteen. The run ends as soon as the ladder is known; it runs without
// drawing, at 60 frames a second, and the Top Fuel's again at 30 and the Pro
// Stock's at 144 (virtual time whose frames last 1/rate s).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

// From the race's results page back to the career's bracket, on to the next
// qualifying round's.
const char* const afterTheRun = R"(
wait pageReady set=results within 3000
+30 Return          # continue
wait levelLoad level=0 mode=3 within 600
wait pageReady set=career within 600
+30 Return until page id=ABDE02 within 600
wait pageReady set=career id=ABDE02
+10 Escape until bracket mode=0 within 1200
+10 Return          # continue: the round intro
wait pageReady set=career id=ABDE09
+10 Return
wait pageReady set=career id=ABDE02
)";

std::string script(int carClass)
{
    std::string keys = scenario::toCareerPage + scenario::newDriverOfClassToFirstBracket(carClass) +
                       scenario::bracketToRaceStart + "wait state value=2 within 900\n" +
                       (carClass == 2 ? scenario::proStockByTime : scenario::fuelCarByTime) +
                       "wait carRun lane=0\n" + afterTheRun;
    for (int round = 1; round < 4; ++round)
        keys += scenario::skipCareerQualifyingRound;
    return keys + "+10 quit\n";
}

void makesTheLadder(int carClass, int rate)
{
    const char* const names[3] = {"Top Fuel", "Funny Car", "Pro Stock"};
    SCOPED_TRACE(testing::Message() << names[carClass] << " at " << rate << " frames a second");
    Game game;
    scenario::Options options;
    options.frames = 40000 * rate / 60;
    options.extra = {"--virtual-fps", std::to_string(rate)};
    const Outcome run = game.run(script(carClass), options);
    ASSERT_TRUE(run.completed()) << run.describe();
    ASSERT_NE(run.find("conditions", {{"pro", "0"}}), nullptr) << run.describe();
    EXPECT_EQ(run.find("autoTune"), nullptr) << "the car's own tune";
    EXPECT_EQ(run.find("tuneLoaded"), nullptr) << "the car's own tune";

    // One clean run: home in its lane, nothing broken, no foul.
    const auto runs = run.all("carRun", {{"lane", "0"}, {"computer", "0"}});
    ASSERT_EQ(runs.size(), 1u) << run.describe();
    const Event* mine = runs[0];
    EXPECT_EQ(*mine->field("class"), std::to_string(carClass));
    EXPECT_EQ(*mine->field("finished"), "1");
    EXPECT_EQ(*mine->field("foul"), "0");
    EXPECT_EQ(*mine->field("crashed"), "0");
    EXPECT_EQ(*mine->field("blown"), "0");

    // Qualifying over: the player among the sixteen.
    const Event* ladder = run.find("bracket", {{"round", "4"}});
    ASSERT_NE(ladder, nullptr) << run.describe();
    const int place = std::atoi(ladder->field("place")->c_str());
    const double sixteenth = std::atof(ladder->field("sixteenth")->c_str());
    const double et = scenario::eventNumber(mine, "et");
    std::printf("%s at %d fps: %.3f s, qualified %d of the field, the sixteenth %.3f s\n", names[carClass], rate, et,
                place, sixteenth);
    EXPECT_EQ(*ladder->field("reached"), "4") << "the player made the ladder";
    EXPECT_GE(place, 1);
    EXPECT_LE(place, 16);
    EXPECT_LT(et, sixteenth);
}

TEST(RookieLadder, AKeyboardTopFuelOnItsOwnTuneMakesTheLadder)
{
    makesTheLadder(0, 60);
}

TEST(RookieLadder, AKeyboardFunnyCarOnItsOwnTuneMakesTheLadder)
{
    makesTheLadder(1, 60);
}

TEST(RookieLadder, AKeyboardProStockOnItsOwnTuneMakesTheLadder)
{
    makesTheLadder(2, 60);
}

TEST(RookieLadder, AtThirtyAndAHundredAndFortyFourFramesASecond)
{
    makesTheLadder(0, 30);
    makesTheLadder(2, 144);
}

}  // namespace
