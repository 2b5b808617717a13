// Texture rasters (types 0 and 4) and camera textures (type 5): the format a
// request gets on this device, the size fitted to the device, the Direct3D
// texture behind each, palettes and their device palette numbers.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_raster.h"

namespace {

constexpr std::uint32_t hintPaletteBlocks = 0x30411;
constexpr std::uint32_t hintPaletteNumbers = 0x1030411;
constexpr std::uint32_t palettesPerBlock = 64;
constexpr std::size_t paletteNumberGrowth = 512;

// These two bits survive when d3d8RasterFormatChoose replaces a palettised or unspecified request
// with a plain format, while the palette bits are dropped.
constexpr std::uint32_t modifierBits = reRASTERFORMATAUTOMIPMAP | reRASTERFORMATMIPMAP;

// Indexed by the pixel-format code shifted right by eight, so the order of the rows is part of the
// format encoding: code 0x500 is row 5, D3DFMT_A8R8G8B8. The columns are the Direct3D format, the
// depth in bits and whether it has alpha. D3DFMT_UNKNOWN marks codes that have no texture format.
const D3d8FormatRow formatTable[] = {
    {D3DFMT_UNKNOWN, 0, 0},  {D3DFMT_A1R5G5B5, 16, 1}, {D3DFMT_R5G6B5, 16, 0},   {D3DFMT_A4R4G4B4, 16, 1},
    {D3DFMT_L8, 8, 0},       {D3DFMT_A8R8G8B8, 32, 1}, {D3DFMT_X8R8G8B8, 32, 0}, {D3DFMT_UNKNOWN, 0, 0},
    {D3DFMT_UNKNOWN, 0, 0},  {D3DFMT_UNKNOWN, 0, 0},   {D3DFMT_X1R5G5B5, 16, 0},
};

// Palette blocks and the device palette numbers they are sent to.
FreeList* paletteBlocks = nullptr;
// Numbers below this count have been handed out at least once. Those given back wait in
// releasedNumbers and are used again before the count moves on.
std::uint32_t paletteNumbersIssued = 0;
std::uint16_t* releasedNumbers = nullptr;
std::size_t releasedCount = 0;
std::size_t releasedCapacity = 0;

bool ok(HRESULT hr)
{
    return SUCCEEDED(hr);
}

void fail(std::uint32_t code)
{
    errorPostCode(d3d8DriverModuleId, code);
}

// The code is masked but not shifted, so it compares directly with the reRASTERFORMAT constants,
// and 0 means that the caller named no pixel format.
std::uint32_t nibbleOf(std::uint32_t format)
{
    return format & reRASTERFORMATPIXELMASK;
}

// The table is consulted before the device, so a code beyond its end or a row without a Direct3D
// format is refused without a device query.
bool textureAvailable(std::uint32_t nibble)
{
    const D3d8FormatRow* row = d3d8RasterFormatRow(nibble);
    return row && row->format != D3DFMT_UNKNOWN && d3d8CheckTextureFormat(row->format);
}

bool renderTargetAvailable(std::uint32_t nibble)
{
    const D3d8FormatRow* row = d3d8RasterFormatRow(nibble);
    return row && row->format != D3DFMT_UNKNOWN && d3d8CheckRenderTargetFormat(row->format);
}

// Decides between 8888 and 888 palettes: without this capability the device ignores the alpha in
// palette entries.
bool alphaPalettes()
{
    return (d3d8State.caps.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE) != 0;
}

bool palettesAvailable()
{
    return d3d8CheckTextureFormat(D3DFMT_P8);
}

// 8888 when the device takes it, else 4444, else 1555.
std::uint32_t bestAlphaFormat()
{
    if (textureAvailable(reRASTERFORMAT8888))
        return reRASTERFORMAT8888;
    // 1555 is the last resort and is returned without asking the device, so a caller that needs
    // certainty must check it.
    return textureAvailable(reRASTERFORMAT4444) ? reRASTERFORMAT4444 : reRASTERFORMAT1555;
}

// ---- palettes --------------------------------------------------------------------

D3d8Palette* paletteTake()
{
    // The free list is made on the first palettised raster, and again after d3d8PalettesClose has
    // dropped it.
    if (!paletteBlocks) {
        paletteBlocks = freeListCreate(sizeof(D3d8Palette), palettesPerBlock, alignof(D3d8Palette), 0,
                                       hintPaletteBlocks);
        if (!paletteBlocks)
            return nullptr;
    }
    std::uint32_t number;
    // Released numbers go out first, last in first out. After 0, 1 and 2 are issued and 1 is
    // released, the next palette gets 1 and the one after it 3. Numbers are kept in 16 bits, so
    // fresh ones end at 0xFFFF.
    if (releasedCount > 0) {
        number = releasedNumbers[--releasedCount];
    } else if (paletteNumbersIssued <= 0xFFFF) {
        number = paletteNumbersIssued++;
    } else {
        return nullptr;
    }
    auto* palette = static_cast<D3d8Palette*>(renderEngine->freeListAllocFunc(paletteBlocks, hintPaletteBlocks));
    if (!palette) {
        releasedNumbers[releasedCount++] = static_cast<std::uint16_t>(number);
        return nullptr;
    }
    // Records are recycled, so the entries are cleared to keep the colours of an earlier owner out
    // of the new palette.
    std::memset(palette->entries, 0, sizeof palette->entries);
    palette->number = number;
    return palette;
}

// Puts a number on the stack that paletteTake pops. The array grows by paletteNumberGrowth entries
// when full, and the pointer and capacity change only once the larger block has been obtained.
bool paletteNumberRelease(std::uint32_t number)
{
    if (releasedCount == releasedCapacity) {
        std::size_t capacity = releasedCapacity + paletteNumberGrowth;
        void* grown = engineRealloc(releasedNumbers, capacity * sizeof(std::uint16_t), hintPaletteNumbers);
        if (!grown)
            return false;
        releasedNumbers = static_cast<std::uint16_t*>(grown);
        releasedCapacity = capacity;
    }
    releasedNumbers[releasedCount++] = static_cast<std::uint16_t>(number);
    return true;
}

// Takes back both the number and the record. The number is read first because the record belongs
// to the free list afterwards. Null is accepted, so createTexture can call this on failure whether
// or not the raster was palettised.
void paletteGive(D3d8Palette* palette)
{
    if (!palette)
        return;
    paletteNumberRelease(palette->number);
    if (paletteBlocks)
        renderEngine->freeListFreeFunc(paletteBlocks, palette);
}

// ---- device textures -----------------------------------------------------------------

HRESULT makeTexture(D3d8RasterExtension* ext, const Raster* raster, UINT levels, DWORD usage, D3DFORMAT format,
                    D3DPOOL pool)
{
    auto width = static_cast<UINT>(raster->width);
    auto height = static_cast<UINT>(raster->height);
    // A cube face is square, so only the width is passed on and the height is ignored.
    if (ext->cube) {
        IDirect3DCubeTexture8* cube = nullptr;
        HRESULT hr = d3d8Device->CreateCubeTexture(width, levels, usage, format, pool, &cube);
        ext->texture = ok(hr) ? cube : nullptr;
        // A call that reports success but yields no texture is turned into a failure, so callers
        // can take a successful result to mean that ext->texture is set.
        return ok(hr) && !cube ? E_FAIL : hr;
    }
    IDirect3DTexture8* texture = nullptr;
    HRESULT hr = d3d8Device->CreateTexture(width, height, levels, usage, format, pool, &texture);
    ext->texture = ok(hr) ? texture : nullptr;
    return ok(hr) && !texture ? E_FAIL : hr;
}

// Zero asks Direct3D for the whole chain down to 1x1, one for the top level alone. The raster
// keeps only the high byte of the format word, hence the shifted mask.
UINT levelsFor(const Raster* raster)
{
    return (raster->format & (reRASTERFORMATMIPMAP >> 8)) ? 0 : 1;
}

// Makes the managed texture of a type 0 or 4 raster and, for a palettised one, its palette.
// Managed textures survive a device reset, so nothing here has to be rebuilt afterwards. On
// failure the raster holds neither texture nor palette.
bool createTexture(Raster* raster, D3d8RasterExtension* ext)
{
    std::uint32_t format = static_cast<std::uint32_t>(raster->format) << 8;
    bool palettised = (format & (reRASTERFORMATPAL8 | reRASTERFORMATPAL4)) != 0;
    const D3d8FormatRow* row = d3d8RasterFormatRow(nibbleOf(format));
    // The pixel code of a palettised raster describes its palette entries, not its texels. The
    // test stands before paletteTake so that a refusal has nothing to give back.
    if (palettised && nibbleOf(format) != reRASTERFORMAT888 && nibbleOf(format) != reRASTERFORMAT8888) {
        d3d8RasterFail("Palletized texture can only be reRASTERFORMAT888 or reRASTERFORMAT8888.");
        return false;
    }
    if (!row || row->format == D3DFMT_UNKNOWN) {
        fail(d3d8ErrorUnsupported);
        return false;
    }
    D3DFORMAT d3dFormat = row->format;
    if (palettised) {
        ext->palette = paletteTake();
        if (!ext->palette) {
            fail(errorOutOfMemory);
            return false;
        }
        d3dFormat = D3DFMT_P8;
    }
    // Alpha follows the format of the palette entries even when the texture itself is D3DFMT_P8:
    // an 8888 palette counts as having alpha, an 888 one does not.
    ext->hasAlpha = row->alpha;
    // The raster's own size is rewritten, so after creation it may be smaller than the caller
    // asked for and matches the texture's top level.
    d3d8TextureSizeClamp(&raster->width, &raster->height, format | raster->type);
    if (!ok(makeTexture(ext, raster, levelsFor(raster), 0, d3dFormat, D3DPOOL_MANAGED))) {
        paletteGive(ext->palette);
        ext->palette = nullptr;
        d3d8RasterFail("Failed to create texture.");
        return false;
    }
    return true;
}

// A camera texture's render-target texture, at creation and after a reset.
bool createRenderTargetTexture(Raster* raster, D3d8RasterExtension* ext)
{
    std::uint32_t format = static_cast<std::uint32_t>(raster->format) << 8;
    if (format & (reRASTERFORMATPAL8 | reRASTERFORMATPAL4)) {
        d3d8RasterFail("reRASTERTYPECAMERATEXTURE can not be palletized.");
        return false;
    }
    const D3d8FormatRow* row = d3d8RasterFormatRow(nibbleOf(format));
    if (!row || row->format == D3DFMT_UNKNOWN) {
        fail(d3d8ErrorUnsupported);
        return false;
    }
    ext->hasAlpha = row->alpha;
    d3d8TextureSizeClamp(&raster->width, &raster->height, format | raster->type);
    UINT levels = levelsFor(raster);
    // Render targets must live in the default pool, which is why these textures are released
    // before a device reset and made again after it.
    HRESULT hr = d3d8WithDiscardRetry(
        [&] { return makeTexture(ext, raster, levels, D3DUSAGE_RENDERTARGET, row->format, D3DPOOL_DEFAULT); });
    if (ok(hr))
        return true;
    // Lack of video memory ends the attempt here, since the plain texture tried below would need
    // the same memory.
    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
        d3d8RasterFail("Out of video memory. Failed to create raster.");
        return false;
    }
    // A texture the device will not render into: drawing goes to the back
    // buffer and is copied in.
    D3DFORMAT display = ext->cube ? row->format : d3d8State.mode.format;
    if (!ok(makeTexture(ext, raster, levels, 0, display, D3DPOOL_DEFAULT))) {
        d3d8RasterFail("Failed to create raster.");
        return false;
    }
    if (!ext->cube) {
        std::uint32_t code = d3d8FormatRasterCode(display);
        // The raster now has to describe the display format it really got. The high four bits,
        // which carry the mipmap and palette flags, stay, and the pixel code is replaced: format
        // 0x86 with code 0x200 becomes 0x82. A later restore starts from this new format.
        raster->format = static_cast<std::uint8_t>((raster->format & 0xF0) | (code >> 8));
        raster->depth = d3d8State.modeDepth;
        const D3d8FormatRow* displayRow = d3d8RasterFormatRow(code);
        ext->hasAlpha = displayRow ? displayRow->alpha : 0;
    }
    return true;
}

