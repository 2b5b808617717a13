// The same race at any frame rate on every level a quick race offers: each
// of the track page's 19 tracks raced by day and by night (levels 1 to 38;
// the challenge track's 39 and 40 are not on the page), at 60 frames a
// second and at two other rates, one where several race steps fall in a
// frame (20 or 30) and one where frames are shorter than a step (120 or 144),
// on both difficulties. A quick race loads the track's level by either time
// of day, under the conditions its track settings page showed: on the
// rookie difficulty every level's weather is alike and its altitude its own;
// on the pro difficulty they are the track's entry of the preset table
// (its grip, humidity, altitude, and temperatures shifted by the cloud cover
// drawn), which the time of day chosen on the page keeps. The event log's
// `conditions` must name them. Each program run races the track by day, back
// from the results page to the track page, and by night. A level's runs at
// the other rates match its run at 60: reaction, ET and trap speed of both
// lanes within 0.2%, the player's car, no steering key touched, within 0.05
// of its line (at pro, whose rear wobbles while it slips, within 0.05 of
// where it went at 60). The class goes round the tracks and the rate pairs
// alternate, so that each class meets each rate; the pro runs take another
// class and the other pair on each track. The sanitized twin races one
// track of each difficulty.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/common/random_pool.h"
#include "car/event/event_ladder.h"
#include "car/setup/level_presets.h"
#include "career/front_end_state.h"
#include "career/options_record.h"
#include "scenarios/key_driving.h"
#include "scenarios/key_routes.h"
#include "scenarios/scenario.h"

namespace {

using scenario::Game;
using scenario::eventNumber;
using scenario::LaneRun;
using scenario::laneRunOf;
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

std::string levelsScript(int track, int carClass, bool pro, const std::string& driving)
{
    return std::string(pro ? scenario::toRacePageAtPro : scenario::toRacePage) +
           scenario::racePageToQuickSet(carClass) + raceOnTrack(track, false, driving) +
           "+30 Return          # continue: the track page\n" + raceOnTrack(track, true, driving) + "quit\n";
}

std::string text(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? *value : "(none)";
}

struct LevelRun {
    std::string conditions;  // the conditions event's fields
    LaneRun lanes[2];
};

struct TrackCase {
    int track;
    bool pro;
    int carClass;
    int low, high;  // the rates beside 60
};

TrackCase trackCase(int track, bool pro)
{
    const bool first = (track + (pro ? 1 : 0)) % 2 == 0;
    return {track, pro, (track + (pro ? 1 : 0)) % 3, first ? 20 : 30, first ? 144 : 120};
}

// The level's entry of the preset table as a quick race at the pro
// difficulty builds it, with the cloud cover the race logged drawn for it.
LevelPreset proPreset(int level, int cloud)
{
    if (!randomPool.block)
        randomPoolInit(randomPoolDefaultSize);
    std::fill(randomPool.intStart, randomPool.intLast + 1, static_cast<std::uint32_t>(cloud));
    gameMode = 1;
    optionsRecord.difficulty = 1;
    levelPresetCurrent.levelId = -1;
    levelPresetTableBuild();
    const LevelPreset preset = levelPresetTable[level];
    gameMode = 0;
    optionsRecord.difficulty = 0;
    return preset;
}

class EveryLevel : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(EveryLevel, IsRacedAlikeAtEveryRate)
{
    const TrackCase c = trackCase(std::get<0>(GetParam()), std::get<1>(GetParam()));
    const int dayLevel = eventLevelTable[c.track];
    const LevelConditionsRow& row = levelConditionsTable[dayLevel - 1];
    const scenario::RateClass& rc = scenario::rateClasses[c.carClass];
    // The frame-rate table of each class is raced sanitized by the one-level
    // scenarios; here one track of each difficulty shows the two races' flow.
    if (scenario::sanitized() && c.track != (c.pro ? 0 : 1))
        GTEST_SKIP() << "the sanitized twin races one track of each difficulty";

