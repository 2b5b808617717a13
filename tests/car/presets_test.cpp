#include <initializer_list>
#include <string>

#include "frame/level_transition.h"
#include "car/presentation/replay.h"
#include "car/setup/level_presets.h"
#include "kit/common/random_pool.h"
#include "car_test_support.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"

namespace {

class PresetsTest : public CarTest {
protected:
    void build(std::int32_t mode, std::int32_t difficulty, std::int32_t level)
    {
        gameMode = mode;
        optionsRecord.difficulty = difficulty;
        levelNumber = level;
        levelPresetCurrent.levelId = -1;
        levelPresetTableBuild();
    }
    void TearDown() override
    {
        levelNumber = 0;
        skySettings = SkySettings{1, 0};
        CarTest::TearDown();
    }
    // The pool's next float draws are these, in order, repeated `times`; every
    // next integer draw is `integer`.
    static void nextDraws(std::initializer_list<float> floats, int times = 1, std::uint32_t integer = 0)
    {
        RandomPool& p = randomPool;
        float* f = p.floatCursor[p.floatChannel];
        for (int i = 0; i < times; ++i) {
            for (float value : floats) {
                if (++f > p.floatLast)
                    f = p.floatStart;
                *f = value;
            }
        }
        for (std::uint32_t* n = p.intStart; n <= p.intLast; ++n)
            *n = integer;
    }
};

TEST_F(PresetsTest, QuickRaceKeepsTheRowsGripAndWeather)
{
    build(1, 1, 3);
    for (std::int32_t k = 1; k <= levelPresetLevels; ++k) {
        const LevelPreset& p = levelPresetTable[k];
        const LevelConditionsRow& r = levelConditionsTable[k - 1];
        SCOPED_TRACE(k);
        EXPECT_EQ(p.day, k & 1);
        EXPECT_GE(p.cloud, 0);
        EXPECT_LE(p.cloud, 3);
        for (float grip : p.grip)
            EXPECT_EQ(grip, r.grip);
        EXPECT_EQ(p.humidity, r.humidity);
        const float d = static_cast<float>(3 - p.cloud);
        EXPECT_EQ(p.airTemperature, r.airTemperature + (p.day ? 3.0f * d : -3.0f * d));
        EXPECT_EQ(p.surfaceTemperature, r.surfaceTemperature + (p.day ? 5.0f * d : -3.0f * d));
        EXPECT_EQ(p.altitude, r.altitude);
        EXPECT_EQ(p.reserved, 0);
        EXPECT_EQ(p.one, 1.0f);
        EXPECT_EQ(p.levelId, k);
        EXPECT_FLOAT_EQ(p.overallGrip, (p.grip[2] + p.grip[0] + p.grip[1]) * 0.33333334f);
    }
    EXPECT_EQ(levelPresetCurrent.levelId, 3);
    EXPECT_EQ(levelPresetCurrent.altitude, 900.0f);
}

TEST_F(PresetsTest, EventsVaryTheGripAndRookiesRaceOnAStandardDay)
{
    build(2, 1, 1);
    bool varied = false;
    for (std::int32_t k = 1; k <= levelPresetLevels; ++k) {
        for (float grip : levelPresetTable[k].grip) {
            EXPECT_LE(grip, levelConditionsTable[k - 1].grip);
            EXPECT_GE(grip, levelConditionsTable[k - 1].grip - 0.022f);
            varied = varied || grip != levelConditionsTable[k - 1].grip;
        }
    }
    EXPECT_TRUE(varied);

    build(2, 0, 1);
    for (std::int32_t k = 1; k <= levelPresetLevels; ++k) {
        const LevelPreset& p = levelPresetTable[k];
        EXPECT_EQ(p.airTemperature, 80.0f);
        EXPECT_EQ(p.surfaceTemperature, 80.0f);
        EXPECT_EQ(p.humidity, 30.0f);
        EXPECT_EQ(p.overallGrip, 1.0f);
        for (float grip : p.grip)
            EXPECT_EQ(grip, 1.0f);
    }
}

TEST_F(PresetsTest, CopiesTheCurrentLevelAndBuildsOnlyWhenAsked)
{
    build(1, 1, 0);
    EXPECT_EQ(levelPresetCurrent.levelId, 0) << "level 0 copies the zero entry";
    EXPECT_EQ(levelPresetCurrent.altitude, 0.0f);
    levelNumber = 99;
    levelPresetTableBuild();
    EXPECT_EQ(levelPresetCurrent.levelId, 0) << "no such level";
    levelPresetTable[7].humidity = 12.5f;
    levelNumber = 7;
    levelPresetTableBuild();
    EXPECT_EQ(levelPresetCurrent.humidity, 12.5f) << "not rebuilt while the current id is set";
}

// The conditions a starting level races in: its own entry, the table built
// first when it never was; an entry already current for the level (varied
// between rounds) stays; the front end's zero entry with a level id written
// over it is not taken for the level's.
TEST_F(PresetsTest, TheStartingLevelTakesItsOwnEntryUnlessAlreadyCurrent)
{
    gameMode = 1;
    optionsRecord.difficulty = 1;
    levelNumber = 5;
    levelPresetCurrent = LevelPreset{};
    levelPresetCurrent.levelId = -1;
    levelPresetForLevel();
    EXPECT_EQ(levelPresetCurrent.levelId, 5) << "built and copied";
    EXPECT_EQ(levelPresetCurrent.altitude, levelConditionsTable[4].altitude);

    // A night race under an overcast sky, as the track settings page sets it.
    levelPresetCurrent.airTemperature = 123.0f;
    levelPresetCurrent.day = 0;
    levelPresetCurrent.cloud = 3;
    levelPresetForLevel();
    EXPECT_EQ(levelPresetCurrent.airTemperature, 123.0f) << "a varied entry of this level stays";
    EXPECT_EQ(skySettings.day, 0);
    EXPECT_EQ(skySettings.kind, 3);

    build(1, 1, 0);
    levelPresetCurrent.levelId = 6;
    levelNumber = 6;
    levelPresetForLevel();
    EXPECT_EQ(levelPresetCurrent.one, 1.0f) << "the zero entry is replaced";
    EXPECT_EQ(skySettings.day, 0) << "level 6 is a night level";
    EXPECT_EQ(skySettings.kind, levelPresetCurrent.cloud);
    EXPECT_EQ(levelPresetCurrent.altitude, levelConditionsTable[5].altitude);

    const LevelPreset before = levelPresetCurrent;
    skySettings = SkySettings{1, 2};
    levelNumber = 0;
    levelPresetForLevel();
    EXPECT_EQ(levelPresetCurrent.levelId, before.levelId) << "no level, nothing changes";
    EXPECT_EQ(skySettings.kind, 2);
}

// The menus copy a track's day level and put the choice word back to -1
// (an event's ladder does so around the copy); the race then loads the
// track's night twin. Conditions chosen on the track settings page hold on
// it, in a career's rounds as well; a copy made for another track does not.
TEST_F(PresetsTest, ConditionsChosenForATrackHoldOnEitherOfItsLevels)
{
    struct Case {
        std::int32_t mode, copied, raced;
        bool kept;
    } const cases[] = {
        {1, 1, 2, true}, {1, 1, 1, true}, {1, 5, 6, true}, {2, 1, 2, true},
        {3, 1, 2, true}, {1, 3, 2, false}, {1, 1, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ": " + std::to_string(c.copied) + " raced on " +
                     std::to_string(c.raced));
        build(c.mode, 1, c.copied);
        levelPresetCurrent.levelId = -1;
        levelPresetCurrent.day = 1 - levelPresetCurrent.day;
        levelPresetCurrent.cloud = 3;
        levelPresetCurrent.airTemperature = 111.0f;
        const std::int32_t chosenDay = levelPresetCurrent.day;
        levelNumber = c.raced;
        levelPresetForLevel();
        EXPECT_EQ(levelPresetCurrent.levelId, c.raced);
        if (c.kept) {
            EXPECT_EQ(levelPresetCurrent.airTemperature, 111.0f);
            EXPECT_EQ(skySettings.day, chosenDay);
            EXPECT_EQ(skySettings.kind, 3);
        } else {
            EXPECT_EQ(levelPresetCurrent.airTemperature, levelPresetTable[c.raced].airTemperature);
            EXPECT_EQ(skySettings.day, c.raced & 1);
        }
    }
}

// An event's table at the pro difficulty, each level from its row and six
// draws in turn (the three grip strips, humidity, air, surface) and the
// cloud cover from an integer draw, which warms a day and cools a night.
TEST_F(PresetsTest, AnEventsTableAtProTakesEachLevelsRowAndItsDraws)
{
    struct Case {
        std::int32_t mode;
        std::int32_t level;
        float grip[3], overall, humidity, air, surface;
    } const cases[] = {
        // Row 1536 ft, 20 %, 98 F and 98 F, grip 0.97; clear skies less
        // two: +3 F air and +5 F surface by day, -3 F both by night.
        {2, 5, {0.9678f, 0.9656f, 0.9634f}, 0.9656f, 24.0f, 97.0f, 111.0f},
        {3, 6, {0.9678f, 0.9656f, 0.9634f}, 0.9656f, 24.0f, 43.0f, 75.0f},
        // The ghost's track keeps its row's grip.
        {4, 5, {0.97f, 0.97f, 0.97f}, 0.9656f, 24.0f, 97.0f, 111.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", level " + std::to_string(c.level));
        nextDraws({0.1f, 0.2f, 0.3f, 0.75f, 0.25f, 1.0f}, levelPresetLevels, 6);  // cloud 6 & 3 = 2
        build(c.mode, 1, c.level);
        const LevelPreset& p = levelPresetCurrent;
        EXPECT_EQ(p.levelId, c.level);
        EXPECT_EQ(p.day, c.level & 1);
        EXPECT_EQ(p.cloud, 2);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p.grip[k], c.grip[k], 1e-5f) << "strip " << k;
        EXPECT_NEAR(p.overallGrip, c.overall, 1e-5f);
        EXPECT_NEAR(p.humidity, c.humidity, 1e-4f);
        EXPECT_NEAR(p.airTemperature, c.air, 1e-4f);
        EXPECT_NEAR(p.surfaceTemperature, c.surface, 1e-4f);
        EXPECT_EQ(p.altitude, 1536.0f);
    }
}

