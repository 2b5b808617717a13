/*
 * Turns the meshes of atomics and world sectors into Direct3D vertex and index buffers and draws
 * them through a pipeline of one node for each kind. A node body first makes sure that instanced
 * data for the object's current mesh header exists, then runs the lighting callback, sets the
 * world transform and calls the render callback, in that order. The instance callbacks do the
 * vertex work: they choose a layout from the format flags, obtain a vertex range and fill it from
 * the geometry or sector arrays. What needs refilling is carried by the geometry's lock flags and
 * a flag in the atomic's interpolator, both cleared once the buffers match again. Sectors have no
 * refill path and are made anew when their mesh header's serial changes.
 */
#include "engine/d3d8/d3d8_pipelines.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/memory.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_lights.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/d3d8/d3d8_strip_builder.h"
#include "engine/d3d8/d3d8_vertex_buffers.h"
#include "engine/world/atomic.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_pipeline.h"

namespace {

constexpr std::uint32_t hintScratch = 0x1050D;
// Equals what a memset with 0xFF leaves in a 16-bit entry, so remapVertices can mark its whole
// table as unused in one call.
constexpr std::uint16_t noVertex = 0xFFFF;

// Lock bits of the parts of a vertex.
constexpr std::uint32_t partPositions = geometryLockPositions;
constexpr std::uint32_t partNormals = geometryLockNormals;
constexpr std::uint32_t partPrelit = geometryLockPrelit;
// Every bit is set, so a full fill passes the test of each part, whatever number of
// texture-coordinate sets the layout has.
constexpr std::uint32_t partAll = 0xFFFFFFFFu;

// Set 0 gives the flag itself, set 1 the next bit up, and so on: the lock bits of successive sets
// must stay adjacent.
std::uint32_t partTexCoords(int set)
{
    return std::uint32_t{geometryLockTexCoords} << set;
}

void put(BYTE* at, const void* value, std::size_t size)
{
    std::memcpy(at, value, size);
}

// Scratch of one instance callback.
struct Scratch {
    // Null means that the vertices keep their mesh order. The destructor frees the table on every
    // way out of the instance callback.
    std::uint16_t* inverse = nullptr;  // new vertex number -> offset within the range
    ~Scratch() { engineFree(inverse); }
};

void deviceFailed()
{
    errorPostCode(d3d8PipelinesModuleId, errorOutOfMemory);
}

// Vertex numbers by first use in the instance's index list. On the first
// instance, when fewer vertices are used than the range holds, the index
// buffer is rewritten to the new numbers and the range shrinks; the inverse
// table then says which vertex each new number copies. Refilling a remapped
// instance makes the same table again from the mesh.
bool remapVertices(MeshInstance* instance, const Mesh* mesh, bool first, Scratch& scratch)
{
    std::uint32_t rangeCount = 0, minIndex = 0;
    meshIndexRange(mesh->indices, mesh->indexCount, &rangeCount, &minIndex);
    // The mesh's index range must begin where the instance's vertices begin. If it does not, an
    // instance in mesh order can go on without a table, but a remapped one fails, because its
    // numbering cannot be made again.
    if (rangeCount == 0 || minIndex != instance->firstVertex)
        return !instance->remapped;
    auto* list = static_cast<std::uint16_t*>(engineAlloc(sizeof(std::uint16_t) * mesh->indexCount, hintScratch));
    auto* table = static_cast<std::uint16_t*>(engineAlloc(sizeof(std::uint16_t) * rangeCount, hintScratch));
    // Every exit from here on goes through this, so both work arrays are freed. The inverse table
    // is not among them: it belongs to the caller's Scratch.
    auto done = [&](bool ok) {
        engineFree(list);
        engineFree(table);
        return ok;
    };
    // Without scratch a first instance simply keeps every vertex.
    if (!list || !table)
        return done(first && !instance->remapped);
    // The list's entries index the table directly, so they have to be offsets from minIndex that
    // stay below rangeCount.
    meshInstanceIndices(mesh, static_cast<D3DPRIMITIVETYPE>(instance->primitiveType), minIndex, list);
    std::memset(table, 0xFF, sizeof(std::uint16_t) * rangeCount);
    std::uint32_t used = 0;
    // Numbers are given in order of first use. A list 0, 5, 2, 5 over a range of 6 gives table[0]
    // = 0, table[5] = 1, table[2] = 2 and used = 3; the index buffer then becomes 0, 1, 2, 1 and
    // the inverse table 0, 5, 2.
    for (std::uint32_t k = 0; k < mesh->indexCount; ++k)
        if (table[list[k]] == noVertex)
            table[list[k]] = static_cast<std::uint16_t>(used++);
    if (first) {
        // Every vertex of the range is used, so renumbering would save nothing. The index buffer
        // stays as it is and no inverse table is made.
        if (used >= rangeCount) {
            instance->remapped = 0;
            return done(true);
        }
        BYTE* locked = nullptr;
        if (FAILED(instance->indexBuffer->Lock(0, mesh->indexCount * 2, &locked, D3DLOCK_NOSYSLOCK))) {
            deviceFailed();
            return done(false);
        }
        auto* out = reinterpret_cast<std::uint16_t*>(locked);
        for (std::uint32_t k = 0; k < mesh->indexCount; ++k)
            out[k] = table[list[k]];
        instance->indexBuffer->Unlock();
        // Count and flag change only after the index buffer has been rewritten, so a failed lock
        // leaves the instance described in its old numbering.
        instance->vertexCount = used;
        instance->remapped = 1;
    } else if (used != instance->vertexCount) {
        // The vertex range was sized for another number of used vertices, so the numbering in the
        // index buffer cannot match this table. The failed refill makes the node body release the
        // data.
        return done(false);
    }
    scratch.inverse = static_cast<std::uint16_t*>(engineAlloc(sizeof(std::uint16_t) * used, hintScratch));
    if (!scratch.inverse)
        return done(false);
    // Turns old-to-new into new-to-old. Unused offsets are skipped, and since the numbers 0 to
    // used - 1 were each given once, every entry of the inverse table gets written.
    for (std::uint32_t v = 0; v < rangeCount; ++v)
        if (table[v] != noVertex)
            scratch.inverse[table[v]] = static_cast<std::uint16_t>(v);
    return done(true);
}

// The mesh an instance of the atomic's instanced data was made from.
const Mesh* meshOfInstance(Atomic* atomic, const MeshInstance* instance)
{
    Geometry* g = atomic->geometry;
    ResourceEntry* entry = *atomicInstancedDataSlot(atomic);
    if (!g || !g->meshes || !entry)
        return nullptr;
    const MeshInstance* first = instancedMeshes(entry);
    // Instances lie in the same order as the header's meshes, so an instance's place in its array
    // is also the index of its mesh. That holds only while both counts agree and the pointer lies
    // inside the array. The slot must already hold the entry when an instance callback gets here.
    if (instance < first || instance >= first + instancedData(entry)->meshCount ||
        instancedData(entry)->meshCount != g->meshes->meshCount)
        return nullptr;
    return &meshHeaderMeshes(g->meshes)[instance - first];
}

// Writes vertexCount vertices from out onwards, one stride apart. Parts whose bits are not set are
// left untouched in the buffer, which is what lets a pooled range be refilled in part.
void fillAtomicVertices(Atomic* atomic, MeshInstance* instance, const D3d8VertexLayout& l, const std::uint16_t* inverse,
                        std::uint32_t parts, BYTE* out)
{
    Geometry* g = atomic->geometry;
    const AtomicInterpolator& ip = atomic->interpolator;
    std::int32_t targets = g->morphTargetCount;
    // A morph target number past the last one falls back to target 0.
    std::int32_t start = ip.startMorphTarget < targets ? ip.startMorphTarget : 0;
    std::int32_t end = ip.endMorphTarget < targets ? ip.endMorphTarget : 0;
    // The fraction of the way from start to end target. A position of 0.25 with a recipTime of 2
    // gives 0.5, so an x going from 10 to 20 is written as 15.
    float t = ip.position * ip.recipTime;
    // With equal targets or a fraction of zero the blend would only give back the start target, so
    // the second array is not read.
    bool blend = start != end && t != 0.0f;
    const MorphTarget& a = g->morphTargets[start];
    const MorphTarget& b = g->morphTargets[end];
    const bool modulate = (g->formatFlags & geometryModulateColour) != 0;
    // Reset only when the colours are rewritten; a refill of other parts must keep the answer
    // found when the colours were last written.
    if (parts & partPrelit)
        instance->vertexAlpha = 0;
    for (std::uint32_t j = 0; j < instance->vertexCount; ++j) {
        // With a table, new vertex j copies the source vertex at that offset: firstVertex 100 and
        // inverse[1] = 5 make the second vertex a copy of vertex 105.
        std::uint32_t v = instance->firstVertex + (inverse ? inverse[j] : j);
        BYTE* at = out + std::size_t{j} * l.stride;
        if ((parts & partPositions) && a.positions) {
            Vector3 p = a.positions[v];
            if (blend && b.positions) {
                const Vector3& q = b.positions[v];
                p = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t};
            }
            put(at, &p, 12);
        }
        if (l.normals && (parts & partNormals)) {
            // A layout with normals always gets them written: a target without a normal array
            // yields zero vectors instead of whatever the buffer held.
            Vector3 n{0.0f, 0.0f, 0.0f};
            if (a.normals) {
                n = a.normals[v];
                if (blend && b.normals) {
                    const Vector3& q = b.normals[v];
                    n = {n.x + (q.x - n.x) * t, n.y + (q.y - n.y) * t, n.z + (q.z - n.z) * t};
                }
            }
            put(at + l.normalAt, &n, 12);
        }
        if (l.prelit && (parts & partPrelit)) {
            ColourRGBA c = g->prelit ? g->prelit[v] : ColourRGBA{255, 255, 255, 255};
            std::uint32_t colour = d3d8PrelitColour(c, instance->material, modulate);
            // One vertex that is not fully opaque is enough to mark the whole instance. The test
            // comes after modulation, so a translucent material colour counts too.
            if ((colour >> 24) < 255)
                instance->vertexAlpha = 1;
            put(at + l.colourAt, &colour, 4);
        }
        for (int s = 0; s < l.sets; ++s) {
            if (!(parts & partTexCoords(s)))
                continue;
            TexCoords uv = g->texCoords[s] ? g->texCoords[s][v] : TexCoords{0.0f, 0.0f};
            put(at + l.texAt + 8 * static_cast<std::uint32_t>(s), &uv, 8);
        }
    }
}

