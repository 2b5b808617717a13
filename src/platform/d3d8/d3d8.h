// The Direct3D 8 interface the engine's driver draws through: the interfaces,
// structures and constants it calls, with their published names and numbers.
//
// Direct3DCreate8 hands out the object of the installed backend (the OpenGL
// device in the game, the recording FakeDevice in tests), or null when none is
// installed.
#pragma once

#include <cstdint>

#include "platform/win32/com.h"
#include "platform/win32/types.h"

// Stays an incomplete type: the two Present methods take it by pointer, which needs no definition.
struct RGNDATA;  // only ever passed as NULL

using D3DCOLOR = DWORD;

// Direct3DCreate8 compares its argument with this for equality, so a caller passing another number
// gets null.
constexpr UINT D3D_SDK_VERSION = 220;
constexpr UINT D3DADAPTER_DEFAULT = 0;
constexpr UINT MAX_DEVICE_IDENTIFIER_STRING = 512;

// ---- result codes -----------------------------------------------------------

constexpr HRESULT D3D_OK = S_OK;
constexpr HRESULT MAKE_D3DHRESULT(DWORD code)
{
    // Ors the code into the low 16 bits under a fixed upper half whose top bit marks failure, so
    // each code built here tests as a failed HRESULT. D3DERR_DEVICELOST is 2152 = 0x868, giving
    // 0x88760868. A code above 0xFFFF would spill into the upper half.
    return static_cast<HRESULT>(0x88760000u | code);
}
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = MAKE_D3DHRESULT(380);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = MAKE_D3DHRESULT(2073);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = MAKE_D3DHRESULT(2074);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = MAKE_D3DHRESULT(2075);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = MAKE_D3DHRESULT(2076);
constexpr HRESULT D3DERR_TOOMANYOPERATIONS = MAKE_D3DHRESULT(2077);
constexpr HRESULT D3DERR_NOTFOUND = MAKE_D3DHRESULT(2150);
constexpr HRESULT D3DERR_MOREDATA = MAKE_D3DHRESULT(2151);
constexpr HRESULT D3DERR_DEVICELOST = MAKE_D3DHRESULT(2152);
// Differs from D3DERR_DEVICELOST in what the caller can do: a lost device cannot be reset yet,
// while this one is ready for Reset.
constexpr HRESULT D3DERR_DEVICENOTRESET = MAKE_D3DHRESULT(2153);
constexpr HRESULT D3DERR_NOTAVAILABLE = MAKE_D3DHRESULT(2154);
constexpr HRESULT D3DERR_INVALIDDEVICE = MAKE_D3DHRESULT(2155);
constexpr HRESULT D3DERR_INVALIDCALL = MAKE_D3DHRESULT(2156);
constexpr HRESULT D3DERR_DRIVERINVALIDCALL = MAKE_D3DHRESULT(2157);

// ---- enumerations -------------------------------------------------------------

