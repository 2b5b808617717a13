/*
 * Runs one frame of mouse and pad input for a sub-screen whose rows, arrows and chart handles are
 * given by a ChartScreenSpec. The frame first settles the row and the lane's snapshot, then lets
 * the mouse select, step or drag, and last reads the pad against whatever row and editing state
 * the mouse left. The mouse and pad paths change values through the spec's callbacks, and cancel
 * writes the snapshot back. tuningRow is shared with the rest of the tuning page, so it is checked
 * on entry and again on exit.
 */
#include "tuning/screens/chart_screen.h"

#include <algorithm>

#include "kit/input/action_map.h"
#include "objects/level.h"
#include "tuning/tuning_limits.h"
#include "tuning/tuning_subscreen.h"

namespace {

void snapshot(const ChartScreenSpec& spec, const TuningRecord& r, float* out)
{
    for (std::int32_t i = 0; i < spec.snapshotCount; ++i)
        out[i] = tuningField(r, spec.snapshotFields[i]);
}

void restore(const ChartScreenSpec& spec, TuningRecord* r, const float* in)
{
    for (std::int32_t i = 0; i < spec.snapshotCount; ++i)
        tuningScreenSet(r, spec.snapshotFields[i], in[i]);
}

// Selects a point row by the mouse: editing begun (with its snapshot) when
// not yet editing.
void selectRow(const ChartScreenSpec& spec, ChartScreenState* s, const TuningRecord& r, std::int32_t row)
{
    // Point rows follow the header, so with headerRow 0 the point 2 is tuningRow 3.
    const std::int32_t next = spec.headerRow + 1 + row;
    // Changing rows ends the old edit, so a new snapshot is taken below. A click on the row
    // already being edited keeps its older snapshot, and cancel still goes back to where that edit
    // began.
    if (tuningRow != next)
        s->editing = 0;
    tuningRow = next;
    if (!s->editing) {
        s->editing = 1;
        snapshot(spec, r, s->editSnapshot);
    }
}

void mouseRows(const ChartScreenSpec& spec, ChartScreenState* s, TuningRecord* r)
{
    const float ax = chartAnchorX(spec);
    const bool clicked = menuMouseClicked(0);
    for (std::int32_t row = 0; row < spec.rowCount; ++row) {
        const float y0 = chartRowTop(spec, row);
        // Selection comes before the arrows: a click on an arrow inside the row's rectangle takes
        // the snapshot before the value is stepped.
        if (clicked && tuningMouseIn(ax + 7.0f, y0, spec.rowWidth, 24.0f))
            selectRow(spec, s, *r, row);
        for (std::int32_t a = 0; a < spec.arrowCount; ++a) {
            if (!spec.arrowOn(row, a))
                continue;
            const ChartArrow& arrow = spec.arrows[a];
            const bool over = tuningMouseIn(ax + arrow.cx - arrow.width * 0.5f, y0 + arrow.cy - arrow.height * 0.5f,
                                            arrow.width, arrow.height);
            // The id must differ for each arrow, as one hold state serves them all. With four
            // arrows, row 2 and arrow 1 give 1 + 8 + 1 = 10.
            if (!tuningArrowFires(&s->arrows, 1 + row * spec.arrowCount + a, over))
                continue;
            // The tick belongs to the click; repeats while the button is held are silent.
            if (clicked)
                menuPlayTick();
            spec.step(r, row, arrow.axis, arrow.direction);
        }
    }
}

void mouseDrag(const ChartScreenSpec& spec, ChartScreenState* s, MenuItem* item, TuningRecord* r)
{
    if (!menuMouseDown(0)) {
        s->dragHandle = 0;
        return;
    }
    if (menuMouseClicked(0)) {
        // Searched from the last handle down, so where handles overlap the highest index is
        // grabbed.
        for (std::int32_t h = spec.handleCount - 1; h >= 0; --h) {
            float x, y, w, hgt;
            spec.handle(item, *r, h, &x, &y, &w, &hgt);
            if (!tuningMouseIn(x - w * 0.5f, y - hgt * 0.5f, w, hgt))
                continue;
            menuPlayTick();
            selectRow(spec, s, *r, spec.handleRow(h));
            s->dragHandle = h + 1;
            // Keeping the offset from the handle's centre stops it from jumping to the mouse when
            // grabbed off centre.
            s->grabX = menuMouseX() - x;
            s->grabY = menuMouseY() - y;
            break;
        }
    }
    if (s->dragHandle == 0)
        return;
    const std::int32_t h = s->dragHandle - 1;
    const std::int32_t row = spec.headerRow + 1 + spec.handleRow(h);
    // A handle still held does nothing once its row has lost the focus or its edit was confirmed
    // or cancelled.
    if (tuningRow != row || !s->editing)
        return;
    spec.drag(item, r, h, menuMouseX() - s->grabX, menuMouseY() - s->grabY);
}

}  // namespace

