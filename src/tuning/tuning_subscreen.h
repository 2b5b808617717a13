// What a tuning sub-screen builds on: the shared state of the tuning page,
// the row numbers and their navigation tables, the builder contract, and the
// crew chief's recommended band.
//
// A sub-screen is one menu item of its own item type on the tuning page.
// Its builder (TuningSubScreenBuilder) places the item at the index it is
// given and returns the index + 1; tuningScreenBuild (screens/screen_common.h)
// does the common part. The item type's install handler, run when the page
// opens, takes a menu task with the screen's input and draw callbacks and
// clears crewChiefAdviceShown; its release handler frees the
// item's textures. The input callback each frame:
//   - frees the task once the page is gone and does nothing while the item
//     slides or while the crew chief's panel is open (crewChiefPanelOpen),
//     except clearing the menu buttons and actions 29, 30, 45 and 46
//     (tuningScreenBegin);
//   - reads the rows it owns through tuningRow, the first of which is its
//     header row; on the header row it leaves Left, Right and the save and
//     load actions to the page (the ring of sub-screens, the hidden save
//     and load items), on its other rows it clears them after use;
//   - edits the record of the lane whose pad acts only through the limits
//     (tuning/tuning_limits.h: tuningSetField, tuningStepField and the
//     clutch rules; screens/screen_common.h: tuningScreenSet and
//     tuningScreenStep), so that nothing outside the class's limits and no
//     value that is not a finite number reaches the record.
// The draw callback draws only while the item is settled.
//
// The screens are listed in tuningSubScreens (tuning_subscreen_table.cpp),
// whose entries the page builder calls and whose item types
// tuningRegisterHandlers installs.
#pragma once

#include <cstdint>

#include "car/setup/tuning.h"
#include "menu/menu.h"

// ---- shared state (main thread) ----------------------------------------------------------

// The tuning row that has the focus: a sub-screen's header row while none of
// its rows is chosen, else one of its rows.
extern std::int32_t tuningRow;
// The lane whose TuningRecord the page edits (0 or 1).
extern std::int32_t tuningLane;
// Set while the crew chief's help or conditions panel is open: the
// sub-screens, the tab icons and the countdown take no input and no time.
extern std::int32_t crewChiefPanelOpen;
// Set once the player has opened the crew chief's help: the sub-screens then
// draw the recommended band on their meters. Every install clears it.
extern std::int32_t crewChiefAdviceShown;
// The crew chief's suggested tune, made when the page is entered, is
// crewChiefTune (car/setup/tuning.h).

// The class the page tunes (tuningCurrentClass, 0 to 2).
std::int32_t tuningClass();
// The record of tuningLane.
TuningRecord& tuningEditedRecord();

// ---- rows --------------------------------------------------------------------------------

constexpr std::int32_t tuningRowCount = 40;
// The header rows of the screens.
constexpr std::int32_t tuningRowClutch = 0;
constexpr std::int32_t tuningRowEngine = 7;
constexpr std::int32_t tuningRowFuel = 11;
constexpr std::int32_t tuningRowTires = 18;
constexpr std::int32_t tuningRowWeights = 20;
constexpr std::int32_t tuningRowWingsTopFuel = 22;
constexpr std::int32_t tuningRowWings = 25;
constexpr std::int32_t tuningRowLaneChoice = 28;
constexpr std::int32_t tuningRowGears = 30;
constexpr std::int32_t tuningRowRaceStart = 37;
// True for a header row.
bool tuningIsHeaderRow(std::int32_t row);
// The row the up, down, left or right action (27 to 30) moves to from a row;
// the row itself for another action or a row outside 0 to 39.
std::int32_t tuningRowMove(std::int32_t row, std::int32_t action);

// ---- item types --------------------------------------------------------------------------

constexpr std::int32_t tuningClutchItemType = 16;
constexpr std::int32_t tuningClutchExtraItemType = 17;
constexpr std::int32_t tuningEngineItemType = 18;
constexpr std::int32_t tuningGearsItemType = 19;
constexpr std::int32_t tuningLaneChoiceItemType = 20;
constexpr std::int32_t tuningTiresItemType = 21;
constexpr std::int32_t tuningWeightsItemType = 22;
constexpr std::int32_t tuningWingsItemType = 23;
constexpr std::int32_t tuningFuelItemType = 24;
constexpr std::int32_t tuningRaceStartItemType = 25;
constexpr std::int32_t crewChiefItemType = 26;

// ---- the builder contract ----------------------------------------------------------------

using TuningSubScreenBuilder = std::int32_t (*)(MenuPage* page, std::int32_t index);

enum TuningScreen : std::int32_t {
    tuningScreenClutch,
    tuningScreenEngine,
    tuningScreenFuel,  // classes 0 and 1
    tuningScreenGears,  // class 2, in the fuel screen's place
    tuningScreenTires,
    tuningScreenWeights,
    tuningScreenWings,
    tuningScreenLaneChoice,
    tuningScreenRaceStart,
    tuningScreenCount
};

struct TuningSubScreen {
    TuningSubScreenBuilder build;
    std::int32_t type;  // the item type the builder gives its item
    MenuItemHandler install;
    MenuItemHandler release;  // may be null
    std::int32_t extraType;  // another item type that shares the install (0 none)
};
extern const TuningSubScreen tuningSubScreens[tuningScreenCount];

// Shows a prompt in a slot (null text clears it), measured again only when
// the text, the action or the slot's state changed since the last call.
void tuningPrompt(std::int32_t slot, const char* text, std::int32_t action);

// ---- the crew chief's recommended band ---------------------------------------------------

// The accuracy factors of the hired crew chief, in table order.
enum CrewChiefArea : std::int32_t {
    crewChiefAreaTires,
    crewChiefAreaWings,
    crewChiefAreaEngine,
    crewChiefAreaSuspension,
    crewChiefAreaFuel,
    crewChiefAreaDrivetrain,
    crewChiefAreaCount
};
// The factor of an area (0 to 5); 1 for an area outside them.
float crewChiefFactor(std::int32_t area);

// Where the band stands on a 140-unit meter: its centre as a fraction of
// the meter and its width in pixels, kept on the meter.
struct TuningAdviceBand {
    float centre;
    float width;
};
TuningAdviceBand tuningAdviceBand(float suggested, float minimum, float maximum, float factor, float spread);
// Draws the band on the meter centred at the screen point (x, y): the
// suggested value within [minimum, maximum] (the figures the meter shows),
// widened by (1 - factor) x spread, in the meter glow.
void tuningDrawAdviceBand(float x, float y, float suggested, float minimum, float maximum, float factor,
                          float spread);