// Sectors are never remapped or refilled in part, so source vertex and buffer vertex differ only
// by firstVertex and every part is written. The format flags come from the world.
void fillSectorVertices(const WorldSector* sector, std::uint32_t worldFlags, MeshInstance* instance,
                        const D3d8VertexLayout& l, BYTE* out)
{
    const bool modulate = (worldFlags & geometryModulateColour) != 0;
    instance->vertexAlpha = 0;
    for (std::uint32_t j = 0; j < instance->vertexCount; ++j) {
        std::uint32_t v = instance->firstVertex + j;
        BYTE* at = out + std::size_t{j} * l.stride;
        Vector3 p = sector->positions ? sector->positions[v] : Vector3{0.0f, 0.0f, 0.0f};
        put(at, &p, 12);
        if (l.normals) {
            Vector3 n{0.0f, 0.0f, 0.0f};
            if (sector->normals) {
                const PackedNormal& packed = sector->normals[v];
                // The factor is 1/128, which turns a stored 64 into 0.5 and a stored -128 into -1.
                n = {packed.x * 0.0078125f, packed.y * 0.0078125f, packed.z * 0.0078125f};
            }
            put(at + l.normalAt, &n, 12);
        }
        if (l.prelit) {
            ColourRGBA c = sector->prelit ? sector->prelit[v] : ColourRGBA{255, 255, 255, 255};
            std::uint32_t colour = d3d8PrelitColour(c, instance->material, modulate);
            if ((colour >> 24) < 255)
                instance->vertexAlpha = 1;
            put(at + l.colourAt, &colour, 4);
        }
        for (int s = 0; s < l.sets; ++s) {
            TexCoords uv = sector->texCoords[s] ? sector->texCoords[s][v] : TexCoords{0.0f, 0.0f};
            put(at + l.texAt + 8 * static_cast<std::uint32_t>(s), &uv, 8);
        }
    }
}

