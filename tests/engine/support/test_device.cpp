/*
 * A render driver for tests that keeps raster pixels in ordinary memory, together with an
 * allocator that counts blocks and fails on demand. Installing it registers the driver; the engine
 * then reaches it through one request function, which also hands out the table of raster
 * functions. Requests and raster calls are logged before they are carried out, and a test can have
 * chosen ones refused. The device and memory records are shared by the whole process, and
 * TestEngine runs the reset, initialise, open and start steps in the order they need.
 */
#include "test_device.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_im2d.h"
#include "engine/d3d8/d3d8_im3d.h"
#include "engine/d3d8/d3d8_lights.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_pipeline.h"
#include "test_device_slots.h"

namespace {

TestDevice device;
TestMemory memory;

// Fills the slots that have no function of their own, so calling one reports failure.
bool standardNothing(void*, void*, std::int32_t)
{
    return false;
}

constexpr std::uint32_t errorRasterUnsupported = 0x8000000Du;
constexpr std::uint32_t errorRasterLocked = 0x8000000Eu;
constexpr std::uint32_t errorRasterNotLocked = 0x80000011u;

// Codes with bit 31 are stored with module 0 whatever id is given.
void rasterFail(std::uint32_t code)
{
    errorPostCode(0, code);
}

// False means the test wants this slot refused; the caller must then return before changing
// anything.
bool recordRaster(int slot, const Raster* raster, std::int32_t integer)
{
    return testRecordRasterCall(slot, raster, integer);
}

// Each level halves the size but never below 1: 640 at level 3 is 80, and 5 at level 3 is 1. Large
// levels are answered early because shifting a 32-bit value by 32 or more is undefined.
std::int32_t levelSize(std::int32_t size, std::int32_t level)
{
    return level >= 31 ? 1 : std::max(1, size >> level);
}

// Bits per pixel of a colour format nibble, 0 when it has none.
std::int32_t colourDepth(std::uint32_t nibble)
{
    switch (nibble) {
    case 1: case 2: case 3: case 0xA: return 16;
    case 4: return 8;
    case 5: case 6: return 32;
    default: return 0;
    }
}

// Z-buffers are left out: they get no pixel store, so there is nothing to lock.
bool lockableType(std::uint8_t type)
{
    return type == reRASTERTYPENORMAL || type == reRASTERTYPETEXTURE || type == reRASTERTYPECAMERA ||
           type == reRASTERTYPECAMERATEXTURE;
}

bool paletteType(std::uint8_t type)
{
    return type == reRASTERTYPENORMAL || type == reRASTERTYPETEXTURE || type == reRASTERTYPECAMERATEXTURE;
}

// Splits the flags into type, format nibble and modifier bits, settles format and depth by type,
// fills in the raster and then makes its pixel store. The width and height must already be set. A
// refused type or format leaves the raster untouched, while the size checks near the end fail
// after its fields have been written.
bool stdRasterCreate(void*, void* in, std::int32_t integer)
{
    auto* r = static_cast<Raster*>(in);
    if (!recordRaster(rasterStdCreate, r, integer))
        return false;
    auto flags = static_cast<std::uint32_t>(integer);
    std::uint32_t type = flags & reRASTERTYPEMASK;
    std::uint32_t nibble = (flags & reRASTERFORMATPIXELMASK) >> 8;
    std::uint32_t modifiers = flags & 0xF000;
    std::int32_t depth = 0;
    if (flags & reRASTERFORMATPAL4) {
        rasterFail(errorRasterUnsupported);
        return false;
    }
    switch (type) {
    case reRASTERTYPENORMAL:
    case reRASTERTYPETEXTURE:
        // A zero nibble means the caller has no preference, so each type picks its own default.
        if (nibble == 0)
            nibble = 5;
        // With a palette the pixels are one-byte indices, and the nibble describes the palette
        // entries instead; only 5 and 6 are accepted.
        if (modifiers & reRASTERFORMATPAL8) {
            if (nibble != 5 && nibble != 6)
                return false;
            depth = 8;
        } else {
            depth = colourDepth(nibble);
        }
        break;
    case reRASTERTYPEZBUFFER:
        if (nibble == 0)
            nibble = 7;
        if (nibble != 7 && nibble != 9) {
            rasterFail(errorRasterUnsupported);
            return false;
        }
        depth = nibble == 7 ? 16 : 32;
        break;
    case reRASTERTYPECAMERA:
        if (nibble == 0)
            nibble = 6;
        if (nibble != 6) {
            rasterFail(errorRasterUnsupported);
            return false;
        }
        depth = 32;
        break;
    case reRASTERTYPECAMERATEXTURE:
        if (modifiers & reRASTERFORMATPAL8)
            return false;
        if (nibble == 0)
            nibble = 6;
        depth = colourDepth(nibble);
        break;
    default:
        rasterFail(errorRasterUnsupported);
        return false;
    }
    // Catches nibbles without a colour depth, such as 8.
    if (depth == 0) {
        rasterFail(errorRasterUnsupported);
        return false;
    }
    if (r->width < 0 || r->height < 0)
        return false;
    r->type = static_cast<std::uint8_t>(type);
    r->flags = static_cast<std::uint8_t>(flags & 0xF8);
    // The format byte keeps bits 8 to 15 of the flags: nibble 5 with modifier 0x2000 becomes 0x25.
    r->format = static_cast<std::uint8_t>((nibble | (modifiers >> 8)) & 0xFF);
    r->depth = depth;
    r->pixels = nullptr;
    r->palette = nullptr;
    r->stride = 0;
    // An empty raster is created successfully but without a store, so locking it later fails.
    if (r->width == 0 || r->height == 0) {
        r->flags = static_cast<std::uint8_t>(reRASTERDONTALLOCATE);
        if (r->depth == 0)
            r->depth = 16;
        return true;
    }
    if (r->flags & reRASTERDONTALLOCATE)
        return true;
    // The flag is set here, after the test above, so a camera raster still goes on to get a store.
    if (type == reRASTERTYPECAMERA) {
        if (r->width > device.clientWidth || r->height > device.clientHeight)
            return false;
        // The back buffer: no pixels of its own, but lockable here.
        r->flags = static_cast<std::uint8_t>(reRASTERDONTALLOCATE);
        r->savedWidth = r->width;
        r->savedHeight = r->height;
    }
    if (r->width > device.maxTextureSize || r->height > device.maxTextureSize)
        return false;
    if (type == reRASTERTYPEZBUFFER)
        return true;
    TestRasterPixels pixels;
    pixels.width = r->width;
    pixels.height = r->height;
    pixels.bytesPerPixel = depth / 8;
    int levels = 1;
    // The chain runs down to 1 by 1: for 64 by 16 the larger side is 64, whose bit width is 7, so
    // there are 7 levels.
    if (modifiers & reRASTERFORMATMIPMAP)
        levels = std::bit_width(static_cast<std::uint32_t>(std::max(r->width, r->height)));
    // The sides shrink separately, so level 5 of a 64 by 16 raster is 2 by 1. New pixels start as
    // zero.
    for (int l = 0; l < levels; ++l)
        pixels.levels.emplace_back(static_cast<std::size_t>(levelSize(r->width, l)) *
                                   static_cast<std::size_t>(levelSize(r->height, l)) *
                                   static_cast<std::size_t>(pixels.bytesPerPixel));
    // Palette locks succeed only for a store whose palette is not empty.
    if (modifiers & reRASTERFORMATPAL8)
        pixels.palette.resize(1024);
    device.rasterPixels[r] = std::move(pixels);
    return true;
}

// Stores and locks are keyed by address, so they must go now; otherwise a later raster at the same
// address would inherit them.
bool stdRasterDestroy(void*, void* in, std::int32_t)
{
    auto* r = static_cast<Raster*>(in);
    if (!recordRaster(rasterStdDestroy, r, 0))
        return false;
    device.rasterPixels.erase(r);
    device.lockedLevels.erase(r);
    if (device.context == r)
        device.context = nullptr;
    return true;
}

bool stdRasterSetContext(void*, void* in, std::int32_t)
{
    auto* r = static_cast<Raster*>(in);
    if (!recordRaster(rasterStdSetContext, r, 0))
        return false;
    device.context = r;
    return true;
}

// Here out is the child and in is the parent. The child gets no store; its locks look up the top
// raster's pixels.
bool stdRasterSubRaster(void* out, void* in, std::int32_t)
{
    auto* child = static_cast<Raster*>(out);
    auto* parent = static_cast<Raster*>(in);
    if (!recordRaster(rasterStdSubRaster, child, 0))
        return false;
    child->stride = parent->stride;
    child->depth = parent->depth;
    child->type = parent->type;
    child->format = parent->format;
    child->pixels = nullptr;
    return true;
}

// The low byte of the integer is the lock mode and the next byte the mip level, so 0x0201 asks for
// level 2 with mode 1. The pointer handed out leads straight into the top raster's store, so
// writes take effect at once.
bool stdRasterLock(void* out, void* in, std::int32_t integer)
{
    auto* r = static_cast<Raster*>(in);
    if (!recordRaster(rasterStdLock, r, integer))
        return false;
    // A non-null pixel pointer marks a raster as locked. A second lock would overwrite the saved
    // size with the level's size, and unlocking could not restore the original.
    if (r->pixels || !lockableType(r->type)) {
        rasterFail(errorRasterLocked);
        return false;
    }
    std::int32_t level = (integer >> 8) & 0xFF;
    std::int32_t mode = integer & 0xFF;
    Raster* top = rasterGetTop(r);
    auto found = device.rasterPixels.find(top);
    if (found == device.rasterPixels.end())
        return false;
    TestRasterPixels& store = found->second;
    if (level >= static_cast<std::int32_t>(store.levels.size()))
        return false;
    std::int32_t levelWidth = levelSize(store.width, level);
    std::int32_t levelHeight = levelSize(store.height, level);
    std::int64_t x = 0, y = 0, w = levelWidth, h = levelHeight;
    // A sub-raster locks just its own window of the level.
    if (r != top) {
        x = r->offsetX;
        y = r->offsetY;
        w = r->width;
        h = r->height;
    }
    // Bad windows are counted so that a test can notice them: 16 pixels from x = 56 reach 72 and
    // do not fit a 64-pixel level. The sums are 64-bit so they cannot overflow.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > levelWidth || y + h > levelHeight) {
        ++device.outOfBoundsLocks;
        return false;
    }
    // Rows have no padding, and a sub-raster uses the full level's stride too, so stepping one row
    // down stays in its window. In a 64-pixel, 32-bit level, x = 2 and y = 3 start at 3 * 256 + 8
    // = 776.
    std::int32_t stride = levelWidth * store.bytesPerPixel;
    std::uint8_t* pixels = store.levels[static_cast<std::size_t>(level)].data() + y * stride +
                           x * store.bytesPerPixel;
    // While locked, the raster shows the size of the locked level; unlocking puts these values
    // back.
    r->savedWidth = r->width;
    r->savedHeight = r->height;
    r->width = levelSize(r->width, level);
    r->height = levelSize(r->height, level);
    r->stride = stride;
    r->pixels = pixels;
    if (mode & rasterLockRead)
        r->privateFlags |= rasterPrivateLockedRead;
    if (mode & rasterLockWrite)
        r->privateFlags |= rasterPrivateLockedWrite;
    // Unlocking needs the level to decide whether lower mip levels must be rebuilt.
    device.lockedLevels[r] = level;
    *static_cast<std::uint8_t**>(out) = pixels;
    return true;
}

