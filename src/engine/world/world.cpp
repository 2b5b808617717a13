/*
 * Makes, reads, edits, draws and destroys scene worlds, whose sector trees end in leaves that hold
 * the triangles. A world either comes from worldCreate with its leaf in a separate block, or from
 * worldStreamRead with sectors and arrays carved out of one block, and the destroy path follows
 * that difference. Both end in worldEndEdit, which builds the leaf meshes. Clumps, atomics, lights
 * and cameras hang on lists in the world and also record their world, so attaching and detaching
 * must change both sides. Drawing first collects a camera's visible leaves, then walks that array.
 */
#include "engine/world/world.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "engine/core/error.h"
#include "engine/core/resource_arena.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/chunk_read.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/rights.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_camera.h"
#include "engine/world/world_pipeline.h"

namespace {

constexpr std::uint32_t hintWorld = 0x3000B;
constexpr std::uint32_t hintRecords = 0x40507;
constexpr std::uint32_t hintVisible = 0x1030507;
constexpr std::uint32_t hintKeys = 0x10507;
constexpr std::uint32_t recordsPerBlock = 16;
constexpr std::int32_t visibleGrowth = 50;
constexpr std::uint32_t errorModuleWorld = 2;
constexpr std::uint32_t errorClumpNotInWorld = 4;

std::int32_t moduleOffset = -1;
std::int32_t sectorOpens = 0;
std::int32_t counterOpens = 0;

WorldModuleData* moduleData()
{
    return static_cast<WorldModuleData*>(renderEnginePluginData(moduleOffset));
}

void outOfMemory()
{
    errorPostCode(worldModuleId, errorOutOfMemory);
}




// Steps back from an embedded link to its object by the member's offset: a link at 1040 that lies
// 40 bytes in gives 1000. Never pass a list head, which lies in no such object.
template <typename T>
T* fromLink(EngineLink* link, std::size_t offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(link) - offset);
}

Clump* clumpFromWorldLink(EngineLink* link)
{
    return fromLink<Clump>(link, offsetof(Clump, worldLink));
}

Atomic* atomicFromClumpLink(EngineLink* link)
{
    return fromLink<Atomic>(link, offsetof(Atomic, clumpLink));
}

bool isLeaf(const SectorNode* node)
{
    return node->type == sectorTypeLeaf;
}

WorldSector* asLeaf(SectorNode* node)
{
    return static_cast<WorldSector*>(node);
}

PlaneSector* asPlane(SectorNode* node)
{
    return static_cast<PlaneSector*>(node);
}

// Clears only the WorldSector part; plug-in data behind it is left to the plug-in constructors. An
// empty tie list is a head pointing to itself, so both heads must be set after the memset, or the
// loops in leafRelease would follow a null link.
void leafInitialise(WorldSector* leaf)
{
    std::memset(static_cast<void*>(leaf), 0, sizeof(WorldSector));
    leaf->type = sectorTypeLeaf;
    engineLinkInit(&leaf->atomicTies);
    engineLinkInit(&leaf->lightTies);
}

// What a leaf holds beyond its block: meshes, instanced data, ties, plug-in
// data.
void leafRelease(WorldSector* leaf)
{
    meshHeaderDestroy(leaf->meshes);
    leaf->meshes = nullptr;
    if (leaf->instancedData)
        resourceEntryRelease(leaf->instancedData);
    leaf->instancedData = nullptr;
    // tieRelease must unlink the tie, since the loop takes the first one until the head points to
    // itself. The flag is false for atomic ties and true for light ties.
    while (leaf->atomicTies.next != &leaf->atomicTies)
        tieRelease(tieFromSectorLink(leaf->atomicTies.next), false);
    while (leaf->lightTies.next != &leaf->lightTies)
        tieRelease(tieFromSectorLink(leaf->lightTies.next), true);
    pluginRegistryDestructObject(&sectorRegistry, leaf);
}

// Leaves and planes below the node, children before parents; the blocks are
// freed unless they lie in the world's own block.
void destroySubtree(SectorNode* node, bool ownBlock)
{
    if (!node)
        return;
    // Post-order with an explicit stack: a plane stays on it while its
    // children are done.
    struct Frame {
        SectorNode* node;
        int visited;
    };
    Frame frames[worldMaxTreeDepth + 2];
    int top = 0;
    frames[top++] = Frame{node, 0};
    while (top > 0) {
        Frame& f = frames[top - 1];
        if (isLeaf(f.node)) {
            leafRelease(asLeaf(f.node));
            if (!ownBlock)
                engineFree(f.node);
            --top;
            continue;
        }
        PlaneSector* plane = asPlane(f.node);
        // The visit count picks the child: 0 goes left, 1 goes right, 2 means both subtrees are
        // done and the plane itself may be freed. A null child is counted and passed over.
        SectorNode* next = f.visited == 0 ? plane->left : f.visited == 1 ? plane->right : nullptr;
        if (f.visited < 2) {
            ++f.visited;
            if (next && top < worldMaxTreeDepth + 2)
                frames[top++] = Frame{next, 0};
            continue;
        }
        if (!ownBlock)
            engineFree(plane);
        --top;
    }
}

WorldRecord* findRecord(const SceneWorld* world)
{
    WorldModuleData* data = moduleData();
    if (!data)
        return nullptr;
    for (EngineLink* l = data->worlds.next; l != &data->worlds; l = l->next) {
        WorldRecord* r = fromLink<WorldRecord>(l, offsetof(WorldRecord, link));
        if (r->world == world)
            return r;
    }
    return nullptr;
}

// Enters the world in the module's list, which worldFromSector searches. blockSize bounds the
// address range of a one-block world, so it must be the size of the whole allocation.
bool addRecord(SceneWorld* world, std::size_t blockSize)
{
    WorldModuleData* data = moduleData();
    auto* r = data ? static_cast<WorldRecord*>(renderEngine->freeListAllocFunc(data->records, hintRecords)) : nullptr;
    if (!r) {
        outOfMemory();
        return false;
    }
    r->world = world;
    r->blockSize = blockSize;
    engineLinkInsertHead(&data->worlds, &r->link);
    return true;
}

void removeRecord(SceneWorld* world)
{
    if (WorldRecord* r = findRecord(world)) {
        engineLinkRemove(&r->link);
        renderEngine->freeListFreeFunc(moduleData()->records, r);
    }
}

