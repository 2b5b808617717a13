// The game's classes on the networking layer: the car, the world and the 3D
// object classes under the car, registered with the layer's class modules,
// and the product name a join request carries.
#pragma once

#include <cstdint>

constexpr const char* onlineApplicationName = "ZEPTDragRacingPC";

// The networking facade's registration hook: names the product and links
// the game's class module (once).
void onlineRegisterModules();

// The class ids the module takes, counted from the first free one: the 3D
// object and character classes, two kept for the layer's other 3D classes,
// then the car and the world.
constexpr std::uint32_t onlineObject3DClassOffset = 0;
constexpr std::uint32_t onlineCharacterClassOffset = 1;
constexpr std::uint32_t onlineNetCarClassOffset = 4;
constexpr std::uint32_t onlineWorldClassOffset = 5;
constexpr std::uint32_t onlineClassCount = 6;