// The format and depth a texture or camera-texture request gets, or false.
bool chooseCreateFormat(std::uint32_t type, std::uint32_t& format, std::int32_t& depth)
{
    std::uint32_t nibble = nibbleOf(format);
    if (type == reRASTERTYPECAMERATEXTURE) {
        if (nibble == 0) {
            // With no format named, 32-bit colour is used only when the display is not 16-bit and
            // the device can render to X8R8G8B8. Otherwise 565 is taken without a further check.
            bool wide = d3d8State.modeDepth != 16 && d3d8CheckRenderTargetFormat(D3DFMT_X8R8G8B8);
            format |= wide ? reRASTERFORMAT888 : reRASTERFORMAT565;
            depth = wide ? 32 : 16;
            return true;
        }
        if (!renderTargetAvailable(nibble)) {
            fail(d3d8ErrorUnsupported);
            return false;
        }
        depth = d3d8RasterFormatRow(nibble)->depth;
        return true;
    }
    if (nibble == 0) {
        if (format & reRASTERFORMATPAL8) {
            if (!palettesAvailable())
                return false;
            // The depth is that of the 8-bit indices, while the pixel code added here is that of
            // the palette entries.
            format |= alphaPalettes() ? reRASTERFORMAT8888 : reRASTERFORMAT888;
            depth = 8;
            return true;
        }
        // An open request follows the display: 8888 on a display deeper than 16 bits if the device
        // has it, else a 16-bit format with alpha, so transparency is kept at lower precision.
        if (d3d8State.modeDepth > 16 && textureAvailable(reRASTERFORMAT8888)) {
            format |= reRASTERFORMAT8888;
            depth = 32;
        } else {
            format |= textureAvailable(reRASTERFORMAT4444) ? reRASTERFORMAT4444 : reRASTERFORMAT1555;
            depth = 16;
        }
        return true;
    }
    if (format & reRASTERFORMATPAL4) {
        fail(d3d8ErrorUnsupported);
        return false;
    }
    if (format & reRASTERFORMATPAL8) {
        // Formats other than 888 and 8888 are refused with a message when
        // the texture is made.
        if (!palettesAvailable() || (nibble == reRASTERFORMAT8888 && !alphaPalettes()))
            return false;
        depth = 8;
        return true;
    }
    const D3d8FormatRow* row = d3d8RasterFormatRow(nibble);
    if (!row) {
        fail(d3d8ErrorUnsupported);
        return false;
    }
    // An explicit format is taken as it stands or refused. The substitutes are chosen in
    // d3d8RasterFormatChoose, so callers wanting a fallback ask there first.
    if (!textureAvailable(nibble))
        return false;
    depth = row->depth;
    return true;
}

}  // namespace

