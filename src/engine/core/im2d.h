// Immediate-mode 2D: screen-space vertices drawn from caller-owned arrays
// through the four 2D entries of the device record (renderEngine->device).
// The primitive type numbers are shared with immediate-mode 3D.
#pragma once

#include <cstdint>

constexpr std::int32_t primitiveLineList = 1;
constexpr std::int32_t primitivePolyLine = 2;
constexpr std::int32_t primitiveTriangleList = 3;
constexpr std::int32_t primitiveTriangleStrip = 4;
constexpr std::int32_t primitiveTriangleFan = 5;
constexpr std::int32_t primitivePointList = 6;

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
