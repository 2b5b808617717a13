// Small videos made by the tests with the project's video writer. Frame i of a
// fixture shows fixtureColour(i) in its top half and black below, so a test
// can tell the frames apart and see which way up a copy landed.
#pragma once

#include <cstdint>
#include <string>

// 0xAARRGGBB with alpha 255; bright colours far apart.
std::uint32_t fixtureColour(int frame);

// Writes the fixture; false with the reason in *why.
bool writeFixtureVideo(const std::string& path, int width, int height, int frames, int framesPerSecond,
                       bool withSound = false, std::string* why = nullptr);

// True when the two 0xAARRGGBB colours differ by at most tolerance in each of
// red, green and blue.
bool colourNear(std::uint32_t a, std::uint32_t b, int tolerance = 12);
