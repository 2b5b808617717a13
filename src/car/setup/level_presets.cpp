/*
 * Draws one set of conditions per level from a table of base values and keeps the set being raced
 * in a single current preset. A negative level id in that preset is the signal to draw the whole
 * table; the copy that ends the build clears it. When a level starts, the current preset is kept
 * if it already belongs to the same track, otherwise replaced from the table, and the sky settings
 * follow it. Round-to-round variation and a replay's conditions are written straight into the
 * current preset, so they last until the next copy.
 */
#include "car/setup/level_presets.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "kit/common/event_log.h"
#include "kit/state/level_words.h"
#include "kit/common/random_pool.h"
#include "car/presentation/replay.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"

namespace {

const char* const presetTag = "levelpresets";

float draw()
{
    return randomPoolFloat(presetTag);
}

bool proDifficulty()
{
    return optionsRecord.difficulty != 0;
}

float meanGrip(const LevelPreset& p)
{
    return (p.grip[2] + p.grip[0] + p.grip[1]) * 0.33333334f;
}

// The level whose entry the current preset was last copied from: the
// choice word may be put back to -1 around the copy (an event's ladder).
std::int32_t copiedLevel = 0;

// A level outside 1 to 40 copies entry 0, whose level id is 0 and not negative, so the table still
// counts as built afterwards.
void copyCurrentLevel()
{
    const std::int32_t id = levelNumber;
    levelPresetCurrent = id >= 1 && id <= levelPresetLevels ? levelPresetTable[id] : levelPresetTable[0];
    copiedLevel = id >= 1 && id <= levelPresetLevels ? id : 0;
}

// Levels 2k - 1 and 2k are one track, by day and by night.
bool sameTrack(std::int32_t a, std::int32_t b)
{
    // Levels 7 and 8 both give 4, while 9 gives 5. The tests for at least 1 keep a copiedLevel of
    // 0 from matching a level.
    return a >= 1 && b >= 1 && (a + 1) / 2 == (b + 1) / 2;
}

}  // namespace

// Row k - 1 belongs to level k. The two rows of a pair share altitude and humidity and differ at
// most in temperatures and grip.
const LevelConditionsRow levelConditionsTable[levelPresetLevels] = {
    {850, 32, 80, 80, 1.025f},  {850, 32, 65, 75, 1.025f},  {900, 70, 75, 75, 1.01f},   {900, 70, 65, 65, 1.01f},
    {1536, 20, 98, 98, 0.97f},  {1536, 20, 50, 70, 0.97f},  {1057, 80, 85, 85, 1.0f},   {1057, 80, 80, 80, 1.0f},
    {12, 95, 99, 99, 0.98f},    {12, 95, 80, 85, 0.98f},    {1200, 58, 65, 65, 1.02f},  {1200, 58, 55, 60, 1.02f},
    {5800, 60, 65, 65, 0.96f},  {5800, 60, 50, 50, 0.96f},  {10, 35, 85, 85, 1.0f},     {10, 35, 75, 70, 1.0f},
    {2100, 28, 99, 110, 1.005f}, {2100, 28, 85, 95, 1.01f}, {830, 75, 70, 65, 1.02f},   {830, 75, 60, 60, 1.02f},
    {635, 50, 80, 75, 1.01f},   {635, 50, 65, 65, 1.01f},   {167, 92, 80, 70, 1.015f},  {167, 92, 75, 65, 1.015f},
    {423, 68, 62, 60, 1.03f},   {423, 68, 55, 55, 1.03f},   {280, 70, 85, 80, 0.98f},   {280, 70, 85, 85, 0.98f},
    {700, 51, 85, 85, 1.025f},  {700, 51, 85, 85, 1.025f},  {2007, 32, 70, 70, 0.98f},  {2007, 32, 65, 60, 0.98f},
    {130, 70, 85, 85, 1.0f},    {130, 70, 80, 70, 1.0f},    {37, 75, 75, 70, 0.96f},    {37, 75, 55, 60, 0.96f},
    {5200, 55, 55, 55, 1.015f}, {5200, 55, 45, 45, 1.015f}, {282, 25, 90, 95, 1.02f},   {282, 25, 50, 60, 1.02f},
};

