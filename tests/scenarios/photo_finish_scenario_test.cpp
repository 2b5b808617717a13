// The photo-finish shot of a replay, as a player reaches it with the
// keyboard: a quick race whose finish is close (the launch timed on the
// ambers against an opponent as quick as the player's car), its replay seen
// from the side at the finish line in slow motion; then the race again with a
// late launch, whose replay shows no shot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

// Keys that step the car select's focus n entries to the right.
std::string rights(int n)
{
    std::string keys;
    for (int i = 0; i < n; ++i)
        keys += "+8 Right\n";
    return keys;
}

// Title page to a Top Fuel quick race: the livery of driver 35, against the
// livery of driver 34, whose run is as quick as the player's (fifteen named
// drivers, then the liveries from 17, in the list). The cars' set-up draws
// from the pool the menus' frames have stirred: the frame the race is chosen
// on is part of the close finish.
const std::string toQuickRace = std::string(scenario::toRacePage) + R"(
+10 Return          # quick race: the class select
wait pageReady set=main id=ABDE01
+10 Return          # Top Fuel
wait pageReady set=main id=ABDE03
)" + rights(15 + 35 - 17) + R"(+10 Return          # a driver: the opponent select
wait pageReady set=main id=ABDE05
)" + rights(15 + 34 - 17) + "+26 Return\n" + scenario::quickTrackToTuningPage + scenario::quickRaceStart +
                                     "wait state value=2\n";

// Off the brake on the ambers a little later than the shared route, level
// with this opponent's launch.
const std::string launchLevelWithTheOpponent = std::string(scenario::fuelCarToTheBeams) + R"(
wait tree state=amber
release +15 Down
)";

// From the run's end: the results page, then the replay to its own results.
const char* const replayFromTheResults = R"(
wait pageReady set=results within 2000
+30 R               # the replay
wait replay playing=1
wait pageReady set=results within 6000
)";

double number(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? std::atof(value->c_str()) : -1.0;
}

// Reaction plus elapsed time: when the car crossed the finish line after the
// green.
double total(const Event* run)
{
    return number(run, "reaction") + number(run, "et");
}

// The first event of the kind after `after` and before `before` (the log's
// events are kept in order).
const Event* between(const Outcome& run, const std::string& kind, const scenario::Fields& fields, const Event* after,
                     const Event* before)
{
    const Event* e = run.find(kind, fields, after);
    return e && (!before || e < before) ? e : nullptr;
}

TEST(PhotoFinish, AReplayedCloseFinishIsSeenFromTheSideInSlowMotionAndAClearWinIsNot)
{
    Game game;
    const std::string script = toQuickRace + launchLevelWithTheOpponent + scenario::fuelCarRunToAStop +
                               replayFromTheResults + "+30 T               # the race again\nwait state value=2\n" +
                               scenario::fuelCarToTheGreen + scenario::fuelCarRunToAStop + replayFromTheResults +
                               "quit\n";
    // The replays play at the races' own pace.
    const Outcome run = game.run(script, {.frames = 20000});
    ASSERT_TRUE(run.completed()) << run.describe();

    const auto replays = run.all("replay", {{"playing", "1"}});
    const auto results = run.all("page", {{"set", "results"}, {"id", "ABDE3A"}});
    ASSERT_EQ(replays.size(), 2u) << run.describe();
    ASSERT_EQ(results.size(), 4u) << run.describe();

    // The first race: both cars finish legally, within a few hundredths.
    const Event* player = run.find("carRun", {{"lane", "0"}});
    const Event* opponent = run.find("carRun", {{"lane", "1"}});
    ASSERT_TRUE(player && opponent) << run.describe();
    ASSERT_LT(opponent, replays[0]);
    for (const Event* car : {player, opponent}) {
        EXPECT_EQ(*car->field("finished"), "1");
        EXPECT_EQ(*car->field("foul"), "0");
    }
    EXPECT_LT(std::fabs(total(player) - total(opponent)), 0.03);

    // Live, the close finish shows no shot.
    EXPECT_EQ(between(run, "photoFinish", {}, nullptr, replays[0]), nullptr) << run.describe();
    EXPECT_EQ(between(run, "finishShot", {}, nullptr, replays[0]), nullptr) << run.describe();

    // Its replay: the shot starts a few frames short of the line, the first
    // camera looks across the finish line from the side and the race steps
    // on only every other frame until the shot is over and the camera is
    // given its mode back.
    const Event* shot = between(run, "photoFinish", {}, replays[0], results[1]);
    ASSERT_NE(shot, nullptr) << run.describe();
    EXPECT_LT(number(shot, "gap"), 0.425);
    const Event* side = between(run, "finishShot", {{"slot", "0"}, {"mode", "17"}}, shot, results[1]);
    ASSERT_NE(side, nullptr) << run.describe();
    const Event* over = between(run, "finishShot", {{"slot", "0"}, {"over", "1"}}, side, results[1]);
    ASSERT_NE(over, nullptr) << run.describe();
    EXPECT_EQ(*over->field("mode"), *side->field("from"));
    const Event* held = between(run, "state", {{"value", "7"}, {"from", "2"}}, shot, over);
    ASSERT_NE(held, nullptr) << run.describe();
    EXPECT_NE(between(run, "state", {{"value", "2"}, {"from", "7"}}, held, over), nullptr) << run.describe();
    // Past the shot the replay runs at its own pace to its end.
    EXPECT_EQ(between(run, "state", {{"value", "7"}}, over, results[1]), nullptr) << run.describe();

    // The race again with a late launch: a clear win for the opponent, and
    // its replay shows no shot.
    const Event* late = run.find("carRun", {{"lane", "0"}}, results[1]);
    const Event* winner = run.find("carRun", {{"lane", "1"}}, results[1]);
    ASSERT_TRUE(late && winner) << run.describe();
    EXPECT_GT(total(late) - total(winner), 0.2);
    // The slip gives the winner's lead at the line, not the difference of
    // two elapsed times that are close.
    const Event* slip = run.find("slip", {{"lane", "1"}}, winner);
    ASSERT_NE(slip, nullptr) << run.describe();
    EXPECT_EQ(*slip->field("winner"), "WINNER");
    EXPECT_NEAR(number(slip, "margin"), total(late) - total(winner), 0.0015) << *slip->field("margin");
    EXPECT_EQ(between(run, "photoFinish", {}, results[1], nullptr), nullptr) << run.describe();
    EXPECT_EQ(between(run, "finishShot", {}, results[1], nullptr), nullptr) << run.describe();
    EXPECT_EQ(between(run, "state", {{"value", "7"}}, results[1], nullptr), nullptr) << run.describe();
}

}  // namespace
