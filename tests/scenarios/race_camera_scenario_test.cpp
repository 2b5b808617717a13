// The race camera after every way back into a race. A crash puts the
// player's view on the crowd camera, which zooms in on the wreck from the
// trackside; the next race must show the track from the race camera again,
// not a few pixels of it blown up to a flat grey screen. One program run on
// level 2: a wall crash at speed, then Retry; a crash into the other car,
// then Restart Race from the pause menu; another, then the Replay and Retry
// from its slips; another, then Retry. Each race is photographed at its
// first prompt and compared with the first race's picture at that moment.
// The same again at 30 frames a second.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "png/png_file.h"
#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"
#include "support/golden.h"

namespace {

using scenario::Game;
using scenario::Outcome;

// The first race's picture: the race camera behind the player's car at the
// line, as the first prompt shows.
const char* const reference = "race1.png";

// A race's first prompt photographed, the keys going on after it.
std::string photographFirstPrompt(const std::string& picture)
{
    return "wait prompt lane=0 id=FORWARD\n+10 screenshot " + picture + "\n";
}

// From the first prompt (photographed) of the race started before: rolling
// up and into the burnout, the wheel turned right into the other car, whose
// lane it crosses at the burnout's pace: both cars crash, and the crash
// camera takes the player's view; the keys are let go. Timed in seconds,
// for any frame rate.
std::string crashIntoTheOtherCar(const std::string& picture)
{
    return photographFirstPrompt(picture) + R"(+0.167s-1.667s Up
wait prompt lane=0 id=BURNOUT_STRAIGHT
+0.25s-5s Up
+0.5s-1.667s Right
wait crashCamera lane=0 within 600
release +1 Up
release +1 Right
)";
}

// The first race: photographed at its first prompt, staged, launched, and
// steered into the left wall at speed: the car crashes from the wall and
// the crash camera takes the view. Its slips come once the opponent is home.
std::string wallCrashAtSpeed()
{
    std::string staging = scenario::fuelCarToTheGreen;
    const std::string first = "wait prompt lane=0 id=FORWARD\n+20-100 Up\n";
    staging.replace(staging.find(first), first.size(),
                    photographFirstPrompt(reference) + "+10-100 Up\n");
    return staging + R"(+0-600 Up
+40-200 Left
wait crashCamera lane=0 within 600
wait pageReady set=results within 3000
)";
}

// The pause menu's "Restart Race", its sixth row in a race that may be
// skipped, pressed while the wreck is still on the crash camera.
const char* const restartFromThePause = R"(+30 Escape
wait pageReady set=pause index=0
+10 Down
+10 Down
+10 Down
+10 Down
+10 Down
+10 Return          # Restart Race
)";

const std::string sessionAt60 = scenario::toQuickRace(1) + wallCrashAtSpeed() + R"(+30 T               # retry
)" + crashIntoTheOtherCar("race2.png") + restartFromThePause + crashIntoTheOtherCar("race3.png") + R"(
wait pageReady set=results within 1500
+30 R               # the replay of that race
wait replay playing=1
)" + photographFirstPrompt("replay.png") + R"(wait pageReady set=results within 3000
+30 T               # retry from the replay's slips
)" + crashIntoTheOtherCar("race4.png") + R"(
wait pageReady set=results within 1500
+30 T               # retry
)" + photographFirstPrompt("race5.png") + "+30 quit\n";

// At another frame rate: a crash into the other car, then Retry.
const std::string sessionAt30 = scenario::toQuickRace(1) + crashIntoTheOtherCar(reference) + R"(
wait pageReady set=results within 1500
+30 T               # retry
)" + photographFirstPrompt("race2.png") + "+30 quit\n";

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

Picture read(const Game& game, const std::string& name)
{
    Picture p;
    std::string why;
    EXPECT_TRUE(pngReadRgba(game.file(name).string(), p.width, p.height, p.rgba, &why)) << name << ": " << why;
    return p;
}

// How many colours the picture holds: a textured track shows thousands, a
// flat screen with the HUD over it a few.
std::size_t distinctColours(const Picture& p)
{
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4)
        colours.insert(static_cast<std::uint32_t>(p.rgba[i]) << 16 | static_cast<std::uint32_t>(p.rgba[i + 1]) << 8 |
                       p.rgba[i + 2]);
    return colours.size();
}