constexpr DWORD MAKEFOURCC(char a, char b, char c, char d)
{
    // The first character lands in the lowest byte, so 'D','X','T','1' gives 0x31545844. Going
    // through BYTE stops a negative char from sign-extending over the other bytes, and widening to
    // DWORD before the shift keeps the top character out of an int's sign bit.
    return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

// Mixes small numbers with four-character codes, so a value cannot index a compact table; look
// formats up with a switch or a search. Channel names run from the highest bits down: A8R8G8B8 is
// 0xAARRGGBB as a DWORD, which little-endian memory holds as blue, green, red, alpha.
enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    // Texels are palette indices, so the colours come from SetPaletteEntries and
    // SetCurrentTexturePalette and not from the texture itself.
    D3DFMT_P8 = 41,
    D3DFMT_L8 = 50,
    D3DFMT_D32 = 71,
    D3DFMT_D15S1 = 73,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D24X4S4 = 79,
    D3DFMT_D16 = 80,
    // An index format rather than a pixel format; it shares the enum because CreateIndexBuffer and
    // DrawIndexedPrimitiveUP take a D3DFORMAT.
    D3DFMT_INDEX16 = 101,
    D3DFMT_DXT1 = MAKEFOURCC('D', 'X', 'T', '1'),
    // DXT2 and DXT4 store their blocks like DXT3 and DXT5 but mean colour already multiplied by
    // alpha, so they need a different source blend.
    D3DFMT_DXT2 = MAKEFOURCC('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = MAKEFOURCC('D', 'X', 'T', '3'),
    D3DFMT_DXT4 = MAKEFOURCC('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = MAKEFOURCC('D', 'X', 'T', '5'),
};

enum D3DDEVTYPE : DWORD {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
};

// The pool decides what survives a lost device: default-pool resources must be released before
// Reset and made again, while managed and system-memory ones keep their contents.
enum D3DPOOL : DWORD {
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
};

enum D3DRESOURCETYPE : DWORD {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

// Apart from NONE, the value is the sample count itself.
enum D3DMULTISAMPLE_TYPE : DWORD {
    D3DMULTISAMPLE_NONE = 0,
    D3DMULTISAMPLE_2_SAMPLES = 2,
    D3DMULTISAMPLE_16_SAMPLES = 16,
};

enum D3DSWAPEFFECT : DWORD {
    D3DSWAPEFFECT_DISCARD = 1,
    D3DSWAPEFFECT_FLIP = 2,
    D3DSWAPEFFECT_COPY = 3,
    D3DSWAPEFFECT_COPY_VSYNC = 4,
};

enum D3DBACKBUFFER_TYPE : DWORD {
    D3DBACKBUFFER_TYPE_MONO = 0,
    D3DBACKBUFFER_TYPE_LEFT = 1,
    D3DBACKBUFFER_TYPE_RIGHT = 2,
};

// Faces go in axis pairs, so the value is axis * 2, plus 1 for the negative side: negative Y is 1
// * 2 + 1 = 3. A loop from 0 to 5 visits each face once.
enum D3DCUBEMAP_FACES : DWORD {
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

// The draw calls count primitives, not vertices. For n triangles a list reads 3 * n vertices,
// while a strip or fan reads n + 2, so two triangles take 6 or 4. For n lines a list reads 2 * n
// and a strip n + 1.
enum D3DPRIMITIVETYPE : DWORD {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

enum D3DTRANSFORMSTATETYPE : DWORD {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    // The texture matrices are consecutive, so a stage's matrix is D3DTS_TEXTURE0 + stage; stage 3
    // gives 19. Stages above 7 have no name here.
    D3DTS_TEXTURE0 = 16,
    D3DTS_TEXTURE1 = 17,
    D3DTS_TEXTURE2 = 18,
    D3DTS_TEXTURE3 = 19,
    D3DTS_TEXTURE4 = 20,
    D3DTS_TEXTURE5 = 21,
    D3DTS_TEXTURE6 = 22,
    D3DTS_TEXTURE7 = 23,
    // Lies far from the other values, so an array indexed directly by transform state needs 257
    // entries.
    D3DTS_WORLD = 256,
};

enum D3DLIGHTTYPE : DWORD {
    D3DLIGHT_POINT = 1,
    D3DLIGHT_SPOT = 2,
    D3DLIGHT_DIRECTIONAL = 3,
};

// The numbers have gaps and reach 148, so a cache indexed by state needs at least 149 slots, some
// of them unused.
enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    // Start, end and density are floats, but SetRenderState takes a DWORD: pass the float's bit
    // pattern, not a converted integer. 1.0f must arrive as 0x3F800000; a plain cast would send 1,
    // a tiny denormal.
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    // The four material-source states take D3DMATERIALCOLORSOURCE values and matter only while
    // lighting and D3DRS_COLORVERTEX are on.
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
};

// Addressing and filtering belong to the stage here, not to the texture, so binding another
// texture to the stage leaves them in force.
enum D3DTEXTURESTAGESTATETYPE : DWORD {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_ADDRESSU = 13,
    D3DTSS_ADDRESSV = 14,
    D3DTSS_BORDERCOLOR = 15,
    D3DTSS_MAGFILTER = 16,
    D3DTSS_MINFILTER = 17,
    D3DTSS_MIPFILTER = 18,
    D3DTSS_MAXANISOTROPY = 21,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
};

// Values of D3DTSS_TEXCOORDINDEX: the coordinate set index or-ed with a generator.
constexpr DWORD D3DTSS_TCI_PASSTHRU = 0x00000;
// The generators sit above the low 16 bits, which keep the set index: 0x20001 is the camera-space
// position with index 1. Mask with 0xFFFF to get the index back.
constexpr DWORD D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
constexpr DWORD D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
constexpr DWORD D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;

// Values of D3DTSS_TEXTURETRANSFORMFLAGS.
constexpr DWORD D3DTTFF_DISABLE = 0;
constexpr DWORD D3DTTFF_COUNT1 = 1;
constexpr DWORD D3DTTFF_COUNT2 = 2;
constexpr DWORD D3DTTFF_COUNT3 = 3;
constexpr DWORD D3DTTFF_COUNT4 = 4;
// A flag to be or-ed with a count, not a fifth count: 256 | 3 = 259 passes three coordinates and
// divides by the last one. Code that compares the whole value with a COUNT constant misses the
// projected case.
constexpr DWORD D3DTTFF_PROJECTED = 256;

enum D3DTEXTUREOP : DWORD {
    // Disabling the colour operation of a stage also ends the chain, so later stages have no
    // effect whatever their settings.
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_ADD = 7,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    // The operation that needs the third argument: argument 0 is added to the product of arguments
    // 1 and 2.
    D3DTOP_MULTIPLYADD = 25,
};

// Texture-stage arguments: a selector or-ed with modifiers.
constexpr DWORD D3DTA_SELECTMASK = 0x0F;
constexpr DWORD D3DTA_DIFFUSE = 0x00;
// The result of the previous stage; at stage 0, which has none, it reads as the diffuse colour.
constexpr DWORD D3DTA_CURRENT = 0x01;
constexpr DWORD D3DTA_TEXTURE = 0x02;
constexpr DWORD D3DTA_TFACTOR = 0x03;
constexpr DWORD D3DTA_SPECULAR = 0x04;
// The modifiers lie above D3DTA_SELECTMASK, so they can be added without disturbing the selector:
// an inverted texture is 0x02 | 0x10 = 0x12, and 0x12 & 0x0F gives 0x02 again.
constexpr DWORD D3DTA_COMPLEMENT = 0x10;
constexpr DWORD D3DTA_ALPHAREPLICATE = 0x20;

enum D3DTEXTUREFILTERTYPE : DWORD {
    // Meaningful for D3DTSS_MIPFILTER, where it turns mipmapping off and samples the top level
    // alone.
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
};

enum D3DTEXTUREADDRESS : DWORD {
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
};

// Factors start at 1, so a zero-initialised state holds no valid factor. Ordinary transparency
// pairs SRCALPHA as source with INVSRCALPHA as destination.
enum D3DBLEND : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
};

// Each value less 1 is a mask of accepted outcomes: 1 for less, 2 for equal, 4 for greater.
// LESSEQUAL is 4, and 4 - 1 = 3 = 1 | 2. The incoming value is the left operand, the stored or
// reference value the right one.
enum D3DCMPFUNC : DWORD {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};

// INCRSAT and DECRSAT stop at the ends of the stencil range, whereas INCR and DECR wrap: with 8
// bits, 255 goes to 255 under the first kind and to 0 under the second.
enum D3DSTENCILOP : DWORD {
    D3DSTENCILOP_KEEP = 1,
    D3DSTENCILOP_ZERO = 2,
    D3DSTENCILOP_REPLACE = 3,
    D3DSTENCILOP_INCRSAT = 4,
    D3DSTENCILOP_DECRSAT = 5,
    D3DSTENCILOP_INVERT = 6,
    D3DSTENCILOP_INCR = 7,
    D3DSTENCILOP_DECR = 8,
};

// Names the winding that is thrown away, not the one that is drawn.
enum D3DCULL : DWORD {
    D3DCULL_NONE = 1,
    D3DCULL_CW = 2,
    D3DCULL_CCW = 3,
};

enum D3DSHADEMODE : DWORD {
    D3DSHADE_FLAT = 1,
    D3DSHADE_GOURAUD = 2,
    D3DSHADE_PHONG = 3,
};

// Used by both the table and the vertex fog state. LINEAR works from the fog start and end, the
// two exponential modes from the density.
enum D3DFOGMODE : DWORD {
    D3DFOG_NONE = 0,
    D3DFOG_EXP = 1,
    D3DFOG_EXP2 = 2,
    D3DFOG_LINEAR = 3,
};

enum D3DMATERIALCOLORSOURCE : DWORD {
    D3DMCS_MATERIAL = 0,
    D3DMCS_COLOR1 = 1,
    D3DMCS_COLOR2 = 2,
};

// ---- flags --------------------------------------------------------------------

constexpr DWORD D3DUSAGE_RENDERTARGET = 0x001;
// Render targets and depth surfaces belong in D3DPOOL_DEFAULT, so they have to be recreated around
// a Reset.
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x002;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x008;
constexpr DWORD D3DUSAGE_SOFTWAREPROCESSING = 0x010;
constexpr DWORD D3DUSAGE_DONOTCLIP = 0x020;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;

constexpr DWORD D3DLOCK_READONLY = 0x0010;
constexpr DWORD D3DLOCK_NOSYSLOCK = 0x0800;
// Promises not to touch data that earlier draws may still read, so the lock need not wait. The
// usual streaming pattern appends with this flag and switches to D3DLOCK_DISCARD when the buffer
// is full; both are meant for D3DUSAGE_DYNAMIC buffers.
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;
constexpr DWORD D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

constexpr DWORD D3DCLEAR_TARGET = 1;
constexpr DWORD D3DCLEAR_ZBUFFER = 2;
// The three clear bits combine, and each selects one value argument of Clear; 1 | 2 | 4 = 7 uses
// colour, z and stencil. Asking for stencil needs a depth format that has stencil bits.
constexpr DWORD D3DCLEAR_STENCIL = 4;

constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x02;
constexpr DWORD D3DCREATE_MULTITHREADED = 0x04;
constexpr DWORD D3DCREATE_PUREDEVICE = 0x10;
// Software, hardware and mixed vertex processing exclude each other: a device is created with
// exactly one of them, or-ed with the independent bits above.
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

constexpr UINT D3DPRESENT_RATE_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 1;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 1;

// GetAdapterIdentifier: skip the slow driver-certification check.
constexpr DWORD D3DENUM_NO_WHQL_LEVEL = 2;

// Flexible vertex format bits.
constexpr DWORD D3DFVF_POSITION_MASK = 0x00E;
// The position kinds are codes within D3DFVF_POSITION_MASK, not separate flags. XYZB1 is 0x006,
// which equals XYZ | XYZRHW, so testing a single bit gives wrong matches; mask first, then
// compare.
constexpr DWORD D3DFVF_XYZ = 0x002;
// Vertices already in screen space, with the reciprocal of w as a fourth float; they bypass the
// transforms and lighting.
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_XYZB1 = 0x006;
constexpr DWORD D3DFVF_XYZB2 = 0x008;
constexpr DWORD D3DFVF_XYZB3 = 0x00A;
constexpr DWORD D3DFVF_XYZB4 = 0x00C;
constexpr DWORD D3DFVF_XYZB5 = 0x00E;
// Vertex fields follow a fixed order: position, normal, point size, diffuse, specular, coordinate
// sets. XYZ | NORMAL | DIFFUSE | TEX1 = 0x152 therefore makes a vertex of 12 + 12 + 4 + 8 = 36
// bytes, which the stride has to match.
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_PSIZE = 0x020;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_SPECULAR = 0x080;
constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr DWORD D3DFVF_TEX0 = 0x000;
// A count, not a bit per set: (fvf & 0xF00) >> 8 turns 0x200 into 2, and or-ing TEX1 with TEX2
// would claim three sets.
constexpr DWORD D3DFVF_TEX1 = 0x100;
constexpr DWORD D3DFVF_TEX2 = 0x200;
constexpr DWORD D3DFVF_TEX3 = 0x300;
constexpr DWORD D3DFVF_TEX4 = 0x400;
constexpr DWORD D3DFVF_TEX5 = 0x500;
constexpr DWORD D3DFVF_TEX6 = 0x600;
constexpr DWORD D3DFVF_TEX7 = 0x700;
constexpr DWORD D3DFVF_TEX8 = 0x800;
// Per coordinate set, two bits at 16 + 2 * set give its float count.
constexpr DWORD D3DFVF_TEXTUREFORMAT1 = 3;
// The codes are not the float counts themselves. Two floats is code 0, so a format that states no
// size gets two floats for each set.
constexpr DWORD D3DFVF_TEXTUREFORMAT2 = 0;
constexpr DWORD D3DFVF_TEXTUREFORMAT3 = 1;
constexpr DWORD D3DFVF_TEXTUREFORMAT4 = 2;
constexpr DWORD D3DFVF_TEXCOORDSIZE1(DWORD set)
{
    // Set 1 gives 3 << 18 = 0xC0000. The set must be 0 to 7: set 7 uses bits 30 and 31, and set 8
    // would shift by the full 32 bits, which is undefined.
    return D3DFVF_TEXTUREFORMAT1 << (set * 2 + 16);
}
constexpr DWORD D3DFVF_TEXCOORDSIZE2(DWORD set)
{
    // Yields 0 for each valid set; it serves to spell the size out beside the others and cannot
    // clear a size that was or-ed in earlier.
    return D3DFVF_TEXTUREFORMAT2 << (set * 2 + 16);
}
constexpr DWORD D3DFVF_TEXCOORDSIZE3(DWORD set)
{
    return D3DFVF_TEXTUREFORMAT3 << (set * 2 + 16);
}
constexpr DWORD D3DFVF_TEXCOORDSIZE4(DWORD set)
{
    return D3DFVF_TEXTUREFORMAT4 << (set * 2 + 16);
}

// ---- capability bits ----------------------------------------------------------

constexpr DWORD D3DCAPS2_CANRENDERWINDOWED = 0x80000;

constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr DWORD D3DDEVCAPS_PUREDEVICE = 0x100000;

constexpr DWORD D3DPRASTERCAPS_DITHER = 0x1;
constexpr DWORD D3DPRASTERCAPS_FOGVERTEX = 0x80;
constexpr DWORD D3DPRASTERCAPS_FOGTABLE = 0x100;
constexpr DWORD D3DPRASTERCAPS_WFOG = 0x100000;

constexpr DWORD D3DPTEXTURECAPS_PERSPECTIVE = 0x1;
constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
constexpr DWORD D3DPTEXTURECAPS_ALPHA = 0x4;
constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x20;
constexpr DWORD D3DPTEXTURECAPS_ALPHAPALETTE = 0x80;
// Changes the meaning of D3DPTEXTURECAPS_POW2: with both set, other sizes are allowed under limits
// such as clamped addressing and no mipmaps; with POW2 alone they are not.
constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr DWORD D3DPTEXTURECAPS_CUBEMAP = 0x800;
constexpr DWORD D3DPTEXTURECAPS_MIPMAP = 0x4000;
constexpr DWORD D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000;
constexpr DWORD D3DPTEXTURECAPS_CUBEMAP_POW2 = 0x20000;

// Minification bits begin at bit 8, mipmap bits at 16 and magnification bits at 24, each offset by
// the D3DTEXTUREFILTERTYPE value less 1. LINEAR is 2, so its minification bit is 1 << 9 = 0x200.
constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x100;
constexpr DWORD D3DPTFILTERCAPS_MINFLINEAR = 0x200;
constexpr DWORD D3DPTFILTERCAPS_MIPFPOINT = 0x10000;
constexpr DWORD D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;
constexpr DWORD D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;

// One bit per texture operation: 1 << (operation - 1).
constexpr DWORD D3DTEXOPCAPS_DISABLE = 0x1;
constexpr DWORD D3DTEXOPCAPS_SELECTARG1 = 0x2;
constexpr DWORD D3DTEXOPCAPS_SELECTARG2 = 0x4;
constexpr DWORD D3DTEXOPCAPS_MODULATE = 0x8;
constexpr DWORD D3DTEXOPCAPS_MODULATE2X = 0x10;
constexpr DWORD D3DTEXOPCAPS_ADD = 0x40;
// D3DTOP_BLENDTEXTUREALPHA is 13, hence 1 << 12 = 0x1000.
constexpr DWORD D3DTEXOPCAPS_BLENDTEXTUREALPHA = 0x1000;
constexpr DWORD D3DTEXOPCAPS_MULTIPLYADD = 0x1000000;

constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor)
{
    // Version 1.1 becomes 0xFFFF0101. With the major number above the minor one, versions compare
    // as plain integers, so a capability check can use >=. The minor number must stay below 256 or
    // it runs into the major.
    return 0xFFFF0000u | (major << 8) | minor;
}

// ---- structures ---------------------------------------------------------------

struct D3DCOLORVALUE {
    // The order is red, green, blue, alpha, as floats, unlike D3DCOLOR, which packs alpha highest;
    // converting needs a reorder as well as a scale by 255.
    float r;
    float g;
    float b;
    float a;
};

// Used by Clear alone; the other calls take RECT. The right and bottom edges are exclusive.
struct D3DRECT {
    LONG x1;
    LONG y1;
    LONG x2;
    LONG y2;
};

// Two views of the same 16 floats: names count from 1, m from 0, so _41 is m[3][0]. Vectors are
// rows multiplied from the left, which puts a translation in _41, _42 and _43.
struct D3DMATRIX {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

struct D3DVIEWPORT8 {
    DWORD X;
    DWORD Y;
    DWORD Width;
    DWORD Height;
    float MinZ;
    float MaxZ;
};

// The type decides which fields count: a directional light has no position, range or attenuation,
// and the cone angles Theta (inner) and Phi (outer), in radians, serve spots only. Brightness
// falls as 1 / (A0 + A1 * d + A2 * d * d): with 1, 0.5 and 0 at distance 2 it is 1 / 2.
struct D3DLIGHT8 {
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;
    D3DVECTOR Direction;
    float Range;
    float Falloff;
    float Attenuation0;
    float Attenuation1;
    float Attenuation2;
    float Theta;
    float Phi;
};

struct D3DMATERIAL8 {
    D3DCOLORVALUE Diffuse;
    // Ambient comes before Specular here but after it in D3DLIGHT8, so a positional initialiser
    // cannot be carried from one to the other.
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
};

struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

struct D3DADAPTER_IDENTIFIER8 {
    char Driver[MAX_DEVICE_IDENTIFIER_STRING];
    char Description[MAX_DEVICE_IDENTIFIER_STRING];
    DWORD VendorId;
    DWORD DeviceId;
    DWORD SubSysId;
    DWORD Revision;
};

// Passed to CreateDevice and Reset by non-const pointer, so the backend can write back the values
// it chose; use a copy if the request must be kept.
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    // Read only when EnableAutoDepthStencil is set; otherwise the caller makes its own depth
    // surface.
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT FullScreen_PresentationInterval;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    UINT Width;
    UINT Height;
};

struct D3DLOCKED_RECT {
    // Bytes from one row to the next, which may exceed the visible row: 100 pixels of 16 bits are
    // 200 bytes, yet the pitch may be 256. Step by Pitch and never copy the image as one block
    // unless the two are equal.
    INT Pitch;
    void* pBits;
};

// The capabilities the driver reads; a backend zero-fills the rest of its own view.
struct D3DCAPS8 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD Caps2;
    DWORD DevCaps;
    DWORD RasterCaps;
    DWORD TextureCaps;
    DWORD TextureFilterCaps;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
    DWORD TextureOpCaps;
    DWORD MaxTextureBlendStages;
    DWORD MaxSimultaneousTextures;
    DWORD MaxActiveLights;
    DWORD PixelShaderVersion;
};

// ---- interfaces ---------------------------------------------------------------

struct IDirect3DDevice8;
struct IDirect3DSurface8;

// Adds no methods, but marks what derives from it as a resource; IDirect3DSurface8 comes straight
// from IUnknown and does not convert to it.
struct IDirect3DResource8 : IUnknown {
protected:
    // Protected and non-virtual, here and in the interfaces below, so deleting through an
    // interface pointer does not compile; objects end through their reference count.
    ~IDirect3DResource8() = default;
};

// Lets SetTexture take flat and cube textures through one pointer type.
struct IDirect3DBaseTexture8 : IDirect3DResource8 {
    virtual DWORD GetLevelCount() = 0;

protected:
    ~IDirect3DBaseTexture8() = default;
};

struct IDirect3DTexture8 : IDirect3DBaseTexture8 {
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    // The level's surface, with a reference the caller releases.
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) = 0;

protected:
    ~IDirect3DTexture8() = default;
};

