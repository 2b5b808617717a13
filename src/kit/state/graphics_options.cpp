/*
 * Holds the graphics option bits, starting with only the environment pass enabled.
 */
#include "kit/state/graphics_options.h"

std::uint8_t graphicsOptionFlags = 4;