bool stdRasterUnlock(void*, void* in, std::int32_t)
{
    auto* r = static_cast<Raster*>(in);
    if (!recordRaster(rasterStdUnlock, r, 0))
        return false;
    if (!r->pixels) {
        rasterFail(errorRasterNotLocked);
        return false;
    }
    // Read before the lock flags are cleared below.
    bool written = r->privateFlags & rasterPrivateLockedWrite;
    auto level = device.lockedLevels.find(r);
    bool levelZero = level != device.lockedLevels.end() && level->second == 0;
    if (level != device.lockedLevels.end())
        device.lockedLevels.erase(level);
    r->width = r->savedWidth;
    r->height = r->savedHeight;
    r->stride = 0;
    r->pixels = nullptr;
    r->privateFlags &= static_cast<std::uint8_t>(~(rasterPrivateLockedRead | rasterPrivateLockedWrite));
    // A new level 0 of an automatic-mip-map raster: the lower levels follow.
    Raster* top = rasterGetTop(r);
    if (written && levelZero && top && (top->format & (reRASTERFORMATAUTOMIPMAP >> 8)) &&
        (top->type == reRASTERTYPENORMAL || top->type == reRASTERTYPETEXTURE ||
         top->type == reRASTERTYPECAMERATEXTURE)) {
        // Comes last, when the size is restored and the pixel pointer is null, because a lock on
        // this raster would be refused before then. The call is logged under its own slot number
        // so tests can count rebuilds.
        device.rasterCalls.push_back({testRasterMipmapsGenerated, top, 0});
        textureRasterGenerateMipmaps(top, nullptr);
    }
    return true;
}