// Lets go of everything attached, frees the sectors, then the world.
void destroyWorld(SceneWorld* world, bool constructed)
{
    // Each detach unlinks the object, which ends these loops. Clumps go first because detaching
    // one also detaches its atomics, lights and cameras; the later loops take what was attached
    // singly. The leaves still exist at this point, so ties to them can be released.
    while (world->clumps.next != &world->clumps)
        worldDetachClump(world, clumpFromWorldLink(world->clumps.next));
    while (world->globalLights.next != &world->globalLights)
        worldDetachLight(world, lightFromWorldLink(world->globalLights.next));
    while (world->localLights.next != &world->localLights)
        worldDetachLight(world, lightFromWorldLink(world->localLights.next));
    while (world->atomics.next != &world->atomics)
        worldDetachAtomic(world, fromLink<AtomicWorldData>(world->atomics.next, offsetof(AtomicWorldData, worldLink))->atomic);
    while (world->cameras.next != &world->cameras)
        worldDetachCamera(world, fromLink<CameraWorldData>(world->cameras.next, offsetof(CameraWorldData, worldLink))->camera);
    if (renderEngine->currentWorld == world)
        renderEngine->currentWorld = nullptr;
    removeRecord(world);
    // The leaves of a one-block world are released but not freed, since their memory goes with the
    // engineFree of the world below.
    destroySubtree(world->root, world->privateFlags & worldPrivateOneBlock);
    world->root = nullptr;
    materialListDeinitialise(&world->materials);
    // False when the world's plug-in constructors have not succeeded; their destructors then must
    // not run.
    if (constructed)
        pluginRegistryDestructObject(&worldRegistry, world);
    engineFree(world);
}

// The list heads point to themselves, meaning empty, and the clump cursor rests on the clump head,
// meaning no visit is running. The root stays null until the sectors are ready, so destroyWorld
// also works on a half-made world.
SceneWorld* worldInitialise(SceneWorld* world)
{
    std::memset(static_cast<void*>(world), 0, sizeof(SceneWorld));
    world->type = worldObjectType;
    world->renderOrder = worldRenderBackToFront;
    materialListInitialise(&world->materials);
    engineLinkInit(&world->clumps);
    world->clumpCursor = &world->clumps;
    engineLinkInit(&world->localLights);
    engineLinkInit(&world->globalLights);
    engineLinkInit(&world->atomics);
    engineLinkInit(&world->cameras);
    world->sectorRender = worldSectorRender;
    return world;
}

// Each leaf's box from the planes above it.
void computeTreeBoxes(SceneWorld* world)
{
    struct Item {
        SectorNode* node;
        BoundingBox box;
    };
    Item stack[worldMaxTreeDepth + 1];
    int top = 0;
    Item current{world->root, world->box};
    // Walks down the left side, putting right children aside with their narrowed boxes. With x
    // from 0 to 10, leftBound 6 and rightBound 4, the left child gets 0 to 6 and the right 4 to
    // 10, so the two may overlap. The right box is copied before the left bound is applied, or it
    // would be cut on both sides.
    for (;;) {
        while (current.node && !isLeaf(current.node)) {
            PlaneSector* plane = asPlane(current.node);
            Item right{plane->right, current.box};
            vectorComponent(right.box.min, plane->type) = plane->rightBound;
            if (top < worldMaxTreeDepth + 1)
                stack[top++] = right;
            vectorComponent(current.box.max, plane->type) = plane->leftBound;
            current.node = plane->left;
        }
        if (current.node)
            asLeaf(current.node)->treeBox = current.box;
        if (top == 0)
            break;
        current = stack[--top];
    }
}

// Reads a world chunk's sectors into the world's block.
class WorldReader {
public:
    // records and arrays are two cursors into the world's block, each with its own end. The four
    // counts are allowances from the world's struct; sectors draw them down, and one that asks for
    // more than is left fails the read.
    WorldReader(Stream* stream, SceneWorld* world, std::uint8_t* records, std::uint8_t* recordsEnd,
                std::uint8_t* arrays, std::uint8_t* arraysEnd, std::int32_t planes, std::int32_t leaves,
                std::uint64_t vertices, std::uint64_t triangles)
        : stream_(stream), world_(world), records_(records), recordsEnd_(recordsEnd), arrays_(arrays),
          arraysEnd_(arraysEnd), planesLeft_(planes), leavesLeft_(leaves), verticesLeft_(vertices),
          trianglesLeft_(triangles)
    {
    }

    // The node of a plane (10) or atomic (9) sector chunk, or null with the
    // error posted and nothing of it left behind.
    SectorNode* read(bool leaf, int depth)
    {
        std::uint32_t length, version;
        if (!chunkFind(stream_, leaf ? chunkAtomicSector : chunkPlaneSector, &length, &version))
            return nullptr;
        return leaf ? readLeaf(version) : readPlane(depth);
    }

private:
    bool native() const { return world_->formatFlags & geometryNative; }

    // Hands out the next bytes of the record area, or null with the cursor unmoved when too few
    // are left. Carved memory is not freed singly; it goes with the world's block.
    template <typename T>
    T* carveRecord(std::size_t size)
    {
        if (static_cast<std::size_t>(recordsEnd_ - records_) < size)
            return nullptr;
        void* at = records_;
        records_ += size;
        return static_cast<T*>(at);
    }

    template <typename T>
    T* carveArray(std::uint64_t count, std::size_t each)
    {
        std::uint64_t bytes = count * each;
        if (static_cast<std::uint64_t>(arraysEnd_ - arrays_) < bytes)
            return nullptr;
        void* at = arrays_;
        arrays_ += bytes;
        return static_cast<T*>(at);
    }

    SectorNode* failed()
    {
        chunkReadFailed();
        return nullptr;
    }

