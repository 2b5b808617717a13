// The loading screen's art: the pictures and the logo model.
#pragma once

#include <string>

#include "contentgen/mesh.h"
#include "contentgen/picture.h"
#include "contentgen/tracks.h"

namespace contentgen {

// Where the loading screen's camera shows the logo, as fractions of the
// screen's width and height, and the radius of the window left clear for it
// as a fraction of the height.
constexpr double loadingLogoCentreX = 0.15;
constexpr double loadingLogoCentreY = 0.665;
constexpr double loadingLogoRadius = 0.17;

// Picture 0 is the front end's; 1 to 20 the tracks' (the track then given).
Picture paintLoadingPicture(int index, const Track* track);
// The name painted on picture `index`: for a track, the name the menus
// print for it, in capitals.
std::string loadingPictureTitle(int index);
// Where the game looks for picture `index`.
std::string loadingPicturePath(int index);
// The logo: a solid letter Z about the origin, drawn unlit.
Mesh loadingLogo();

}  // namespace contentgen
