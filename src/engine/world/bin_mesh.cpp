/*
 * Turns triangles, each with a material and four sort keys, into meshes: runs of 16-bit indices
 * that share a material, stored with their header in one block. A caller creates a builder, adds
 * triangles and passes it to meshBuild, which either hands it to the pipeline's strip builder or
 * sorts the entries, cuts them where the material changes and reorders the triangles inside each
 * mesh. The stream functions write such a header and rebuild it, leaving out the indices for
 * native data. binMeshModuleOpen has to run first, because builders come from the free list it
 * creates, and serials and the primitive type tables live in the module's plug-in data.
 */
#include "engine/world/bin_mesh.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/world/chunk_read.h"
#include "engine/world/material.h"
#include "engine/core/texture.h"
#include "engine/world/world_pipeline.h"

namespace {

constexpr std::uint32_t hintBuilderList = 0x40502;
constexpr std::uint32_t hintBuilderEntries = 0x1030502;
constexpr std::uint32_t hintHeader = 0x30502;
constexpr std::uint32_t hintScratch = 0x10502;
constexpr std::uint32_t buildersPerBlock = 50;
// Indices are 16 bits in memory and 32 bits in the stream, so they are converted through a stack
// buffer of this many entries, 1024 bytes.
constexpr std::uint32_t indexRun = 256;

// Where the module's data sits in the engine's plug-in memory; -1 before the first open and again
// after the last close.
std::int32_t moduleOffset = -1;
// Opens not yet matched by a close. The first open creates the builder list and the last close
// destroys it, so nested opens share one list.
std::int32_t openCount = 0;
FreeList* builderList = nullptr;

BinMeshModuleData* moduleData()
{
    return static_cast<BinMeshModuleData*>(renderEnginePluginData(moduleOffset));
}

void outOfMemory()
{
    errorPostCode(binMeshModuleId, errorOutOfMemory);
}

// Alpha formats of a raster: 1555, 4444 and 8888.
bool rasterHasAlphaFormat(const Raster* raster)
{
    // The shift brings the stored byte up to the position of the format constants and the mask
    // drops the other bits: a byte of 0x85 becomes 0x8500, then 0x500, which counts as alpha.
    std::uint32_t format = (static_cast<std::uint32_t>(raster->format) << 8) & 0xF00;
    return format == 0x100 || format == 0x300 || format == 0x500;
}

// Decides the first sort criterion. A translucent material colour is enough by itself; otherwise
// the texture's raster decides by its format alone, without looking at pixels. A null material, or
// one without texture or raster, counts as opaque when its alpha is 255.
bool seeThrough(const Material* material)
{
    if (!material)
        return false;
    if (material->colour.alpha < 255)
        return true;
    const Raster* raster = material->texture ? material->texture->raster : nullptr;
    return raster && rasterHasAlphaFormat(raster);
}

// Opaque before see-through, then raster, pipeline and texture groups, then
// the material index: a strict order on integers, so a material that callers
// give one index always forms one run.
struct SortKey {
    // 0 or 1, compared before the keys, so opaque triangles come ahead of see-through ones
    // whatever their keys are.
    std::uint32_t seeThrough;
    std::uint16_t key[4];
};

bool keyLess(const SortKey& a, const SortKey& b)
{
    if (a.seeThrough != b.seeThrough)
        return a.seeThrough < b.seeThrough;
    // Raster is compared first, then pipeline, texture and material index, using the key positions
    // that meshMaterialKeys fills. Entries that agree on an early key stay together while the
    // later ones split them further.
    for (int k : {2, 3, 1, 0})
        if (a.key[k] != b.key[k])
            return a.key[k] < b.key[k];
    // Equal keys must give false: the sort needs a strict order.
    return false;
}

// Orders a mesh's triangles in passes: each pass takes, in order, every
// triangle not yet placed that shares no vertex with a triangle taken
// earlier in the same pass. A triangle's pass is the smallest not used by an
// earlier triangle sharing one of its vertices, so the passes are found in
// one walk: per vertex the lowest pass not used yet and, above it, the
// used passes in a sorted list.
class PassOrder {
public:
    // Makes room for the largest mesh that will be ordered, so one object can serve several meshes
    // in turn. Returns false if either block can't be allocated; the destructor releases whatever
    // was obtained.
    bool reserve(std::uint32_t vertexCount, std::uint32_t triangles)
    {
        // In order: lowest_ and heads_ with one word per vertex, nodes_ with two words for each of
        // up to 3 nodes per triangle plus the end node, passOf_ with one word per triangle, and
        // starts_ with two more than the triangles, since there are at most as many passes as
        // triangles and the counting reaches passes + 1.
        std::size_t words = 2 * static_cast<std::size_t>(vertexCount) + 2 * (3 * static_cast<std::size_t>(triangles) + 1) +
                            static_cast<std::size_t>(triangles) + static_cast<std::size_t>(triangles) + 2;
        block_ = static_cast<std::uint32_t*>(engineAlloc(words * sizeof(std::uint32_t), hintScratch));
        if (!block_)
            return false;
        lowest_ = block_;
        heads_ = lowest_ + vertexCount;
        nodes_ = heads_ + vertexCount;
        passOf_ = nodes_ + 2 * (3 * static_cast<std::size_t>(triangles) + 1);
        starts_ = passOf_ + triangles;
        // The placement step reads from this copy, as the indices are rewritten in place.
        copy_ = static_cast<std::uint16_t*>(engineAlloc(sizeof(std::uint16_t) * 3 * static_cast<std::size_t>(triangles), hintScratch));
        return copy_ != nullptr;
    }