    SectorNode* readPlane(int depth)
    {
        std::uint8_t record[planeSectorStructSize];
        if (!chunkReadStructRecord(stream_, record, sizeof record))
            return nullptr;
        std::int32_t axis = readLEInt32(record);
        // The axis is checked because vectorComponent later uses it to pick a component. The depth
        // limit keeps the fixed stacks of the tree walks large enough, and planesLeft_ holds the
        // tree to the number of planes the record area was sized for.
        if (depth >= worldMaxTreeDepth || planesLeft_ <= 0 || (axis != 0 && axis != 4 && axis != 8))
            return failed();
        auto* plane = carveRecord<PlaneSector>(sizeof(PlaneSector));
        if (!plane)
            return failed();
        --planesLeft_;
        plane->type = axis;
        plane->split = readLEFloat(record + 4);
        plane->left = plane->right = nullptr;
        // With the flag each side has its own bound, so the sides may overlap or leave a gap;
        // without it they meet at the split.
        if (world_->formatFlags & worldSeparateBounds) {
            plane->leftBound = readLEFloat(record + 16);
            plane->rightBound = readLEFloat(record + 20);
        } else {
            plane->leftBound = plane->rightBound = plane->split;
        }
        bool leftLeaf = readLE32(record + 8) != 0;
        bool rightLeaf = readLE32(record + 12) != 0;
        // Left comes before right in the stream, so the order of these reads is fixed. The plane
        // gets its children only once both are complete. If the right one fails, the finished left
        // subtree is released here, as nothing else points to it yet; its memory stays part of the
        // world's block.
        SectorNode* left = read(leftLeaf, depth + 1);
        if (!left)
            return nullptr;
        SectorNode* right = read(rightLeaf, depth + 1);
        if (!right) {
            destroySubtree(left, true);
            return nullptr;
        }
        plane->left = left;
        plane->right = right;
        return plane;
    }

    SectorNode* readLeaf(std::uint32_t chunkVersion)
    {
        std::uint8_t record[atomicSectorStructSize];
        if (!chunkReadStructRecord(stream_, record, sizeof record))
            return nullptr;
        std::uint32_t base = readLE32(record);
        std::uint32_t triangles = readLE32(record + 4);
        std::uint32_t vertices = readLE32(record + 8);
        // The base and both counts are stored in 16 bits, so larger values are refused rather than
        // cut. The allowances add up over the leaves: of 100 vertices, a first leaf of 60 leaves
        // 40, and a second leaf of 50 fails.
        if (leavesLeft_ <= 0 || base > 0xFFFF || triangles > 0xFFFF || vertices > 0xFFFF ||
            vertices > verticesLeft_ || triangles > trianglesLeft_)
            return failed();
        auto* leaf = carveRecord<WorldSector>(static_cast<std::size_t>(sectorRegistry.size));
        if (!leaf)
            return failed();
        --leavesLeft_;
        verticesLeft_ -= vertices;
        trianglesLeft_ -= triangles;
        leafInitialise(leaf);
        leaf->materialBase = static_cast<std::uint16_t>(base);
        leaf->triangleCount = static_cast<std::uint16_t>(triangles);
        leaf->vertexCount = static_cast<std::uint16_t>(vertices);
        leaf->fileBox.min = Vector3{readLEFloat(record + 12), readLEFloat(record + 16), readLEFloat(record + 20)};
        leaf->fileBox.max = Vector3{readLEFloat(record + 24), readLEFloat(record + 28), readLEFloat(record + 32)};
        leaf->treeBox = leaf->fileBox;
        // Until its plug-ins are constructed the leaf holds nothing outside the world's block, so
        // a failure here needs no release. After that, a failed extension read has to go through
        // leafRelease.
        if (!native() && !readArrays(leaf, chunkVersion))
            return failed();
        if (!pluginRegistryConstructObject(&sectorRegistry, leaf))
            return failed();
        if (!rightsReadExtensions(&sectorRegistry, &sectorRightsCapture, stream_, leaf)) {
            leafRelease(leaf);
            return failed();
        }
        return leaf;
    }

    // Reads straight into carved memory in stream order: positions, normals, prelight colours,
    // texture coordinate sets, triangles. Another order would misread what follows. Without
    // vertices the vertex arrays stay null, and a leaf that still has triangles fails the vertex
    // check.
    bool readArrays(WorldSector* leaf, std::uint32_t chunkVersion)
    {
        std::uint64_t v = leaf->vertexCount;
        std::uint32_t flags = world_->formatFlags;
        if (v > 0) {
            leaf->positions = carveArray<Vector3>(v, sizeof(Vector3));
            if (!leaf->positions || !streamReadInt32s(stream_, leaf->positions, v * sizeof(Vector3)))
                return false;
            if (flags & geometryNormals) {
                leaf->normals = carveArray<PackedNormal>(v, sizeof(PackedNormal));
                if (!leaf->normals || streamReadBytes(stream_, leaf->normals, v * 4) != v * 4)
                    return false;
            }
            if (flags & geometryPrelit) {
                leaf->prelit = carveArray<ColourRGBA>(v, sizeof(ColourRGBA));
                if (!leaf->prelit || streamReadBytes(stream_, leaf->prelit, v * 4) != v * 4)
                    return false;
            }
            for (std::int32_t i = 0; i < world_->texCoordSetCount; ++i) {
                leaf->texCoords[i] = carveArray<TexCoords>(v, sizeof(TexCoords));
                if (!leaf->texCoords[i] || !streamReadInt32s(stream_, leaf->texCoords[i], v * sizeof(TexCoords)))
                    return false;
            }
        }
        if (leaf->triangleCount > 0) {
            leaf->triangles = carveArray<GeometryTriangle>(leaf->triangleCount, sizeof(GeometryTriangle));
            std::size_t bytes = sizeof(GeometryTriangle) * leaf->triangleCount;
            auto* raw = reinterpret_cast<std::uint8_t*>(leaf->triangles);
            if (!leaf->triangles || streamReadBytes(stream_, raw, bytes) != bytes)
                return false;
            bool materialFirst = chunkVersion < worldTriangleOrderVersion;
            for (std::uint32_t i = 0; i < leaf->triangleCount; ++i) {
                // Decodes in place: the four words are copied out before the same 8 bytes are
                // overwritten. Words 2, 0, 1, 5 give material 2 and vertices 0, 1, 5 when the
                // material comes first, and vertices 2, 0, 1 with material 5 otherwise.
                const std::uint8_t* p = raw + 8 * i;
                std::uint16_t w[4] = {readLE16(p), readLE16(p + 2), readLE16(p + 4), readLE16(p + 6)};
                GeometryTriangle t = materialFirst ? GeometryTriangle{{w[1], w[2], w[3]}, w[0]}
                                                   : GeometryTriangle{{w[0], w[1], w[2]}, w[3]};
                for (std::uint16_t vertex : t.vertex)
                    if (vertex >= leaf->vertexCount)
                        return false;
                // A triangle's material is relative to the leaf's base: with 5 materials and base
                // 3, index 1 is slot 4 and passes, index 2 would be slot 5 and fails. The material
                // list must therefore be read before the sectors.
                if (leaf->materialBase + static_cast<std::int32_t>(t.material) >= world_->materials.count)
                    return false;
                leaf->triangles[i] = t;
            }
        }
        return true;
    }

