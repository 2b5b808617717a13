/*
 * Runs the engine tuning screen: two or three value meters next to a curve worked out from the
 * lane's tuning record. The input task writes mouse and button changes straight into that record,
 * and the draw task reads it back, so the curve follows an edit that is still in progress.
 * EngineData links the two tasks through the lane last handled and the edit mode. It also holds a
 * snapshot of the three fields, which is what Cancel writes back. Build has to run first because
 * it creates the data; install then resets it and hooks up both tasks.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/input/action_map.h"
#include "kit/draw2d/sprites.h"
#include "car/drive/drivetrain.h"
#include "objects/level.h"
#include "tuning/screens/screen_common.h"
#include "tuning/tuning_limits.h"
#include "tuning/tuning_subscreen.h"
#include "tuning/screens/tuning_screens.h"

namespace {

// The meters sit on rows 8 to 10, directly below this row, so row - 8 is the index for both meters
// and meterY.
constexpr std::int32_t headerRow = 7;
constexpr std::int32_t ignitionField = 13, compressionField = 14, overdriveField = 15;
constexpr std::int32_t sampleCount = 69;

// Each selected picture directly follows its plain one, because the draw code reaches it by adding
// 1 to the plain index.
enum EngineTexture {
    texGraph, texOverdrive, texOverdriveSelected, texSpark, texSparkSelected, texCompression,
    texCompressionSelected, texCount
};

struct EngineData {
    TuningScreenBase base;
    // 0 while choosing a row, 1 while editing, 2 while editing with right held and 3 with left
    // held. The selected meter is drawn with this number.
    std::int32_t edit;
    float copy[3];
    std::int32_t copyLane;  // the lane + 1 whose fields copy holds; 0 none yet
    MenuAdjustState meters[3];
    // Filled from index 1 so that the index is also the position along the curve, hence the extra
    // slot.
    std::int32_t samples[sampleCount + 1];
    float sampledFor[4];  // class, ignition, compression, overdrive of the samples
    // Zero forces the next resample to recompute, whatever sampledFor holds.
    float sampleScale;
    Texture* textures[texCount];
};

EngineData* dataOf(const MenuItem* item)
{
    return item ? static_cast<EngineData*>(item->typeData) : nullptr;
}

bool proStock()
{
    return tuningClass() == 2;
}

// Class 2 stops at row 9, so its overdrive row is neither adjusted nor drawn.
std::int32_t lastRow()
{
    return proStock() ? 9 : 10;
}

std::int32_t fieldOfRow(std::int32_t row)
{
    return row == 8 ? ignitionField : row == 9 ? compressionField : overdriveField;
}

// The record holds each value as the screen shows it, so the meter's scale
// is one and its offset none.
struct Shown {
    // Drawing shows value * scale + offset, for the crew chief's suggestion as well. The bounds
    // from shownLow and shownHigh are not converted, so with any other scale or offset they would
    // have to change too.
    float scale, offset;
};
Shown shownOf(std::int32_t)
{
    return {1.0f, 0.0f};
}

float shownLow(std::int32_t k)
{
    return tuningLimitLow(k);
}

float shownHigh(std::int32_t k)
{
    return tuningLimitHigh(k);
}

void stepRow(TuningRecord* r, std::int32_t row, std::int32_t direction)
{
    tuningScreenStep(r, fieldOfRow(row), direction);
}

// Meters are 65 apart and centred on 280 in both layouts: 247.5 and 312.5 for the two of class 2,
// or 215, 280 and 345 for three.
float meterY(std::int32_t i)
{
    return (proStock() ? 247.5f : 215.0f) + 65.0f * static_cast<float>(i);
}
constexpr float meterX = 110.0f;

// Takes the snapshot that Cancel restores. The order of the three slots must match copyIn.
void copyOut(const TuningRecord& r, float* out)
{
    out[0] = tuningField(r, ignitionField);
    out[1] = tuningField(r, compressionField);
    out[2] = tuningField(r, overdriveField);
}

void copyIn(TuningRecord* r, const float* in)
{
    tuningScreenSet(r, ignitionField, in[0]);
    tuningScreenSet(r, compressionField, in[1]);
    tuningScreenSet(r, overdriveField, in[2]);
}

// Recomputes the curve only when the class or one of the three fields has changed, so the draw
// task can call it on each pass without running the engine model again.
void resample(EngineData* d, const TuningRecord& r)
{
    const float cls = static_cast<float>(tuningClass());
    const float key[4] = {cls, tuningField(r, ignitionField), tuningField(r, compressionField),
                          tuningField(r, overdriveField)};
    if (std::equal(key, key + 4, d->sampledFor) && d->sampleScale > 0.0f)
        return;
    std::copy(key, key + 4, d->sampledFor);
    const std::int32_t c = tuningClass();
    // One height scale per class, from its default tune, so the curve moves
    // with the tune.
    const TuningRecord& base = tuningClassDefaults[c];
    // Starting at 1 keeps the division at the end away from zero. A result that is not a number
    // loses the comparison in std::max and leaves the peak as it was.
    float peak = 1.0f;
    for (std::int32_t i = 1; i <= sampleCount; ++i) {
        // The 69 samples are 10000 / 70 rpm apart, from about 143 rpm up to about 9857 rpm.
        const float rpm = static_cast<float>(i) * 10000.0f / 70.0f;
        // The engine model takes the offset-60 field before the offset-52 one.
        peak = std::max(peak, carEngineOutput(c, base.sparkAdvance, tuningEngineTiming(c, base.engineOverdrive),
                                              tuningEngineCompression(c, base.compressionRatio), rpm) *
                                  0.1f);
        const float out =
            carEngineOutput(c, tuningField(r, overdriveField), tuningEngineTiming(c, tuningField(r, ignitionField)),
                            tuningEngineCompression(c, tuningField(r, compressionField)), rpm);
        // The finite check has to come before the cast, since converting a NaN or an infinity to
        // an integer is undefined. The sample is a tenth of the output with its fraction cut off.
        d->samples[i] = std::isfinite(out) ? static_cast<std::int32_t>(out * 0.1f) : 0;
    }
    // The default tune's highest point lands 120 units above the base line. With a peak of 80 the
    // scale is 1.5, so a sample of 60 is drawn 90 high.
    d->sampleScale = 120.0f / peak;
}

}  // namespace

std::int32_t tuningBuildEngineItem(MenuPage* page, std::int32_t index)
{
    auto* d = static_cast<EngineData*>(tuningScreenBuild(page, index, 0.0f, 0.0f, 18, sizeof(EngineData),
                                                         headerRow, 0));
    // The index advances on failure too, so the caller's numbering does not depend on whether the
    // item was built.
    if (!d)
        return index + 1;
    d->textures[texGraph] = tuningScreenLoad(proStock() ? "Engine-Graph-PS" : "Engine-Graph");
    if (!proStock()) {
        d->textures[texOverdrive] = tuningScreenLoad("EngineOverdrive");
        d->textures[texOverdriveSelected] = tuningScreenLoad("EngineOverdrive-Selected");
    }
    d->textures[texSpark] = tuningScreenLoad("EngineSpark");
    d->textures[texSparkSelected] = tuningScreenLoad("EngineSpark-Selected");
    d->textures[texCompression] = tuningScreenLoad("EngineCompressionRatio");
    d->textures[texCompressionSelected] = tuningScreenLoad("EngineCompressionRatio-Sele");
    return index + 1;
}

void tuningInstallEngineItem(MenuItem* item)
{
    if (EngineData* d = dataOf(item)) {
        d->edit = 0;
        d->copyLane = 0;
        d->base.lane = 0;
        std::fill(d->samples, d->samples + sampleCount + 1, 0);
        // With the scale at zero, the first draw fills the samples even if sampledFor still
        // matches the record.
        d->sampleScale = 0.0f;
    }
    tuningScreenTask(item, tuningEngineInput, tuningEngineDraw);
    crewChiefAdviceShown = 0;
}

void tuningReleaseEngineItem(MenuItem* item)
{
    if (EngineData* d = dataOf(item))
        tuningScreenRelease(d->textures, texCount);
}

void tuningEngineInput(MenuTask* task, MenuMaps maps)
{
    std::int32_t player;
    ActionMap* map;
    if (!tuningScreenBegin(task, maps, &player, &map))
        return;
    EngineData* d = dataOf(task->item);
    if (tuningRow < 7 || tuningRow > 10)
        return;
    // Row 10 does not exist in class 2, so a row carried over from another class is pulled back to
    // the last meter.
    if (proStock() && tuningRow == 10)
        tuningRow = 9;
    d->base.lane = player;
    TuningRecord* r = tuningScreenRecord(player);
    // A row reached without the header (a tab, the panel) still cancels to
    // values the lane had.
    if (d->copyLane != player + 1) {
        copyOut(*r, d->copy);
        d->copyLane = player + 1;
    }

    // The meters are offered to the mouse on each pass, whichever row is selected and whether or
    // not an edit is open.
    for (std::int32_t row = 8; row <= lastRow(); ++row) {
        const std::int32_t k = fieldOfRow(row);
        const Shown s = shownOf(k);
        MenuAdjustState& state = d->meters[row - 8];
        const std::int32_t before = state.state;
        float value = tuningField(*r, k);
        menuAdjustValue(meterX, meterY(row - 8), shownLow(k), shownHigh(k), &value, tuningLimitStep(k), &state, row,
                        s.scale, s.offset);
        tuningScreenSet(r, k, value);
        // A click that has just changed a meter's state also selects its row. The new snapshot is
        // taken after the value was set, so changes to the row left behind stay, and a later
        // Cancel returns to the values at this moment.
        if (menuMouseClicked(0) && state.state != 0 && state.state != before &&
            tuningRow != row) {
            tuningRow = row;
            copyOut(*r, d->copy);
        }
    }

    if (d->edit == 0) {
        if (tuningRow == headerRow) {
            tuningPromptsHeader();
            if (menuActionPressed(map, menuActionDown) || menuActionPressed(map, menuActionAccept)) {
                tuningRow = 8;
                copyOut(*r, d->copy);
            }
        } else {
            tuningPromptsChoose();
            if (menuActionPressed(map, menuActionUp)) {
                tuningRow = tuningRowMove(tuningRow, menuActionUp);
                copyOut(*r, d->copy);
            } else if (menuActionPressed(map, menuActionDown)) {
                // The bound depends on the class, so it is tested here before tuningRowMove is
                // asked for the next row.
                if (tuningRow < lastRow()) {
                    tuningRow = tuningRowMove(tuningRow, menuActionDown);
                    copyOut(*r, d->copy);
                }
            } else if (menuActionPressed(map, menuActionAccept)) {
                d->edit = 1;
                copyOut(*r, d->copy);
            } else if (menuActionPressed(map, menuActionCancel)) {
                // "back out": to the header row, with what was confirmed.
                tuningRow = headerRow;
            }
        }
    } else {
        tuningPromptsEdit("adjust", nullptr);
        const bool right = menuActionTriggered(map, menuActionRight) != 0;
        // Right wins when both directions trigger together, and the held test below gives it the
        // same priority.
        const bool left = !right && menuActionTriggered(map, menuActionLeft) != 0;
        // Worked out afresh on each pass, so letting go of the direction falls back to 1. Accept
        // and Cancel must come after this line, or their 0 would be overwritten.
        d->edit = menuActionIsDown(map, menuActionRight) ? 2 : menuActionIsDown(map, menuActionLeft) ? 3 : 1;
        if (right || left)
            stepRow(r, tuningRow, right ? 1 : -1);
        if (menuActionPressed(map, menuActionAccept)) {
            d->edit = 0;
        } else if (menuActionPressed(map, menuActionCancel)) {
            // Restores all three fields, not just the selected one, so mouse changes made to other
            // meters since the snapshot are undone as well.
            copyIn(r, d->copy);
            d->edit = 0;
        }
        inputClearMenuButtons(map, 0);
    }
    if (tuningRow != headerRow)
        tuningScreenSwallow(map);
}

void tuningEngineDraw(MenuTask* task)
{
    MenuItem* item = task ? task->item : nullptr;
    EngineData* d = dataOf(item);
    if (!d || !tuningScreenStill(item) || tuningRow < 7 || tuningRow > 10)
        return;
    const TuningRecord& r = *tuningScreenRecord(d->base.lane);
    resample(d, r);
    // The item is built at 0, 0, so the graph's corner is added here. The picture is placed half
    // its 320 by 220 size further on.
    const float gx = item->x + menuLayoutX(305.0f), gy = item->y + menuLayoutY(163.0f);
    tuningScreenDrawArt(d->textures[texGraph], gx + 160.0f, gy + 110.0f, 320.0f, 220.0f, &tuningWhite);
    const ColourRGBA curve{250, 176, 40, 255};
    float lastX = gx + 44.0f, lastY = gy + 180.0f;
    for (std::int32_t i = 1; i <= sampleCount; ++i) {
        // The 238 units of width stand for 10000 rpm, which puts samples 3.4 apart; sample 35, at
        // 5000 rpm, falls 119 from the left edge.
        const float x = gx + 44.0f + static_cast<float>(i) * 238.0f / 70.0f;
        // Screen y grows downwards, so height is subtracted from the base line. A tune stronger
        // than the default can pass 120, and the clamp stops it at 156.
        const float y = gy + 180.0f - std::clamp(static_cast<float>(d->samples[i]) * d->sampleScale, 0.0f, 156.0f);
        draw2dLine(lastX, lastY, x, y, &curve);
        lastX = x;
        lastY = y;
    }
    const std::int32_t row = tuningRow;
    char text[32];
    for (std::int32_t mrow = 8; mrow <= lastRow(); ++mrow) {
        const std::int32_t k = fieldOfRow(mrow);
        const Shown s = shownOf(k);
        const float value = tuningField(r, k) * s.scale + s.offset;
        const float low = shownLow(k), high = shownHigh(k);
        const bool selected = row == mrow;
        const float y = meterY(mrow - 8);
        // The overdrive text is not the stored value but 2 * (value - 30) + 30: 30 shows as 30.0%
        // and 40 as 50.0%. The meter itself still gets the stored value. The byte B0 is the degree
        // sign in Latin-1.
        if (mrow == 8)
            std::snprintf(text, sizeof text, "%2.1f\xB0", value);
        else if (mrow == 9)
            std::snprintf(text, sizeof text, "%1.2f:1", value);
        else
            std::snprintf(text, sizeof text, "%2.1f%%", 2.0f * (value - 30.0f) + 30.0f);
        const std::int32_t label = mrow == 8 ? texSpark : mrow == 9 ? texCompression : texOverdrive;
        tuningScreenDrawArt(d->textures[label + (selected ? 1 : 0)], menuLayoutX(meterX), menuLayoutY(y - 22.0f),
                            150.0f, 20.0f, &tuningWhite);
        menuDrawMeter(static_cast<std::int32_t>(meterX), static_cast<std::int32_t>(y), low, high, value,
                      selected ? d->edit : 0, text, selected);
        tuningScreenMeterText(tuningBlack, text);
        // Advice covers rows 8 and 9 only; the overdrive row gets no band.
        if (crewChiefAdviceShown && mrow < 10) {
            const float suggested = tuningField(crewChiefTune, k) * s.scale + s.offset;
            tuningDrawAdviceBand(menuLayoutX(meterX), menuLayoutY(y), suggested, low, high,
                                 crewChiefFactor(2), mrow == 8 ? 5.0f : 0.6f);
        }
    }
}
