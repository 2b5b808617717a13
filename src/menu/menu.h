// The menu framework as the game loop calls it. Only the least is here: the
// page sets are not built yet, so building a set records its name and builds
// nothing.
#pragma once

#include <cstdint>

// Bit value 4 enables the environment pass (on by default); bit value 2 is
// read by the car model code.
extern std::uint8_t graphicsOptionFlags;

void menuRegisterHandlers();
// Creates the menu object and builds the page set of that name.
void menuBuildSet(const char* name);
// The overlay that shows a new world record.
void menuDrawWorldRecord();
// Focuses the first selectable item of the old menu system.
void oldMenuFocusFirst();
