/*
 * Keeps the raster records and the stack of drawing contexts, and hands the work on pixels and
 * device surfaces to the driver through callDriver. Records come from a free list in the module's
 * data, so rasterModuleOpen must have run before a raster is created or a context pushed. Creation
 * goes from record to driver to plug-ins, and destruction goes back the other way. Wrong state, a
 * missing argument or lack of memory may be posted as an error, but a refusal by the driver shows
 * only in the return value.
 */
#include "engine/core/raster.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/resource_arena.h"

namespace {

constexpr std::uint32_t hintRasterRecord = 0x30407;
constexpr std::uint32_t hintRasterList = 0x40407;
constexpr std::uint32_t rastersPerBlock = 128;

// Longer parent chains than this are broken: no sound use makes them.
constexpr int maxParentChain = 64;

// Set by rasterModuleOpen; moduleData finds the module's data through it.
std::int32_t moduleOffset = -1;
std::int32_t openModules = 0;

// Callers test both the pointer and its rasters list, because a null list marks a module that is
// not open.
RasterModuleData* moduleData()
{
    return static_cast<RasterModuleData*>(renderEnginePluginData(moduleOffset));
}

void fail(std::uint32_t code)
{
    errorPostCode(engineCoreModuleId, code);
}

// An empty slot gives the same false as a driver that refuses, so callers need only one test.
bool callDriver(int slot, void* out, void* in, std::int32_t integer)
{
    RenderStandardFunc f = renderEngine->standardFunctions[slot];
    return f && f(out, in, integer);
}

// During a lock width holds the size of the locked level: a raster 256 wide locked at level 2 has
// width 64 and savedWidth 256.
std::int32_t fullWidth(const Raster* raster)
{
    return raster->pixels ? raster->savedWidth : raster->width;
}

std::int32_t fullHeight(const Raster* raster)
{
    return raster->pixels ? raster->savedHeight : raster->height;
}

// Clips [start, start + length) to [0, limit); false when nothing is left.
bool clipSpan(std::int64_t start, std::int64_t length, std::int64_t limit, std::int32_t* outStart,
              std::int32_t* outLength)
{
    // The sum is made in 64 bits, so a large start and length cannot overflow. Start -10 and
    // length 50 with limit 30 give 0 and 30.
    std::int64_t from = std::max<std::int64_t>(start, 0);
    std::int64_t to = std::min<std::int64_t>(start + length, limit);
    if (length <= 0 || to <= from)
        return false;
    *outStart = static_cast<std::int32_t>(from);
    *outLength = static_cast<std::int32_t>(to - from);
    return true;
}

}  // namespace

// The free list takes its record size from here when the module opens, and rasterCreate clears
// this many bytes. The size must therefore not grow while the module is open.
PluginRegistry rasterRegistry{sizeof(Raster), sizeof(Raster), 0, nullptr, nullptr};

Raster* rasterCreate(std::int32_t width, std::int32_t height, std::int32_t depth, std::uint32_t flags)
{
    RasterModuleData* data = moduleData();
    if (!data || !data->rasters) {
        fail(errorWrongState);
        return nullptr;
    }
    auto* raster = static_cast<Raster*>(renderEngine->freeListAllocFunc(data->rasters, hintRasterRecord));
    if (!raster) {
        fail(errorOutOfMemory);
        return nullptr;
    }
    // Clears the plug-ins' data along with the record, so constructors start from zeroes and the
    // raster counts as unlocked.
    std::memset(raster, 0, static_cast<std::size_t>(rasterRegistry.size));
    // A raster that is its own parent is a top raster; rasterGetTop stops there.
    raster->parent = raster;
    raster->width = width;
    raster->height = height;
    raster->depth = depth;
    if (!callDriver(rasterStdCreate, nullptr, raster, static_cast<std::int32_t>(flags))) {
        renderEngine->freeListFreeFunc(data->rasters, raster);
        return nullptr;
    }
    // Plug-ins come after the driver and so see a raster with its device surface. If one fails,
    // that surface has to go before the record is returned.
    if (!pluginRegistryConstructObject(&rasterRegistry, raster)) {
        callDriver(rasterStdDestroy, nullptr, raster, 0);
        renderEngine->freeListFreeFunc(data->rasters, raster);
        return nullptr;
    }
    return raster;
}

