// The engine instance and its life cycle: initialise, open, start, then stop,
// close, terminate. One instance per process, reached through renderEngine.
// Behind the instance's own fields lie the data blocks of every engine module
// and engine-level plug-in, each at the offset its registration returned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/memory.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/string_funcs.h"

struct Camera;
struct SceneWorld;
struct Im2DVertex;
struct NodeDefinition;
struct Raster;

// The driver's system function: answers numbered requests; true on success.
using RenderSystemFunc = bool (*)(std::int32_t request, void* out, void* in, std::int32_t integer);

// A driver standard function (camera begin update, raster create, ...).
using RenderStandardFunc = bool (*)(void* out, void* in, std::int32_t integer);

constexpr int renderStandardFunctionCount = 29;

// The device record, copied from the driver at open.
struct RenderDevice {
    float gamma;
    RenderSystemFunc system;
    float zNear;
    float zFar;
    bool (*renderStateSet)(std::int32_t state, void* value);
    bool (*renderStateGet)(std::int32_t state, void* out);
    bool (*im2dRenderLine)(Im2DVertex* vertices, std::int32_t count, std::int32_t index1, std::int32_t index2);
    bool (*im2dRenderTriangle)(Im2DVertex* vertices, std::int32_t count, std::int32_t index1, std::int32_t index2,
                               std::int32_t index3);
    bool (*im2dRenderPrimitive)(std::int32_t type, Im2DVertex* vertices, std::int32_t count);
    bool (*im2dRenderIndexedPrimitive)(std::int32_t type, Im2DVertex* vertices, std::int32_t count,
                                       std::uint16_t* indices, std::int32_t indexCount);
    // What the immediate-mode 3D module takes from the driver when it opens:
    // the node that draws, and the index buffer it shares (made at open,
    // released at close; without one, indexed draws come from the caller).
    NodeDefinition* (*im3dRenderNode)();
    bool (*sharedIndexBufferCreate)();
    void (*sharedIndexBufferRelease)();
    // Whether the driver keeps the raster compressed, which the material
    // effects cannot bump-map.
    bool (*rasterIsCompressed)(const Raster* raster);
};

// The system function's requests.
constexpr std::int32_t renderRequestOpen = 0;             // in: RenderEngineOpenParams
constexpr std::int32_t renderRequestClose = 1;
constexpr std::int32_t renderRequestStart = 2;
constexpr std::int32_t renderRequestStop = 3;
constexpr std::int32_t renderRequestGetDevice = 4;        // out: RenderDevice; in: RenderMemoryFuncs
constexpr std::int32_t renderRequestVideoModeCount = 5;   // out: int32
constexpr std::int32_t renderRequestVideoModeInfo = 6;    // out: VideoModeInfo; integer: index
constexpr std::int32_t renderRequestSetVideoMode = 7;     // integer: index
constexpr std::int32_t renderRequestFocus = 8;            // integer: gained
constexpr std::int32_t renderRequestCurrentVideoMode = 10;  // out: int32
constexpr std::int32_t renderRequestStandardFunctions = 11;  // out: slots; integer: slot count
constexpr std::int32_t renderRequestSubSystemCount = 13;  // out: int32
constexpr std::int32_t renderRequestSubSystemInfo = 14;   // out: SubSystemInfo; integer: index
constexpr std::int32_t renderRequestCurrentSubSystem = 15;  // out: int32
constexpr std::int32_t renderRequestSetSubSystem = 16;    // integer: index
constexpr std::int32_t renderRequestAfterStart = 17;
constexpr std::int32_t renderRequestBeforeStop = 18;
constexpr std::int32_t renderRequestMaxTextureSize = 19;  // out: int32
constexpr std::int32_t renderRequestDeviceId = 22;        // out: uint16, the device id dictionaries carry

struct RenderEngineOpenParams {
    void* window;  // the native window the driver renders into
};

struct SubSystemInfo {
    char name[80];
};

struct VideoModeInfo {
    std::int32_t width;
    std::int32_t height;
    std::int32_t depth;
    std::uint32_t flags;  // bit 0: exclusive full screen
    std::int32_t refreshRate;
    std::int32_t format;  // raster format code of the mode's pixels
};

// A circular list head (next, previous).
struct EngineLink {
    EngineLink* next;
    EngineLink* prev;
};

// Circular lists: a head is linked to itself when empty, and a removed link is
// left pointing at itself.
inline void engineLinkInit(EngineLink* link)
{
    link->next = link->prev = link;
}

