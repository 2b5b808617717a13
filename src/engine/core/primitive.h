// The engine's primitive type numbers, shared by immediate mode and meshes.
#pragma once

#include <cstdint>

constexpr std::int32_t primitiveLineList = 1;
constexpr std::int32_t primitivePolyLine = 2;
constexpr std::int32_t primitiveTriangleList = 3;
constexpr std::int32_t primitiveTriangleStrip = 4;
constexpr std::int32_t primitiveTriangleFan = 5;
constexpr std::int32_t primitivePointList = 6;
