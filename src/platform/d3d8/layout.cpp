/*
 * Answers size questions about Direct3D 8 images, vertices and primitives by arithmetic alone. The
 * image functions build on each other: levelSize multiplies pitch by rows, and those rest on
 * isCompressed, blockBytes and bitsPerPixel. A format that is not known has 0 bits per pixel, so
 * its pitch and level size are 0 as well. Nothing here keeps state.
 */
#include "platform/d3d8/layout.h"

namespace d3dlayout {

UINT bitsPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
        return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_D16:
    case D3DFMT_D15S1:
    case D3DFMT_INDEX16:
        return 16;
    case D3DFMT_P8:
    case D3DFMT_L8:
        return 8;
    case D3DFMT_DXT1:
        return 4;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return 8;
    default:
        return 0;
    }
}

bool isCompressed(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

UINT blockBytes(D3DFORMAT format)
{
    if (!isCompressed(format))
        return 0;
    return format == D3DFMT_DXT1 ? 8 : 16;
}

bool isDepthFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D32:
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D16:
        return true;
    default:
        return false;
    }
}

bool hasStencil(D3DFORMAT format)
{
    return format == D3DFMT_D15S1 || format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4;
}

UINT pitch(D3DFORMAT format, UINT width)
{
    // A partly used block still takes its full space: 5 pixels of DXT1 need 2 blocks, which is 16
    // bytes.
    if (isCompressed(format))
        return ((width + 3) / 4) * blockBytes(format);
    return width * (bitsPerPixel(format) / 8);
}

UINT rows(D3DFORMAT format, UINT height)
{
    return isCompressed(format) ? (height + 3) / 4 : height;
}

UINT levelSize(D3DFORMAT format, UINT width, UINT height)
{
    return pitch(format, width) * rows(format, height);
}

UINT levelExtent(UINT extent, UINT level)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels are answered
    // without a shift.
    if (level >= 32)
        return 1;
    UINT e = extent >> level;
    return e == 0 ? 1 : e;
}

UINT fullChainLevels(UINT width, UINT height)
{
    UINT largest = width > height ? width : height;
    UINT levels = 1;
    // The longer side decides: 256 x 64 takes 8 halvings to reach 1, which makes 9 levels.
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

UINT fvfVertexSize(DWORD fvf)
{
    // The upper 16 bits are all let through because they hold the sizes of the texture coordinate
    // sets, read further down.
    constexpr DWORD known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                            D3DFVF_TEXCOUNT_MASK | 0xFFFF0000u;
    if (fvf & ~known)
        return 0;
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case 0:
        break;
    case D3DFVF_XYZ:
        size += 12;
        break;
    case D3DFVF_XYZRHW:
        size += 16;
        break;
    default:  // XYZB1 (6) to XYZB5 (14): XYZ plus 1 to 5 blend weights
        // The position codes go up in steps of 2 from XYZRHW, which is 4. XYZB1 gives (6 - 4) / 2
        // = 1 weight and 16 bytes; XYZB5 gives 5 weights and 32 bytes.
        size += 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZRHW) / 2);
        break;
    }
    if (fvf & D3DFVF_NORMAL)
        size += 12;
    if (fvf & D3DFVF_PSIZE)
        size += 4;
    if (fvf & D3DFVF_DIFFUSE)
        size += 4;
    if (fvf & D3DFVF_SPECULAR)
        size += 4;
    DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8)
        return 0;
    for (DWORD set = 0; set < sets; ++set) {
        // Each set has two bits, starting at bit 16, and 0 stands for two coordinates. XYZ with a
        // normal and one set in that default form is 12 + 12 + 8 = 32 bytes.
        switch ((fvf >> (16 + 2 * set)) & 3) {
        case D3DFVF_TEXTUREFORMAT1:
            size += 4;
            break;
        case D3DFVF_TEXTUREFORMAT2:
            size += 8;
            break;
        case D3DFVF_TEXTUREFORMAT3:
            size += 12;
            break;
        case D3DFVF_TEXTUREFORMAT4:
            size += 16;
            break;
        }
    }
    return size;
}

UINT verticesForPrimitives(D3DPRIMITIVETYPE type, UINT primitiveCount)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return primitiveCount;
    case D3DPT_LINELIST:
        return primitiveCount * 2;
    case D3DPT_LINESTRIP:
        // Three joined lines share their ends and need 4 vertices. No lines need none, which the
        // bare formula would get wrong.
        return primitiveCount == 0 ? 0 : primitiveCount + 1;
    case D3DPT_TRIANGLELIST:
        return primitiveCount * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return primitiveCount == 0 ? 0 : primitiveCount + 2;
    default:
        return 0;
    }
}

}  // namespace d3dlayout
