// Default tunes over the conditions of all forty levels: each class's player
// car (its default tune, driven through its pad by the computer driver) runs
// once per level's conditions. Every run must be a run inside its class's
// numbers: finished in its lane, the engine whole. A car held at its gear's
// top speed traps the same speed whatever the air and the track, so a Pro
// Stock's trap must differ between any two levels whose conditions differ.
// The table of every run, with the runs outside the class's numbers marked,
// is printed for whoever tunes the force table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "kit/common/random_pool.h"
#include "car/drive/engine.h"
#include "car/event/event_ladder.h"
#include "car/harness/race_harness.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "car/setup/tuning.h"
#include "kit/state/career_record.h"
#include "kit/state/front_end_state.h"
#include "kit/state/level_words.h"
#include "kit/state/race_choice.h"
#include "kit/settings/options_record.h"
#include "engine/plugins/random.h"
#include "test_device.h"

namespace {

struct Envelope {
    std::int32_t carClass;
    const char* name;
    std::int32_t etLow, etHigh;
    float trapLow, trapHigh;
};

const Envelope envelopes[] = {
    {classTopFuel, "Top Fuel", 4400, 5200, 300.0f, 340.0f},
    {classFunnyCar, "Funny Car", 4600, 5400, 280.0f, 340.0f},
    {classProStock, "Pro Stock", 6600, 7300, 195.0f, 215.0f},
};

bool sameConditions(const LevelPreset& a, const LevelPreset& b)
{
    return a.airTemperature == b.airTemperature && a.surfaceTemperature == b.surfaceTemperature &&
           a.grip[0] == b.grip[0] && a.grip[1] == b.grip[1] && a.grip[2] == b.grip[2] &&
           a.altitude == b.altitude && a.humidity == b.humidity;
}

class Calibration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        // The quick race's table: every level's own grip and weather.
        gameMode = 1;
        optionsRecord.difficulty = 1;
        levelPresetCurrent.levelId = -1;
        levelPresetTableBuild();
    }
    void TearDown() override { gameMode = 0; }
    TestEngine engine{0x10000, randomPluginAttach};
};

TEST_F(Calibration, DefaultTunesMakeARunOnEveryLevelsConditions)
{
    for (const Envelope& c : envelopes) {
        SCOPED_TRACE(c.name);
        std::printf("%s (%.1f-%.1f s, %.0f-%.0f mph)\n  level  air track  grip   alt hum     ET    trap\n", c.name,
                    c.etLow * 0.001, c.etHigh * 0.001, c.trapLow, c.trapHigh);
        std::int32_t outside = 0;
        std::vector<long> traps(levelPresetLevels + 1, -1);  // hundredths of a mph
        for (std::int32_t level = 1; level <= levelPresetLevels; ++level) {
            const LevelPreset preset = levelPresetTable[level];
            RaceSetup setup;
            setup.carClass = c.carClass;
            setup.lanes[0].computerDriven = false;
            setup.lanes[1].computerDriven = true;
            setup.conditions = preset;
            RaceResult result;
            ASSERT_TRUE(raceHarnessRun(setup, &result));
            const RaceLaneResult& lane = result.lanes[0];
            const bool inside = lane.slip.elapsedTime >= c.etLow && lane.slip.elapsedTime <= c.etHigh &&
                                lane.slip.trapSpeed >= c.trapLow && lane.slip.trapSpeed <= c.trapHigh;
            outside += inside ? 0 : 1;
            std::printf("  %5d %4.0f %5.0f %5.3f %5.0f %3.0f %6.3f %7.2f%s\n", static_cast<int>(level),
                        preset.airTemperature, preset.surfaceTemperature, preset.overallGrip, preset.altitude,
                        preset.humidity, lane.slip.elapsedTime * 0.001, lane.slip.trapSpeed,
                        !lane.finished || lane.engineBlown ? "  no run" : inside ? "" : "  outside");
            SCOPED_TRACE(testing::Message() << "level " << level);
            EXPECT_TRUE(lane.finished);
            EXPECT_FALSE(lane.crashed);
            EXPECT_EQ(lane.engineBlown, 0);
            EXPECT_LT(lane.widestX, 0.8f) << "the car keeps to its side of the strip";
            EXPECT_GT(lane.slip.trapSpeed, c.trapLow * 0.9f);
            EXPECT_LT(lane.slip.elapsedTime, c.etHigh + 1000);
            EXPECT_TRUE(inside) << lane.slip.elapsedTime << " ms at " << lane.slip.trapSpeed << " mph";
            traps[level] = std::lround(lane.slip.trapSpeed * 100.0);
        }
        if (c.carClass == classProStock) {
            for (std::int32_t a = 1; a <= levelPresetLevels; ++a) {
                for (std::int32_t b = a + 1; b <= levelPresetLevels; ++b) {
                    if (!sameConditions(levelPresetTable[a], levelPresetTable[b]))
                        EXPECT_NE(traps[a], traps[b]) << "levels " << a << " and " << b << " trap alike";
                }
            }
        }
        std::printf("  %d of %d runs outside the class's numbers\n", static_cast<int>(outside),
                    static_cast<int>(levelPresetLevels));
    }
}

}  // namespace

