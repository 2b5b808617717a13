/*
 * Lets the player pick a lane, kept in chosenLane as 1 for left and 0 for right, and settles it by
 * rule when there is no choice. laneChoiceAvailable tells which of the two applies. Input moves
 * between a header row and a choosing row and remembers the earlier lane for cancel. The draw
 * shows the lane and, in event modes without a choice, writes the rule's lane into chosenLane.
 * laneChoiceForRace gives the final answer.
 */
#include <algorithm>

#include "kit/input/action_map.h"
#include "kit/input/input_bindings.h"
#include "kit/state/level_words.h"
#include "car/car_data.h"
#include "car/event/event_ladder.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "kit/draw2d/message_table.h"
#include "kit/state/online_words.h"
#include "tuning/screens/screen_common.h"
#include "tuning/tuning_limits.h"
#include "tuning/tuning_subscreen.h"
#include "tuning/screens/tuning_screens.h"

// The left lane until the player picks another.
std::uint32_t chosenLane = 1;

namespace {

constexpr std::int32_t headerRow = 28, choosingRow = 29;
constexpr std::int32_t firstChallengeLevel = 39;
constexpr std::int32_t firstEliminationRound = 4;

struct LaneData {
    TuningScreenBase base;
    std::uint32_t remembered;
    float lastMouseX, lastMouseY;
    Texture* textures[2];  // left, right
};

LaneData* dataOf(const MenuItem* item)
{
    return item ? static_cast<LaneData*>(item->typeData) : nullptr;
}

bool eventMode()
{
    return gameMode == 2 || gameMode == 3;
}

bool challengeLevel()
{
    return levelNumber >= firstChallengeLevel;
}

// The ladder cell of row and the current round; null outside the ladder.
const RunResult* cell(std::int32_t row)
{
    if (row < 0 || row >= ladderRows || currentRound < 0 || currentRound >= ladderColumns)
        return nullptr;
    return &eventLadder[row][currentRound];
}

// The lane the rules give the player when there is no choice.
void laneWithoutChoice()
{
    // Online is tested first because neither the level nor the ladder counts there: the host gets
    // the right lane, the other player the left.
    if (NetMatch_IsOnline()) {
        chosenLane = onlineHostFlag ? 0u : 1u;
    } else if (challengeLevel()) {
        chosenLane = 0;
    } else {
        // Pairing n holds ladder rows 2n and 2n + 1, so pairing 3 is rows 6 and 7. The second row
        // is used when the first is not the player's; if that leaves null, chosenLane keeps its
        // value.
        const RunResult* a = cell(2 * currentPairing);
        const RunResult* b = cell(2 * currentPairing + 1);
        const RunResult* own = a && a->isPlayer ? a : b;
        if (own)
            chosenLane = own->lane == 1 ? 1u : 0u;
    }
}

const char* noChoiceReason()
{
    // The order matters: on a challenge level that reason is given even when the round is also
    // below the first elimination round.
    if (challengeLevel())
        return "No Lane Choice during Driver Challenge.";
    if (currentRound < firstEliminationRound)
        return "No Lane Choice during qualifying.";
    return "You do not have Lane Choice.";
}

void printReason(float x, float y, const char* text)
{
    tuningScreenText(x, y, 0.7f, tuningWhite, text);
}

void choose(LaneData* d, std::uint32_t lane, bool fromHeader)
{
    // A second click while choosing must not overwrite remembered, or cancel would return to the
    // first click's lane instead of the one held at the header.
    if (fromHeader)
        d->remembered = chosenLane;
    chosenLane = lane;
    tuningRow = choosingRow;
    menuPlayTick();
}

}  // namespace

// Outside the event modes there is a choice unless a replay or a two-player race is on. Within
// them it takes round 4 or later and a ladder cell of the current pairing that is the player's and
// has laneChoice set.
std::int32_t laneChoiceAvailable()
{
    if (NetMatch_IsOnline())
        return 0;
    if (!eventMode())
        return replayPlaying || twoPlayerFlag ? 0 : 1;
    if (challengeLevel() || currentRound < firstEliminationRound)
        return 0;
    for (const RunResult* c : {cell(2 * currentPairing), cell(2 * currentPairing + 1)}) {
        if (c && c->isPlayer && c->laneChoice)
            return 1;
    }
    return 0;
}

std::int32_t tuningBuildLaneChoiceItem(MenuPage* page, std::int32_t index)
{
    auto* d = static_cast<LaneData*>(
        tuningScreenBuild(page, index, 320.0f, 300.0f, 20, sizeof(LaneData), headerRow, 0));
    if (!d)
        return index + 1;
    d->textures[0] = tuningScreenLoad("lane_choice_left");
    d->textures[1] = tuningScreenLoad("lane_choice_right");
    return index + 1;
}

