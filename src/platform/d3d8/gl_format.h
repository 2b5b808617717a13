// How each Direct3D format is held in OpenGL, and conversion of Direct3D
// memory layouts to RGBA bytes for read-back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/gl_api.h"

namespace gldevice {

struct GlFormat {
    GLenum internal = 0;  // sized internal format
    GLenum format = 0;    // client format of the Direct3D layout (0 when compressed)
    GLenum type = 0;      // client type of the Direct3D layout
    bool alphaOne = false;    // the format has no alpha: sampled as 1
    bool luminance = false;   // one channel read as grey
    bool compressed = false;
    bool renderable = false;  // usable as a render target
};

// False for a format the device does not hold (P8, depth formats, unknown).
bool glFormatOf(D3DFORMAT format, GlFormat* out);

// GL internal format of a depth-stencil format; 0 when not supported.
GLenum glDepthFormatOf(D3DFORMAT format);

// One row of `width` pixels in the Direct3D layout of an uncompressed format
// to RGBA bytes. False for compressed, depth and unknown formats.
bool d3dRowToRgba(D3DFORMAT format, const std::uint8_t* row, UINT width, std::uint8_t* rgba);

}  // namespace gldevice
