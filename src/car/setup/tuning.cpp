/*
 * Holds the tuning tables and turns tuning records into car set-ups. A player's lane record is
 * copied into the car as it stands, while a computer car starts from a row of the computer table,
 * strays from it by an amount set by the driver's aggression and is then trimmed for the track's
 * conditions. The crew chief's suggestion takes the same kind of row, adds noise according to the
 * chief's qualities, applies the same trim and rounds to the edit steps. Pro Stock timing and
 * compression exist on two scales, the record's and the engine's, so values are converted where a
 * record meets the car or a computer row.
 */
#include "car/setup/tuning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/common/event_log.h"
#include "kit/common/random_pool.h"
#include "car/car_data.h"
#include "car/drive/force_table.h"
#include "car/parts/car_parts.h"
#include "car/race.h"
#include "car/event/event_ladder.h"
#include "car/setup/level_presets.h"
#include "kit/state/career_record.h"
#include "car/setup/crew_chief.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "kit/draw2d/screens.h"
#include "platform/win32/debug.h"

namespace {

const char* const tuningTag = "tuning";

float drawU()
{
    return randomPoolFloat(tuningTag);
}

float drawS()
{
    return randomPoolSigned(tuningTag);
}

// The class tables have three rows, so this test stands before a class is used as an index.
bool validClass(std::int32_t carClass)
{
    return carClass >= 0 && carClass <= 2;
}

// What each class adds to the conditions factor of its engine advice.
constexpr float classConditionsBias[3] = {0.005f, 0.018f, 0.01f};

// The ratio spread of a Pro Stock computer set-up, by ratio slot.
constexpr float computerRatioSpread[7] = {0.4f, 0.0f, 0.4f, 0.34f, 0.28f, 0.24f, 0.02f};

// The crew chief's scales, by field: the quality factor that tempers the
// noise and the noise's size. Fuel percent 3 and fuel time 0 are fixed.
struct ChiefScale {
    // Index into the chief's quality array; a negative value leaves the field out of the noise
    // loop.
    std::int32_t quality;
    // Largest change at quality 0. At quality 0.8 a fifth of it is left, so a wing with scale 2
    // moves by up to 0.4.
    float scale;
};
// One entry per record field, in record order. Exactly 35 of them have a quality of 0 or more,
// which is the size of the noise array in crewChiefSuggestTune; giving a fixed field a quality
// needs a larger array. The second ratio slot takes a noise value but has scale 0, so it stays at
// the row's value.
constexpr ChiefScale chiefScales[tuningFieldCount] = {
    {1, 2.0f},    {1, 2.0f},                                  // wings
    {5, 40.0f},   {5, 80.0f},                                 // clutch weights
    {5, 1000.0f}, {5, 1000.0f}, {5, 1000.0f},                 // clutch times
    {5, 15.0f},   {5, 15.0f},   {5, 15.0f},                   // clutch percents
    {0, 2.0f},                                                // tyre pressure
    {3, 40.0f},   {3, 2.0f},                                  // ballast, wheelie bar
    {2, 5.0f},    {2, 0.6f},    {2, 5.0f},                    // engine values
    {4, 15.0f},   {4, 15.0f},   {4, 15.0f},   {-1, 0.0f},     // fuel percents
    {-1, 0.0f},   {4, 1000.0f}, {4, 1000.0f}, {4, 1000.0f},   // fuel times
    {3, 86.0f},                                               // anti-squat
    {1, 1000.0f}, {1, 1000.0f}, {1, 1000.0f}, {5, 1000.0f}, {5, 1000.0f},  // launch and shift revs
    {5, 0.2f},    {5, 0.0f},    {5, 0.2f},    {5, 0.17f},   {5, 0.14f}, {5, 0.12f}, {5, 0.01f},  // ratios
};

// The class a computer tuning row was made for.
std::int32_t rowClass(std::int32_t row)
{
    // Rows run in tens by class, followed by one spare row each from 30 on: row 27 belongs to
    // class 2, row 31 to class 1.
    return row >= 30 ? row - 30 : row / 10;
}

// A row index from a driver's data; one outside the table, or one made for
// another class (a Top Fuel row gives a Pro Stock its gear ratios), falls back
// to the class's own spare row.
const TuningRecord& computerRow(std::int32_t row, std::int32_t carClass)
{
    const std::int32_t cls = validClass(carClass) ? carClass : 0;
    // The range test must come first: -1 / 10 is 0 in integer division, so a row of -1 would
    // otherwise pass for a Top Fuel row.
    if (row >= 0 && row < computerTuningRows && rowClass(row) == cls)
        return computerTuningTable[row];
    const std::int32_t fallback = 30 + cls;
    debugOutputPrintf("Computer tuning row %d is not a row of this class; row %d used\n", static_cast<int>(row),
                      static_cast<int>(fallback));
    return computerTuningTable[fallback];
}

// Sets the car's ballast, driver and total mass and splits the total between front and rear. With
// a car of 1000, ballast 100, no driver and a balance of 0.3, the total is 1100, the front gets
// 330 + 100 = 430 and the rear 670. The rear is taken as the remainder, so the two shares add up
// to the total.
void setMasses(CarData* car, float ballast, float driverMass)
{
    car->addedWeight = ballast;
    car->driverMass = driverMass;
    car->totalMass = car->carMass + ballast + driverMass;
    car->frontShare = car->totalMass * car->weightBalance + ballast + driverMass;
    car->rearShare = car->totalMass - car->frontShare;
}

// Shared by player and computer cars. The computer set-up adds its variation to the car's copies
// afterwards, so this has to run before it, or the variation would be overwritten.
void copyCurves(CarData* car, const TuningRecord& r)
{
    car->clutchTime1 = r.clutchTime1;
    car->clutchTime2 = r.clutchTime2;
    car->clutchTime3 = r.clutchFinalTime;
    car->clutchLevel0 = r.clutchPercent1;
    car->clutchLevel1 = r.clutchPercent2;
    // The record's final percentage is not read; the clutch curve ends at full lock whatever the
    // record holds.
    car->clutchLevel2 = 100.0f;
    car->fuelTime0 = r.fuelFlowTime[0];
    car->fuelTime1 = r.fuelFlowTime[1];
    car->fuelTime2 = r.fuelFlowTime[2];
    car->fuelTime3 = r.fuelFlowTime[3];
    car->fuelInitial = r.fuelFlowPercent[0];
    car->fuelLevel1 = r.fuelFlowPercent[1];
    car->fuelLevel2 = r.fuelFlowPercent[2];
    car->fuelFinal = r.fuelFlowPercent[3];
}

// Called for Pro Stock alone, so the zero gear ratios in the other classes' default records do not
// reach a car. The anti-squat value fills two car fields, as it does in the computer set-up.
void copyProStockDrive(CarData* car, const TuningRecord& r)
{
    car->proStockFirstGearClutch = r.antiSquat;
    car->antiSquat = r.antiSquat;
    car->launchRevs = r.launchRevs;
    for (std::int32_t i = 0; i < 4; ++i)
        car->proStockShiftPoints[i] = r.shiftRevs[i];
    for (std::int32_t i = 0; i < 7; ++i)
        car->gearRatios[i] = r.gearRatio[i];
}

bool proDifficulty()
{
    return optionsRecord.difficulty != 0;
}

}  // namespace