// Gives 1 or 0 whatever chosenLane holds, and may rewrite chosenLane through laneWithoutChoice on
// the way.
std::uint32_t laneChoiceForRace()
{
    // The screen sets the lane from the rules only when it is drawn; a
    // player who never opened it still races in the ladder's (or the
    // match's) lane.
    if (NetMatch_IsOnline() || (eventMode() && !laneChoiceAvailable()))
        laneWithoutChoice();
    return chosenLane == 1 ? 1u : 0u;
}

void tuningInstallLaneChoiceItem(MenuItem* item)
{
    if (NetMatch_IsOnline())
        chosenLane = onlineHostFlag ? 0u : 1u;
    tuningScreenTask(item, tuningLaneChoiceInput, tuningLaneChoiceDraw);
}

void tuningReleaseLaneChoiceItem(MenuItem* item)
{
    if (LaneData* d = dataOf(item))
        tuningScreenRelease(d->textures, 2);
}

void tuningLaneChoiceInput(MenuTask* task, MenuMaps maps)
{
    std::int32_t player;
    ActionMap* map;
    if (!tuningScreenBegin(task, maps, &player, &map)) {
        if (crewChiefPanelOpen && maps) {
            for (std::int32_t p = 0; p < 2; ++p) {
                menuActionClear(maps[p], menuActionCancel);
                menuActionClear(maps[p], 57);
            }
        }
        return;
    }
    MenuItem* item = task->item;
    LaneData* d = dataOf(item);
    if (tuningRow != headerRow && tuningRow != choosingRow)
        return;
    d->base.lane = player;
    // Kept so that a click which opens the choosing row is not followed by that row's key handling
    // in the same frame.
    const std::int32_t rowBefore = tuningRow;
    const bool available = laneChoiceAvailable() != 0;
    if (available && menuMouseClicked(0)) {
        const float top = item->y - 120.0f + 116.0f;
        const bool fromHeader = tuningRow == headerRow;
        // The left area runs from 149 to 4 units left of the item's x and stands for lane 1; the
        // right one runs from 3 to 148 units right of it and stands for lane 0.
        if (tuningMouseIn(item->x - 160.0f + 11.0f, top, 145.0f, 114.0f)) {
            choose(d, 1, fromHeader);
        } else if (tuningMouseIn(item->x - 160.0f + 163.0f, top, 145.0f, 114.0f)) {
            choose(d, 0, fromHeader);
        } else if (fromHeader && tuningMouseIn(item->x - 160.0f, item->y - 120.5f, 320.0f, 241.0f)) {
            d->remembered = chosenLane;
            tuningRow = choosingRow;
        }
    }
    if (rowBefore == choosingRow && tuningRow == choosingRow) {
        tuningScreenPrompts({{10, "change lane", -1}, {4, "select", -1}, {5, getMessageString(224), -1}});
        if (menuActionPressed(map, menuActionRight)) {
            chosenLane = 0;
        } else if (menuActionPressed(map, menuActionLeft)) {
            chosenLane = 1;
        } else if (menuActionPressed(map, menuActionCancel)) {
            // Cancel undoes the lane, while Up and Accept below leave the row with the new one.
            chosenLane = d->remembered;
            tuningRow = headerRow;
        } else if (menuActionPressed(map, menuActionUp) || menuActionPressed(map, menuActionAccept)) {
            tuningRow = headerRow;
        }
    } else if (tuningRow == headerRow) {
        tuningPromptsHeader();
        if (available && (menuActionPressed(map, menuActionDown) || menuActionPressed(map, menuActionAccept))) {
            d->remembered = chosenLane;
            tuningRow = choosingRow;
        }
    }
    // A frame that stays on the header leaves the map alone; one that began or ended on the
    // choosing row has its actions swallowed.
    if (!(rowBefore == headerRow && tuningRow == headerRow))
        tuningScreenSwallow(map);
    d->lastMouseX = menuMouseX();
    d->lastMouseY = menuMouseY();
}

void tuningLaneChoiceDraw(MenuTask* task)
{
    MenuItem* item = task ? task->item : nullptr;
    LaneData* d = dataOf(item);
    if (!d || !tuningScreenStill(item) || (tuningRow != headerRow && tuningRow != choosingRow))
        return;
    std::uint32_t lane = chosenLane;
    // With two players the picture shows the lane of the player whose input last ran here, not
    // chosenLane.
    if (twoPlayerFlag)
        lane = d->base.lane == 1 ? 1u : 0u;
    tuningScreenDrawArt(d->textures[lane == 1 ? 0 : 1], item->x, item->y, 320.0f, 241.0f,
                        tuningRow == choosingRow ? &tuningWhite : &tuningGrey);
    if (eventMode() && !laneChoiceAvailable()) {
        laneWithoutChoice();
        printReason(menuLayoutX(210.0f), menuLayoutY(330.0f), noChoiceReason());
    }
    if (replayPlaying || twoPlayerFlag)
        printReason(210.0f, 330.0f, "You do not have Lane Choice.");
}
