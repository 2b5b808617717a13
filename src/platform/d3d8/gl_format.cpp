/*
 * Maps Direct3D formats to their OpenGL storage and unpacks rows of Direct3D pixels to RGBA bytes.
 * The functions keep no state; formatSupported builds its answers on the two lookups, so a format
 * added here is also offered to the game. d3dRowToRgba and glFormatOf describe the same memory
 * layouts and have to change together.
 */
#include "platform/d3d8/gl_format.h"

#include <cstring>

namespace gldevice {

// An unlisted format returns false and leaves out untouched. Null is allowed for out when only the
// answer matters.
bool glFormatOf(D3DFORMAT format, GlFormat* out)
{
    GlFormat f;
    switch (format) {
    case D3DFMT_A8R8G8B8:
        // With the _REV type a pixel is one 32-bit value whose lowest byte is the first channel of
        // GL_BGRA, blue, and whose highest is alpha, as in Direct3D's ARGB.
        f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, false, false, true};
        break;
    case D3DFMT_X8R8G8B8:
        f = {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true, false, false, true};
        break;
    case D3DFMT_R5G6B5:
        f = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true, false, false, true};
        break;
    case D3DFMT_X1R5G5B5:
        // This storage does have an alpha bit, which the unused X bit would fill, so alphaOne is
        // needed to have it sampled as 1.
        f = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, false, false, true};
        break;
    case D3DFMT_A1R5G5B5:
        f = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false, false, true};
        break;
    case D3DFMT_A4R4G4B4:
        f = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, false, false, true};
        break;
    case D3DFMT_L8:
        f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, true, true, false, false};
        break;
    case D3DFMT_DXT1:
        f = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, false, false, true, false};
        break;
    // The premultiplied variants decode as their plain twins.
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        f = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, false, false, true, false};
        break;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        f = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, false, false, true, false};
        break;
    default:
        return false;
    }
    if (out)
        *out = f;
    return true;
}

GLenum glDepthFormatOf(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
        return GL_DEPTH24_STENCIL8;
    case D3DFMT_D16:
        return GL_DEPTH_COMPONENT16;
    default:
        return 0;
    }
}

namespace {

// Scales to 0-255, rounding to nearest by adding half the divisor, so 0 stays 0 and the highest
// value gives 255. With 5 bits, 16 becomes (4080 + 15) / 31 = 132.
std::uint8_t expand(unsigned value, unsigned bits)
{
    const unsigned max = (1u << bits) - 1;
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

}  // namespace

bool d3dRowToRgba(D3DFORMAT format, const std::uint8_t* row, UINT width, std::uint8_t* rgba)
{
    for (UINT x = 0; x < width; ++x) {
        std::uint8_t* o = rgba + std::size_t{x} * 4;
        std::uint16_t p16 = 0;
        switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: {
            const std::uint8_t* p = row + std::size_t{x} * 4;
            o[0] = p[2];
            o[1] = p[1];
            o[2] = p[0];
            o[3] = format == D3DFMT_A8R8G8B8 ? p[3] : 255;
            break;
        }
        case D3DFMT_R5G6B5:
            // Copied bytewise because row is a byte pointer and need not be aligned for 16-bit
            // reads.
            std::memcpy(&p16, row + std::size_t{x} * 2, 2);
            o[0] = expand(p16 >> 11, 5);
            o[1] = expand((p16 >> 5) & 0x3F, 6);
            o[2] = expand(p16 & 0x1F, 5);
            o[3] = 255;
            break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            std::memcpy(&p16, row + std::size_t{x} * 2, 2);
            o[0] = expand((p16 >> 10) & 0x1F, 5);
            o[1] = expand((p16 >> 5) & 0x1F, 5);
            o[2] = expand(p16 & 0x1F, 5);
            o[3] = format == D3DFMT_A1R5G5B5 ? ((p16 & 0x8000) ? 255 : 0) : 255;
            break;
        case D3DFMT_A4R4G4B4:
            std::memcpy(&p16, row + std::size_t{x} * 2, 2);
            o[0] = expand((p16 >> 8) & 0xF, 4);
            o[1] = expand((p16 >> 4) & 0xF, 4);
            o[2] = expand(p16 & 0xF, 4);
            o[3] = expand(p16 >> 12, 4);
            break;
        case D3DFMT_L8:
            o[0] = o[1] = o[2] = row[x];
            o[3] = 255;
            break;
        default:
            // The format is the same for each pixel, so this is reached at the first one, before
            // anything is written.
            return false;
        }
    }
    return true;
}

}  // namespace gldevice
