// The painters of the track art: each draws one texture by code, from the
// track's colours and a seed of its own, by day or by night.
#pragma once

#include <string>

#include "contentgen/picture.h"
#include "contentgen/tracks.h"

namespace contentgen {

// The strip: u across the lanes (the left wall to the right wall), v one
// repeat every four units along. Both tile along v.
Picture paintAsphalt(const Track& t, int size);
Picture paintLaunchPad(const Track& t, int size);
Picture paintPlainAsphalt(const Track& t, int size);
Picture paintConcrete(const Track& t, int size);
Picture paintSand(const Track& t, int size);
Picture paintGround(const Track& t, int size);
// The guard wall: its painted band on the top rows, then the concrete.
Picture paintWall(const Track& t, int width, int height);
Picture paintCatchWall(int width, int height);
Picture paintMetal(int size);
// Frame k of the display board's light chase.
Picture paintDisplayBoard(int frame, int width, int height, bool night);
Picture paintStands(const Track& t, int size);
Picture paintCrowd(const Track& t, int width, int height, bool night);
Picture paintRoof(const Track& t, int size);
Picture paintTower(const Track& t, int size, bool night);
Picture paintLamp(int width, int height, bool night);
Picture paintSign(const Sponsor& s, int width, int height);

// Common prop art.
Picture paintDistanceBoard(const std::string& text, int width, int height);
Picture paintCone(int size);
Picture paintShadowBlob(int size);
Picture paintTree(Trees kind, int width, int height);

}  // namespace contentgen