// The world's global lights whose flags share a bit with the mask:
// directional ones become device lights (when wanted), the others add to the
// ambient colour. True when any applied.
bool applyGlobalLights(SceneWorld* world, std::uint8_t mask, bool directional)
{
    // Starts again from black for each object, since the loop below only adds to it.
    d3d8AmbientColour = {0.0f, 0.0f, 0.0f, 1.0f};
    bool any = false;
    // The list is a ring whose head lives in the world itself, so the walk ends on coming back to
    // the head, not on null.
    for (EngineLink* l = world->globalLights.next; l != &world->globalLights; l = l->next) {
        Light* light = lightFromWorldLink(l);
        if (!(light->object.flags & mask))
            continue;
        if (light->object.subtype == lightDirectional) {
            if (directional && d3d8LightsAddDirectional(light))
                any = true;
        } else {
            d3d8AmbientColour.red += light->colour.red;
            d3d8AmbientColour.green += light->colour.green;
            d3d8AmbientColour.blue += light->colour.blue;
            any = true;
        }
    }
    // The render state is only ever full white or zero here; the summed colour itself stays in
    // d3d8AmbientColour. Local lights are added by the callers afterwards and do not change this
    // state.
    d3d8RenderStateSet(D3DRS_AMBIENT, any ? 0xFFFFFFFFu : 0u);
    return any;
}

