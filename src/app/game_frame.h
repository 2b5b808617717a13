// The game frame's globals that every subsystem reads.
#pragma once

#include <cstdint>

// 0 start-up, 1 front end, 2 racing, 3 paused, 4 race stopped, 6 own list
// only, 7 cameras as in a race, 8 and 9 the online result flow.
extern std::int32_t gameState;
// A level change counting down: 0 none, n > 1 counts down one per frame, the
// change runs at 1.
extern std::int32_t levelReloadRequest;
extern std::uint32_t frameCounter;
