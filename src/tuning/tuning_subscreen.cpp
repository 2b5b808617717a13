#include "tuning/tuning_subscreen.h"

#include <algorithm>
#include <cmath>

#include "app/action_map.h"
#include "app/window.h"
#include "car/parts/menu_car.h"
#include "car/race.h"
#include "menu/menu_internal.h"
#include "menu/message_table.h"
#include "objects/level.h"
#include "tuning/tuning_limits.h"

std::int32_t tuningRow;
std::int32_t tuningLane;
std::int32_t crewChiefPanelOpen;
std::int32_t crewChiefAdviceShown;
Texture* tuningMeterGlow;
Texture* tuningGraphGlow;

namespace {

constexpr float slideSeconds = 0.25f;
constexpr float meterWidth = 140.0f;
constexpr float meterHalf = 70.0f;
constexpr float bandHeight = 30.0f;
constexpr ColourRGBA bandColour{0, 235, 43, 255};

// The text each prompt slot was last given through tuningPrompt.
const char* promptTexts[menuPromptSlotCount];

// Where the up, down, left and right actions lead from each row.
constexpr std::int32_t rowUp[tuningRowCount] = {0,  0,  1,  2,  3,  4,  5,  7,  7,  8,  9,  11, 11, 12,
                                                13, 14, 15, 16, 18, 18, 20, 21, 22, 22, 22, 25, 25, 25,
                                                28, 28, 30, 30, 31, 32, 33, 34, 35, 37, 37, 37};
constexpr std::int32_t rowDown[tuningRowCount] = {1,  2,  3,  4,  5,  6,  6,  8,  9,  10, 10, 12, 13, 14,
                                                  15, 16, 17, 17, 19, 19, 21, 21, 24, 23, 24, 26, 26, 27,
                                                  29, 29, 31, 32, 33, 34, 35, 36, 36, 38, 38, 39};
constexpr std::int32_t rowLeft[tuningRowCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                                  14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 24, 25, 26, 26,
                                                  28, 29, 7,  31, 32, 33, 34, 35, 36, 28, 39, 39};
constexpr std::int32_t rowRight[tuningRowCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                                   14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 23, 25, 27, 27,
                                                   28, 29, 30, 31, 32, 33, 34, 35, 36, 0,  38, 38};
constexpr std::int32_t headerRows[] = {tuningRowClutch,       tuningRowEngine, tuningRowFuel,
                                       tuningRowTires,        tuningRowWeights, tuningRowWingsTopFuel,
                                       tuningRowWings,        tuningRowLaneChoice, tuningRowGears,
                                       tuningRowRaceStart};

MenuMoveData* addMove(MenuItem* item, MenuListId list, float x, float y, float seconds)
{
    MenuCommand* command = menuAddCommand(item, list, 0, 0.0f, seconds, -1.0f, list == menuOnEnter ? 0 : 1);
    if (!command)
        return nullptr;
    auto* move = static_cast<MenuMoveData*>(command->data);
    move->x = x;
    move->y = y;
    move->z = item->z;
    return move;
}

void addSetWord(MenuItem* item, MenuListId list, std::int32_t* target, std::int32_t value)
{
    if (MenuCommand* command = menuAddCommand(item, list, 11, 0.0f, 0.0f)) {
        auto* set = static_cast<MenuSetWordData*>(command->data);
        set->target = target;
        set->value = value;
    }
}

}  // namespace

std::int32_t tuningClass()
{
    return tuningLimitClass(raceClass);
}

TuningRecord& tuningEditedRecord()
{
    return tuningLaneRecords[tuningLane == 1 ? 1 : 0];
}

bool tuningIsHeaderRow(std::int32_t row)
{
    return std::find(std::begin(headerRows), std::end(headerRows), row) != std::end(headerRows);
}

std::int32_t tuningRowMove(std::int32_t row, std::int32_t action)
{
    if (row < 0 || row >= tuningRowCount)
        return row;
    switch (action) {
    case menuActionUp: return rowUp[row];
    case menuActionDown: return rowDown[row];
    case menuActionLeft: return rowLeft[row];
    case menuActionRight: return rowRight[row];
    default: return row;
    }
}

