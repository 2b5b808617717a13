/*
 * Keeps a car's tuning values inside per-class limits and draws the marks that show a limit range
 * under a meter. Minimum, maximum and step come from three tables indexed by class and field, and
 * the other functions read them through the same guarded lookup. Single edits clamp one field on
 * its own, while the clutch helpers work on arrays of three and also keep neighbours in order.
 * Clamping a whole record runs in stages: each field first, then the clutch times, clutch locks
 * and fuel times, whose values depend on one another. The drawing half computes positions in one
 * function and paints them in another.
 */
#include "tuning/tuning_limits.h"

#include <algorithm>
#include <cmath>

#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/car_data.h"
#include "kit/draw2d/sprites.h"
#include "menu/front_end_draw.h"
#include "menu/menu.h"
#include "menu/menu_internal.h"

namespace {

// Smallest distance kept between one clutch time and the next.
constexpr float clutchTimeGap = 100.0f;
constexpr float meterWidth = 140.0f;
// Must stay half of meterWidth, since the layout uses it to get from the meter's centre to its
// left end.
constexpr float meterHalf = 70.0f;
constexpr float markWidth = 2.0f;
constexpr float markHeight = 20.0f;
constexpr float captionScale = 0.75f;
constexpr float captionLeftmost = 10.0f;
constexpr ColourRGBA markColour{190, 190, 200, 255};
constexpr ColourRGBA markHighlight{255, 214, 64, 255};

bool validField(std::int32_t field)
{
    return field >= 0 && field < tuningFieldCount;
}

// A field out of range reads as 0 from each table, so its minimum, maximum and step are all 0 and
// it counts as not adjustable.
float limit(const TuningRecord* table, std::int32_t carClass, std::int32_t field)
{
    return validField(field) ? tuningField(table[tuningLimitClass(carClass)], field) : 0.0f;
}

// k is 0 to 2 and is added to the first clutch time's field number, so the three time fields must
// stay consecutive. The lock helpers below rely on the same for the locks.
float minOf(std::int32_t c, std::int32_t k)
{
    return tuningMinOf(c, tuningFieldClutchTime1 + k);
}

float maxOf(std::int32_t c, std::int32_t k)
{
    return tuningMaxOf(c, tuningFieldClutchTime1 + k);
}

float lockMin(std::int32_t c, std::int32_t k)
{
    return tuningMinOf(c, tuningFieldClutchLock1 + k);
}

float lockMax(std::int32_t c, std::int32_t k)
{
    return tuningMaxOf(c, tuningFieldClutchLock1 + k);
}

// The locks walked upward from i: a lock above the next lifts it, and one
// above the final lock's maximum comes back to it.
void walkLocksUp(float locks[3], std::int32_t i, std::int32_t carClass)
{
    // With a top of 100, {110, 90, 100} from 0 first becomes {100, 90, 100}, then {100, 100, 100}.
    // The walk ends at the first pair already in order.
    const float top = lockMax(carClass, 2);
    std::int32_t j = std::clamp(i, 0, 2);
    while (j < 2 && locks[j] > locks[j + 1]) {
        if (locks[j] > top) {
            locks[j] = top;
            // Tests the same pair again with the capped value, which may no longer be above its
            // neighbour.
            continue;
        }
        locks[j + 1] = locks[j];
        ++j;
    }
}

// The locks walked downward from i: a lock below the one before takes it
// down, never below the first lock's minimum.
void walkLocksDown(float locks[3], std::int32_t i, std::int32_t carClass)
{
    // With a bottom of 10, {40, 30, 100} from 1 becomes {30, 30, 100}.
    const float bottom = lockMin(carClass, 0);
    std::int32_t j = std::clamp(i, 0, 2);
    while (j > 0 && locks[j] < locks[j - 1]) {
        if (locks[j] < bottom) {
            locks[j] = bottom;
            continue;
        }
        locks[j - 1] = locks[j];
        --j;
    }
}

}  // namespace

// Any class outside 0 to 2 falls back to 0, which keeps the table lookups in bounds.
std::int32_t tuningLimitClass(std::int32_t carClass)
{
    return carClass >= 0 && carClass <= 2 ? carClass : 0;
}

float tuningMinOf(std::int32_t carClass, std::int32_t field)
{
    return limit(tuningLimitMin, carClass, field);
}

float tuningMaxOf(std::int32_t carClass, std::int32_t field)
{
    return limit(tuningLimitMax, carClass, field);
}

float tuningStepOf(std::int32_t carClass, std::int32_t field)
{
    return limit(tuningStep, carClass, field);
}

bool tuningFieldAdjustable(std::int32_t carClass, std::int32_t field)
{
    return tuningStepOf(carClass, field) > 0.0f && tuningMaxOf(carClass, field) > tuningMinOf(carClass, field);
}