bool stdRasterRender(void*, void* in, std::int32_t integer)
{
    return recordRaster(rasterStdRender, static_cast<Raster*>(in), integer);
}

// Unlike the other raster functions, this one receives its raster in out.
bool stdRasterShow(void* out, void*, std::int32_t integer)
{
    return recordRaster(rasterStdShow, static_cast<Raster*>(out), integer);
}

// A sub-raster shares the palette of its top raster. Failure is reported for a type without
// palettes, a missing store and an empty palette alike.
bool stdPaletteLock(void* out, void* in, std::int32_t integer)
{
    auto* r = static_cast<Raster*>(in);
    if (!recordRaster(rasterStdLockPalette, r, integer))
        return false;
    auto found = device.rasterPixels.find(rasterGetTop(r));
    if (!paletteType(r->type) || found == device.rasterPixels.end() || found->second.palette.empty()) {
        rasterFail(errorRasterLocked);
        return false;
    }
    r->palette = found->second.palette.data();
    r->privateFlags |= (integer & rasterLockWrite) ? 0x18 : 0x08;
    *static_cast<std::uint8_t**>(out) = r->palette;
    return true;
}

// Checks only the type, so it also succeeds when no palette lock is held.
bool stdPaletteUnlock(void*, void* in, std::int32_t)
{
    auto* r = static_cast<Raster*>(in);
    if (!recordRaster(rasterStdUnlockPalette, r, 0))
        return false;
    if (!paletteType(r->type)) {
        rasterFail(errorRasterNotLocked);
        return false;
    }
    r->palette = nullptr;
    r->privateFlags &= static_cast<std::uint8_t>(~(rasterPrivatePaletteLockedRead | rasterPrivatePaletteLockedWrite));
    return true;
}

