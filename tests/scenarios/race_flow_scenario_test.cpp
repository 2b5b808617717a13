// A quick race played to its end and left again as a player does it with the
// keyboard: the time slips of the results page, retry and replay from there,
// and the way back to the main menu.
#include <gtest/gtest.h>

#include <string>

#include "car/parts/roster.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Fields;
using scenario::Game;
using scenario::Outcome;

// The first of the Funny Car list's generic drivers: the car select names
// it, so the slips must too.
constexpr int genericDriver = 65;

// Title page to the race level of the first track, in Funny Car, with the
// generic driver (twelve named drivers before it in the car select's row).
const std::string toQuickRace = scenario::toQuickRace(1, [] {
    std::string keys;
    for (int i = 0; i < 12; ++i)
        keys += "+10 Right\n";
    return keys;
}());

// Rolling up with the wheel turned: the car touches the wall before the
// green, which disqualifies it; the player skips the rest of the race from
// the pause menu, and the opponent runs alone and wins.
const char* const crashBeforeTheGreen = R"(
wait state value=2
wait prompt lane=0 id=FORWARD
+20-170 Up
+20-100 Left
wait phase lane=0 phase=14 within 600
+30 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Return          # Skip Race
wait pageReady set=results within 1500
)";

std::string slipField(const Event* slip, const char* key)
{
    const std::string* value = slip ? slip->field(key) : nullptr;
    return value ? *value : "(none)";
}

// Every mark of a slip, for a run that has none.
void expectNoMarks(const Event* slip)
{
    for (const char* key : {"et", "speed", "rt", "ft60", "ft330", "ft660", "ft1000"})
        EXPECT_EQ(slipField(slip, key), " - ") << key;
}

TEST(RaceFlow, TheSlipsOfARaceLostBeforeTheGreenAndRetryReplayAndMainMenuLeaveThem)
{
    Game game;
    const std::string script = toQuickRace + crashBeforeTheGreen + R"(
+30 T               # retry: the race again
)" + crashBeforeTheGreen + R"(
+30 R               # the replay of that race
wait replay playing=1
wait pageReady set=results within 6000
+30 Escape          # main menu: "are you sure?"
+20 Left
+20 Return          # yes
wait pageReady set=main within 600
quit
)";
    // The replay plays at the race's own pace.
    const Outcome run = game.run(script, {.frames = 10000});
    ASSERT_TRUE(run.completed()) << run.describe();

    // The player's car carries the chosen driver's name.
    const std::string chosen = rosterDriverName(genericDriver);
    const Event* car = run.find("car", {{"lane", "0"}, {"player", "1"}});
    ASSERT_NE(car, nullptr) << run.describe();
    EXPECT_EQ(slipField(car, "driver"), std::to_string(genericDriver));
    EXPECT_EQ(slipField(car, "name"), chosen);
    const Event* crash = run.find("phase", {{"lane", "0"}, {"phase", "14"}});
    ASSERT_NE(crash, nullptr) << run.describe();

    // Three results pages: the race, the retried race, its replay. Each
    // shows this race's slips: the player's run without marks (no 0.000s
    // anywhere), the opponent the winner with the run it made alone.
    const auto pages = run.all("page", {{"set", "results"}, {"id", "ABDE3A"}});
    ASSERT_EQ(pages.size(), 3u) << run.describe();
    const auto slips = run.all("slip");
    ASSERT_EQ(slips.size(), 6u) << run.describe();
    for (std::size_t i = 0; i < slips.size(); i += 2) {
        SCOPED_TRACE("results page " + std::to_string(i / 2 + 1));
        const Event* player = slips[i];
        const Event* opponent = slips[i + 1];
        EXPECT_EQ(slipField(player, "lane"), "0");
        EXPECT_EQ(slipField(player, "driver"), chosen);
        EXPECT_EQ(slipField(player, "winner"), "");
        expectNoMarks(player);
        EXPECT_EQ(slipField(opponent, "lane"), "1");
        EXPECT_NE(slipField(opponent, "driver"), "");
        EXPECT_EQ(slipField(opponent, "winner"), "WINNER");
        for (const char* key : {"et", "rt", "ft60", "ft330", "ft660", "ft1000", "margin"}) {
            const std::string value = slipField(opponent, key);
            EXPECT_TRUE(value.size() > 1 && value.back() == 's' && value != "0.000s") << key << " " << value;
        }
        EXPECT_EQ(slipField(opponent, "margin"), slipField(opponent, "et"));
        EXPECT_NE(slipField(opponent, "speed").find(" MPH"), std::string::npos);
    }
    // The slips of the replay are the race's own.
    EXPECT_EQ(slipField(slips[5], "et"), slipField(slips[3], "et"));

    // Retry put both cars back at the line; the retried race's results page
    // was left for the replay, and the replay's for the main menu.
    const Event* retried = run.find("phase", {{"lane", "0"}, {"phase", "0"}, {"from", "14"}}, pages[0]);
    ASSERT_NE(retried, nullptr) << run.describe();
    EXPECT_LT(retried->frame, pages[1]->frame);
    const Event* replay = run.find("replay", {{"playing", "1"}}, pages[1]);
    ASSERT_NE(replay, nullptr) << run.describe();
    EXPECT_LT(replay->frame, pages[2]->frame);
    // The replay of a skipped race plays at its own pace (two recorded
    // frames a frame), not at the skip's.
    const std::string* recorded = replay->field("frames");
    ASSERT_NE(recorded, nullptr) << run.describe();
    EXPECT_GT(pages[2]->frame - replay->frame, std::stoi(*recorded) / 3) << run.describe();
    const Event* home = run.find("menuSet", {{"name", "main"}}, pages[2]);
    ASSERT_NE(home, nullptr) << run.describe();
    EXPECT_NE(run.find("levelLoad", {{"level", "0"}}, home), nullptr) << run.describe();
}