bool tuningSetField(TuningRecord& record, std::int32_t carClass, std::int32_t field, float value)
{
    // NaN has to be refused here because std::clamp would let it through.
    if (!validField(field) || !std::isfinite(value))
        return false;
    tuningField(record, field) = std::clamp(value, tuningMinOf(carClass, field), tuningMaxOf(carClass, field));
    // True means the value was accepted, even if it was clamped or equals the old one.
    return true;
}

bool tuningStepField(TuningRecord& record, std::int32_t carClass, std::int32_t field, std::int32_t direction)
{
    // Also turns away invalid fields, whose step reads as 0, before the record is accessed.
    if (!tuningFieldAdjustable(carClass, field) || direction == 0)
        return false;
    const float old = tuningField(record, field);
    const float step = tuningStepOf(carClass, field);
    // A value that is not a number starts again from the class default.
    const float from = std::isfinite(old) ? old : tuningField(tuningClassDefaults[tuningLimitClass(carClass)], field);
    tuningSetField(record, carClass, field, from + (direction > 0 ? step : -step));
    // At a limit the clamp undoes the step: 100 with a maximum of 100 and a step of 5 stays 100
    // and gives false. A NaN that was replaced compares unequal and gives true.
    return tuningField(record, field) != old;
}

bool tuningFieldUsedByClass(std::int32_t carClass, std::int32_t field)
{
    // Fields from tuningFieldAntiSquat on count for classProStock alone.
    return validField(field) && (tuningLimitClass(carClass) == classProStock || field < tuningFieldAntiSquat);
}

bool tuningRecordInLimits(const TuningRecord& record, std::int32_t carClass)
{
    for (std::int32_t k = 0; k < tuningFieldCount; ++k) {
        const float v = tuningField(record, k);
        // Applies to fields the class does not use as well, while the limits below are checked for
        // used ones only.
        if (!std::isfinite(v))
            return false;
        if (tuningFieldUsedByClass(carClass, k) && (v < tuningMinOf(carClass, k) || v > tuningMaxOf(carClass, k)))
            return false;
    }
    return true;
}

std::int32_t tuningClampRecord(TuningRecord& record, std::int32_t carClass)
{
    const std::int32_t c = tuningLimitClass(carClass);
    // Kept so that the count at the end compares start with result, whatever the stages did in
    // between.
    const TuningRecord before = record;
    for (std::int32_t k = 0; k < tuningFieldCount; ++k) {
        float& v = tuningField(record, k);
        if (!std::isfinite(v))
            v = tuningField(tuningClassDefaults[c], k);
        if (tuningFieldUsedByClass(c, k))
            v = std::clamp(v, tuningMinOf(c, k), tuningMaxOf(c, k));
    }
    float times[3] = {record.clutchTime1, record.clutchTime2, record.clutchFinalTime};
    // Raising can push the last time past its maximum, so the lowering pass must come second to
    // bring the times back under it.
    clutchTimesRaise(times, c);
    clutchTimesLower(times, c);
    record.clutchTime1 = times[0];
    record.clutchTime2 = times[1];
    record.clutchFinalTime = times[2];
    // The final lock is set to the class maximum, whatever the record held.
    float locks[3] = {record.clutchPercent1, record.clutchPercent2, tuningMaxOf(c, tuningFieldClutchFinalLock)};
    walkLocksUp(locks, 0, c);
    record.clutchPercent1 = locks[0];
    record.clutchPercent2 = locks[1];
    record.clutchFinalPercent = locks[2];
    // The fuel times rise one step at a time from the first, then come back
    // under the ceiling from the last.
    const float fuelStep = std::max(tuningStepOf(c, tuningFieldFuelTime0 + 3), 1.0f);
    // With a step of 1 and a last maximum of 40, times 1 to 3 of {50, 20, 30} rise to {50, 51,
    // 52}, and the next loop brings them down to {38, 39, 40}. Fuel time 0 takes no part.
    for (std::int32_t i = 2; i < 4; ++i) {
        const std::int32_t k = tuningFieldFuelTime0 + i;
        tuningField(record, k) = std::max(tuningField(record, k), tuningField(record, k - 1) + fuelStep);
    }
    for (std::int32_t i = 3; i >= 1; --i) {
        const std::int32_t k = tuningFieldFuelTime0 + i;
        const float ceiling = i == 3 ? tuningMaxOf(c, k) : tuningField(record, k + 1) - fuelStep;
        tuningField(record, k) = std::min(tuningField(record, k), ceiling);
    }
    std::int32_t changed = 0;
    for (std::int32_t k = 0; k < tuningFieldCount; ++k) {
        const float a = tuningField(before, k), b = tuningField(record, k);
        // Written as a negated equality so that a replaced NaN counts as changed.
        if (!(a == b))
            ++changed;
    }
    return changed;
}

