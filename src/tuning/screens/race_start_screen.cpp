/*
 * Asks for a yes or no to starting the race, with two buttons on a panel. tuningRow holds where
 * the player is: 37 is the header, 38 no and 39 yes. An input frame applies the mouse first, then
 * the keys, and at the end clears actions so that Accept is left alone only when the frame began
 * on yes. The draw lights the panel off the header and the button of the current row.
 */
#include "kit/input/action_map.h"
#include "kit/input/input_bindings.h"
#include "tuning/screens/screen_common.h"
#include "tuning/tuning_limits.h"
#include "tuning/tuning_subscreen.h"
#include "tuning/screens/tuning_screens.h"

namespace {

constexpr std::int32_t headerRow = 37, noRow = 38, yesRow = 39;

enum RaceStartTexture { texNoHigh, texNoLow, texYesHigh, texYesLow, texPanel, texCount };

struct RaceStartData {
    TuningScreenBase base;
    std::uint32_t flags;
    float lastMouseX, lastMouseY;
    Texture* textures[texCount];
};

RaceStartData* dataOf(const MenuItem* item)
{
    return item ? static_cast<RaceStartData*>(item->typeData) : nullptr;
}

// Wipes the mouse press so that code running later in the frame does not act on it as well.
void clearClick()
{
    if (ControlState* button = inputGetMouseButton(0))
        button->pressed = 0;
}

// Tests a 57-unit square centred 12 units below the item's position and dx to the side. The draw
// uses the same centres, -40 for yes and 40 for no, so they must move together.
bool overButton(const MenuItem* item, float dx)
{
    return tuningMouseIn(item->x + dx - 28.5f, item->y + 12.0f - 28.5f, 57.0f, 57.0f);
}

}  // namespace

std::int32_t tuningBuildRaceStartItem(MenuPage* page, std::int32_t index)
{
    auto* d = static_cast<RaceStartData*>(
        tuningScreenBuild(page, index, 320.0f, 270.0f, 25, sizeof(RaceStartData), headerRow, 0));
    if (!d)
        return index + 1;
    MenuItem* item = &page->items[index];
    item->acceptEnabled = 1;
    item->mouseSelectable = 1;
    // The same 231 by 125 as the panel drawn at the item's position.
    item->width = 231;
    item->height = 125;
    static const char* const names[texCount] = {"race_start_no_high", "race_start_no_low", "race_start_yes_High",
                                                "race_start_yes_low", "race_start"};
    for (std::int32_t i = 0; i < texCount; ++i)
        d->textures[i] = tuningScreenLoad(names[i]);
    return index + 1;
}

void tuningInstallRaceStartItem(MenuItem* item)
{
    if (RaceStartData* d = dataOf(item))
        d->flags = 0;
    tuningScreenTask(item, tuningRaceStartInput, tuningRaceStartDraw);
}

void tuningReleaseRaceStartItem(MenuItem* item)
{
    if (RaceStartData* d = dataOf(item))
        tuningScreenRelease(d->textures, texCount);
}

void tuningRaceStartInput(MenuTask* task, MenuMaps maps)
{
    std::int32_t player;
    ActionMap* map;
    if (!tuningScreenBegin(task, maps, &player, &map)) {
        MenuItem* item = task && task->item && task->item->typeData ? task->item : nullptr;
        // While the crew chief panel is open, a press that falls on this item is wiped instead of
        // being handled.
        if (crewChiefPanelOpen && item && menuMouseDown(0) && menuItemMouseOver(item)) {
            clearClick();
        }
        return;
    }
    MenuItem* item = task->item;
    RaceStartData* d = dataOf(item);
    if (tuningRow < headerRow || tuningRow > yesRow)
        return;
    d->base.lane = player;
    // Accept, Down, Up and Cancel below are judged by this row, so a click that lands on no cannot
    // combine with an Accept in the same frame to leave it again.
    const std::int32_t rowAtStart = tuningRow;
    // Hovering changes the row only when the pointer has moved; otherwise a resting mouse would
    // override the arrow keys in every frame.
    const bool moved = menuMouseX() != d->lastMouseX || menuMouseY() != d->lastMouseY;
    const bool click = menuMouseClicked(0);
    if (overButton(item, -40.0f)) {
        if (moved && tuningRow != headerRow)
            tuningRow = yesRow;
        // The press is left set for yes, unlike in the other two click branches.
        if (click) {
            tuningRow = yesRow;
            menuPlayTick();
        }
    } else if (overButton(item, 40.0f)) {
        if (moved && tuningRow != headerRow)
            tuningRow = noRow;
        if (click) {
            menuPlayTick();
            tuningRow = headerRow;
            clearClick();
        }
    } else if (click && menuItemMouseOver(item)) {
        // A click on the panel outside the buttons lands on no, as Down and Accept do from the
        // header.
        if (tuningRow == headerRow)
            tuningRow = noRow;
        clearClick();
    }

    if (tuningRow == headerRow) {
        tuningPromptsHeader();
    } else {
        tuningScreenPrompts({{10, "choose", -1}, {4, "select", -1}, {5, "back out", -1}});
        if (menuActionPressed(map, menuActionRight))
            tuningRow = noRow;
        else if (menuActionPressed(map, menuActionLeft))
            tuningRow = yesRow;
    }
    if (menuActionPressed(map, menuActionDown) || menuActionPressed(map, menuActionAccept)) {
        if (rowAtStart == headerRow)
            tuningRow = noRow;
        else if (rowAtStart == noRow && menuActionPressed(map, menuActionAccept))
            tuningRow = headerRow;
    } else if (menuActionPressed(map, menuActionUp) || menuActionPressed(map, menuActionCancel)) {
        if (rowAtStart != headerRow)
            tuningRow = headerRow;
    }
    d->lastMouseX = menuMouseX();
    d->lastMouseY = menuMouseY();
    // Accept gets past this line only if yes already had the focus when the frame began; the
    // Accept that leaves the header or picks no is cleared.
    if (rowAtStart != yesRow)
        menuActionClear(map, menuActionAccept);
    if (rowAtStart != headerRow)
        tuningScreenSwallow(map);
}

void tuningRaceStartDraw(MenuTask* task)
{
    MenuItem* item = task ? task->item : nullptr;
    RaceStartData* d = dataOf(item);
    if (!d || !tuningScreenStill(item) || tuningRow < headerRow || tuningRow > yesRow)
        return;
    const bool header = tuningRow == headerRow;
    tuningScreenDrawArt(d->textures[texPanel], item->x, item->y, 231.0f, 125.0f, header ? &tuningGrey : &tuningWhite);
    const bool yes = tuningRow == yesRow, no = tuningRow == noRow;
    tuningScreenDrawArt(d->textures[yes ? texYesHigh : texYesLow], item->x - 40.0f, item->y + 12.0f, 57.0f, 57.0f,
                        yes ? &tuningWhite : &tuningGrey);
    tuningScreenDrawArt(d->textures[no ? texNoHigh : texNoLow], item->x + 40.0f, item->y + 12.0f, 57.0f, 57.0f,
                        no ? &tuningWhite : &tuningGrey);
}