    ~PassOrder()
    {
        engineFree(block_);
        engineFree(copy_);
    }

    // Reorders the indices in place. Each index must be below vertexCount, and neither count may
    // exceed what reserve was given. For triangles (0,1,2), (2,1,3), (4,5,6) the passes are 1, 2,
    // 1, so the third moves ahead of the second.
    void order(std::uint16_t* indices, std::uint32_t triangles, std::uint32_t vertexCount)
    {
        // The per-vertex state is reset for each call, because the previous mesh left its own
        // passes there.
        for (std::uint32_t v = 0; v < vertexCount; ++v) {
            lowest_[v] = 1;
            heads_[v] = 0;
        }
        // Node 0 marks the end of a list, so handing out starts at 1; resetting the counter
        // recycles the nodes of the previous mesh.
        nodeCount_ = 1;
        std::uint32_t passes = 0;
        for (std::uint32_t t = 0; t < triangles; ++t) {
            std::uint16_t v[3];
            // A degenerate triangle names a vertex twice. Without dropping the repeat, use would
            // record the same pass twice at that vertex and break its precondition.
            int n = distinct(indices + 3 * t, v);
            std::uint32_t pass = 0;
            std::uint32_t cursor[3];
            // Every pass below a vertex's lowest_ is already used there, so the search can start
            // at the largest lowest_ of the corners.
            for (int i = 0; i < n; ++i) {
                pass = std::max(pass, lowest_[v[i]]);
                cursor[i] = heads_[v[i]];
            }
            // Raises the pass until a full round over the corners finds it free at each. The
            // cursors only move forward, since the lists are sorted and the pass never goes down.
            for (bool taken = true; taken;) {
                taken = false;
                for (int i = 0; i < n; ++i) {
                    while (cursor[i] && nodes_[2 * cursor[i]] < pass)
                        cursor[i] = nodes_[2 * cursor[i] + 1];
                    if (cursor[i] && nodes_[2 * cursor[i]] == pass) {
                        ++pass;
                        taken = true;
                    }
                }
            }
            for (int i = 0; i < n; ++i)
                use(v[i], pass);
            // Passes count from 1, as lowest_ starts there; starts_[0] therefore stays zero.
            passOf_[t] = pass;
            passes = std::max(passes, pass);
        }
        // Stable placement by pass.
        std::memset(starts_, 0, sizeof(std::uint32_t) * (passes + 2));
        // A counting sort: each triangle is counted one slot above its pass, so after the running
        // sum starts_[p] is the number of triangles in passes before p. Passes 1, 2, 1 give
        // starts_[1] = 0 and starts_[2] = 2.
        for (std::uint32_t t = 0; t < triangles; ++t)
            ++starts_[passOf_[t] + 1];
        for (std::uint32_t p = 1; p <= passes + 1; ++p)
            starts_[p] += starts_[p - 1];
        std::memcpy(copy_, indices, sizeof(std::uint16_t) * 3 * triangles);
        for (std::uint32_t t = 0; t < triangles; ++t) {
            // The slot is advanced after use, so triangles of one pass keep their earlier relative
            // order.
            std::uint32_t at = starts_[passOf_[t]]++;
            std::memcpy(indices + 3 * at, copy_ + 3 * t, sizeof(std::uint16_t) * 3);
        }
    }

private:
    // Writes the different corners of a triangle to out, which needs room for three, and returns
    // how many there are, from 1 to 3.
    static int distinct(const std::uint16_t* tri, std::uint16_t* out)
    {
        int n = 0;
        for (int i = 0; i < 3; ++i) {
            bool seen = false;
            for (int j = 0; j < n; ++j)
                seen |= out[j] == tri[i];
            if (!seen)
                out[n++] = tri[i];
        }
        return n;
    }

