/*
 * Gives the display globals their starting values; textResetState sizes its box from them.
 */
#include "app/window.h"

std::int32_t screenWidth = 640;
std::int32_t screenHeight = 480;
std::int32_t fullScreen = 1;
std::int32_t resolutionIndex = 0;

const char* const appTitle = "ZEPT Kestrelmoor";
