// The time of day chosen on the track settings page is the sky the race is
// drawn under: a quick race by day shows a light sky, the same track by
// night a dark one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "png/png_file.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

// The quick race's track page to its race under way, the time of day moved
// by `timeKeys` on the track settings page first (its focus starts there),
// and a picture of the race taken a second into it.
std::string raceUnder(const std::string& timeKeys)
{
    return std::string(scenario::toRacePage) + scenario::racePageToQuickSet(1) + R"(
wait pageReady set=quick id=ABDE07
+10 Return          # the first track: its settings
wait pageReady set=quick id=ABDE28
)" + timeKeys + R"(+10 Return          # on to the tuning page
wait pageReady set=quick id=ABDE47
)" + scenario::quickRaceStart +
           R"(wait state value=2 within 900
+60 screenshot race.png
quit
)";
}

struct Sky {
    double red = 0, green = 0, blue = 0;
};

// The mean colour of the band across the top of the picture, where the
// start-line view shows the sky.
Sky skyOf(const Game& game)
{
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::string why;
    EXPECT_TRUE(pngReadRgba(game.file("race.png").string(), width, height, rgba, &why)) << why;
    Sky sky;
    const unsigned rows = height / 24;
    if (rows == 0)
        return sky;
    for (unsigned y = 0; y < rows; ++y) {
        for (unsigned x = width / 2; x < width; ++x) {
            const std::uint8_t* p = &rgba[(y * width + x) * 4];
            sky.red += p[0];
            sky.green += p[1];
            sky.blue += p[2];
        }
    }
    const double n = static_cast<double>(rows) * (width - width / 2);
    sky.red /= n;
    sky.green /= n;
    sky.blue /= n;
    return sky;
}

TEST(Conditions, TheTimeOfDayChosenForAQuickRaceIsTheSkyItIsDrawnUnder)
{
    struct Case {
        const char* name;
        std::string keys;
    } const cases[] = {
        {"day", ""},  // the page opens on "day"
        {"night", "+10 Left\n"},
    };
    Sky skies[2];
    for (int i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Game game;
        scenario::Options options;
        options.frames = 1500;
        const Outcome run = game.run(raceUnder(c.keys), options);
        ASSERT_TRUE(run.completed()) << run.describe();
        ASSERT_NE(run.find("screenshot", {{"ok", "1"}}), nullptr) << run.describe();
        skies[i] = skyOf(game);
    }
    // A light blue sky by day; by night a dark one, at most a third as
    // bright. A lost choice raced both under the level's own night sky.
    const Sky& day = skies[0];
    const Sky& night = skies[1];
    EXPECT_GT(day.blue, 150.0) << day.red << " " << day.green << " " << day.blue;
    EXPECT_GT(day.blue, day.red);
    EXPECT_LT(night.red + night.green + night.blue, (day.red + day.green + day.blue) / 3.0)
        << night.red << " " << night.green << " " << night.blue;
}

}  // namespace
