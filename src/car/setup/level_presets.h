// Track conditions: one 13-word preset per level (day or night, cloud cover,
// air and surface temperature, the grip of the three strips across the track,
// altitude, humidity), built once with random variation from a compiled-in
// table of base conditions, copied into the current preset when a level is
// chosen, varied between the rounds of an event and restored from a replay.
#pragma once

#include <cstdint>

struct LevelPreset {
    std::int32_t day;      // 1 day, 0 night (odd level ids are day levels)
    std::int32_t cloud;    // 0 "Clear", 1 "Fair", 2 "Cloudy", 3 "Overcast"
    float airTemperature;  // degrees Fahrenheit
    float surfaceTemperature;
    std::int32_t reserved;  // always 0
    float grip[3];          // the first, middle and third strip across the track
    float altitude;         // feet
    float humidity;         // percent
    float one;              // always 1.0
    std::int32_t levelId;   // in the current preset: below 0 while the table is not built
    float overallGrip;      // the mean of the three grips
};
static_assert(sizeof(LevelPreset) == 52);

struct LevelConditionsRow {
    float altitude;
    float humidity;
    float airTemperature;
    float surfaceTemperature;
    float grip;
};

constexpr std::int32_t levelPresetLevels = 40;

extern const LevelConditionsRow levelConditionsTable[levelPresetLevels];
// Entries 1 to 40 by level id; entry 0 stays zero.
extern LevelPreset levelPresetTable[levelPresetLevels + 1];
extern LevelPreset levelPresetCurrent;
// The level preset choice of the game frame: word 11 of the current preset.
extern std::int32_t& levelPresetChoice;

// A run's start: no table built and no conditions chosen, as at the
// program's start, so that a run never races the conditions an earlier run in
// this process drew (nor starts its pool's draws where that one left them).
void levelPresetsReset();
// Builds the table when the current preset's level id is below 0, then copies
// the entry of the current level into the current preset (the zero entry for a
// level id outside 1 to 40).
void levelPresetTableBuild();
// The conditions of the level that is starting: the current preset stays when
// it already holds this level's conditions (an event's varied rounds, a
// replay's restored ones); otherwise the level's entry is copied, the table
// built first when it is not; the sky settings then show its time of day and
// cloud cover. Nothing for a level outside 1 to 40.
void levelPresetForLevel();
// Varies the current preset between the rounds of an event or a career.
void levelPresetJitter();
// Restores the current preset and the level id from a replay's record; false,
// with nothing changed, for a level id outside 0 to 40.
bool levelPresetRestoreFrom(const LevelPreset* stored, std::int16_t levelId);
// The same from the replay record of the lane-0 buffer.
bool levelPresetRestore();

// The grip of the lane a car at x runs in: the smaller of strips 2 and 3 (x
// negative) or of strips 1 and 2.
float levelPresetLaneGrip(float x);
// A preset in which every condition factor of the engine and the tyres is 1:
// 80 degrees in the air and 60 on the track, no humidity, sea level, grip 1.0.
LevelPreset levelPresetNeutral();
