// The same race at any frame rate on every level a player races: each of
// the quick race's 19 tracks by day and by night (levels 1 to 38), the
// challenge track (levels 39 and 40) of a career's driver challenge, and the
// night levels' own conditions, which an event's fourth qualifying round
// races; at 60 frames a second and at two other rates, one where several race
// steps fall in a frame (20 or 30) and one where frames are shorter than a
// step (120 or 144).
//
// A quick race loads the track's level by either time of day, under the
// conditions its track settings page showed: on the rookie difficulty every
// level's weather is alike and its altitude its own; on the pro difficulty
// they are the track's entry of the preset table (its grip, humidity,
// altitude, and temperatures shifted by the cloud cover drawn), which the
// time of day chosen on the page keeps. Each program run races the track by
// day, back from the results page to the track page, and by night, on both
// difficulties. The class goes round the tracks and the rate pairs
// alternate, so that each class meets each rate; the pro runs take another
// class and the other pair on each track.
//
// The challenge is offered by a saved career (written by the game's own save
// code) on its player report, accepted, and raced on the challenge track's
// level under its day entry, which the challenge's track details show; a
// career's entries take draws of their own within the table's spread. An
// event's fourth qualifying round is raced on its track's night level under
// that level's own entry: at pro its own temperatures, one event track for
// each class, the first round's run skipped on the way (its day conditions
// checked too).
//
// The `conditions` event must name the level and its conditions, the same at
// every rate. A level's runs at the other rates match its run at 60:
// reaction, ET and trap speed of both lanes within 0.2%, the player's car, no
// steering key touched, within 0.05 of its line (at pro, whose rear wobbles
// while it slips, within 0.05 of where it went at 60). The sanitized twin
// races one quick race track of each difficulty and the challenge at rookie.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "kit/common/random_pool.h"
#include "car/event/event_ladder.h"
#include "car/setup/level_presets.h"
#include "career/challenge_pages.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "scenarios/career_saves.h"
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
constexpr int quickRaceMode = 1, eventMode = 2, careerMode = 3;

std::string rights(int count)
{
    std::string keys;
    for (int i = 0; i < count; ++i)
        keys += "+10 Right\n";
    return keys;
}

// The player's car driven from the race under way to both lanes' runs and
// the results page.
std::string raced(const std::string& driving)
{
    return "wait state value=2\n" + driving +
           "wait carRun lane=0\nwait carRun lane=1 within 3000\nwait pageReady set=results within 3000\n";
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
)" + scenario::quickRaceStart + raced(driving);
}

std::string levelsScript(int track, int carClass, bool pro, const std::string& driving)
{
    return std::string(pro ? scenario::toRacePageAtPro : scenario::toRacePage) +
           scenario::racePageToQuickSet(carClass) + raceOnTrack(track, false, driving) +
           "+30 Return          # continue: the track page\n" + raceOnTrack(track, true, driving) + "quit\n";
}

// A saved career's driver challenge, accepted from its player report.
std::string challengeScript(bool pro, const std::string& driving)
{
    return std::string(pro ? scenario::toRacePageAtPro : scenario::toRacePage) + scenario::racePageToCareerPage +
           scenario::loadTheSave + scenario::playerReportToChallengeRace + raced(driving) + "quit\n";
}

// A single event on the event track `event` along its track page, at pro:
// the first round's run skipped, the second and third rounds skipped from
// the bracket, and the fourth round's run raced.
std::string fourthRoundScript(int event, int carClass, const std::string& driving)
{
    return std::string(scenario::toRacePageAtPro) + scenario::racePageToEventSet(carClass) +
           "wait pageReady set=event id=ABDE06\n" + rights(event) + scenario::eventTrackChosenToFirstRun +
           scenario::eventFirstRunSkipped + scenario::skipEventQualifyingRound + scenario::skipEventQualifyingRound +
           "+10 Escape until bracket mode=3 within 1200\n" + scenario::eventBracketToRaceStart +
           "wait levelLoad mode=2 state=2 within 600\n" + raced(driving) + "quit\n";
}

std::string text(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? *value : "(none)";
}

// A level loaded in a program run: the level, the entry of the preset table
// its conditions are, its time of day; and whether the player drives it.
struct LevelLoad {
    std::string name;
    int level;
    int preset;
    bool day;
    bool driven;
};

// A case of the table: its program runs, one at each rate, each loading
// its levels in this order.
struct LevelCase {
    int carClass;
    bool pro;
    int low, high;  // the rates beside 60
    int mode;       // the game mode whose preset table the conditions come from
    std::string script;
    std::vector<LevelLoad> loads;
    bool challengeSave = false;  // the run starts from a saved career with a challenge waiting
    bool sanitized = false;      // raced by the sanitized twin too
};

enum class Path { quickRace, challenge, fourthRound };