    // Records the pass as used at the vertex; the pass is not in its set.
    void use(std::uint16_t vertex, std::uint32_t pass)
    {
        // Taking the lowest free pass needs no node. If the next passes are already in the list
        // they are absorbed: with 1 and 3 used, lowest_ is 2; using 2 moves it to 3, then past the
        // listed 3 to 4, and the list is empty.
        if (pass == lowest_[vertex]) {
            ++lowest_[vertex];
            while (heads_[vertex] && nodes_[2 * heads_[vertex]] == lowest_[vertex]) {
                heads_[vertex] = nodes_[2 * heads_[vertex] + 1];
                ++lowest_[vertex];
            }
            return;
        }
        std::uint32_t node = nodeCount_++;
        nodes_[2 * node] = pass;
        // Walking by the address of the link lets the insertion at the head and in the middle
        // share the same code. The list has to stay ascending, because order skips smaller values
        // and absorption looks only at the head.
        std::uint32_t* link = &heads_[vertex];
        while (*link && nodes_[2 * *link] < pass)
            link = &nodes_[2 * *link + 1];
        nodes_[2 * node + 1] = *link;
        *link = node;
    }

    std::uint32_t* block_ = nullptr;
    std::uint16_t* copy_ = nullptr;
    // Per vertex, the first pass not used there; the list at heads_ holds only values above it.
    std::uint32_t* lowest_ = nullptr;
    std::uint32_t* heads_ = nullptr;
    std::uint32_t* nodes_ = nullptr;  // value, next; node 0 is the end
    std::uint32_t* passOf_ = nullptr;
    // Per pass, the position in the mesh where its next triangle goes.
    std::uint32_t* starts_ = nullptr;
    std::uint32_t nodeCount_ = 1;
};

// Applies PassOrder to each mesh separately. Triangles never cross from one mesh to another, so
// index counts and materials stay as they were.
void orderMeshes(MeshHeader* header)
{
    Mesh* meshes = meshHeaderMeshes(header);
    std::uint32_t largest = 0;
    std::uint32_t vertexCount = 0;
    for (std::uint32_t i = 0; i < header->meshCount; ++i) {
        // One scratch allocation serves all the meshes, so it is sized by the largest triangle
        // count and by the highest index found in any of them.
        largest = std::max(largest, meshes[i].indexCount / 3);
        for (std::uint32_t j = 0; j < meshes[i].indexCount; ++j)
            vertexCount = std::max<std::uint32_t>(vertexCount, meshes[i].indices[j] + 1u);
    }
    // With fewer than two triangles in every mesh there is nothing to reorder, and the allocation
    // is spared.
    if (largest < 2)
        return;
    // Without scratch memory the meshes keep their order.
    struct Pass {
        PassOrder order;
        std::uint32_t vertexCount;
    } pass{{}, vertexCount};
    if (!pass.order.reserve(vertexCount, largest))
        return;
    meshHeaderForAllMeshes(
        header,
        [](Mesh* mesh, MeshHeader*, void* data) {
            auto* p = static_cast<Pass*>(data);
            if (mesh->indexCount / 3 >= 2)
                p->order.order(mesh->indices, mesh->indexCount / 3, p->vertexCount);
            return mesh;
        },
        &pass);
}

// For each element, the position of its value among the distinct values in
// order of first appearance, into key k.
bool rankByFirstAppearance(const void* const* values, std::uint32_t count, std::uint16_t (*keys)[4], int k)
{
    struct Item {
        const void* value;
        std::uint32_t at;
        std::uint32_t run;
    };
    // On failure the function returns false without posting an error; meshMaterialKeys posts it
    // once for all its steps.
    auto* items = static_cast<Item*>(engineAlloc(sizeof(Item) * static_cast<std::size_t>(count), 0x10006));
    // Run of each element, then rank of each run.
    auto* runOf = static_cast<std::uint32_t*>(engineAlloc(sizeof(std::uint32_t) * 2 * static_cast<std::size_t>(count), 0x10503));
    if (!items || !runOf) {
        engineFree(items);
        engineFree(runOf);
        return false;
    }
    std::uint32_t* rankOfRun = runOf + count;
    for (std::uint32_t i = 0; i < count; ++i)
        items[i] = Item{values[i], i, 0};
    std::less<const void*> before;
    // Sorting by address brings equal values together, and the position breaks ties, so the first
    // item of a run has the lowest position. std::less is used because it gives a total order even
    // for pointers to unrelated objects.
    std::sort(items, items + count, [&](const Item& a, const Item& b) {
        return a.value != b.value ? before(a.value, b.value) : a.at < b.at;
    });
    // Runs of one value; each run's first element is its first appearance.
    std::uint32_t runs = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0 && items[i].value != items[i - 1].value)
            ++runs;
        runOf[items[i].at] = runs;
    }
    ++runs;
    std::uint32_t firsts = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        if (i == 0 || items[i].value != items[i - 1].value)
            items[firsts++] = Item{nullptr, items[i].at, runOf[items[i].at]};
    std::sort(items, items + firsts, [](const Item& a, const Item& b) { return a.at < b.at; });
    for (std::uint32_t r = 0; r < runs; ++r)
        rankOfRun[items[r].run] = r;
    for (std::uint32_t i = 0; i < count; ++i)
        keys[i][k] = static_cast<std::uint16_t>(rankOfRun[runOf[i]]);
    engineFree(runOf);
    engineFree(items);
    return true;
}

}  // namespace