// A raster without a store, such as a Z-buffer, reports one level.
bool stdMipLevels(void* out, void* in, std::int32_t)
{
    auto* r = static_cast<Raster*>(in);
    if (!recordRaster(rasterStdMipLevels, r, 0))
        return false;
    auto found = device.rasterPixels.find(rasterGetTop(r));
    *static_cast<std::int32_t*>(out) =
        found == device.rasterPixels.end() ? 1 : static_cast<std::int32_t>(found->second.levels.size());
    return true;
}

struct StandardSlot {
    int slot;
    RenderStandardFunc function;
};

// Order does not matter here, since each entry names its slot.
const StandardSlot rasterSlots[] = {
    {rasterStdCreate, stdRasterCreate},       {rasterStdDestroy, stdRasterDestroy},
    {rasterStdSetContext, stdRasterSetContext}, {rasterStdSubRaster, stdRasterSubRaster},
    {rasterStdLock, stdRasterLock},           {rasterStdUnlock, stdRasterUnlock},
    {rasterStdRender, stdRasterRender},       {rasterStdShow, stdRasterShow},
    {rasterStdLockPalette, stdPaletteLock},   {rasterStdUnlockPalette, stdPaletteUnlock},
    {rasterStdMipLevels, stdMipLevels},
    {rasterStdImageFromRaster, testStdImageFromRaster},
    {rasterStdRasterFromImage, testStdRasterFromImage},
    {rasterStdFindImageFormat, testStdFindImageFormat},
    {textureStdSetRaster, textureStandardSetRaster},
    {textureStdNativeRead, testStdNativeTextureRead},
};