// Between rounds: the air moves by (U - 0.5) x 8 x a (a = 1 at pro, 0.66 on
// rookie) and the surface by three quarters of it, the humidity against the
// air's move, a new cloud cover on a draw of at most a half (else clear),
// and the sky's warmth by day or cold by night, one degree a step below
// overcast.
TEST_F(PresetsTest, JitterFollowsItsDrawsBetweenRounds)
{
    struct Case {
        const char* what;
        std::int32_t mode, difficulty, level;
        float startAir, startSurface, startHumidity;
        std::initializer_list<float> draws;
        float air, surface, humidity;
        std::int32_t cloud;
    } const cases[] = {
        // v = 2; humidity 2 x -0.25 x (4 - 2); cloud int(1.6) = 1, d = 2.
        {"pro day, a new cloud cover", 2, 1, 9, 80, 70, 40, {0.75f, 0.25f, 0.4f, 0.8f}, 84.0f, 73.5f, 39.0f, 1},
        // v = -1.32; humidity 2 x 0.4 x 5.32 x 0.66; clear, d = 3 colder.
        {"rookie night, a clear sky", 3, 0, 10, 80, 80, 30, {0.25f, 0.9f, 0.6f}, 75.68f, 76.01f, 32.80896f, 0},
        // No move; a draw of exactly a half still draws the cover: int(1.98).
        {"pro day, the edge of the cover's draw", 3, 1, 9, 80, 70, 40, {0.5f, 0.5f, 0.5f, 0.99f}, 82.0f, 72.0f,
         40.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.mode, c.difficulty, c.level);
        LevelPreset& p = levelPresetCurrent;
        p.airTemperature = c.startAir;
        p.surfaceTemperature = c.startSurface;
        p.humidity = c.startHumidity;
        nextDraws(c.draws);
        levelPresetJitter();
        EXPECT_NEAR(p.airTemperature, c.air, 1e-4f);
        EXPECT_NEAR(p.surfaceTemperature, c.surface, 1e-4f);
        EXPECT_NEAR(p.humidity, c.humidity, 1e-4f);
        EXPECT_EQ(p.cloud, c.cloud);
    }
}