// Shared result for a builder without triangles. It isn't on the heap, so meshHeaderDestroy leaves
// it alone.
MeshHeader meshHeaderEmpty{0, 0, 0, 0, 0};

void* binMeshModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<BinMeshModuleData*>(renderEnginePluginData(offset));
    if (!data)
        return nullptr;
    if (openCount == 0) {
        builderList = freeListCreate(sizeof(MeshBuilder), buildersPerBlock, alignof(MeshBuilder), 1, hintBuilderList);
        if (!builderList)
            return nullptr;
    }
    moduleOffset = offset;
    data->builders = builderList;
    data->serial = 1;
    // Flag values not entered below map to 0, which is no primitive type that
    // meshFlagsFromPrimitiveType accepts.
    std::memset(data->primitiveTypeByFlags, 0, sizeof data->primitiveTypeByFlags);
    data->primitiveTypeByFlags[0] = primitiveTriangleList;
    data->primitiveTypeByFlags[meshFlagTriangleStrip] = primitiveTriangleStrip;
    data->primitiveTypeByFlags[meshFlagTriangleFan] = primitiveTriangleFan;
    data->primitiveTypeByFlags[meshFlagLineList] = primitiveLineList;
    data->primitiveTypeByFlags[meshFlagPolyLine] = primitivePolyLine;
    data->primitiveTypeByFlags[meshFlagPointList] = primitivePointList;
    // The reverse table, indexed by primitive type; slot 0 is filler, since lookups accept 1 to 6
    // only.
    const std::uint8_t flags[7] = {0, meshFlagLineList, meshFlagPolyLine, 0, meshFlagTriangleStrip,
                                   meshFlagTriangleFan, meshFlagPointList};
    std::memcpy(data->flagsByPrimitiveType, flags, sizeof flags);
    ++openCount;
    return instance;
}

void* binMeshModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    if (openCount > 0 && --openCount == 0) {
        freeListDestroy(builderList);
        builderList = nullptr;
        moduleOffset = -1;
    }
    // Refreshes the instance's pointer: null after the last close, the still living list
    // otherwise.
    if (auto* data = static_cast<BinMeshModuleData*>(renderEnginePluginData(offset)))
        data->builders = builderList;
    return instance;
}

