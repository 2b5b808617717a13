/*
 * Runs the engine through its states: initialise, open, start, then stop, close and terminate in
 * reverse. renderEngine points at a static block until open, which copies it into an allocated
 * block with room for module data behind it; close copies the fields back and frees that block.
 * Driver requests go through renderEngineDeviceControl, which answers a few of them itself when
 * the driver does not. Each state change checks the current state first, and a step out of order
 * is refused.
 */
#include "engine/core/engine.h"

#include <cstring>

#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/modules.h"

namespace {

constexpr std::uint32_t hintInstance = 0x40000;

RenderEngine makeStaticBlock()
{
    RenderEngine block{};
    block.memoryFuncs = renderDefaultMemoryFuncs;
    block.freeListAllocFunc = freeListAlloc;
    block.freeListFreeFunc = freeListFree;
    stringFuncsInstall(&block.stringFuncs);
    return block;
}

RenderEngine staticBlock = makeStaticBlock();
const RenderDriver* installedDriver = nullptr;
std::int32_t openCount = 0;

// Used in place of the pooled functions when renderEngineSingleAllocation is set: each entry is
// its own allocation, and the list serves only to give the entry size.
void* singleAlloc(FreeList* list, std::uint32_t hint)
{
    return renderEngine->memoryFuncs.allocate(list->entrySize, hint);
}

FreeList* singleFree(FreeList* list, void* entry)
{
    renderEngine->memoryFuncs.free(entry);
    return list;
}

void fail(std::uint32_t code)
{
    errorPostCode(engineCoreModuleId, code);
}

bool request(std::int32_t number, void* out = nullptr, void* in = nullptr, std::int32_t integer = 0)
{
    return renderEngineDeviceControl(&renderEngine->device, number, out, in, integer);
}

void closeSystems()
{
    // Reverse of the order in which renderEngineInitialise opens them.
    pluginRegistryClose();
    freeListSystemClose();
}

// The dirty-frame list head is copied with the instance's fields: an empty
// list must point at the new head, a listed first and last root back at it.
void moveDirtyFrames(RenderEngine* to, const RenderEngine* from)
{
    EngineLink* head = &to->dirtyFrames;
    // A null next is a head that was never linked and is treated as an empty list too.
    if (!head->next || head->next == &from->dirtyFrames) {
        head->next = head->prev = head;
        return;
    }
    head->next->prev = head;
    head->prev->next = head;
}

// Back to the static block, carrying the allocated block's fields over.
void returnToStaticBlock(RenderEngine* block)
{
    renderEngine = &staticBlock;
    // Only the fixed fields are carried over; module data behind them ends with the block.
    std::memcpy(&staticBlock, block, sizeof(RenderEngine));
    moveDirtyFrames(&staticBlock, block);
    // The static block now holds the same memory functions that allocated the block, so it is
    // freed by the matching one.
    staticBlock.memoryFuncs.free(block);
}

}  // namespace

RenderEngine* renderEngine = &staticBlock;

PluginRegistry renderEngineRegistry{sizeof(RenderEngine), sizeof(RenderEngine), 0, nullptr, nullptr};

const RenderDriver* renderEngineGetDriver()
{
    return installedDriver;
}

void renderEngineSetDriver(const RenderDriver* driver)
{
    installedDriver = driver;
}

bool renderEngineInitialise(const RenderMemoryFuncs* memoryFuncs, std::uint32_t flags, std::size_t arenaSize)
{
    if (!renderEngine)
        renderEngine = &staticBlock;
    // Checked before anything is touched: a second initialise must not move
    // an open engine back onto the static block.
    if (renderEngine->state != renderEngineTerminated)
        return false;
    // A custom table must be complete; passing none selects the default functions.
    if (memoryFuncs && (!memoryFuncs->allocate || !memoryFuncs->free || !memoryFuncs->reallocate ||
                        !memoryFuncs->allocateZeroed))
        return false;
    renderEngine = &staticBlock;

    bool realFreeLists = !(flags & renderEngineSingleAllocation);
    staticBlock.freeListAllocFunc = realFreeLists ? freeListAlloc : singleAlloc;
    staticBlock.freeListFreeFunc = realFreeLists ? freeListFree : singleFree;
    staticBlock.resourceArenaSize = arenaSize;
    stringFuncsInstall(&staticBlock.stringFuncs);
    staticBlock.memoryFuncs = memoryFuncs ? *memoryFuncs : renderDefaultMemoryFuncs;
    if (!freeListSystemOpen(realFreeLists))
        return false;
    if (!pluginRegistryOpen()) {
        freeListSystemClose();
        return false;
    }
    if (!coreModulesRegister()) {
        closeSystems();
        return false;
    }
    // A driver is optional at this point, and so is its attach function, but renderEngineOpen
    // insists on a driver with a device.
    if (installedDriver && installedDriver->attach && !installedDriver->attach()) {
        closeSystems();
        return false;
    }
    // Set last, so a failed attempt leaves the state terminated and initialise can be called
    // again.
    staticBlock.state = renderEngineInitialised;
    return true;
}