namespace {

// A Top Fuel car driven as keys drive it (no steering, the throttle all or
// nothing) under every level's conditions as a career draws them each day
// (at the pro difficulty each strip of the track gets its own grip), on the
// crew chief's tune for the day with its tyre pressure as set, at the
// lowest pressure (whose tyres shake all the way down the strip) and at the
// class's default. With no steering the car holds its lane: within 0.25 m
// of its start line's x all the way, far from the centre line.
TEST_F(Calibration, AKeyDrivenTopFuelCarHoldsItsLaneOnEveryLevelsDailyConditions)
{
    constexpr float bound = 0.25f;
    const float pressures[] = {-1.0f, tuningLimitMin[classTopFuel].tirePressure,
                               tuningClassDefaults[classTopFuel].tirePressure};
    float worst = 0.0f;
    for (const std::int32_t difficulty : {0, 1}) {
        for (const std::uint32_t day : {1u, 7u}) {
            gameMode = 3;
            optionsRecord.difficulty = difficulty;
            levelPresetCurrent.levelId = -1;
            if (!randomPool.block) {
                ASSERT_TRUE(randomPoolInit(randomPoolDefaultSize));
            }
            randomPoolReset(day);
            randomPool.floatChannel = randomPool.intChannel = 0;
            levelPresetTableBuild();
            for (std::int32_t level = 1; level <= levelPresetLevels; ++level) {
                const LevelPreset preset = levelPresetTable[level];
                levelPresetCurrent = preset;
                tuningCurrentClass = classTopFuel;
                crewChiefSuggestTune();
                for (const float pressure : pressures) {
                    SCOPED_TRACE(testing::Message() << "difficulty " << difficulty << " day " << day << " level "
                                                    << level << " tyre pressure " << pressure);
                    RaceSetup setup;
                    setup.carClass = classTopFuel;
                    setup.gameMode = 3;
                    setup.difficulty = difficulty;
                    setup.conditions = preset;
                    setup.lanes[0].computerDriven = false;
                    setup.lanes[0].keys = true;
                    setup.lanes[0].tune = crewChiefTune;
                    setup.lanes[0].tuneGiven = true;
                    if (pressure > 0.0f)
                        setup.lanes[0].tune.tirePressure = pressure;
                    setup.lanes[1].computerDriven = true;
                    RaceResult result;
                    ASSERT_TRUE(raceHarnessRun(setup, &result));
                    const RaceLaneResult& lane = result.lanes[0];
                    worst = std::max(worst, lane.widestDrift);
                    EXPECT_TRUE(lane.finished);
                    EXPECT_FALSE(lane.crashed);
                    EXPECT_LT(lane.widestDrift, bound) << "at " << lane.slip.trapSpeed << " mph";
                }
            }
        }
    }
    std::printf("largest sideways drift %.3f m\n", worst);
}

}  // namespace