TEST_F(PresetsTest, JitterOnlyBetweenRoundsOfEventsAndCareers)
{
    struct Case {
        std::int32_t mode;
        bool built;
        bool changes;
    } const cases[] = {{1, true, false}, {4, true, false}, {3, false, false}, {2, true, true}, {3, true, true}};
    for (const Case& c : cases) {
        build(2, 1, 9);
        if (!c.built)
            levelPresetCurrent.levelId = 0;
        gameMode = c.mode;
        const LevelPreset before = levelPresetCurrent;
        levelPresetJitter();
        const bool changed = before.airTemperature != levelPresetCurrent.airTemperature;
        EXPECT_EQ(changed, c.changes) << c.mode << " " << c.built;
        EXPECT_GE(levelPresetCurrent.cloud, 0);
        EXPECT_LE(levelPresetCurrent.cloud, 3);
    }
}

TEST_F(PresetsTest, RestoreChecksTheStoredLevelId)
{
    build(1, 1, 5);
    LevelPreset stored = levelPresetTable[12];
    stored.humidity = 44.0f;
    for (std::int16_t bad : {std::int16_t{-1}, std::int16_t{41}, std::int16_t{32767}}) {
        EXPECT_FALSE(levelPresetRestoreFrom(&stored, bad));
        EXPECT_EQ(levelNumber, 5);
        EXPECT_EQ(levelPresetCurrent.levelId, 5);
    }
    EXPECT_FALSE(levelPresetRestoreFrom(nullptr, 12));
    EXPECT_TRUE(levelPresetRestoreFrom(&stored, 12));
    EXPECT_EQ(levelNumber, 12);
    EXPECT_EQ(levelPresetCurrent.humidity, 44.0f);
    replayClearBuffers();
    EXPECT_FALSE(levelPresetRestore()) << "no replay recorded";
}

TEST_F(PresetsTest, LaneGripIsTheLesserOfItsTwoStrips)
{
    levelPresetCurrent.grip[0] = 1.02f;
    levelPresetCurrent.grip[1] = 1.0f;
    levelPresetCurrent.grip[2] = 0.97f;
    EXPECT_EQ(levelPresetLaneGrip(0.455f), 1.0f);
    EXPECT_EQ(levelPresetLaneGrip(-0.455f), 0.97f);
}

}  // namespace