inline void engineLinkInsertHead(EngineLink* head, EngineLink* link)
{
    link->next = head->next;
    link->prev = head;
    head->next->prev = link;
    head->next = link;
}

inline void engineLinkRemove(EngineLink* link)
{
    link->prev->next = link->next;
    link->next->prev = link->prev;
    engineLinkInit(link);
}

constexpr std::int32_t renderEngineTerminated = 0;
constexpr std::int32_t renderEngineInitialised = 1;
constexpr std::int32_t renderEngineOpened = 2;
constexpr std::int32_t renderEngineStarted = 3;

struct RenderEngine {
    Camera* currentCamera;     // between begin and end update
    SceneWorld* currentWorld;  // set by the world renderer
    std::uint16_t renderFrame; // counts world renders
    RenderDevice device;
    RenderStandardFunc standardFunctions[renderStandardFunctionCount];
    EngineLink dirtyFrames;    // root frames whose hierarchy needs synchronising
    RenderStringFuncs stringFuncs;
    RenderMemoryFuncs memoryFuncs;
    void* (*freeListAllocFunc)(FreeList* list, std::uint32_t hint);
    FreeList* (*freeListFreeFunc)(FreeList* list, void* entry);
    std::int32_t state;
    std::size_t resourceArenaSize;
    // The data of every module and engine-level plug-in follows in the
    // allocated instance.
};

// The instance: the static block (engine fields only) from initialise until
// open and again from close on; the allocated block in between.
extern RenderEngine* renderEngine;

// The engine registry: module and engine-level plug-in data in the instance.
extern PluginRegistry renderEngineRegistry;

// The driver seam. A driver is installed before initialise: attach registers
// its plug-ins at initialise; the device record carries the system function
// that answers the numbered requests. Null removes it. Without a driver,
// initialise works and open fails with {1, 24}.
struct RenderDriver {
    bool (*attach)();
    const RenderDevice* device;
    // The driver's extension on lights, which the world library's attach
    // registers last; null for none.
    bool (*attachLights)();
};
void renderEngineSetDriver(const RenderDriver* driver);
// The installed driver, or null.
const RenderDriver* renderEngineGetDriver();

// Life cycle; each returns true on success.
bool renderEngineInitialise(const RenderMemoryFuncs* memoryFuncs, std::uint32_t flags, std::size_t arenaSize);
bool renderEngineOpen(const RenderEngineOpenParams* params);
bool renderEngineStart();
bool renderEngineStop();
bool renderEngineClose();
bool renderEngineTerminate();

// Initialise flag bit 0: every free-list entry allocated singly.
constexpr std::uint32_t renderEngineSingleAllocation = 1;

std::int32_t renderEngineGetOpenCount();

// The library version writers stamp into chunk headers.
constexpr std::uint32_t renderEngineLibraryVersion = 0x37002;
std::uint32_t renderEngineGetVersion();
inline std::uint32_t engineLibraryVersion()
{
    return renderEngineGetVersion();
}

// An engine-level plug-in: data in the instance, open at start, close at stop.
// Returns the data offset, or a negative value.
std::int32_t renderEngineRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor openCallback,
                                        PluginDestructor closeCallback);
// The data offset, or -1 when the id is not registered.
std::int32_t renderEngineGetPluginOffset(std::uint32_t pluginId);

// The data block at a registered offset of the allocated instance; null while
// the instance is the static block or for a negative offset.
void* renderEnginePluginData(std::int32_t offset);

// The driver's answer; for a driver without sub-systems the engine answers
// 13 to 18 itself; anything else unanswered posts {1, 24}.
bool renderEngineDeviceControl(RenderDevice* device, std::int32_t request, void* out, void* in,
                               std::int32_t integer);

std::int32_t renderEngineGetSubSystemCount();
SubSystemInfo* renderEngineGetSubSystemInfo(SubSystemInfo* info, std::int32_t index);
std::int32_t renderEngineGetCurrentSubSystem();
bool renderEngineSetSubSystem(std::int32_t index);
std::int32_t renderEngineGetVideoModeCount();
VideoModeInfo* renderEngineGetVideoModeInfo(VideoModeInfo* info, std::int32_t index);
std::int32_t renderEngineGetCurrentVideoMode();
bool renderEngineSetVideoMode(std::int32_t index);

// x87 control word: 24-bit precision with every exception masked, and back.
// The driver calls them on requests 17 and 3.
void fpuSetSinglePrecision();
void fpuRestoreControlWord();
