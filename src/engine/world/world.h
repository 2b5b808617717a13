// Worlds and their sector trees. A world holds a level's static geometry in
// a tree: plane sectors split space along one axis, leaf (atomic) sectors
// hold vertices and triangles. Cameras, atomics, clumps and lights are
// attached to a world; every atomic and local light is tied to the leaves
// its bounds overlap, and every camera keeps the leaves inside its frustum.
// Rendering walks a camera's visible leaves, drawing each one and then the
// atomics tied to it.
#pragma once

#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/plugin_registry.h"
#include "engine/world/material.h"
#include "engine/world/world_types.h"

struct Stream;
struct MeshHeader;
struct ResourceEntry;
struct Pipeline;
struct Atomic;
struct Clump;
struct Light;
struct Camera;
struct CameraFrustum;
struct CameraWorldData;

constexpr std::uint32_t worldModuleId = 0x507;
constexpr std::uint32_t sectorModuleId = 0x50A;
constexpr std::uint32_t worldCounterModuleId = 0x50B;

constexpr std::uint8_t worldObjectType = 7;
// Private flags.
constexpr std::uint8_t worldPrivateOneBlock = 0x01;  // read from a file: world and sectors in one block
// Format flags beyond the geometry's.
constexpr std::uint32_t worldSeparateBounds = 0x40000000;  // plane sectors carry left and right bounds

// Render order 2 draws the far side of every plane first.
constexpr std::int32_t worldRenderBackToFront = 2;

// Leaves and plane sectors share their first word: -1 for a leaf, else the
// byte offset of the split axis (0 x, 4 y, 8 z).
struct SectorNode {
    std::int32_t type;
};
constexpr std::int32_t sectorTypeLeaf = -1;

struct PlaneSector : SectorNode {
    float split;
    SectorNode* left;   // what lies below the left bound
    SectorNode* right;  // what lies above the right bound
    float leftBound;
    float rightBound;
};

// Sector normals: three signed bytes and a pad byte.
struct PackedNormal {
    std::int8_t x;
    std::int8_t y;
    std::int8_t z;
    std::int8_t pad;
};

struct WorldSector : SectorNode {
    GeometryTriangle* triangles;
    Vector3* positions;
    PackedNormal* normals;
    TexCoords* texCoords[maxTexCoordSets];
    ColourRGBA* prelit;
    ResourceEntry* instancedData;
    EngineLink atomicTies;
    EngineLink lightTies;
    BoundingBox treeBox;  // from the planes above it
    BoundingBox fileBox;  // as read
    MeshHeader* meshes;
    Pipeline* pipeline;   // null: the world's, else the default
    std::uint16_t materialBase;  // the sector's material indices are relative to it
    std::uint16_t vertexCount;
    std::uint16_t triangleCount;
    // Plug-in data follows.
};

struct SceneWorld;
using WorldSectorRenderCallback = WorldSector* (*)(WorldSector* sector);

struct SceneWorld {
    std::uint8_t type;  // 7
    std::uint8_t subtype;
    std::uint8_t flags;
    std::uint8_t privateFlags;
    std::uint32_t reserved;
    std::uint32_t formatFlags;
    std::int32_t renderOrder;
    MaterialList materials;
    SectorNode* root;
    std::int32_t texCoordSetCount;
    std::int32_t clumpCount;
    EngineLink* clumpCursor;
    EngineLink clumps;
    EngineLink localLights;   // kinds 128 and above
    EngineLink globalLights;  // kinds below 128
    Vector3 origin;           // the file's offset, negated
    BoundingBox box;
    WorldSectorRenderCallback sectorRender;
    Pipeline* pipeline;  // null: the default world-sector pipeline
    // Every atomic and camera attached, so that destroying the world can let
    // go of them.
    EngineLink atomics;
    EngineLink cameras;
    // Plug-in data follows.
};

extern PluginRegistry worldRegistry;
extern PluginRegistry sectorRegistry;

// The module keeps a record of every world: where it lies and how large
// its block is, so that a sector can be traced to its world.
struct WorldRecord {
    SceneWorld* world;
    std::size_t blockSize;
    EngineLink link;
};
struct WorldModuleData {
    FreeList* records;
    EngineLink worlds;
};
void* worldModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* worldModuleClose(void* instance, std::int32_t offset, std::int32_t size);
void* sectorModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* sectorModuleClose(void* instance, std::int32_t offset, std::int32_t size);
void* worldCounterModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* worldCounterModuleClose(void* instance, std::int32_t offset, std::int32_t size);