// Works upward, so each time is checked against an already settled one. With low minimums, {300,
// 350, 600} becomes {300, 400, 600}.
void clutchTimesRaise(float times[3], std::int32_t carClass)
{
    times[0] = std::max(times[0], minOf(carClass, 0));
    for (std::int32_t k = 1; k < 3; ++k) {
        if (!(times[k - 1] + clutchTimeGap <= times[k] && times[k] >= minOf(carClass, k)))
            times[k] = std::max(times[k - 1] + clutchTimeGap, minOf(carClass, k));
    }
}

// The mirror of the raise, working down from the last time. With high maximums, {300, 400, 450}
// becomes {250, 350, 450}.
void clutchTimesLower(float times[3], std::int32_t carClass)
{
    times[2] = std::min(times[2], maxOf(carClass, 2));
    for (std::int32_t k = 1; k >= 0; --k) {
        if (!(times[k + 1] - clutchTimeGap >= times[k] && times[k] <= maxOf(carClass, k)))
            times[k] = std::min(times[k + 1] - clutchTimeGap, maxOf(carClass, k));
    }
}

void clutchLocksRaiseToMin(float locks[3], std::int32_t carClass)
{
    for (std::int32_t k = 0; k < 3; ++k)
        locks[k] = std::max(locks[k], lockMin(carClass, k));
}

void clutchLocksLowerToMax(float locks[3], std::int32_t carClass)
{
    for (std::int32_t k = 0; k < 3; ++k)
        locks[k] = std::min(locks[k], lockMax(carClass, k));
}

void clutchTimeStepDown(float times[3], std::int32_t i, std::int32_t carClass)
{
    if (i < 0 || i > 2)
        return;
    times[i] -= tuningStepOf(carClass, tuningFieldClutchTime1 + i);
    // The earlier times hold the lowered one: in {300, 400, 600} a step of 10 on the second gives
    // 390, which is raised back to 400.
    clutchTimesRaise(times, carClass);
}

void clutchLockStepUp(float locks[3], std::int32_t i, std::int32_t carClass)
{
    // The final lock cannot be stepped, as it stays at the class maximum.
    if (i < 0 || i > 1)
        return;
    locks[i] += tuningStepOf(carClass, tuningFieldClutchLock1 + i);
    clutchLocksLowerToMax(locks, carClass);
    locks[2] = lockMax(carClass, 2);
    // Stepping the first of {50, 50, 100} up by 5 carries the second along, giving {55, 55, 100}.
    walkLocksUp(locks, i, carClass);
}

void clutchLockStepDown(float locks[3], std::int32_t i, std::int32_t carClass)
{
    if (i < 0 || i > 1)
        return;
    locks[i] -= tuningStepOf(carClass, tuningFieldClutchLock1 + i);
    clutchLocksRaiseToMin(locks, carClass);
    locks[2] = lockMax(carClass, 2);
    // Stepping the second of {50, 50, 100} down by 5 takes the first with it, giving {45, 45,
    // 100}.
    walkLocksDown(locks, i, carClass);
}

TuningLimitMarks tuningLimitMarksLayout(float x, float y, float low, float high, float barHeight,
                                        float captionWidth)
{
    TuningLimitMarks marks{};
    // x is the meter's centre. low and high are fractions of its width, so 0.25 lands 35 to the
    // right of this edge.
    const float left = menuLayoutX(x) - meterHalf;
    marks.lowX = std::round(left + std::clamp(low, 0.0f, 1.0f) * meterWidth);
    marks.highX = std::round(left + std::clamp(high, 0.0f, 1.0f) * meterWidth);
    // This is the mark's middle. The added 10 is half of markHeight, so the mark's top sits half a
    // bar height below y.
    marks.markY = menuLayoutY(y) + barHeight * 0.5f + 10.0f;
    // Centred between the two marks, but not allowed further left than captionLeftmost.
    marks.captionX = std::max((marks.lowX + marks.highX) * 0.5f - captionWidth * 0.5f, captionLeftmost);
    marks.captionY = marks.markY + markHeight;
    return marks;
}

void tuningDrawLimitMarks(float x, float y, float low, float high, std::int32_t highlighted)
{
    // The whole screen as the box: a meter drawn before leaves its number
    // window's box set, which would clip the caption away.
    textSetFont(0);
    textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
    textSetWrap(0);
    textSetScale(captionScale, captionScale);
    // Measured after the font and scale are set, so that the width matches the caption as drawn.
    const float captionWidth = textMeasureWidth(tuningLimitsCaption);
    const TuningLimitMarks marks =
        tuningLimitMarksLayout(x, y, low, high, menuTextureHeight(menuSlot(menuSlotMeterBar)), captionWidth);
    const ColourRGBA* colour = highlighted ? &markHighlight : &markColour;
    for (float markX : {marks.lowX, marks.highX})
        draw2dRectFill(markX - markWidth * 0.5f, marks.markY - markHeight * 0.5f, markWidth, markHeight, colour);
    textSetColor(highlighted ? &frontEndHighlightColour : &frontEndTextColour);
    textSetAlign(0);
    textSetPosition(marks.captionX, marks.captionY);
    textPrint(tuningLimitsCaption);
}