// Accepts a whole format word, since flags outside the pixel mask are ignored. The result points
// into the static table and is null for codes past its last row, so callers must test it.
const D3d8FormatRow* d3d8RasterFormatRow(std::uint32_t format)
{
    std::uint32_t index = (format & reRASTERFORMATPIXELMASK) >> 8;
    return index < std::size(formatTable) ? &formatTable[index] : nullptr;
}

std::uint32_t d3d8RasterFormatFromD3d(D3DFORMAT format)
{
    // Several rows hold D3DFMT_UNKNOWN, the first at index 0, so it is kept out of the search and
    // ends in the error instead of matching a row. D3DFMT_R5G6B5 sits at index 2 and gives 0x200.
    if (format != D3DFMT_UNKNOWN)
        for (std::size_t i = 0; i < std::size(formatTable); ++i)
            if (formatTable[i].format == format)
                return static_cast<std::uint32_t>(i) << 8;
    fail(d3d8ErrorUnsupported);
    return 0;
}

D3DFORMAT d3d8RasterD3dFormat(const Raster* raster)
{
    // The top raster's extension is asked because a sub-raster shares its parent's surface. A
    // Direct3D format recorded there wins over what the raster's format byte would give.
    const D3d8RasterExtension* ext = d3d8RasterExt(rasterGetTop(const_cast<Raster*>(raster)));
    if (ext && ext->d3dFormat)
        return ext->d3dFormat;
    if (raster->format & ((reRASTERFORMATPAL8 | reRASTERFORMATPAL4) >> 8))
        return D3DFMT_P8;
    const D3d8FormatRow* row = d3d8RasterFormatRow(static_cast<std::uint32_t>(raster->format) << 8);
    return row ? row->format : D3DFMT_UNKNOWN;
}