bool renderEngineOpen(const RenderEngineOpenParams* params)
{
    if (!renderEngine)
        renderEngine = &staticBlock;
    if (renderEngine->state != renderEngineInitialised) {
        fail(errorWrongState);
        return false;
    }
    if (!params) {
        fail(errorNullArgument);
        return false;
    }
    if (!installedDriver || !installedDriver->device || !installedDriver->device->system) {
        fail(errorNoAnswer);
        return false;
    }
    // Goes into the static block first so that the copy below takes it along.
    staticBlock.device = *installedDriver->device;

    // The registry's size includes module data, so modules have to be registered before the engine
    // opens to get their space.
    std::size_t size = static_cast<std::size_t>(renderEngineRegistry.size);
    auto* block = static_cast<RenderEngine*>(staticBlock.memoryFuncs.allocate(size, hintInstance));
    if (!block) {
        renderEngine = &staticBlock;
        fail(errorOutOfMemory);
        return false;
    }
    std::memcpy(block, &staticBlock, sizeof(RenderEngine));
    moveDirtyFrames(block, &staticBlock);
    // Module data starts zeroed until the modules open.
    std::memset(reinterpret_cast<char*>(block) + sizeof(RenderEngine), 0, size - sizeof(RenderEngine));
    // Must come before the requests, which go to the device of the block renderEngine points at.
    renderEngine = block;

    request(renderRequestGetDevice, &block->device, &block->memoryFuncs);
    if (!request(renderRequestOpen, nullptr, const_cast<RenderEngineOpenParams*>(params))) {
        returnToStaticBlock(block);
        return false;
    }
    // Fills the table of driver functions that the camera code calls by slot.
    request(renderRequestStandardFunctions, block->standardFunctions, nullptr, renderStandardFunctionCount);
    ++openCount;
    block->state = renderEngineOpened;
    return true;
}

bool renderEngineStart()
{
    if (renderEngine->state != renderEngineOpened) {
        fail(errorWrongState);
        return false;
    }
    if (!request(renderRequestStart))
        return false;
    // Runs the open callbacks of the registered modules, now that the device is running; if one
    // fails, the device is stopped again.
    if (!pluginRegistryConstructObject(&renderEngineRegistry, renderEngine)) {
        request(renderRequestStop);
        return false;
    }
    imageSetGamma(renderEngine->device.gamma);
    request(renderRequestAfterStart);
    renderEngine->state = renderEngineStarted;
    return true;
}

bool renderEngineStop()
{
    if (renderEngine->state != renderEngineStarted) {
        fail(errorWrongState);
        return false;
    }
    request(renderRequestBeforeStop);
    // Modules close while the device still runs, mirroring the order in renderEngineStart.
    pluginRegistryDestructObject(&renderEngineRegistry, renderEngine);
    bool stopped = request(renderRequestStop);
    if (stopped)
        renderEngine->state = renderEngineOpened;
    return stopped;
}

bool renderEngineClose()
{
    if (renderEngine->state != renderEngineOpened) {
        fail(errorWrongState);
        return false;
    }
    if (!request(renderRequestClose))
        return false;
    returnToStaticBlock(renderEngine);
    --openCount;
    // The copy has just brought the opened state into the static block, so the state must be set
    // after it.
    staticBlock.state = renderEngineInitialised;
    return true;
}

bool renderEngineTerminate()
{
    // Refused while an engine is open, since its block still depends on these systems.
    if (openCount != 0)
        return false;
    closeSystems();
    staticBlock.state = renderEngineTerminated;
    return true;
}

std::int32_t renderEngineGetOpenCount()
{
    return openCount;
}

std::uint32_t renderEngineGetVersion()
{
    return renderEngineLibraryVersion;
}

std::int32_t renderEngineRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor openCallback,
                                        PluginDestructor closeCallback)
{
    return pluginRegistryAddPlugin(&renderEngineRegistry, size, pluginId, openCallback, closeCallback, nullptr);
}

