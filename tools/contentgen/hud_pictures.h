// The pictures behind the game's text and race HUD: the two font sheets and
// the HUD art, by name. Also what the golden pictures of the HUD draw with.
#pragma once

#include <string>

#include "contentgen/picture.h"

namespace contentgen {

// Font 0 or 1, rasterised into the shared sheet layout.
Picture fontSheetPicture(int font);
// One of the names of the game's HUD art list; an error for another.
Picture paintHudArt(const std::string& name);

}  // namespace contentgen