// Turns a request into the closest format the device offers without creating anything. Only bits 8
// to 15 of flags matter for the result. Where a request cannot be met at all, the error is posted
// and the format comes back unchanged.
std::uint32_t d3d8RasterFormatChoose(std::uint32_t type, std::uint32_t flags)
{
    std::uint32_t format = flags & 0xFF00;
    std::uint32_t nibble = nibbleOf(format);
    std::uint32_t modifiers = format & modifierBits;
    switch (type) {
    case reRASTERTYPENORMAL:
    case reRASTERTYPETEXTURE: {
        bool wideDisplay = d3d8State.modeDepth > 16;
        if (nibble == 0) {
            if ((format & reRASTERFORMATPAL8) && palettesAvailable())
                return modifiers | reRASTERFORMATPAL8 | (alphaPalettes() ? reRASTERFORMAT8888 : reRASTERFORMAT888);
            return modifiers | bestAlphaFormat();
        }
        if (format & (reRASTERFORMATPAL4 | reRASTERFORMATPAL8)) {
            // An 8888 palette is kept only if the device honours palette alpha. Any palettised
            // request that passes, 4-bit ones included, comes out as PAL8.
            if (palettesAvailable() && (nibble != reRASTERFORMAT8888 || alphaPalettes()))
                return modifiers | reRASTERFORMATPAL8 | nibble;
            // Without usable palettes the request becomes a true-colour format with similar
            // content: 888 turns into 888 or 565, and anything else into a format with alpha. On a
            // 16-bit display, PAL8 with 8888 becomes 4444 if available, else 1555.
            if (nibble == reRASTERFORMAT888)
                return modifiers | (wideDisplay && textureAvailable(reRASTERFORMAT888) ? reRASTERFORMAT888
                                                                                       : reRASTERFORMAT565);
            if (wideDisplay && textureAvailable(reRASTERFORMAT8888))
                return modifiers | reRASTERFORMAT8888;
            return modifiers | (textureAvailable(reRASTERFORMAT4444) ? reRASTERFORMAT4444 : reRASTERFORMAT1555);
        }
        std::uint32_t chosen = nibble;
        if (!textureAvailable(chosen)) {
            // Each substitute keeps what matters in the original: formats with alpha fall to
            // formats with alpha, opaque ones to 565, and luminance to opaque colour.
            switch (chosen) {
            case reRASTERFORMAT8888:
                chosen = textureAvailable(reRASTERFORMAT4444) ? reRASTERFORMAT4444 : reRASTERFORMAT1555;
                break;
            case reRASTERFORMAT888:
                chosen = reRASTERFORMAT565;
                break;
            case reRASTERFORMAT4444:
                chosen = reRASTERFORMAT1555;
                break;
            case reRASTERFORMATLUM8:
                chosen = textureAvailable(reRASTERFORMAT888) ? reRASTERFORMAT888 : reRASTERFORMAT565;
                break;
            default:
                break;
            }
        }
        return (format & ~reRASTERFORMATPIXELMASK) | chosen;
    }
    case reRASTERTYPEZBUFFER:
        if (nibble != 0) {
            fail(d3d8ErrorUnsupported);
            return format;
        }
        // A depth raster cannot choose its own format and takes that of the device's depth buffer.
        // At depths other than 16 and 32 the code stays zero, which d3d8RasterDescribe reports as
        // depth 0.
        if (d3d8State.depthBufferDepth == 16)
            return format | reRASTERFORMAT16;
        if (d3d8State.depthBufferDepth == 32)
            return format | reRASTERFORMAT32;
        return format;
    case reRASTERTYPECAMERA:
        if (nibble != 0) {
            fail(d3d8ErrorUnsupported);
            return format;
        }
        return format | d3d8FormatRasterCode(d3d8State.mode.format);
    case reRASTERTYPECAMERATEXTURE: {
        std::uint32_t rest = format & ~reRASTERFORMATPIXELMASK;
        if (nibble == 0) {
            if (d3d8State.depthBufferDepth == 16)
                return format | reRASTERFORMAT565;
            return format | (renderTargetAvailable(reRASTERFORMAT888) ? reRASTERFORMAT888 : reRASTERFORMAT565);
        }
        // The colour width is matched to the depth buffer. At 16 bits, 8888 is first narrowed to
        // 4444; if that cannot be rendered to it becomes 1555, and then 565, where alpha is lost.
        // The order of the tests matters because each one feeds the next.
        if (d3d8State.depthBufferDepth == 16) {
            if (nibble == reRASTERFORMAT8888)
                nibble = reRASTERFORMAT4444;
            else if (nibble == reRASTERFORMAT888)
                nibble = reRASTERFORMAT565;
            if (nibble == reRASTERFORMAT4444 && !renderTargetAvailable(nibble))
                nibble = reRASTERFORMAT1555;
            if (nibble == reRASTERFORMAT1555 && !renderTargetAvailable(nibble))
                nibble = reRASTERFORMAT565;
            return rest | nibble;
        }
        switch (nibble) {
        case reRASTERFORMAT4444:
        case reRASTERFORMAT1555:
            nibble = reRASTERFORMAT8888;
            break;
        case reRASTERFORMAT565:
            nibble = reRASTERFORMAT888;
            break;
        case reRASTERFORMAT555:
            return reRASTERFORMAT888;
        default:
            break;
        }
        // This also catches the 4444 and 1555 requests widened just above, so they too end at 888
        // when no render target with alpha is available.
        if (nibble == reRASTERFORMAT8888 && !renderTargetAvailable(nibble))
            nibble = reRASTERFORMAT888;
        return rest | nibble;
    }
    default:
        fail(d3d8ErrorUnsupported);
        return format;
    }
}

