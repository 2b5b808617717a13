/*
 * Edits a tune's launch revs, shift revs and gear ratios, both as a table of six rows and as
 * handles on a graph. Input goes to the shared chart code together with gearsSpec, which hands it
 * the callbacks here for stepping, dragging and placing handles. The draw reads the same tuning
 * record through the same geometry, so drag has to stay the inverse of handle. This holds for
 * tuning class 2; for the other classes the item loads other pictures, shows the header prompts
 * and draws nothing.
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

constexpr std::int32_t headerRow = 30;
constexpr std::int32_t launchField = 25, ratioField = 31;  // ratio of row r (1 to 5): field 31 + r
// That is 0.0156 units per rpm, so 5000 rpm lies 78 units above the origin. drag uses the inverse,
// 64.10256, and the two must change together.
constexpr float revsScale = 0.0001f * 156.0f;  // 10000 rpm span 156 units
// Width covered at 10000 rpm by a gear of ratio 1; a ratio of 2.5 covers 185 / 2.5 = 74 units.
constexpr float lineReach = 185.0f;

// The colours follow the handle numbers, so texRed + h is the picture of handle h. Each row then
// has a plain and a selected label: row 2 selected is 7 + 2 * 2 + 1 = 12. The order must match the
// names in tuningBuildGearsItem.
enum GearTexture {
    texGraph, texRed, texYellow, texBlue, texMagenta, texGreen, texOrange, texLabel0, texCount = texLabel0 + 12 + 1
};
constexpr std::int32_t texPanel = texCount - 1;

struct GearsData {
    ChartScreenState chart;
    Texture* textures[texCount];
};

GearsData* dataOf(const MenuItem* item)
{
    return item ? static_cast<GearsData*>(item->typeData) : nullptr;
}

std::int32_t revsFieldOf(std::int32_t row)
{
    return launchField + row;  // rows 0 to 4
}
std::int32_t ratioFieldOf(std::int32_t row)
{
    return ratioField + row;  // rows 1 to 5
}

// Axis 0 is the ratio and axis 1 the revs, as in the arrows table. A row that lacks the value is
// left alone, and only the sign of direction counts.
void step(TuningRecord* r, std::int32_t row, std::int32_t axis, float direction)
{
    if (axis == 0 && row >= 1 && row <= 5)
        tuningScreenStep(r, ratioFieldOf(row), direction > 0 ? 1 : -1);
    else if (axis == 1 && row >= 0 && row <= 4)
        tuningScreenStep(r, revsFieldOf(row), direction > 0 ? 1 : -1);
}

float originX(const MenuItem* item)
{
    return item->x + 44.0f;
}
float originY(const MenuItem* item)
{
    return item->y + 180.0f;
}
float revsY(const MenuItem* item, float revs)
{
    return originY(item) - revs * revsScale;
}
float ratioOf(const TuningRecord& r, std::int32_t gear)
{
    return tuningField(r, ratioFieldOf(gear));
}
// Where gear g's line is at the revs (a ratio of 0 would have no line: the
// far edge stands for it).
float gearX(const MenuItem* item, const TuningRecord& r, std::int32_t gear, float revs)
{
    const float ratio = ratioOf(r, gear);
    // The cap of 238 units takes over below a ratio of about 0.777 (185 / 238). With ratio 1 at
    // 5000 rpm the point is 0.5 * 185 = 92.5 units right of the origin.
    const float reach = ratio > 0.0f ? lineReach / ratio : 238.0f;
    return originX(item) + revs * 0.0001f * std::min(reach, 238.0f);
}

// Handle 0 sits on the left axis at the launch revs, handles 1 to 4 on their gear's line at its
// shift revs, and handle 5 at the top of gear 5's line, because that gear has only a ratio.
void handle(const MenuItem* item, const TuningRecord& r, std::int32_t h, float* x, float* y, float* w, float* hgt)
{
    *w = 9.0f;
    *hgt = 8.0f;
    if (h == 0) {
        *x = originX(item);
        *y = revsY(item, r.launchRevs);
        *w = 15.0f;
        *hgt = 14.0f;
    } else if (h <= 4) {
        const float revs = tuningField(r, revsFieldOf(h));
        *x = gearX(item, r, h, revs);
        *y = revsY(item, revs);
    } else {
        *x = gearX(item, r, 5, 10000.0f);
        *y = originY(item) - 156.0f;
    }
}

std::int32_t handleRow(std::int32_t h)
{
    return h;
}

void store(TuningRecord* r, std::int32_t k, float value)
{
    tuningScreenSet(r, k, value);
}

// A drag left of the origin (or onto it) has no ratio: that step is ignored
// rather than dividing by zero, so nothing that is not a number reaches the
// tune.
void drag(const MenuItem* item, TuningRecord* r, std::int32_t h, float x, float y)
{
    // dy is negative above the origin, hence the negative factor below: dy = -78 gives 5000 rpm.
    const float dx = x - originX(item), dy = y - originY(item);
    if (h == 0) {
        store(r, launchField, dy * -64.10256f);
    } else if (h <= 4) {
        if (!(dx > 0.0f))
            return;
        const float revs = dy * -64.10256f;
        store(r, revsFieldOf(h), revs);
        // This is gearX solved for the ratio, as 2.886 / 156 equals 185 / 10000. At 5000 rpm and
        // dx = 92.5 it gives 14430 / 14430 = 1. It uses the dragged revs, not the value read back
        // from the record.
        store(r, ratioFieldOf(h), revs * 2.886f / (dx * 156.0f));
    } else {
        if (!(dx > 0.0f))
            return;
        // Handle 5 stays at 10000 rpm, so the height of the drag is ignored and the ratio is just
        // 185 / dx.
        store(r, ratioFieldOf(5), lineReach / dx);
    }
}

// The first pair steps the ratio and the second the revs; arrowOn relies on that order when it
// tests arrow < 2.
constexpr ChartArrow arrows[4] = {{152.0f, 11.0f, 10.0f, 19.0f, 0, -1.0f},
                                  {221.0f, 11.0f, 10.0f, 19.0f, 0, 1.0f},
                                  {271.0f, 5.0f, 12.0f, 11.0f, 1, 1.0f},
                                  {271.0f, 16.0f, 12.0f, 11.0f, 1, -1.0f}};

// The launch row has no ratio, gear 5 no shift revs.
bool arrowOn(std::int32_t row, std::int32_t arrow)
{
    return arrow < 2 ? row > 0 : row < 5;
}

// The ten fields the rows can change: revs for rows 0 to 4, then ratios for rows 1 to 5.
constexpr std::int32_t snapshotFields[10] = {25, 26, 27, 28, 29, 32, 33, 34, 35, 36};

const ChartScreenSpec gearsSpec = {headerRow,  6,        150.0f, 176.0f,    -135.0f, 10.0f,  273.0f,
                                   snapshotFields, 10,   arrows, 4,         arrowOn, step,   6,
                                   handle,     handleRow, drag,  "ratio",   "revs"};

}  // namespace

std::int32_t tuningBuildGearsItem(MenuPage* page, std::int32_t index)
{
    auto* d = static_cast<GearsData*>(tuningScreenBuild(page, index, 305.0f, 163.0f, 19, sizeof(GearsData), -1, 0));
    if (!d)
        return index + 1;
    if (tuningClass() != 2) {
        // The fuel screen stands in this place for the other classes.
        static const char* const fuelNames[] = {"Fuel-Graph", "Fuel-Graph_red", "Fuel-Graph_yellow",
                                                "Fuel-Graph_blue", "Fuel-Graph_magenta"};
        for (std::int32_t i = 0; i < 5; ++i)
            d->textures[i] = tuningScreenLoad(fuelNames[i]);
        return index + 1;
    }
    static const char* const names[texCount] = {
        "gear-Graph", "Fuel-Graph_red", "Fuel-Graph_yellow", "Fuel-Graph_blue", "Fuel-Graph_magenta",
        "Fuel-Graph_green", "Fuel-Graph_orange", "launchRevs", "launchRevs-Selected", "gear1", "gear1-Selected",
        "gear2", "gear2-Selected", "gear3", "gear3-Selected", "gear4", "gear4-Selected", "gear5", "gear5-Selected",
        "gearChart"};
    for (std::int32_t i = 0; i < texCount; ++i)
        d->textures[i] = tuningScreenLoad(names[i]);
    return index + 1;
}

void tuningInstallGearsItem(MenuItem* item)
{
    // Without this reset, an edit or drag still marked in the item's data would carry on when the
    // screen is installed again.
    if (GearsData* d = dataOf(item)) {
        d->chart.editing = 0;
        d->chart.dragHandle = 0;
        d->chart.snapshotLane = 0;
    }
    tuningScreenTask(item, tuningGearsInput, tuningGearsDraw);
    crewChiefAdviceShown = 0;
}

void tuningReleaseGearsItem(MenuItem* item)
{
    if (GearsData* d = dataOf(item))
        tuningScreenRelease(d->textures, texCount);
}

void tuningGearsInput(MenuTask* task, MenuMaps maps)
{
    std::int32_t player;
    ActionMap* map;
    if (!tuningScreenBegin(task, maps, &player, &map))
        return;
    if (tuningClass() != 2) {
        tuningPromptsHeader();
        return;
    }
    chartScreenInput(gearsSpec, &dataOf(task->item)->chart, task->item, map, player);
}

void tuningGearsDraw(MenuTask* task)
{
    MenuItem* item = task ? task->item : nullptr;
    GearsData* d = dataOf(item);
    if (!d || !tuningScreenStill(item) || tuningRow < 30 || tuningRow > 36 || tuningClass() != 2)
        return;
    const TuningRecord& r = *tuningScreenRecord(d->chart.base.lane);
    // This is -1 on the header, so no row or handle is picked out there; tuning row 33 gives 2,
    // the row of gear 2.
    const std::int32_t selected = tuningRow - headerRow - 1;
    const float ax = chartAnchorX(gearsSpec), ay = chartAnchorY(gearsSpec);
    char text[32];

    tuningScreenDrawArt(d->textures[texPanel], ax + 143.0f, ay + 82.0f, 280.0f, 164.0f,
                        selected >= 0 ? &tuningWhite : &tuningGrey);
    Texture* arrow = spriteSlotTexture(menuSlotMeterArrow);
    for (std::int32_t row = 0; row < 6; ++row) {
        const float y0 = chartRowTop(gearsSpec, row);
        const bool on = row == selected;
        if (on && d->chart.editing)
            draw2dRectFill(ax + 7.0f, y0, 273.0f, 24.0f, &tuningBlack);
        tuningScreenDrawArt(d->textures[texLabel0 + 2 * row + (on ? 1 : 0)], ax + 50.0f, y0 + 12.0f, 80.0f, 17.0f,
                            &tuningWhite);
        const ColourRGBA& c = on ? tuningWhite : tuningGrey;
        if (row >= 1) {
            std::snprintf(text, sizeof text, "%1.3f : 1", ratioOf(r, row));
            tuningScreenTextRight(ax + 213.0f, y0 + 3.0f, 0.7f, c, text);
        }
        if (row <= 4) {
            std::snprintf(text, sizeof text, "%1.0f", tuningField(r, revsFieldOf(row)));
            tuningScreenTextRight(ax + 263.0f, y0 + 3.0f, 0.7f, c, text);
        }
        for (std::int32_t a = 0; a < 4; ++a) {
            if (!arrowOn(row, a))
                continue;
            const ChartArrow& ar = arrows[a];
            // One picture serves all four arrows: the ratio pair stays level and is mirrored for
            // the step down, the revs pair is turned a quarter either way.
            const float angle = ar.axis == 0 ? 0.0f : (ar.direction > 0.0f ? -90.0f : 90.0f);
            const bool mirrored = ar.axis == 0 && ar.direction < 0.0f;
            spriteDrawRotated(arrow, static_cast<std::int32_t>(ax + ar.cx), static_cast<std::int32_t>(y0 + ar.cy), 0.0f,
                              static_cast<std::int32_t>(ar.width), static_cast<std::int32_t>(ar.height), angle,
                              mirrored ? 1.0f : 0.0f, 0.0f, mirrored ? 0.0f : 1.0f, 1.0f, &c);
        }
    }

    tuningScreenDrawArt(d->textures[texGraph], item->x + 160.0f, item->y + 110.0f, 320.0f, 220.0f, &tuningWhite);
    const ColourRGBA lines[5] = {
        {230, 50, 40, 255}, {240, 210, 40, 255}, {40, 210, 230, 255}, {60, 200, 70, 255}, {245, 140, 30, 255}};
    for (std::int32_t g = 1; g <= 5; ++g)
        draw2dLine(originX(item), originY(item), gearX(item, r, g, 10000.0f), originY(item) - 156.0f, &lines[g - 1]);
    for (std::int32_t h = 0; h < 6; ++h) {
        float x, y, w, hgt;
        handle(item, r, h, &x, &y, &w, &hgt);
        tuningScreenDrawArt(d->textures[texRed + h], x, y, w, hgt, h == selected ? &tuningWhite : &tuningGrey);
    }
    if (crewChiefAdviceShown && selected >= 0) {
        const TuningRecord& s = crewChiefTune;
        float x, y, w, hgt;
        // Running the crew chief's tune through handle puts the glow where the selected handle
        // would be if the player had that tune. Its side grows with the factor: 0.5 gives 8 + 7 =
        // 15 units.
        handle(item, s, selected, &x, &y, &w, &hgt);
        const float side = 8.0f + 14.0f * crewChiefFactor(5);
        tuningScreenDrawArt(tuningScreenGlowTexture(1), x, y, side, side, &tuningAdviceGlow);
    }
}