// Clears only this plugin's own bytes within the raster, then logs the construction so tests can
// match it with the destruction.
void* rasterExtensionConstruct(void* object, std::int32_t offset, std::int32_t size)
{
    std::memset(static_cast<char*>(object) + offset, 0, static_cast<std::size_t>(size));
    device.rasterCalls.push_back({testRasterConstructed, static_cast<Raster*>(object), 0});
    return object;
}

void* rasterExtensionDestruct(void* object, std::int32_t, std::int32_t)
{
    device.rasterCalls.push_back({testRasterDestructed, static_cast<Raster*>(object), 0});
    return object;
}

// Declared early because the device record holds its address while its body copies that record.
bool systemRequest(std::int32_t request, void* out, void* in, std::int32_t integer);

// The immediate-mode 3D module draws through the real driver's node, and the
// world library's lights take the real driver's extension, as they always
// have under this stand-in.
const RenderDevice deviceRecord{1.0f,    systemRequest, 0.0f,    1.0f,    nullptr,
                                nullptr, nullptr,       nullptr, nullptr, nullptr,
                                d3d8Im3dSubmitNodeDefinition, d3d8SharedIndexBufferCreate,
                                d3d8SharedIndexBufferRelease, nullptr};

// The stand-in has no pipelines for the world library: whatever another
// driver installed earlier in the process goes.
bool attach()
{
    worldSetPipelineHooks(nullptr);
    worldSetNativeDataHooks(nullptr);
    // Set before the forced failure, so a test can see that attaching was tried.
    device.attached = true;
    if (device.attachFails)
        return false;
    // Registration returns the extension's offset, and a negative one means failure.
    return rasterRegisterPlugin(testRasterExtensionSize, testRasterExtensionId, rasterExtensionConstruct,
                                rasterExtensionDestruct, nullptr) >= 0;
}

const RenderDriver driver{attach, &deviceRecord, d3d8LightPluginAttach};

