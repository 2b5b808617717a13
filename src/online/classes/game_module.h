// The game's classes on the networking layer: the car and the world,
// registered after the layer's 3D object classes the car derives from, and
// the product name a join request carries.
#pragma once

#include <cstdint>

constexpr const char* onlineApplicationName = "ZEPTDragRacingPC";

// The networking facade's registration hook: names the product and links
// the game's class module and the 3D object modules (once).
void onlineRegisterModules();

// The class ids the module takes, counted from the first free one (the four
// below them stay free), and how far it moves the counter.
constexpr std::uint32_t onlineNetCarClassOffset = 4;
constexpr std::uint32_t onlineWorldClassOffset = 5;
constexpr std::uint32_t onlineClassCount = 6;
