/*
 * Runs three tuning screens, for tyre pressure, front ballast and the wings, with one set of
 * functions driven by constant tables. The item's type, and for the wings the tuning class, picks
 * the table through screenOf; build, input and draw all go through it and so agree on rows and
 * fields. Input changes the active lane's record by mouse or in an edit mode with accept and
 * cancel, and the draw shows that record as meters with the crew chief's advice. Installing an
 * item clears its edit state.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/input/action_map.h"
#include "objects/level.h"
#include "tuning/screens/screen_common.h"
#include "tuning/tuning_limits.h"
#include "tuning/tuning_subscreen.h"
#include "tuning/screens/tuning_screens.h"

namespace {

// Ties one tuning row to one record field, with its place and its text. The limits are not held
// here: input and draw look them up by field in each frame.
struct Meter {
    std::int32_t row;
    float x, y;  // layout
    std::int32_t field;
    const char* format;
    const char* label;
    const char* labelSelected;
    float labelWidth;
};

// The rows must not overlap those of another screen, since ownsRow uses them to tell whether this
// item is the one in focus.
struct MeterScreen {
    std::int32_t type;
    std::int32_t headerRow;
    std::int32_t meterCount;
    Meter meters[2];
    std::int32_t factor;  // the crew chief's accuracy factor
    float spread;
};

constexpr MeterScreen tiresScreen{
    21, 18, 1, {{19, 320.0f, 360.0f, 10, "%2.1fpsi", "TirePressure", "TirePressure-selected", 139.0f}}, 0, 2.0f};
constexpr MeterScreen weightsScreen{
    22, 20, 1, {{21, 320.0f, 360.0f, 11, "%3.0fLb", "FrontBallast", "FrontBallast-Selected", 144.0f}}, 3, 40.0f};
// Going down from the header lands on meters[0], so here that is the front wing, although it
// stands on the right at x 400.
constexpr MeterScreen topFuelWings{23, 22, 2,
                                   {{23, 400.0f, 360.0f, 0, "%2.1f\xB0", "FrontWingAngle", "FrontWingAngle-Selected",
                                     176.0f},
                                    {24, 120.0f, 360.0f, 1, "%2.1f\xB0", "RearWingAngle", "RearWingAngle-Selected",
                                     176.0f}},
                                   1, 2.0f};
constexpr MeterScreen otherWings{23, 25, 2,
                                 {{26, 120.0f, 360.0f, 1, "%2.1fin", "RearWingHeight", "RearWingHeight-Selected",
                                   176.0f},
                                  {27, 400.0f, 360.0f, 12, "%2.1fin", "WheelieBarHeight", "WheelieBarHeight-Selected",
                                   176.0f}},
                                 1, 2.0f};

// A type other than 21 and 22 is taken as the wings, where class 0 has two wing angles and the
// other classes a wing height and a wheelie bar height.
const MeterScreen& screenOf(std::int32_t type)
{
    if (type == 21)
        return tiresScreen;
    if (type == 22)
        return weightsScreen;
    return tuningClass() == 0 ? topFuelWings : otherWings;
}

constexpr std::int32_t textureCount = 6;

struct MeterData {
    TuningScreenBase base;
    std::int32_t adjusting;  // 0 not, 1, 2 with Right held, 3 with Left held
    float startValue;
    // The lane + 1 whose value startValue holds; 0 none yet.
    std::int32_t copiedLane;
    // One state for each meter, so that a drag on one is not taken for a drag on the other.
    MenuAdjustState mouse[2];
    Texture* textures[textureCount];  // label pairs, then the weights' car pictures
};

MeterData* dataOf(const MenuItem* item)
{
    return item ? static_cast<MeterData*>(item->typeData) : nullptr;
}

const Meter* meterOfRow(const MeterScreen& s, std::int32_t row)
{
    for (std::int32_t i = 0; i < s.meterCount; ++i) {
        if (s.meters[i].row == row)
            return &s.meters[i];
    }
    return nullptr;
}

bool ownsRow(const MeterScreen& s, std::int32_t row)
{
    return row == s.headerRow || meterOfRow(s, row);
}

std::int32_t buildMeterItem(MenuPage* page, std::int32_t index, std::int32_t type)
{
    const MeterScreen& s = screenOf(type);
    auto* d = static_cast<MeterData*>(
        tuningScreenBuild(page, index, 320.0f, 240.0f, type, sizeof(MeterData), s.headerRow, 0));
    if (!d)
        return index + 1;
    for (std::int32_t i = 0; i < s.meterCount; ++i) {
        d->textures[2 * i] = tuningScreenLoad(s.meters[i].label);
        d->textures[2 * i + 1] = tuningScreenLoad(s.meters[i].labelSelected);
    }
    if (type == 22) {
        static const char* const cars[3][2] = {{"TFcar_weight_01", "TFcar_weight_02"},
                                               {"FCcar_weight_01", "FCcar_weight_02"},
                                               {"PScar_weight_01", "PScar_weight_02"}};
        // Slots 2 and 3 are free for these because the weights screen has a single meter with
        // labels in 0 and 1. The class indexes cars directly, so it must be 0, 1 or 2.
        d->textures[2] = tuningScreenLoad(cars[tuningClass()][0]);
        d->textures[3] = tuningScreenLoad(cars[tuningClass()][1]);
    }
    return index + 1;
}

void install(MenuItem* item, MenuTaskUpdate input, MenuTaskDraw draw)
{
    if (MeterData* d = dataOf(item)) {
        d->adjusting = 0;
        // 0 equals no lane + 1, so the first input frame copies a fresh start value.
        d->copiedLane = 0;
    }
    tuningScreenTask(item, input, draw);
    crewChiefAdviceShown = 0;
}

void meterInput(MenuTask* task, MenuMaps maps)
{
    std::int32_t player;
    ActionMap* map;
    if (!tuningScreenBegin(task, maps, &player, &map))
        return;
    MeterData* d = dataOf(task->item);
    const MeterScreen& s = screenOf(task->item->type);
    if (!ownsRow(s, tuningRow))
        return;
    d->base.lane = player;
    TuningRecord* r = tuningScreenRecord(player);
    // A row reached without the header (a tab, the panel) still cancels to
    // values the lane had.
    if (d->copiedLane != player + 1) {
        d->startValue = tuningField(*r, s.meters[0].field);
        d->copiedLane = player + 1;
    }

    // The mouse is handled for each meter in every frame, whichever row has the focus, and the
    // value goes back through tuningScreenSet even when it did not change.
    for (std::int32_t i = 0; i < s.meterCount; ++i) {
        const Meter& m = s.meters[i];
        MenuAdjustState& state = d->mouse[i];
        const std::int32_t before = state.state;
        float value = tuningField(*r, m.field);
        const float low = tuningLimitLow(m.field), high = tuningLimitHigh(m.field);
        menuAdjustValue(m.x, m.y, low, high, &value, tuningLimitStep(m.field), &state, m.row, 1.0f, 0.0f);
        tuningScreenSet(r, m.field, value);
        // Only the click that starts an adjustment moves the focus: the state must have just
        // changed to one that is not 0.
        if (menuMouseClicked(0) && state.state != 0 && state.state != before)
            tuningRow = m.row;
    }

    // Looked up after the mouse loop, so a click that moved the row already counts in this frame.
    const Meter* m = meterOfRow(s, tuningRow);
    if (d->adjusting && m) {
        tuningPromptsEdit("adjust", nullptr);
        // Set from the held keys before accept and cancel are read; done after them, it would turn
        // their 0 back into 1, 2 or 3. Right wins when both keys are held.
        d->adjusting = menuActionIsDown(map, menuActionRight) ? 2 : menuActionIsDown(map, menuActionLeft) ? 3 : 1;
        if (menuActionTriggered(map, menuActionRight)) {
            tuningScreenStep(r, m->field, 1);
        } else if (menuActionTriggered(map, menuActionLeft)) {
            tuningScreenStep(r, m->field, -1);
        } else if (menuActionPressed(map, menuActionAccept)) {
            d->adjusting = 0;
        } else if (menuActionPressed(map, menuActionCancel)) {
            tuningScreenSet(r, m->field, d->startValue);
            d->adjusting = 0;
        }
        inputClearMenuButtons(map, 0);
    } else if (!m) {
        d->adjusting = 0;
        tuningPromptsHeader();
        if (menuActionPressed(map, menuActionDown) || menuActionPressed(map, menuActionAccept))
            tuningRow = s.meters[0].row;
    } else {
        d->adjusting = 0;
        if (s.meterCount > 1)
            tuningScreenPrompts({{11, "choose", -1}, {4, "adjust", -1}, {5, "back out", -1}});
        else
            tuningScreenPrompts({{4, "adjust", -1}, {5, "back out", -1}});
        if (menuActionPressed(map, menuActionAccept)) {
            d->adjusting = 1;
            // Taken afresh as each edit begins, so cancel undoes that edit and keeps what was
            // confirmed earlier: a pressure accepted at 7.0 and then stepped up returns to 7.0.
            d->startValue = tuningField(*r, m->field);
        } else if (menuActionPressed(map, menuActionCancel)) {
            // "back out": to the header row, with what was confirmed.
            tuningRow = s.headerRow;
        } else if (menuActionPressed(map, menuActionUp)) {
            tuningRow = s.headerRow;
        } else if (s.meterCount > 1 && menuActionPressed(map, menuActionLeft)) {
            tuningRow = tuningRowMove(tuningRow, menuActionLeft);
        } else if (s.meterCount > 1 && menuActionPressed(map, menuActionRight)) {
            tuningRow = tuningRowMove(tuningRow, menuActionRight);
        }
    }
    // The row is tested after the moves, so the frame that steps down from the header is swallowed
    // too.
    if (tuningRow != s.headerRow)
        tuningScreenSwallow(map);
}

void meterDraw(MenuTask* task)
{
    MenuItem* item = task ? task->item : nullptr;
    MeterData* d = dataOf(item);
    if (!d || !tuningScreenStill(item))
        return;
    const MeterScreen& s = screenOf(item->type);
    if (!ownsRow(s, tuningRow))
        return;
    const TuningRecord& r = *tuningScreenRecord(d->base.lane);
    // How far the item is from its resting place; added to the car pictures' x so that they move
    // with it.
    const float slide = item->x - d->base.homeX;
    if (item->type == 22) {
        const float ballast = r.frontBallast;
        const bool lit = tuningRow == s.meters[0].row || d->adjusting;
        const ColourRGBA highlight{255, 214, 64, 255};
        tuningScreenDrawArt(d->textures[3], menuLayoutX(320.0f) + slide, menuLayoutY(250.0f), 534.0f, 114.0f,
                            lit ? &highlight : &tuningGrey);
        // The second picture fades in over the first as ballast grows: 100 gives 100 * 0.005 * 255
        // = 127. The clamp keeps the result within 0 to 255, which the 8-bit alpha needs.
        std::int32_t alpha = static_cast<std::int32_t>(std::clamp(ballast, 0.0f, 200.0f) * 0.005f * 255.0f);
        // Without focus the overlay also follows the item's own fade: 127 with an item alpha of
        // 128 becomes 63.
        if (!lit)
            alpha = alpha * item->colour.alpha / 255;
        const ColourRGBA over{255, 255, 255, static_cast<std::uint8_t>(alpha)};
        tuningScreenDrawArt(d->textures[2], menuLayoutX(320.0f) + slide, menuLayoutY(250.0f), 534.0f, 114.0f, &over);
    }
    char text[32];
    for (std::int32_t i = 0; i < s.meterCount; ++i) {
        const Meter& m = s.meters[i];
        const bool focused = tuningRow == m.row;
        const float low = tuningLimitLow(m.field), high = tuningLimitHigh(m.field);
        const float value = tuningField(r, m.field);
        tuningScreenDrawArt(d->textures[2 * i + (focused ? 1 : 0)], menuLayoutX(m.x), menuLayoutY(340.0f),
                            m.labelWidth, 20.0f, &tuningWhite);
        tuningDrawLimitMarks(m.x, m.y, 0.0f, 1.0f, focused);
        std::snprintf(text, sizeof text, m.format, value);
        menuDrawMeter(static_cast<std::int32_t>(m.x), static_cast<std::int32_t>(m.y), low, high, value,
                      focused ? d->adjusting : 0, text, focused);
        ColourRGBA colour = tuningBlack;
        // The value is tested, not the printed text, so 5.96 turns red though it prints as 6.0,
        // while exactly 6 and 8 stay black.
        if (item->type == 21 && (value < 6.0f || value > 8.0f))
            colour = focused ? ColourRGBA{230, 20, 20, 255} : ColourRGBA{120, 0, 0, 255};
        tuningScreenMeterText(colour, text);
        // Marks the crew chief's value for the same field on the focused meter, with the factor
        // and spread from this screen's table.
        if (crewChiefAdviceShown && focused)
            tuningDrawAdviceBand(menuLayoutX(m.x), menuLayoutY(m.y), tuningField(crewChiefTune, m.field), low, high,
                                 crewChiefFactor(s.factor), s.spread);
    }
}

}  // namespace

std::int32_t tuningBuildTiresItem(MenuPage* page, std::int32_t index)
{
    return buildMeterItem(page, index, 21);
}

std::int32_t tuningBuildWeightsItem(MenuPage* page, std::int32_t index)
{
    return buildMeterItem(page, index, 22);
}

std::int32_t tuningBuildWingsItem(MenuPage* page, std::int32_t index)
{
    return buildMeterItem(page, index, 23);
}

void tuningInstallTiresItem(MenuItem* item)
{
    install(item, tuningTiresInput, tuningTiresDraw);
}

void tuningInstallWeightsItem(MenuItem* item)
{
    install(item, tuningWeightsInput, tuningWeightsDraw);
}

void tuningInstallWingsItem(MenuItem* item)
{
    install(item, tuningWingsInput, tuningWingsDraw);
}

// Serves all three screens, since they share MeterData and its six slots.
void tuningReleaseMeterItem(MenuItem* item)
{
    if (MeterData* d = dataOf(item))
        tuningScreenRelease(d->textures, textureCount);
}

// The entry points from here down differ only in name; the item's type, read in meterInput and
// meterDraw, tells the screens apart.
void tuningTiresInput(MenuTask* task, MenuMaps maps)
{
    meterInput(task, maps);
}
void tuningTiresDraw(MenuTask* task)
{
    meterDraw(task);
}
void tuningWeightsInput(MenuTask* task, MenuMaps maps)
{
    meterInput(task, maps);
}
void tuningWeightsDraw(MenuTask* task)
{
    meterDraw(task);
}
void tuningWingsInput(MenuTask* task, MenuMaps maps)
{
    meterInput(task, maps);
}
void tuningWingsDraw(MenuTask* task)
{
    meterDraw(task);
}