bool d3d8RasterDescribe(Raster* record, std::uint32_t flags)
{
    if (!record)
        return false;
    std::uint32_t type = flags & reRASTERTYPEMASK;
    std::uint32_t format = d3d8RasterFormatChoose(type, flags);
    record->type = static_cast<std::uint8_t>(type);
    record->flags = static_cast<std::uint8_t>(flags & 0xF8);
    record->format = static_cast<std::uint8_t>(format >> 8);
    // Palettised formats are tested first because their pixel code describes the entries: the
    // table would give 32 for PAL8 with 8888, where the texels are 8 bits.
    if (format & (reRASTERFORMATPAL8 | reRASTERFORMATPAL4)) {
        record->depth = (format & reRASTERFORMATPAL8) ? 8 : 4;
    } else if (type == reRASTERTYPEZBUFFER) {
        record->depth = nibbleOf(format) == reRASTERFORMAT16 ? 16 : nibbleOf(format) == reRASTERFORMAT32 ? 32 : 0;
    } else if (type == reRASTERTYPECAMERA) {
        record->depth = d3d8State.modeDepth;
    } else {
        const D3d8FormatRow* row = d3d8RasterFormatRow(format);
        record->depth = row ? row->depth : 0;
    }
    return true;
}

// Fits a size in place, never enlarging it except to raise values below 1 to 1. The flags must
// carry both type and format bits. On a device needing square powers of two, 300x200 becomes
// 256x128 and then 128x128.
void d3d8TextureSizeClamp(std::int32_t* width, std::int32_t* height, std::uint32_t flags)
{
    const D3DCAPS8& caps = d3d8State.caps;
    std::int32_t w = std::max(*width, 1);
    std::int32_t h = std::max(*height, 1);
    // A limit of zero is taken as no limit, which also avoids clamping the size to nothing.
    if (caps.MaxTextureWidth > 0)
        w = static_cast<std::int32_t>(std::min<std::uint32_t>(static_cast<std::uint32_t>(w), caps.MaxTextureWidth));
    if (caps.MaxTextureHeight > 0)
        h = static_cast<std::int32_t>(std::min<std::uint32_t>(static_cast<std::uint32_t>(h), caps.MaxTextureHeight));
    std::uint32_t type = flags & reRASTERTYPEMASK;
    bool mipmapped = (flags & reRASTERFORMATMIPMAP) != 0;
    bool pow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    bool conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
    // With NONPOW2CONDITIONAL, Direct3D allows other sizes only for textures without mipmaps, so a
    // mipmapped texture is still rounded. Type reRASTERTYPENORMAL gets the exemption whatever its
    // mipmap flag.
    bool round = (type == reRASTERTYPENORMAL || !mipmapped) ? pow2 && !conditional : pow2;
    if (round) {
        auto floorPow2 = [](std::int32_t v) {
            std::int32_t p = 1;
            // Comparing with half of v keeps the shift from overflowing. For 300 the limit is 150,
            // so p stops at 256; for 1 the loop does not run.
            while (p <= v / 2)
                p <<= 1;
            return p;
        };
        w = floorPow2(w);
        h = floorPow2(h);
    }
    // This comes after the rounding, since the smaller of two powers of two is still a power of
    // two.
    if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)
        w = h = std::min(w, h);
    *width = w;
    *height = h;
}

