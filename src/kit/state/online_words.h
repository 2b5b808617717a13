// Whether the player is in online play, and as host: the car, the race view
// and the pages ask it every frame, so the words sit in the kit below all of
// them; the lobby and the match set them.
#pragma once

#include <cstdint>

// 1 while the player is in online play.
extern std::int32_t netOnline;
// 1 once online play has started in this run.
extern std::int32_t netOnlineStarted;

// This player hosts the online match.
extern std::int32_t onlineHostFlag;
// The race lock that keeps an online race running under the pause menu, and
// the pause word cleared when the pause menu asks for the level reload.
extern std::int32_t onlineRaceLock;
extern std::int32_t onlinePauseWord;
// Online, the other racer's run is over here with all of it in (its times
// come after its phase), or it was counted out: the results page, open from
// the own run's end, shows the other's column once this is set.
extern std::int32_t onlineOpponentRunOver;

// What became of an online race's result, in words, for its results page
// ("" when there is nothing to say): the online match writes it.
extern char onlineResultLine[96];

bool NetMatch_IsOnline();