struct IDirect3DCubeTexture8 : IDirect3DBaseTexture8 {
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    // Works like GetSurfaceLevel with a face added, so the surface returned carries a reference to
    // release too.
    virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface) = 0;

protected:
    ~IDirect3DCubeTexture8() = default;
};

struct IDirect3DSurface8 : IUnknown {
    // rect NULL locks the whole surface.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    // Ends the validity of pBits; finish all access before this call.
    virtual HRESULT UnlockRect() = 0;
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;

protected:
    ~IDirect3DSurface8() = default;
};

struct IDirect3DVertexBuffer8 : IDirect3DResource8 {
    // size 0 locks from offset to the end.
    virtual HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;

protected:
    ~IDirect3DVertexBuffer8() = default;
};

struct IDirect3DIndexBuffer8 : IDirect3DResource8 {
    // Offset and size are in bytes, not indices: with 16-bit indices, index 10 starts at byte 20.
    virtual HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;

protected:
    ~IDirect3DIndexBuffer8() = default;
};

// Gives a further window its own back buffers and Present, while drawing still goes through the
// one device.
struct IDirect3DSwapChain8 : IUnknown {
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                            const RGNDATA* dirtyRegion) = 0;
    virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** backBuffer) = 0;

protected:
    ~IDirect3DSwapChain8() = default;
};