const Vector3* lightPosition(Light* light)
{
    // Null for a light without a frame, which has no place in the world; callers must test for it.
    return light->object.parent ? &frameGetWorldMatrix(light->object.parent)->position : nullptr;
}

// Uses or replaces the instanced data in the slot; null when it cannot be
// made.
ResourceEntry* currentInstance(void* object, ResourceEntry** slot, const MeshHeader* header,
                               const AllInOneNodeData* node)
{
    // An entry made from another mesh header is released first. The slot is then read again, so
    // this relies on the release emptying it; an entry that is still current is moved to the front
    // and reused.
    if (*slot && instancedData(*slot)->serial != header->serial)
        resourceEntryRelease(*slot);
    if (*slot) {
        resourceArenaMoveToFront(*slot);
        return *slot;
    }
    return meshInstanceCreate(object, slot, header, node->instance, false);
}

bool atomicNodeInit(PipelineNode* node)
{
    return nodeD3D8AtomicAllInOnePipelineNodeInit(node);
}

bool sectorNodeInit(PipelineNode* node)
{
    return nodeD3D8WorldSectorAllInOnePipelineNodeInit(node);
}

// The private data size given here must match the struct that the init function writes and the
// node body reads back.
NodeDefinition atomicNode{nodeD3D8AtomicAllInOneName, nodeD3D8AtomicAllInOneBody, nullptr, nullptr, atomicNodeInit,
                          nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, sizeof(AllInOneNodeData),
                          nullptr, 0};
NodeDefinition sectorNode{nodeD3D8WorldSectorAllInOneName,
                          nodeD3D8WorldSectorAllInOneBody,
                          nullptr,
                          nullptr,
                          sectorNodeInit,
                          nullptr,
                          nullptr,
                          nullptr,
                          0,
                          nullptr,
                          nullptr,
                          0,
                          nullptr,
                          sizeof(AllInOneNodeData),
                          nullptr,
                          0};

Pipeline* makePipeline(NodeDefinition* definition, std::uint32_t kind)
{
    Pipeline* p = pipelineCreate();
    if (!p)
        return nullptr;
    p->kind = kind;
    // Nodes are added between lock and unlock, and the chain stops at the first step that fails.
    // The half-built pipeline is then destroyed, so callers get a usable pipeline or null.
    if (!pipelineLock(p) || !pipelineAddNodes(p, nullptr, definition, nullptr) || !pipelineUnlock(p)) {
        pipelineDestroy(p);
        return nullptr;
    }
    return p;
}

bool openDefaults(Pipeline** atomic, Pipeline** sector)
{
    return defaultPipelinesCreate(atomic, sector);
}

void closeDefaults(Pipeline* atomic, Pipeline* sector)
{
    defaultPipelinesDestroy(atomic, sector);
}

}  // namespace

// ---- shared with the add-on pipelines ----------------------------------------------------

D3d8VertexLayout d3d8VertexLayoutOf(bool normals, bool prelit, int sets)
{
    D3d8VertexLayout l{};
    l.normals = normals;
    l.prelit = prelit;
    // Clamped to 0 to maxTexCoordSets, so that loops over the sets stay inside the
    // texture-coordinate arrays.
    l.sets = sets < 0 ? 0 : sets > maxTexCoordSets ? maxTexCoordSets : sets;
    l.fvf = D3DFVF_XYZ;
    // Parts are appended in the order Direct3D prescribes for a flexible vertex format. With
    // normals, colour and one set, the normal lies at 12, the colour at 24, the coordinates at 28,
    // and the stride is 36. Offsets of absent parts stay 0 and must not be used without testing
    // their flag.
    l.stride = 12;
    if (normals) {
        l.fvf |= D3DFVF_NORMAL;
        l.normalAt = l.stride;
        l.stride += 12;
    }
    if (prelit) {
        l.fvf |= D3DFVF_DIFFUSE;
        l.colourAt = l.stride;
        l.stride += 4;
    }
    l.fvf |= static_cast<std::uint32_t>(l.sets) << D3DFVF_TEXCOUNT_SHIFT;
    l.texAt = l.stride;
    l.stride += 8 * static_cast<std::uint32_t>(l.sets);
    return l;
}

