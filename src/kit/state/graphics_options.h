// The graphics options word: the options page sets it, and the effects, the
// car model and the render read it, so it sits below all of them.
#pragma once

#include <cstdint>

// Bit value 4 enables the environment pass (on by default); bit value 2 is
// read by the car model code.
extern std::uint8_t graphicsOptionFlags;