LevelPreset levelPresetTable[levelPresetLevels + 1];
// The table is not built until someone asks.
constexpr LevelPreset noConditions{0, 0, 0.0f, 0.0f, 0, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, -1, 0.0f};
LevelPreset levelPresetCurrent = noConditions;
// Being a reference, a -1 written here makes the next levelPresetTableBuild draw the whole table
// again.
std::int32_t& levelPresetChoice = levelPresetCurrent.levelId;

void levelPresetsReset()
{
    std::fill(std::begin(levelPresetTable), std::end(levelPresetTable), LevelPreset{});
    levelPresetCurrent = noConditions;
    copiedLevel = 0;
}

void levelPresetTableBuild()
{
    if (levelPresetCurrent.levelId < 0) {
        // In game mode 1 the factor s cancels the variation of grip, humidity and temperature, but
        // the draws are still made and the cloud cover stays random.
        const float s = gameMode == 1 ? 0.0f : 1.0f;
        for (std::int32_t k = 1; k <= levelPresetLevels; ++k) {
            const LevelConditionsRow& r = levelConditionsTable[k - 1];
            LevelPreset& p = levelPresetTable[k];
            p.day = k & 1;
            p.cloud = static_cast<std::int32_t>(randomPoolInt() & 3);
            // Variation only takes grip away: a draw of 0.5 turns a base of 1.025 into 1.014. The
            // three strips are drawn separately.
            for (float& grip : p.grip)
                grip = r.grip - s * draw() * 0.022f;
            p.reserved = 0;
            p.altitude = r.altitude;
            p.overallGrip = meanGrip(p);
            if (proDifficulty()) {
                // A draw of 0.75 adds 4 and one of 0.25 takes 4 off; the two temperatures below
                // use the same swing with draws of their own.
                p.humidity = r.humidity + (draw() - 0.5f) * s * 16.0f;
                p.airTemperature = r.airTemperature + (draw() - 0.5f) * s * 16.0f;
                p.surfaceTemperature = r.surfaceTemperature + (draw() - 0.5f) * s * 16.0f;
                // Clear sky gives 3 and overcast 0. A clear day therefore adds 9 degrees to the
                // air and 15 to the surface, a clear night takes 9 off both, and full cloud
                // changes nothing.
                const float d = static_cast<float>(3 - p.cloud);
                if (p.day) {
                    p.airTemperature += 3.0f * d;
                    p.surfaceTemperature += 5.0f * d;
                } else {
                    p.airTemperature -= 3.0f * d;
                    p.surfaceTemperature -= 3.0f * d;
                }
                if (gameMode == 4) {
                    for (float& grip : p.grip)
                        grip = r.grip;
                }
            } else {
                // Without the higher difficulty, levels differ only in altitude, day or night and
                // cloud cover; the cloud does not touch these fixed temperatures.
                p.airTemperature = 80.0f;
                p.surfaceTemperature = 80.0f;
                p.humidity = 30.0f;
                for (float& grip : p.grip)
                    grip = 1.0f;
                p.overallGrip = 1.0f;
            }
            // Marks the entry as built; levelPresetForLevel tests it to tell a real entry from the
            // zero one.
            p.one = 1.0f;
            p.levelId = k;
        }
    }
    // Runs even when no table was drawn, so a call replaces a varied or restored current preset
    // with the plain entry.
    copyCurrentLevel();
}