// Returns the current serial and then advances it, so the first one after an open is 1. 0 means
// the module data isn't there.
std::uint16_t binMeshNextSerial()
{
    BinMeshModuleData* data = moduleData();
    return data ? data->serial++ : 0;
}

std::uint8_t meshPrimitiveTypeFromFlags(std::uint32_t flags)
{
    BinMeshModuleData* data = moduleData();
    // Only the low byte of the flags picks the entry; higher bits are ignored.
    return data ? data->primitiveTypeByFlags[flags & 0xFF] : 0;
}

std::uint32_t meshFlagsFromPrimitiveType(std::uint8_t type)
{
    BinMeshModuleData* data = moduleData();
    return data && type >= 1 && type <= 6 ? data->flagsByPrimitiveType[type] : 0;
}

// The capacity is a starting size, not a limit, and 0 is allowed: the entries are then allocated
// by the first added triangle. Returns null, with the error posted, when the module isn't open or
// memory runs out.
MeshBuilder* meshBuilderCreate(std::uint32_t capacity)
{
    if (!builderList) {
        outOfMemory();
        return nullptr;
    }
    auto* builder = static_cast<MeshBuilder*>(renderEngine->freeListAllocFunc(builderList, hintBuilderList));
    if (!builder) {
        outOfMemory();
        return nullptr;
    }
    builder->capacity = capacity;
    builder->count = 0;
    builder->entries = nullptr;
    if (capacity > 0) {
        builder->entries = static_cast<MeshBuilderEntry*>(
            engineAlloc(sizeof(MeshBuilderEntry) * static_cast<std::size_t>(capacity), hintBuilderEntries));
        if (!builder->entries) {
            // The builder goes back to the list, so a failed create leaves nothing allocated.
            renderEngine->freeListFreeFunc(builderList, builder);
            outOfMemory();
            return nullptr;
        }
    }
    return builder;
}

MeshBuilder* meshBuilderAddTriangle(MeshBuilder* builder, Material* material, std::uint16_t i0, std::uint16_t i1,
                                    std::uint16_t i2, std::uint16_t key0, std::uint16_t key1, std::uint16_t key2,
                                    std::uint16_t key3)
{
    // A full builder grows by exactly one entry, so each further triangle costs a reallocation; a
    // good capacity estimate at creation avoids this. Pointer, capacity and count change only once
    // the new block is there.
    if (builder->count >= builder->capacity) {
        if (builder->count == 0xFFFFFFFFu) {
            outOfMemory();
            return nullptr;
        }
        std::size_t bytes = sizeof(MeshBuilderEntry) * (static_cast<std::size_t>(builder->count) + 1);
        void* block = builder->entries ? engineRealloc(builder->entries, bytes, hintBuilderEntries)
                                       : engineAlloc(bytes, hintBuilderEntries);
        if (!block) {
            outOfMemory();
            return nullptr;
        }
        builder->entries = static_cast<MeshBuilderEntry*>(block);
        builder->capacity = builder->count + 1;
    }
    MeshBuilderEntry& e = builder->entries[builder->count++];
    e.vertex[0] = i0;
    e.vertex[1] = i1;
    e.vertex[2] = i2;
    e.material = material;
    e.key[0] = key0;
    e.key[1] = key1;
    e.key[2] = key2;
    e.key[3] = key3;
    return builder;
}

bool meshBuilderDestroy(MeshBuilder* builder)
{
    if (!builder)
        return true;
    engineFree(builder->entries);
    if (builderList)
        renderEngine->freeListFreeFunc(builderList, builder);
    return true;
}

bool meshHeaderDestroy(MeshHeader* header)
{
    // Meshes and indices lie in the header's own block, so a single free releases all of it. Null
    // is accepted.
    if (header && header != &meshHeaderEmpty)
        engineFree(header);
    return true;
}

MeshHeader* meshHeaderForAllMeshes(MeshHeader* header, MeshCallback callback, void* data)
{
    // Visits the meshes in order and stops early when the callback returns null; the header is
    // returned either way.
    Mesh* meshes = meshHeaderMeshes(header);
    for (std::uint32_t i = 0; i < header->meshCount; ++i)
        if (!callback(&meshes[i], header, data))
            break;
    return header;
}