// The players' tunes by lane, on the record's scale; carApplyPlayerTuning converts them on the way
// into the car.
TuningRecord tuningLaneRecords[2];
// The last suggestion made, complete and already on the record's scale.
TuningRecord crewChiefTune;
std::int32_t tuningCurrentClass;
CrewChiefSkill careerCrewChief{crewChiefEmptyRow(0), {0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f}};

CrewChiefSkill crewChiefSkillInUse()
{
    // Outside a career the crew sets up from the class's own spare row.
    if (gameMode != 3) {
        // Works on a copy, so the shared record keeps its own row while the caller gets the one
        // for the current class.
        CrewChiefSkill crew = careerCrewChief;
        crew.tuningRow = crewChiefEmptyRow(tuningCurrentClass);
        return crew;
    }
    // The class comes from the career here, while the suggestion looks its row up for
    // tuningCurrentClass. Should the two differ, computerRow rejects the row and takes the spare
    // one of the class being tuned.
    const std::int32_t carClass = validClass(careerRecord.carClass) ? careerRecord.carClass : 0;
    const CrewChief& hired = crewChiefRow(careerRecord.crewChief);
    CrewChiefSkill skill{crewChiefEmptyRow(carClass), {}};
    for (std::int32_t i = 0; i < crewChiefSkillCount; ++i)
        skill.quality[i] = hired.quality[i];
    return skill;
}

// The Pro Stock's record holds its ignition timing and compression ratio as
// its engine screen shows them (25 to 35 degrees, 14 to 15.5 to 1); the
// engine model reads every class on one scale (55 to 65, 6 to 7). Its default
// clutch ends at the final clutch time's minimum, 1500 ms (no screen of the
// class moves its clutch times), and its last fuel point at 100 %, the only
// value the limits allow.
constexpr float proStockTimingShift = 30.0f;
constexpr float proStockCompressionScale = 1.5f;
constexpr float proStockCompressionOffset = 5.0f;
constexpr float proStockFinalClutchTime = 1500.0f;
// The first ratio slot, the reverse gear, is fixed at 1.93; the Pro Stock's
// gearbox would give 160/83 (1.9277), just under it.
constexpr float reverseRatioSlot = 1.93f;
// These two conversions are constexpr so that the default table below can state the engine's
// values: a timing of 58 is stored as 28.
constexpr float proStockRecordTiming(float engine)
{
    return engine - proStockTimingShift;
}
// Maps 6 to 14 and 7 to 15.5, the ends of the class's limits; the default of 6.35 is stored as
// 14.525.
constexpr float proStockRecordCompression(float engine)
{
    return engine * proStockCompressionScale + proStockCompressionOffset;
}

// The values are positional and must follow the order of the record's fields, as in the limit,
// step and computer tables. The zero gear ratios of the first two classes are placeholders that
// tuningSetClassDefaults does not copy into a lane.
const TuningRecord tuningClassDefaults[3] = {
    {3.0f, 5.5f, 105, 400, 200, 1000, 3000, 10, 40, 100, 7.0f, 190, 1.0f, 57, 6.2f, 31,
     70, 80, 90, 100, 0, 250, 500, 900, 112, 6000, 8500, 8500, 8500, 8500, 0, 0, 0, 0, 0, 0, 0},
    {3.0f, 5.0f, 105, 400, 200, 1000, 3000, 10, 40, 100, 7.0f, 190, 1.0f, 57, 6.2f, 31,
     70, 80, 90, 100, 0, 200, 400, 800, 112, 6000, 8500, 8500, 8500, 8500, 0, 0, 0, 0, 0, 0, 0},
    {3.0f, 5.0f, 110, 400, 170, 470, proStockFinalClutchTime, 36, 65, 100, 5.5f, 50, 1.0f,
     proStockRecordTiming(58.0f), proStockRecordCompression(6.35f), 33, 60, 68, 75, 100, 0, 300, 600, 900, 112, 5200, 6500, 7600, 7700, 7800,
     reverseRatioSlot, 0, 224.0f / 83.0f, 164.0f / 83.0f, 126.0f / 83.0f, 102.0f / 83.0f, 1.0f},
};

