/*
 * Compares the game's words with the copy kept in seen and writes an event line for each
 * difference. runEventsFrame looks at state, mode and replay first, then at both lanes, then at
 * the menu focus, and updates the copy as it goes. runEventsReset empties that copy, so the next
 * logged frame gives state and mode with -1 as their former value. While no event log is wanted
 * the copy stays untouched.
 */
#include "frame/run_events.h"

#include <cstdint>

#include "kit/common/event_log.h"
#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "car/car_data.h"
#include "car/presentation/replay.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "menu/menu.h"
#include "objects/fx/fx_context.h"

namespace {

struct Seen {
    bool valid = false;
    std::int32_t state = 0;
    std::int32_t mode = 0;
    std::int32_t replay = 0;
    const CarData* cars[2] = {};
    std::int32_t phases[2] = {};
    const MenuItem* focus = nullptr;
};
Seen seen;

// A new car sets the seen phase to -1, so its phase line follows in the same call unless its phase
// is itself -1. A lane that becomes empty is noted without a line.
void watchCar(std::int32_t lane)
{
    const CarData* car = carOfLane(lane);
    if (car != seen.cars[lane]) {
        seen.cars[lane] = car;
        seen.phases[lane] = -1;
        if (car) {
            EventLine("car")
                .add("lane", lane)
                .add("class", car->carClass)
                .add("driver", car->driverId)
                .add("player", car == playerCar ? 1 : 0)
                .add("computer", car->computerDriven)
                .add("side", car->inRightLane ? "right" : "left")
                .add("name", car->driverName ? car->driverName : "");
        }
    }
    if (car && car->racePhase != seen.phases[lane]) {
        EventLine("phase")
            .add("lane", lane)
            .add("phase", car->racePhase)
            .add("from", seen.phases[lane])
            .add("player", car == playerCar ? 1 : 0)
            .add("effects", effectsEmitted);
        seen.phases[lane] = car->racePhase;
    }
}

// The focused item of the set built last: its page and item ids and, for a
// text item, its text.
void watchFocus()
{
    const MenuObject* menu = menuCurrent();
    const MenuItem* item = menu ? menu->focused : nullptr;
    if (item == seen.focus)
        return;
    // Stored before the page test, so an item without a page is passed over once and not looked at
    // again each frame.
    seen.focus = item;
    if (!item || !item->page)
        return;
    const std::int32_t page = menuPageIndex(item->page);
    const std::int32_t index = static_cast<std::int32_t>(item - item->page->items);
    // The ids are looked up when the page belongs to the current menu and both indexes fit the id
    // tables; otherwise both are logged as 0.
    const bool named = item->page->owner == menu && page >= 0 && page < menuMaxPages && index >= 0 &&
                       index < menuMaxItems;
    EventLine line("focus");
    line.add("set", menu->setName ? menu->setName : "")
        .hex("page", named ? menuPageIds[page] & 0xFFFFFFu : 0u)
        .hex("item", named ? menuItemIds[page][index] & 0xFFFFFFu : 0u)
        .add("index", index)
        .add("type", item->type);
    if ((item->type == 2 || item->type == 3) && item->typeData) {
        const char* text = static_cast<const MenuTextData*>(item->typeData)->text;
        line.add("text", text ? text : "");
    }
}

}  // namespace

void runEventsReset()
{
    seen = Seen{};
}

void runEventsFrame()
{
    if (!eventLogWanted())
        return;
    if (!seen.valid || gameState != seen.state)
        EventLine("state").add("value", gameState).add("from", seen.valid ? seen.state : -1);
    if (!seen.valid || gameMode != seen.mode)
        EventLine("mode").add("value", gameMode).add("from", seen.valid ? seen.mode : -1);
    // There is no valid test here: after a reset the seen value is 0, so a line appears when
    // replayPlaying is already nonzero.
    if (replayPlaying != seen.replay)
        EventLine("replay")
            .add("playing", replayPlaying)
            .add("frames", replayBuffers[0].frameCount)
            .add("position", replayBuffers[0].position);
    seen.replay = replayPlaying;
    seen.valid = true;
    seen.state = gameState;
    seen.mode = gameMode;
    for (std::int32_t lane = 0; lane < 2; ++lane)
        watchCar(lane);
    watchFocus();
}
