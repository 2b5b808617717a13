// Display globals of the main window: the screen size and the video mode the
// player chose.
#pragma once

#include <cstdint>

extern std::int32_t screenWidth;      // 640 at start
extern std::int32_t screenHeight;     // 480 at start
extern std::int32_t fullScreen;       // 1 at start; setting "FullScreen"
extern std::int32_t resolutionIndex;  // 0 640x480, 1 800x600, 2 1024x768; setting "Resolution"

// The product title: the window's title and the settings file's section.
extern const char* const appTitle;
