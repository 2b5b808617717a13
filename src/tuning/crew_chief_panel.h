// The crew chief's panel on the tuning page (item type 26): "help" (input
// action 54) opens the advice for the tuning row that has the focus, chosen
// by the hired crew chief's accuracy in that area and by the day's weather;
// "conditions" (56) shows the track conditions and which lane grips better;
// "back" (32) closes it. While it is open the sub-screens and the countdown
// stand still (crewChiefPanelOpen). The advice texts are a table of 40 rows,
// one per tuning row, of nine texts each.
#pragma once

#include <cstdint>
#include <string>

#include "car/setup/level_presets.h"
#include "menu/menu.h"

constexpr std::int32_t crewChiefHelpAction = 54;
constexpr std::int32_t crewChiefConditionsAction = 56;

// The nine texts of a row: what the row sets, the expert's advice, the
// remark of a chief who does not know the area well, then the remarks for
// high altitude, dry air, humid air, cold, mild and hot air. Empty texts are
// allowed; a text may name "<the START button>", which helpTextBindButtons
// replaces with the keys of the conditions action.
enum TuningHelpText : std::int32_t {
    helpDescription,
    helpExpert,
    helpNovice,
    helpAltitude,
    helpDry,
    helpHumid,
    helpCold,
    helpMild,
    helpHot,
    helpTextCount
};
constexpr std::int32_t helpRowCount = 40;
extern const char* const tuningHelpTexts[helpRowCount][helpTextCount];
// A text of the table as the panel shows it; "" outside the table.
const char* tuningHelpText(std::int32_t row, std::int32_t text);
// Makes tuningHelpText give, for every text that names "<the START
// button>", a copy with the names of the keys bound to the conditions
// action (player 0), or "the Conditions button" when none is bound. Run
// once the bindings are known; running it again starts from the table.
void helpTextBindButtons();
// The names of the keys bound to an action of player 0, in the help texts'
// colours, joined by " or "; empty when none is bound.
std::string tuningBindingNames(std::int32_t action);

// The accuracy factor (CrewChiefArea) that a tuning row's advice depends on.
std::int32_t crewChiefRowArea(std::int32_t row);
// The help panel's text for a row: for the lane-choice rows the lanes
// first, then the row's description, the expert's or the novice's word by
// the chief's factor (0.9 and above, 0.7 and below), and the weather's.
std::string crewChiefHelpText(std::int32_t row, const LevelPreset& conditions, float factor);
// The lanes' part of the help (rows 28 and 29) and the conditions panel's
// text.
std::string crewChiefLaneText(const LevelPreset& conditions);
std::string crewChiefConditionsText(const LevelPreset& conditions);

// The item and its handlers.
std::int32_t crewChiefBuildItem(MenuPage* page, std::int32_t index);
void crewChiefInstallItem(MenuItem* item);
void crewChiefReleaseItem(MenuItem* item);

// The item's type data: the panel's x (screen pixels, -175 when put away),
// whether it is open, which text it shows, whether that text scrolls and
// its top, and the frame and photo images.
struct CrewChiefPanel {
    float x;
    std::int32_t open;
    std::int32_t showsConditions;
    std::int32_t scrolls;
    float textTop;
    Texture* frame;
    Texture* photo;
};
const CrewChiefPanel* crewChiefPanelOf(const MenuItem* item);
// The text the open panel shows.
const std::string& crewChiefPanelText(const CrewChiefPanel* panel);