// Plug-ins are destructed while the device surface still exists. The record is freed whatever the
// driver answers. Sub-rasters and context entries that point at it are not looked for, so the
// caller must be done with them.
bool rasterDestroy(Raster* raster)
{
    RasterModuleData* data = moduleData();
    if (!raster || !data || !data->rasters)
        return false;
    pluginRegistryDestructObject(&rasterRegistry, raster);
    callDriver(rasterStdDestroy, nullptr, raster, 0);
    renderEngine->freeListFreeFunc(data->rasters, raster);
    return true;
}

// Null for a null raster or when no top turns up within 64 rasters, which also ends the walk on a
// chain that loops.
Raster* rasterGetTop(Raster* raster)
{
    for (int i = 0; raster && i < maxParentChain; ++i) {
        if (raster->parent == raster || !raster->parent)
            return raster;
        raster = raster->parent;
    }
    return nullptr;
}

Raster* rasterMakeSubRect(Raster* raster, Raster* parent, const RasterRect* rect)
{
    if (!raster || !parent || !rect) {
        fail(errorNullArgument);
        return nullptr;
    }
    // Only a raster without pixels of its own may show those of another.
    if (!(raster->flags & reRASTERDONTALLOCATE))
        return nullptr;
    // A raster cannot show its own pixels, nor those of a raster that already
    // shows part of it.
    Raster* top = nullptr;
    // Looks for the top raster and for the raster itself in one walk; finding itself would close
    // the chain into a loop.
    Raster* link = parent;
    for (int i = 0; i < maxParentChain; ++i) {
        if (link == raster)
            return nullptr;
        if (link->parent == link || !link->parent) {
            top = link;
            break;
        }
        link = link->parent;
    }
    if (!top)
        return nullptr;
    // Locks reach exactly the pixels a sub-raster covers, so it has to lie
    // inside its parent.
    RasterRect clipped;
    // Clips against the full size, even if the parent is locked at a smaller level. In a parent
    // 100 wide, x 80 and w 50 become x 80 and w 20.
    if (!clipSpan(rect->x, rect->w, fullWidth(parent), &clipped.x, &clipped.w) ||
        !clipSpan(rect->y, rect->h, fullHeight(parent), &clipped.y, &clipped.h))
        return nullptr;
    // Offsets count from the top raster: a parent at 30 and an x of 10 give 40. They are stored in
    // 16 bits, hence the limit.
    std::int32_t offsetX = parent->offsetX + clipped.x;
    std::int32_t offsetY = parent->offsetY + clipped.y;
    if (offsetX > INT16_MAX || offsetY > INT16_MAX)
        return nullptr;
    raster->width = clipped.w;
    raster->height = clipped.h;
    raster->offsetX = static_cast<std::int16_t>(offsetX);
    raster->offsetY = static_cast<std::int16_t>(offsetY);
    if (!callDriver(rasterStdSubRaster, raster, parent, 0))
        return nullptr;
    // Linking to the top and not to the parent matches the summed offsets and keeps the chain
    // short. It happens only once the driver has agreed.
    raster->parent = top;
    return raster;
}

std::uint8_t* rasterLockPixels(Raster* raster, std::int32_t level, std::int32_t mode)
{
    if (!raster) {
        fail(errorNullArgument);
        return nullptr;
    }
    // Level and mode share one integer, so each must fit in 8 bits: level 2 with mode 1 is sent as
    // 0x201.
    if (level < 0 || level > 255 || mode < 0 || mode > 255)
        return nullptr;
    std::uint8_t* pixels = nullptr;
    if (!callDriver(rasterStdLock, &pixels, raster, (level << 8) + mode))
        return nullptr;
    return pixels;
}

// Returns the raster whether or not the driver succeeds; the lock fields are left to the driver.
Raster* rasterUnlockPixels(Raster* raster)
{
    if (!raster)
        return nullptr;
    callDriver(rasterStdUnlock, nullptr, raster, 0);
    return raster;
}

std::uint8_t* rasterLockPalette(Raster* raster, std::int32_t mode)
{
    if (!raster) {
        fail(errorNullArgument);
        return nullptr;
    }
    std::uint8_t* palette = nullptr;
    if (!callDriver(rasterStdLockPalette, &palette, raster, mode))
        return nullptr;
    return palette;
}

Raster* rasterUnlockPalette(Raster* raster)
{
    if (!raster)
        return nullptr;
    callDriver(rasterStdUnlockPalette, nullptr, raster, 0);
    // The palette lock bits are cleared here whatever the driver answers.
    raster->privateFlags &= static_cast<std::uint8_t>(~(rasterPrivatePaletteLockedRead | rasterPrivatePaletteLockedWrite));
    return raster;
}