struct IDirect3DDevice8 : IUnknown {
    // Drives recovery after a loss: poll while it returns D3DERR_DEVICELOST, and call Reset once
    // it returns D3DERR_DEVICENOTRESET.
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual UINT GetAvailableTextureMem() = 0;
    virtual HRESULT ResourceManagerDiscardBytes(DWORD bytes) = 0;
    virtual HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain8** swapChain) = 0;
    // Needs all default-pool resources released first, and leaves render, stage and transform
    // states at their defaults, so cached state must be set again afterwards.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) = 0;
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                            const RGNDATA* dirtyRegion) = 0;
    virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** backBuffer) = 0;

    // A level count of 0 asks for the full mipmap chain: 256 by 64 gives 9 levels, from 256 down
    // to 1 on the longer side.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture8** texture) = 0;
    virtual HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture8** cubeTexture) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer8** vertexBuffer) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer8** indexBuffer) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multiSample, IDirect3DSurface8** surface) = 0;
    virtual HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) = 0;
    // Copies rectangles between surfaces of one format. NULL rects: the whole
    // source; NULL points: each rectangle to the same place.
    virtual HRESULT CopyRects(IDirect3DSurface8* source, const RECT* sourceRects, UINT rectCount,
                              IDirect3DSurface8* destination, const POINT* destPoints) = 0;

    virtual HRESULT SetRenderTarget(IDirect3DSurface8* renderTarget, IDirect3DSurface8* depthStencil) = 0;
    virtual HRESULT GetRenderTarget(IDirect3DSurface8** renderTarget) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface8** depthStencil) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // A count of 0 with null rects clears the whole viewport, not necessarily the whole target.
    virtual HRESULT Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT8* viewport) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL8* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT8* light) = 0;
    // Separate from SetLight: describing a light does not switch it on.
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    // A null texture unbinds the stage; do this before dropping a texture, so that the stage no
    // longer refers to it.
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual HRESULT ValidateDevice(DWORD* passes) = 0;
    // No count is passed: entries must point to a full palette of 256.
    virtual HRESULT SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) = 0;
    virtual HRESULT SetCurrentTexturePalette(UINT paletteNumber) = 0;

    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
    // The range from minIndex, vertexCount long, covers the vertices used, not the indices read. A
    // quad of two triangles passes vertexCount 4 and primitiveCount 2, and reads 6 indices from
    // startIndex on.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                         UINT primitiveCount) = 0;
    // Reads vertices from the caller's memory and leaves stream 0 unset, so a later buffered draw
    // must call SetStreamSource again.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) = 0;
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT vertexCount,
                                           UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                           const void* vertices, UINT stride) = 0;

    // The vertex shader handle is a vertex format code here: nothing creates shaders.
    virtual HRESULT SetVertexShader(DWORD handle) = 0;
    // Count is in registers of four floats, so data must hold 16 * count bytes.
    virtual HRESULT SetVertexShaderConstant(DWORD firstRegister, const void* data, DWORD count) = 0;
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) = 0;
    // The base is added to each index when drawing: base 100 turns index 3 into vertex 103. It is
    // set here and not per draw, so meshes sharing a vertex buffer need this call between them.
    virtual HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) = 0;
    virtual HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) = 0;
    // Handle 0 goes back to the texture-stage operations.
    virtual HRESULT SetPixelShader(DWORD handle) = 0;
    virtual HRESULT DeletePixelShader(DWORD handle) = 0;
    virtual HRESULT SetPixelShaderConstant(DWORD firstRegister, const void* data, DWORD count) = 0;

