/*
 * Defines the shared game state, reload countdown and frame counter, starting at zero.
 */
#include "app/game_frame.h"

std::int32_t gameState;
std::int32_t levelReloadRequest;
std::uint32_t frameCounter;
