// The stand-in sub-screens, in the tuning page's table until each screen is
// built: a panel that lists the screen's single-value fields of the class
// and edits them in the page's common way. From the header row Down or
// Accept chooses the first field; Up and Down choose among the fields (Up
// from the first returns to the header row); Accept starts adjusting, Right
// and Left step the value through the limits, Accept keeps it and Cancel
// restores it; Cancel on a chosen field restores the values from when the
// fields were entered and returns to the header row.
#include "tuning/tuning_stand_in.h"

#include <cstdlib>
#include <cstdio>

#include "app/action_map.h"
#include "app/text.h"
#include "car/race.h"
#include "career/front_end_draw.h"
#include "menu/menu_internal.h"
#include "menu/message_table.h"
#include "tuning/tuning_limits.h"
#include "tuning/tuning_subscreen.h"

namespace {

// The longest field list of a screen. Engine in classes 0 and 1 and clutch in class 2 fill it, so
// those lists end without a null label and fieldCount has to stop at this bound.
constexpr std::int32_t maxFields = 3;

// One line of a panel: the field id goes to tuningField and tuningSetField, and the line counts as
// chosen while tuningRow equals its row.
struct StandInField {
    const char* label;
    std::int32_t field;
    std::int32_t row;
};

// The class picks the header row and the field list together, because both can change with it:
// wings uses header 22 with rows 23 and 24 in class 0, but header 25 with rows 26 and 27 in
// classes 1 and 2.
struct StandInScreen {
    const char* title;
    std::int32_t type;
    std::int32_t headerRow[3];  // by class
    StandInField fields[3][maxFields];  // by class; a null label ends the list
};

// Indexed by TuningScreen, so the entries must stay in that enum's order. A screen with an empty
// list, such as fuel, shows only its title, and Down and Accept do nothing on its header row.
const StandInScreen screens[tuningScreenCount] = {
    {"Clutch",
     tuningClutchItemType,
     {0, 0, 0},
     {{{"Primary weight", tuningFieldClutchPrimaryWeight, 4}, {"Secondary weight", tuningFieldClutchSecondaryWeight, 5}},
      {{"Primary weight", tuningFieldClutchPrimaryWeight, 4}, {"Secondary weight", tuningFieldClutchSecondaryWeight, 5}},
      {{"Primary weight", tuningFieldClutchPrimaryWeight, 4},
       {"Secondary weight", tuningFieldClutchSecondaryWeight, 5},
       {"Anti-squat", tuningFieldAntiSquat, 6}}}},
    {"Engine",
     tuningEngineItemType,
     {7, 7, 7},
     {{{"Ignition timing", tuningFieldIgnitionTiming, 8},
       {"Compression ratio", tuningFieldCompressionRatio, 9},
       {"Blower overdrive", tuningFieldBlowerOverdrive, 10}},
      {{"Ignition timing", tuningFieldIgnitionTiming, 8},
       {"Compression ratio", tuningFieldCompressionRatio, 9},
       {"Blower overdrive", tuningFieldBlowerOverdrive, 10}},
      {{"Ignition timing", tuningFieldIgnitionTiming, 8}, {"Compression ratio", tuningFieldCompressionRatio, 9}}}},
    {"Fuel", tuningFuelItemType, {11, 11, 11}, {}},
    {"Gears", tuningGearsItemType, {30, 30, 30}, {}},
    {"Tires",
     tuningTiresItemType,
     {18, 18, 18},
     {{{"Tire pressure", tuningFieldTirePressure, 19}},
      {{"Tire pressure", tuningFieldTirePressure, 19}},
      {{"Tire pressure", tuningFieldTirePressure, 19}}}},
    {"Weights",
     tuningWeightsItemType,
     {20, 20, 20},
     {{{"Ballast", tuningFieldBallast, 21}}, {{"Ballast", tuningFieldBallast, 21}}, {{"Ballast", tuningFieldBallast, 21}}}},
    {"Wings",
     tuningWingsItemType,
     {22, 25, 25},
     {{{"Front wing", tuningFieldFrontWing, 23}, {"Rear wing", tuningFieldRearWing, 24}},
      {{"Rear wing", tuningFieldRearWing, 26}, {"Wheelie bar", tuningFieldWheelieBar, 27}},
      {{"Rear wing", tuningFieldRearWing, 26}, {"Wheelie bar", tuningFieldWheelieBar, 27}}}},
    {"Lane Choice", tuningLaneChoiceItemType, {28, 28, 28}, {}},
    {"Race Start", tuningRaceStartItemType, {37, 37, 37}, {}},
};

// The state of one item, hung on its typeData. It holds two levels of undo: begun covers the field
// being adjusted, entered covers the whole visit to the fields.
struct StandInData {
    std::int32_t screen;
    std::int32_t adjusting;
    float entered[maxFields];  // the values when the fields were entered
    float begun;  // the value when adjusting began
};

StandInData* dataOf(MenuItem* item)
{
    return item && item->typeData ? static_cast<StandInData*>(item->typeData) : nullptr;
}

const StandInScreen& screenOf(const StandInData* data)
{
    return screens[data->screen];
}

// Counts up to the first null label, or to maxFields when the list is full.
std::int32_t fieldCount(const StandInScreen& screen, std::int32_t carClass)
{
    std::int32_t n = 0;
    while (n < maxFields && screen.fields[carClass][n].label)
        ++n;
    return n;
}

// The index of the chosen field; -1 on the header row or a row not ours.
std::int32_t chosenField(const StandInScreen& screen, std::int32_t carClass)
{
    for (std::int32_t i = 0; i < fieldCount(screen, carClass); ++i) {
        if (screen.fields[carClass][i].row == tuningRow)
            return i;
    }
    return -1;
}

// A screen's rows need not be consecutive: clutch in class 0 owns 0, 4 and 5, so rows 1 to 3 are
// foreign to it and standInInput turns them into the header row.
bool ownRow(const StandInScreen& screen, std::int32_t carClass)
{
    return tuningRow == screen.headerRow[carClass] || chosenField(screen, carClass) >= 0;
}

// Takes the values that a later Cancel restores before any of them can be edited, then chooses the
// first field. The screen needs at least one field in this class, as entry 0 is read without a
// test.
void enterFields(StandInData* data, const StandInScreen& screen, std::int32_t carClass)
{
    for (std::int32_t i = 0; i < fieldCount(screen, carClass); ++i)
        data->entered[i] = tuningField(tuningEditedRecord(), screen.fields[carClass][i].field);
    tuningRow = screen.fields[carClass][0].row;
}

bool pressed(ActionMap* map, std::int32_t action)
{
    return menuActionPressed(map, action) != 0;
}

bool triggered(ActionMap* map, std::int32_t action)
{
    return menuActionTriggered(map, action) != 0;
}

// After the guards and the row check, each frame is handled in one of three states: header row,
// field chosen, or field being adjusted. The tests form a chain, so at most one action takes
// effect in a frame; Right wins over Left, and Accept over Cancel.
void standInInput(MenuTask* task, MenuMaps maps)
{
    // Tested before anything else, so that the item is not read once the task has ended with its
    // page.
    if (menuTaskEndsWithPage(task))
        return;
    MenuItem* item = task->item;
    StandInData* data = dataOf(item);
    ActionMap* map = maps ? maps[tuningLane == 1 ? 1 : 0] : nullptr;
    if (!data || !item->hasFocus || !tuningSubScreenSettled(item) || !menuItemTakesInput(item))
        return;
    if (crewChiefPanelOpen) {
        tuningClearPageActions(map);
        return;
    }
    const std::int32_t c = tuningClass();
    const StandInScreen& screen = screenOf(data);
    // tuningRow is shared by all the sub-screens, so it can hold a row that this one does not own.
    // The adjusting state is dropped along with such a row; otherwise the next field chosen would
    // start out in the middle of an edit.
    if (!ownRow(screen, c)) {
        tuningRow = screen.headerRow[c];
        data->adjusting = 0;
    }
    const std::int32_t count = fieldCount(screen, c);
    const std::int32_t chosen = chosenField(screen, c);
    TuningRecord& record = tuningEditedRecord();
    if (chosen < 0) {
        tuningSetHeaderPrompts();
        // Only the two presses used here are cleared. Left, Right and the save and load actions
        // are left for the page, which acts on them from a header row.
        if (count > 0 && (pressed(map, menuActionDown) || pressed(map, menuActionAccept))) {
            enterFields(data, screen, c);
            inputClearActionPress(map, menuActionDown);
            inputClearActionPress(map, menuActionAccept);
        }
        return;
    }
    const StandInField& field = screen.fields[c][chosen];
    if (data->adjusting) {
        if (triggered(map, menuActionRight))
            tuningStepField(record, c, field.field, 1);
        else if (triggered(map, menuActionLeft))
            tuningStepField(record, c, field.field, -1);
        else if (pressed(map, menuActionAccept))
            data->adjusting = 0;
        else if (pressed(map, menuActionCancel)) {
            // Undoes this adjustment alone. If a field is entered at 10, accepted at 12 and then
            // stepped to 14, Cancel here gives 12; a second Cancel, no longer adjusting, gives 10
            // and returns to the header row.
            tuningSetField(record, c, field.field, data->begun);
            data->adjusting = 0;
        }
    } else if (pressed(map, menuActionAccept)) {
        data->adjusting = 1;
        data->begun = tuningField(record, field.field);
    } else if (pressed(map, menuActionCancel)) {
        // Puts back each field of the list, not just the chosen one, since others may have been
        // edited during the same visit.
        for (std::int32_t i = 0; i < count; ++i)
            tuningSetField(record, c, screen.fields[c][i].field, data->entered[i]);
        tuningRow = screen.headerRow[c];
    } else if (pressed(map, menuActionUp)) {
        // Leaving by Up keeps the edits, unlike Cancel. The next enterFields then takes the edited
        // values as its starting point.
        tuningRow = chosen > 0 ? screen.fields[c][chosen - 1].row : screen.headerRow[c];
    } else if (pressed(map, menuActionDown) && chosen + 1 < count) {
        tuningRow = screen.fields[c][chosen + 1].row;
    }
    tuningPrompt(6, nullptr, -1);
    tuningPrompt(7, nullptr, -1);
    // The adjusting state has already been updated above, so the prompts match the new state in
    // the same frame as the press that changed it.
    tuningPrompt(4, data->adjusting ? "confirm" : "adjust", -1);
    tuningPrompt(5, data->adjusting ? getMessageString(224) : "back out", -1);
    // Off the header row the page must not act on these actions too, or a Left or Right that
    // stepped a value could also move the focus to another sub-screen.
    tuningClearPageActions(map);
    for (std::int32_t action : {menuActionUp, menuActionDown, menuActionAccept, menuActionCancel})
        inputClearActionPress(map, action);
}

void standInDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    StandInData* data = dataOf(item);
    if (!data || !item->page || item->page->state == 0 || item->hidden)
        return;
    const std::int32_t c = tuningClass();
    const StandInScreen& screen = screenOf(data);
    const std::int32_t count = fieldCount(screen, c);
    // The panel grows by 24 units a field to match the line spacing below. With the item at y 280
    // and three fields it runs from 220 to 392, and the lines stand at 270, 294 and 318.
    menuDrawPanel(item->y - 60.0f, item->y + 40.0f + 24.0f * static_cast<float>(count), item->x - 180.0f,
                  item->x + 180.0f);
    textSetFont(0);
    textSetScale(0.8f, 0.8f);
    textSetAlign(2);
    textSetColor(&frontEndTextColour);
    textSetPosition(item->x, item->y - 45.0f);
    textPrint(screen.title);
    // On the header row this is -1, which equals no index below, so no line is highlighted.
    const std::int32_t chosen = chosenField(screen, c);
    for (std::int32_t i = 0; i < count; ++i) {
        const StandInField& field = screen.fields[c][i];
        // tuningShownValue converts the value for display only; the record keeps its own figure,
        // which is what the input side steps and restores.
        const float value = tuningShownValue(c, field.field, tuningField(tuningEditedRecord(), field.field));
        const bool selected = i == chosen;
        const bool adjusting = selected && data->adjusting;
        char text[80];
        std::snprintf(text, sizeof text, "%s%s  %.2f%s", adjusting ? "< " : "", field.label,
                      static_cast<double>(value), adjusting ? " >" : "");
        textSetColor(selected ? &frontEndHighlightColour : &frontEndTextColour);
        textSetPosition(item->x, item->y - 10.0f + 24.0f * static_cast<float>(i));
        textPrint(text);
    }
}

