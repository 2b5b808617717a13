// The world library's attach: it registers its modules as engine plug-ins,
// hangs world data on cameras, atomics, clumps and lights through their
// registries, hooks their frame sync so that moving an object recomputes the
// world sectors it overlaps, and registers the stream extensions for bin
// meshes (0x50E), native data (0x510) and right-to-render (0x1F). The game
// calls it once, after the engine is initialised and before it is opened.
#pragma once

#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"

struct SceneWorld;
struct WorldSector;
struct Atomic;
struct Light;
struct Clump;
struct Material;
struct MaterialList;
struct ResourceEntry;
struct Stream;

constexpr std::uint32_t worldExtensionsPluginId = 0x509;
constexpr std::uint32_t nativeDataPluginId = 0x510;

// True when every registration succeeded; false at the first that failed.
bool worldPluginAttach();
// The extensions alone (part of worldPluginAttach).
bool worldPluginAttachExtensions();

// Engine plug-in 0x509: the free lists of tie records.
struct WorldExtensionsModuleData {
    FreeList* atomicTies;
    FreeList* lightTies;
    std::uint32_t clumpStamp;  // copied into each clump; 0 at open
};

// A link between an atomic or local light and one leaf it overlaps.
struct TieRecord {
    EngineLink sectorLink;  // in the leaf's atomic or light list
    void* object;           // the atomic or light
    EngineLink objectLink;  // in the object's list
    WorldSector* sector;
};

inline TieRecord* tieFromSectorLink(EngineLink* link)
{
    return reinterpret_cast<TieRecord*>(link);
}
TieRecord* tieFromObjectLink(EngineLink* link);

// Atomic, light and clump extensions.
struct AtomicWorldData {
    SceneWorld* world;
    FramedObjectSync savedSync;
    EngineLink worldLink;  // in the world's list of atomics
    Atomic* atomic;
};
struct LightWorldData {
    SceneWorld* world;
    FramedObjectSync savedSync;
};
struct ClumpWorldData {
    SceneWorld* world;
    std::uint32_t stamp;
};

AtomicWorldData* atomicWorldData(const Atomic* atomic);
LightWorldData* lightWorldData(const Light* light);
ClumpWorldData* clumpWorldData(const Clump* clump);

// Recompute an object's ties now (what the frame sync hooks do). Without a
// world, or for a global light, only the old ties go.
Atomic* atomicUpdateTies(Atomic* atomic);
Light* lightUpdateTies(Light* light);
// Unlinks a tie from both lists and frees it; the same for every tie of an
// object.
void tieRelease(TieRecord* tie, bool light);
void tiesReleaseAll(EngineLink* objectTies, bool lights);

// The native-data extension (0x510) of native geometries and of sectors of
// native worlds. Reading checks the chunk whole and hands it over as below;
// making device buffers from it, and writing instanced data back, are the
// pipelines' work, installed as hooks.
struct NativeMeshInstance {
    std::uint32_t firstVertex;
    std::uint32_t stride;
    std::uint32_t vertexCount;
    std::uint32_t indexCount;
    Material* material;  // from the index the chunk holds
    std::uint32_t vertexFormat;
    std::uint32_t primitiveType;
    std::uint32_t baseVertex;
    std::uint8_t flags[3];  // vertex alpha, pooled range, remapped
    const std::uint16_t* indices;  // indexCount, each below vertexCount
    const std::uint8_t* vertices;  // vertexCount x stride bytes
};
struct NativeData {
    std::uint16_t serial;
    std::uint16_t meshCount;
    const NativeMeshInstance* meshes;
};
struct NativeDataHooks {
    // Makes the owner's instanced data in the slot; false fails the read.
    bool (*instance)(void* owner, bool sector, const NativeData* data, ResourceEntry** slot);
    // The chunk body for the owner's instanced data (0 for none), and its
    // writer.
    std::int32_t (*size)(const void* owner, bool sector);
    Stream* (*write)(Stream* stream, const void* owner, bool sector);
};
void worldSetNativeDataHooks(const NativeDataHooks* hooks);

// The chunk's platform and layout.
constexpr std::uint32_t nativeDataPlatformD3D8 = 8;
constexpr std::uint32_t nativeMeshInstanceSize = 44;
