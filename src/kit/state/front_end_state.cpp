/*
 * Defines the front-end and menu globals and the functions that restore their defaults. The full
 * reset runs the session and player-option resets first, then sets the game mode, mode word and
 * option words; the track, sky and career flags are left alone.
 */
#include "kit/state/front_end_state.h"

#include <algorithm>
#include <iterator>

std::int32_t gameMode;
std::int32_t trackNumber;
std::int32_t alternateLayout;
std::int32_t versusFlag;
std::int32_t splitScreenOption;
// Starts as the clear day sky.
SkySettings skySettings{1, 0};
std::int32_t frontEndReturnPoint;

std::int32_t frontEndModeWord;
std::int32_t frontEndCurrentPlayer;
std::int32_t frontEndCounter;
float frontEndVolumeFactor[2];
std::int32_t frontEndLevelSelect;
std::int32_t frontEndFlags[3];
std::int32_t frontEndOptionWords[8];
std::int32_t frontEndLevelIndex;
std::int32_t menuPlayerOptionWords[8][10];
std::int32_t frontEndResultsBackground;
std::int32_t frontEndKeepCareerPage;
std::int32_t careerLoadedFlag;

namespace {

// Columns are players and rows are options: player 1 gets 1, 2, 1, 3, 3, 0 down the first column.
constexpr std::int32_t playerOptionDefaults[6][4] = {
    {1, 2, 3, 2}, {2, 2, 3, 2}, {1, 2, 3, 1}, {3, 2, 1, 2}, {3, 2, 1, 3}, {0, 0, 0, 0},
};

}  // namespace

void menuResetSessionWords()
{
    frontEndCounter = 1;
    frontEndVolumeFactor[0] = frontEndVolumeFactor[1] = 1.0f;
    frontEndLevelSelect = frontEndLevelSelectDefault;
    std::fill(std::begin(frontEndFlags), std::end(frontEndFlags), 1);
    // Only the first four option words are session words; the last four keep their values until
    // frontEndDefaultsReset sets them to 1.
    std::fill(frontEndOptionWords, frontEndOptionWords + 4, 0);
    frontEndLevelIndex = 0;
}

void menuSetDefaultPlayerOptions()
{
    for (std::int32_t row = 0; row < 6; ++row)
        std::copy(std::begin(playerOptionDefaults[row]), std::end(playerOptionDefaults[row]),
                  menuPlayerOptionWords[row]);
    for (std::int32_t row = 6; row < 8; ++row)
        std::fill(menuPlayerOptionWords[row] + 1, menuPlayerOptionWords[row] + 5, 0);
}

void frontEndDefaultsReset()
{
    menuResetSessionWords();
    menuSetDefaultPlayerOptions();
    gameMode = 0;
    frontEndModeWord = 1;
    std::fill(frontEndOptionWords, frontEndOptionWords + 4, 0);
    std::fill(frontEndOptionWords + 4, frontEndOptionWords + 8, 1);
}

void menuResetFrontEndDefaults()
{
    frontEndDefaultsReset();
}