struct CaseKey {
    Path path;
    int index;  // the quick race's track, the event track; for the challenge, the class
    bool pro;
};

// The three night cases: an event track for each class, whose night level's
// conditions are far from its day level's.
constexpr int nightEvents[3] = {1, 4, 5};

LevelCase levelCase(const CaseKey& key)
{
    const scenario::RateClass* classes = scenario::rateClasses;
    switch (key.path) {
    case Path::quickRace: {
        const int track = key.index;
        const int turn = track + (key.pro ? 1 : 0);
        const bool first = turn % 2 == 0;
        const int carClass = turn % 3;
        const int day = eventLevelTable[track];
        const std::string& driving = key.pro ? classes[carClass].proDriving : classes[carClass].driving;
        return {carClass,
                key.pro,
                first ? 20 : 30,
                first ? 144 : 120,
                quickRaceMode,
                levelsScript(track, carClass, key.pro, driving),
                {{"by day", day + 1, day, true, true}, {"by night", day + 1, day, false, true}},
                false,
                track == (key.pro ? 0 : 1)};
    }
    case Path::challenge: {
        // The challenge track's level 40, under its day entry (39).
        const int carClass = key.index;
        const std::string& driving = key.pro ? classes[carClass].proDriving : classes[carClass].driving;
        return {carClass,
                key.pro,
                key.pro ? 20 : 30,
                key.pro ? 144 : 120,
                careerMode,
                challengeScript(key.pro, driving),
                {{"the challenge", challengeLevelId + 1, challengeLevelId, true, true}},
                true,
                !key.pro};
    }
    case Path::fourthRound: {
        const int carClass = key.index;
        const int day = eventLevelTable[nightEvents[carClass]];
        const bool first = carClass % 2 == 0;
        return {carClass,
                true,
                first ? 20 : 30,
                first ? 144 : 120,
                eventMode,
                fourthRoundScript(nightEvents[carClass], carClass, classes[carClass].proDriving),
                {{"the first round (skipped)", day + 1, day, true, false},
                 {"the fourth round, at night", day + 1, day + 1, false, true}}};
    }
    }
    return {};
}

std::vector<CaseKey> caseKeys()
{
    std::vector<CaseKey> keys;
    for (int track = 0; track < tracks; ++track)
        for (const bool pro : {false, true})
            keys.push_back({Path::quickRace, track, pro});
    keys.push_back({Path::challenge, 1, false});
    keys.push_back({Path::challenge, 2, true});
    for (int carClass = 0; carClass < 3; ++carClass)
        keys.push_back({Path::fourthRound, carClass, true});
    return keys;
}

std::string caseName(const CaseKey& key)
{
    char name[48];
    switch (key.path) {
    case Path::quickRace: {
        const int day = eventLevelTable[key.index];
        std::snprintf(name, sizeof name, "Levels%02dAnd%02d%s", day, day + 1, key.pro ? "AtPro" : "");
        break;
    }
    case Path::challenge:
        std::snprintf(name, sizeof name, "ChallengeLevels%02dAnd%02d%s", challengeLevelId, challengeLevelId + 1,
                      key.pro ? "AtPro" : "");
        break;
    case Path::fourthRound:
        std::snprintf(name, sizeof name, "EventNightLevel%02dAtPro", eventLevelTable[nightEvents[key.index]] + 1);
        break;
    }
    return name;
}

void PrintTo(const CaseKey& key, std::ostream* out)
{
    *out << caseName(key);
}

// The level's entry of the preset table as `mode` builds it at the pro
// difficulty, with the cloud cover the race logged drawn for it and each of
// the other draws `draw`: a quick race takes none of them; an event's and a
// career's entries lie between those built with 0 and with 1.
LevelPreset proPreset(int level, int cloud, int mode, float draw)
{
    if (!randomPool.block)
        randomPoolInit(randomPoolDefaultSize);
    std::fill(randomPool.intStart, randomPool.intLast + 1, static_cast<std::uint32_t>(cloud));
    std::fill(randomPool.floatStart, randomPool.floatLast + 1, draw);
    gameMode = mode;
    optionsRecord.difficulty = 1;
    levelPresetCurrent.levelId = -1;
    levelPresetTableBuild();
    const LevelPreset preset = levelPresetTable[level];
    gameMode = 0;
    optionsRecord.difficulty = 0;
    return preset;
}

// The logged reading, which the log rounds to `places` decimals, between
// those of two entries.
void expectBetween(const Event* event, const char* key, float a, float b, int places)
{
    const double scale = std::pow(10.0, places);
    const double low = std::round(std::min(a, b) * scale) / scale;
    const double high = std::round(std::max(a, b) * scale) / scale;
    const double value = eventNumber(event, key);
    EXPECT_TRUE(value >= low - 1e-9 && value <= high + 1e-9)
        << key << " " << text(event, key) << ", not within " << low << " to " << high;
}