void levelPresetForLevel()
{
    const std::int32_t id = levelNumber;
    if (id < 1 || id > levelPresetLevels)
        return;
    // A built entry has word 10 at 1.0; the zero entry copied for the front
    // end has not, whatever id was written over it since.
    // Conditions chosen in the menus for this track (its track settings, an
    // event's round) are raced as chosen, on either of its two levels.
    const LevelPreset& current = levelPresetCurrent;
    // An id below 1 in the current preset may have been written over a copied entry, so the level
    // remembered by the last copy stands in for it.
    const std::int32_t chosenFor = current.levelId >= 1 ? current.levelId : copiedLevel;
    if (current.one == 1.0f && sameTrack(chosenFor, id)) {
        // Only the label changes: conditions chosen for level 7 keep their day setting and
        // temperatures when level 8 starts.
        levelPresetCurrent.levelId = id;
    } else if (current.levelId != id || current.one != 1.0f) {
        // A table entry without its own id has not been built. Setting -1 makes the call below
        // draw the table; otherwise that call merely copies the entry.
        if (levelPresetTable[id].levelId != id)
            levelPresetCurrent.levelId = -1;
        levelPresetTableBuild();
    }
    // The sky shows the conditions' time of day and cloud cover.
    skySettings = SkySettings{current.day != 0 ? 1 : 0, std::clamp(current.cloud, 0, 3)};
    EventLine("conditions")
        .add("level", id)
        .add("day", current.day)
        .add("cloud", current.cloud)
        .add("air", static_cast<double>(current.airTemperature), 1)
        .add("surface", static_cast<double>(current.surfaceTemperature), 1)
        .add("grip", static_cast<double>(current.overallGrip), 4)
        .add("altitude", static_cast<double>(current.altitude), 0)
        .add("humidity", static_cast<double>(current.humidity), 1)
        .add("pro", optionsRecord.difficulty != 0 ? 1 : 0);
}

void levelPresetJitter()
{
    if (levelPresetCurrent.levelId < 1 || (gameMode != 2 && gameMode != 3))
        return;
    LevelPreset& p = levelPresetCurrent;
    const float a = proDifficulty() ? 1.0f : 0.66f;
    // At the higher difficulty a draw of 0.75 gives 2: the air gains 2 degrees and the surface
    // 1.5. Changes pile up from round to round, since they start from the preset as it stands.
    const float v = (draw() - 0.5f) * a * 8.0f;
    p.airTemperature += v;
    p.surfaceTemperature += 0.75f * v;
    // The warmer the swing, the narrower the humidity's range: with v at 2 the factor is 2, with v
    // at -2 it is 6.
    p.humidity += 2.0f * (draw() - 0.5f) * (4.0f - v) * a;
    if (draw() <= 0.5f)
        p.cloud = static_cast<std::int32_t>(2.0f * draw());
    else
        p.cloud = 0;
    const float d = static_cast<float>(3 - p.cloud);
    if (p.day) {
        p.airTemperature += d;
        p.surfaceTemperature += d;
    } else {
        p.airTemperature -= d;
        p.surfaceTemperature -= d;
    }
}

bool levelPresetRestoreFrom(const LevelPreset* stored, std::int16_t levelId)
{
    // The id comes from a replay or ghost file: it indexes the preset and track tables.
    if (!stored || levelId < 0 || levelId > levelPresetLevels) {
        std::printf("Replay conditions ignored: level id %d is not a track level\n",
                    static_cast<int>(levelId));
        return false;
    }
    // The preset and the level number change together, and only once the id has passed, so a
    // refused record leaves both as they were.
    levelPresetCurrent = *stored;
    levelNumber = levelId;
    return true;
}

bool levelPresetRestore()
{
    LevelPreset stored{};
    std::int16_t levelId = 0;
    if (!replayStoredConditions(&stored, &levelId))
        return false;
    return levelPresetRestoreFrom(&stored, levelId);
}

float levelPresetLaneGrip(float x)
{
    const LevelPreset& p = levelPresetCurrent;
    // The middle strip counts for both lanes. With grips 1.01, 1.0 and 0.99 a negative x gets 0.99
    // and an x of 0 or more gets 1.0.
    return x < 0.0f ? std::min(p.grip[1], p.grip[2]) : std::min(p.grip[0], p.grip[1]);
}

LevelPreset levelPresetNeutral()
{
    LevelPreset p{};
    p.day = 1;
    p.cloud = 0;
    p.airTemperature = 80.0f;
    p.surfaceTemperature = 60.0f;
    p.grip[0] = p.grip[1] = p.grip[2] = 1.0f;
    p.altitude = 0.0f;
    p.humidity = 0.0f;
    p.one = 1.0f;
    // Id 0 names no level, yet would not ask for a table build as a negative id does.
    p.levelId = 0;
    p.overallGrip = 1.0f;
    return p;
}
