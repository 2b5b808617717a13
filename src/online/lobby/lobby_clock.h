// The lobby's time limits in one place: every wait and timer of the lobby and
// its front-end requests goes through here, so that tests can run them fast.
#pragma once

#include <cstdint>

// 1.0 runs the limits as given; 0.01 makes a 6 s wait 60 ms.
void lobbySetTimeScale(double scale);
// A limit in milliseconds as the scale makes it (at least 1).
std::int32_t lobbyLimitMs(std::int32_t ms);
// A limit in seconds as the scale makes it.
double lobbyLimitSeconds(double seconds);
