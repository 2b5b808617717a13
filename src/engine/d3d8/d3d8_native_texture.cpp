/*
 * Stores textures in a stream in the device's own layout and makes them again from it. A struct
 * chunk holds an 88-byte description, the palette if the format has one, and then each mipmap
 * level as a byte count followed by tightly packed rows. Reading decodes and checks the
 * description, compares the size it promises with the chunk length, and only then makes a raster
 * and fills it level by level. Size, writing and reading share the same layout functions, so a
 * change to one side of the format must be made in all three. The wrappers at the end adapt these
 * operations to one untyped signature.
 */
#include "engine/d3d8/d3d8_native_texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_raster.h"

namespace {

constexpr std::uint32_t nameFieldSize = 32;
constexpr std::uint32_t withoutRasterSize = chunkHeaderSize + 72;
constexpr std::uint8_t palettisedBits = (reRASTERFORMATPAL8 | reRASTERFORMATPAL4) >> 8;
// These bits pass around the choice of pixel format in makeRaster and are joined to its result.
constexpr std::uint32_t storedModifiers = reRASTERFORMATMIPMAP | reRASTERFORMATAUTOMIPMAP;

// The position in this table plus one is the compression code kept in files, so the order must not
// change.
constexpr D3DFORMAT compressedFormats[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};

void fail(std::uint32_t code)
{
    errorPostCode(d3d8DriverModuleId, code);
}

// DXT1 gives 1 and DXT5 gives 5. 0 means not block-compressed, so callers can use the result as a
// test.
std::uint32_t compressionCode(D3DFORMAT format)
{
    for (std::uint32_t i = 0; i < 5; ++i)
        if (compressedFormats[i] == format)
            return i + 1;
    return 0;
}

std::uint32_t paletteBytes(std::uint32_t formatFlags)
{
    if (formatFlags & reRASTERFORMATPAL8)
        return 1024;
    if (formatFlags & reRASTERFORMATPAL4)
        return 128;
    return 0;
}

// Stored bytes of one level; 0 when the format has no layout.
std::uint64_t levelSize(D3DFORMAT format, std::int32_t width, std::int32_t height, std::int32_t level)
{
    std::uint32_t rowBytes, rows;
    if (!d3d8LevelLayout(format, d3d8LevelExtent(width, level), d3d8LevelExtent(height, level), &rowBytes, &rows))
        return 0;
    // Multiplied in 64 bits: a stored size of 65535 by 65535 at 4 bytes a pixel is about 17
    // billion bytes, which would wrap in 32 and slip past the length check in nativeTextureRead.
    return std::uint64_t{rowBytes} * rows;
}

// Little-endian whatever the host's order; bits above the low 16 are dropped, so
// nativeTextureWrite checks the range of width and height itself.
void put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get16(const std::uint8_t* p)
{
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8;
}

// Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more would not
// fit a signed int when shifted by 24.
std::uint32_t get32(const std::uint8_t* p)
{
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

// A raster whose levels can be stored: a top texture raster with a device
// texture of a known layout.
bool storable(Raster* raster)
{
    const D3d8RasterExtension* ext = d3d8RasterExt(raster);
    return raster && raster->parent == raster && ext && ext->texture && !ext->cube &&
           (raster->type == reRASTERTYPENORMAL || raster->type == reRASTERTYPETEXTURE ||
            raster->type == reRASTERTYPECAMERATEXTURE) &&
           levelSize(d3d8RasterD3dFormat(raster), raster->width, raster->height, 0) != 0;
}

// Moves a level's rows between the stream and the locked pixels, honouring
// the lock's pitch.
bool writeLevelRows(Stream* stream, const Raster* raster, std::uint32_t rowBytes, std::uint32_t rows)
{
    for (std::uint32_t r = 0; r < rows; ++r)
        if (!streamWriteBytes(stream, raster->pixels + static_cast<std::ptrdiff_t>(r) * raster->stride, rowBytes))
            return false;
    return true;
}

// Posts the read error itself, so the caller only has to clean up.
bool readLevelRows(Stream* stream, Raster* raster, std::uint32_t rowBytes, std::uint32_t rows)
{
    for (std::uint32_t r = 0; r < rows; ++r)
        if (streamReadBytes(stream, raster->pixels + static_cast<std::ptrdiff_t>(r) * raster->stride, rowBytes) !=
            rowBytes) {
            fail(errorReadFailed);
            return false;
        }
    return true;
}

// The last byte is forced to zero, so a field filled to all 32 bytes is cut to 31 characters and
// still ends.
void copyName(char* out, const std::uint8_t* field)
{
    std::memcpy(out, field, nameFieldSize);
    out[nameFieldSize - 1] = '\0';
}

// The stored description, decoded.
struct Description {
    std::uint32_t filterAddressing;
    char name[nameFieldSize];
    char mask[nameFieldSize];
    std::uint32_t formatFlags;
    std::uint32_t hasAlpha;
    std::int32_t width;
    std::int32_t height;
    std::int32_t depth;
    std::uint32_t levels;
    std::uint32_t type;
    std::uint32_t compression;
};

// Makes the raster the description asks for, or refuses: null (with an error
// posted) when the device cannot hold the texture as stored.
Raster* makeRaster(const Description& d)
{
    // Compressed textures are made here directly on the device: the raster is created without
    // pixels and the DXT texture is attached to it.
    if (d.compression != 0) {
        D3DFORMAT dxt = compressedFormats[d.compression - 1];
        if (!d3d8CheckTextureFormat(dxt)) {
            fail(d3d8ErrorUnsupported);
            return nullptr;
        }
        Raster* raster = rasterCreate(d.width, d.height, d.depth, reRASTERDONTALLOCATE | d.type | d.formatFlags);
        if (!raster)
            return nullptr;
        D3d8RasterExtension* ext = d3d8RasterExt(raster);
        // Only a mipmapped format uses the stored count. A count of 0 would ask Direct3D for the
        // full chain, but decodeDescription has already refused it.
        UINT levels = (d.formatFlags & reRASTERFORMATMIPMAP) ? d.levels : 1;
        IDirect3DTexture8* texture = nullptr;
        if (!d3d8Device || FAILED(d3d8Device->CreateTexture(static_cast<UINT>(d.width), static_cast<UINT>(d.height),
                                                            levels, 0, dxt, D3DPOOL_MANAGED, &texture)) ||
            !texture) {
            // The raster exists by now but is not yet returned, so it has to be destroyed here.
            rasterDestroy(raster);
            d3d8RasterFail("Failed to create texture.");
            return nullptr;
        }
        ext->texture = texture;
        // The raster has its texture now, so it must no longer be marked as unallocated.
        raster->flags &= static_cast<std::uint8_t>(~reRASTERDONTALLOCATE);
        ext->hasAlpha = d.hasAlpha ? 1 : 0;
        ext->d3dFormat = dxt;
        return raster;
    }
    std::uint32_t flags = d.type | d3d8RasterFormatChoose(d.type, d.formatFlags) | (d.formatFlags & storedModifiers);
    // The format and size the device would give must be the stored ones
    // before anything is made.
    std::int32_t width = d.width, height = d.height;
    d3d8TextureSizeClamp(&width, &height, flags);
    // The stored bytes are copied without conversion, so a substituted format or a clamped size
    // cannot be accepted: if a stored width of 2048 were clamped to 1024, the rows would no longer
    // fit.
    if ((flags & 0xFF00) != d.formatFlags || width != d.width || height != d.height) {
        fail(d3d8ErrorUnsupported);
        return nullptr;
    }
    Raster* raster = rasterCreate(d.width, d.height, d.depth, flags);
    if (!raster)
        return nullptr;
    // Checks what was really made as well, since the test above only looked at what the device was
    // expected to give.
    if ((static_cast<std::uint32_t>(raster->format) << 8) != d.formatFlags || raster->width != d.width ||
        raster->height != d.height || !d3d8RasterExt(raster)->texture) {
        rasterDestroy(raster);
        fail(d3d8ErrorUnsupported);
        return nullptr;
    }
    return raster;
}

// The bytes the description's palette and levels take after the 88 header bytes.
std::uint64_t storedDataSize(const Description& d, D3DFORMAT format)
{
    // Each level adds 4 bytes for its count. A 4 by 4 texture of 32-bit pixels with three levels
    // takes 64 + 16 + 4 bytes of pixels and 12 of counts, 96 in all.
    std::uint64_t total = paletteBytes(d.formatFlags);
    for (std::uint32_t i = 0; i < d.levels; ++i)
        total += 4 + levelSize(format, d.width, d.height, static_cast<std::int32_t>(i));
    return total;
}

// Decodes the 88 bytes and refuses values the later code could not handle. Compression must be 0
// to 5 because it indexes compressedFormats, and the size must be at least 1 by 1.
bool decodeDescription(const std::uint8_t* b, Description& d)
{
    if (get32(b) != nativeTexturePlatformD3d8) {
        fail(d3d8ErrorUnsupported);
        return false;
    }
    d.filterAddressing = get32(b + 4) & 0xFFFF;
    copyName(d.name, b + 8);
    copyName(d.mask, b + 40);
    d.formatFlags = get32(b + 72);
    d.hasAlpha = get32(b + 76);
    d.width = static_cast<std::int32_t>(get16(b + 80));
    d.height = static_cast<std::int32_t>(get16(b + 82));
    d.depth = b[84];
    d.levels = b[85];
    d.type = b[86];
    d.compression = b[87];
    bool typeOk = d.type == reRASTERTYPENORMAL || d.type == reRASTERTYPETEXTURE ||
                  (d.type == reRASTERTYPECAMERATEXTURE && d.compression == 0);
    bool mipmapped = (d.formatFlags & reRASTERFORMATMIPMAP) != 0;
    // Format flags may only use bits 8 to 15, the ones a raster keeps in its one-byte format.
    // Without the mipmap flag exactly one level is allowed; with it, no more than the full chain,
    // so 64 by 16 allows up to 7.
    if (!typeOk || d.compression > 5 || (d.formatFlags & ~0xFF00u) != 0 || d.width < 1 || d.height < 1 ||
        d.levels < 1 || d.levels > (mipmapped ? d3d8ChainLevels(d.width, d.height) : 1)) {
        fail(errorReadFailed);
        return false;
    }
    return true;
}

}  // namespace

// Halves the extent once per level and stops at 1: 100 at level 3 is 12, at level 7 it is 1.
// Negative levels and those from 31 up also give 1, which keeps the shift within its defined
// range.
std::int32_t d3d8LevelExtent(std::int32_t extent, std::int32_t level)
{
    return std::max(1, level < 0 || level >= 31 ? 0 : extent >> level);
}

// The longer side decides: 256 by 64 has 9 levels, from 256 down to 1, the short side staying at 1
// for the last ones.
std::uint32_t d3d8ChainLevels(std::int32_t width, std::int32_t height)
{
    std::uint32_t levels = 1;
    for (std::int32_t size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

// Gives the packed size of one level, without any lock pitch. False, with the outputs untouched,
// for an extent below 1 or a format not listed here.
bool d3d8LevelLayout(D3DFORMAT format, std::int32_t width, std::int32_t height, std::uint32_t* rowBytes,
                     std::uint32_t* rows)
{
    if (width < 1 || height < 1)
        return false;
    auto w = static_cast<std::uint32_t>(width);
    auto h = static_cast<std::uint32_t>(height);
    // Compressed formats are counted in blocks of 4 by 4 pixels, rounded up, and a row is a row of
    // blocks. DXT1 at 5 by 5 has two blocks a row at 8 bytes, so 16 bytes in each of 2 rows; the
    // other codes take 16 bytes a block.
    if (std::uint32_t code = compressionCode(format)) {
        *rowBytes = (w + 3) / 4 * (code == 1 ? 8u : 16u);
        *rows = (h + 3) / 4;
        return true;
    }
    std::uint32_t bytes;
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        bytes = 4;
        break;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
        bytes = 2;
        break;
    case D3DFMT_P8:
    case D3DFMT_L8:
        bytes = 1;
        break;
    default:
        return false;
    }
    *rowBytes = w * bytes;
    *rows = h;
    return true;
}

bool nativeTextureGetSize(std::int32_t* size, const Texture* texture)
{
    if (!size || !texture)
        return false;
    Raster* raster = texture->raster;
    if (!raster) {
        *size = withoutRasterSize;
        return true;
    }
    // A raster that reports no levels has no size, and the call fails without posting an error.
    std::int32_t levels = rasterGetNumLevels(raster);
    if (levels < 1)
        return false;
    D3DFORMAT format = d3d8RasterD3dFormat(raster);
    std::uint64_t total = chunkHeaderSize + nativeTextureHeaderBytes +
                          paletteBytes(static_cast<std::uint32_t>(raster->format) << 8);
    for (std::int32_t i = 0; i < levels; ++i)
        total += 4 + levelSize(format, raster->width, raster->height, i);
    // The total is summed in 64 bits and refused when it does not fit the signed result.
    if (total > 0x7FFFFFFF)
        return false;
    *size = static_cast<std::int32_t>(total);
    return true;
}

// Refuses rasters that cannot be stored before touching the stream. A failure after that point can
// leave an incomplete chunk behind. The raster's pixels and palette are only locked for reading.
bool nativeTextureWrite(Stream* stream, Texture* texture)
{
    if (!stream || !texture) {
        fail(errorNullArgument);
        return false;
    }
    Raster* raster = texture->raster;
    std::int32_t size = 0;
    if (!storable(raster) || !nativeTextureGetSize(&size, texture)) {
        fail(d3d8ErrorUnsupported);
        return false;
    }
    const std::int32_t levels = rasterGetNumLevels(raster);
    const std::uint32_t formatFlags = static_cast<std::uint32_t>(raster->format) << 8;
    const D3DFORMAT format = d3d8RasterD3dFormat(raster);
    const D3d8RasterExtension* ext = d3d8RasterExt(raster);

    // Zeroed first, so the unused end of the name and mask fields is written as zeros.
    std::uint8_t head[nativeTextureHeaderBytes] = {};
    put32(head, nativeTexturePlatformD3d8);
    put32(head + 4, texture->filterAddressing & 0xFFFF);
    // A name that fills the field is stored without a terminator; copyName puts one in on reading.
    std::memcpy(head + 8, texture->name, strnlen(texture->name, nameFieldSize));
    std::memcpy(head + 40, texture->mask, strnlen(texture->mask, nameFieldSize));
    put32(head + 72, formatFlags);
    put32(head + 76, ext->hasAlpha ? 1 : 0);
    put16(head + 80, static_cast<std::uint32_t>(raster->width));
    put16(head + 82, static_cast<std::uint32_t>(raster->height));
    head[84] = static_cast<std::uint8_t>(raster->depth);
    head[85] = static_cast<std::uint8_t>(levels);
    head[86] = raster->type;
    head[87] = static_cast<std::uint8_t>(compressionCode(ext->d3dFormat));
    // Width and height have 16 bits in the description and the level count 8. Larger values were
    // cut when stored above, so this must come before anything is written.
    if (raster->width > 0xFFFF || raster->height > 0xFFFF || levels > 0xFF) {
        fail(d3d8ErrorUnsupported);
        return false;
    }
    // The size counts the chunk's own header, which the length field leaves out.
    if (!streamWriteChunkHeader(stream, chunkStruct, static_cast<std::uint32_t>(size) - chunkHeaderSize,
                                chunkVersionCurrent, chunkBuildCurrent) ||
        !streamWriteBytes(stream, head, sizeof head))
        return false;

    if (std::uint32_t bytes = paletteBytes(formatFlags)) {
        std::uint8_t* palette = rasterLockPalette(raster, rasterLockRead);
        if (!palette)
            return false;
        // The palette is unlocked before the result is looked at, so a failed write does not leave
        // it locked.
        bool written = streamWriteBytes(stream, palette, bytes) != nullptr;
        rasterUnlockPalette(raster);
        if (!written)
            return false;
    }
    for (std::int32_t i = 0; i < levels; ++i) {
        std::uint32_t rowBytes, rows;
        // The extents are worked out before the level is locked, while the raster still has its
        // full size; nativeTextureRead shows that a lock is expected to change width and height to
        // the level's.
        if (!d3d8LevelLayout(format, d3d8LevelExtent(raster->width, i), d3d8LevelExtent(raster->height, i), &rowBytes, &rows))
            return false;
        std::uint8_t count[4];
        put32(count, rowBytes * rows);
        if (!streamWriteBytes(stream, count, sizeof count) || !rasterLockPixels(raster, i, rasterLockRead))
            return false;
        bool written = writeLevelRows(stream, raster, rowBytes, rows);
        rasterUnlockPixels(raster);
        if (!written)
            return false;
    }
    return true;
}

// Makes a texture from the next struct chunk. bodyLength is the room the chunk may use, and a
// negative value skips that test. The result stays null unless the whole texture was read.
bool nativeTextureRead(Stream* stream, Texture** out, std::int32_t bodyLength)
{
    if (!stream || !out) {
        fail(errorNullArgument);
        return false;
    }
    *out = nullptr;
    const std::uint64_t start = stream->offset;
    std::uint32_t length = 0;
    if (!streamSeekChunk(stream, chunkStruct, &length, nullptr))
        return false;
    // What the seek moved past counts too: the distance from the start plus the chunk's length has
    // to fit the body.
    if (bodyLength >= 0 && stream->offset - start + length > static_cast<std::uint64_t>(bodyLength)) {
        fail(errorReadFailed);
        return false;
    }
    std::uint8_t head[nativeTextureHeaderBytes];
    if (length < sizeof head) {
        fail(errorReadFailed);
        return false;
    }
    if (streamReadBytes(stream, head, sizeof head) != sizeof head) {
        fail(errorReadFailed);
        return false;
    }
    Description d{};
    if (!decodeDescription(head, d))
        return false;
    D3DFORMAT format;
    // Works out which device format the stored bytes are in. Both palette formats are stored as
    // 8-bit indices, and an unknown combination becomes D3DFMT_UNKNOWN, which has no layout and is
    // refused below.
    if (d.compression)
        format = compressedFormats[d.compression - 1];
    else if (d.formatFlags & (reRASTERFORMATPAL8 | reRASTERFORMATPAL4))
        format = D3DFMT_P8;
    else
        format = d3d8RasterFormatRow(d.formatFlags) ? d3d8RasterFormatRow(d.formatFlags)->format : D3DFMT_UNKNOWN;
    // Everything the description promises has to be inside the chunk.
    if (levelSize(format, d.width, d.height, 0) == 0 || storedDataSize(d, format) > length - sizeof head) {
        fail(errorReadFailed);
        return false;
    }

    Raster* raster = makeRaster(d);
    if (!raster)
        return false;
    // Used for failures from here until the texture exists: the raster belongs to this function
    // and nobody else would destroy it.
    auto abandon = [raster] {
        rasterDestroy(raster);
        return false;
    };
    // The device format must be the one the sizes were computed from, and the raster needs at
    // least the stored levels, or the loop below would lock a level that is not there.
    if (rasterGetNumLevels(raster) < static_cast<std::int32_t>(d.levels) || d3d8RasterD3dFormat(raster) != format) {
        fail(errorReadFailed);
        return abandon();
    }
    if (std::uint32_t bytes = paletteBytes(d.formatFlags)) {
        std::uint8_t* palette = rasterLockPalette(raster, rasterLockWrite);
        if (!palette)
            return abandon();
        bool read = streamReadBytes(stream, palette, bytes) == bytes;
        rasterUnlockPalette(raster);
        if (!read) {
            fail(errorReadFailed);
            return abandon();
        }
    }
    // Writing level 0 must not rebuild the stored levels.
    const std::uint8_t autoBit = raster->format & (reRASTERFORMATAUTOMIPMAP >> 8);
    raster->format &= static_cast<std::uint8_t>(~autoBit);
    for (std::uint32_t i = 0; i < d.levels; ++i) {
        std::uint32_t rowBytes, rows;
        std::uint8_t count[4];
        auto level = static_cast<std::int32_t>(i);
        // The stored count must match the computed one exactly. The 32-bit product cannot wrap
        // here, since each level was already shown to fit the chunk's 32-bit length.
        if (!d3d8LevelLayout(format, d3d8LevelExtent(d.width, level), d3d8LevelExtent(d.height, level), &rowBytes, &rows) ||
            streamReadBytes(stream, count, sizeof count) != sizeof count || get32(count) != rowBytes * rows) {
            fail(errorReadFailed);
            return abandon();
        }
        if (!rasterLockPixels(raster, level, rasterLockWrite))
            return abandon();
        // While locked, the raster should have the level's own size. This is tested before the
        // rows are read, because a smaller level would be written past its end.
        bool read = raster->width == d3d8LevelExtent(d.width, level) && raster->height == d3d8LevelExtent(d.height, level) &&
                    readLevelRows(stream, raster, rowBytes, rows);
        rasterUnlockPixels(raster);
        if (!read)
            return abandon();
    }
    // Given back only after the last level has been unlocked.
    raster->format |= autoBit;

    Texture* texture = textureCreate(raster);
    if (!texture)
        return abandon();
    // The texture starts with its default filtering and addressing, so the stored settings and
    // both names are put in before it is handed out.
    texture->filterAddressing = d.filterAddressing;
    textureSetName(texture, d.name);
    textureSetMaskName(texture, d.mask);
    *out = texture;
    return true;
}

// Here out receives the size and in is the texture; the third argument is not used.
bool d3d8StdNativeTextureSize(void* out, void* in, std::int32_t)
{
    return nativeTextureGetSize(static_cast<std::int32_t*>(out), static_cast<const Texture*>(in));
}

// The parameter names do not match their roles here: out is the stream that is read, and in points
// to where the new texture goes.
bool d3d8StdNativeTextureRead(void* out, void* in, std::int32_t bodyLength)
{
    return nativeTextureRead(static_cast<Stream*>(out), static_cast<Texture**>(in), bodyLength);
}

// Here out is the stream and in the texture; the length is ignored, as nativeTextureWrite computes
// its own.
bool d3d8StdNativeTextureWrite(void* out, void* in, std::int32_t)
{
    return nativeTextureWrite(static_cast<Stream*>(out), static_cast<Texture*>(in));
}
