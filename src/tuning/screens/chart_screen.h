// The pattern the fuel-flow and gears sub-screens share: a header row and a
// row per point, arrows beside each row that step its two values (held, they
// repeat), handles on a chart that the mouse drags, the pad stepping the
// selected row's values, and two snapshots for cancel (one taken when the
// rows are entered, one when editing of a row begins).
#pragma once

#include <cstdint>

#include "tuning/screens/screen_common.h"

// One row arrow: its centre (offsets from the row's top-left, screen pixels
// from the scaled anchor), its size, the value it steps (0 the value across,
// 1 the value up) and the direction.
struct ChartArrow {
    float cx, cy, width, height;
    std::int32_t axis;
    float direction;
};

struct ChartScreenSpec {
    std::int32_t headerRow;
    std::int32_t rowCount;  // the point rows follow the header row
    float anchorX, anchorY;  // layout
    float anchorShift;  // screen pixels added to the scaled anchor's x
    float rowTop;  // the first row's top below the anchor
    float rowWidth;
    const std::int32_t* snapshotFields;
    std::int32_t snapshotCount;  // at most 10
    const ChartArrow* arrows;
    std::int32_t arrowCount;
    // Whether the row (0-based) has the arrow.
    bool (*arrowOn)(std::int32_t row, std::int32_t arrow);
    // Steps a row's value along an axis by one step in the direction.
    void (*step)(TuningRecord* record, std::int32_t row, std::int32_t axis, float direction);
    // The chart's handles: how many, where (centre and size, screen pixels),
    // which row each belongs to, and a drag to the point (the mouse less the
    // grab offset).
    std::int32_t handleCount;
    void (*handle)(const MenuItem* item, const TuningRecord& record, std::int32_t handle, float* x, float* y,
                   float* width, float* height);
    std::int32_t (*handleRow)(std::int32_t handle);
    void (*drag)(const MenuItem* item, TuningRecord* record, std::int32_t handle, float x, float y);
    const char* rightPrompt;
    const char* upPrompt;
};

struct ChartScreenState {
    TuningScreenBase base;
    std::int32_t editing;
    float editSnapshot[10];
    // The lane + 1 whose record the snapshot holds; 0 none yet (taken on the
    // first frame, so that a cancel never brings back what was not there).
    std::int32_t snapshotLane;
    TuningArrowHold arrows;
    std::int32_t dragHandle;  // handle + 1, 0 none
    float grabX, grabY;
};

// The anchor in screen pixels and a row's top.
float chartAnchorX(const ChartScreenSpec& spec);
float chartAnchorY(const ChartScreenSpec& spec);
float chartRowTop(const ChartScreenSpec& spec, std::int32_t row);

// One frame of input, after the frame gate; rows outside the screen's range
// are pulled back (a row outside header .. header + rowCount + 2 becomes the
// header row and ends the frame).
void chartScreenInput(const ChartScreenSpec& spec, ChartScreenState* state, MenuItem* item, ActionMap* map,
                      std::int32_t player);