    Stream* stream_;
    SceneWorld* world_;
    std::uint8_t* records_;
    std::uint8_t* recordsEnd_;
    std::uint8_t* arrays_;
    std::uint8_t* arraysEnd_;
    std::int32_t planesLeft_;
    std::int32_t leavesLeft_;
    std::uint64_t verticesLeft_;
    std::uint64_t trianglesLeft_;
};

// The bin meshes of one leaf from its triangles.
MeshHeader* buildLeafMeshes(SceneWorld* world, WorldSector* leaf)
{
    // A leaf with nothing to draw gets the shared empty header, because worldEndEdit takes null
    // for a failure.
    if (!leaf->triangles || leaf->triangleCount == 0 || world->materials.count == 0)
        return &meshHeaderEmpty;
    std::uint32_t n = leaf->triangleCount;
    // Checked before anything is allocated, so the early returns have nothing to free. The steps
    // below rely on it: t.material indexes keyOf directly, and one outside the window would write
    // past its end.
    for (std::uint32_t i = 0; i < n; ++i) {
        const GeometryTriangle& t = leaf->triangles[i];
        for (std::uint16_t v : t.vertex)
            if (v >= leaf->vertexCount) {
                errorPostCode(worldModuleId, errorBadValue);
                return nullptr;
            }
        if (leaf->materialBase + static_cast<std::int32_t>(t.material) >= world->materials.count) {
            errorPostCode(worldModuleId, errorBadValue);
            return nullptr;
        }
    }
    // Materials in order of first use, by index within the leaf's window.
    std::size_t window = static_cast<std::size_t>(world->materials.count - leaf->materialBase);
    // keyOf maps a material's index in the window to its position in used, -1 while unseen.
    // Triangle materials 4, 2, 4 give keyOf[4] = 0 and keyOf[2] = 1, with used holding 4, 2. The
    // other arrays have n entries because a leaf cannot use more materials than it has triangles.
    auto* keyOf = static_cast<std::int32_t*>(engineAlloc(sizeof(std::int32_t) * window, hintKeys));
    auto* used = static_cast<std::uint16_t*>(engineAlloc(sizeof(std::uint16_t) * n, hintKeys));
    auto* materials = static_cast<Material**>(engineAlloc(sizeof(Material*) * n, hintKeys));
    auto* keys = static_cast<std::uint16_t(*)[4]>(engineAlloc(sizeof(std::uint16_t[4]) * n, 0x10006));
    MeshHeader* header = nullptr;
    MeshBuilder* builder = nullptr;
    std::uint32_t usedCount = 0;
    if (!keyOf || !used || !materials || !keys) {
        outOfMemory();
    } else {
        std::fill(keyOf, keyOf + window, -1);
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint16_t m = leaf->triangles[i].material;
            if (keyOf[m] < 0) {
                keyOf[m] = static_cast<std::int32_t>(usedCount);
                used[usedCount] = m;
                materials[usedCount++] = world->materials.materials[leaf->materialBase + m];
            }
        }
        // used, materials and keys run in parallel, so keyOf gives the index into each. If the
        // keys or the builder cannot be made, header stays null and control still reaches the
        // frees below.
        if (meshMaterialKeys(used, materials, usedCount, keys) && (builder = meshBuilderCreate(n))) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const GeometryTriangle& t = leaf->triangles[i];
                const std::uint16_t* k = keys[keyOf[t.material]];
                meshBuilderAddTriangle(builder, materials[keyOf[t.material]], t.vertex[0], t.vertex[1], t.vertex[2],
                                       k[0], k[1], k[2], k[3]);
            }
            header = meshBuild(builder, (world->formatFlags & geometryTriangleStrips) != 0);
        }
    }
    meshBuilderDestroy(builder);
    engineFree(keyOf);
    engineFree(used);
    engineFree(materials);
    engineFree(keys);
    return header;
}

// Grows the visible array 50 entries at a time; without memory the leaves
// found so far stay.
void appendVisible(CameraWorldData* data, WorldSector* leaf)
{
    // With count and capacity both 0 the first leaf allocates 50 slots, and the 51st leaf grows
    // the array to 100. The capacity test keeps the addition from overflowing. The new block is
    // checked before data changes, so a failure leaves the old array in use.
    if (data->count == data->capacity) {
        if (data->capacity > 0x7FFFFFFF - visibleGrowth)
            return;
        std::int32_t grown = data->capacity + visibleGrowth;
        std::size_t bytes = sizeof(WorldSector*) * static_cast<std::size_t>(grown);
        void* block = data->visible ? engineRealloc(data->visible, bytes, hintVisible) : engineAlloc(bytes, hintVisible);
        if (!block) {
            outOfMemory();
            return;
        }
        data->visible = static_cast<WorldSector**>(block);
        data->capacity = grown;
    }
    data->visible[data->count++] = leaf;
}

EngineLink* globalLightsOf(SceneWorld* world)
{
    return &world->globalLights;
}

}  // namespace

PluginRegistry worldRegistry{sizeof(SceneWorld), sizeof(SceneWorld), 0, nullptr, nullptr};
PluginRegistry sectorRegistry{sizeof(WorldSector), sizeof(WorldSector), 0, nullptr, nullptr};

void* worldModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<WorldModuleData*>(renderEnginePluginData(offset));
    if (!data)
        return nullptr;
    data->records = freeListCreate(sizeof(WorldRecord), recordsPerBlock, alignof(WorldRecord), 1, hintRecords);
    if (!data->records)
        return nullptr;
    engineLinkInit(&data->worlds);
    moduleOffset = offset;
    // On failure the free list and the offset are taken back, so the module counts as closed. The
    // light hook is installed only after this point.
    if (!worldPipelinesOpen()) {
        freeListDestroy(data->records);
        data->records = nullptr;
        moduleOffset = -1;
        return nullptr;
    }
    worldGlobalLights = globalLightsOf;
    return instance;
}

void* worldModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<WorldModuleData*>(renderEnginePluginData(offset));
    worldPipelinesClose();
    if (worldGlobalLights == globalLightsOf)
        worldGlobalLights = nullptr;
    if (data && data->records) {
        freeListDestroy(data->records);
        data->records = nullptr;
    }
    moduleOffset = -1;
    return instance;
}

void* sectorModuleOpen(void* instance, std::int32_t, std::int32_t)
{
    ++sectorOpens;
    return instance;
}

void* sectorModuleClose(void* instance, std::int32_t, std::int32_t)
{
    --sectorOpens;
    return instance;
}

void* worldCounterModuleOpen(void* instance, std::int32_t, std::int32_t)
{
    ++counterOpens;
    return instance;
}

void* worldCounterModuleClose(void* instance, std::int32_t, std::int32_t)
{
    --counterOpens;
    return instance;
}

// Makes a world of one leaf without triangles, whose box is the world's. World and leaf are
// separate blocks and worldPrivateOneBlock stays clear, so destroySubtree later frees the leaf by
// itself.
SceneWorld* worldCreate(const BoundingBox* box)
{
    auto* world = static_cast<SceneWorld*>(engineAlloc(static_cast<std::size_t>(worldRegistry.size), hintWorld));
    auto* leaf = static_cast<WorldSector*>(engineAlloc(static_cast<std::size_t>(sectorRegistry.size), hintWorld));
    if (!world || !leaf) {
        engineFree(world);
        engineFree(leaf);
        outOfMemory();
        return nullptr;
    }
    worldInitialise(world);
    leafInitialise(leaf);
    leaf->treeBox = leaf->fileBox = *box;
    world->box = *box;
    if (!addRecord(world, static_cast<std::size_t>(worldRegistry.size))) {
        engineFree(world);
        engineFree(leaf);
        return nullptr;
    }
    if (!pluginRegistryConstructObject(&worldRegistry, world)) {
        removeRecord(world);
        engineFree(world);
        engineFree(leaf);
        return nullptr;
    }
    // The leaf is not the root yet, so destroyWorld cannot reach it and it is freed here. Once it
    // is the root, destroyWorld takes care of both.
    if (!pluginRegistryConstructObject(&sectorRegistry, leaf)) {
        engineFree(leaf);
        destroyWorld(world, true);
        return nullptr;
    }
    world->root = leaf;
    if (!worldEndEdit(world)) {
        destroyWorld(world, true);
        return nullptr;
    }
    return world;
}

bool worldDestroy(SceneWorld* world)
{
    if (world)
        destroyWorld(world, true);
    return true;
}

// Reads in stream order: struct, material list, sectors, extension. The block is laid out as the
// world with its plug-in data, then plane and leaf records, then vertex and triangle arrays. The
// sizes come from the struct's totals, which is why the reader holds the sectors to them.
SceneWorld* worldStreamRead(Stream* stream)
{
    std::uint8_t record[worldStructSize];
    if (!chunkReadStructRecord(stream, record, sizeof record))
        return nullptr;
    bool rootIsLeaf = readLE32(record) != 0;
    std::int32_t triangles = readLEInt32(record + 16);
    std::int32_t vertices = readLEInt32(record + 20);
    std::int32_t planes = readLEInt32(record + 24);
    std::int32_t leaves = readLEInt32(record + 28);
    if (readLEInt32(record + 32) > 0) {
        errorPostCode(worldModuleId, errorBadVersion);
        return nullptr;
    }
    std::uint32_t flags = readLE32(record + 36);
    std::int32_t sets = geometryTexCoordSetsFromFlags(flags);
    bool native = flags & geometryNative;
    if (triangles < 0 || vertices < 0 || planes < 0 || leaves < 0 || sets > maxTexCoordSets) {
        chunkReadFailed();
        return nullptr;
    }
    // Every sector needs a chunk and every vertex and triangle its bytes: a
    // stream that cannot hold them is refused before the block is made.
    std::uint64_t v = static_cast<std::uint64_t>(vertices);
    std::uint64_t t = static_cast<std::uint64_t>(triangles);
    // One plane, two leaves, 100 vertices and 50 triangles need at least 24 * 3 + 12 * 100 + 8 *
    // 50 = 1672 bytes. Normals, colours and texture coordinates are not counted, so this is a
    // lower bound.
    std::uint64_t least = 24 * (static_cast<std::uint64_t>(planes) + static_cast<std::uint64_t>(leaves));
    if (!native)
        least += 12 * v + 8 * t;
    if (least > chunkStreamRemaining(stream)) {
        chunkReadFailed();
        return nullptr;
    }
    // These sums must match what WorldReader carves, as it has no other memory: a new array in
    // readArrays needs its term here, or the last leaves no longer fit.
    std::uint64_t recordBytes = static_cast<std::uint64_t>(planes) * sizeof(PlaneSector) +
                                static_cast<std::uint64_t>(leaves) * static_cast<std::uint64_t>(sectorRegistry.size);
    std::uint64_t arrayBytes = 0;
    if (!native) {
        arrayBytes = v * sizeof(Vector3) + t * sizeof(GeometryTriangle) + v * sizeof(TexCoords) * static_cast<std::uint64_t>(sets);
        if (flags & geometryNormals)
            arrayBytes += v * 4;
        if (flags & geometryPrelit)
            arrayBytes += v * 4;
    }
    std::uint64_t total = static_cast<std::uint64_t>(worldRegistry.size) + recordBytes + arrayBytes;
    if (total > SIZE_MAX / 2) {
        outOfMemory();
        return nullptr;
    }
    auto* block = static_cast<std::uint8_t*>(engineCalloc(1, static_cast<std::size_t>(total)));
    if (!block) {
        outOfMemory();
        return nullptr;
    }
    auto* world = worldInitialise(reinterpret_cast<SceneWorld*>(block));
    // Set before any path leads to destroyWorld, which would otherwise free sectors inside the
    // block one by one.
    world->privateFlags = worldPrivateOneBlock;
    world->formatFlags = flags;
    world->texCoordSetCount = sets;
    world->origin = Vector3{-readLEFloat(record + 4), -readLEFloat(record + 8), -readLEFloat(record + 12)};
    world->box.max = Vector3{readLEFloat(record + 40), readLEFloat(record + 44), readLEFloat(record + 48)};
    world->box.min = Vector3{readLEFloat(record + 52), readLEFloat(record + 56), readLEFloat(record + 60)};
    // On failure nothing but the block is held, so freeing it is enough. Later failures need
    // destroyWorld, which also takes the record out of the module's list.
    if (!addRecord(world, static_cast<std::size_t>(total))) {
        engineFree(block);
        return nullptr;
    }
    if (!chunkFind(stream, chunkMaterialList, nullptr) || !materialListStreamRead(stream, &world->materials)) {
        destroyWorld(world, false);
        return nullptr;
    }
    std::uint8_t* records = block + worldRegistry.size;
    std::uint8_t* arrays = records + recordBytes;
    WorldReader reader(stream, world, records, arrays, arrays, block + total, planes, leaves, v, t);
    world->root = reader.read(rootIsLeaf, 0);
    if (!world->root) {
        destroyWorld(world, false);
        return nullptr;
    }
    computeTreeBoxes(world);
    if (!pluginRegistryConstructObject(&worldRegistry, world)) {
        destroyWorld(world, false);
        return nullptr;
    }
    if (!rightsReadExtensions(&worldRegistry, &worldRightsCapture, stream, world)) {
        chunkReadFailed();
        destroyWorld(world, true);
        return nullptr;
    }
    if (!worldEndEdit(world)) {
        destroyWorld(world, true);
        return nullptr;
    }
    return world;
}

