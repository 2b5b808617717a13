// The same race at any frame rate on every level a quick race offers: each
// of the track page's 19 tracks raced by day and by night (levels 1 to 38;
// the challenge track's 39 and 40 are not on the page), at 60 frames a
// second and at two other rates, one where several race steps fall in a
// frame (20 or 30) and one where frames are shorter than a step (120 or 144).
// A quick race loads the track's level by either time of day, under the
// conditions its track settings page showed (on the default rookie
// difficulty every level's weather is alike and its altitude its own); the
// event log's `conditions` must name them. Each program run races the track
// by day, back from the results page to the track page, and by night. A
// level's runs at the other rates match its run at 60: reaction, ET and trap
// speed of both lanes within 0.2%, the player's car, no steering key
// touched, within 0.05 of its line. The class goes round the tracks and the
// rate pairs alternate, so that each class meets each rate. The sanitized
// twin races one track.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "car/event/event_ladder.h"
#include "car/setup/level_presets.h"
#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::Outcome;

constexpr int tracks = 19;  // the quick race's track page

std::string rights(int count)
{
    std::string keys;
    for (int i = 0; i < count; ++i)
        keys += "+10 Right\n";
    return keys;
}

// From the quick race's track page: track `track`, by day or by night (the
// track settings page opens on the track's day), raced with `driving` to
// both lanes' runs and the results page.
std::string raceOnTrack(int track, bool night, const std::string& driving)
{
    return "wait pageReady set=quick id=ABDE07\n" + rights(track) + R"(+10 Return          # the track: its settings
wait pageReady set=quick id=ABDE28
)" + (night ? "+10 Left            # night\n" : "") +
           R"(+10 Return
wait pageReady set=quick id=ABDE47
)" + scenario::quickRaceStart + "wait state value=2\n" + driving +
           "wait carRun lane=0\nwait carRun lane=1 within 3000\nwait pageReady set=results within 3000\n";
}

std::string levelsScript(int track, int carClass, const std::string& driving)
{
    return std::string(scenario::toRacePage) + scenario::racePageToQuickSet(carClass) + raceOnTrack(track, false, driving) +
           "+30 Return          # continue: the track page\n" + raceOnTrack(track, true, driving) + "quit\n";
}

double number(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? std::atof(value->c_str()) : -1.0;
}

std::string text(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? *value : "(none)";
}

struct LaneRun {
    double reaction = 0, et = 0, trap = 0, side = 0;
};

struct LevelRun {
    std::string conditions;  // the conditions event's fields
    LaneRun lanes[2];
};

struct TrackCase {
    int track;
    int carClass;
    int low, high;  // the rates beside 60
};

TrackCase trackCase(int track)
{
    const bool first = track % 2 == 0;
    return {track, track % 3, first ? 20 : 30, first ? 144 : 120};
}

class EveryLevel : public testing::TestWithParam<int> {};

