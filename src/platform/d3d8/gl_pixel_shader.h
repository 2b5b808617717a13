// Version 1.0 pixel shaders, from their token stream to GLSL statements. The
// statements read the interpolated colours v0 and v1, the constants c0-c7 and
// the texture registers t0-t3, and leave the result in r0; the generated
// fragment shader around them defines the samplers (zeptSample0() ..
// zeptSample3()) and applies fog and the alpha test afterwards.
#pragma once

#include <cstddef>
#include <string>

#include "platform/d3d8/d3d8.h"

namespace gldevice {

struct PixelShaderProgram {
    bool ok = false;
    std::string error;    // why the stream was refused
    std::string body;     // GLSL statements
    unsigned stages = 0;  // bit n: texture stage n is sampled
    std::size_t tokens = 0;  // length of the stream including the end token
};

// The longest stream looked at for its end token.
constexpr std::size_t maxPixelShaderTokens = 4096;

// Translates a ps.1.0 stream. Instructions: nop, mov, add, sub, mul, mad, lrp,
// dp3, cnd, def and tex; sources with negation, bias, _bx2, complement and any
// swizzle; destinations with write masks, _x2, _x4, _d2 and _sat; co-issued
// pairs. Anything else refuses the stream.
PixelShaderProgram translatePixelShader(const DWORD* function);

}  // namespace gldevice
