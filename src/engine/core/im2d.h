// Immediate-mode 2D: screen-space vertices drawn from caller-owned arrays
// through the four 2D entries of the device record (renderEngine->device).
#pragma once

#include <cstdint>

#include "engine/core/primitive.h"

// A pre-transformed vertex: screen position, reciprocal of w, colour
// 0xAARRGGBB and texture coordinates. The game takes z from the device
// record's near-Z.
struct Im2DVertex {
    float x;
    float y;
    float z;
    float rhw;
    std::uint32_t colour;
    float u;
    float v;
};
static_assert(sizeof(Im2DVertex) == 28);
