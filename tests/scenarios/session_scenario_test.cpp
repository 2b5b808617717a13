// A player's offline session: one program run from start-up, modes played in
// any order and as often as the player likes. Each flow must leave the game
// as the next one expects it, whatever came before: the demo race, quick
// races with their retries, replays and exits, single events and careers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Fields;
using scenario::Game;
using scenario::Options;
using scenario::Outcome;

std::string field(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? *value : "(none)";
}

// The first page made ready in the set after `after`.
const Event* nextPage(const Outcome& run, const char* set, const Event* after)
{
    return run.find("pageReady", {{"set", set}}, after);
}

TEST(Session, AfterTheDemoAQuickRaceIsThePlayersAndItsWaysOutLeadToTheMainMenu)
{
    Game game;
    const std::string script = std::string(scenario::demoRaceToTitlePage) + scenario::toQuickRace() +
                               scenario::wallHitBeforeTheGreen + R"(
+30 T               # retry
)" + scenario::wallHitBeforeTheGreen + R"(
+30 R               # the replay
wait replay playing=1
wait pageReady set=results within 3000
)" + scenario::resultsToMainMenu + R"(
wait pageReady set=main within 600
+30 Return          # the race page
wait pageReady set=main id=ABDE23
)" + scenario::racePageToQuickSet() + scenario::quickTrackToTuningPage + scenario::quickRaceStart +
                               scenario::pauseExitToMainMenu + R"(
wait pageReady set=main within 600
quit
)";
    Options options;
    options.frames = 14000;
    const Outcome run = game.run(script, options);
    ASSERT_TRUE(run.completed()) << run.describe();

    // The demo raced two computer drivers on a level of its own.
    const Event* demo = run.find("levelLoad", {{"mode", "0"}, {"state", "2"}});
    ASSERT_NE(demo, nullptr) << run.describe();
    // Both quick races after it are the player's, on the first track's usual
    // layout, as without the demo.
    const auto races = run.all("levelLoad", {{"mode", "1"}, {"state", "2"}});
    ASSERT_EQ(races.size(), 2u) << run.describe();
    for (const Event* race : races) {
        SCOPED_TRACE("race at frame " + std::to_string(race->frame));
        EXPECT_EQ(field(race, "level"), "2");
        const Event* car = run.find("car", {{"lane", "0"}}, race);
        EXPECT_EQ(field(car, "player"), "1");
        EXPECT_EQ(field(car, "computer"), "0");
    }

    // The wall hit opened the camera's bars; the retry and the replay each
    // start without them.
    const Event* wallHit = run.find("cameraList", {{"name", "wallhit"}}, races[0]);
    ASSERT_NE(wallHit, nullptr) << run.describe();
    const auto results = run.all("pageReady", {{"set", "results"}, {"id", "ABDE3A"}});
    ASSERT_GE(results.size(), 4u) << run.describe();  // the demo's and three of the first quick race
    for (std::size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE("run after results page " + std::to_string(i));
        const Event* rerun = run.find("phase", {{"lane", "0"}, {"phase", "0"}, {"from", "14"}}, results[i]);
        ASSERT_NE(rerun, nullptr) << run.describe();
        const Event* barsGone = run.find("cameraListEnd", {}, results[i]);
        ASSERT_NE(barsGone, nullptr) << run.describe();
        EXPECT_LE(barsGone->frame, rerun->frame);
    }

    // "main menu" on the replay's slips and "Exit to Main Menu" in the
    // second race's pause menu each lead to the main menu, not to the
    // opponent select the race was started from.
    const Event* fromResults = nextPage(run, "main", results[3]);
    EXPECT_EQ(field(fromResults, "id"), "ABDE00") << run.describe();
    const Event* fromPause = nextPage(run, "main", races[1]);
    EXPECT_EQ(field(fromPause, "id"), "ABDE00") << run.describe();
}

}  // namespace