TEST_P(EveryLevel, IsRacedAlikeAtEveryRate)
{
    const TrackCase c = trackCase(GetParam());
    const int dayLevel = eventLevelTable[c.track];
    const LevelConditionsRow& row = levelConditionsTable[dayLevel - 1];
    const scenario::RateClass& rc = scenario::rateClasses[c.carClass];
    // The frame-rate table of each class is raced sanitized by the one-level
    // scenarios; here one track shows the two races' flow.
    if (scenario::sanitized() && c.track != 1)
        GTEST_SKIP() << "the sanitized twin races the second track only";

    std::map<int, LevelRun> runs[2];  // by day, by night; by rate
    for (const int rate : {60, c.low, c.high}) {
        SCOPED_TRACE(testing::Message() << rc.name << " at " << rate << " frames a second");
        Game game;
        scenario::Options options;
        options.frames = 60000;
        options.extra = {"--virtual-fps", std::to_string(rate)};
        const auto began = std::chrono::steady_clock::now();
        const Outcome run = game.run(levelsScript(c.track, c.carClass, rc.driving), options);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        ASSERT_TRUE(run.completed()) << run.describe();
        ASSERT_NE(run.find("start", {{"virtualFps", std::to_string(rate)}}), nullptr) << run.describe();
        const auto conditions = run.all("conditions");
        ASSERT_EQ(conditions.size(), 2u) << run.describe();
        for (int night = 0; night < 2; ++night) {
            SCOPED_TRACE(night ? "by night" : "by day");
            const Event* raced = conditions[night];
            // The track's level world, under the conditions of its day level
            // (on the rookie difficulty every level's weather is the same,
            // its altitude its own), at the time of day chosen.
            EXPECT_EQ(text(raced, "level"), std::to_string(dayLevel + 1));
            EXPECT_EQ(text(raced, "day"), night ? "0" : "1");
            EXPECT_EQ(text(raced, "pro"), "0");
            EXPECT_EQ(number(raced, "altitude"), row.altitude);
            EXPECT_EQ(number(raced, "humidity"), 30.0);
            EXPECT_EQ(number(raced, "grip"), 1.0);
            EXPECT_EQ(number(raced, "air"), 80.0);
            EXPECT_EQ(number(raced, "surface"), 80.0);
            LevelRun& level = runs[night][rate];
            // The cloud cover is drawn in the menus, from frames that differ
            // with the rate; it moves no figure of the race.
            for (const char* key : {"air", "surface", "grip", "altitude", "humidity"})
                level.conditions += std::string(key) + "=" + text(raced, key) + " ";
            for (int lane = 0; lane < 2; ++lane) {
                const Event* end = run.find("carRun", {{"lane", std::to_string(lane)}}, raced);
                ASSERT_NE(end, nullptr) << run.describe();
                EXPECT_EQ(text(end, "class"), std::to_string(c.carClass));
                EXPECT_EQ(text(end, "finished"), "1") << "lane " << lane;
                EXPECT_EQ(text(end, "foul"), "0") << "lane " << lane;
                EXPECT_EQ(text(end, "crashed"), "0") << "lane " << lane;
                EXPECT_EQ(text(end, "blown"), "0") << "lane " << lane;
                level.lanes[lane] = {number(end, "reaction"), number(end, "et"), number(end, "trap"),
                                     number(end, "maxSide")};
            }
            // No steering key touched: the player's car runs straight.
            EXPECT_LE(level.lanes[0].side, 0.05);
            const LaneRun& p = level.lanes[0];
            const LaneRun& q = level.lanes[1];
            std::printf("level %2d %-9s %3d fps: player %.3f s + %.3f s at %.2f mph, side %.4f; computer %.3f s + "
                        "%.3f s at %.2f mph; %.1f s of wall time for the run's two races\n",
                        dayLevel + night, rc.name, rate, p.reaction, p.et, p.trap, p.side, q.reaction, q.et, q.trap,
                        wall);
        }
    }
    for (int night = 0; night < 2; ++night) {
        const LevelRun& at60 = runs[night][60];
        for (const int rate : {c.low, c.high}) {
            SCOPED_TRACE(testing::Message() << "level " << dayLevel + night << " at " << rate);
            const LevelRun& r = runs[night][rate];
            // The same weather whatever the rate.
            EXPECT_EQ(r.conditions, at60.conditions);
            for (int lane = 0; lane < 2; ++lane) {
                SCOPED_TRACE(testing::Message() << "lane " << lane);
                const LaneRun& a = at60.lanes[lane];
                const LaneRun& b = r.lanes[lane];
                EXPECT_NEAR(b.reaction, a.reaction, std::abs(a.reaction) * 0.002);
                EXPECT_NEAR(b.et, a.et, a.et * 0.002);
                EXPECT_NEAR(b.trap, a.trap, a.trap * 0.002);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FrameRates, EveryLevel, testing::Range(0, tracks), [](const auto& info) {
    const int day = eventLevelTable[info.param];
    char name[32];
    std::snprintf(name, sizeof name, "Levels%02dAnd%02d", day, day + 1);
    return std::string(name);
});

}  // namespace