bool d3d8TextureHasAlpha(const Texture* texture)
{
    const D3d8RasterExtension* ext = texture && texture->raster ? d3d8RasterExt(texture->raster) : nullptr;
    return ext && ext->hasAlpha;
}

bool d3d8RasterIsCube(const Raster* raster)
{
    const D3d8RasterExtension* ext = d3d8RasterExt(raster);
    return ext && ext->cube;
}

// The caller must have set the raster's type, width, height and flags already: the type in flags
// picks the branch here, but the helpers and d3d8TextureRasterDestroy read raster->type.
bool d3d8TextureRasterCreate(Raster* raster, std::uint32_t flags)
{
    D3d8RasterExtension* ext = d3d8RasterExt(raster);
    std::uint32_t type = flags & reRASTERTYPEMASK;
    std::uint32_t format = flags & 0xFF00;
    std::int32_t depth = 0;
    if (!chooseCreateFormat(type, format, depth))
        return false;
    raster->format = static_cast<std::uint8_t>(format >> 8);
    raster->depth = depth;
    if (raster->width < 0 || raster->height < 0)
        return false;
    // An empty raster is a success without a texture. The flag records that there is nothing
    // behind it, which also makes d3d8TextureRasterRestore pass it by.
    if (raster->width == 0 || raster->height == 0) {
        raster->flags = static_cast<std::uint8_t>(reRASTERDONTALLOCATE);
        raster->stride = 0;
        if (raster->depth == 0)
            raster->depth = 16;
        return true;
    }
    // The format and depth are already filled in at this point, so a raster whose texture comes
    // from elsewhere still describes itself.
    if (raster->flags & reRASTERDONTALLOCATE)
        return true;
    if (!d3d8Device)
        return false;
    if (type == reRASTERTYPECAMERATEXTURE) {
        if (!createRenderTargetTexture(raster, ext))
            return false;
    } else {
        if (!createTexture(raster, ext))
            return false;
        // A plain managed texture needs no attention at a reset, so only camera textures and
        // palettised rasters go on to the reset list.
        if (!ext->palette)
            return true;
    }
    if (!d3d8ResetListAdd(raster)) {
        d3d8TextureRasterDestroy(raster);
        fail(errorOutOfMemory);
        return false;
    }
    return true;
}

