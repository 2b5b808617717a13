// The front-end state that the career and menu screens keep and the level
// change reads, and the save system as the game loop calls it. Only the least
// is here: the state words with their defaults, and a save system with no
// dialogs yet.
#pragma once

#include <cstdint>

// 0 main, 1 quick race, 2 event, 3 career, 4 ghost race.
extern std::int32_t gameMode;
// The track a level change goes to (-1 after a change), the alternate-layout
// flag and the versus (two-player) flag.
extern std::int32_t trackNumber;
extern std::int32_t alternateLayout;
extern std::int32_t versusFlag;
extern std::int32_t splitScreenOption;
// Where the main set puts the focus when it is built next (set by the
// result and common pages): 0 the title page, 1 the quick race opponent
// select, 2 the single event car select, 3 the main page's race button, 4
// the online car select. The build resets it to 0.
extern std::int32_t frontEndReturnPoint;
// Set while saves may be written.
extern std::int32_t saveEnabled;

// The sky chosen for the event: a day word (non-zero: the day sky) and the
// kind of sky, 0 to 3 (clear, wispy, sunny, cloudy).
struct SkySettings {
    std::int32_t day;
    std::int32_t kind;
};
extern SkySettings skySettings;

void frontEndStateDefaults();
void saveSystemInit();
void saveSystemRefresh(std::int32_t flag);
// True while a load or save dialog is open.
bool saveDialogActive();
// One step of the open load or save dialog.
void saveDialogUpdate();