void meshIndexRange(const std::uint16_t* indices, std::uint32_t count, std::uint32_t* vertexCount,
                    std::uint32_t* minIndex)
{
    if (count == 0) {
        *vertexCount = 0;
        *minIndex = 0;
        return;
    }
    // The count covers the whole span from lowest to highest index, including vertices no index
    // names: 5, 9, 7 give a minimum of 5 and a count of 5. With no indices both results are 0.
    std::uint32_t lo = indices[0], hi = indices[0];
    for (std::uint32_t i = 1; i < count; ++i) {
        lo = std::min<std::uint32_t>(lo, indices[i]);
        hi = std::max<std::uint32_t>(hi, indices[i]);
    }
    *vertexCount = hi - lo + 1;
    *minIndex = lo;
}

bool meshMaterialKeys(const std::uint16_t* slots, Material* const* materials, std::uint32_t count,
                      std::uint16_t (*keys)[4])
{
    if (count == 0)
        return true;
    auto* values = static_cast<const void**>(engineAlloc(sizeof(void*) * static_cast<std::size_t>(count), 0x10006));
    if (!values) {
        outOfMemory();
        return false;
    }
    bool ok = true;
    for (int k = 0; k < 4 && ok; ++k) {
        // Gathers one pointer per material for this key: the material, its texture, the texture's
        // raster or the pipeline. A missing one is null and is treated as a value like the others.
        for (std::uint32_t i = 0; i < count; ++i) {
            const Material* m = materials[i];
            const Texture* texture = m ? m->texture : nullptr;
            values[i] = k == 0 ? static_cast<const void*>(m)
                      : k == 1 ? static_cast<const void*>(texture)
                      : k == 2 ? static_cast<const void*>(texture ? texture->raster : nullptr)
                               : static_cast<const void*>(m ? m->pipeline : nullptr);
        }
        ok = rankByFirstAppearance(values, count, keys, k);
    }
    // Key 0: the lowest index naming the material, reached through its first
    // appearance.
    if (ok) {
        auto* minimum = static_cast<std::uint16_t*>(engineAlloc(sizeof(std::uint16_t) * static_cast<std::size_t>(count), 0x10006));
        if (!minimum) {
            ok = false;
        } else {
            for (std::uint32_t i = 0; i < count; ++i)
                minimum[i] = 0xFFFF;
            for (std::uint32_t i = 0; i < count; ++i)
                minimum[keys[i][0]] = std::min(minimum[keys[i][0]], slots[i]);
            for (std::uint32_t i = 0; i < count; ++i)
                keys[i][0] = minimum[keys[i][0]];
            engineFree(minimum);
        }
    }
    engineFree(values);
    if (!ok)
        outOfMemory();
    return ok;
}

// Leaves the entries where they are and writes their sorted sequence as entry numbers; order must
// have room for builder->count of them.
bool meshBuilderSortEntries(const MeshBuilder* builder, std::uint32_t* order)
{
    std::uint32_t n = builder->count;
    struct Item {
        SortKey key;
        std::uint32_t entry;
    };
    auto* items = static_cast<Item*>(engineAlloc(sizeof(Item) * static_cast<std::size_t>(n), hintScratch));
    if (!items) {
        outOfMemory();
        return false;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const MeshBuilderEntry& e = builder->entries[i];
        items[i].key.seeThrough = seeThrough(e.material) ? 1 : 0;
        std::memcpy(items[i].key.key, e.key, sizeof e.key);
        items[i].entry = i;
    }
    // Stability keeps triangles with equal keys in the order they were added.
    std::stable_sort(items, items + n, [](const Item& a, const Item& b) { return keyLess(a.key, b.key); });
    for (std::uint32_t i = 0; i < n; ++i)
        order[i] = items[i].entry;
    engineFree(items);
    return true;
}

MeshHeader* meshBuild(MeshBuilder* builder, bool strip)
{
    if (!builder || builder->count == 0)
        return &meshHeaderEmpty;
    const WorldPipelineHooks* hooks = worldGetPipelineHooks();
    // A strip request without a registered strip builder falls back to triangle lists.
    if (strip && hooks->stripBuilder)
        return hooks->stripBuilder(builder, hooks->stripBuilderDatum);
    return meshBuildTriangleLists(builder);
}

