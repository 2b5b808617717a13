// The front-end state that the career and menu screens keep and the level
// change reads: the state words, the front end's default words with their
// reset, and the flags the load and save page shares with the career set.
#pragma once

#include <cstdint>

// 0 main, 1 quick race, 2 event, 3 career, 4 ghost race; the first front-end
// word, which the defaults reset clears.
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

// The sky chosen for the event: a day word (non-zero: the day sky) and the
// kind of sky, 0 to 3 (clear, wispy, sunny, cloudy).
struct SkySettings {
    std::int32_t day;
    std::int32_t kind;
};
extern SkySettings skySettings;

// The front end's mode word: 1 after the defaults reset; a closing load or
// save dialog passes it through 7, 8 and 7.
extern std::int32_t frontEndModeWord;
// The player a load or save dialog serves (0 or 1): the dialog's opener
// stores it, and the tune load and save use that player's lane record.
extern std::int32_t frontEndCurrentPlayer;
// Session words: a counter, two volume factors, the level select, three
// flags, four option words (the first switched by menuToggleOptionByPad) and
// four more set to 1, and the current level index.
extern std::int32_t frontEndCounter;
extern float frontEndVolumeFactor[2];
extern std::int32_t frontEndLevelSelect;
extern std::int32_t frontEndFlags[3];
extern std::int32_t frontEndOptionWords[8];
extern std::int32_t frontEndLevelIndex;
// The level select the session words start from.
constexpr std::int32_t frontEndLevelSelectDefault = 0;
// Per-player option words: eight rows of ten, players 1 to 4 in the first
// columns.
extern std::int32_t menuPlayerOptionWords[8][10];

// The load and save page draws the race-results background while this is
// set.
extern std::int32_t frontEndResultsBackground;
// While set, the career save page does not send the career set to the
// player report afterwards.
extern std::int32_t frontEndKeepCareerPage;
// Set by a career load (and a career save from the career set): the career
// set opens at the player report.
extern std::int32_t careerLoadedFlag;

// The front end's defaults: the session words, the per-player option words,
// game mode 0, mode word 1, option words 0 then 1. Start-up runs it.
void frontEndDefaultsReset();
// The same, for the menus.
void menuResetFrontEndDefaults();
void menuResetSessionWords();
void menuSetDefaultPlayerOptions();
