/*
 * Reads a DDS stream into a raster and, for a named file, wraps it in a texture. The header is
 * parsed first and the pixel format decides between two paths. The direct path copies the file's
 * rows unchanged into a Direct3D surface, level by level and face by face. The software path
 * unpacks only the top level into a 32-bit image and converts that, for flat textures whose format
 * or size the device cannot take as stored. Both consume the stream strictly forwards, so bytes
 * that are not wanted must still be skipped, and both release what they made when a step fails.
 */
#include "engine/d3d8/dds_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_native_texture.h"
#include "engine/d3d8/d3d8_raster.h"

namespace {

constexpr std::uint32_t ddsMagic = 0x20534444;  // "DDS "
// Counts the bytes after the four-byte magic, so the offsets in readHeader start behind the magic
// too.
constexpr std::size_t ddsHeaderSize = 124;
constexpr std::size_t candidateSize = 256;

constexpr std::uint32_t headerCaps = 0x1;
constexpr std::uint32_t headerHeight = 0x2;
constexpr std::uint32_t headerWidth = 0x4;
constexpr std::uint32_t headerPixelFormat = 0x1000;
constexpr std::uint32_t headerMipCount = 0x20000;
// When set, the pitch field is not a row length, and the software path ignores it.
constexpr std::uint32_t headerLinearSize = 0x80000;

constexpr std::uint32_t formatFourCc = 0x4;
constexpr std::uint32_t formatRgb = 0x40;
// Format flags are compared as whole values, so a header with further bits beside these falls
// through to the refusing default case.
constexpr std::uint32_t formatRgba = 0x41;

constexpr std::uint32_t capsComplex = 0x8;
constexpr std::uint32_t caps2CubeMap = 0x200;
// The general cube bit together with the six face bits below: 0x200 + 0xFC00.
constexpr std::uint32_t caps2CubeBits = 0xFE00;
constexpr std::uint32_t caps2Faces[6] = {0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};

constexpr std::uint32_t hintScratch = 0x10411;
// Upper bound on how much ReadBuffer asks of the stream, and grows by need, in one step.
constexpr std::size_t readPiece = 0x10000;

struct DdsHeader {
    std::uint32_t flags;
    std::int32_t width;
    std::int32_t height;
    std::uint32_t pitch;
    std::uint32_t mipCount;
    std::uint32_t formatFlags;
    std::uint32_t fourCc;
    std::uint32_t bitCount;
    std::uint32_t redMask;
    std::uint32_t caps;
    std::uint32_t caps2;
    // The last three fields are derived in readHeader rather than stored in the file.
    bool mip;
    bool cube;
    // Levels stored for each face, at least 1 even when the header declares none.
    std::uint32_t fileLevels;
};

// Assembles the value byte by byte in little-endian order, so p needs no alignment.
std::uint32_t get32(const std::uint8_t* p)
{
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

bool isDxt(std::uint32_t code)
{
    return code == D3DFMT_DXT1 || code == D3DFMT_DXT2 || code == D3DFMT_DXT3 || code == D3DFMT_DXT4 ||
           code == D3DFMT_DXT5;
}

// On success the stream stands at the first byte of pixel data, which both paths rely on. On
// failure h may be partly filled and must not be used.
bool readHeader(Stream* stream, DdsHeader& h)
{
    std::uint8_t magic[4];
    std::uint8_t b[ddsHeaderSize];
    if (streamReadBytes(stream, magic, sizeof magic) != sizeof magic || get32(magic) != ddsMagic ||
        streamReadBytes(stream, b, sizeof b) != sizeof b)
        return false;
    h.flags = get32(b + 4);
    // Dimensions stay unsigned until they pass the range check; a stored 0xFFFFFFFF is then
    // refused as too large instead of turning into -1.
    std::uint32_t height = get32(b + 8);
    std::uint32_t width = get32(b + 12);
    h.pitch = get32(b + 16);
    h.mipCount = get32(b + 24);
    h.formatFlags = get32(b + 76);
    h.fourCc = get32(b + 80);
    h.bitCount = get32(b + 84);
    h.redMask = get32(b + 88);
    h.caps = get32(b + 104);
    h.caps2 = get32(b + 108);
    if (!(h.flags & (headerCaps | headerHeight | headerWidth | headerPixelFormat)))
        return false;
    // Sizes beyond what an image may hold are refused before anything is made.
    if (width < 1 || height < 1 || width > static_cast<std::uint32_t>(imageMaxReadDimension) ||
        height > static_cast<std::uint32_t>(imageMaxReadDimension))
        return false;
    h.width = static_cast<std::int32_t>(width);
    h.height = static_cast<std::int32_t>(height);
    h.mip = (h.flags & headerMipCount) != 0;
    h.cube = (h.caps & capsComplex) && (h.caps2 & caps2CubeBits);
    // A header that announces mip levels but gives a count of 0 is read as having one level.
    h.fileLevels = h.mip ? std::max<std::uint32_t>(h.mipCount, 1) : 1;
    // Refusing a chain longer than the dimensions allow also bounds the level loops in readDirect.
    return h.fileLevels <= d3d8ChainLevels(h.width, h.height);
}

// ---- the direct path ----------------------------------------------------------------

bool readRows(Stream* stream, std::uint8_t* pixels, std::int32_t pitch, std::uint32_t rowBytes, std::uint32_t rows)
{
    // Rows are packed in the file but may lie further apart in the locked surface, so each is read
    // on its own and the gap is left untouched.
    for (std::uint32_t r = 0; r < rows; ++r)
        if (streamReadBytes(stream, pixels + static_cast<std::ptrdiff_t>(r) * pitch, rowBytes) != rowBytes)
            return false;
    return true;
}

// Whether any 4x4 block of a locked DXT1 level that has a transparent entry
// uses it on a texel inside the level.
bool dxt1LevelTransparent(const Raster* raster)
{
    // Rounds up to whole blocks: a width of 5 gives (5 + 3) / 4 = 2.
    const std::int32_t blocksWide = (raster->width + 3) / 4;
    const std::int32_t blocksHigh = (raster->height + 3) / 4;
    for (std::int32_t by = 0; by < blocksHigh; ++by) {
        // For a compressed level the stride spans one row of blocks, that is four rows of texels.
        const std::uint8_t* row = raster->pixels + static_cast<std::ptrdiff_t>(by) * raster->stride;
        for (std::int32_t bx = 0; bx < blocksWide; ++bx) {
            const std::uint8_t* block = row + static_cast<std::ptrdiff_t>(bx) * 8;
            std::uint32_t c0 = block[0] | static_cast<std::uint32_t>(block[1]) << 8;
            std::uint32_t c1 = block[2] | static_cast<std::uint32_t>(block[3]) << 8;
            // With the first colour above the second, all four entries are opaque and index 3
            // means nothing special.
            if (c0 > c1)
                continue;
            // The extra bounds leave out padding texels, whose indices may hold anything. In a 2x2
            // level only the first two columns of the first two rows are looked at.
            for (std::int32_t r = 0; r < 4 && by * 4 + r < raster->height; ++r)
                for (std::int32_t c = 0; c < 4 && bx * 4 + c < raster->width; ++c)
                    if (((block[4 + r] >> (2 * c)) & 3) == 3)
                        return true;
        }
    }
    return false;
}

// Expects ddsReadRaster to have settled the format. The raster is created first, then filled from
// the stream, and the alpha flag and format are set last, because for DXT1 they depend on the data
// just read.
Raster* readDirect(Stream* stream, const DdsHeader& h, D3DFORMAT d3dFormat, std::uint32_t rasterFormat)
{
    const bool compressed = isDxt(d3dFormat);
    const std::uint32_t mip = h.mip ? reRASTERFORMATMIPMAP : 0;
    Raster* raster;
    // Compressed and cube textures are created here and attached to a raster that allocates
    // nothing itself; rasterCreate makes the storage for the rest.
    if (compressed || h.cube) {
        raster = rasterCreate(h.width, h.height, 0,
                              reRASTERDONTALLOCATE | reRASTERTYPETEXTURE | (compressed ? 0 : rasterFormat) | mip);
        if (!raster)
            return nullptr;
        // The flag was only needed to stop rasterCreate from allocating, and the raster is about
        // to own a texture.
        raster->flags &= static_cast<std::uint8_t>(~reRASTERDONTALLOCATE);
        D3d8RasterExtension* ext = d3d8RasterExt(raster);
        // Starting from failure makes a missing device take the same exit as a failed creation.
        HRESULT hr = E_FAIL;
        if (h.cube) {
            ext->cube = 1;
            // Without device support for mipmapped cubes only the top level is created; the loop
            // below then skips the file's smaller levels.
            UINT levels =
                (h.mip && (d3d8State.caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP)) ? h.fileLevels : 1;
            IDirect3DCubeTexture8* cube = nullptr;
            if (d3d8Device)
                hr = d3d8Device->CreateCubeTexture(static_cast<UINT>(h.width), levels, 0, d3dFormat,
                                                   D3DPOOL_MANAGED, &cube);
            ext->texture = SUCCEEDED(hr) ? cube : nullptr;
        } else {
            IDirect3DTexture8* texture = nullptr;
            if (d3d8Device)
                hr = d3d8Device->CreateTexture(static_cast<UINT>(h.width), static_cast<UINT>(h.height),
                                               h.fileLevels, 0, d3dFormat, D3DPOOL_MANAGED, &texture);
            ext->texture = SUCCEEDED(hr) ? texture : nullptr;
        }
        if (!ext->texture) {
            rasterDestroy(raster);
            return nullptr;
        }
        // An uncompressed cube needs no such note, as its format went to rasterCreate in
        // rasterFormat.
        if (compressed)
            ext->d3dFormat = d3dFormat;
    } else {
        raster = rasterCreate(h.width, h.height, 0, rasterFormat | mip | reRASTERTYPETEXTURE);
        if (!raster)
            return nullptr;
    }
    D3d8RasterExtension* ext = d3d8RasterExt(raster);
    // May be fewer than the file's levels, so the two counts are kept apart in the loops below.
    const std::int32_t rasterLevels = rasterGetNumLevels(raster);
    auto abandon = [raster]() -> Raster* {
        rasterDestroy(raster);
        return nullptr;
    };
    // The file's bytes are copied without conversion, so a raster that ended up in another format
    // cannot take them.
    if (rasterLevels < 1 || d3d8RasterD3dFormat(raster) != d3dFormat)
        return abandon();

    // Faces in the file's order; a plain texture is one face.
    bool faces[6] = {true, false, false, false, false, false};
    // The general cube bit alone makes face 0 present: caps2 of 0x200 reads one face, 0xFE00 reads
    // all six.
    if (h.cube)
        for (int f = 0; f < 6; ++f)
            faces[f] = (h.caps2 & caps2Faces[f]) || (f == 0 && (h.caps2 & caps2CubeMap));
    for (int f = 0; f < 6; ++f) {
        if (!faces[f])
            continue;
        // Has to be set before the locks below, which take only a level and no face.
        ext->cubeFace = static_cast<std::uint8_t>(f);
        for (std::uint32_t i = 0; i < h.fileLevels; ++i) {
            // The layout comes from the file's dimensions, not the raster's, because it measures
            // bytes in the stream.
            std::uint32_t rowBytes, rows;
            if (!d3d8LevelLayout(d3dFormat, d3d8LevelExtent(h.width, static_cast<std::int32_t>(i)), d3d8LevelExtent(h.height, static_cast<std::int32_t>(i)), &rowBytes, &rows))
                return abandon();
            // Levels the raster lacks are still passed over, or the next face would start reading
            // in the middle of this one's chain.
            if (static_cast<std::int32_t>(i) >= rasterLevels) {
                if (!streamSkipBytes(stream, std::size_t{rowBytes} * rows))
                    return abandon();
                continue;
            }
            if (!rasterLockPixels(raster, static_cast<std::int32_t>(i), rasterLockWrite))
                return abandon();
            // While locked, the raster's width and height are those of the level. They must match
            // the file's before any row is read, since the row size was worked out from the file;
            // the && keeps readRows from running otherwise.
            bool read = raster->width == d3d8LevelExtent(h.width, static_cast<std::int32_t>(i)) && raster->height == d3d8LevelExtent(h.height, static_cast<std::int32_t>(i)) &&
                        readRows(stream, raster->pixels, raster->stride, rowBytes, rows);
            // Unlocks before looking at the result, so that abandon does not destroy a locked
            // raster.
            rasterUnlockPixels(raster);
            if (!read)
                return abandon();
        }
    }

    // For uncompressed data the header alone decides about alpha; the pixels are not examined.
    if (!compressed) {
        ext->hasAlpha = h.formatFlags == formatRgba ? 1 : 0;
        return raster;
    }
    raster->depth = 16;
    // The formats other than DXT1 store alpha for each texel and are marked as having it without a
    // scan.
    if (d3dFormat != D3DFMT_DXT1) {
        ext->hasAlpha = 1;
        // The format byte holds the raster format shifted down by 8. Its high four bits, the
        // mipmap flag among them, are kept and only the pixel format nibble is replaced.
        raster->format = static_cast<std::uint8_t>((raster->format & 0xF0) | (reRASTERFORMAT4444 >> 8));
        return raster;
    }
    // DXT1 does not declare its transparency, so the levels are locked again and searched until
    // the first transparent texel. Faces the file did not supply are passed over, as nothing was
    // written to them.
    bool transparent = false;
    for (int f = 0; f < 6 && !transparent; ++f) {
        if (!faces[f])
            continue;
        ext->cubeFace = static_cast<std::uint8_t>(f);
        for (std::int32_t i = 0; i < rasterLevels && !transparent; ++i) {
            if (!rasterLockPixels(raster, i, rasterLockRead))
                return abandon();
            transparent = dxt1LevelTransparent(raster);
            rasterUnlockPixels(raster);
        }
    }
    ext->hasAlpha = transparent ? 1 : 0;
    // Transparent DXT1 is described as 1555 and opaque DXT1 as 565, the same choice decodeInto
    // makes.
    std::uint32_t nibble = transparent ? reRASTERFORMAT1555 : reRASTERFORMAT565;
    raster->format = static_cast<std::uint8_t>((raster->format & 0xF0) | (nibble >> 8));
    return raster;
}

// ---- the software path ----------------------------------------------------------------

// Bytes read from a stream into engine memory that grows as they arrive, so
// a header that promises more than the file holds costs no more than the file.
struct ReadBuffer {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;

    ReadBuffer() = default;
    // The destructor frees data, so a copy would free the same block twice.
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    ~ReadBuffer()
    {
        if (data)
            engineFree(data);
    }

    // Appends exactly length bytes or returns false. After a failure the bytes gathered so far
    // stay owned by the buffer and go with it.
    bool append(Stream* stream, std::size_t length)
    {
        while (length > 0) {
            std::size_t piece = std::min(length, readPiece);
            if (size + piece > capacity) {
                // Doubling keeps reallocations few. For 100000 bytes the first piece sets the
                // capacity to 65536; the second needs 100000 and gets 131072.
                std::size_t grown = std::max(capacity * 2, size + piece);
                void* bigger = engineRealloc(data, grown, hintScratch);
                if (!bigger)
                    return false;
                // Replaced only after success, so a failed growth leaves the earlier block for the
                // destructor.
                data = static_cast<std::uint8_t*>(bigger);
                capacity = grown;
            }
            if (streamReadBytes(stream, data + size, piece) != piece)
                return false;
            size += piece;
            length -= piece;
        }
        return true;
    }
};

void setTexel(std::uint8_t* out, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    // Image texels are stored as red, green, blue, alpha, whereas the 24- and 32-bit file formats
    // put blue first.
    out[0] = static_cast<std::uint8_t>(r);
    out[1] = static_cast<std::uint8_t>(g);
    out[2] = static_cast<std::uint8_t>(b);
    out[3] = static_cast<std::uint8_t>(a);
}

// What the software path decodes and the raster format it chooses.
enum class Decode { None, Dxt1, Dxt3, Dxt5, Bgr24, Xrgb32, Rgb565, Argb32, Argb1555, Argb4444 };

Decode softwareDecode(const DdsHeader& h)
{
    // Anything not matched here gives None, which readSoftware turns into a null raster before it
    // reads any pixels.
    switch (h.formatFlags) {
    case formatFourCc:
        switch (h.fourCc) {
        case D3DFMT_DXT1: return Decode::Dxt1;
        // DXT2 shares its block layout with DXT3, and DXT4 with DXT5, so one decoder serves each
        // pair.
        case D3DFMT_DXT2:
        case D3DFMT_DXT3: return Decode::Dxt3;
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return Decode::Dxt5;
        default: return Decode::None;
        }
    case formatRgb:
        // The bit count and red mask together pick the layout; the other masks are not consulted.
        if (h.bitCount == 24 && h.redMask == 0xFF0000)
            return Decode::Bgr24;
        if (h.bitCount == 32 && h.redMask == 0xFF0000)
            return Decode::Xrgb32;
        if (h.bitCount == 16 && h.redMask == 0xF800)
            return Decode::Rgb565;
        return Decode::None;
    case formatRgba:
        if (h.bitCount == 32 && h.redMask == 0xFF0000)
            return Decode::Argb32;
        if (h.bitCount == 16 && h.redMask == 0x7C00)
            return Decode::Argb1555;
        if (h.bitCount == 16 && h.redMask == 0xF00)
            return Decode::Argb4444;
        return Decode::None;
    default:
        return Decode::None;
    }
}

std::uint32_t blockBytesOf(Decode d)
{
    // A DXT1 block is 8 bytes of colour; the others put 8 bytes of alpha in front of it.
    return d == Decode::Dxt1 ? 8 : 16;
}

std::uint32_t pixelBytesOf(Decode d)
{
    // Meant for uncompressed formats only; the default covers the three 16-bit ones.
    switch (d) {
    case Decode::Bgr24: return 3;
    case Decode::Xrgb32:
    case Decode::Argb32: return 4;
    default: return 2;
    }
}

std::uint32_t alphaFormat()
{
    // Prefers four bits of alpha and falls back to one bit where the device has no 4444 textures.
    return d3d8CheckTextureFormat(D3DFMT_A4R4G4B4) ? reRASTERFORMAT4444 : reRASTERFORMAT1555;
}

// Decodes the tightly packed top level into the image; the raster format.
std::uint32_t decodeInto(Decode d, const std::uint8_t* data, Image* image)
{
    const std::int32_t w = image->width;
    const std::int32_t h = image->height;
    std::uint8_t* out = image->pixels;
    switch (d) {
    case Decode::Dxt1:
        // The decoder reports whether a visible texel was transparent, and only then is a bit
        // spent on alpha.
        return ddsDecodeDxt1(w, h, out, data) ? reRASTERFORMAT1555 : reRASTERFORMAT565;
    case Decode::Dxt3:
        ddsDecodeDxt3(w, h, out, data);
        return alphaFormat();
    case Decode::Dxt5:
        ddsDecodeDxt5(w, h, out, data);
        return alphaFormat();
    // Uncompressed formats leave the switch for the pixel loop below.
    default:
        break;
    }
    const std::uint32_t bytes = pixelBytesOf(d);
    // Counts in 64 bits, and advances out by four bytes a texel with no gap between image rows.
    for (std::int64_t i = 0; i < std::int64_t{w} * h; ++i, out += 4) {
        const std::uint8_t* p = data + i * bytes;
        // 24-bit pixels are taken from p directly, so v is simply 0 for them.
        std::uint32_t v = bytes == 2 ? (p[0] | static_cast<std::uint32_t>(p[1]) << 8) : bytes == 4 ? get32(p) : 0;
        switch (d) {
        case Decode::Bgr24: setTexel(out, p[2], p[1], p[0], 255); break;
        case Decode::Xrgb32: setTexel(out, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, 255); break;
        // Each channel is shifted to the top of its byte and the low bits stay zero: 0xF81F
        // becomes red 248, green 0, blue 248.
        case Decode::Rgb565: setTexel(out, (v >> 8) & 0xF8, (v >> 3) & 0xFC, (v << 3) & 0xFF, 255); break;
        case Decode::Argb32: setTexel(out, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, v >> 24); break;
        case Decode::Argb1555:
            setTexel(out, (v >> 7) & 0xF8, (v >> 2) & 0xF8, (v << 3) & 0xFF, (v & 0x8000) ? 255 : 0);
            break;
        // Each nibble becomes the high half of a byte: 0x8F40 gives red 240, green 64, blue 0,
        // alpha 128.
        case Decode::Argb4444: setTexel(out, (v >> 4) & 0xF0, v & 0xF0, (v << 4) & 0xFF, (v >> 8) & 0xF0); break;
        default: break;
        }
    }
    // The raster format follows the source where the device supports it, and otherwise drops to a
    // 16-bit one.
    bool wide = d3d8CheckTextureFormat(D3DFMT_X8R8G8B8);
    switch (d) {
    case Decode::Bgr24:
    case Decode::Xrgb32: return wide ? reRASTERFORMAT888 : reRASTERFORMAT565;
    case Decode::Rgb565: return reRASTERFORMAT565;
    case Decode::Argb32:
        if (d3d8CheckTextureFormat(D3DFMT_A8R8G8B8))
            return reRASTERFORMAT8888;
        return alphaFormat();
    case Decode::Argb1555: return reRASTERFORMAT1555;
    // Reached by Argb4444, since the DXT cases returned before the loop.
    default: return alphaFormat();
    }
}

// Reads the top level only, decodes it to an image and lets the raster convert from that. Smaller
// levels in the file are left unread. The caller owns the returned raster.
Raster* readSoftware(Stream* stream, const DdsHeader& h)
{
    Decode decode = softwareDecode(h);
    // The product is formed in 64 bits so that it cannot overflow before it is compared.
    if (decode == Decode::None || std::int64_t{h.width} * h.height > imageMaxReadPixels)
        return nullptr;
    ReadBuffer buffer;
    if (decode == Decode::Dxt1 || decode == Decode::Dxt3 || decode == Decode::Dxt5) {
        // The size follows from the dimensions, whatever the header says.
        std::size_t blocks = std::size_t(h.width + 3) / 4 * (std::size_t(h.height + 3) / 4);
        // A 5x5 DXT1 image has 2 x 2 blocks of 8 bytes, so 32 bytes are read.
        if (!buffer.append(stream, blocks * blockBytesOf(decode)))
            return nullptr;
    } else {
        // Rows are stored tightly unless the header gives a longer pitch.
        std::size_t row = std::size_t(h.width) * pixelBytesOf(decode);
        // A 24-bit image 3 texels wide has rows of 9 bytes; with a pitch of 12, three bytes are
        // skipped after each row but the last. A pitch shorter than the row is ignored.
        std::size_t pitch = !(h.flags & headerLinearSize) && h.pitch > row ? h.pitch : row;
        // Padding after the last row is not asked for, so a file that ends with its last texel
        // still loads.
        for (std::int32_t y = 0; y < h.height; ++y)
            if (!buffer.append(stream, row) || (pitch > row && y + 1 < h.height && !streamSkipBytes(stream, pitch - row)))
                return nullptr;
    }
    Image* image = imageCreate(h.width, h.height, 32);
    if (!image)
        return nullptr;
    if (!imageAllocatePixels(image)) {
        imageDestroy(image);
        return nullptr;
    }
    std::uint32_t format = decodeInto(decode, buffer.data, image);
    // The file's own smaller levels are not read on this path, so the raster is asked to generate
    // them.
    std::uint32_t mip = h.mip ? reRASTERFORMATMIPMAP | reRASTERFORMATAUTOMIPMAP : 0;
    Raster* raster = rasterCreate(h.width, h.height, 0, format | reRASTERTYPETEXTURE | mip);
    if (!raster) {
        imageDestroy(image);
        return nullptr;
    }
    // rasterCreate may settle on other dimensions than those asked for, and the image has to match
    // them before it is set.
    if (raster->width != image->width || raster->height != image->height) {
        Image* fitted = imageCreateResampled(image, raster->width, raster->height);
        imageDestroy(image);
        // Null when resampling failed; the old image is already gone, and the test below then
        // takes the failure exit.
        image = fitted;
    }
    bool set = image && rasterSetImage(raster, image);
    if (image)
        imageDestroy(image);
    if (!set) {
        rasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

// ---- block decoding ------------------------------------------------------------------

void expand565(std::uint32_t c, std::uint8_t* out)
{
    // Widens as decodeInto does for Rgb565, without filling the low bits: 0xFFFF becomes 248, 252,
    // 248.
    out[0] = static_cast<std::uint8_t>((c >> 8) & 0xF8);
    out[1] = static_cast<std::uint8_t>((c >> 3) & 0xFC);
    out[2] = static_cast<std::uint8_t>((c << 3) & 0xFF);
    out[3] = 255;
}

// The four colours of a colour block. DXT1 blocks whose first colour is not
// above the second have three colours and a transparent black; the colour
// blocks of the other formats always have four.
void colourTable(const std::uint8_t* block, bool dxt1, std::uint8_t table[4][4])
{
    std::uint32_t c0 = block[0] | static_cast<std::uint32_t>(block[1]) << 8;
    std::uint32_t c1 = block[2] | static_cast<std::uint32_t>(block[3]) << 8;
    expand565(c0, table[0]);
    expand565(c1, table[1]);
    // The order of the two colours carries meaning only in DXT1.
    if (c0 > c1 || !dxt1) {
        for (int k = 0; k < 3; ++k) {
            // Thirds between the two ends, rounded down: red channels of 248 and 0 give 165 and
            // 82.
            table[2][k] = static_cast<std::uint8_t>((2 * table[0][k] + table[1][k]) / 3);
            table[3][k] = static_cast<std::uint8_t>((table[0][k] + 2 * table[1][k]) / 3);
        }
        table[2][3] = table[3][3] = 255;
    } else {
        for (int k = 0; k < 3; ++k)
            table[2][k] = static_cast<std::uint8_t>((table[0][k] + table[1][k]) / 2);
        table[2][3] = 255;
        // Clears alpha along with the colour, and writeColours recognises transparency by that
        // zero.
        std::memset(table[3], 0, 4);
    }
}

// Calls back for each block with its top-left texel and the mask of its
// texels inside the image.
template <typename Each>
void forEachBlock(std::int32_t width, std::int32_t height, const std::uint8_t* blocks, std::uint32_t blockBytes,
                  Each each)
{
    const std::int32_t blocksWide = (width + 3) / 4;
    const std::int32_t blocksHigh = (height + 3) / 4;
    for (std::int32_t by = 0; by < blocksHigh; ++by) {
        // The block pointer runs on across block rows, so blocks must be packed with no padding
        // between rows.
        for (std::int32_t bx = 0; bx < blocksWide; ++bx, blocks += blockBytes) {
            // Bit r * 4 + c stands for the texel in row r and column c. For a 6-texel-wide image
            // the second block keeps two columns, which is 0x3333 when all four rows are inside.
            std::uint32_t keep = 0;
            for (std::int32_t r = 0; r < 4; ++r)
                for (std::int32_t c = 0; c < 4; ++c)
                    if (bx * 4 + c < width && by * 4 + r < height)
                        keep |= 1u << (r * 4 + c);
            each(blocks, bx * 4, by * 4, keep);
        }
    }
}

// Writes a colour block's texels; true when one of them is transparent.
bool writeColours(std::uint8_t* pixels, std::int32_t width, std::int32_t x, std::int32_t y, std::uint32_t keep,
                  const std::uint8_t* block, bool dxt1)
{
    std::uint8_t table[4][4];
    colourTable(block, dxt1, table);
    bool transparent = false;
    for (std::int32_t r = 0; r < 4; ++r) {
        for (std::int32_t c = 0; c < 4; ++c) {
            // Texels beyond the image edge are skipped, as writing them would run into the next
            // row or past the buffer.
            if (!(keep & (1u << (r * 4 + c))))
                continue;
            // One byte per row, two bits per texel, leftmost in the low bits: 0xE4 yields indices
            // 0, 1, 2, 3.
            std::uint32_t index = (block[4 + r] >> (2 * c)) & 3;
            std::memcpy(pixels + (static_cast<std::ptrdiff_t>(y + r) * width + x + c) * 4, table[index], 4);
            // Only the DXT1 three-colour table has an entry with alpha 0, so other formats get
            // false here.
            transparent |= table[index][3] == 0;
        }
    }
    return transparent;
}

}  // namespace

// Pixels must have room for width x height x 4 bytes, and blocks must hold whole blocks even where
// the image ends inside one. Returns 1 if a texel inside the image is transparent.
int ddsDecodeDxt1(std::int32_t width, std::int32_t height, std::uint8_t* pixels, const std::uint8_t* blocks)
{
    bool transparent = false;
    forEachBlock(width, height, blocks, 8, [&](const std::uint8_t* block, std::int32_t x, std::int32_t y, std::uint32_t keep) {
        transparent |= writeColours(pixels, width, x, y, keep, block, true);
    });
    return transparent ? 1 : 0;
}

void ddsDecodeDxt3(std::int32_t width, std::int32_t height, std::uint8_t* pixels, const std::uint8_t* blocks)
{
    forEachBlock(width, height, blocks, 16, [&](const std::uint8_t* block, std::int32_t x, std::int32_t y, std::uint32_t keep) {
        // Colours go first because they write alpha 255, which the loop below then replaces with
        // the stored values.
        writeColours(pixels, width, x, y, keep, block + 8, false);
        for (std::int32_t r = 0; r < 4; ++r) {
            // Sixteen bits of alpha per row, four per texel. Multiplying by 17 spreads 0..15 over
            // the full range: 8 becomes 136 and 15 becomes 255.
            std::uint32_t row = block[2 * r] | static_cast<std::uint32_t>(block[2 * r + 1]) << 8;
            for (std::int32_t c = 0; c < 4; ++c)
                if (keep & (1u << (r * 4 + c)))
                    pixels[(static_cast<std::ptrdiff_t>(y + r) * width + x + c) * 4 + 3] =
                        static_cast<std::uint8_t>(((row >> (4 * c)) & 0xF) * 17);
        }
    });
}

void ddsDecodeDxt5(std::int32_t width, std::int32_t height, std::uint8_t* pixels, const std::uint8_t* blocks)
{
    forEachBlock(width, height, blocks, 16, [&](const std::uint8_t* block, std::int32_t x, std::int32_t y, std::uint32_t keep) {
        // As in DXT3, colours must precede alpha, since they overwrite all four bytes of a texel.
        writeColours(pixels, width, x, y, keep, block + 8, false);
        ddsDecodeDxt5Alpha(pixels + (static_cast<std::ptrdiff_t>(y) * width + x) * 4, block, width, keep);
    });
}

// Writes only the alpha byte of the texels in keep, starting from the block's top-left texel.
// rowLength is counted in texels, not bytes.
void ddsDecodeDxt5Alpha(std::uint8_t* pixels, const std::uint8_t* alphaBlock, std::int32_t rowLength,
                        std::uint32_t keep)
{
    std::uint32_t a0 = alphaBlock[0];
    std::uint32_t a1 = alphaBlock[1];
    std::uint32_t values[8] = {a0, a1};
    // The order of the end values selects the table. With 255 and 0 there are six steps between
    // them, from 218 down to 36.
    if (a0 > a1) {
        for (std::uint32_t k = 1; k <= 6; ++k)
            values[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    } else {
        // Four steps here, leaving two entries for exact 0 and 255. With ends 0 and 255 the steps
        // are 51, 102, 153 and 204.
        for (std::uint32_t k = 1; k <= 4; ++k)
            values[k + 1] = ((5 - k) * a0 + k * a1) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    // The 48 index bits are split into halves of eight 3-bit indices, so each fits a 32-bit value.
    // Texel 9 takes bits 3 to 5 of the high half.
    std::uint32_t low = alphaBlock[2] | static_cast<std::uint32_t>(alphaBlock[3]) << 8 |
                        static_cast<std::uint32_t>(alphaBlock[4]) << 16;
    std::uint32_t high = alphaBlock[5] | static_cast<std::uint32_t>(alphaBlock[6]) << 8 |
                         static_cast<std::uint32_t>(alphaBlock[7]) << 16;
    for (std::uint32_t i = 0; i < 16; ++i) {
        if (!(keep & (1u << i)))
            continue;
        std::uint32_t bits = i < 8 ? low : high;
        std::uint32_t index = (bits >> (3 * (i % 8))) & 7;
        pixels[(static_cast<std::ptrdiff_t>(i / 4) * rowLength + i % 4) * 4 + 3] = static_cast<std::uint8_t>(values[index]);
    }
}

// Returns a raster the caller owns, or null for anything refused. The stream stays open and is not
// rewound, so after a failure its position is unspecified.
Raster* ddsReadRaster(Stream* stream)
{
    DdsHeader h{};
    if (!stream || !readHeader(stream, h))
        return nullptr;
    D3DFORMAT d3dFormat = D3DFMT_UNKNOWN;
    // Stays 0 for DXT formats, which also exempts them from the size check further down.
    std::uint32_t rasterFormat = 0;
    bool software = false;
    switch (h.formatFlags) {
    case formatFourCc:
        if (!isDxt(h.fourCc))
            return nullptr;
        d3dFormat = static_cast<D3DFORMAT>(h.fourCc);
        // Cubes have no software path, so one the device cannot take is refused here.
        if (h.cube) {
            if (!d3d8CheckCubeTextureFormat(d3dFormat))
                return nullptr;
        } else if (!d3d8CheckTextureFormat(d3dFormat)) {
            software = true;
        }
        break;
    case formatRgb:
        // Whether the mask suits the bit count is checked later, by softwareDecode.
        if (h.bitCount != 32) {
            software = true;
            break;
        }
        // A 16-bit mask on 32-bit pixels is refused: read as a 565 surface,
        // the file's data would be taken two bytes a pixel and come out wrong.
        if (h.redMask != 0xFF0000)
            return nullptr;
        d3dFormat = D3DFMT_X8R8G8B8;
        rasterFormat = reRASTERFORMAT888;
        if (h.cube ? !d3d8CheckCubeTextureFormat(d3dFormat) : false)
            return nullptr;
        software = !h.cube && !d3d8CheckTextureFormat(d3dFormat);
        break;
    case formatRgba:
        // The mask names the format only with the bit count that goes with
        // it; a file whose two disagree would be misread, so it is refused.
        if (h.redMask == 0xFF0000 && h.bitCount == 32) {
            d3dFormat = D3DFMT_A8R8G8B8;
            rasterFormat = reRASTERFORMAT8888;
        } else if (h.redMask == 0x7C00 && h.bitCount == 16) {
            d3dFormat = D3DFMT_A1R5G5B5;
            rasterFormat = reRASTERFORMAT1555;
        } else if (h.redMask == 0xF00 && h.bitCount == 16) {
            d3dFormat = D3DFMT_A4R4G4B4;
            rasterFormat = reRASTERFORMAT4444;
        } else {
            return nullptr;
        }
        if (h.cube) {
            if (!d3d8CheckCubeTextureFormat(d3dFormat))
                return nullptr;
        } else if (d3dFormat != D3DFMT_A1R5G5B5 && !d3d8CheckTextureFormat(d3dFormat)) {
            software = true;
        }
        break;
    default:
        return nullptr;
    }
    // CreateCubeTexture takes a single edge length, so the faces have to be square.
    if (h.cube && h.width != h.height)
        return nullptr;
    // If the raster would be created at another size, the file's rows no longer fit it. A flat
    // texture is then resampled in software, while a cube is refused.
    if (!software && rasterFormat != 0) {
        std::int32_t width = h.width, height = h.height;
        d3d8TextureSizeClamp(&width, &height,
                             reRASTERTYPETEXTURE | rasterFormat | (h.mip ? reRASTERFORMATMIPMAP : 0));
        if (width != h.width || height != h.height) {
            if (h.cube)
                return nullptr;
            software = true;
        }
    }
    // A cube can still arrive here marked for software, for instance with 24-bit pixels.
    if (software)
        return h.cube ? nullptr : readSoftware(stream, h);
    return readDirect(stream, h, d3dFormat, rasterFormat);
}

Texture* textureReadDds(const char* name, const char*)
{
    if (!name)
        return nullptr;
    // Carries the result out of the callback, which captures nothing and sees only a data pointer.
    struct Search {
        Raster* raster = nullptr;
    } search;
    // The callback returns true to go on to the next candidate and false to stop, which happens
    // only once a raster has been read.
    imagePathSearch(
        name, 5,
        [](char* found, void* data) {
            // Candidates live in a buffer of their own: reading may use the
            // image module's scratch buffer.
            char candidate[candidateSize];
            std::size_t length = std::strlen(found);
            // Leaves room for the extension and its terminator: the longest accepted path has 251
            // characters, and 251 + 4 + 1 = 256.
            if (length + 4 >= candidateSize)
                return true;
            std::memcpy(candidate, found, length);
            // Five bytes, so the terminating zero is copied too.
            std::memcpy(candidate + length, ".dds", 5);
            if (!imageFileExists(candidate))
                return true;
            Stream* stream = streamOpen(streamTypeFileName, streamAccessRead, candidate);
            if (!stream)
                return true;
            auto* s = static_cast<Search*>(data);
            s->raster = ddsReadRaster(stream);
            streamClose(stream, nullptr);
            // A file that exists but cannot be read does not end the search.
            return s->raster == nullptr;
        },
        &search);
    if (!search.raster)
        return nullptr;
    Texture* texture = textureCreate(search.raster);
    if (!texture) {
        // Without a texture to hold it, the raster would have no owner left to free it.
        rasterDestroy(search.raster);
        return nullptr;
    }
    bool mipmapped = (search.raster->format & (reRASTERFORMATMIPMAP >> 8)) != 0;
    // Replaces the filter bits and keeps the addressing bits stored beside them.
    texture->filterAddressing = (texture->filterAddressing & ~textureFilterMask) |
                                (mipmapped ? textureFilterLinearMipLinear : textureFilterLinear);
    const char* shortName = name;
    const char* path = imageGetPath();
    // Folders are dropped from the texture's name only for an absolute name or when no image path
    // is set: "sub/wall" then becomes "wall". With a path set, a relative name keeps its folder.
    if (isAbsolutePath(name) || !path || !path[0])
        for (const char* p = name; *p; ++p)
            if (*p == '\\' || *p == '/')
                shortName = p + 1;
    textureSetName(texture, shortName);
    return texture;
}