// Finds a leaf's world from the module's records. A leaf of a one-block world lies between the
// world's start and start plus blockSize, so the first pass is a plain range test; the second
// walks the trees of the other worlds. Null for a null sector or one found in no recorded world.
SceneWorld* worldFromSector(const WorldSector* sector)
{
    WorldModuleData* data = moduleData();
    if (!data || !sector)
        return nullptr;
    auto* at = reinterpret_cast<const std::uint8_t*>(sector);
    // One-block worlds by address; created worlds by their trees.
    for (EngineLink* l = data->worlds.next; l != &data->worlds; l = l->next) {
        WorldRecord* r = fromLink<WorldRecord>(l, offsetof(WorldRecord, link));
        auto* start = reinterpret_cast<const std::uint8_t*>(r->world);
        if ((r->world->privateFlags & worldPrivateOneBlock) && at >= start && at < start + r->blockSize)
            return r->world;
    }
    for (EngineLink* l = data->worlds.next; l != &data->worlds; l = l->next) {
        WorldRecord* r = fromLink<WorldRecord>(l, offsetof(WorldRecord, link));
        if (r->world->privateFlags & worldPrivateOneBlock)
            continue;
        struct Finder {
            const WorldSector* wanted;
            bool found;
        } finder{sector, false};
        worldVisitSectors(r->world, [](WorldSector* s, void* d) -> WorldSector* {
            auto* f = static_cast<Finder*>(d);
            f->found = s == f->wanted;
            return f->found ? nullptr : s;
        }, &finder);
        if (finder.found)
            return r->world;
    }
    return nullptr;
}

// Drops the leaves' meshes so that worldEndEdit builds them anew from the triangles; until then
// the leaves have none.
SceneWorld* worldBeginEdit(SceneWorld* world)
{
    worldVisitSectors(world, [](WorldSector* s, void*) -> WorldSector* {
        meshHeaderDestroy(s->meshes);
        s->meshes = nullptr;
        return s;
    }, nullptr);
    return world;
}

// Builds meshes only for leaves that have none, so it serves both after worldBeginEdit and after
// reading. It stops at the first failure and returns null; leaves done before that keep their
// meshes, and another call goes on with the rest.
SceneWorld* worldEndEdit(SceneWorld* world)
{
    struct Context {
        SceneWorld* world;
        bool ok;
    } context{world, true};
    worldVisitSectors(world, [](WorldSector* s, void* d) -> WorldSector* {
        auto* c = static_cast<Context*>(d);
        if (s->meshes)
            return s;
        s->meshes = buildLeafMeshes(c->world, s);
        c->ok = s->meshes != nullptr;
        return c->ok ? s : nullptr;
    }, &context);
    return context.ok ? world : nullptr;
}

SceneWorld* worldVisitClumps(SceneWorld* world, WorldClumpCallback callback, void* data)
{
    // The cursor moves on before each call; detaching the next clump moves
    // it on again.
    for (world->clumpCursor = world->clumps.next; world->clumpCursor != &world->clumps;) {
        // With clumps A, B, C the cursor is on B while A is handled; if the callback detaches B,
        // worldDetachClump moves the cursor to C. The world has one cursor, so visiting its clumps
        // again from within a callback leaves it at the head and ends the outer visit too.
        Clump* clump = clumpFromWorldLink(world->clumpCursor);
        world->clumpCursor = world->clumpCursor->next;
        if (!callback(clump, data))
            break;
    }
    world->clumpCursor = &world->clumps;
    return world;
}

SceneWorld* worldVisitMaterials(SceneWorld* world, WorldMaterialCallback callback, void* data)
{
    for (std::int32_t i = 0; i < world->materials.count; ++i)
        if (!callback(world->materials.materials[i], data))
            break;
    return world;
}

SceneWorld* worldVisitLights(SceneWorld* world, WorldLightCallback callback, void* data)
{
    for (EngineLink* head : {&world->globalLights, &world->localLights}) {
        // Global lights come first, then local ones. The next link is taken before the call, so
        // the callback may detach its own light but must leave the following one in place. Null
        // ends the whole visit.
        for (EngineLink* l = head->next; l != head;) {
            EngineLink* next = l->next;
            if (!callback(lightFromWorldLink(l), data))
                return world;
            l = next;
        }
    }
    return world;
}

// Goes depth-first from left to right, with right children waiting on the stack. At most one entry
// waits per plane on the current path, so the tree's depth limit bounds the stack. Null from the
// callback ends the walk.
SceneWorld* worldVisitSectors(SceneWorld* world, WorldSectorCallback callback, void* data)
{
    SectorNode* stack[worldMaxTreeDepth + 1];
    int top = 0;
    SectorNode* node = world->root;
    while (node) {
        while (!isLeaf(node)) {
            PlaneSector* plane = asPlane(node);
            if (plane->right && top < worldMaxTreeDepth + 1)
                stack[top++] = plane->right;
            node = plane->left;
            if (!node)
                break;
        }
        if (node && !callback(asLeaf(node), data))
            return world;
        node = top > 0 ? stack[--top] : nullptr;
    }
    return world;
}