void expectConditions(const Event* raced, const LevelCase& c, const LevelLoad& load)
{
    EXPECT_EQ(text(raced, "level"), std::to_string(load.level));
    EXPECT_EQ(text(raced, "day"), load.day ? "1" : "0");
    EXPECT_EQ(text(raced, "pro"), c.pro ? "1" : "0");
    EXPECT_EQ(eventNumber(raced, "altitude"), levelConditionsTable[load.preset - 1].altitude);
    if (!c.pro) {
        EXPECT_EQ(eventNumber(raced, "humidity"), 30.0);
        EXPECT_EQ(eventNumber(raced, "grip"), 1.0);
        EXPECT_EQ(eventNumber(raced, "air"), 80.0);
        EXPECT_EQ(eventNumber(raced, "surface"), 80.0);
        return;
    }
    const int cloud = static_cast<int>(eventNumber(raced, "cloud"));
    const LevelPreset a = proPreset(load.preset, cloud, c.mode, 0.0f);
    const LevelPreset b = proPreset(load.preset, cloud, c.mode, 1.0f);
    expectBetween(raced, "humidity", a.humidity, b.humidity, 1);
    expectBetween(raced, "grip", a.overallGrip, b.overallGrip, 4);
    expectBetween(raced, "air", a.airTemperature, b.airTemperature, 1);
    expectBetween(raced, "surface", a.surfaceTemperature, b.surfaceTemperature, 1);
}

struct LevelRun {
    std::string conditions;  // the conditions event's fields
    LaneRun lanes[2];
};

class EveryLevel : public testing::TestWithParam<CaseKey> {};

TEST_P(EveryLevel, IsRacedAlikeAtEveryRate)
{
    const LevelCase c = levelCase(GetParam());
    const scenario::RateClass& rc = scenario::rateClasses[c.carClass];
    // The frame-rate table of each class is raced sanitized by the one-level
    // scenarios; here a few cases show the races' flows.
    if (scenario::sanitized() && !c.sanitized)
        GTEST_SKIP() << "the sanitized twin races one quick race track of each difficulty and the challenge";

    const std::size_t loads = c.loads.size();
    std::vector<std::map<int, LevelRun>> runs(loads);  // by level loaded; by rate
    for (const int rate : {60, c.low, c.high}) {
        SCOPED_TRACE(testing::Message() << rc.name << (c.pro ? " at pro" : "") << " at " << rate
                                        << " frames a second");
        Game game;
        if (c.challengeSave)
            scenario::writeChallengeSave(game.file("SavedGames/Career/Tess"), 0, 6, c.carClass);
        scenario::Options options;
        options.frames = 60000;
        options.extra = {"--virtual-fps", std::to_string(rate)};
        const auto began = std::chrono::steady_clock::now();
        const Outcome run = game.run(c.script, options);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        ASSERT_TRUE(run.completed()) << run.describe();
        ASSERT_NE(run.find("start", {{"virtualFps", std::to_string(rate)}}), nullptr) << run.describe();
        const auto conditions = run.all("conditions");
        ASSERT_EQ(conditions.size(), loads) << run.describe();
        for (std::size_t i = 0; i < loads; ++i) {
            const LevelLoad& load = c.loads[i];
            SCOPED_TRACE(load.name);
            const Event* raced = conditions[i];
            expectConditions(raced, c, load);
            LevelRun& level = runs[i][rate];
            for (const char* key : {"cloud", "air", "surface", "grip", "altitude", "humidity"})
                level.conditions += std::string(key) + "=" + text(raced, key) + " ";
            if (!load.driven)
                continue;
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
            std::printf("level %2d %-16s %-9s %-6s %3d fps: player %.3f s + %.3f s at %.2f mph, side %.4f; "
                        "computer %.3f s + %.3f s at %.2f mph; %.1f s of wall time for the run\n",
                        load.preset, load.name.c_str(), rc.name, c.pro ? "pro" : "rookie", rate, p.reaction, p.et,
                        p.trap, p.side, q.reaction, q.et, q.trap, wall);
        }
    }
    for (std::size_t i = 0; i < loads; ++i) {
        const LevelRun& at60 = runs[i][60];
        for (const int rate : {c.low, c.high}) {
            SCOPED_TRACE(testing::Message() << c.loads[i].name << " at " << rate);
            const LevelRun& r = runs[i][rate];
            // The same weather whatever the rate.
            EXPECT_EQ(r.conditions, at60.conditions);
            if (!c.loads[i].driven)
                continue;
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

INSTANTIATE_TEST_SUITE_P(FrameRates, EveryLevel, testing::ValuesIn(caseKeys()),
                         [](const auto& info) { return caseName(info.param); });

}  // namespace