bool d3d8TextureRasterDestroy(Raster* raster)
{
    D3d8RasterExtension* ext = d3d8RasterExt(raster);
    if (!ext)
        return false;
    // The condition mirrors the one for joining the list, and it must be evaluated before the
    // palette pointer is cleared below.
    if (raster->type == reRASTERTYPECAMERATEXTURE || ext->palette)
        d3d8ResetListRemove(raster);
    if (ext->palette) {
        paletteGive(ext->palette);
        ext->palette = nullptr;
    }
    if (ext->texture) {
        ext->texture->Release();
        ext->texture = nullptr;
    }
    return true;
}

// Direct3D refuses a reset while default-pool resources exist, so camera textures let go of theirs
// here. Palettised rasters are on the same list but keep their managed texture.
void d3d8TextureRasterReleaseForReset(Raster* raster)
{
    D3d8RasterExtension* ext = d3d8RasterExt(raster);
    if (raster->type == reRASTERTYPECAMERATEXTURE && ext && ext->texture) {
        ext->texture->Release();
        ext->texture = nullptr;
    }
}

// Only a camera texture that lost its texture is rebuilt; everything else counts as restored. The
// new texture has none of the old image, so it must be drawn again.
bool d3d8TextureRasterRestore(Raster* raster)
{
    D3d8RasterExtension* ext = d3d8RasterExt(raster);
    if (raster->type != reRASTERTYPECAMERATEXTURE || !ext || ext->texture || (raster->flags & reRASTERDONTALLOCATE))
        return true;
    return createRenderTargetTexture(raster, ext);
}