// Without item data or a free task the item stays inert: no input and no drawing. The task's two
// callbacks find everything they need through task->item.
void standInInstall(MenuItem* item)
{
    StandInData* data = dataOf(item);
    MenuTask* task = data ? menuTaskAlloc(menuOf(item), 1) : nullptr;
    if (!task)
        return;
    task->update = standInInput;
    task->draw = standInDraw;
    task->layer = 4;
    task->item = item;
    // The data belongs to the item rather than to the task, so an edit left open by an earlier
    // task has to be ended here.
    data->adjusting = 0;
    crewChiefAdviceShown = 0;
}

// Builds any of the screens from its index in the table. When the item can't be made the index
// comes back unchanged, so the next builder can use the same place.
std::int32_t standIn(MenuPage* page, std::int32_t index, std::int32_t screenIndex)
{
    const StandInScreen& screen = screens[screenIndex];
    const std::int32_t c = tuningClass();
    MenuItem* item = tuningInitSubScreenItem(page, index, screen.type, 320.0f, 280.0f, screen.headerRow[c], 0);
    if (!item)
        return index;
    // Zeroed memory means not adjusting. It comes from calloc, so it has to be released with free.
    // If the allocation fails, typeData is null and the item is still counted, but standInInstall
    // gives it no task.
    auto* data = static_cast<StandInData*>(std::calloc(1, sizeof(StandInData)));
    if (data)
        data->screen = screenIndex;
    item->typeData = data;
    return index + 1;
}

}  // namespace