float chartAnchorX(const ChartScreenSpec& spec)
{
    return menuLayoutX(spec.anchorX) + spec.anchorShift;
}

float chartAnchorY(const ChartScreenSpec& spec)
{
    return menuLayoutY(spec.anchorY);
}

float chartRowTop(const ChartScreenSpec& spec, std::int32_t row)
{
    return chartAnchorY(spec) + spec.rowTop + 24.0f * static_cast<float>(row);
}

void chartScreenInput(const ChartScreenSpec& spec, ChartScreenState* s, MenuItem* item, ActionMap* map,
                      std::int32_t player)
{
    const std::int32_t header = spec.headerRow, last = header + spec.rowCount;
    const std::int32_t row0 = tuningRow;
    // With header 0 and four points, last is 4: rows 5 and 6 become 4, while 7 or -1 go to the
    // header and end the frame.
    if (row0 < header || row0 > last + 2) {
        tuningRow = header;
        return;
    }
    if (row0 > last)
        tuningRow = last;
    s->base.lane = player;
    TuningRecord* r = tuningScreenRecord(player);
    // Keyed by lane + 1 so that 0 can mean none. When the lane changes, cancel must not write the
    // other lane's values into this record.
    if (s->snapshotLane != player + 1) {
        snapshot(spec, *r, s->editSnapshot);
        s->snapshotLane = player + 1;
    }

    mouseRows(spec, s, r);
    mouseDrag(spec, s, item, r);

    // Read again because the mouse may have moved the focus.
    const std::int32_t row = tuningRow;
    if (row == header) {
        s->editing = 0;
        tuningPromptsHeader();
    } else if (s->editing) {
        tuningPromptsEdit(spec.rightPrompt, spec.upPrompt);
    } else {
        tuningPromptsChoose();
    }

    if (s->editing && row != header) {
        const std::int32_t point = row - header - 1;
        // The two axes are tested apart, so one frame can step both; on the same axis right wins
        // over left and up over down.
        if (menuActionTriggered(map, menuActionRight))
            spec.step(r, point, 0, 1.0f);
        else if (menuActionTriggered(map, menuActionLeft))
            spec.step(r, point, 0, -1.0f);
        if (menuActionTriggered(map, menuActionUp))
            spec.step(r, point, 1, 1.0f);
        else if (menuActionTriggered(map, menuActionDown))
            spec.step(r, point, 1, -1.0f);
        if (menuActionPressed(map, menuActionAccept)) {
            s->editing = 0;
        } else if (menuActionPressed(map, menuActionCancel)) {
            restore(spec, r, s->editSnapshot);
            s->editing = 0;
        }
        // Cleared after all the reads above; clearing sooner would lose this frame's steps, accept
        // and cancel.
        inputClearMenuButtons(map, 0);
    } else if (row == header) {
        if (menuActionPressed(map, menuActionDown) || menuActionPressed(map, menuActionAccept))
            tuningRow = header + 1;
    } else {
        if (menuActionPressed(map, menuActionUp)) {
            tuningRow = std::max<std::int32_t>(tuningRowMove(row, menuActionUp), header);
        } else if (menuActionPressed(map, menuActionDown)) {
            tuningRow = std::min<std::int32_t>(tuningRowMove(row, menuActionDown), last);
        } else if (menuActionPressed(map, menuActionAccept)) {
            s->editing = 1;
            snapshot(spec, *r, s->editSnapshot);
        } else if (menuActionPressed(map, menuActionCancel)) {
            // "back out": to the header row, with what was confirmed.
            tuningRow = header;
        }
    }
    if (tuningRow != header)
        tuningScreenSwallow(map);
    if (tuningRow > last)
        tuningRow = last;
}
