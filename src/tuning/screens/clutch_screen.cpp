/*
 * Builds, installs, runs, draws and releases the clutch sub-screen. Row 0 is the header, rows 1 to
 * 3 are the clutch stages and rows 4 and up are meters; class 2 has no stage rows but gains row 6
 * for anti-squat. Each input frame validates the row, lets the mouse act on stages, chart points
 * and meters, then gives the pad to either choosing or editing. Changes go straight into the
 * lane's TuningRecord, and a copy of nine fields taken beforehand is what cancel restores. Drawing
 * reads the lane and edit state that input left in ClutchData.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/input/action_map.h"
#include "kit/draw2d/sprites.h"
#include "objects/level.h"
#include "tuning/screens/screen_common.h"
#include "tuning/tuning_limits.h"
#include "tuning/tuning_subscreen.h"
#include "tuning/screens/tuning_screens.h"

namespace {

constexpr std::int32_t firstRow = 0;
constexpr std::int32_t clutchView = 10;
// timeField and lockField are the first of three consecutive fields, one per stage: stage index 1
// uses fields 5 and 8.
constexpr std::int32_t primaryField = 2, secondaryField = 3, timeField = 4, lockField = 7, antiSquatField = 24;
// The eight clutch fields (offsets 8 to 36) and anti-squat, as copied.
constexpr std::int32_t copiedFields[] = {2, 3, 4, 5, 6, 7, 8, 9, 24};
// Must equal the number of entries in copiedFields, since it sizes editCopy and bounds both copy
// loops.
constexpr std::int32_t copiedCount = 9;

// The order is relied on: the build fills the slots by running index, the points use texRed +
// stage, and each selected picture directly follows its plain one. Stage index 1 when selected is
// texStage1 + 2 + 1, which is texStage2Selected.
enum ClutchTexture {
    texGraph, texRed, texYellow, texBlue, texPrimary, texPrimarySelected, texSecondary, texSecondarySelected,
    texStage1, texStage1Selected, texStage2, texStage2Selected, texFinal, texFinalSelected, texChart,
    texCount
};
// Class 2 keeps anti-squat in the first stage slots.
constexpr std::int32_t texAntiSquat = texStage1, texAntiSquatSelected = texStage1Selected;

// The item's type data, shared by the input and draw tasks.
struct ClutchData {
    TuningScreenBase base;
    std::int32_t edit;  // 0 choosing, 1 editing, 2 and 3 with right or left held
    std::int32_t copyTaken;  // the lane + 1 whose fields the copies hold; 0 none yet
    // Holds values in the order of copiedFields, not by field number.
    float editCopy[copiedCount];
    TuningArrowHold arrows;
    // One state per meter row, indexed by row - 4.
    MenuAdjustState meters[3];
    std::int32_t dragPoint;  // stage + 1, 0 none
    // Mouse position less the point's centre at the moment of the grab.
    float grabX, grabY;
    Texture* textures[texCount];
};

ClutchData* dataOf(const MenuItem* item)
{
    return item ? static_cast<ClutchData*>(item->typeData) : nullptr;
}

// Decides the row layout throughout: true gives rows 1 to 5, false gives rows 4 to 6 after the
// header.
bool stages()
{
    return tuningClass() != 2;
}

void copyOut(const TuningRecord& r, float* out)
{
    for (std::int32_t i = 0; i < copiedCount; ++i)
        out[i] = tuningField(r, copiedFields[i]);
}

void copyIn(TuningRecord* r, const float* in)
{
    for (std::int32_t i = 0; i < copiedCount; ++i)
        tuningScreenSet(r, copiedFields[i], in[i]);
}

// Loads all three stages at once because the chain helpers work on whole arrays: moving one stage
// may move its neighbours.
void timesOf(const TuningRecord& r, float t[3], float p[3])
{
    for (std::int32_t i = 0; i < 3; ++i) {
        t[i] = tuningField(r, timeField + i);
        p[i] = tuningField(r, lockField + i);
    }
}

void storeStages(TuningRecord* r, const float t[3], const float p[3])
{
    for (std::int32_t i = 0; i < 3; ++i) {
        tuningField(*r, timeField + i) = t[i];
        tuningField(*r, lockField + i) = p[i];
    }
    // Set after the loop so that the final percent ends at its high limit whatever p[2] held.
    r->clutchFinalPercent = tuningLimitHigh(lockField + 2);
}

// Stage time i moved by the given steps through the chain rules.
void stepTime(TuningRecord* r, std::int32_t i, float steps)
{
    float t[3], p[3];
    timesOf(*r, t, p);
    // Just the sign of steps counts; the size of the move is one step of the limits.
    if (steps < 0.0f) {
        clutchTimeStepDown(t, i, tuningClass());
    } else {
        // Upwards, the stage is moved first and the chain helper then settles the array, whereas
        // clutchTimeStepDown is given the index and does both.
        t[i] += tuningLimitStep(timeField + i);
        clutchTimesLower(t, tuningClass());
    }
    storeStages(r, t, p);
}

void stepLock(TuningRecord* r, std::int32_t i, float steps)
{
    // The final stage's lock is fixed, so up or down on row 3 ends here without a change.
    if (i > 1)
        return;
    float t[3], p[3];
    timesOf(*r, t, p);
    if (steps < 0.0f)
        clutchLockStepDown(p, i, tuningClass());
    else
        clutchLockStepUp(p, i, tuningClass());
    storeStages(r, t, p);
}

// The layout: the stage panel's anchor, the rows, the arrows.
constexpr float anchorX = 16.0f, anchorY = 154.0f;
float panelX()
{
    return menuLayoutX(anchorX);
}
float panelY()
{
    return menuLayoutY(anchorY);
}
float rowTop(std::int32_t stage)
{
    // Rows are 24 pixels apart: stage index 2 starts 34 + 48 = 82 pixels below the panel's anchor.
    return panelY() + 34.0f + 24.0f * static_cast<float>(stage);
}

// The meter of a weight or anti-squat row (layout point).
void meterAt(std::int32_t row, float* x, float* y)
{
    *x = 110.0f;
    // With stages the two meters sit at 330 and 390, below the stage panel. In class 2 rows 4, 5
    // and 6 sit at 230, 295 and 360.
    if (stages())
        *y = row == 4 ? 330.0f : 390.0f;
    else
        *y = 230.0f + 65.0f * static_cast<float>(row - 4);
}

std::int32_t meterField(std::int32_t row)
{
    return row == 4 ? primaryField : row == 5 ? secondaryField : antiSquatField;
}

// Chart points: stage time and lock to screen pixels and back.
float pointX(const MenuItem* item, float time)
{
    // The chart's origin is 44 right of and 180 below the item's corner, and the final stage's
    // high time limit spans 238 pixels. Half that limit lands at 44 + 119 = 163. dragStages holds
    // the inverse, so the constants must change together.
    return item->x + 44.0f + time * 238.0f / tuningLimitHigh(timeField + 2);
}
float pointY(const MenuItem* item, float lock)
{
    // Screen y grows downwards, so lock is subtracted: zero lies on the baseline at 180 and the
    // high limit at 24.
    return item->y + 180.0f - lock * 156.0f / tuningLimitHigh(lockField + 2);
}

void clampRow()
{
    // Pulls the focus off rows the class does not have: row 6 becomes 5 with stages, and row 2
    // becomes 4 in class 2.
    if (stages()) {
        if (tuningRow > 5)
            tuningRow = 5;
    } else if (tuningRow >= 1 && tuningRow <= 3) {
        tuningRow = 4;
    } else if (tuningRow > 6) {
        tuningRow = 0;
    }
}

void beginEdit(ClutchData* d, const TuningRecord& r)
{
    d->edit = 1;
    // All nine fields are copied, not just the row's own, because a stage step can change the
    // other stages and cancel has to undo those as well.
    copyOut(r, d->editCopy);
}

void selectRow(ClutchData* d, const TuningRecord& r, std::int32_t row)
{
    // Compared before tuningRow is overwritten. Moving to another row during an edit takes a new
    // copy, which keeps what was changed on the row before; clicking the same row again keeps the
    // old copy.
    if (tuningRow != row || d->edit == 0)
        beginEdit(d, r);
    tuningRow = row;
}

void mouseStages(MenuItem* item, ClutchData* d, TuningRecord* r)
{
    const float x = panelX();
    for (std::int32_t s = 0; s < 3; ++s) {
        const float y0 = rowTop(s);
        const bool clicked = menuMouseClicked(0);
        // Handled before the arrows, so a click on a time arrow takes the cancel copy before the
        // value moves.
        if (clicked && tuningMouseIn(x + 7.0f, y0, 273.0f, 24.0f))
            selectRow(d, *r, s + 1);
        struct Arrow {
            float cx, cy, w, h;
            bool time;
            float steps;
        };
        // Centres are offsets from the row's top-left corner and match those tuningClutchDraw uses
        // for the arrow pictures; move both together or the clicks miss the art.
        const Arrow arrows[4] = {{166.0f, 11.0f, 10.0f, 19.0f, true, -1.0f},
                                 {224.0f, 11.0f, 10.0f, 19.0f, true, 1.0f},
                                 {278.0f, 5.0f, 12.0f, 11.0f, false, 1.0f},
                                 {278.0f, 16.0f, 12.0f, 11.0f, false, -1.0f}};
        for (std::int32_t a = 0; a < 4; ++a) {
            const Arrow& arrow = arrows[a];
            // The final stage shows no lock arrows, so none can be hit.
            if (!arrow.time && s == 2)
                continue;
            const float ax = x + arrow.cx - arrow.w * 0.5f, ay = y0 + arrow.cy - arrow.h * 0.5f;
            const bool over = tuningMouseIn(ax, ay, arrow.w, arrow.h);
            // Ids start at 1 and leave four per stage: stage index 2 with arrow 1 is 1 + 8 + 1 =
            // 10.
            if (!tuningArrowFires(&d->arrows, 1 + s * 4 + a, over))
                continue;
            // A tick for the click itself, none for the repeats of a held arrow.
            if (menuMouseClicked(0))
                menuPlayTick();
            if (arrow.time)
                stepTime(r, s, arrow.steps);
            else
                stepLock(r, s, arrow.steps);
        }
    }
    (void)item;
}

void dragStages(MenuItem* item, ClutchData* d, TuningRecord* r)
{
    if (!menuMouseDown(0)) {
        d->dragPoint = 0;
        return;
    }
    float t[3], p[3];
    // Read after mouseStages has run, so a step made by an arrow this frame is not overwritten by
    // the store at the end.
    timesOf(*r, t, p);
    if (menuMouseClicked(0)) {
        // From the final stage back, so that the later stage is picked where points overlap. The
        // hit box has the 19 by 18 size of the drawn point.
        for (std::int32_t s = 2; s >= 0; --s) {
            const float px = pointX(item, t[s]), py = pointY(item, p[s]);
            if (tuningMouseIn(px - 9.5f, py - 9.0f, 19.0f, 18.0f)) {
                selectRow(d, *r, s + 1);
                d->dragPoint = s + 1;
                d->grabX = menuMouseX() - px;
                d->grabY = menuMouseY() - py;
                menuPlayTick();
                break;
            }
        }
    }
    if (d->dragPoint == 0)
        return;
    const std::int32_t s = d->dragPoint - 1;
    // Undoes pointX and pointY after taking off the grab offset. A point 119 pixels right of the
    // origin gives half the high time limit, and one 78 pixels above the baseline half the high
    // lock.
    const float time = (menuMouseX() - d->grabX - item->x - 44.0f) * tuningLimitHigh(timeField + 2) / 238.0f;
    const float lock = (menuMouseY() - d->grabY - item->y - 180.0f) * tuningLimitHigh(lockField + 2) / -156.0f;
    // The finite test is needed besides the comparison: a NaN differs from every number and would
    // otherwise reach the record.
    if (std::isfinite(time) && time != t[s]) {
        const bool grew = time > t[s];
        t[s] = time;
        // The direction picks the helper that settles the other times: the one stepTime uses after
        // a rise, or its counterpart after a fall.
        if (grew)
            clutchTimesLower(t, tuningClass());
        else
            clutchTimesRaise(t, tuningClass());
    }
    if (s < 2 && std::isfinite(lock) && lock != p[s]) {
        // Set through the step rules, so the chain follows.
        const float step = tuningLimitStep(lockField + s);
        // The lock is placed one step short of the target and the step helper makes the last move.
        // With a step of 1 and a target of 60, a rise starts from 59 and a fall from 61.
        if (lock > p[s]) {
            p[s] = lock - step;
            clutchLockStepUp(p, s, tuningClass());
        } else {
            p[s] = lock + step;
            clutchLockStepDown(p, s, tuningClass());
        }
    }
    storeStages(r, t, p);
}

void mouseMeters(ClutchData* d, TuningRecord* r)
{
    const std::int32_t last = stages() ? 5 : 6;
    for (std::int32_t row = 4; row <= last; ++row) {
        float x, y;
        meterAt(row, &x, &y);
        const std::int32_t k = meterField(row);
        MenuAdjustState& state = d->meters[row - 4];
        // Saved before menuAdjustValue can change it; the comparison below needs the old state to
        // notice a meter that was grabbed this frame.
        const std::int32_t before = state.state;
        float value = tuningField(*r, k);
        menuAdjustValue(x, y, tuningLimitLow(k), tuningLimitHigh(k), &value, tuningLimitStep(k), &state, row, 1.0f,
                        0.0f);
        tuningScreenSet(r, k, value);
        // The click must have changed this meter's state to a non-zero one, so a click elsewhere
        // does not move the focus here.
        if (menuMouseClicked(0) && state.state != 0 && state.state != before && tuningRow != row)
            selectRow(d, *r, row);
    }
}

void padChoosing(ClutchData* d, ActionMap* map, TuningRecord* r)
{
    // Class 2 enters at row 4, passing over the stage rows it lacks.
    const std::int32_t firstStageRow = stages() ? 1 : 4;
    const std::int32_t lastRow = stages() ? 5 : 6;
    if (tuningRow == 0) {
        tuningPromptsHeader();
        if (menuActionPressed(map, menuActionDown) || menuActionPressed(map, menuActionAccept)) {
            tuningRow = firstStageRow;
            menuPlayTick();
        }
        // The header takes no up, cancel or edit, so the handling below can assume a value row.
        return;
    }
    tuningPromptsChoose();
    if (menuActionPressed(map, menuActionUp)) {
        std::int32_t next = tuningRowMove(tuningRow, menuActionUp);
        // Anything above the first value row means the header. In class 2 a move from row 4 to 3
        // must not stop on a stage row.
        if (next < firstStageRow)
            next = 0;
        tuningRow = next;
    } else if (menuActionPressed(map, menuActionDown)) {
        tuningRow = std::min<std::int32_t>(tuningRowMove(tuningRow, menuActionDown), lastRow);
    } else if (menuActionPressed(map, menuActionAccept)) {
        // Editing starts with the next frame's input; this one just takes the copy.
        beginEdit(d, *r);
    } else if (menuActionPressed(map, menuActionCancel)) {
        // "back out": to the header row, with what was confirmed.
        tuningRow = 0;
    }
}

void padEditing(ClutchData* d, ActionMap* map, TuningRecord* r)
{
    const std::int32_t row = tuningRow;
    const bool right = menuActionTriggered(map, menuActionRight) != 0;
    const bool left = !right && menuActionTriggered(map, menuActionLeft) != 0;
    // Steps come from the triggered state, but this follows the held state, so the meter can show
    // a held direction between repeats. It also sets edit to non-zero each frame, so accept and
    // cancel must come after it.
    d->edit = menuActionIsDown(map, menuActionRight) ? 2 : menuActionIsDown(map, menuActionLeft) ? 3 : 1;
    if (row >= 1 && row <= 3) {
        tuningPromptsEdit("time", "percent");
        // Time and lock are tested separately, so a frame with right and up steps both.
        if (right || left)
            stepTime(r, row - 1, right ? 1.0f : -1.0f);
        if (menuActionTriggered(map, menuActionUp))
            stepLock(r, row - 1, 1.0f);
        else if (menuActionTriggered(map, menuActionDown))
            stepLock(r, row - 1, -1.0f);
    } else {
        tuningPromptsEdit("adjust", nullptr);
        if (right || left)
            tuningScreenStep(r, meterField(row), right ? 1 : -1);
    }
    if (menuActionPressed(map, menuActionAccept)) {
        d->edit = 0;
    } else if (menuActionPressed(map, menuActionCancel)) {
        // Puts back all nine fields as they were when the edit began, including stages moved by
        // the chain.
        copyIn(r, d->editCopy);
        d->edit = 0;
    }
    // Last, because every test above reads these buttons.
    inputClearMenuButtons(map, 0);
}

}  // namespace

std::int32_t tuningBuildClutchItem(MenuPage* page, std::int32_t index)
{
    auto* d = static_cast<ClutchData*>(tuningScreenBuild(page, index, 305.0f, 163.0f, 16, sizeof(ClutchData),
                                                         firstRow, clutchView));
    // A failed build still uses up the index, as a successful one does, so the caller's numbering
    // stays the same.
    if (!d)
        return index + 1;
    static const char* const common[] = {"Fuel-Graph", "Fuel-Graph_red", "Fuel-Graph_yellow", "Fuel-Graph_blue",
                                         "ClutchPrimaryWeight", "ClutchPrimaryWeight-selecte",
                                         "ClutchSecondaryWeight", "ClutchSecondaryWeight-selec"};
    static const char* const stageArt[] = {"ClutchClutch1", "ClutchClutch1-selected", "ClutchClutch2",
                                           "ClutchClutch2-selected", "ClutchFinalClutch",
                                           "ClutchFinalClutch-selected", "ClutchChart"};
    // Fills slots 0 to 7, so the names must stay in the order of ClutchTexture.
    for (std::int32_t i = 0; i < 8; ++i)
        d->textures[i] = tuningScreenLoad(common[i]);
    // With stages, slots 8 to 14 are filled in enum order. Class 2 loads slots 8 and 9 alone, and
    // its drawing uses none of the later ones.
    if (stages()) {
        for (std::int32_t i = 0; i < 7; ++i)
            d->textures[texStage1 + i] = tuningScreenLoad(stageArt[i]);
    } else {
        d->textures[texAntiSquat] = tuningScreenLoad("AntiSquat");
        d->textures[texAntiSquatSelected] = tuningScreenLoad("AntiSquat-selected");
    }
    return index + 1;
}

void tuningInstallClutchItem(MenuItem* item)
{
    if (ClutchData* d = dataOf(item)) {
        // An edit or drag left from an earlier visit must not carry on, and clearing copyTaken
        // makes the first input frame take new cancel values.
        d->edit = 0;
        d->dragPoint = 0;
        d->copyTaken = 0;
        // Gives the draw task a lane even before the first input frame sets it.
        d->base.lane = tuningLane;
    }
    tuningScreenTask(item, tuningClutchInput, tuningClutchDraw);
    crewChiefAdviceShown = 0;
}

void tuningReleaseClutchItem(MenuItem* item)
{
    // Passes all the slots, whichever set the class had loaded.
    if (ClutchData* d = dataOf(item))
        tuningScreenRelease(d->textures, texCount);
}

void tuningClutchInput(MenuTask* task, MenuMaps maps)
{
    std::int32_t player;
    ActionMap* map;
    if (!tuningScreenBegin(task, maps, &player, &map))
        return;
    MenuItem* item = task->item;
    ClutchData* d = dataOf(item);
    if (tuningRow > 6)
        return;
    // Stored for tuningClutchDraw, which has no player argument.
    d->base.lane = player;
    TuningRecord* r = tuningScreenRecord(player);
    // A row reached without the header (a tab, the panel) still cancels to
    // values the lane had.
    if (d->copyTaken != player + 1) {
        copyOut(*r, d->editCopy);
        d->copyTaken = player + 1;
    }
    // Comes before the mouse and pad code, which rely on a row that exists in this class.
    clampRow();
    // The focus can return to the header without accept or cancel; the edit then ends and its
    // values stay.
    if (tuningRow == 0)
        d->edit = 0;
    if (stages()) {
        mouseStages(item, d, r);
        dragStages(item, d, r);
    }
    mouseMeters(d, r);
    // A mouse selection above may have begun an edit, in which case the pad already edits in this
    // frame.
    if (d->edit == 0)
        padChoosing(d, map, r);
    else
        padEditing(d, map, r);
    // Repeated here because class 2 never reaches storeStages, and because a cancel writes back
    // the copied lock fields.
    r->clutchFinalPercent = tuningLimitHigh(lockField + 2);
    if (tuningRow != 0)
        tuningScreenSwallow(map);
}

void tuningClutchDraw(MenuTask* task)
{
    MenuItem* item = task ? task->item : nullptr;
    ClutchData* d = dataOf(item);
    if (!d || !tuningScreenStill(item) || tuningRow > 6)
        return;
    const TuningRecord& r = *tuningScreenRecord(d->base.lane);
    const std::int32_t row = tuningRow;
    const bool active = row != 0;
    char text[32];
    if (stages()) {
        tuningScreenDrawArt(d->textures[texGraph], item->x + 160.0f, item->y + 110.0f, 320.0f, 220.0f,
                            &tuningWhite);
        const ColourRGBA lineColours[3] = {{220, 60, 50, 255}, {235, 200, 40, 255}, {60, 120, 235, 255}};
        float t[3], p[3];
        timesOf(r, t, p);
        // The curve starts at the chart's origin and runs through the three points; each stage
        // also drops a line to the baseline.
        float lastX = item->x + 44.0f, lastY = item->y + 180.0f;
        for (std::int32_t s = 0; s < 3; ++s) {
            const float px = pointX(item, t[s]), py = pointY(item, p[s]);
            draw2dLine(lastX, lastY, px, py, &lineColours[s]);
            draw2dLine(px, py, px, item->y + 180.0f, &lineColours[s]);
            lastX = px;
            lastY = py;
        }
        // A second pass, so that the points lie over the lines of all stages.
        for (std::int32_t s = 0; s < 3; ++s) {
            const ColourRGBA& c = row == s + 1 ? tuningWhite : tuningGrey;
            tuningScreenDrawArt(d->textures[texRed + s], pointX(item, t[s]), pointY(item, p[s]), 19.0f, 18.0f, &c);
        }
        if (crewChiefAdviceShown && row >= 1 && row <= 3) {
            const float f = crewChiefFactor(5);
            const float time = tuningField(crewChiefTune, timeField + row - 1);
            const float lock = tuningField(crewChiefTune, lockField + row - 1);
            // The glow grows as the chief's factor falls: at 1 it is 20 by 20, at 0.9 about 29.5
            // by 24.7. Its place uses fixed full scales of 5000 for time and 100 for lock, not the
            // limits pointX and pointY read.
            tuningScreenDrawArt(tuningScreenGlowTexture(1), item->x + 44.0f + time * 0.0002f * 238.0f,
                                item->y + 180.0f - lock * 0.01f * 156.0f, 2.0f * 1000.0f * (1.0f - f) * 0.0476f + 20.0f,
                                2.0f * 15.0f * (1.0f - f) * 1.56f + 20.0f, &tuningAdviceGlow);
        }
        // The stage panel and its rows.
        const float x = panelX();
        tuningScreenDrawArt(d->textures[texChart], x + 147.0f, panelY() + 70.0f, 280.0f, 140.0f,
                            active ? &tuningWhite : &tuningGrey);
        const float labelWidths[3] = {71.0f, 72.0f, 104.0f};
        for (std::int32_t s = 0; s < 3; ++s) {
            const float y0 = rowTop(s);
            const bool selected = row == s + 1;
            if (selected && d->edit)
                draw2dRectFill(x + 7.0f, y0, 273.0f, 24.0f, &tuningBlack);
            // Adding half the width to the centre keeps the left edges of all three labels at x +
            // 12.
            tuningScreenDrawArt(d->textures[texStage1 + 2 * s + (selected ? 1 : 0)], x + 12.0f + labelWidths[s] * 0.5f,
                                y0 + 12.0f, labelWidths[s], 17.0f, &tuningWhite);
            const ColourRGBA& c = selected ? tuningWhite : tuningGrey;
            // The stored time is a thousand times the seconds shown: 1500 reads "1.50s".
            std::snprintf(text, sizeof text, "%1.2fs", t[s] * 0.001f);
            tuningScreenTextRight(x + 219.0f, y0 + 3.0f, 0.7f, c, text);
            std::snprintf(text, sizeof text, "%3.0f%%", p[s]);
            tuningScreenTextRight(x + 271.0f, y0 + 3.0f, 0.7f, c, text);
            Texture* arrow = spriteSlotTexture(menuSlotMeterArrow);
            // One texture serves all four arrows: the negative width marks the left one, and the
            // lock arrows are turned by 90 degrees either way.
            tuningScreenDrawArt(arrow, x + 166.0f, y0 + 11.0f, -10.0f, 19.0f, &c);
            tuningScreenDrawArt(arrow, x + 224.0f, y0 + 11.0f, 10.0f, 19.0f, &c);
            if (s < 2) {
                spriteDrawRotated(arrow, static_cast<std::int32_t>(x + 278.0f), static_cast<std::int32_t>(y0 + 5.0f),
                                  0.0f, 12, 11, -90.0f, 0.0f, 0.0f, 1.0f, 1.0f, &c);
                spriteDrawRotated(arrow, static_cast<std::int32_t>(x + 278.0f), static_cast<std::int32_t>(y0 + 16.0f),
                                  0.0f, 12, 11, 90.0f, 0.0f, 0.0f, 1.0f, 1.0f, &c);
            }
        }
    }
    const std::int32_t last = stages() ? 5 : 6;
    for (std::int32_t mrow = 4; mrow <= last; ++mrow) {
        float x, y;
        meterAt(mrow, &x, &y);
        const std::int32_t k = meterField(mrow);
        const float low = tuningLimitLow(k), high = tuningLimitHigh(k), value = tuningField(r, k);
        const bool selected = row == mrow;
        const std::int32_t label = mrow == 4 ? texPrimary : mrow == 5 ? texSecondary : texAntiSquat;
        Texture* art = d->textures[label + (selected ? 1 : 0)];
        // The label needs screen pixels and converts the point itself, while menuDrawMeter below
        // is given the layout point as it is.
        tuningScreenDrawArt(art, menuLayoutX(x), menuLayoutY(y - 22.0f), 150.0f, 20.0f, &tuningWhite);
        std::snprintf(text, sizeof text, mrow == 4 ? "%3.1fg" : mrow == 5 ? "%3.0fg" : "%3.0f", value);
        menuDrawMeter(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), low, high, value,
                      selected ? d->edit : 0, text, selected);
        tuningScreenMeterText(tuningBlack, text);
        // Anti-squat, row 6, gets no advice band.
        if (crewChiefAdviceShown && mrow < 6)
            tuningDrawAdviceBand(menuLayoutX(x), menuLayoutY(y), tuningField(crewChiefTune, k), low, high,
                                 crewChiefFactor(5), 40.0f);
    }
}