SceneWorld* worldSetSectorRenderCallback(SceneWorld* world, WorldSectorRenderCallback callback)
{
    world->sectorRender = callback ? callback : worldSectorRender;
    return world;
}

// Draws with the leaf's own pipeline, else the world's, else passes null on. The world is searched
// for only when the leaf has no pipeline. A leaf without triangles counts as drawn; null means the
// pipeline failed.
WorldSector* worldSectorRender(WorldSector* sector)
{
    if (sector->triangleCount == 0)
        return sector;
    Pipeline* pipeline = sector->pipeline;
    if (!pipeline)
        if (SceneWorld* world = worldFromSector(sector))
            pipeline = world->pipeline;
    return worldPipelineExecuteSector(pipeline, sector) ? sector : nullptr;
}

// The new frame number makes the stamps of the last frame stale, so worldRenderSectors can draw
// those atomics again.
void worldCameraBeginRender(CameraWorldData* data)
{
    renderEngine->currentWorld = data ? data->world : nullptr;
    ++renderEngine->renderFrame;
}

void worldCameraEndRender(CameraWorldData*)
{
    renderEngine->currentWorld = nullptr;
}

// Fills data->visible in the order the leaves are to be drawn. The planes are compared with the
// frustum's box, a coarse test that cuts off whole subtrees; each leaf reached is then tested
// against the frustum itself.
void worldCameraFindVisibleSectors(CameraWorldData* data, const CameraFrustum* frustum)
{
    data->count = 0;
    SceneWorld* world = data->world;
    if (!world || !world->root)
        return;
    SectorNode* stack[worldMaxTreeDepth + 1];
    int top = 0;
    SectorNode* node = world->root;
    const BoundingBox& box = frustum->box;
    while (node) {
        while (!isLeaf(node)) {
            PlaneSector* plane = asPlane(node);
            float lo = vectorComponent(box.min, plane->type);
            float hi = vectorComponent(box.max, plane->type);
            // With leftBound 10 and rightBound 8, a box from 9 to 12 reaches both sides, one from
            // 2 to 5 only the left, one from 11 to 12 only the right. A box in a gap between the
            // bounds goes right and is left to the leaf test.
            if (lo < plane->leftBound && hi > plane->rightBound) {
                // Both sides: the near side is the camera's; render order 2
                // enters the far side first.
                bool cameraLeft = vectorComponent(frustum->position, plane->type) < plane->split;
                // With the split at 9 and the camera at 3, cameraLeft is true, so back to front
                // gives leftFirst false: the right side is entered and the left waits. Any other
                // render order enters the left first.
                bool leftFirst = world->renderOrder == worldRenderBackToFront ? !cameraLeft : cameraLeft;
                SectorNode* first = leftFirst ? plane->left : plane->right;
                SectorNode* second = leftFirst ? plane->right : plane->left;
                if (top < worldMaxTreeDepth + 1)
                    stack[top++] = second;
                node = first;
            } else if (lo < plane->leftBound) {
                node = plane->left;
            } else {
                node = plane->right;
            }
        }
        WorldSector* leaf = asLeaf(node);
        if (frustumTestBox(frustum, &leaf->treeBox))
            appendVisible(data, leaf);
        node = top > 0 ? stack[--top] : nullptr;
    }
}

SceneWorld* worldRenderSectors(SceneWorld* world, const CameraWorldData* data, const CameraFrustum* frustum)
{
    std::uint16_t frame = renderEngine->renderFrame;
    for (std::int32_t i = 0; i < data->count; ++i) {
        WorldSector* sector = data->visible[i];
        world->sectorRender(sector);
        for (EngineLink* l = sector->atomicTies.next; l != &sector->atomicTies;) {
            // A render callback may move or detach its atomic: the next tie is
            // taken first.
            EngineLink* next = l->next;
            auto* atomic = static_cast<Atomic*>(tieFromSectorLink(l)->object);
            // An atomic may be tied to several leaves; the stamp keeps it to one drawing per
            // frame. It is set before the sphere test, so an atomic found outside the frustum is
            // not tested again at the next leaf.
            if ((atomic->object.flags & atomicRender) && atomic->renderStamp != frame) {
                atomic->renderStamp = frame;
                if (frustumTestSphere(frustum, atomicGetWorldBoundingSphere(atomic)) != 0)
                    atomic->renderCallback(atomic);
            }
            l = next;
        }
    }
    return world;
}

SceneWorld* worldRenderVisible(SceneWorld* world)
{
    Camera* camera = renderEngine->currentCamera;
    CameraWorldData* data = camera ? worldCameraData(camera) : nullptr;
    if (!data)
        return world;
    CameraFrustum frustum;
    return worldRenderSectors(world, data, worldCameraFrustum(camera, &frustum));
}

// A camera is in one world at a time, so another world is left first. Attaching to the same world
// again only marks the frame dirty.
SceneWorld* worldAttachCamera(SceneWorld* world, Camera* camera)
{
    CameraWorldData* data = worldCameraData(camera);
    if (!data) {
        errorPostCode(worldModuleId, errorNullArgument);
        return nullptr;
    }
    if (data->world && data->world != world)
        worldDetachCamera(data->world, camera);
    if (!data->world) {
        data->world = world;
        engineLinkInsertHead(&world->cameras, &data->worldLink);
    }
    if (camera->object.parent)
        frameMarkDirty(camera->object.parent);
    return world;
}

// Unlinks the camera from the world it is in, whichever was passed. The count goes to zero because
// the array still points to leaves of that world. Null when the camera was in no world, where the
// atomic and light versions return the world.
SceneWorld* worldDetachCamera(SceneWorld* world, Camera* camera)
{
    CameraWorldData* data = worldCameraData(camera);
    if (!data || !data->world)
        return nullptr;
    engineLinkRemove(&data->worldLink);
    data->world = nullptr;
    data->count = 0;
    return world;
}

SceneWorld* cameraGetWorld(Camera* camera)
{
    CameraWorldData* data = worldCameraData(camera);
    return data ? data->world : nullptr;
}

