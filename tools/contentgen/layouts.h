// Where each level's objects stand: the props along the strip, the camera
// points, the display board's light chase and the AI paths down the lanes.
// The layout files of the levels are written from it, and the track shadows
// are cast from its buildings.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "contentgen/props.h"
#include "contentgen/strip.h"

namespace contentgen {

struct Placement {
    std::string definition;
    strip::Point position{};  // in the world: y up
    float heading = 0.0f;     // degrees about y; props face -x at 0
    float scale = 1.0f;
    std::vector<std::string> userProps;  // object-script lines, or none
};

// A building the sun casts a shadow from: its footprint and height.
struct Solid {
    float x0, x1, z0, z1, height;
};

struct AiNode {
    std::string name;
    strip::Point position{};
};

struct TrackLayout {
    std::vector<Placement> objects;
    std::vector<AiNode> nodes;
    std::vector<std::pair<std::string, std::string>> connectors;
    std::vector<Solid> solids;
};

// The trackside camera points: definitions camera01 to camera30.
constexpr int cameraPointCount = 30;
std::string cameraDefinition(int index);

// The layout of a level: by day or by night (the lamps get halos), in the
// track's normal or alternative layout (other sponsors' places, other trees,
// no cones).
TrackLayout trackLayout(const Track& t, const std::vector<PropDefinition>& props, bool night, bool alternative);

}  // namespace contentgen
