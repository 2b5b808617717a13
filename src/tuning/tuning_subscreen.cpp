/*
 * Holds the state that the tuning sub-screens share and the helpers they call on it: row
 * navigation, the edited record, prompts and the crew chief's advice band. The focus row, the lane
 * and the two crew chief flags are plain globals that start at zero and are read and written
 * directly by the screens. Row moves are table lookups that return the new row and leave tuningRow
 * to the caller. For the band, crewChiefFactor supplies an accuracy from 0 to 1, tuningAdviceBand
 * turns it into a place and width on the meter, and tuningDrawAdviceBand draws the result.
 */
#include "tuning/tuning_subscreen.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "kit/input/action_map.h"
#include "kit/loop/window.h"
#include "car/presentation/menu_car.h"
#include "menu/menu_internal.h"
#include "kit/draw2d/message_table.h"
#include "objects/level.h"
#include "tuning/screens/screen_common.h"
#include "tuning/tuning_limits.h"

std::int32_t tuningRow;
std::int32_t tuningLane;
std::int32_t crewChiefPanelOpen;
std::int32_t crewChiefAdviceShown;

namespace {

constexpr float slideSeconds = 0.25f;
constexpr float meterWidth = 140.0f;
constexpr float meterHalf = 70.0f;
constexpr float bandHeight = 30.0f;
constexpr ColourRGBA bandColour{0, 235, 43, 255};

// The text each prompt slot was last given through tuningPrompt.
const char* promptTexts[menuPromptSlotCount];

// Where the up, down, left and right actions lead from each row.
constexpr std::int32_t rowUp[tuningRowCount] = {0,  0,  1,  2,  3,  4,  5,  7,  7,  8,  9,  11, 11, 12,
                                                13, 14, 15, 16, 18, 18, 20, 21, 22, 22, 22, 25, 25, 25,
                                                28, 28, 30, 30, 31, 32, 33, 34, 35, 37, 37, 37};
// A row that leads to itself is an end of its column, such as 6 or 17. Row 22 leads to 24 and not
// to 23; 23 is reached from 24 with Right.
constexpr std::int32_t rowDown[tuningRowCount] = {1,  2,  3,  4,  5,  6,  6,  8,  9,  10, 10, 12, 13, 14,
                                                  15, 16, 17, 17, 19, 19, 21, 21, 24, 23, 24, 26, 26, 27,
                                                  29, 29, 31, 32, 33, 34, 35, 36, 36, 38, 38, 39};
// Most rows lead to themselves here. The exceptions are the side-by-side pairs 23 and 24, 26 and
// 27, 38 and 39, and a few header rows, such as 37, which leads left to 28 and right to 0.
constexpr std::int32_t rowLeft[tuningRowCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                                  14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 24, 25, 26, 26,
                                                  28, 29, 7,  31, 32, 33, 34, 35, 36, 28, 39, 39};
constexpr std::int32_t rowRight[tuningRowCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                                   14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 23, 25, 27, 27,
                                                   28, 29, 30, 31, 32, 33, 34, 35, 36, 0,  38, 38};
constexpr std::int32_t headerRows[] = {tuningRowClutch,       tuningRowEngine, tuningRowFuel,
                                       tuningRowTires,        tuningRowWeights, tuningRowWingsTopFuel,
                                       tuningRowWings,        tuningRowLaneChoice, tuningRowGears,
                                       tuningRowRaceStart};

}  // namespace

std::int32_t tuningClass()
{
    return tuningLimitClass(tuningCurrentClass);
}

TuningRecord& tuningEditedRecord()
{
    // Any lane other than 1 selects record 0, so the index stays inside the two lanes.
    return tuningLaneRecords[tuningLane == 1 ? 1 : 0];
}

bool tuningIsHeaderRow(std::int32_t row)
{
    return std::find(std::begin(headerRows), std::end(headerRows), row) != std::end(headerRows);
}

std::int32_t tuningRowMove(std::int32_t row, std::int32_t action)
{
    if (row < 0 || row >= tuningRowCount)
        return row;
    switch (action) {
    case menuActionUp: return rowUp[row];
    case menuActionDown: return rowDown[row];
    case menuActionLeft: return rowLeft[row];
    case menuActionRight: return rowRight[row];
    default: return row;
    }
}

void tuningPrompt(std::int32_t slot, const char* text, std::int32_t action)
{
    if (slot < 0 || slot >= menuPromptSlotCount)
        return;
    const bool shown = (menuPrompts.mask & (1u << slot)) != 0;
    if (!text) {
        if (shown)
            menuSetPrompt(slot, nullptr, -1, nullptr, 0, 1.0f);
        return;
    }
    // Texts are compared by pointer, not by content, so a buffer rewritten in place counts as
    // unchanged. A negative action accepts whatever action the slot already has, and a slot with a
    // callback is always set again.
    if (shown && promptTexts[slot] == text && !menuPrompts.callback[slot] &&
        (action < 0 || menuPrompts.action[slot] == action))
        return;
    menuSetPrompt(slot, text, action, nullptr, 0, 1.0f);
    promptTexts[slot] = text;
}

float crewChiefFactor(std::int32_t area)
{
    if (area < 0 || area >= crewChiefAreaCount)
        return 1.0f;
    const float f = crewChiefSkillInUse().quality[area];
    // A quality that is not finite counts as full accuracy, which gives the narrowest band.
    return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 1.0f;
}

TuningAdviceBand tuningAdviceBand(float suggested, float minimum, float maximum, float factor, float spread)
{
    TuningAdviceBand band{0.5f, 10.0f};
    const float range = maximum - minimum;
    // Written as a negated comparison so that a NaN range is caught along with an empty or
    // reversed one. The result is then a 10-pixel band in the middle of the meter.
    if (!(range > 0.0f) || !std::isfinite(suggested))
        return band;
    float c = std::clamp((suggested - minimum) / range, 0.0f, 1.0f);
    const float h = (1.0f - factor) * spread;
    // A factor of 1 leaves the base width of 10. With limits 0 to 10, factor 0.5 and spread 1, h
    // is 0.5 and the width is 2 x 0.5 / 10 x 144 + 10 = 24.4.
    float w = 2.0f * h / range * 144.0f + 10.0f;
    if (!std::isfinite(w) || w < 0.0f)
        w = 10.0f;
    w = std::min(w, meterWidth);
    // A band past the end is cut there and its centre moved, so its inner edge stays put. With c =
    // 1 and w = 30 it overhangs by 15; w becomes 15 and c 132.5 / 140, and the band covers 125 to
    // 140.
    const float over = c * meterWidth + w * 0.5f - meterWidth;
    if (over > 0.0f) {
        w -= over;
        c = (meterWidth - w * 0.5f) / meterWidth;
    }
    const float under = c * meterWidth - w * 0.5f;
    if (under < 0.0f) {
        w += under;
        c = w * 0.5f / meterWidth;
    }
    band.centre = c;
    band.width = std::max(w, 0.0f);
    return band;
}

void tuningDrawAdviceBand(float x, float y, float suggested, float minimum, float maximum, float factor,
                          float spread)
{
    const TuningAdviceBand band = tuningAdviceBand(suggested, minimum, maximum, factor, spread);
    tuningScreenDrawArt(tuningScreenGlowTexture(0), x - meterHalf + band.centre * meterWidth, y, band.width,
                        bandHeight, &bandColour);
}
