// The tracks' names as the menus print them, by track: track n is race
// levels 2n - 1 and 2n. Plain data without includes: the content generator
// paints them on the loading pictures, so the loading screen names the track
// the menus name.
#pragma once

inline constexpr int trackNameCount = 19;

inline constexpr const char* trackNames[trackNameCount] = {
    "Palomar Flats",      "Trailhead Dragway",   "Red Mesa Raceway",   "Peachtree Strip",
    "Everglade Speedway", "Northwood Park",      "Corvasse Raceway",   "Longhorn Motorplex",
    "Neon Valley Strip",  "Badger Raceway",      "Old Highway Dragway", "Gatorland Raceway",
    "Maplewood Park",     "Cascade Raceway",     "Crossroads Park",    "Cornfield Dragway",
    "Empire Motorplex",   "Delta Raceway",       "Salt Basin Strip",
};