// The engine's single way into the driver; the meaning of out, in and integer depends on the
// request. Every request is logged first, so refused and unknown ones count as well.
bool systemRequest(std::int32_t request, void* out, void* in, std::int32_t integer)
{
    device.requests.push_back(request);
    if (device.refused.count(request))
        return false;
    switch (request) {
    case renderRequestOpen:
        if (!in)
            return false;
        device.window = static_cast<RenderEngineOpenParams*>(in)->window;
        return true;
    case renderRequestClose:
        return true;
    case renderRequestStart:
        device.started = true;
        return true;
    case renderRequestStop:
        // Undoes the single-precision setting made by the after-start request.
        fpuRestoreControlWord();
        device.started = false;
        return true;
    case renderRequestGetDevice:
        *static_cast<RenderDevice*>(out) = deviceRecord;
        // Keeps the engine's pointer to its memory functions, not a copy of them.
        device.memoryFuncs = static_cast<const RenderMemoryFuncs*>(in);
        return true;
    case renderRequestVideoModeCount:
        *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(device.modes.size());
        return true;
    case renderRequestVideoModeInfo:
        if (integer < 0 || integer >= static_cast<std::int32_t>(device.modes.size()))
            return false;
        *static_cast<VideoModeInfo*>(out) = device.modes[static_cast<std::size_t>(integer)];
        return true;
    case renderRequestSetVideoMode:
        // The mode can change only while the device is stopped.
        if (device.started || integer < 0 || integer >= static_cast<std::int32_t>(device.modes.size()))
            return false;
        device.currentMode = integer;
        return true;
    case renderRequestCurrentVideoMode:
        *static_cast<std::int32_t*>(out) = device.currentMode;
        return true;
    case renderRequestStandardFunctions: {
        auto* slots = static_cast<RenderStandardFunc*>(out);
        // Every slot gets the failing default first and the real functions then replace some. The
        // integer is the table's length, so functions beyond its end are left out.
        for (std::int32_t i = 0; i < integer; ++i)
            slots[i] = standardNothing;
        for (const StandardSlot& s : rasterSlots)
            if (s.slot < integer)
                slots[s.slot] = s.function;
        return true;
    }
    case renderRequestSubSystemCount:
        // With answers switched off, the device behaves like a driver that does not know the
        // sub-system requests.
        if (!device.answersSubSystems)
            return false;
        *static_cast<std::int32_t*>(out) = device.subSystemCount;
        return true;
    case renderRequestSubSystemInfo:
        if (!device.answersSubSystems || integer < 0 || integer >= device.subSystemCount)
            return false;
        std::snprintf(static_cast<SubSystemInfo*>(out)->name, sizeof(SubSystemInfo::name), "Test adapter %d",
                      static_cast<int>(integer));
        return true;
    case renderRequestCurrentSubSystem:
        if (!device.answersSubSystems)
            return false;
        *static_cast<std::int32_t*>(out) = device.currentSubSystem;
        return true;
    case renderRequestSetSubSystem:
        if (!device.answersSubSystems || integer < 0 || integer >= device.subSystemCount)
            return false;
        device.currentSubSystem = integer;
        return true;
    case renderRequestAfterStart:
        fpuSetSinglePrecision();
        return true;
    case renderRequestDeviceId:
        *static_cast<std::uint16_t*>(out) = device.deviceId;
        return true;
    default:
        return false;
    }
}

// Decides whether an allocation must fail. A matching non-zero hint fails without moving the
// countdown. A failAfter of 2 lets two allocations through, then fails the third and all later
// ones; a negative value never fails any.
bool failNow(std::uint32_t hint)
{
    if (memory.failHint != 0 && hint == memory.failHint)
        return true;
    if (memory.failAfter == 0)
        return true;
    if (memory.failAfter > 0)
        --memory.failAfter;
    return false;
}

// Hint and size are logged even when the allocation fails. Zero bytes become one, so a null result
// can only mean failure.
void* recordAllocate(std::size_t size, std::uint32_t hint)
{
    memory.hints.push_back(hint);
    memory.largest = std::max(memory.largest, size);
    if (failNow(hint))
        return nullptr;
    void* block = std::malloc(size ? size : 1);
    if (block)
        ++memory.live;
    return block;
}

void recordFree(void* block)
{
    // Freeing null is allowed and must not lower the count of live blocks.
    if (block)
        --memory.live;
    std::free(block);
}

void* recordReallocate(void* block, std::size_t size, std::uint32_t hint)
{
    memory.hints.push_back(hint);
    memory.largest = std::max(memory.largest, size);
    // On a forced failure the old block stays valid and counted, as with realloc.
    if (failNow(hint))
        return nullptr;
    // At least one byte is requested, because a size of zero could free the block.
    void* grown = std::realloc(block, size ? size : 1);
    // Growing an existing block does not add one; only a null block makes this a new allocation.
    if (grown && !block)
        ++memory.live;
    return grown;
}

// No hint is passed in, so 0 is logged, and the failure by hint never applies here.
void* recordAllocateZeroed(std::size_t count, std::size_t size)
{
    memory.hints.push_back(0);
    // The division tests for overflow before multiplying; a product that does not fit is not
    // logged, and calloc returns null for it.
    if (count != 0 && size <= SIZE_MAX / count)
        memory.largest = std::max(memory.largest, count * size);
    if (failNow(0))
        return nullptr;
    void* block = std::calloc(count ? count : 1, size ? size : 1);
    if (block)
        ++memory.live;
    return block;
}

