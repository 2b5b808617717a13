// A quick race from the title page, played as a player plays it with the
// keyboard: the main menu, class, driver and opponent, track and settings,
// the race level, and the pause menu there.
#include <gtest/gtest.h>

#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

TEST(QuickRace, TheMenusLeadToTheRaceOfTheChosenClassWhereThePauseMenuOpens)
{
    Game game;
    // To the race level of the first track, in Funny Car.
    const std::string script = scenario::toQuickRace() + R"(
wait state value=2
+120 Escape         # the pause menu
wait pageReady set=pause
quit
)";
    const Outcome run = game.run(script, {.frames = 1400});
    ASSERT_TRUE(run.completed()) << run.describe();
    const Event* race = run.find("levelLoad", {{"mode", "1"}, {"state", "2"}});
    ASSERT_NE(race, nullptr) << run.describe();
    EXPECT_NE(*race->field("level"), "0");
    EXPECT_NE(run.find("car", {{"lane", "0"}, {"player", "1"}, {"class", "1"}}), nullptr) << run.describe();
    EXPECT_NE(run.find("page", {{"set", "pause"}}), nullptr) << run.describe();
}

}  // namespace