std::int32_t rasterGetNumLevels(Raster* raster)
{
    if (!raster)
        return -1;
    // The record keeps only creation flag bits 8-15, so the flag 0x8000 is tested as 0x80.
    if (!(raster->format & (reRASTERFORMATMIPMAP >> 8)))
        return 1;
    std::int32_t levels = 0;
    if (!callDriver(rasterStdMipLevels, &levels, raster, 0))
        return -1;
    return levels;
}

Raster* rasterDrawAt(Raster* raster, std::int32_t x, std::int32_t y)
{
    if (!raster)
        return nullptr;
    // The position lives on the stack, so it is valid only during the driver call.
    RasterPosition position{x, y};
    callDriver(rasterStdRender, raster, &position, 0);
    return raster;
}

Raster* rasterShowRaster(Raster* raster, void* deviceArgument, std::uint32_t flags)
{
    // The arena's frame ends even if the driver then refuses to show the raster.
    resourceArenaNewFrame();
    if (!callDriver(rasterStdShow, raster, deviceArgument, static_cast<std::int32_t>(flags)))
        return nullptr;
    return raster;
}

// With nothing pushed this is the module's empty raster; null means the module is not open.
Raster* rasterGetCurrentContext()
{
    RasterModuleData* data = moduleData();
    return data && data->rasters ? data->contextStack[data->top] : nullptr;
}

Raster* rasterPushContext(Raster* raster)
{
    RasterModuleData* data = moduleData();
    if (!data || !data->rasters || data->top >= rasterContextStackSize - 1) {
        fail(errorWrongState);
        return nullptr;
    }
    if (!raster) {
        fail(errorNullArgument);
        return nullptr;
    }
    // The driver switches first, so a refusal leaves the stack as it was.
    if (!callDriver(rasterStdSetContext, nullptr, raster, 0))
        return nullptr;
    data->contextStack[++data->top] = raster;
    return raster;
}

Raster* rasterPopContext()
{
    RasterModuleData* data = moduleData();
    if (!data || !data->rasters || data->top <= 0) {
        fail(errorWrongState);
        return nullptr;
    }
    Raster* removed = data->contextStack[data->top];
    data->contextStack[data->top--] = nullptr;
    // The entry below becomes the driver's context again, possibly the empty raster. The stack has
    // already moved down at this point.
    if (!callDriver(rasterStdSetContext, nullptr, data->contextStack[data->top], 0))
        return nullptr;
    return removed;
}

// Register before the module opens, since the record size is fixed then.
std::int32_t rasterRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                  PluginDestructor destructor, PluginCopy copy)
{
    return pluginRegistryAddPlugin(&rasterRegistry, size, pluginId, constructor, destructor, copy);
}

std::int32_t rasterGetPluginOffset(std::uint32_t pluginId)
{
    return pluginRegistryGetPluginOffset(&rasterRegistry, pluginId);
}

void* rasterModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    // Has to come first, as moduleData reads it.
    moduleOffset = offset;
    RasterModuleData* data = moduleData();
    if (!data)
        return nullptr;
    std::memset(data, 0, sizeof(RasterModuleData));
    // The empty raster is a plain member without room for plug-in data, and no constructor runs
    // for it.
    data->emptyRaster.parent = &data->emptyRaster;
    data->emptyRaster.flags = static_cast<std::uint8_t>(reRASTERDONTALLOCATE);
    data->contextStack[0] = &data->emptyRaster;
    data->top = 0;
    // Records hold pointers: keep them pointer-aligned.
    data->rasters = freeListCreate(static_cast<std::uint32_t>(rasterRegistry.size), rastersPerBlock,
                                   alignof(Raster), 1, hintRasterList);
    if (!data->rasters)
        return nullptr;
    ++openModules;
    return instance;
}

// No plug-in destructor or driver call runs for rasters that still exist, so destroy them first.
// The null list makes later calls see a closed module and keeps a second close from lowering the
// count again.
void* rasterModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<RasterModuleData*>(renderEnginePluginData(offset));
    if (data && data->rasters) {
        freeListDestroy(data->rasters);
        data->rasters = nullptr;
        --openModules;
    }
    return instance;
}

std::int32_t rasterModuleOpenCount()
{
    return openModules;
}
