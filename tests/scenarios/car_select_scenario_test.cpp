// The quick race's car select of each class, as a player first meets it:
// the page opens on a driver that can be chosen, and Right walks the
// class's drivers that can be chosen; the opponent select does the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

struct ClassCase {
    int carClass;
    std::vector<std::string> drivers;  // the opening entry, then each Right
};

const ClassCase classCases[] = {
    {0, {"9", "8", "3", "12"}},
    {1, {"53", "57", "61", "54"}},
    {2, {"103", "108", "104", "105"}},
};

TEST(CarSelect, EachClassOpensOnADriverToChooseAndRightStepsAmongThem)
{
    // Each class in turn from the class select, back out after three Rights;
    // the last class goes on to the opponent select.
    std::string script = std::string(scenario::toRacePage) +
                         "+10 Return          # quick race: the class select\nwait pageReady set=main id=ABDE01\n";
    for (const ClassCase& c : classCases) {
        if (c.carClass > 0)
            script += "+30 Down\n";
        script += "+10 Return\nwait pageReady set=main id=ABDE03\n+10 Right\n+20 Right\n+20 Right\n";
        if (c.carClass < 2)
            script += "+20 Escape\nwait pageReady set=main id=ABDE01\n";
    }
    script += "+20 Return          # a driver: the opponent select\nwait pageReady set=main id=ABDE05\nquit\n";
    Game game;
    const Outcome run = game.run(script, {.frames = 1500});
    ASSERT_TRUE(run.completed()) << run.describe();

    const Event* after = nullptr;
    for (const ClassCase& c : classCases) {
        SCOPED_TRACE("class " + std::to_string(c.carClass));
        for (const std::string& id : c.drivers) {
            const Event* seen = run.find("driver", {{"lane", "0"}}, after);
            ASSERT_NE(seen, nullptr) << run.describe();
            EXPECT_EQ(*seen->field("id"), id) << run.describe();
            EXPECT_EQ(*seen->field("class"), std::to_string(c.carClass));
            EXPECT_EQ(*seen->field("locked"), "0");
            after = seen;
        }
    }
    // The opponent's page opens on the class's first driver too.
    const Event* opponent = run.find("driver", {{"lane", "1"}}, after);
    ASSERT_NE(opponent, nullptr) << run.describe();
    EXPECT_EQ(*opponent->field("id"), "103");
    EXPECT_EQ(*opponent->field("locked"), "0");
    EXPECT_TRUE(run.all("driver", {{"locked", "1"}}).empty()) << run.describe();
}

}  // namespace