// Numbering restarts at 0, so all palettes must have been given back before. A number released
// later would enter the new stack while the counter would hand it out a second time.
void d3d8PalettesClose()
{
    if (paletteBlocks)
        freeListDestroy(paletteBlocks);
    paletteBlocks = nullptr;
    if (releasedNumbers)
        engineFree(releasedNumbers);
    releasedNumbers = nullptr;
    releasedCount = 0;
    releasedCapacity = 0;
    paletteNumbersIssued = 0;
}

// Gives out the palette entries in memory, not a copy, so writes land in them at once. The device
// sees them only when d3d8PaletteUnlock ends a write lock.
bool d3d8PaletteLock(void* out, void* in, std::int32_t mode)
{
    auto* raster = static_cast<Raster*>(in);
    if (!raster || !out)
        return false;
    if (raster->type != reRASTERTYPENORMAL && raster->type != reRASTERTYPETEXTURE &&
        raster->type != reRASTERTYPECAMERATEXTURE) {
        fail(d3d8ErrorLocked);
        return false;
    }
    const D3d8RasterExtension* ext = d3d8RasterExt(rasterGetTop(raster));
    if (!ext || !ext->palette)
        return false;
    // A non-null palette pointer is itself the lock mark, so a second lock is refused even if both
    // only read. The mark sits on the raster passed in, while the entries belong to its top
    // raster.
    if (raster->palette) {
        fail(d3d8ErrorLocked);
        return false;
    }
    raster->palette = reinterpret_cast<std::uint8_t*>(ext->palette->entries);
    raster->privateFlags |= (mode & rasterLockWrite) ? (rasterPrivatePaletteLockedRead | rasterPrivatePaletteLockedWrite)
                                                     : rasterPrivatePaletteLockedRead;
    *static_cast<std::uint8_t**>(out) = raster->palette;
    return true;
}

bool d3d8PaletteUnlock(void*, void* in, std::int32_t)
{
    auto* raster = static_cast<Raster*>(in);
    if (!raster)
        return false;
    if (raster->type != reRASTERTYPENORMAL && raster->type != reRASTERTYPETEXTURE &&
        raster->type != reRASTERTYPECAMERATEXTURE) {
        fail(d3d8ErrorNotLocked);
        return false;
    }
    if (!raster->palette) {
        fail(d3d8ErrorNotLocked);
        return false;
    }
    const D3d8RasterExtension* ext = d3d8RasterExt(rasterGetTop(raster));
    // Only a write lock sends the entries, under the number the palette got from paletteTake.
    // Without a device the changes stay in memory alone.
    if ((raster->privateFlags & rasterPrivatePaletteLockedWrite) && ext && ext->palette && d3d8Device)
        d3d8Device->SetPaletteEntries(ext->palette->number, ext->palette->entries);
    raster->palette = nullptr;
    raster->privateFlags &=
        static_cast<std::uint8_t>(~(rasterPrivatePaletteLockedRead | rasterPrivatePaletteLockedWrite));
    return true;
}

bool d3d8RasterGenerateMipmaps(Raster* top)
{
    return textureRasterGenerateMipmaps(top, nullptr);
}
