// The pause set, built with every race level and opened over the running
// race, and the race result recorder, which writes both lanes' runs into the
// event ladder: both read and write the career's words.
#pragma once

#include <cstdint>

#include "menu/menu.h"

MenuPage* menuBuildPauseSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems]);
std::int32_t menuPauseActivate(MenuObject* menu, MenuMaps maps);
// Leaves the race (and an online match) for the main menu: the race-end
// words cleared, the main mode, the front end's level.
void menuLeaveRaceForMainMenu();
// How the online match is left on that way; the online folder sets it (by
// default nothing: off line there is no match).
extern void (*netMatchLeaveHook)();
// The race result recorder: both runs into the event ladder and, in event and
// career play, the pair settled; the player's repairs charged and the damage
// rows filled; the record lines; then the settle state (eventEntry) from
// whether the round moved on. Once per race.
void menuDrawWorldRecord();
// The result lines the recorder made: lane 0 or 1, 0 the elapsed time, 1 the
// trap speed (with the "World Record" mark when beaten).
const char* menuResultLine(std::int32_t lane, std::int32_t which);
// A lane's world-record line of the results page (300 characters): only the
// lines that beat the class's record; empty otherwise.
const char* menuWorldRecordText(std::int32_t lane);