std::uint32_t d3d8PrelitColour(ColourRGBA c, const Material* material, bool modulate)
{
    if (modulate && material) {
        const ColourRGBA& m = material->colour;
        if (m.red != 255 || m.green != 255 || m.blue != 255 || m.alpha != 255) {
            // Adding 1 before the shift makes 255 an exact identity and 0 give 0. A channel of 200
            // under a material value of 128 becomes 200 * 129 >> 8 = 100.
            c.red = static_cast<std::uint8_t>((c.red * (m.red + 1u)) >> 8);
            c.green = static_cast<std::uint8_t>((c.green * (m.green + 1u)) >> 8);
            c.blue = static_cast<std::uint8_t>((c.blue * (m.blue + 1u)) >> 8);
            c.alpha = static_cast<std::uint8_t>((c.alpha * (m.alpha + 1u)) >> 8);
        }
    }
    // Alpha ends up in the top byte, where the fill functions look for it with a shift by 24.
    return std::uint32_t{c.alpha} << 24 | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

bool d3d8NeedsNormalising(const Matrix* m)
{
    // Reads the state as it is at the time of the call, so the lighting callback has to run before
    // this. Matrices flagged as identity or normal are not measured.
    DWORD lighting = 0;
    d3d8RenderStateGet(D3DRS_LIGHTING, &lighting);
    if (!lighting || !m || (m->flags & (matrixFlagIdentity | matrixFlagNormal)))
        return false;
    for (const Vector3* axis : {&m->right, &m->up, &m->at}) {
        // Compares squared lengths to save the root. The limits 0.9 and 1.1 let axes of about 0.95
        // to 1.05 pass: a scale of 1.04 gives 1.0816 and is accepted, 1.05 gives 1.1025 and is
        // not.
        float squared = axis->x * axis->x + axis->y * axis->y + axis->z * axis->z;
        if (squared < 0.9f || squared > 1.1f)
            return true;
    }
    return false;
}

// ---- atomics -------------------------------------------------------------------------

ResourceEntry** atomicInstancedDataSlot(Atomic* atomic)
{
    // With one morph target the vertices do not depend on an atomic's interpolator, so all atomics
    // of the geometry can share them. With more targets each atomic may stand at another blend and
    // needs its own data.
    Geometry* g = atomic->geometry;
    return g && g->morphTargetCount == 1 ? &g->instancedData : &atomic->instancedData;
}

bool atomicAllInOneInstance(void* object, MeshInstance* instance, bool reinstance)
{
    auto* atomic = static_cast<Atomic*>(object);
    Geometry* g = atomic->geometry;
    if (!g || g->morphTargetCount < 1 || !g->morphTargets)
        return false;
    Scratch scratch;
    // A remapped instance needs its table again on every refill, since the vertices lie in the new
    // order. On a first instance remapping is tried only for a single morph target and no more
    // indices than vertices: 300 indices over 1000 vertices leave at least 700 unused.
    if (instance->indexBuffer &&
        (instance->remapped || (!reinstance && g->morphTargetCount == 1 && instance->indexCount <= instance->vertexCount))) {
        const Mesh* mesh = meshOfInstance(atomic, instance);
        if (!mesh || !remapVertices(instance, mesh, !reinstance, scratch))
            return false;
    }
    // A header whose ranges run past the vertices is not drawn from.
    if (!scratch.inverse &&
        std::uint64_t{instance->firstVertex} + instance->vertexCount > static_cast<std::uint64_t>(g->vertexCount))
        return false;

    const D3d8VertexLayout l = d3d8VertexLayoutOf((g->formatFlags & geometryNormals) != 0, (g->formatFlags & geometryPrelit) != 0,
                                    g->texCoordSetCount);
    if (!reinstance) {
        instance->stride = l.stride;
        instance->vertexShader = l.fvf;
        // Only a morphing atomic on hardware transform gets a buffer of its own, unless its
        // pipeline carries the id that asks for pooled ranges. The choice is made once, on the
        // first instance, because refills go by instance->pooled.
        bool pooled = g->morphTargetCount < 2 || !d3d8HardwareTnLFlag ||
                      (atomic->pipeline && atomic->pipeline->pluginId == atomicPooledPipelineId);
        if (!meshInstanceObtainVertices(instance, pooled))
            return false;
    }
    // Success without a vertex buffer means there is nothing to fill.
    if (!instance->vertexBuffer)
        return true;

    // A buffer of its own is refilled whole, since the lock discards it;
    // a pooled range only where the lock bits say, and a morphing atomic's
    // positions and normals always.
    const bool own = !instance->pooled;
    std::uint32_t parts = partAll;
    if (reinstance && !own) {
        parts = g->lockFlags;
        if (g->morphTargetCount > 1)
            parts |= partPositions | partNormals;
        // Lock bits for parts that this layout lacks are no reason to lock the buffer. If only the
        // pre-lit colours were locked and the layout has none, the refill ends here.
        std::uint32_t relevant = partPositions | (l.normals ? partNormals : 0) | (l.prelit ? partPrelit : 0);
        for (int s = 0; s < l.sets; ++s)
            relevant |= partTexCoords(s);
        if (!(parts & relevant))
            return true;
    }
    // Only the refill of an unshared buffer asks for the old contents to be discarded. A pooled
    // range must not, because parts left out of this fill have to survive.
    BYTE* locked = meshInstanceLockVertices(instance, reinstance && own);
    if (!locked)
        return false;
    fillAtomicVertices(atomic, instance, l, scratch.inverse, parts, locked);
    instance->vertexBuffer->Unlock();
    return true;
}

bool atomicAllInOneReinstance(void* object, ResourceEntry* data, const MeshHeader*, MeshInstanceCallback instance)
{
    return meshInstanceForAll(object, data, instance);
}

void atomicAllInOneLighting(void* object)
{
    auto* atomic = static_cast<Atomic*>(object);
    Geometry* g = atomic->geometry;
    SceneWorld* world = renderEngine->currentWorld;
    if (!g || !(g->formatFlags & geometryLit) || !world) {
        d3d8LightsApply(false);
        return;
    }
    // Without normals neither directional nor local lights can shade the vertices, so only the
    // ambient sum is collected.
    const bool normals = (g->formatFlags & geometryNormals) != 0;
    bool any = applyGlobalLights(world, lightLightsAtomics, normals);
    if (normals) {
        // Each local light once, however many of the atomic's sectors it is
        // tied to.
        std::uint16_t stamp = lightAdvanceStampCounter();
        const BoundingSphere* sphere = atomicGetWorldBoundingSphere(atomic);
        for (EngineLink* t = atomic->ties.next; t && t != &atomic->ties; t = t->next) {
            WorldSector* sector = tieFromObjectLink(t)->sector;
            for (EngineLink* l = sector->lightTies.next; l != &sector->lightTies; l = l->next) {
                auto* light = static_cast<Light*>(tieFromSectorLink(l)->object);
                if (light->lightStamp == stamp)
                    continue;
                // Stamped before the remaining tests, so a light that fails them is not tested
                // again through another sector.
                light->lightStamp = stamp;
                if (!(light->object.flags & lightLightsAtomics))
                    continue;
                const Vector3* p = lightPosition(light);
                if (!p)
                    continue;
                float dx = p->x - sphere->centre.x, dy = p->y - sphere->centre.y, dz = p->z - sphere->centre.z;
                // The light reaches the atomic when the two spheres overlap, compared in squares.
                // Radii of 10 and 2 at a distance of 11 give 144 > 121, so the light is added;
                // spheres that only touch are left out.
                float reach = light->radius + sphere->radius;
                if (reach * reach > dx * dx + dy * dy + dz * dz && d3d8LightsAddLocal(light))
                    any = true;
            }
        }
    }
    d3d8LightsApply(any);
}

// Overwrites all four callbacks at once, so replacements by an add-on pipeline must be stored
// after this has run.
bool nodeD3D8AtomicAllInOnePipelineNodeInit(PipelineNode* node)
{
    *static_cast<AllInOneNodeData*>(node->privateData) =
        AllInOneNodeData{atomicAllInOneInstance, atomicAllInOneReinstance, atomicAllInOneLighting, meshInstanceRender};
    return true;
}

bool nodeD3D8AtomicAllInOneBody(PipelineNode* node, const PipelineExecuteParams* params)
{
    auto* callbacks = static_cast<AllInOneNodeData*>(node->privateData);
    auto* atomic = static_cast<Atomic*>(params->data);
    Geometry* g = atomic ? atomic->geometry : nullptr;
    // Having nothing to draw counts as success; false is kept for instanced data that cannot be
    // had.
    if (!g || g->triangleCount == 0 || !g->meshes || g->meshes->meshCount == 0)
        return true;
    const MeshHeader* header = g->meshes;
    ResourceEntry* data = nullptr;
    if (!(g->formatFlags & geometryNative)) {
        ResourceEntry** slot = atomicInstancedDataSlot(atomic);
        // An equal serial means the data was made from this very mesh header, so at most the
        // vertex contents are out of date and a refill is enough.
        if (*slot && instancedData(*slot)->serial == header->serial) {
            if (g->lockFlags || (atomic->interpolator.flags & interpolatorReinstance)) {
                // After a failed refill the buffers may be partly written, so the data is released
                // and the next run makes it anew. The flags stay set on this path.
                if (callbacks->reinstance && !callbacks->reinstance(atomic, *slot, header, callbacks->instance)) {
                    resourceEntryRelease(*slot);
                    return false;
                }
                atomic->interpolator.flags &= ~interpolatorReinstance;
                g->lockFlags = 0;
            }
            resourceArenaMoveToFront(*slot);
        } else if (*slot) {
            // Made from an older header: never drawn, made again.
            resourceEntryRelease(*slot);
        }
        // Reached with an empty slot either from the start or after the release above, which
        // therefore has to clear the slot.
        if (!*slot) {
            if (!meshInstanceCreate(atomic, slot, header, callbacks->instance, false))
                return false;
            // Made from the current state: nothing is left to refill.
            g->lockFlags = 0;
            atomic->interpolator.flags &= ~interpolatorReinstance;
        }
        data = *slot;
    } else {
        // Native geometry brings its instanced data with it. Nothing is made or refilled on this
        // path, and missing data is a failure.
        data = g->instancedData;
        if (!data)
            return false;
    }
    if (g->formatFlags & formatInstanceOnly)
        return true;
    // Must come before the normalising test below, which reads the device's lighting state.
    if (callbacks->lighting)
        callbacks->lighting(atomic);
    // An atomic without a frame passes a null matrix on, for which normalising is never switched
    // on.
    const Matrix* world = atomic->object.parent ? frameGetWorldMatrix(atomic->object.parent) : nullptr;
    d3d8SetWorldTransform(world);
    d3d8RenderStateSet(D3DRS_NORMALIZENORMALS, d3d8NeedsNormalising(world) ? TRUE : FALSE);
    if (callbacks->render)
        callbacks->render(data, atomic, meshRenderAtomic, g->formatFlags);
    return true;
}

NodeDefinition* nodeD3D8AtomicAllInOneGetDefinition()
{
    return &atomicNode;
}

// ---- world sectors ---------------------------------------------------------------------

bool sectorAllInOneInstance(void* object, MeshInstance* instance, bool reinstance)
{
    auto* sector = static_cast<WorldSector*>(object);
    SceneWorld* world = worldFromSector(sector);
    if (!world)
        return false;
    // Added in 64 bits so that a large firstVertex cannot wrap round and slip under the sector's
    // vertex count.
    if (std::uint64_t{instance->firstVertex} + instance->vertexCount > sector->vertexCount)
        return false;
    const std::uint32_t flags = world->formatFlags;
    // The two-set flag wins when both are set, so a world's sectors have at most two sets.
    const int sets = (flags & geometryTextured2) ? 2 : (flags & geometryTextured) ? 1 : 0;
    const D3d8VertexLayout l = d3d8VertexLayoutOf((flags & geometryNormals) != 0, (flags & geometryPrelit) != 0, sets);
    if (!reinstance || !instance->vertexBuffer) {
        instance->stride = l.stride;
        instance->vertexShader = l.fvf;
        if (!meshInstanceObtainVertices(instance, true))
            return false;
    }
    if (!instance->vertexBuffer)
        return true;
    // The range always comes from the pool, so the lock is taken without discarding.
    BYTE* locked = meshInstanceLockVertices(instance, false);
    if (!locked)
        return false;
    fillSectorVertices(sector, flags, instance, l, locked);
    instance->vertexBuffer->Unlock();
    return true;
}

void sectorAllInOneLighting(void* object)
{
    auto* sector = static_cast<WorldSector*>(object);
    SceneWorld* world = worldFromSector(sector);
    if (!world || !(world->formatFlags & geometryLit)) {
        d3d8LightsApply(false);
        return;
    }
    // Directional lights are wanted whatever the vertex format, unlike for atomics, where they
    // depend on the geometry having normals.
    bool any = applyGlobalLights(world, lightLightsWorld, true);
    std::uint16_t stamp = lightAdvanceStampCounter();
    for (EngineLink* l = sector->lightTies.next; l != &sector->lightTies; l = l->next) {
        auto* light = static_cast<Light*>(tieFromSectorLink(l)->object);
        if (light->lightStamp == stamp)
            continue;
        light->lightStamp = stamp;
        // A tie to this sector is enough here: no distance is tested and no position is asked for,
        // as is done for atomics.
        if ((light->object.flags & lightLightsWorld) && d3d8LightsAddLocal(light))
            any = true;
    }
    d3d8LightsApply(any);
}

// The refill callback is null because the sector body has no refill step; its data is either
// reused as it stands or made again.
bool nodeD3D8WorldSectorAllInOnePipelineNodeInit(PipelineNode* node)
{
    *static_cast<AllInOneNodeData*>(node->privateData) =
        AllInOneNodeData{sectorAllInOneInstance, nullptr, sectorAllInOneLighting, meshInstanceRender};
    return true;
}

bool nodeD3D8WorldSectorAllInOneBody(PipelineNode* node, const PipelineExecuteParams* params)
{
    auto* callbacks = static_cast<AllInOneNodeData*>(node->privateData);
    auto* sector = static_cast<WorldSector*>(params->data);
    if (!sector || sector->vertexCount == 0 || !sector->meshes || sector->meshes->meshCount == 0)
        return true;
    SceneWorld* world = worldFromSector(sector);
    if (!world)
        return false;
    ResourceEntry* data = nullptr;
    if (!(world->formatFlags & geometryNative)) {
        data = currentInstance(sector, &sector->instancedData, sector->meshes, callbacks);
        if (!data)
            return false;
    } else {
        data = sector->instancedData;
        if (!data)
            return false;
    }
    if (world->formatFlags & formatInstanceOnly)
        return true;
    if (callbacks->lighting)
        callbacks->lighting(sector);
    // A sector has no frame of its own, so no matrix is passed, and without a scale the normals
    // need no normalising.
    d3d8SetWorldTransform(nullptr);
    d3d8RenderStateSet(D3DRS_NORMALIZENORMALS, FALSE);
    if (callbacks->render)
        callbacks->render(data, sector, meshRenderSector, world->formatFlags);
    return true;
}

NodeDefinition* nodeD3D8WorldSectorAllInOneGetDefinition()
{
    return &sectorNode;
}

// ---- default pipelines ----------------------------------------------------------------

Pipeline* atomicPipelineCreate()
{
    Pipeline* p = makePipeline(&atomicNode, pipelineKindAtomic);
    if (!p)
        return nullptr;
    // The lights are opened only once the vertex-buffer manager is open. Either failure ends in
    // the same branch, so the manager's close must also bear being called after its own failed
    // open.
    if (!vertexBufferManagerOpen() || !d3d8LightsOpen()) {
        vertexBufferManagerClose();
        pipelineDestroy(p);
        return nullptr;
    }
    return p;
}

void atomicPipelineDestroy(Pipeline* pipeline)
{
    if (!pipeline)
        return;
    // Closes in the reverse order of opening, and the pipeline goes last.
    d3d8LightsClose();
    vertexBufferManagerClose();
    pipelineDestroy(pipeline);
}

Pipeline* sectorPipelineCreate()
{
    return makePipeline(&sectorNode, pipelineKindWorldSector);
}

bool defaultPipelinesCreate(Pipeline** atomic, Pipeline** sector)
{
    *atomic = *sector = nullptr;
    // The sector pipeline comes first because it opens nothing else: if the atomic one then fails,
    // destroying this pipeline undoes everything. Both results are null until both exist.
    Pipeline* s = sectorPipelineCreate();
    if (!s)
        return false;
    Pipeline* a = atomicPipelineCreate();
    if (!a) {
        pipelineDestroy(s);
        return false;
    }
    *atomic = a;
    *sector = s;
    return true;
}

void defaultPipelinesDestroy(Pipeline* atomic, Pipeline* sector)
{
    // The atomic side accepts null by itself, while the sector pipeline is tested here, so either
    // argument may be null.
    atomicPipelineDestroy(atomic);
    if (sector)
        pipelineDestroy(sector);
}

void d3d8PipelinesInstall()
{
    // No pipeline is made at this point. That happens when openDefaults is called, which is also
    // when the vertex-buffer manager and the lights are opened.
    const WorldPipelineHooks hooks{openDefaults, closeDefaults, meshBuildStrips, stripBuilderKeepWinding};
    worldSetPipelineHooks(&hooks);
    d3d8NativeDataInstall();
}