std::int32_t renderEngineGetPluginOffset(std::uint32_t pluginId)
{
    return pluginRegistryGetPluginOffset(&renderEngineRegistry, pluginId);
}

// The static block has no module data behind it, so it gives null, as does an offset inside the
// fixed fields or past the registry's size.
void* renderEnginePluginData(std::int32_t offset)
{
    if (renderEngine == &staticBlock || offset < static_cast<std::int32_t>(sizeof(RenderEngine)) ||
        offset >= renderEngineRegistry.size)
        return nullptr;
    return reinterpret_cast<char*>(renderEngine) + offset;
}

// The driver is asked first, and the switch is reached only if it is absent or declines.
// Sub-system 0 then exists by default: a count request gives 1 and info for index 0 succeeds,
// while index 1 falls through to errorNoAnswer.
bool renderEngineDeviceControl(RenderDevice* device, std::int32_t number, void* out, void* in, std::int32_t integer)
{
    if (device && device->system && device->system(number, out, in, integer))
        return true;
    // A driver without sub-systems: one, the rendering sub-system.
    switch (number) {
    case renderRequestSubSystemCount:
        if (out)
            *static_cast<std::int32_t*>(out) = 1;
        return true;
    case renderRequestSubSystemInfo:
        if (integer != 0 || !out)
            break;
        std::strcpy(static_cast<SubSystemInfo*>(out)->name, "Only rendering sub system");
        return true;
    case renderRequestCurrentSubSystem:
        if (out)
            *static_cast<std::int32_t*>(out) = 0;
        return true;
    case renderRequestSetSubSystem:
        if (integer != 0)
            break;
        return true;
    // These two are notifications, so a driver need not handle them.
    case renderRequestAfterStart:
    case renderRequestBeforeStop:
        return true;
    default:
        break;
    }
    fail(errorNoAnswer);
    return false;
}

std::int32_t renderEngineGetSubSystemCount()
{
    std::int32_t count = 0;
    return request(renderRequestSubSystemCount, &count) ? count : 1;
}

SubSystemInfo* renderEngineGetSubSystemInfo(SubSystemInfo* info, std::int32_t index)
{
    return request(renderRequestSubSystemInfo, info, nullptr, index) ? info : nullptr;
}

std::int32_t renderEngineGetCurrentSubSystem()
{
    std::int32_t index = -1;
    return request(renderRequestCurrentSubSystem, &index) ? index : -1;
}

bool renderEngineSetSubSystem(std::int32_t index)
{
    return request(renderRequestSetSubSystem, nullptr, nullptr, index);
}

// Video mode requests have no built-in answer, so without the driver's help this gives -1 and
// posts an error.
std::int32_t renderEngineGetVideoModeCount()
{
    std::int32_t count = -1;
    return request(renderRequestVideoModeCount, &count) ? count : -1;
}

VideoModeInfo* renderEngineGetVideoModeInfo(VideoModeInfo* info, std::int32_t index)
{
    return request(renderRequestVideoModeInfo, info, nullptr, index) ? info : nullptr;
}

std::int32_t renderEngineGetCurrentVideoMode()
{
    std::int32_t index = -1;
    return request(renderRequestCurrentVideoMode, &index) ? index : -1;
}

bool renderEngineSetVideoMode(std::int32_t index)
{
    return request(renderRequestSetVideoMode, nullptr, nullptr, index);
}

#if defined(__x86_64__) || defined(__i386__)

namespace {
std::uint16_t keptControlWord = 0;
bool controlWordKept = false;
}  // namespace

// Clears the x87 precision bits, which selects single precision, and sets the six exception mask
// bits; 0x037F becomes 0x007F. Only one earlier word is kept, so each call should be paired with a
// restore before the next.
void fpuSetSinglePrecision()
{
    std::uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    keptControlWord = word;
    controlWordKept = true;
    word = static_cast<std::uint16_t>((word & ~0x0300u) | 0x003Fu);
    asm volatile("fldcw %0" : : "m"(word));
}

void fpuRestoreControlWord()
{
    // Does nothing until a word has been saved, so a stray restore cannot load the initial 0.
    if (controlWordKept)
        asm volatile("fldcw %0" : : "m"(keptControlWord));
}

#else

// Other processors have no x87 control word, so callers need no platform checks of their own.
void fpuSetSinglePrecision() {}
void fpuRestoreControlWord() {}

#endif