// An empty world whose root is one empty leaf with the box; null with the
// memory error.
SceneWorld* worldCreate(const BoundingBox* box);
// Lets go of whatever is still attached, then frees the world. True.
bool worldDestroy(SceneWorld* world);
// The body of a world chunk (type 11); null on failure.
SceneWorld* worldStreamRead(Stream* stream);
// The world a sector belongs to, or null.
SceneWorld* worldFromSector(const WorldSector* sector);

// Destroy / rebuild the bin meshes of every leaf. End fails (null) when a
// triangle names a vertex or a material that is not there.
SceneWorld* worldBeginEdit(SceneWorld* world);
SceneWorld* worldEndEdit(SceneWorld* world);

using WorldClumpCallback = Clump* (*)(Clump* clump, void* data);
using WorldMaterialCallback = Material* (*)(Material* material, void* data);
using WorldLightCallback = Light* (*)(Light* light, void* data);
using WorldSectorCallback = WorldSector* (*)(WorldSector* sector, void* data);
SceneWorld* worldVisitClumps(SceneWorld* world, WorldClumpCallback callback, void* data);
SceneWorld* worldVisitMaterials(SceneWorld* world, WorldMaterialCallback callback, void* data);
// Global lights first, then local ones.
SceneWorld* worldVisitLights(SceneWorld* world, WorldLightCallback callback, void* data);
// Leaves in tree order, left before right.
SceneWorld* worldVisitSectors(SceneWorld* world, WorldSectorCallback callback, void* data);

// Null restores the default.
SceneWorld* worldSetSectorRenderCallback(SceneWorld* world, WorldSectorRenderCallback callback);
// The default: a leaf with triangles runs its pipeline (or the world's, or
// the default); null when the pipeline fails.
WorldSector* worldSectorRender(WorldSector* sector);

// Renders the world through the engine's current camera; returns the world.
SceneWorld* worldRenderVisible(SceneWorld* world);

// The camera extension's work, for the camera object's hooks: beginning a
// render makes the camera's world current and advances the render frame;
// ending it clears the current world; after each frustum update the visible
// leaves are found again.
void worldCameraBeginRender(CameraWorldData* data);
void worldCameraEndRender(CameraWorldData* data);
// Appends the leaves inside the frustum (grown 50 at a time; a memory
// failure keeps those found so far). Nothing without a world.
void worldCameraFindVisibleSectors(CameraWorldData* data, const CameraFrustum* frustum);
// Draws the visible leaves and, once per render frame, every atomic tied to
// them that is flagged for rendering and inside the frustum.
SceneWorld* worldRenderSectors(SceneWorld* world, const CameraWorldData* data, const CameraFrustum* frustum);

SceneWorld* worldAttachCamera(SceneWorld* world, Camera* camera);
// Null when the camera was in no world.
SceneWorld* worldDetachCamera(SceneWorld* world, Camera* camera);
SceneWorld* cameraGetWorld(Camera* camera);
// An atomic in another world leaves it first.
SceneWorld* worldAttachAtomic(SceneWorld* world, Atomic* atomic);
SceneWorld* worldDetachAtomic(SceneWorld* world, Atomic* atomic);
SceneWorld* atomicGetWorld(const Atomic* atomic);
SceneWorld* worldAddClump(SceneWorld* world, Clump* clump);
// {2, 4} and null when the clump is in no world.
SceneWorld* worldDetachClump(SceneWorld* world, Clump* clump);
SceneWorld* clumpGetWorld(const Clump* clump);
SceneWorld* worldAttachLight(SceneWorld* world, Light* light);
SceneWorld* worldDetachLight(SceneWorld* world, Light* light);
SceneWorld* lightGetWorld(const Light* light);

std::int32_t worldRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                 PluginDestructor destructor, PluginCopy copy);
std::int32_t worldRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                       PluginStreamSize size);
std::int32_t worldGetPluginOffset(std::uint32_t pluginId);
std::int32_t sectorRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                  PluginDestructor destructor, PluginCopy copy);
std::int32_t sectorRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                        PluginStreamSize size);
std::int32_t sectorGetPluginOffset(std::uint32_t pluginId);

// Tree walks keep an explicit stack of this many entries: deeper trees are
// refused when read.
constexpr int worldMaxTreeDepth = 64;
// Gives every leaf sector the box of the planes above it, from the world's box
// down (reading a world does it once).
void worldComputeSectorBoxes(SceneWorld* world);
// Record sizes in the chunks.
constexpr std::uint32_t worldStructSize = 64;
constexpr std::uint32_t planeSectorStructSize = 24;
constexpr std::uint32_t atomicSectorStructSize = 44;
// Atomic sector chunks before this version store triangles material first.
constexpr std::uint32_t worldTriangleOrderVersion = 0x36002;