// The limit rows hold every class default (but the gear ratios of the Top
// Fuel and Funny Car records, which their cars never read).
const TuningRecord tuningLimitMin[3] = {
    {0.1f, 0.1f, 80, 300, 100, 250, 1500, 0, 25, 100, 4, 0, 0, 55, 6, 30, 0, 0, 0, 100, 0, 0, 0, 0, 85, 5000,
     7500, 7500, 7500, 7500, reverseRatioSlot, 0, 2.55f, 1.85f, 1.45f, 1.17f, 0.985f},
    {0.1f, 0.1f, 80, 300, 100, 250, 1500, 0, 25, 100, 4, 0, 0, 55, 6, 30, 0, 0, 0, 100, 0, 0, 0, 0, 85, 5000,
     7500, 7500, 7500, 7500, reverseRatioSlot, 0, 2.55f, 1.85f, 1.45f, 1.17f, 0.985f},
    {0.1f, 0.1f, 80, 100, 100, 250, 1500, 0, 25, 100, 4, 0, 0, 25, 14, 30, 0, 0, 0, 100, 0, 0, 0, 0, 85, 5000,
     5000, 5000, 5000, 5000, reverseRatioSlot, 0, 2.55f, 1.85f, 1.45f, 1.17f, 0.985f},
};

// A field whose minimum and maximum agree is fixed: the final clutch and fuel percentages at 100,
// the first fuel time at 0 and the reverse ratio at 1.93.
const TuningRecord tuningLimitMax[3] = {
    {7.5f, 7.5f, 130, 500, 500, 1500, 5000, 90, 100, 100, 8, 200, 5, 65, 7, 40, 100, 100, 100, 100, 0, 5000,
     5000, 5000, 140, 8000, 9500, 9500, 9500, 9500, reverseRatioSlot, 0, 2.8f, 1.99f, 1.57f, 1.25f, 1.018f},
    {15, 10, 130, 500, 500, 1500, 5000, 90, 100, 100, 8, 200, 5, 65, 7, 40, 100, 100, 100, 100, 0, 5000,
     5000, 5000, 140, 8000, 9500, 9500, 9500, 9500, reverseRatioSlot, 0, 2.8f, 1.99f, 1.57f, 1.25f, 1.018f},
    {15, 10, 130, 500, 500, 1500, 5000, 90, 100, 100, 8, 100, 5, 35, 15.5f, 40, 100, 100, 100, 100, 0, 5000,
     5000, 5000, 140, 8000, 9500, 9500, 9500, 9500, reverseRatioSlot, 0, 2.8f, 1.99f, 1.57f, 1.25f, 1.018f},
};

// The edit step of each field, counted from the minimum when a suggestion is rounded. A step of 0
// means the field is left unrounded, as with the launch and shift revs outside Pro Stock.
const TuningRecord tuningStep[3] = {
    {0.1f, 0.1f, 0.5f, 2, 10, 10, 10, 1, 1, 1, 0.1f, 1, 0.1f, 0.1f, 0.01f, 0.1f, 1, 1, 1, 1, 50, 50, 50, 50, 1,
     0, 0, 0, 0, 0, 0, 0, 0.0025f, 0.0025f, 0.0025f, 0.0025f, 0.0025f},
    {0.1f, 0.1f, 0.5f, 2, 10, 10, 10, 1, 1, 1, 0.1f, 1, 0.1f, 0.1f, 0.01f, 0.1f, 1, 1, 1, 1, 50, 50, 50, 50, 1,
     0, 0, 0, 0, 0, 0, 0, 0.0025f, 0.0025f, 0.0025f, 0.0025f, 0.0025f},
    {0.1f, 0.1f, 0.5f, 2, 10, 10, 10, 1, 1, 1, 0.1f, 1, 0.1f, 0.1f, 0.01f, 0.1f, 1, 1, 1, 1, 50, 50, 50, 50,
     1, 50, 50, 50, 50, 50, 0, 0, 0.0025f, 0.0025f, 0.0025f, 0.0025f, 0.0025f},
};