float luminance(const Picture& p, unsigned x, unsigned y)
{
    const std::uint8_t* c = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
    return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

// The spread of the brightness (its standard deviation).
double brightnessSpread(const Picture& p)
{
    double sum = 0.0, squares = 0.0;
    const double n = static_cast<double>(p.width) * p.height;
    for (unsigned y = 0; y < p.height; ++y) {
        for (unsigned x = 0; x < p.width; ++x) {
            const double l = luminance(p, x, y);
            sum += l;
            squares += l * l;
        }
    }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

// The mean difference of the brightness of 16 x 16 blocks: near 0 for two
// pictures of one view (the sky's streaks and the other car's roll differ a
// little), large for a view zoomed in or moved.
double blockDifference(const Picture& a, const Picture& b)
{
    constexpr unsigned block = 16;
    double total = 0.0;
    int blocks = 0;
    for (unsigned by = 0; by + block <= a.height; by += block) {
        for (unsigned bx = 0; bx + block <= a.width; bx += block) {
            double sa = 0.0, sb = 0.0;
            for (unsigned y = by; y < by + block; ++y) {
                for (unsigned x = bx; x < bx + block; ++x) {
                    sa += luminance(a, x, y);
                    sb += luminance(b, x, y);
                }
            }
            total += std::fabs(sa - sb) / (block * block);
            ++blocks;
        }
    }
    return blocks > 0 ? total / blocks : 0.0;
}

// Every picture against the first race's: as varied as it (not grey) and
// the same view.
void expectTheRaceCamerasView(const Game& game, const std::vector<std::string>& pictures)
{
    const Picture first = read(game, reference);
    ASSERT_EQ(first.width, 640u);
    ASSERT_EQ(first.height, 480u);
    const std::size_t firstColours = distinctColours(first);
    const double firstSpread = brightnessSpread(first);
    std::printf("%s: %zu colours, spread %.1f\n", reference, firstColours, firstSpread);
    EXPECT_GT(firstColours, 2000u) << "the track, textured";
    EXPECT_GT(firstSpread, 25.0);
    for (const std::string& name : pictures) {
        SCOPED_TRACE(name);
        const Picture p = read(game, name);
        ASSERT_EQ(p.width, first.width);
        ASSERT_EQ(p.height, first.height);
        const std::size_t colours = distinctColours(p);
        const double spread = brightnessSpread(p);
        const double difference = blockDifference(first, p);
        std::printf("%s: %zu colours, spread %.1f, block difference %.2f\n", name.c_str(), colours, spread,
                    difference);
        EXPECT_GT(colours, firstColours / 2);
        EXPECT_GT(spread, firstSpread * 0.7);
        EXPECT_LT(difference, 8.0) << "the view of the first race";
    }
}

// The crash camera took the player's view in each crash: the races after
// them start from a view a crash had zoomed.
void expectCrashCameras(const Outcome& run, std::size_t crashes)
{
    const auto taken = run.all("crashCamera", {{"lane", "0"}, {"slot", "0"}});
    EXPECT_EQ(taken.size(), crashes) << run.describe();
    for (const Event* crash : taken)
        EXPECT_EQ(*crash->field("from"), "12") << "from the race camera";
}

TEST(RaceCamera, EveryRaceAfterACrashShowsTheTrackFromTheRaceCamera)
{
    Game game;
    const Outcome run = game.run(sessionAt60, {.frames = 12000});
    ASSERT_TRUE(run.completed()) << run.describe();

    // The first crash came from the wall at speed; the others from the
    // other car; each put the view on the crash camera.
    const Event* wall = run.find("crashCamera");
    ASSERT_NE(wall, nullptr) << run.describe();
    const Event* firstRun = run.find("carRun", {{"lane", "0"}});
    ASSERT_NE(firstRun, nullptr) << run.describe();
    EXPECT_EQ(*firstRun->field("crashed"), "1");
    EXPECT_GT(std::stod(*firstRun->field("maxMph")), 60.0) << "a crash at speed";
    EXPECT_NE(run.find("cameraList", {{"name", "crash1"}}), nullptr) << run.describe();
    expectCrashCameras(run, 4);

    // Retry, restart, the replay, retry from its slips and retry: each race
    // started again at the line, and each was photographed.
    const auto restarted = run.all("phase", {{"lane", "0"}, {"phase", "0"}});
    EXPECT_GE(restarted.size(), 5u) << run.describe();
    EXPECT_NE(run.find("replay", {{"playing", "1"}}), nullptr) << run.describe();
    const std::vector<std::string> pictures = {"race2.png", "race3.png", "replay.png", "race4.png", "race5.png"};
    for (const std::string& name : pictures)
        EXPECT_NE(run.find("screenshot", {{"path", name}, {"ok", "1"}}), nullptr) << name << run.describe();
    expectTheRaceCamerasView(game, pictures);
}

// Each car stands on its shadow: the user-car camera over the player's Top
// Fuel car at the line, its shadow laid on the track under it and the other
// car's under that one, compared with its golden picture.
TEST(RaceCamera, TheCarsCastTheirShadowsOnTheTrack)
{
    Game game;
    const std::string script = scenario::toQuickRace(0) + R"(
wait prompt lane=0 id=FORWARD
+20 PageDown        # the cameras: the user's, the opponent's, the side's
+20 PageDown
+20 PageDown
+20 PageDown        # and the user car's
+60 screenshot shadows.png
+5 quit
)";
    const Outcome run = game.run(script, {.frames = 3000});
    ASSERT_TRUE(run.completed()) << run.describe();
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::string why;
    ASSERT_TRUE(pngReadRgba(game.file("shadows.png").string(), width, height, rgba, &why)) << why;
    // A few pixels of give for rounding in texture filtering.
    EXPECT_TRUE(matchesGolden("race_car_shadows", width, height, rgba, 6, width * height / 2000));
}

TEST(RaceCamera, ARetryAfterACrashShowsTheTrackAtThirtyFramesASecond)
{
    Game game;
    const Outcome run = game.run(sessionAt30, {.frames = 6000, .extra = {"--virtual-fps", "30"}});
    ASSERT_TRUE(run.completed()) << run.describe();
    ASSERT_NE(run.find("start", {{"virtualFps", "30"}}), nullptr) << run.describe();
    expectCrashCameras(run, 1);
    EXPECT_NE(run.find("screenshot", {{"path", "race2.png"}, {"ok", "1"}}), nullptr) << run.describe();
    expectTheRaceCamerasView(game, {"race2.png"});
}

}  // namespace
