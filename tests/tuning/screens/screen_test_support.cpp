/*
 * Runs one tuning sub-screen on a menu page and feeds it scripted input frame by frame. open puts
 * both lane records at the class defaults, builds the page, waits until it is active and the
 * screen has focus, then picks the row. hold, tap and dragMouse all go through step, which writes
 * the input state, runs the menu's object code once and wipes the input again. step remembers the
 * last frame's actions and mouse button, so a press counts as new only on its first frame.
 */
#include "screen_test_support.h"

#include <algorithm>
#include <cmath>

#include "kit/input/action_map.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "objects/objects.h"
#include "sound/sound.h"
#include "tuning/tuning_subscreen.h"
#include "tuning/screens/tuning_screens.h"

namespace {

// onePage has no parameter for the builder, so open leaves it here before it calls build.
ScreenBuilder currentBuilder;

void clearMaps()
{
    for (ActionMap* map : {&playerActionMaps[0], &playerActionMaps[1], &spareActionMap}) {
        for (std::int32_t a = 0; a < actionMapSize; ++a) {
            if (ActionState* state = map->GetAction(a))
                actionStateReset(state);
        }
    }
}

MenuPage* onePage(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*)[menuMaxItems])
{
    if (!menuAllocPages(menu, 1))
        return nullptr;
    menu->active = 1;
    MenuPage* page = &menu->pages[0];
    pageIds[0] = menuPageId(0x01);
    menuAllocItems(page, 2);
    MenuItem* driver = menuInitItem(page, 0);
    driver->type = 7;
    driver->mouseSelectable = 0;
    driver->acceptEnabled = 0;
    menuAddCommand(driver, menuOnEnter, 4, 0.0f, 0.0f);
    currentBuilder(page, 1);
    return page;
}

}  // namespace

void ScreenTest::SetUp()
{
    MenuTest::SetUp();
    crewChiefPanelOpen = 0;
    crewChiefAdviceShown = 0;
    tuningLane = 0;
}

void ScreenTest::TearDown()
{
    tuningCurrentClass = 0;
    tuningRow = 0;
    MenuTest::TearDown();
}

void ScreenTest::open(ScreenBuilder builder, std::int32_t carClass, std::uint32_t row)
{
    tuningCurrentClass = carClass;
    tuningLaneRecords[0] = tuningClassDefaults[carClass];
    tuningLaneRecords[1] = tuningClassDefaults[carClass];
    currentBuilder = builder;
    build(onePage);
    ASSERT_NE(menu, nullptr);
    screen = &menu->pages[0].items[1];
    ASSERT_TRUE(runUntil(&menu->pages[0], menuPageActive));
    menuGoToItem(screen);
    for (std::int32_t i = 0; i < 60; ++i)
        step();
    ASSERT_EQ(screen->hasFocus, 1u);
    tuningRow = row;
    step();
}

void ScreenTest::step(std::initializer_list<std::int32_t> held, bool mouseDown)
{
    for (const std::int32_t action : held) {
        ActionState* state = playerActionMaps[0].GetAction(action);
        // Looked up before previous is overwritten below: an action held for three frames has
        // pressed 1, 0, 0 but triggered 1 on each.
        const bool isNew = std::find(previous.begin(), previous.end(), action) == previous.end();
        state->down = 1;
        state->pressed = isNew ? 1 : 0;
        state->triggered = 1;  // pressed or repeating
        state->analog = 127;
    }
    previous.assign(held.begin(), held.end());
    ControlState& button = mouseDevice.controls[0];
    button.down = mouseDown ? 1 : 0;
    button.pressed = mouseDown && !mouseWasDown ? 1 : 0;
    if (button.pressed)
        button.transitionTime = clockNow();
    mouseWasDown = mouseDown;
    menuObjCode(menu->object);
    ++frameCounter;
    soundUpdateRequests();
    // Without this an action would stay down into the next frame, as the loop above only sets the
    // ones it is given.
    clearMaps();
    button.pressed = 0;
    button.down = 0;
}

void ScreenTest::hold(std::initializer_list<std::int32_t> actions, std::int32_t frames)
{
    for (std::int32_t i = 0; i < frames; ++i)
        step(actions);
    // The empty frame clears previous, so the same action counts as a fresh press next time.
    step();
}

void ScreenTest::tap(std::int32_t action)
{
    step({action});
    step();
}

void ScreenTest::dragMouse(float x, float y, float x2, float y2, std::int32_t steps)
{
    mouseAt(x, y);
    step({}, true);
    // With 8 steps the mouse moves an eighth of the way each frame and the last lands on (x2, y2);
    // with 1 it jumps there at once.
    for (std::int32_t i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        mouseAt(x + (x2 - x) * t, y + (y2 - y) * t);
        step({}, true);
    }
    step({}, false);
}

float field(const TuningRecord& r, std::int32_t k)
{
    return tuningField(r, k);
}

bool allFinite(const TuningRecord& r)
{
    for (std::int32_t k = 0; k < tuningFieldCount; ++k) {
        if (!std::isfinite(tuningField(r, k)))
            return false;
    }
    return true;
}