protected:
    ~IDirect3DDevice8() = default;
};

struct IDirect3D8 : IUnknown {
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* identifier) = 0;
    virtual UINT GetAdapterModeCount(UINT adapter) = 0;
    // Modes run from 0 to GetAdapterModeCount - 1 for the same adapter.
    virtual HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* displayMode) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) = 0;
    // Asks about a usage and resource type together with the format, so success for a plain
    // texture says nothing about the same format as a render target.
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
    virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat,
                                               BOOL windowed, D3DMULTISAMPLE_TYPE multiSampleType) = 0;
    // A depth format that passes CheckDeviceFormat may still not work with a given colour format,
    // so this check comes after it.
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS8* caps) = 0;
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice8** device) = 0;

protected:
    ~IDirect3D8() = default;
};

// The entry point: the installed backend's object, with one reference, or null
// when the version is not D3D_SDK_VERSION or no backend is installed.
IDirect3D8* Direct3DCreate8(UINT sdkVersion);

// A backend installs the function that makes its IDirect3D8 (null removes it).
// The context is handed back to every call.
using Direct3D8Backend = IDirect3D8* (*)(void* context);
// Replaces the previous pair without chaining or releasing anything. Removing a backend clears its
// context too, even if one is passed, and objects already handed out are not touched.
void Direct3D8SetBackend(Direct3D8Backend create, void* context);
// The installed backend's context, or null: lets a backend remove only itself.
void* Direct3D8BackendContext();