    std::map<int, LevelRun> runs[2];  // by day, by night; by rate
    for (const int rate : {60, c.low, c.high}) {
        SCOPED_TRACE(testing::Message() << rc.name << (c.pro ? " at pro" : "") << " at " << rate
                                        << " frames a second");
        Game game;
        scenario::Options options;
        options.frames = 60000;
        options.extra = {"--virtual-fps", std::to_string(rate)};
        const auto began = std::chrono::steady_clock::now();
        const std::string& driving = c.pro ? rc.proDriving : rc.driving;
        const Outcome run = game.run(levelsScript(c.track, c.carClass, c.pro, driving), options);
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
            EXPECT_EQ(text(raced, "pro"), c.pro ? "1" : "0");
            EXPECT_EQ(eventNumber(raced, "altitude"), row.altitude);
            if (c.pro) {
                const LevelPreset p = proPreset(dayLevel, static_cast<int>(eventNumber(raced, "cloud")));
                EXPECT_EQ(eventNumber(raced, "humidity"), std::round(p.humidity * 10.0f) / 10.0);
                EXPECT_NEAR(eventNumber(raced, "grip"), p.overallGrip, 0.00005);
                EXPECT_EQ(eventNumber(raced, "air"), std::round(p.airTemperature * 10.0f) / 10.0);
                EXPECT_EQ(eventNumber(raced, "surface"), std::round(p.surfaceTemperature * 10.0f) / 10.0);
            } else {
                EXPECT_EQ(eventNumber(raced, "humidity"), 30.0);
                EXPECT_EQ(eventNumber(raced, "grip"), 1.0);
                EXPECT_EQ(eventNumber(raced, "air"), 80.0);
                EXPECT_EQ(eventNumber(raced, "surface"), 80.0);
            }
            LevelRun& level = runs[night][rate];
            for (const char* key : {"cloud", "air", "surface", "grip", "altitude", "humidity"})
                level.conditions += std::string(key) + "=" + text(raced, key) + " ";
            for (int lane = 0; lane < 2; ++lane) {
                const Event* end = run.find("carRun", {{"lane", std::to_string(lane)}}, raced);
                ASSERT_NE(end, nullptr) << run.describe();
                EXPECT_EQ(text(end, "class"), std::to_string(c.carClass));
                EXPECT_EQ(text(end, "finished"), "1") << "lane " << lane;
                EXPECT_EQ(text(end, "foul"), "0") << "lane " << lane;
                EXPECT_EQ(text(end, "crashed"), "0") << "lane " << lane;
                EXPECT_EQ(text(end, "blown"), "0") << "lane " << lane;
                level.lanes[lane] = laneRunOf(end);
            }
            // No steering key touched: the player's car runs straight. At
            // pro its rear wobbles while it slips, as the race's draws give
            // it (0.27 at most on these runs): held to its run at 60 below.
            if (!c.pro) {
                EXPECT_LE(level.lanes[0].side, 0.05);
            }
            const LaneRun& p = level.lanes[0];
            const LaneRun& q = level.lanes[1];
            std::printf("level %2d %-9s %-6s %3d fps: player %.3f s + %.3f s at %.2f mph, side %.4f; computer %.3f s + "
                        "%.3f s at %.2f mph; %.1f s of wall time for the run's two races\n",
                        dayLevel + night, rc.name, c.pro ? "pro" : "rookie", rate, p.reaction, p.et, p.trap, p.side,
                        q.reaction, q.et, q.trap, wall);
        }
    }
    for (int night = 0; night < 2; ++night) {
        const LevelRun& at60 = runs[night][60];
        for (const int rate : {c.low, c.high}) {
            SCOPED_TRACE(testing::Message() << "level " << dayLevel + night << " at " << rate);
            const LevelRun& r = runs[night][rate];
            // The same weather whatever the rate.
            EXPECT_EQ(r.conditions, at60.conditions);
            EXPECT_NEAR(r.lanes[0].side, at60.lanes[0].side, 0.05);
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

INSTANTIATE_TEST_SUITE_P(FrameRates, EveryLevel, testing::Combine(testing::Range(0, tracks), testing::Bool()),
                         [](const auto& info) {
                             const int day = eventLevelTable[std::get<0>(info.param)];
                             char name[32];
                             std::snprintf(name, sizeof name, "Levels%02dAnd%02d%s", day, day + 1,
                                           std::get<1>(info.param) ? "AtPro" : "");
                             return std::string(name);
                         });

}  // namespace
