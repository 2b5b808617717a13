// A single event (not a career) played through with the keyboard: the
// driver chosen on the event's car select is the one the time slips name,
// and the event runs through qualifying and the ladder to its winner.
#include <gtest/gtest.h>

#include <string>

#include "car/parts/roster.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

std::string field(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? *value : std::string();
}

// A Funny Car event with a named driver to its results and its winner.
const std::string eventToItsWinner = scenario::singleEventToItsResults() + R"(wait pageReady set=event id=ABDE36
+10 Return
wait pageReady set=event id=ABDE37
quit
)";

TEST(SingleEvent, TheSlipsNameTheChosenDriverAndTheLadderRunsToItsWinner)
{
    Game game;
    scenario::Options options;
    options.frames = 3000;
    const Outcome run = game.run(eventToItsWinner, options);
    ASSERT_TRUE(run.completed()) << run.describe();

    // The driver chosen on the car select is a named one: its name, not a
    // stand-in, is on the player's car and on the player's time slip.
    const Event* car = run.find("car", {{"lane", "0"}, {"player", "1"}});
    ASSERT_NE(car, nullptr) << run.describe();
    const std::string name = field(car, "name");
    bool named = false;
    for (std::int32_t id = 0; id < rosterDriverCount && !named; ++id)
        named = id != rosterPlayerSlot && rosterDriverFlagged(id) && name == rosterDriverName(id);
    EXPECT_TRUE(named) << "the player's car is named \"" << name << "\"";
    const Event* slip = run.find("slip", {{"lane", "0"}}, car);
    ASSERT_NE(slip, nullptr) << run.describe();
    EXPECT_EQ(field(slip, "driver"), name);

    // Every qualifying round and the ladder ran out; the results and the
    // winner page name the same driver, the winner of the final.
    EXPECT_NE(run.find("bracket", {{"round", "3"}}), nullptr) << run.describe();
    const Event* over = run.find("bracket", {{"round", "8"}});
    ASSERT_NE(over, nullptr) << run.describe();
    const Event* results = run.find("eventResults", {}, over);
    ASSERT_NE(results, nullptr) << run.describe();
    const Event* winner = run.find("eventWinner", {}, results);
    ASSERT_NE(winner, nullptr) << run.describe();
    EXPECT_FALSE(field(results, "winner").empty());
    EXPECT_EQ(field(winner, "driver"), field(results, "winner"));
    EXPECT_FALSE(field(winner, "name").empty());
}

}  // namespace
