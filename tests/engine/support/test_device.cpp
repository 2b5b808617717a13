#include "test_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

TestDevice device;
TestMemory memory;

bool standardNothing(void*, void*, std::int32_t)
{
    return false;
}

bool systemRequest(std::int32_t request, void* out, void* in, std::int32_t integer);

const RenderDevice deviceRecord{1.0f, systemRequest, 0.0f, 1.0f, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr};

bool attach()
{
    device.attached = true;
    return !device.attachFails;
}

const RenderDriver driver{attach, &deviceRecord};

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
        fpuRestoreControlWord();
        device.started = false;
        return true;
    case renderRequestGetDevice:
        *static_cast<RenderDevice*>(out) = deviceRecord;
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
        if (device.started || integer < 0 || integer >= static_cast<std::int32_t>(device.modes.size()))
            return false;
        device.currentMode = integer;
        return true;
    case renderRequestCurrentVideoMode:
        *static_cast<std::int32_t*>(out) = device.currentMode;
        return true;
    case renderRequestStandardFunctions: {
        auto* slots = static_cast<RenderStandardFunc*>(out);
        for (std::int32_t i = 0; i < integer; ++i)
            slots[i] = standardNothing;
        return true;
    }
    case renderRequestSubSystemCount:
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
    default:
        return false;
    }
}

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

void* recordAllocate(std::size_t size, std::uint32_t hint)
{
    memory.hints.push_back(hint);
    if (failNow(hint))
        return nullptr;
    void* block = std::malloc(size ? size : 1);
    if (block)
        ++memory.live;
    return block;
}

void recordFree(void* block)
{
    if (block)
        --memory.live;
    std::free(block);
}

void* recordReallocate(void* block, std::size_t size, std::uint32_t hint)
{
    memory.hints.push_back(hint);
    if (failNow(hint))
        return nullptr;
    void* grown = std::realloc(block, size ? size : 1);
    if (grown && !block)
        ++memory.live;
    return grown;
}

void* recordAllocateZeroed(std::size_t count, std::size_t size)
{
    memory.hints.push_back(0);
    if (failNow(0))
        return nullptr;
    void* block = std::calloc(count ? count : 1, size ? size : 1);
    if (block)
        ++memory.live;
    return block;
}

const RenderMemoryFuncs recordingFuncs{recordAllocate, recordFree, recordReallocate, recordAllocateZeroed};

}  // namespace

std::size_t TestDevice::count(std::int32_t request) const
{
    return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), request));
}

TestDevice& testDevice()
{
    return device;
}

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
    std::size_t live = memory.live;
    memory = TestMemory{};
    memory.live = live;
    return &recordingFuncs;
}

void testEngineShutdown()
{
    device.refused.clear();
    if (renderEngine->state == renderEngineStarted)
        renderEngineStop();
    if (renderEngine->state == renderEngineOpened)
        renderEngineClose();
    renderEngineTerminate();
    ErrorRecord ignored;
    errorTake(&ignored);
}

TestEngine::TestEngine(std::size_t arenaSize, bool (*attachPlugins)(), const RenderMemoryFuncs* memoryFuncs,
                       std::uint32_t flags)
{
    testEngineShutdown();
    testDeviceInstall();
    if (!renderEngineInitialise(memoryFuncs ? memoryFuncs : testMemoryFuncs(), flags, arenaSize))
        return;
    if (attachPlugins && !attachPlugins())
        return;
    RenderEngineOpenParams params{this};
    if (!renderEngineOpen(&params))
        return;
    started_ = renderEngineStart();
    ErrorRecord ignored;
    errorTake(&ignored);
}

TestEngine::~TestEngine()
{
    testEngineShutdown();
}
