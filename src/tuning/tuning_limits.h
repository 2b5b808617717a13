// The tuning limits: for each car class the lowest value, the highest value
// and the adjustment step of every field of the TuningRecord (the three
// tables live with the record, car/setup/tuning.h: tuningLimitMin,
// tuningLimitMax, tuningStep), the value setters every tuning screen adjusts
// through, the clutch's ordering rules and the meters' limit marks.
//
// Values are stored in the record's units, the units the screens show (a Pro
// Stock's ignition timing and compression ratio reach its engine converted,
// car/setup/tuning.h).
#pragma once

#include <cstdint>

#include "car/setup/tuning.h"

// Field indices of the record, in record order (byte offset = 4 x index).
enum TuningFieldIndex : std::int32_t {
    tuningFieldFrontWing = 0,
    tuningFieldRearWing = 1,
    tuningFieldClutchPrimaryWeight = 2,
    tuningFieldClutchSecondaryWeight = 3,
    tuningFieldClutchTime1 = 4,
    tuningFieldClutchTime2 = 5,
    tuningFieldClutchFinalTime = 6,
    tuningFieldClutchLock1 = 7,
    tuningFieldClutchLock2 = 8,
    tuningFieldClutchFinalLock = 9,
    tuningFieldTirePressure = 10,
    tuningFieldBallast = 11,
    tuningFieldWheelieBar = 12,
    // The record's engineOverdrive word: the ignition timing of the engine screen.
    tuningFieldIgnitionTiming = 13,
    tuningFieldCompressionRatio = 14,
    // The record's sparkAdvance word: the blower overdrive of the engine screen.
    tuningFieldBlowerOverdrive = 15,
    tuningFieldFuelLevel0 = 16,  // to 19
    tuningFieldFuelTime0 = 20,   // to 23
    tuningFieldAntiSquat = 24,
    tuningFieldLaunchRevs = 25,
    tuningFieldShiftRevs1 = 26,  // to 29
    tuningFieldRatioSlot0 = 30,  // 30 and 31 fixed
    tuningFieldGearRatio1 = 32,  // to 36
};

// A class outside 0 to 2 reads class 0's rows; a field outside 0 to 36 has
// the limits 0, 0 and step 0.
std::int32_t tuningLimitClass(std::int32_t carClass);
float tuningMinOf(std::int32_t carClass, std::int32_t field);
float tuningMaxOf(std::int32_t carClass, std::int32_t field);
float tuningStepOf(std::int32_t carClass, std::int32_t field);
// A field the player can move: a step and room between the limits.
bool tuningFieldAdjustable(std::int32_t carClass, std::int32_t field);

// The value clamped into the field's limits. A value that is not a finite
// number is refused: false, and the record keeps its value.
bool tuningSetField(TuningRecord& record, std::int32_t carClass, std::int32_t field, float value);
// One step up (direction > 0) or down (direction < 0), clamped; false when
// the value did not move (at its limit, or not adjustable).
bool tuningStepField(TuningRecord& record, std::int32_t carClass, std::int32_t field, std::int32_t direction);
// False for the fields a class's car never reads and no screen of the class
// shows: a Top Fuel's or Funny Car's anti-squat, launch and shift revs and
// ratio slots, which its record keeps as they came (its defaults leave the
// ratios at 0).
bool tuningFieldUsedByClass(std::int32_t carClass, std::int32_t field);
// True when every field is a finite number and every field the class uses
// lies inside its class limits.
bool tuningRecordInLimits(const TuningRecord& record, std::int32_t carClass);
// Brings a whole record inside its class: a value that is not a finite
// number takes the class default, every field the class uses is clamped to
// its limits, the clutch times keep their order with 100 ms between them,
// the clutch locks rise with the final lock at its maximum, and the fuel
// times rise. The number of fields that changed.
std::int32_t tuningClampRecord(TuningRecord& record, std::int32_t carClass);

// The clutch stage times t1, t2, t3 (milliseconds) keep t1 < t2 < t3 with at
// least 100 between neighbours. After a decrease: each time is raised to its
// minimum and to its predecessor + 100 where it is not already clear of both.
void clutchTimesRaise(float times[3], std::int32_t carClass);
// After an increase: each time from the last down is lowered to its maximum
// and to its successor - 100 where it is not already clear of both.
void clutchTimesLower(float times[3], std::int32_t carClass);
// The clutch locks p1, p2, p3 (percent): each raised to its minimum, or
// lowered to its maximum.
void clutchLocksRaiseToMin(float locks[3], std::int32_t carClass);
void clutchLocksLowerToMax(float locks[3], std::int32_t carClass);
// One step down of time i (0 to 2), then clutchTimesRaise.
void clutchTimeStepDown(float times[3], std::int32_t i, std::int32_t carClass);
// One step up or down of lock i (0 or 1), keeping p1 <= p2 <= p3 and p3 at
// its maximum: a lock that rises lifts the ones after it, one that falls
// takes the ones before it down (never below the first lock's minimum).
void clutchLockStepUp(float locks[3], std::int32_t i, std::int32_t carClass);
void clutchLockStepDown(float locks[3], std::int32_t i, std::int32_t carClass);

// The limit marks of a meter: the marks' x at low and high (fractions 0 to
// 1 of the 140-unit meter whose left end stands 70 left of the scaled x),
// the marks' y, and the caption's left x and top y for a caption of the
// width given. Screen pixels.
struct TuningLimitMarks {
    float lowX, highX;
    float markY;
    float captionX, captionY;
};
TuningLimitMarks tuningLimitMarksLayout(float x, float y, float low, float high, float barHeight,
                                        float captionWidth);
constexpr const char* tuningLimitsCaption = "ZEPT Tuning Limits";
// Draws the two 2 x 20 marks and the caption "ZEPT Tuning Limits" at scale
// 0.75 (layout point x, y; low and high fractions of the meter).
void tuningDrawLimitMarks(float x, float y, float low, float high, std::int32_t highlighted);