MeshHeader* meshBuildTriangleLists(MeshBuilder* builder)
{
    if (!builder || builder->count == 0)
        return &meshHeaderEmpty;
    std::uint32_t n = builder->count;
    // 3 * n has to fit the 32-bit total: 1431655765 triangles is the largest count that does.
    if (n > 0xFFFFFFFFu / 3) {
        outOfMemory();
        return nullptr;
    }
    auto* order = static_cast<std::uint32_t*>(engineAlloc(sizeof(std::uint32_t) * static_cast<std::size_t>(n), hintScratch));
    if (!order || !meshBuilderSortEntries(builder, order)) {
        engineFree(order);
        // A failed sort has already posted its error, so only the failed allocation posts one
        // here.
        if (!order)
            outOfMemory();
        return nullptr;
    }

    // One mesh per run of a material.
    std::uint32_t meshCount = 1;
    // A mesh starts where the material pointer changes, not where the keys do. The same material
    // under keys that sort apart therefore gives more than one mesh.
    for (std::uint32_t i = 1; i < n; ++i)
        if (builder->entries[order[i]].material != builder->entries[order[i - 1]].material)
            ++meshCount;
    // The header stores the mesh count in 16 bits.
    if (meshCount > 0xFFFF) {
        engineFree(order);
        errorPostCode(binMeshModuleId, errorBadValue);
        return nullptr;
    }
    std::size_t bytes = sizeof(MeshHeader) + sizeof(Mesh) * meshCount + sizeof(std::uint16_t) * 3 * static_cast<std::size_t>(n);
    auto* header = static_cast<MeshHeader*>(engineAlloc(bytes, hintHeader));
    if (!header) {
        engineFree(order);
        outOfMemory();
        return nullptr;
    }
    header->flags = 0;
    header->meshCount = static_cast<std::uint16_t>(meshCount);
    header->serial = binMeshNextSerial();
    header->totalIndices = 3 * n;
    header->firstMeshOffset = 0;
    Mesh* meshes = meshHeaderMeshes(header);
    auto* next = reinterpret_cast<std::uint16_t*>(meshes + meshCount);
    Mesh* mesh = nullptr;
    for (std::uint32_t i = 0; i < n; ++i) {
        const MeshBuilderEntry& e = builder->entries[order[i]];
        // The same test as in the count above, so exactly meshCount meshes are filled. The null
        // check on mesh starts the first one even when its material is null.
        if (!mesh || e.material != mesh->material) {
            mesh = mesh ? mesh + 1 : meshes;
            mesh->indices = next;
            mesh->indexCount = 0;
            mesh->material = e.material;
        }
        std::memcpy(next, e.vertex, sizeof e.vertex);
        next += 3;
        mesh->indexCount += 3;
    }
    engineFree(order);
    // Runs last, as it needs the finished index pointers and counts.
    orderMeshes(header);
    return header;
}

std::int32_t binMeshStreamSize(const MeshHeader* header, bool native)
{
    if (!header)
        return 0;
    // 12 bytes of head, 8 per mesh and, unless native, 4 per index: 2 meshes with 36 indices take
    // 12 + 16 + 144 = 172 bytes, or 28 when native. The sum is kept in 64 bits so that a size
    // beyond the signed 32-bit range is noticed and returned as -1.
    std::uint64_t size = 12 + 8 * static_cast<std::uint64_t>(header->meshCount);
    if (!native)
        size += 4 * static_cast<std::uint64_t>(header->totalIndices);
    return size > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(size);
}