SceneWorld* worldAttachAtomic(SceneWorld* world, Atomic* atomic)
{
    AtomicWorldData* data = atomicWorldData(atomic);
    if (!data) {
        errorPostCode(worldModuleId, errorNullArgument);
        return nullptr;
    }
    if (data->world && data->world != world)
        worldDetachAtomic(data->world, atomic);
    if (!data->world) {
        data->world = world;
        engineLinkInsertHead(&world->atomics, &data->worldLink);
    }
    if (atomic->object.parent)
        frameMarkDirty(atomic->object.parent);
    return world;
}

// Releasing the ties takes the atomic out of the leaves, where worldRenderSectors would otherwise
// still find and draw it. An atomic in no world is left alone.
SceneWorld* worldDetachAtomic(SceneWorld* world, Atomic* atomic)
{
    AtomicWorldData* data = atomicWorldData(atomic);
    if (!data || !data->world)
        return world;
    if (atomic->instancedData)
        resourceEntryRelease(atomic->instancedData);
    atomic->instancedData = nullptr;
    tiesReleaseAll(&atomic->ties, false);
    engineLinkRemove(&data->worldLink);
    data->world = nullptr;
    return world;
}

SceneWorld* atomicGetWorld(const Atomic* atomic)
{
    AtomicWorldData* data = atomicWorldData(atomic);
    return data ? data->world : nullptr;
}

// A clump already in a world is detached first, even from this one, so neither the list nor the
// count takes it twice. Its atomics, lights and cameras follow it into the world.
SceneWorld* worldAddClump(SceneWorld* world, Clump* clump)
{
    ClumpWorldData* data = clumpWorldData(clump);
    if (!data) {
        errorPostCode(worldModuleId, errorNullArgument);
        return nullptr;
    }
    if (data->world)
        worldDetachClump(data->world, clump);
    engineLinkInsertHead(&world->clumps, &clump->worldLink);
    ++world->clumpCount;
    data->world = world;
    for (EngineLink* l = clump->atomics.next; l != &clump->atomics; l = l->next)
        worldAttachAtomic(world, atomicFromClumpLink(l));
    clumpVisitLights(clump, [](Light* light, void* w) -> Light* {
        worldAttachLight(static_cast<SceneWorld*>(w), light);
        return light;
    }, world);
    clumpVisitCameras(clump, [](Camera* camera, void* w) -> Camera* {
        worldAttachCamera(static_cast<SceneWorld*>(w), camera);
        return camera;
    }, world);
    return world;
}

SceneWorld* worldDetachClump(SceneWorld* world, Clump* clump)
{
    ClumpWorldData* data = clumpWorldData(clump);
    if (!data || !data->world) {
        errorPostCode(errorModuleWorld, errorClumpNotInWorld);
        return nullptr;
    }
    // The world the clump is in, which need not be the argument; count, cursor and members are
    // settled against it.
    SceneWorld* home = data->world;
    --home->clumpCount;
    // Must come before the unlinking, while the clump's next link still leads on in the list. It
    // keeps a running worldVisitClumps from standing on a removed clump.
    if (home->clumpCursor == &clump->worldLink)
        home->clumpCursor = clump->worldLink.next;
    engineLinkRemove(&clump->worldLink);
    data->world = nullptr;
    for (EngineLink* l = clump->atomics.next; l != &clump->atomics; l = l->next)
        worldDetachAtomic(home, atomicFromClumpLink(l));
    clumpVisitLights(clump, [](Light* light, void* w) -> Light* {
        worldDetachLight(static_cast<SceneWorld*>(w), light);
        return light;
    }, home);
    clumpVisitCameras(clump, [](Camera* camera, void* w) -> Camera* {
        worldDetachCamera(static_cast<SceneWorld*>(w), camera);
        return camera;
    }, home);
    return world;
}

SceneWorld* clumpGetWorld(const Clump* clump)
{
    ClumpWorldData* data = clumpWorldData(clump);
    return data ? data->world : nullptr;
}

// A light is detached from its present world first, even from this one, so attaching again moves
// it to the list that lightIsLocal now calls for.
SceneWorld* worldAttachLight(SceneWorld* world, Light* light)
{
    LightWorldData* data = lightWorldData(light);
    if (!data) {
        errorPostCode(worldModuleId, errorNullArgument);
        return nullptr;
    }
    if (data->world)
        worldDetachLight(data->world, light);
    data->world = world;
    if (lightIsLocal(light)) {
        engineLinkInsertHead(&world->localLights, &light->worldLink);
        if (light->object.parent)
            frameMarkDirty(light->object.parent);
    } else {
        engineLinkInsertHead(&world->globalLights, &light->worldLink);
    }
    return world;
}

SceneWorld* worldDetachLight(SceneWorld* world, Light* light)
{
    LightWorldData* data = lightWorldData(light);
    if (!data || !data->world)
        return world;
    data->world = nullptr;
    tiesReleaseAll(&light->sectorTies, true);
    engineLinkRemove(&light->worldLink);
    return world;
}

SceneWorld* lightGetWorld(const Light* light)
{
    LightWorldData* data = lightWorldData(light);
    return data ? data->world : nullptr;
}

// A world's block is sized from worldRegistry.size when it is made, so a plug-in registered later
// has no room in worlds that already exist. The same holds for sectors and sectorRegistry.
std::int32_t worldRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                 PluginDestructor destructor, PluginCopy copy)
{
    return pluginRegistryAddPlugin(&worldRegistry, size, pluginId, constructor, destructor, copy);
}

std::int32_t worldRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                       PluginStreamSize size)
{
    return pluginRegistryAddStreamCallbacks(&worldRegistry, pluginId, read, write, size);
}

std::int32_t worldGetPluginOffset(std::uint32_t pluginId)
{
    return pluginRegistryGetPluginOffset(&worldRegistry, pluginId);
}

std::int32_t sectorRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                  PluginDestructor destructor, PluginCopy copy)
{
    return pluginRegistryAddPlugin(&sectorRegistry, size, pluginId, constructor, destructor, copy);
}

std::int32_t sectorRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                        PluginStreamSize size)
{
    return pluginRegistryAddStreamCallbacks(&sectorRegistry, pluginId, read, write, size);
}

std::int32_t sectorGetPluginOffset(std::uint32_t pluginId)
{
    return pluginRegistryGetPluginOffset(&sectorRegistry, pluginId);
}

// Needed after the world's box or a plane's bounds change, since the visibility test uses each
// leaf's treeBox. Null is ignored.
void worldComputeSectorBoxes(SceneWorld* world)
{
    if (world)
        computeTreeBoxes(world);
}
