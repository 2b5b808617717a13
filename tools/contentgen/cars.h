// The race cars and what stands around them: a car model per class built
// from simple solids and split into the part models the game names (a
// dragster with its wings and big rear slicks, a funny-car body, a pro-stock
// sedan), the drivers' skins and parachutes, the class dictionaries, the
// start tree with its lamps, the scoreboard with its digit slots, the
// parachute and the debris, and the menus' trophies, spring and car-select
// backdrop.
#pragma once

#include <string>
#include <vector>

#include "contentgen/content.h"

namespace contentgen {

// Every object definition the cars need: name and model path (the "B" models
// of the second lane share the "A" models' files).
struct CarDefinition {
    std::string name;
    std::string path;
};
std::vector<CarDefinition> carDefinitions();

// Where the car part models are; their textures are in its "textures" folder.
constexpr const char* carModelFolder = "art/vehicles/models/";

void generateCars(Context& context);

}  // namespace contentgen