Stream* binMeshStreamWrite(Stream* stream, const MeshHeader* header, const MaterialList* list, bool native)
{
    std::uint32_t head[3] = {header->flags, header->meshCount, header->totalIndices};
    if (!streamWriteInt32s(stream, head, sizeof head))
        return nullptr;
    const Mesh* meshes = meshHeaderMeshes(header);
    for (std::uint32_t i = 0; i < header->meshCount; ++i) {
        std::int32_t index = materialListFindMaterialIndex(list, meshes[i].material);
        std::uint32_t record[2] = {meshes[i].indexCount, static_cast<std::uint32_t>(index < 0 ? 0 : index)};
        if (!streamWriteInt32s(stream, record, sizeof record))
            return nullptr;
        if (native)
            continue;
        std::uint32_t run[indexRun];
        // Widens the indices to 32 bits a run at a time, which keeps the stack use fixed for any
        // mesh size.
        for (std::uint32_t done = 0; done < meshes[i].indexCount;) {
            std::uint32_t k = std::min(indexRun, meshes[i].indexCount - done);
            for (std::uint32_t j = 0; j < k; ++j)
                run[j] = meshes[i].indices[done + j];
            if (!streamWriteInt32s(stream, run, sizeof(std::uint32_t) * k))
                return nullptr;
            done += k;
        }
    }
    return stream;
}

MeshHeader* binMeshStreamRead(Stream* stream, std::int32_t length, const MaterialList* list,
                              std::uint32_t vertexCount, bool native)
{
    std::uint32_t head[3];
    if (length < 12 || !streamReadInt32s(stream, head, sizeof head)) {
        chunkReadFailed();
        return nullptr;
    }
    std::uint32_t meshCount = head[1];
    std::uint32_t total = head[2];
    // The chunk must hold what the head announces.
    std::uint64_t needed = 12 + 8 * static_cast<std::uint64_t>(meshCount);
    if (!native)
        needed += 4 * static_cast<std::uint64_t>(total);
    // Checked before allocating, so a wrong count in the head can't ask for a block larger than
    // the chunk could fill. The 12 bytes of the head are already read, hence needed - 12.
    if (meshCount > 0xFFFF || needed > static_cast<std::uint64_t>(length) || !chunkStreamHolds(stream, needed - 12)) {
        chunkReadFailed();
        return nullptr;
    }
    std::size_t bytes = sizeof(MeshHeader) + sizeof(Mesh) * meshCount;
    if (!native)
        bytes += sizeof(std::uint16_t) * static_cast<std::size_t>(total);
    auto* header = static_cast<MeshHeader*>(engineAlloc(bytes, hintHeader));
    if (!header) {
        outOfMemory();
        return nullptr;
    }
    header->flags = head[0];
    header->meshCount = static_cast<std::uint16_t>(meshCount);
    // The serial isn't part of the stream; each header read gets a fresh one.
    header->serial = binMeshNextSerial();
    header->totalIndices = total;
    header->firstMeshOffset = 0;
    Mesh* meshes = meshHeaderMeshes(header);
    auto* next = reinterpret_cast<std::uint16_t*>(meshes + meshCount);
    // Indices announced in the head and not yet claimed by a mesh.
    std::uint32_t left = total;
    // Shared exit for errors after the allocation: the half-filled header is freed and the caller
    // gets null.
    auto fail = [&]() -> MeshHeader* {
        chunkReadFailed();
        engineFree(header);
        return nullptr;
    };
    for (std::uint32_t i = 0; i < meshCount; ++i) {
        std::uint32_t record[2];
        if (!streamReadInt32s(stream, record, sizeof record))
            return fail();
        std::uint32_t count = record[0];
        auto materialIndex = static_cast<std::int32_t>(record[1]);
        Material* material = materialListGetMaterial(list, materialIndex);
        // A mesh claiming more than what is left would write past the index area, which was sized
        // from the total. A material index that yields no material also ends the read.
        if (count > left || !material)
            return fail();
        left -= count;
        meshes[i].indexCount = count;
        meshes[i].material = material;
        // Native data carries no indices here, so the pointer is null while indexCount still holds
        // the recorded number.
        meshes[i].indices = native ? nullptr : next;
        if (native)
            continue;
        std::uint32_t run[indexRun];
        for (std::uint32_t done = 0; done < count;) {
            std::uint32_t k = std::min(indexRun, count - done);
            if (!streamReadInt32s(stream, run, sizeof(std::uint32_t) * k))
                return fail();
            for (std::uint32_t j = 0; j < k; ++j) {
                auto index = static_cast<std::uint16_t>(run[j]);
                if (index >= vertexCount)
                    return fail();
                next[done + j] = index;
            }
            done += k;
        }
        next += count;
    }
    // The total is what the meshes hold, no more.
    if (left != 0)
        return fail();
    return header;
}
