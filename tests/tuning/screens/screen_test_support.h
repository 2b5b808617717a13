// Shared by the sub-screen tests: a one-page set holding one sub-screen item
// (and a driver that opens the page), brought up and standing still, the
// lane records at the class defaults, and frames with scripted actions and
// a mouse that can be held down across frames.
#pragma once

#include <cstdint>
#include <vector>

#include "../../menu/menu_test_support.h"
#include "car/setup/tuning.h"

using ScreenBuilder = std::int32_t (*)(MenuPage* page, std::int32_t index);

class ScreenTest : public MenuTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the page with the sub-screen for the class, at the row.
    void open(ScreenBuilder builder, std::int32_t carClass, std::uint32_t row);
    // One frame: the actions held down (pressed on the frame they start),
    // the mouse at its place, its button down or not.
    void step(std::initializer_list<std::int32_t> held = {}, bool mouseDown = false);
    // Holds the actions for the frames (pressed once, then repeating).
    void hold(std::initializer_list<std::int32_t> actions, std::int32_t frames);
    // A press of one action for one frame, then a frame without it.
    void tap(std::int32_t action);
    // Presses the mouse at (x, y), moves it to (x2, y2) in steps, releases.
    void dragMouse(float x, float y, float x2, float y2, std::int32_t steps = 8);

    MenuItem* screen = nullptr;
    TuningRecord& record() { return tuningLaneRecords[0]; }

private:
    std::vector<std::int32_t> previous;
    bool mouseWasDown = false;
};

// Field k of the current record, and whether every field is finite.
float field(const TuningRecord& r, std::int32_t k);
bool allFinite(const TuningRecord& r);