MenuItem* tuningInitSubScreenItem(MenuPage* page, std::int32_t index, std::int32_t type, float x, float y,
                                  std::int32_t firstRow, std::int32_t view)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, x, y, 0.3f);
    item->type = type;
    item->scaleX = item->scaleY = item->scaleZ = 1.0f;
    // The screens take the mouse themselves; hovering moves no focus.
    item->mouseFocusMode = 0;
    item->left = index > 0 ? &page->items[index - 1] : nullptr;
    item->right = index + 1 < page->itemCount ? &page->items[index + 1] : nullptr;
    const float restX = item->x, restY = item->y;
    const float outX = restX - static_cast<float>(screenWidth);
    addMove(item, menuOnEnter, outX, restY, 0.0f);
    addMove(item, menuOnActiveFocused, restX, restY, slideSeconds);
    if (firstRow >= 0)
        addSetWord(item, menuOnActiveFocused, &tuningRow, firstRow);
    addSetWord(item, menuOnActiveFocused, &menuViewValue, view);
    addMove(item, menuOnActiveUnfocused, outX, restY, slideSeconds);
    // Placed where it waits until the page opens.
    item->x = outX;
    return item;
}

bool tuningSubScreenSettled(const MenuItem* item)
{
    if (!item)
        return false;
    const MenuCommandList& list = item->lists[menuOnActiveFocused];
    for (std::int32_t c = 0; c < list.count; ++c) {
        const MenuCommand& command = list.commands[c];
        if (command.kind != 0 || !command.data)
            continue;
        const auto* move = static_cast<const MenuMoveData*>(command.data);
        return item->x == move->x && item->y == move->y;
    }
    return true;
}

void tuningClearPageActions(ActionMap* map)
{
    if (!map)
        return;
    inputClearMenuButtons(map, 1);
    for (std::int32_t action : {menuActionLeft, menuActionRight, 45, 46})
        inputClearActionPress(map, action);
}

void tuningPrompt(std::int32_t slot, const char* text, std::int32_t action)
{
    if (slot < 0 || slot >= menuPromptSlotCount)
        return;
    const bool shown = (menuPrompts.mask & (1u << slot)) != 0;
    if (!text) {
        if (shown)
            menuSetPrompt(slot, nullptr, -1, nullptr, 0, 1.0f);
        return;
    }
    if (shown && promptTexts[slot] == text && !menuPrompts.callback[slot] &&
        (action < 0 || menuPrompts.action[slot] == action))
        return;
    menuSetPrompt(slot, text, action, nullptr, 0, 1.0f);
    promptTexts[slot] = text;
}

void tuningSetHeaderPrompts()
{
    tuningPrompt(7, "save tune", 45);
    tuningPrompt(6, "load tune", 46);
    tuningPrompt(4, getMessageString(222), -1);
}

float crewChiefFactor(std::int32_t area)
{
    if (area < 0 || area >= crewChiefAreaCount)
        return 1.0f;
    const float f = careerCrewChief.quality[area];
    return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 1.0f;
}

TuningAdviceBand tuningAdviceBand(float suggested, float minimum, float maximum, float factor, float spread)
{
    TuningAdviceBand band{0.5f, 10.0f};
    const float range = maximum - minimum;
    if (!(range > 0.0f) || !std::isfinite(suggested))
        return band;
    float c = std::clamp((suggested - minimum) / range, 0.0f, 1.0f);
    const float h = (1.0f - factor) * spread;
    float w = 2.0f * h / range * 144.0f + 10.0f;
    if (!std::isfinite(w) || w < 0.0f)
        w = 10.0f;
    w = std::min(w, meterWidth);
    const float over = c * meterWidth + w * 0.5f - meterWidth;
    if (over > 0.0f) {
        w -= over;
        c = (meterWidth - w * 0.5f) / meterWidth;
    }
    const float under = c * meterWidth - w * 0.5f;
    if (under < 0.0f) {
        w += under;
        c = w * 0.5f / meterWidth;
    }
    band.centre = c;
    band.width = std::max(w, 0.0f);
    return band;
}

void tuningDrawAdviceBand(float x, float y, std::int32_t field, std::int32_t area, float spread)
{
    const std::int32_t c = tuningClass();
    const TuningAdviceBand band = tuningAdviceBand(tuningField(crewChiefTune, field), tuningMinOf(c, field),
                                                   tuningMaxOf(c, field), crewChiefFactor(area), spread);
    const float left = menuLayoutX(x) - meterHalf;
    menuDrawSprite(tuningMeterGlow, left + band.centre * meterWidth, menuLayoutY(y), 0.0f, band.width, bandHeight,
                   0.0f, &bandColour);
}