TEST(RaceFlow, ContinueFromTheSlipsOfARaceReplayedThenRetriedLeadsBackToTheTrackSelect)
{
    Game game;
    const std::string script = toQuickRace + crashBeforeTheGreen + R"(
+30 R               # the replay
wait replay playing=1
wait pageReady set=results within 6000
+30 T               # retry from the replay's slips
)" + crashBeforeTheGreen + R"(
+30 Return          # continue
wait pageReady set=quick within 900
quit
)";
    const Outcome run = game.run(script, {.frames = 7500});
    ASSERT_TRUE(run.completed()) << run.describe();

    const auto pages = run.all("page", {{"set", "results"}, {"id", "ABDE3A"}});
    ASSERT_EQ(pages.size(), 3u) << run.describe();
    // The replay ended on its slips; retry from there ran the race again
    // from the line, and its slips are that race's.
    const Event* replayOver = run.find("replay", {{"playing", "0"}}, pages[1]);
    ASSERT_NE(replayOver, nullptr) << run.describe();
    const Event* retried = run.find("phase", {{"lane", "0"}, {"phase", "0"}, {"from", "14"}}, replayOver);
    ASSERT_NE(retried, nullptr) << run.describe();
    EXPECT_LT(retried->frame, pages[2]->frame);
    const Event* player = run.find("slip", {{"lane", "0"}}, pages[2]);
    EXPECT_EQ(slipField(player, "driver"), rosterDriverName(genericDriver));
    expectNoMarks(player);
    // Continue leaves the race for the quick race's own set, on its track
    // select.
    const Event* home = run.find("menuSet", {{"name", "quick"}}, pages[2]);
    ASSERT_NE(home, nullptr) << run.describe();
    EXPECT_NE(run.find("levelLoad", {{"level", "0"}, {"mode", "1"}}, home), nullptr) << run.describe();
    EXPECT_NE(run.find("pageReady", {{"set", "quick"}, {"id", "ABDE07"}}, home), nullptr) << run.describe();
}

// The pause menu's buttons from its first, "Resume Game": the two meters,
// then "Skip Race", "Exit to Main Menu" and "Restart Race".
const char* const pauseAndRestart = R"(
+20 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Down
+10 Down
+10 Return          # Restart Race
)";

TEST(RaceFlow, ThePauseMenuRestartsSkipsToTheSlipsOfAFinishedRaceAndQuits)
{
    Game game;
    const std::string script = toQuickRace + R"(
wait state value=2
+60-130 Up
wait phase lane=0 phase=3
)" + pauseAndRestart + R"(
wait state value=2
+60 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Return          # Skip Race
wait pageReady set=results within 1500
+30 T               # retry, then leave from the pause menu
wait state value=2
+30 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Down
+10 Return          # Exit to Main Menu: "are you sure?"
+20 Down
+10 Return          # yes
wait pageReady set=main within 600
quit
)";
    const Outcome run = game.run(script, {.frames = 2400});
    ASSERT_TRUE(run.completed()) << run.describe();

    // Restart put the moving car back at the line and the race ran on.
    const Event* paused = run.find("pageReady", {{"set", "pause"}, {"index", "0"}});
    ASSERT_NE(paused, nullptr) << run.describe();
    const Event* restarted = run.find("phase", {{"lane", "0"}, {"phase", "0"}, {"from", "3"}}, paused);
    ASSERT_NE(restarted, nullptr) << run.describe();
    const Event* resumed = run.find("state", {{"value", "2"}, {"from", "3"}}, paused);
    ASSERT_NE(resumed, nullptr) << run.describe();

    // Skip ran the race to its end: the opponent's slip is a finished run
    // with every mark, and it won against a player who never started.
    const Event* results = run.find("page", {{"set", "results"}, {"id", "ABDE3A"}}, resumed);
    ASSERT_NE(results, nullptr) << run.describe();
    const Event* finished = run.find("phase", {{"lane", "1"}, {"phase", "12"}}, resumed);
    ASSERT_NE(finished, nullptr) << run.describe();
    EXPECT_LE(finished->frame, results->frame);
    const Event* player = run.find("slip", {{"lane", "0"}}, resumed);
    const Event* opponent = run.find("slip", {{"lane", "1"}}, resumed);
    ASSERT_NE(opponent, nullptr) << run.describe();
    expectNoMarks(player);
    EXPECT_EQ(slipField(opponent, "winner"), "WINNER");
    for (const char* key : {"et", "rt", "ft60", "ft330", "ft660", "ft1000"}) {
        const std::string value = slipField(opponent, key);
        EXPECT_TRUE(value.size() > 1 && value.back() == 's' && value != "0.000s") << key << " " << value;
    }
    EXPECT_NE(slipField(opponent, "speed").find(" MPH"), std::string::npos);
    const std::string et = slipField(opponent, "et");
    EXPECT_GT(std::stod(et), 4.0) << et;
    EXPECT_LT(std::stod(et), 8.0) << et;

    // Exit to Main Menu from the pause menu of the retried race.
    const Event* retried = run.find("state", {{"value", "2"}, {"from", "3"}}, results);
    ASSERT_NE(retried, nullptr) << run.describe();
    const Event* home = run.find("menuSet", {{"name", "main"}}, retried);
    ASSERT_NE(home, nullptr) << run.describe();
    EXPECT_NE(run.find("pageReady", {{"set", "main"}}, home), nullptr) << run.describe();
}

}  // namespace
