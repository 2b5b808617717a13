// Whether the player is in online play: the car, the race view and the pages
// ask it every frame, so the words sit in the kit below all of them; the
// lobby sets them.
#pragma once

#include <cstdint>

// 1 while the player is in online play.
extern std::int32_t netOnline;
// 1 once online play has started in this run.
extern std::int32_t netOnlineStarted;

bool NetMatch_IsOnline();
