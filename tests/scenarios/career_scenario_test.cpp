// A career played as a player plays it with the keyboard: a new driver from
// the title page to the first event's races and back to the career pages
// between them; and a saved career loaded, saved again, the program quit and
// started again, the save loaded again and the next event raced.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "car/event/event_ladder.h"
#include "career/career_record.h"
#include "career/save_files.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Options;
using scenario::Outcome;

// Title page to the career page of the race menu.
const char* const toCareerPage = R"(
wait pageReady set=main id=ABDE09
+10 Return          # title page: the main menu
wait pageReady set=main id=ABDE00
+10 Return          # the race page
wait pageReady set=main id=ABDE23
+30 Down
+10 Down
+10 Return          # career
wait pageReady set=main id=ABDE24
)";

// The career page to the first race of a new driver's first event.
const char* const newDriverToFirstRace = R"(
+10 Return          # create driver
wait pageReady set=main id=ABDE12
+20 Down
+20 Down
+20 Down
+20 Down
+20 Return          # name, nickname, class and face as they are: start the career
wait pageReady set=career id=ABDE1B
+10 Return          # the career intro
wait pageReady set=career id=ABDE06
+10 Return          # the season intro
wait pageReady set=career id=ABDE07
+10 Return          # the track details
wait pageReady set=career id=ABDE09
+10 Return          # the round intro
wait pageReady set=career id=ABDE02
+10 Return          # the bracket: the player's pairing
wait pageReady set=career id=ABDE1F
+10 Return          # the info panel
wait pageReady set=career id=ABDE0A
+10 Return
+30 Left
+10 Return          # tuning: race start, "yes"
)";

// A race of the career as it runs today: the player goes early (the quickest
// end of a run), the results page, and its continue back to the career set.
const char* const raceAndReturn = R"(
wait state value=2 within 900
+200-1000 Up
wait pageReady set=results within 3000
+30 Return          # continue
wait levelLoad level=0 mode=3 within 600
)";

// From the bracket page of a career set just built: the next race.
const char* const bracketToRace = R"(
wait pageReady set=career id=ABDE02 within 600
+30 Return
)";

// The race returns, each with its level unload and the career set built
// again on the front end.
std::vector<const Event*> careerReturns(const Outcome& run)
{
    return run.all("levelLoad", {{"level", "0"}, {"mode", "3"}});
}

TEST(Career, ANewDriverRacesTheFirstEventAndComesBackToTheCareerPagesAfterEachRace)
{
    Game game;
    // After the first race the car damage page comes first.
    std::string script = std::string(toCareerPage) + newDriverToFirstRace + raceAndReturn + R"(
wait pageReady set=career id=ABDE01
+30 Return
)";
    for (int race = 0; race < 2; ++race)
        script += std::string(bracketToRace) + raceAndReturn;
    script += "wait pageReady set=career id=ABDE02\nquit\n";
    Options options;
    options.frames = 6000;
    const Outcome run = game.run(script, options);
    ASSERT_TRUE(run.completed()) << run.describe();
    // The new career's set, and three returns from a race to it.
    const std::vector<const Event*> returns = careerReturns(run);
    ASSERT_EQ(returns.size(), 4u) << run.describe();
    EXPECT_EQ(run.all("levelLoad", {{"level", "2"}, {"mode", "3"}, {"state", "2"}}).size(), 3u) << run.describe();
    for (std::size_t i = 1; i < returns.size(); ++i) {
        EXPECT_NE(run.find("page", {{"set", "results"}}, returns[i - 1]), nullptr) << run.describe();
        EXPECT_NE(run.find("pageReady", {{"set", "career"}}, returns[i]), nullptr) << run.describe();
    }
    EXPECT_NE(run.find("car", {{"lane", "0"}, {"player", "1"}, {"class", "0"}}), nullptr) << run.describe();
}

}  // namespace
