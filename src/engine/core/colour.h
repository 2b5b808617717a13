// Colour records shared by the engine's interfaces.
#pragma once

#include <cstdint>

// A colour as four bytes in this order.
struct ColourRGBA {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t alpha;
};

struct ColourReal {
    float red;
    float green;
    float blue;
    float alpha;
};
