/*
 * Runs the fuel flow screen, where four points of time and percentage form a curve that can be
 * changed by steps or by dragging. The shared chart code does the input handling, and fuelSpec
 * supplies the layout and callbacks that fit it to this record. Steps and drags both end in the
 * four fuelTime and fuelPercent functions, which move one point and push its neighbours as far as
 * needed to keep the curve valid. Drawing reads the record directly and uses the same graph
 * mapping as the drag handles, so the markers and their mouse areas stay together.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/draw2d/sprites.h"
#include "tuning/screens/chart_screen.h"
#include "tuning/tuning_limits.h"
#include "tuning/tuning_subscreen.h"
#include "tuning/screens/tuning_screens.h"

namespace {

constexpr std::int32_t headerRow = 11;
constexpr std::int32_t percentField = 16, timeField = 20;
// Times are in milliseconds. Going from one point to the next, the percentage may drop by at most
// fallLimit.
constexpr float percentFloor = 40.0f, percentCeiling = 100.0f, timeCeiling = 5000.0f, fallLimit = 5.0f;

// The order carries meaning: point i uses texRed + i, and row i uses texLabel0 + 2 * i, plus 1
// when selected.
enum FuelTexture {
    texGraph, texRed, texYellow, texBlue, texMagenta, texLabel0, texLabel0Selected, texLabel1, texLabel1Selected,
    texLabel2, texLabel2Selected, texLabel3, texLabel3Selected, texChart, texCount
};

struct FuelData {
    ChartScreenState chart;
    Texture* textures[texCount];
};

FuelData* dataOf(const MenuItem* item)
{
    return item ? static_cast<FuelData*>(item->typeData) : nullptr;
}

float* percents(TuningRecord* r)
{
    return r->fuelFlowPercent;
}
float* times(TuningRecord* r)
{
    return r->fuelFlowTime;
}

// The percentage and the time steps of the class (one for all points).
float percentStep()
{
    return tuningLimitStep(percentField + 3);
}
float timeStep()
{
    return tuningLimitStep(timeField + 3);
}

// Axis 0 is time and any other axis is percentage. Only the sign of direction counts, because the
// four functions take a positive step and have the direction built in.
void step(TuningRecord* r, std::int32_t point, std::int32_t axis, float direction)
{
    if (axis == 0) {
        if (direction > 0.0f)
            fuelTimeRaise(times(r), point, timeStep());
        else
            fuelTimeLower(times(r), point, timeStep());
    } else if (direction > 0.0f) {
        fuelPercentRaise(percents(r), point, percentStep());
    } else {
        fuelPercentLower(percents(r), point, percentStep());
    }
}

// The 5000 ms range covers 238 units, so 2500 ms lies 119 right of the graph's origin at x + 44.
float graphX(const MenuItem* item, float time)
{
    return item->x + 44.0f + time * 0.0002f * 238.0f;
}
// 100 percent is 156 units above the base line at y + 180, and 50 percent is 78 above it.
float graphY(const MenuItem* item, float percent)
{
    return item->y + 180.0f - percent * 0.01f * 156.0f;
}

// Gives the mouse area of a point. The 19 by 18 size is the one its marker is drawn with in
// tuningFuelDraw.
void handle(const MenuItem* item, const TuningRecord& r, std::int32_t h, float* x, float* y, float* w, float* hgt)
{
    *x = graphX(item, r.fuelFlowTime[h]);
    *y = graphY(item, r.fuelFlowPercent[h]);
    *w = 19.0f;
    *hgt = 18.0f;
}

std::int32_t handleRow(std::int32_t h)
{
    return h;
}

void drag(const MenuItem* item, TuningRecord* r, std::int32_t h, float x, float y)
{
    // These two lines invert graphX and graphY: 21.008404 is 5000 / 238 and 0.64102566 is 100 /
    // 156. A change to either mapping has to be made in both places. Moving 10 units right adds
    // about 210 ms.
    const float time = (x - item->x - 44.0f) * 21.008404f;
    const float percent = (y - item->y - 180.0f) * -0.64102566f;
    float* t = times(r);
    float* p = percents(r);
    // The new value is set through the rule of its direction, as a step of
    // the difference; a value that is not a number moves nothing.
    if (std::isfinite(time) && time != t[h]) {
        if (time < t[h])
            fuelTimeLower(t, h, t[h] - time);
        else
            fuelTimeRaise(t, h, time - t[h]);
    }
    if (std::isfinite(percent) && percent != p[h]) {
        if (percent < p[h])
            fuelPercentLower(p, h, p[h] - percent);
        else
            fuelPercentRaise(p, h, percent - p[h]);
    }
}

// Centre x, centre y, width, height, axis and direction. The two time arrows must stay first,
// since arrowOn tells the axes apart by index.
constexpr ChartArrow arrows[4] = {{166.0f, 11.0f, 10.0f, 19.0f, 0, -1.0f},
                                  {224.0f, 11.0f, 10.0f, 19.0f, 0, 1.0f},
                                  {278.0f, 5.0f, 12.0f, 11.0f, 1, 1.0f},
                                  {278.0f, 16.0f, 12.0f, 11.0f, 1, -1.0f}};

// Point 0's time and point 3's percentage are fixed.
bool arrowOn(std::int32_t row, std::int32_t arrow)
{
    return arrow < 2 ? row > 0 : row < 3;
}

// Fields 16 to 19 are the percentages and 20 to 23 the times. A moved point can push its
// neighbours, so undoing an edit takes the whole curve and not one point.
constexpr std::int32_t snapshotFields[10] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25};

const ChartScreenSpec fuelSpec = {headerRow, 4,       16.0f, 154.0f,  0.0f,      34.0f,     280.0f,
                                  snapshotFields, 10, arrows, 4,  arrowOn, step,  4,
                                  handle,    handleRow, drag, "time", "percent"};

}  // namespace

// Moves point i earlier and drags earlier points down with it, so times never run backwards.
// Lowering point 2 of 0, 1000, 1500, 3000 by 700 gives 800, which pulls point 1 along: 0, 800,
// 800, 3000.
void fuelTimeLower(float t[4], std::int32_t i, float step)
{
    i = std::clamp(i, 0, 3);
    t[i] -= step;
    // Done after the subtraction, so lowering point 0 has no effect on it.
    t[0] = 0.0f;
    for (std::int32_t j = i; j >= 0;) {
        const float before = j > 0 ? t[j - 1] : 0.0f;
        // Written as a negated comparison so that a value that is not a number ends the loop.
        if (!(t[j] < before))
            break;
        if (t[j] < 0.0f) {
            t[j] = 0.0f;
            // Tests the same point again with its corrected value, so that zero, and not the
            // negative time, is passed on to the neighbour.
            continue;
        }
        t[j - 1] = t[j];
        --j;
    }
}

// The mirror of fuelTimeLower: later points are pushed up. Raising point 1 of 0, 1000, 1500, 3000
// by 1000 gives 0, 2000, 2000, 3000.
void fuelTimeRaise(float t[4], std::int32_t i, float step)
{
    i = std::clamp(i, 0, 3);
    t[i] += step;
    t[0] = 0.0f;
    for (std::int32_t j = i; j <= 3;) {
        // The last point is compared with the ceiling. It can only fail by exceeding it, and is
        // then capped and passes on the next test, so t[4] is never written.
        const float after = j < 3 ? t[j + 1] : timeCeiling;
        if (!(t[j] > after))
            break;
        if (t[j] > timeCeiling) {
            t[j] = timeCeiling;
            continue;
        }
        t[j + 1] = t[j];
        ++j;
    }
}

// Raises point i, then lifts later points that would lie more than 5 below their predecessor.
// Raising point 0 of 60, 62, 80, 100 by 10 gives 70, and point 1 follows to 65: 70, 65, 80, 100.
void fuelPercentRaise(float p[4], std::int32_t i, float step)
{
    i = std::clamp(i, 0, 3);
    p[i] = std::min(p[i] + step, percentCeiling);
    // The final point is held at 100, whichever point was moved.
    p[3] = percentCeiling;
    for (std::int32_t j = i; j <= 3;) {
        const float after = j < 3 ? p[j + 1] : percentCeiling;
        if (!(after + fallLimit < p[j]))
            break;
        if (p[j] > percentCeiling) {
            p[j] = percentCeiling;
            continue;
        }
        p[j + 1] = p[j] - fallLimit;
        ++j;
    }
}

// Lowers point i, then pulls down earlier points that would be more than 5 above their successor.
// Lowering point 1 of 80, 70, 75, 100 by 10 gives 60, and point 0 follows to 65. Later points need
// no check, since a lower point only makes the drop after it smaller.
void fuelPercentLower(float p[4], std::int32_t i, float step)
{
    i = std::clamp(i, 0, 3);
    p[i] -= step;
    p[3] = percentCeiling;
    p[i] = std::max(p[i], percentFloor);
    for (std::int32_t j = i; j >= 0;) {
        // Point 0 has no predecessor; the 0 used in its place makes the test fail, which ends the
        // loop before p[-1] could be written.
        const float before = j > 0 ? p[j - 1] : 0.0f;
        if (!(before - fallLimit > p[j]))
            break;
        if (p[j] < percentFloor) {
            p[j] = percentFloor;
            continue;
        }
        p[j - 1] = p[j] + fallLimit;
        --j;
    }
}

std::int32_t tuningBuildFuelItem(MenuPage* page, std::int32_t index)
{
    // The item sits at the graph's corner, so graphX, graphY and drag work from item->x and
    // item->y directly.
    auto* d = static_cast<FuelData*>(tuningScreenBuild(page, index, 305.0f, 163.0f, 24, sizeof(FuelData), -1, 0));
    if (!d)
        return index + 1;
    // Must list the names in the order of FuelTexture, because the loop below pairs them by index.
    static const char* const names[texCount] = {
        "Fuel-Graph", "Fuel-Graph_red", "Fuel-Graph_yellow", "Fuel-Graph_blue", "Fuel-Graph_magenta",
        "FuelInitialFuelFlow", "FuelInitialFuelFlow-selecte", "FuelFuelFlow1", "FuelFuelFlow1-selected",
        "FuelFuelFlow2", "FuelFuelFlow2-selected", "FuelFinalFuelFlow", "FuelFinalFuelFlow-selected", "FuelChart"};
    for (std::int32_t i = 0; i < texCount; ++i)
        d->textures[i] = tuningScreenLoad(names[i]);
    return index + 1;
}

void tuningInstallFuelItem(MenuItem* item)
{
    if (FuelData* d = dataOf(item)) {
        d->chart.editing = 0;
        d->chart.dragHandle = 0;
        d->chart.snapshotLane = 0;
    }
    tuningScreenTask(item, tuningFuelInput, tuningFuelDraw);
    crewChiefAdviceShown = 0;
}

void tuningReleaseFuelItem(MenuItem* item)
{
    if (FuelData* d = dataOf(item))
        tuningScreenRelease(d->textures, texCount);
}

void tuningFuelInput(MenuTask* task, MenuMaps maps)
{
    std::int32_t player;
    ActionMap* map;
    if (!tuningScreenBegin(task, maps, &player, &map))
        return;
    // Class 2 takes no input on this screen.
    if (tuningClass() == 2)
        return;
    chartScreenInput(fuelSpec, &dataOf(task->item)->chart, task->item, map, player);
}

void tuningFuelDraw(MenuTask* task)
{
    MenuItem* item = task ? task->item : nullptr;
    FuelData* d = dataOf(item);
    if (!d || !tuningScreenStill(item) || tuningRow < 11 || tuningRow > 15)
        return;
    const TuningRecord& r = *tuningScreenRecord(d->chart.base.lane);
    // The header row gives -1, which means no point is selected; rows 12 to 15 give points 0 to 3.
    const std::int32_t selected = tuningRow - headerRow - 1;
    const float ax = chartAnchorX(fuelSpec), ay = chartAnchorY(fuelSpec);
    char text[32];

    tuningScreenDrawArt(d->textures[texChart], ax + 147.0f, ay + 82.0f, 280.0f, 140.0f,
                        selected >= 0 ? &tuningWhite : &tuningGrey);
    const ColourRGBA yellowArrow{255, 230, 0, 255}, redArrow{230, 40, 30, 255};
    Texture* arrow = spriteSlotTexture(menuSlotMeterArrow);
    for (std::int32_t row = 0; row < 4; ++row) {
        const float y0 = chartRowTop(fuelSpec, row);
        const bool on = row == selected;
        // Painted before the label and numbers so that they stay visible on top of the bar.
        if (on && d->chart.editing)
            draw2dRectFill(ax + 7.0f, y0, 280.0f, 24.0f, &tuningBlack);
        tuningScreenDrawArt(d->textures[texLabel0 + 2 * row + (on ? 1 : 0)], ax + 80.0f, y0 + 12.0f, 110.0f, 17.0f,
                            &tuningWhite);
        tuningScreenDrawArt(d->textures[texRed + row], ax + 18.0f, y0 + 12.0f, 10.0f, 10.0f, &tuningWhite);
        const ColourRGBA& c = on ? tuningWhite : tuningGrey;
        std::snprintf(text, sizeof text, "%1.3fs", r.fuelFlowTime[row] * 0.001f);
        tuningScreenTextRight(ax + 219.0f, y0 + 3.0f, 0.7f, c, text);
        std::snprintf(text, sizeof text, "%3.0f%%", r.fuelFlowPercent[row]);
        tuningScreenTextRight(ax + 271.0f, y0 + 3.0f, 0.7f, c, text);
        for (std::int32_t a = 0; a < 4; ++a) {
            if (!arrowOn(row, a))
                continue;
            const ChartArrow& ar = arrows[a];
            const float cx = ax + ar.cx, cy = y0 + ar.cy;
            const bool over = tuningMouseIn(cx - ar.width * 0.5f, cy - ar.height * 0.5f, ar.width, ar.height);
            // Controls are numbered from 1, four to a row: row 2, arrow 3 is 12. The arrow turns
            // red only while the mouse is held over the one recorded as the active control.
            const bool pressed = over && menuMouseDown(0) && d->chart.arrows.control == 1 + row * 4 + a;
            const ColourRGBA& ac = pressed ? redArrow : over ? yellowArrow : c;
            // One arrow picture serves all four directions. Percentage arrows are turned a quarter
            // either way, while the left time arrow is mirrored by a negative width that swaps its
            // horizontal texture coordinates.
            const float angle = ar.axis == 0 ? 0.0f : (ar.direction > 0.0f ? -90.0f : 90.0f);
            const float w = ar.axis == 0 ? ar.direction * ar.width : ar.width;
            spriteDrawRotated(arrow, static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), 0.0f,
                              static_cast<std::int32_t>(std::fabs(w)), static_cast<std::int32_t>(ar.height), angle,
                              w < 0.0f ? 1.0f : 0.0f, 0.0f, w < 0.0f ? 0.0f : 1.0f, 1.0f, &ac);
        }
    }

    tuningScreenDrawArt(d->textures[texGraph], item->x + 160.0f, item->y + 110.0f, 320.0f, 220.0f, &tuningWhite);
    const ColourRGBA lines[3] = {{150, 150, 40, 255}, {40, 160, 160, 255}, {150, 60, 170, 255}};
    const float base = item->y + 180.0f;
    for (std::int32_t i = 0; i < 3; ++i) {
        const float x0 = graphX(item, r.fuelFlowTime[i]), y0 = graphY(item, r.fuelFlowPercent[i]);
        const float x1 = graphX(item, r.fuelFlowTime[i + 1]), y1 = graphY(item, r.fuelFlowPercent[i + 1]);
        draw2dLine(x0, y0, x1, y1, &lines[i]);
        // Drops a line from the segment's right end to the base, closing off its time span in the
        // same colour.
        draw2dLine(x1, y1, x1, base, &lines[i]);
    }
    for (std::int32_t i = 0; i < 4; ++i) {
        tuningScreenDrawArt(d->textures[texRed + i], graphX(item, r.fuelFlowTime[i]),
                            graphY(item, r.fuelFlowPercent[i]), 19.0f, 18.0f, i == selected ? &tuningWhite : &tuningGrey);
    }
    // The selection test also guards the array reads below, as the header row's -1 is not a valid
    // index.
    if (crewChiefAdviceShown && selected >= 0) {
        const float a = crewChiefFactor(4);
        // The glow shrinks to 20 by 20 as the factor reaches 1. At 0 it is 115.2 by 66.8, which is
        // 1000 ms and 15 percent to each side at the graph's scale, plus the 20.
        tuningScreenDrawArt(tuningScreenGlowTexture(1), graphX(item, crewChiefTune.fuelFlowTime[selected]),
                            graphY(item, crewChiefTune.fuelFlowPercent[selected]),
                            20.0f + 2.0f * 1000.0f * (1.0f - a) * 0.0476f, 20.0f + 2.0f * 15.0f * (1.0f - a) * 1.56f,
                            &tuningAdviceGlow);
    }
}