namespace {

// The sixteenth best of the computer drivers' best runs over a career
// event's four qualifying rounds on the level, every pairing simulated; the
// event's conditions are left current.
float sixteenthQualifier(std::int32_t carClass, std::int32_t level, std::int32_t difficulty, std::uint32_t seed)
{
    randomPoolReset(seed);
    careerRecord = CareerRecord{};
    careerRecord.carClass = carClass;
    careerRecord.sponsor = 20;
    gameMode = 3;
    optionsRecord.difficulty = difficulty;
    levelNumber = level;
    carLanes[0].driverId = playerDriverId;
    laneCarNumber[0] = -1;
    levelPresetCurrent.levelId = -1;
    eventBuildLadder();
    for (int pairs = 0; currentRound < 4 && pairs < 200; ++pairs)
        raceSimulateAndRecord();
    std::map<std::int32_t, float> best;
    for (std::int32_t row = 0; row < ladderRows; ++row) {
        for (std::int32_t column = 0; column < 4; ++column) {
            const RunResult& cell = eventLadder[row][column];
            if (cell.driverId < 0 || cell.isPlayer || !(cell.elapsedTime > 0.0f) || cell.elapsedTime >= 1000.0f)
                continue;
            const auto it = best.find(cell.driverId);
            if (it == best.end() || cell.elapsedTime < it->second)
                best[cell.driverId] = cell.elapsedTime;
        }
    }
    std::vector<float> times;
    for (const auto& [id, time] : best)
        times.push_back(time);
    std::sort(times.begin(), times.end());
    return times.size() >= 16 ? times[15] : 0.0f;
}

// A keyboard player's run on the car's own tune (the class's default; keys:
// full throttle, no steering) against a career event's simulated field, on
// every track the career races and two days' draws: on rookie it beats the
// sixteenth qualifier on every track in every class, by a hundredth at
// least. Pro stays harder for the fuel cars: its field leaves the car out on
// two tracks in three or more (its hot days slow the field more than the
// car, so on some it gets in), and on the tracks together by a tenth more
// than rookie does. The Pro Stock field is slower than the car on either
// difficulty (the field's figures, as they were).
TEST_F(Calibration, AKeyboardRunOfTheCarsOwnTuneMakesTheRookieLadderOnEveryCareerTrack)
{
    std::vector<std::int32_t> tracks(std::begin(eventLevelTable), std::end(eventLevelTable));
    std::sort(tracks.begin(), tracks.end());
    tracks.erase(std::unique(tracks.begin(), tracks.end()), tracks.end());
    if (!randomPool.block) {
        ASSERT_TRUE(randomPoolInit(randomPoolDefaultSize));
    }
    for (std::int32_t carClass = 0; carClass < 3; ++carClass) {
        const bool fuel = carClass != classProStock;
        float least = 1000.0f, sum[2] = {0.0f, 0.0f};
        int proMade = 0;
        for (const std::int32_t level : tracks) {
            float margin[2] = {1000.0f, 1000.0f};
            for (const std::int32_t difficulty : {0, 1}) {
                if (difficulty == 1 && !fuel)
                    continue;
                for (const std::uint32_t day : {7919u, 15838u}) {
                    SCOPED_TRACE(testing::Message() << "class " << carClass << " level " << level << " difficulty "
                                                    << difficulty << " day " << day);
                    const float sixteenth = sixteenthQualifier(carClass, level, difficulty, day);
                    ASSERT_GT(sixteenth, 0.0f);
                    RaceSetup setup;
                    setup.carClass = carClass;
                    setup.gameMode = 3;
                    setup.difficulty = difficulty;
                    setup.conditions = levelPresetCurrent;
                    setup.lanes[0].computerDriven = false;
                    setup.lanes[0].keys = true;
                    setup.lanes[1].computerDriven = true;
                    RaceResult result;
                    ASSERT_TRUE(raceHarnessRun(setup, &result));
                    const RaceLaneResult& lane = result.lanes[0];
                    EXPECT_TRUE(lane.finished);
                    EXPECT_FALSE(lane.crashed);
                    EXPECT_EQ(lane.engineBlown, 0);
                    margin[difficulty] =
                        std::min(margin[difficulty], sixteenth - static_cast<float>(lane.slip.elapsedTime) * 0.001f);
                }
            }
            EXPECT_GT(margin[0], 0.01f) << "rookie, level " << level << ", class " << carClass;
            least = std::min(least, margin[0]);
            sum[0] += margin[0];
            sum[1] += margin[1];
            proMade += margin[1] > 0.0f;
        }
        const float tracksRaced = static_cast<float>(tracks.size());
        std::printf("class %d: the keyboard run beats the rookie field's sixteenth by %.3f s at least, %.3f s on "
                    "average",
                    carClass, static_cast<double>(least), static_cast<double>(sum[0] / tracksRaced));
        if (fuel) {
            std::printf("; at pro by %.3f s on average, in on %d of %d tracks", static_cast<double>(sum[1] / tracksRaced),
                        proMade, static_cast<int>(tracks.size()));
            EXPECT_LE(proMade, static_cast<int>(tracks.size()) / 3) << "class " << carClass;
            EXPECT_LT(sum[1] / tracksRaced, sum[0] / tracksRaced - 0.1f) << "class " << carClass;
        }
        std::printf("\n");
    }
    careerRecord = CareerRecord{};
    levelNumber = 0;
}

}  // namespace
