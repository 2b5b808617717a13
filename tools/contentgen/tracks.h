// The tracks and sponsors of content/, read and checked once for every
// generator that needs them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "contentgen/content.h"

namespace contentgen {

using Colour = std::array<std::uint8_t, 3>;  // red, green, blue

enum class Ground { Grass, Desert, Dirt, Lakebed };
enum class Trees { None, Pine, Broadleaf, Palm, Cactus };

struct Sponsor {
    std::string key;
    std::string name;  // as painted
    Colour background, lettering, accent;
};

struct Track {
    std::string key;
    int number = 0;  // 1 to 20: levels 2n - 1 (day) and 2n (night)
    Ground ground = Ground::Grass;
    Colour soil{}, asphalt{}, wall{}, stripe{};
    double rubber = 0.7;
    double padFeet = 330.0;
    // Left and right as a driver at the start line sees them: the world's
    // x runs to the left.
    int stands[2] = {2, 2};  // left (x > 0), right (x < 0)
    bool roof = false;
    int towerSide = 1;  // the sign of x on its side: 1 left, -1 right
    int poles = 8;
    bool sandTrap = true;
    Trees trees = Trees::None;
    std::vector<Sponsor> sponsors;  // four

    int dayLevel() const { return 2 * number - 1; }
    int nightLevel() const { return 2 * number; }
    // A number that differs from track to track, for the patterns of its art.
    std::uint32_t seed() const;
};

constexpr int trackCount = 20;
constexpr int levelCount = 2 * trackCount;

std::vector<Sponsor> readSponsors(const Context& context);

// The names every generator agrees on. A level's layout file starts with "s"
// after its folder; the game swaps that letter for "w" to load the track's
// alternative layout.
std::string levelName(const Track& track, bool night);
std::string levelFilePath(const Track& track, bool night);
// Each level has its own world: the same strip, shaded by its own lights.
std::string worldPath(const Track& track, bool night);
std::string layoutPath(const Track& track, bool night, bool alternative);
std::string shadowDefinition(const Track& track, bool night);
std::string shadowModelPath(const Track& track, bool night);
std::string levelDictionaryPath(int level);
// Exactly trackCount tracks, each with known settings and sponsors.
std::vector<Track> readTracks(const Context& context);

}  // namespace contentgen