// This builder and the eight after it have the TuningSubScreenBuilder signature and differ only in
// the table index they pass on.
std::int32_t tuningBuildStandInClutch(MenuPage* page, std::int32_t index)
{
    return standIn(page, index, tuningScreenClutch);
}

std::int32_t tuningBuildStandInEngine(MenuPage* page, std::int32_t index)
{
    return standIn(page, index, tuningScreenEngine);
}

std::int32_t tuningBuildStandInFuel(MenuPage* page, std::int32_t index)
{
    return standIn(page, index, tuningScreenFuel);
}

std::int32_t tuningBuildStandInGears(MenuPage* page, std::int32_t index)
{
    return standIn(page, index, tuningScreenGears);
}

std::int32_t tuningBuildStandInTires(MenuPage* page, std::int32_t index)
{
    return standIn(page, index, tuningScreenTires);
}

std::int32_t tuningBuildStandInWeights(MenuPage* page, std::int32_t index)
{
    return standIn(page, index, tuningScreenWeights);
}

std::int32_t tuningBuildStandInWings(MenuPage* page, std::int32_t index)
{
    return standIn(page, index, tuningScreenWings);
}

std::int32_t tuningBuildStandInLaneChoice(MenuPage* page, std::int32_t index)
{
    return standIn(page, index, tuningScreenLaneChoice);
}

std::int32_t tuningBuildStandInRaceStart(MenuPage* page, std::int32_t index)
{
    return standIn(page, index, tuningScreenRaceStart);
}

void tuningInstallStandIn(MenuItem* item)
{
    standInInstall(item);
}
