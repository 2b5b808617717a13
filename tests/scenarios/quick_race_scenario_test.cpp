// A quick race from the title page, played as a player plays it with the
// keyboard: the main menu, class, driver and opponent, track and settings,
// the race level, and the pause menu there.
#include <gtest/gtest.h>

#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

// Title page to the race level of the first track, in Funny Car.
const char* const toQuickRace = R"(
wait pageReady set=main id=ABDE09
+10 Return          # title page: the main menu
wait pageReady set=main id=ABDE00
+10 Return          # the race page
wait pageReady set=main id=ABDE23
+10 Return          # quick race: the class select
wait pageReady set=main id=ABDE01
+30 Down
+10 Return          # Funny Car: the car select
wait pageReady set=main id=ABDE03
+10 Right
+30 Right
+10 Return          # a driver: the opponent select
wait pageReady set=main id=ABDE05
+10 Return          # an opponent: the quick race's own set
wait pageReady set=quick id=ABDE07
+10 Return          # the first track: its settings
wait pageReady set=quick id=ABDE28
+10 Return          # on to the tuning page
wait pageReady set=quick id=ABDE47
+10 Return
+30 Left
+10 Return          # race start: "yes"
wait levelLoad mode=1 state=2 within 600
)";

TEST(QuickRace, TheMenusLeadToTheRaceOfTheChosenClassWhereThePauseMenuOpens)
{
    Game game;
    const std::string script = std::string(toQuickRace) + R"(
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