const TuningRecord computerTuningTable[computerTuningRows] = {
    {1, 5.7f, 105, 400, 200, 1000, 3000, 10, 40, 100, 8, 102, 9999.99f, 60, 6.52f, 35, 64, 83, 90, 100, 0, 150, 400, 800, 112, 6000, 7500, 8000, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 0 Top Fuel
    {2.8f, 7, 102, 396, 200, 1000, 3750, 10, 40, 100, 6.7f, 161, 9999.99f, 61, 6.81f, 35.6f, 62, 78, 90, 100, 0, 200, 400, 800, 112, 6000, 7500, 8000, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 1 Top Fuel
    {2, 1.5f, 105, 400, 200, 1000, 3000, 10, 40, 100, 8, 95, 9999.99f, 57.7f, 6.28f, 32, 64, 90, 92, 100, 0, 400, 900, 1200, 112, 6000, 7500, 8000, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 2 Top Fuel
    {2, 3.3f, 118, 408, 400, 800, 2400, 30, 60, 100, 7.55f, 112, 9999.99f, 61.2f, 6.55f, 35, 69, 83, 92, 100, 0, 500, 750, 900, 112, 6000, 7500, 8000, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 3 Top Fuel
    {4.1f, 6.2f, 116, 351, 400, 800, 2300, 10, 34, 100, 8, 100, 9999.99f, 58.4f, 6.74f, 33.4f, 64, 93, 95, 100, 0, 360, 750, 1300, 112, 6000, 7500, 8000, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 4 Top Fuel
    {2.1f, 4.3f, 123, 351, 400, 800, 2300, 14, 34, 100, 8, 99, 9999.99f, 62.7f, 6.44f, 33.4f, 63, 97, 96, 100, 0, 550, 750, 1300, 112, 6000, 7500, 8000, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 5 Top Fuel
    {2.1f, 3.6f, 113, 378, 400, 800, 3200, 25, 55, 100, 6.6f, 99, 9999.99f, 61.3f, 6.63f, 35.5f, 70, 89, 96, 100, 0, 400, 750, 1000, 112, 6000, 7500, 8000, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 6 Top Fuel
    {2.5f, 3.6f, 123, 411, 150, 650, 2500, 37, 58, 100, 6.4f, 105, 9999.99f, 62.7f, 6.57f, 34.8f, 64.9f, 94, 95, 100, 0, 250, 750, 1300, 112, 6000, 7500, 8000, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 7 Top Fuel
    {2.5f, 4.6f, 111, 439, 150, 650, 3850, 31, 49, 100, 6.5f, 124, 9999.99f, 61.5f, 6.8f, 35.5f, 64, 93, 95, 100, 0, 550, 750, 1300, 112, 6000, 7500, 8000, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 8 Top Fuel
    {1.1f, 4.1f, 100, 398, 300, 1200, 2400, 36, 72, 100, 6.9f, 103, 9999.99f, 59.8f, 6.5f, 37.8f, 64, 100, 98, 100, 0, 250, 3000, 3500, 112, 6000, 7500, 8000, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 9 Top Fuel
    {3, 4.5f, 105, 400, 200, 700, 3200, 35, 63, 100, 5.3f, 71, 1, 57, 6.2f, 35.2f, 63, 90, 93, 100, 0, 300, 400, 1000, 0, 6000, 8500, 8500, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 10 Funny Car
    {3, 5.7f, 118, 450, 200, 700, 2850, 86, 98, 100, 4.15f, 40, 1.2f, 61.4f, 6.47f, 39.5f, 60, 95, 98, 100, 0, 250, 3000, 3500, 0, 6000, 8500, 8500, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 11 Funny Car
    {3, 2.87f, 80, 300, 200, 700, 3300, 82, 98, 100, 6.7f, 4, 1.2f, 55, 6.05f, 32.9f, 65, 93, 97, 100, 0, 375, 600, 750, 0, 6000, 8500, 8500, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 12 Funny Car
    {3, 5.2f, 111, 379, 200, 500, 2550, 86, 98, 100, 4.85f, 69, 0.9f, 59.5f, 6.25f, 36.3f, 70, 96, 98, 100, 0, 250, 550, 750, 0, 6000, 8500, 8500, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 13 Funny Car
    {3, 4.6f, 102, 379, 200, 500, 3550, 76, 92, 100, 4.85f, 46, 1, 59.5f, 6.7f, 33.1f, 72, 99.5f, 97.5f, 100, 0, 800, 3000, 3700, 0, 6000, 8500, 8500, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 14 Funny Car
    {3, 5.1f, 112, 400, 200, 800, 3000, 85, 91, 100, 4.2f, 27, 1.2f, 62.5f, 6.47f, 34.5f, 70, 83, 95, 100, 0, 550, 1550, 2700, 0, 6000, 8500, 8500, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 15 Funny Car
    {3, 4.9f, 105, 400, 200, 1000, 3650, 57, 87, 100, 4.1f, 78, 1, 60.3f, 6.12f, 36.8f, 60, 90, 96, 100, 0, 150, 400, 800, 0, 6000, 8500, 8500, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 16 Funny Car
    {3, 5, 111, 410, 200, 1000, 3150, 76, 87, 100, 4.35f, 78, 1, 59.1f, 6.27f, 34.5f, 60, 90, 96, 100, 0, 150, 400, 700, 0, 6000, 8500, 8500, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 17 Funny Car
    {3, 4.7f, 100, 389, 150, 400, 3750, 75, 93, 100, 4.25f, 15, 1.3f, 61, 6.48f, 37.3f, 64, 100, 98, 100, 0, 350, 3000, 3800, 0, 6000, 8500, 8500, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 18 Funny Car
    {3, 4.8f, 99, 377, 200, 950, 3000, 67, 93, 100, 5, 36, 1, 57.8f, 6.3f, 38.7f, 75, 93, 96, 100, 0, 1000, 2650, 4200, 0, 6000, 8500, 8500, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 19 Funny Car
    {3, 0.5f, 87, 170, 150, 300, 500, 40, 70, 100, 5, 2, 1, 63.4f, 6.3f, 33, 65, 72, 80, 95, 0, 50, 150, 300, 115, 7000, 7100, 8800, 9250, 9450, 1.93f, 0, 2.68f, 1.92f, 1.51f, 1.21f, 1},  // 20 Pro Stock
    {3, 0.3f, 101, 332, 150, 300, 500, 40, 70, 100, 5.5f, 2, 1, 62.9f, 6.7f, 33, 65, 72, 80, 95, 0, 50, 150, 300, 118, 6700, 6950, 8600, 9050, 9150, 1.93f, 0, 2.61f, 1.89f, 1.48f, 1.19f, 1},  // 21 Pro Stock
    {3, 0.1f, 84, 152, 150, 300, 500, 40, 70, 100, 6, 2, 1, 63.5f, 6.25f, 33, 65, 72, 80, 95, 0, 50, 150, 300, 135, 7900, 8000, 8900, 9250, 9350, 1.93f, 0, 2.79f, 1.98f, 1.56f, 1.24f, 1},  // 22 Pro Stock
    {3, 0.1f, 95, 360, 150, 300, 500, 40, 70, 100, 4.3f, 50, 1, 60.1f, 6.85f, 33, 65, 72, 80, 95, 0, 50, 150, 300, 130, 6400, 6700, 8400, 8800, 9100, 1.93f, 0, 2.72f, 1.99f, 1.57f, 1.25f, 1.01f},  // 23 Pro Stock
    {3, 0.1f, 99, 400, 150, 300, 500, 40, 70, 100, 4, 5, 1, 58.8f, 6.7f, 33, 65, 72, 80, 95, 0, 50, 150, 300, 130, 7500, 7550, 8400, 8700, 8900, 1.93f, 0, 2.76f, 1.97f, 1.53f, 1.21f, 0.99f},  // 24 Pro Stock
    {3, 0.1f, 110, 400, 150, 300, 500, 40, 70, 100, 4.05f, 7, 1, 58, 6.89f, 33, 65, 72, 80, 95, 0, 50, 150, 300, 112, 6100, 7150, 7700, 8000, 7850, 1.93f, 0, 2.69f, 1.98f, 1.52f, 1.23f, 1},  // 25 Pro Stock
    {3, 0.1f, 100, 292, 150, 300, 500, 40, 70, 100, 4, 2, 1, 61.5f, 6.73f, 33, 65, 72, 80, 95, 0, 50, 150, 300, 126, 7200, 7600, 8800, 9050, 9150, 1.93f, 0, 2.67f, 1.95f, 1.57f, 1.23f, 1},  // 26 Pro Stock
    {3, 0.1f, 100, 292, 150, 300, 500, 40, 70, 100, 4, 2, 1, 61.5f, 6.73f, 33, 65, 72, 80, 95, 0, 50, 150, 300, 126, 7200, 7600, 8800, 9050, 9150, 1.93f, 0, 2.67f, 1.95f, 1.57f, 1.23f, 1},  // 27 Pro Stock
    {3, 0.4f, 90, 232, 150, 300, 500, 40, 70, 100, 4, 2, 1, 61.5f, 6.88f, 33, 65, 72, 80, 95, 0, 50, 150, 300, 135, 7400, 7600, 8800, 9050, 9150, 1.93f, 0, 2.75f, 1.97f, 1.56f, 1.23f, 1},  // 28 Pro Stock
    {3, 5, 110, 400, 150, 300, 500, 40, 70, 100, 4.3f, 50, 1, 58, 6.75f, 33, 65, 72, 80, 95, 0, 50, 150, 300, 112, 6300, 6700, 7700, 8300, 9000, 1.93f, 0, 2.68f, 1.98f, 1.52f, 1.23f, 1},  // 29 Pro Stock
    {3.4f, 5.7f, 105, 400, 200, 1000, 3000, 10, 40, 100, 6.05f, 130, 9999.99f, 57, 6.2f, 36.4f, 60, 80, 90, 100, 0, 350, 800, 1400, 0, 6000, 8500, 8500, 8500, 8500, 4, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 30 Top Fuel
    {3, 6, 105, 400, 200, 1000, 3600, 10, 38, 100, 6.5f, 56, 1, 56.3f, 6, 33.4f, 60, 80, 90, 100, 0, 350, 800, 1400, 0, 6000, 8500, 8500, 8500, 8500, 1.93f, 0, 0.55f, 2.29f, 1.45f, 1.33f, 0.99f},  // 31 Funny Car
    {3, 0.3f, 103, 300, 150, 300, 500, 40, 70, 100, 4.85f, 12, 2, 63.42f, 6.4f, 33, 63, 72, 80, 100, 0, 50, 150, 300, 120, 6600, 7500, 7800, 8250, 8400, 1.93f, 0, 2.66f, 1.9f, 1.49f, 1.2f, 1},  // 32 Pro Stock
};

float tuningEngineTiming(std::int32_t carClass, float recordValue)
{
    return carClass == classProStock ? recordValue + proStockTimingShift : recordValue;
}

// Inverse of tuningRecordCompression: a Pro Stock record of 14.525 gives (14.525 - 5) / 1.5 =
// 6.35. The other classes pass through unchanged.
float tuningEngineCompression(std::int32_t carClass, float recordValue)
{
    return carClass == classProStock ? (recordValue - proStockCompressionOffset) / proStockCompressionScale
                                     : recordValue;
}

float tuningRecordTiming(std::int32_t carClass, float engineValue)
{
    return carClass == classProStock ? proStockRecordTiming(engineValue) : engineValue;
}

float tuningRecordCompression(std::int32_t carClass, float engineValue)
{
    return carClass == classProStock ? proStockRecordCompression(engineValue) : engineValue;
}

// Reads field k as if the record were an array of floats. The index is clamped, so -1 reads the
// first field and 37 the last.
float tuningField(const TuningRecord& record, std::int32_t k)
{
    float value;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&record) + 4 * std::clamp(k, 0, tuningFieldCount - 1),
                sizeof value);
    return value;
}

// Returns a reference for writing. The assertion guards the layout both overloads rely on: a field
// that is not four bytes wide, or a count that no longer matches, stops the build.
float& tuningField(TuningRecord& record, std::int32_t k)
{
    static_assert(sizeof(TuningRecord) == tuningFieldCount * sizeof(float));
    return reinterpret_cast<float*>(&record)[std::clamp(k, 0, tuningFieldCount - 1)];
}

// Times must rise strictly; equal ones fail. The first fuel time is not compared with the second,
// because the limits fix the first at 0 and let the second be 0 as well.
bool tuningTimesValid(const TuningRecord& r)
{
    return r.clutchTime2 > r.clutchTime1 && r.clutchFinalTime > r.clutchTime2 &&
           r.fuelFlowTime[2] > r.fuelFlowTime[1] && r.fuelFlowTime[3] > r.fuelFlowTime[2];
}

// Returns true only when it had to change the record; a null pointer or a valid record gives
// false.
bool tuningRepairTimes(TuningRecord* r)
{
    if (!r || tuningTimesValid(*r))
        return false;
    // Each time at least one edit step past the one before it.
    r->clutchTime2 = std::max(r->clutchTime2, r->clutchTime1 + 10.0f);
    // Each line builds on the value just repaired, so the order matters: clutch times of 300, 300
    // and 305 become 300, 310 and 320.
    r->clutchFinalTime = std::max(r->clutchFinalTime, r->clutchTime2 + 10.0f);
    r->fuelFlowTime[2] = std::max(r->fuelFlowTime[2], r->fuelFlowTime[1] + 50.0f);
    r->fuelFlowTime[3] = std::max(r->fuelFlowTime[3], r->fuelFlowTime[2] + 50.0f);
    return true;
}

// Reads a record from 148 bytes. On failure out is left untouched and error, if given, points to a
// fixed text; on success error is set to null. A null out merely checks the bytes.
bool tuningRecordFromBytes(const std::uint8_t* bytes, std::size_t size, TuningRecord* out, const char** error)
{
    const char* failure = nullptr;
    TuningRecord record{};
    if (!bytes || size != tuningRecordBytes) {
        failure = "a tune is 148 bytes";
    } else {
        for (std::int32_t k = 0; k < tuningFieldCount && !failure; ++k) {
            const std::uint8_t* p = bytes + 4 * k;
            // Puts the word together from its lowest byte up, so the stored form does not depend
            // on the machine's byte order.
            const std::uint32_t word = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                       static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
            float value;
            std::memcpy(&value, &word, sizeof value);
            // Infinities are refused along with NaN. The loop stops at the first one, and the
            // partly filled local record is dropped.
            if (!std::isfinite(value))
                failure = "the tune holds a value that is not a number";
            tuningField(record, k) = value;
        }
    }
    if (error)
        *error = failure;
    if (failure)
        return false;
    // Times that do not rise are mended rather than refused; this comes after the finite check, so
    // the comparisons work on real numbers.
    if (tuningRepairTimes(&record))
        std::printf("The tune's clutch or fuel times did not rise; each now follows the one before\n");
    if (out)
        *out = record;
    return true;
}

// Writes the fields in record order, lowest byte first, which is the form tuningRecordFromBytes
// reads back.
void tuningRecordToBytes(const TuningRecord& record, std::uint8_t out[tuningRecordBytes])
{
    for (std::int32_t k = 0; k < tuningFieldCount; ++k) {
        std::uint32_t word;
        const float value = tuningField(record, k);
        std::memcpy(&word, &value, sizeof word);
        for (std::int32_t b = 0; b < 4; ++b)
            out[4 * k + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
}

// Resets both lanes to the defaults of the current class; with a class outside 0 to 2 the records
// stay as they are.
void tuningSetClassDefaults()
{
    const std::int32_t carClass = tuningCurrentClass;
    if (!validClass(carClass))
        return;
    for (TuningRecord& lane : tuningLaneRecords) {
        float ratios[7];
        // The ratios are saved before the whole record is overwritten and put back unless the
        // class is Pro Stock, because the other defaults hold zeros there.
        std::memcpy(ratios, lane.gearRatio, sizeof ratios);
        lane = tuningClassDefaults[carClass];
        if (carClass != classProStock)
            std::memcpy(lane.gearRatio, ratios, sizeof ratios);
    }
}

// Does nothing for a lane without a car or with a computer-driven one, which
// carSetupComputerTuning handles instead.
void carApplyPlayerTuning(std::int32_t lane)
{
    CarData* car = carOfLane(lane);
    if (!car || car->computerDriven)
        return;
    TuningRecord& r = tuningLaneRecords[lane];
    car->tyrePressure = r.tirePressure;
    car->frontWing = r.frontWing;
    car->rearWing = r.rearWing;
    // A player's car gets no driver mass of its own, unlike a computer car, which is given its
    // class's value.
    setMasses(car, r.frontBallast, 0.0f);
    car->clutchPrimaryWeight = r.clutchPrimaryWeight;
    car->clutchSecondaryWeight = r.clutchSecondaryWeight;
    // Changes the lane record itself, so that it agrees with the full lock copyCurves puts into
    // the car.
    r.clutchFinalPercent = 100.0f;
    copyCurves(car, r);
    // From here on the car holds engine-scale values: a Pro Stock record of 28 reaches it as 58.
    car->engineOverdrive = tuningEngineTiming(car->carClass, r.engineOverdrive);
    car->compressionRatio = tuningEngineCompression(car->carClass, r.compressionRatio);
    car->sparkAdvance = r.sparkAdvance;
    // Top Fuel ignores the record's height and takes a fixed value far above the limit of 5.
    car->wheelieBarHeight = car->carClass == classTopFuel ? 9999.99f : r.wheelieBarHeight;
    if (car->carClass == classProStock)
        copyProStockDrive(car, r);
    EventLine("carTune")
        .add("lane", lane)
        .add("class", car->carClass)
        .add("ballast", static_cast<double>(car->addedWeight), 1)
        .add("pressure", static_cast<double>(car->tyrePressure), 2)
        .add("lock1", static_cast<double>(car->clutchLevel0), 1)
        .add("timing", static_cast<double>(car->engineOverdrive), 2)
        .add("compression", static_cast<double>(car->compressionRatio), 3);
}

// Returns a multiplier that is 1.0 at 80 degrees air, 70 degrees surface, 40 % humidity and 800
// feet, before any cut for a computer car. At 65 degrees air and surface, 60 % and 5800 feet it is
// 1 - 0.021 + 0.0035 + 0.016 + 0.02 = 1.0185. The caller adds the class bias and the grip.
float trackConditionsFactor(bool computerDriven, float error)
{
    float f = 1.0f;
    if (optionsRecord.difficulty == 0 && computerDriven)
        f = 0.98f;
    // In game modes 2 and 3 computer cars are held back most in round 0 and less in round 1; in
    // round 2 the cut depends on the driver's error, and later rounds have none.
    if (computerDriven && (gameMode == 2 || gameMode == 3)) {
        if (currentRound == 0)
            f -= 0.08f;
        else if (currentRound == 1)
            f -= 0.05f;
        else if (currentRound == 2)
            f -= error * 0.1f;
    }
    const LevelPreset& p = levelPresetCurrent;
    // Air below 80 degrees costs more per degree than warmer air gains: 70 degrees takes off
    // 0.014, 90 adds 0.004.
    const float t = p.airTemperature - 80.0f;
    f += t * (p.airTemperature <= 80.0f ? 0.0014f : 0.0004f);
    const float k = p.surfaceTemperature - 70.0f;
    f -= k * (p.surfaceTemperature <= 80.0f ? 0.0007f : 0.0015f);
    const float h = p.humidity - 40.0f;
    f += h * (p.humidity <= 40.0f ? 0.001f : 0.0008f);
    const float a = p.altitude - 800.0f;
    f += a * (p.altitude <= 800.0f ? 0.000005f : 0.000004f);
    return f;
}

// Builds a computer car's set-up from the row its behaviour code names. One error value e, between
// the driver's steadiness and 1, scales nearly every random change below, so a driver with e near
// 0 runs almost exactly the row. The curves and engine values are copied first and varied
// afterwards, and the conditions trim comes last so that it acts on the varied values.
void carSetupComputerTuning(std::int32_t lane)
{
    CarData* car = carOfLane(lane);
    if (!car || !car->computerDriven)
        return;
    const std::int32_t carClass = car->carClass;
    const bool proStock = carClass == classProStock;
    const bool quickRace = gameMode == 1;
    const TuningRecord& R = computerRow(car->behaviourCode, carClass);
    const float s = car->aggression;

    // 1. How far this driver strays from the row.
    float x;
    bool drawn = false;
    if (demoRaceActive) {
        // An aggression of 0.9 and a draw of 0.5 give 0.85; the lower the aggression, the further
        // the draw pulls x down.
        x = s - drawU() * (1.0f - s);
        drawn = true;
    } else {
        // An aggression of 0.8 becomes 0.9 at the higher difficulty and 0.64 otherwise, or 0.448
        // for a Pro Stock.
        float sp = proDifficulty() ? s * 0.5f + 0.5f : s * 0.8f;
        if (!proDifficulty() && proStock)
            sp *= 0.7f;
        // A quick race strays in every case and skips the deciding draw, since the left side of
        // the test settles it. In the other modes a draw below 0.15 is needed.
        if (quickRace || drawU() < 0.15f) {
            x = sp - drawU() * (1.0f - s);
            drawn = true;
        } else {
            x = sp;
        }
    }
    // The floor applies to drawn values only and limits their error to 0.7; an x taken straight
    // from sp is not raised.
    if (drawn)
        x = std::max(x, 0.3f);
    // With x at 0.9 this is 0.1, so a signed draw of 0.5 moves the tyre pressure by 2 * 0.1 * 0.5
    // = 0.1.
    const float e = 1.0f - x;

    // 2 and 3. Tyres, wings, wheelie bar.
    car->tyrePressure = R.tirePressure + 2.0f * e * drawS();
    car->frontWing = proStock ? R.frontWing : R.frontWing + 2.0f * e * drawS();
    car->rearWing = R.rearWing + 2.0f * e * drawS();
    car->wheelieBarHeight =
        carClass == classTopFuel ? 9999.0f : std::max(R.wheelieBarHeight + 2.0f * e * drawS(), 0.01f);

    // 4 and 5. Launch skill; ballast and masses.
    car->launchSkill = driverProfileFor(car->driverId).launchSkill;
    // Shifts the middle of the ballast draw: a draw of 0.5 makes the car lighter than its row in a
    // demo race, where c is 0.65, and heavier in the other cases.
    const float c = demoRaceActive ? 0.65f : (proStock ? 0.25f : 0.38f);
    const float ballast = std::clamp(R.frontBallast + 40.0f * e * (drawU() - c), 0.1f, 200.0f);
    setMasses(car, ballast, computerDriverMass(carClass));

    // 6 to 10. Clutch and fuel.
    car->clutchPrimaryWeight = R.clutchPrimaryWeight + 40.0f * e * drawS();
    car->clutchSecondaryWeight = R.clutchSecondaryWeight + 80.0f * e * drawS();
    copyCurves(car, R);
    // A Pro Stock keeps the row's clutch and fuel curves unvaried.
    if (!proStock) {
        // One draw delays all three clutch times by growing shares, so they keep their order. With
        // e at 0.1 and a draw of 0.5, r is 50 and the times move by 5, 15 and 50 ms.
        const float r = 1000.0f * e * drawU();
        car->clutchTime1 += 0.1f * r;
        car->clutchTime2 += 0.3f * r;
        car->clutchTime3 += r;
        const float p = 15.0f * e * (quickRace ? drawU() : drawS());
        // The bounds are staggered, 98 here and 99 on the next line below the fixed 100, so the
        // levels cannot meet at the upper end.
        car->clutchLevel0 = std::clamp(car->clutchLevel0 + 0.1f * p, 1.0f, 98.0f);
        car->clutchLevel1 = std::clamp(car->clutchLevel1 + 0.3f * p, 2.0f, 99.0f);
        // The fuel times share a draw in the same way; fuelTime0 and the final fuel level stay at
        // the row's values.
        const float u = 1000.0f * e * drawU();
        car->fuelTime1 += 0.1f * u;
        car->fuelTime2 += 0.3f * u;
        car->fuelTime3 += 0.9f * u;
        const float f = 15.0f * e * drawS();
        car->fuelInitial = std::clamp(car->fuelInitial + 0.3f * f, 1.0f, 97.0f);
        car->fuelLevel1 = std::clamp(car->fuelLevel1 + 0.5f * f, 2.0f, 98.0f);
        car->fuelLevel2 = std::clamp(car->fuelLevel2 + 0.99f * f, 3.0f, 99.0f);
    }

    // 11. Engine.
    car->engineOverdrive = R.engineOverdrive;
    car->compressionRatio = R.compressionRatio;
    car->sparkAdvance = R.sparkAdvance;
    // Outside a quick race the engine values may stray to either side of the row; in a quick race
    // the change is subtracted. The spark advance of a Pro Stock is left alone in both cases.
    if (!quickRace) {
        car->engineOverdrive += 5.0f * e * drawS();
        car->compressionRatio += 0.6f * e * drawS();
        if (!proStock)
            car->sparkAdvance += 5.0f * e * drawS();
    } else {
        car->engineOverdrive -= 5.0f * e * drawU();
        car->compressionRatio -= 0.6f * e * drawU();
        if (!proStock)
            car->sparkAdvance -= 5.0f * e * drawU();
    }

    // 12 to 14. Anti-squat, ballast, revs, ratios.
    car->antiSquat = R.antiSquat + 86.0f * e * drawS();
    if (proStock)
        car->proStockFirstGearClutch = car->antiSquat;
    car->addedWeight = std::clamp(car->addedWeight + 40.0f * e * drawS(), 1.0f, 200.0f);
    // A single draw shifts the launch revs and the four shift points together, so the gaps between
    // them stay those of the row.
    const float revs = 1000.0f * e * drawS();
    car->launchRevs = R.launchRevs + revs;
    for (std::int32_t i = 0; i < 4; ++i)
        car->proStockShiftPoints[i] = R.shiftRevs[i] + revs;
    if (proStock) {
        // The spread differs by slot: with e at 0.1 and a draw of 0.75 the slot with spread 0.4
        // gains 0.01. Slot 1 has spread 0 and does not move.
        for (std::int32_t k = 0; k < 7; ++k)
            car->gearRatios[k] = R.gearRatio[k] + (drawU() - 0.5f) * e * computerRatioSpread[k];
    }

    // 15. The track's conditions.
    float f = trackConditionsFactor(true, e) + classConditionsBias[validClass(carClass) ? carClass : 0];
    // Reads the car's position to pick the lane, so the car must already stand in its own lane
    // when this runs.
    f *= levelPresetLaneGrip(car->body.position.x);
    // The conditions act on one engine value per class. With f at 1.02 a Pro Stock gains 0.08 of
    // compression, held within 6 to 7; in the other classes a spark advance of 35 becomes 35.7,
    // held within 30 to 40.
    if (proStock)
        car->compressionRatio = std::clamp(car->compressionRatio + (f - 1.0f) * 4.0f, 6.0f, 7.0f);
    else
        car->sparkAdvance = std::clamp(car->sparkAdvance * f, 30.0f, 40.0f);
}

// Makes a tune for the current class and stores it in crewChiefTune without touching a lane record
// or a car. It needs the current preset to hold the conditions to be raced.
void crewChiefSuggestTune()
{
    const std::int32_t carClass = validClass(tuningCurrentClass) ? tuningCurrentClass : 0;
    const CrewChiefSkill chief = crewChiefSkillInUse();
    const TuningRecord& R = computerRow(chief.tuningRow, carClass);
    float noise[35];
    for (float& z : noise)
        z = (drawU() - 0.5f) * 2.0f;

    TuningRecord tune{};
    // Counts only the fields that take noise, so it runs behind k once a fixed field has been
    // skipped.
    std::int32_t next = 0;
    for (std::int32_t k = 0; k < tuningFieldCount; ++k) {
        const ChiefScale& scale = chiefScales[k];
        if (scale.quality < 0)
            continue;
        const float q = chief.quality[scale.quality];
        // A quality of 1 reproduces the row exactly. At 0.8, a noise of 0.5 moves a wing by 0.5 *
        // 0.2 * 2 = 0.2.
        tuningField(tune, k) = tuningField(R, k) + noise[next++] * (1.0f - q) * scale.scale;
    }
    // The loop skipped these two fields, so they get the fixed values the limits demand.
    tune.fuelFlowPercent[3] = 100.0f;
    tune.fuelFlowTime[0] = 0.0f;

    const LevelPreset& p = levelPresetCurrent;
    // Asks for the factor without the cuts for computer cars, and uses the mean grip of the three
    // strips because no lane is involved.
    const float f = (trackConditionsFactor(false, 0.0f) + classConditionsBias[carClass]) *
                    ((p.grip[0] + p.grip[1] + p.grip[2]) * 0.33334f);
    // Works while compression is still on the engine's scale; the limits of 6 and 7 would be wrong
    // after the conversion below.
    if (carClass == classProStock)
        tune.compressionRatio = std::clamp((f - 1.0f) * 4.0f + tune.compressionRatio, 6.0f, 7.0f);
    else
        tune.sparkAdvance = std::clamp(tune.sparkAdvance * f, 30.0f, 40.0f);
    // The computer rows hold the engine's scale; the tune the record's.
    tune.engineOverdrive = tuningRecordTiming(carClass, tune.engineOverdrive);
    // Both conversions have to come before the rounding, whose Pro Stock minimums, 25 for timing
    // and 14 for compression, are on the record's scale.
    tune.compressionRatio = tuningRecordCompression(carClass, tune.compressionRatio);

    for (std::int32_t k = 0; k < tuningFieldCount; ++k) {
        const float step = tuningField(tuningStep[carClass], k);
        // Skips fields without an edit step, which would otherwise divide by zero below.
        if (step == 0.0f)
            continue;
        const float low = tuningField(tuningLimitMin[carClass], k);
        float& value = tuningField(tune, k);
        // Rounds to the nearest step counted from the minimum. A rear wing of 5.74 with minimum
        // 0.1 and step 0.1 gives (5.64 + 0.05) / 0.1 = 56.9, cut to 56 steps, so 5.7.
        value = low + step * static_cast<float>(static_cast<std::int32_t>((value - low + 0.5f * step) / step));
    }
    crewChiefTune = tune;
}
