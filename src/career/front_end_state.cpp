/*
 * Holds the front-end state words as globals, which start at zero apart from the sky's day word.
 */
#include "career/front_end_state.h"

#include "app/call_trace.h"

std::int32_t gameMode;
std::int32_t trackNumber;
std::int32_t alternateLayout;
std::int32_t versusFlag;
std::int32_t splitScreenOption;
std::int32_t saveEnabled;
SkySettings skySettings{1, 0};
std::int32_t frontEndReturnPoint;

// Resets the game mode alone; the other state words keep their values.
void frontEndStateDefaults()
{
    gameMode = 0;
    callTrace("frontEndStateDefaults");
}

void saveSystemInit()
{
    callTrace("saveSystemInit");
}

void saveSystemRefresh(std::int32_t flag)
{
    callTrace("saveSystemRefresh", flag);
}

bool saveDialogActive()
{
    return false;
}

void saveDialogUpdate() {}