const RenderMemoryFuncs recordingFuncs{recordAllocate, recordFree, recordReallocate, recordAllocateZeroed};

}  // namespace

// Logs before checking for refusal, so the refused call can still be counted.
bool testRecordRasterCall(int slot, const Raster* raster, std::int32_t integer)
{
    device.rasterCalls.push_back({slot, raster, integer});
    return device.refusedStandard.count(slot) == 0;
}

// Expects a top raster: a sub-raster has no entry and gives null, as does a raster without pixels.
TestRasterPixels* testRasterStore(const Raster* top)
{
    auto found = device.rasterPixels.find(top);
    return found == device.rasterPixels.end() ? nullptr : &found->second;
}

std::size_t TestDevice::count(std::int32_t request) const
{
    return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), request));
}

std::size_t TestDevice::rasterCount(int slot) const
{
    return static_cast<std::size_t>(
        std::count_if(rasterCalls.begin(), rasterCalls.end(), [slot](const TestRasterCall& c) { return c.slot == slot; }));
}

TestDevice& testDevice()
{
    return device;
}

// Rebuilds the device in place, so its address stays the same while pixel stores, logs and
// refusals from an earlier test disappear. The modes are filled in before the driver is
// registered.
void testDeviceInstall()
{
    device.~TestDevice();
    new (&device) TestDevice();
    device.modes = {{640, 480, 32, 0, 60, 0x600}, {800, 600, 32, 1, 60, 0x600}, {1024, 768, 16, 1, 75, 0x200}};
    renderEngineSetDriver(&driver);
}

void testDeviceRemove()
{
    renderEngineSetDriver(nullptr);
}

bool TestMemory::sawHint(std::uint32_t hint) const
{
    return std::find(hints.begin(), hints.end(), hint) != hints.end();
}

TestMemory& testMemory()
{
    return memory;
}

const RenderMemoryFuncs* testMemoryFuncs()
{
    // The live count survives the reset: blocks from before may still be freed, and an unsigned
    // count restarted at zero would wrap around.
    std::size_t live = memory.live;
    memory = TestMemory{};
    memory.live = live;
    return &recordingFuncs;
}

// Works from whatever state the engine is in: stopping comes before closing, and the state is read
// again in between.
void testEngineShutdown()
{
    // Refusals left by a test could otherwise make the stop or close requests fail.
    device.refused.clear();
    if (renderEngine->state == renderEngineStarted)
        renderEngineStop();
    if (renderEngine->state == renderEngineOpened)
        renderEngineClose();
    renderEngineTerminate();
    ErrorRecord ignored;
    // Takes the pending error so that the next test does not find it.
    errorTake(&ignored);
}

// Brings up a fresh engine, after ending whatever an earlier test left running. Each step needs
// the one before it; the first failure returns early, leaving started_ unset here and the error
// record for the test to examine.
TestEngine::TestEngine(std::size_t arenaSize, bool (*attachPlugins)(), const RenderMemoryFuncs* memoryFuncs,
                       std::uint32_t flags)
{
    testEngineShutdown();
    testDeviceInstall();
    // Without functions from the caller, the recording allocator is used and its log is reset.
    if (!renderEngineInitialise(memoryFuncs ? memoryFuncs : testMemoryFuncs(), flags, arenaSize))
        return;
    // Plugins are attached between initialising and opening the engine.
    if (attachPlugins && !attachPlugins())
        return;
    // The window is just this object's address, a non-null value that the device stores.
    RenderEngineOpenParams params{this};
    if (!renderEngineOpen(&params))
        return;
    started_ = renderEngineStart();
    // An error posted on the way up is dropped, so the test starts with none pending.
    ErrorRecord ignored;
    errorTake(&ignored);
}

// Also correct after a constructor that returned early, since the shutdown follows the engine's
// state. The driver stays installed.
TestEngine::~TestEngine()
{
    testEngineShutdown();
}
