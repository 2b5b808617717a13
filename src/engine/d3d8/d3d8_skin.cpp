/*
 * Draws skinned atomics by blending their vertices on the processor before the meshes go to the
 * render callback. nodeBody drives it: it makes or reuses the instanced data through instanceMesh,
 * has skinVertices write the current pose, then sets lighting, world transform and normalising
 * before rendering. palette computes the blend matrices into one shared array, and paletteKey
 * remembers whose matrices lie there, so repeated draws of the same pose skip the work. Creating
 * or destroying the pipeline resets that key. Geometry already in device form bypasses both
 * instancing and blending.
 */
#include "engine/d3d8/d3d8_skin.h"

#include <cstring>

#include "engine/anim/hanim.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_mesh_instance.h"
#include "engine/d3d8/d3d8_pipelines.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/skin/skin.h"
#include "engine/skin/skin_blend.h"
#include "engine/world/atomic.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"

namespace {

// Taken from the device when the pipeline is made.

// The palette holds the blend matrices of this hierarchy, for this render
// frame and atomic frame.
struct PaletteKey {
    const HanimHierarchy* hierarchy;
    std::uint16_t renderFrame;
    const TransformFrame* atomicFrame;
};
// Describes what the shared matrix array holds now. The zeroed key matches no request, because
// skinVertices turns a null hierarchy away before it calls palette.
PaletteKey paletteKey{};

// Depends on the geometry alone, so the stride stored at instancing and the offsets used at each
// later blend agree. Changing one side's choice of layout without the other would scatter the
// vertices.
D3d8VertexLayout layoutOf(const Geometry* g)
{
    return d3d8VertexLayoutOf((g->formatFlags & geometryNormals) != 0, (g->formatFlags & geometryPrelit) != 0,
                              g->texCoordSetCount);
}

// Texture coordinates and pre-lit colours of the instance's vertices, at
// the layout's stride; marks the instance when a colour has alpha.
void fillExtras(const Geometry* g, MeshInstance* m, const D3d8VertexLayout& l, BYTE* out)
{
    const bool modulate = (g->formatFlags & geometryModulateColour) != 0;
    // Reset only when colours are written here, so the mark always answers for the colours now in
    // the buffer; without pre-lit colours it is left as it was.
    if (l.prelit)
        m->vertexAlpha = 0;
    for (std::uint32_t j = 0; j < m->vertexCount; ++j) {
        // The geometry is read at firstVertex + j while the buffer is written from 0: with
        // firstVertex 100, vertex 103 lands at 3 * stride.
        const std::uint32_t v = m->firstVertex + j;
        BYTE* at = out + std::size_t{j} * l.stride;
        if (l.prelit) {
            // A layout with colours but no colour array gets opaque white, which leaves
            // vertexAlpha at 0.
            ColourRGBA c = g->prelit ? g->prelit[v] : ColourRGBA{255, 255, 255, 255};
            const std::uint32_t colour = d3d8PrelitColour(c, m->material, modulate);
            // Alpha is the top byte: 0x80FFFFFF gives 128 and marks the mesh, 0xFFFFFFFF gives 255
            // and does not. One such vertex is enough for the whole mesh.
            if ((colour >> 24) < 255)
                m->vertexAlpha = 1;
            std::memcpy(at + l.colourAt, &colour, 4);
        }
        for (int s = 0; s < l.sets; ++s) {
            TexCoords uv = g->texCoords[s] ? g->texCoords[s][v] : TexCoords{0.0f, 0.0f};
            // Each set is two floats, 8 bytes, so set 1 starts at texAt + 8. A missing set is
            // written as zeros rather than left with old buffer contents.
            std::memcpy(at + l.texAt + 8 * static_cast<std::uint32_t>(s), &uv, 8);
        }
    }
}

// The geometry's own positions and normals (morph target 0) and the rest.
void fillUnskinned(const Geometry* g, MeshInstance* m, const D3d8VertexLayout& l, BYTE* out)
{
    const MorphTarget& t = g->morphTargets[0];
    for (std::uint32_t j = 0; j < m->vertexCount; ++j) {
        const std::uint32_t v = m->firstVertex + j;
        BYTE* at = out + std::size_t{j} * l.stride;
        const Vector3 p = t.positions ? t.positions[v] : Vector3{0.0f, 0.0f, 0.0f};
        std::memcpy(at, &p, 12);
        if (l.normals) {
            const Vector3 n = t.normals ? t.normals[v] : Vector3{0.0f, 0.0f, 0.0f};
            std::memcpy(at + l.normalAt, &n, 12);
        }
    }
    fillExtras(g, m, l, out);
}

// A range of the buffer manager filled with the unskinned vertices.
bool giveUnskinnedRange(const Geometry* g, MeshInstance* m, const D3d8VertexLayout& l)
{
    if (!meshInstanceObtainVertices(m, true))
        return false;
    // Obtaining can succeed without giving a buffer; there is then nothing to fill, and that is no
    // failure.
    if (!m->vertexBuffer)
        return true;
    BYTE* locked = meshInstanceLockVertices(m, false);
    if (!locked)
        return false;
    fillUnskinned(g, m, l, locked);
    m->vertexBuffer->Unlock();
    return true;
}

// Instancing: the layout, and vertex room of the buffer manager unless the
// vertices will be blended into the dynamic ring every render.
bool instanceMesh(void* object, MeshInstance* instance, bool)
{
    auto* atomic = static_cast<Atomic*>(object);
    const Geometry* g = atomic->geometry;
    // The sum is made in 64 bits so that a large firstVertex cannot wrap round and pass the range
    // test. Morph target 0 must exist because the fills read it without checking.
    if (!g || g->morphTargetCount < 1 || !g->morphTargets ||
        std::uint64_t{instance->firstVertex} + instance->vertexCount > static_cast<std::uint64_t>(g->vertexCount))
        return false;
    const D3d8VertexLayout l = layoutOf(g);
    instance->stride = l.stride;
    instance->vertexShader = l.fvf;
    // No room is taken here: skinVertices puts these meshes into the ring at each render. Without
    // hardware lighting the range is filled now, which also stores the colours and texture
    // coordinates that later blends leave in place.
    if (skinAtomicGetData(atomic) && d3d8HardwareTnLFlag)
        return true;
    return giveUnskinnedRange(g, instance, l);
}

const Matrix* frameMatrix(const TransformFrame* frame)
{
    // A null frame gives a null matrix: palette then applies no inverse, and nodeBody passes the
    // null on as the world transform.
    return frame ? frameGetWorldMatrix(const_cast<TransformFrame*>(frame)) : nullptr;
}

// The blend matrices, unless the palette already holds them.
Matrix* palette(const SkinRecord* skin, HanimHierarchy* hierarchy, const Atomic* atomic)
{
    auto* entries = reinterpret_cast<Matrix*>(skinGetMatrixPalette());
    if (!entries)
        return nullptr;
    const PaletteKey key{hierarchy, renderEngine->renderFrame, atomic->object.parent};
    if (key.hierarchy == paletteKey.hierarchy && key.renderFrame == paletteKey.renderFrame &&
        key.atomicFrame == paletteKey.atomicFrame)
        return entries;
    Matrix inverse;
    const Matrix* atomicWorld = frameMatrix(atomic->object.parent);
    const Matrix* toAtomic = nullptr;
    // The blend should end in the atomic's own space, since the world transform is applied when
    // drawing. A hierarchy flagged as local space, or an atomic without a frame, is passed on with
    // a null matrix instead of the inverse.
    if (atomicWorld && !(hierarchy->flags & hanimLocalSpace)) {
        matrixInvert(&inverse, atomicWorld);
        toAtomic = &inverse;
    }
    skinComputePalette(skin, hierarchy, toAtomic, entries);
    // Recorded only once the matrices are in place, so the key never names a palette that has not
    // been computed.
    paletteKey = key;
    return entries;
}

// Blends every mesh's vertices from the palette into vertex room: the
// dynamic ring with hardware lighting, else the mesh's own range.
bool skinVertices(Atomic* atomic, ResourceEntry* data)
{
    const Geometry* g = atomic->geometry;
    const SkinRecord* skin = skinGeometryGetSkin(g);
    HanimHierarchy* hierarchy = skinAtomicGetData(atomic);
    const D3d8VertexLayout l = layoutOf(g);
    MeshInstance* meshes = instancedMeshes(data);
    const std::uint32_t count = instancedData(data)->meshCount;
    if (!skin || !hierarchy) {
        // Nothing to blend: the geometry's own vertices. Ring room from an
        // earlier render is stale, and a range may hold an earlier pose.
        for (std::uint32_t i = 0; i < count; ++i) {
            MeshInstance& m = meshes[i];
            if (m.borrowed || !m.vertexBuffer) {
                if (!giveUnskinnedRange(g, &m, l))
                    return false;
            } else if (m.vertexCount > 0) {
                BYTE* locked = meshInstanceLockVertices(&m, false);
                if (!locked)
                    return false;
                fillUnskinned(g, &m, l, locked);
                m.vertexBuffer->Unlock();
            }
        }
        return true;
    }
    const Matrix* entries = palette(skin, hierarchy, atomic);
    if (!entries)
        return false;
    const MorphTarget& t = g->morphTargets[0];
    const Vector3* normals = l.normals ? t.normals : nullptr;
    // Blending needs source positions, whereas the unskinned path above writes zeros for missing
    // ones.
    if (!t.positions)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        MeshInstance& m = meshes[i];
        if (m.vertexCount == 0)
            continue;
        BYTE* locked = nullptr;
        bool refill = true;
        if (d3d8HardwareTnLFlag) {
            // A range the mesh may still own is given up first, because the fields below are about
            // to be overwritten with the ring's buffer.
            meshInstanceGiveBackVertices(&m);
            IDirect3DVertexBuffer8* ring = nullptr;
            UINT base = 0;
            if (!d3d8DynamicVertexBufferLock(m.stride, m.vertexCount, &ring, &locked, &base))
                return false;
            m.vertexBuffer = ring;
            m.baseVertex = base;
            // Marks the buffer as ring room that is not the mesh's own. The unskinned branch and
            // the path without hardware lighting test this mark and obtain a real range before
            // writing.
            m.borrowed = 1;
        } else {
            if (!m.vertexBuffer || m.borrowed) {
                if (!meshInstanceObtainVertices(&m, true))
                    return false;
            } else {
                // The mesh's own range was filled completely before, so only positions and normals
                // change with the pose; colours and texture coordinates stay.
                refill = false;
            }
            if (!m.vertexBuffer)
                continue;
            locked = meshInstanceLockVertices(&m, false);
            if (!locked)
                return false;
        }
        skinBlendVertices(skin, entries, t.positions, normals, static_cast<std::int32_t>(m.firstVertex),
                          static_cast<std::int32_t>(m.vertexCount), locked, m.stride);
        // The layout has room for normals but the geometry supplies none, so they are zeroed
        // instead of keeping whatever the buffer held.
        if (!normals && l.normals)
            for (std::uint32_t j = 0; j < m.vertexCount; ++j)
                std::memset(locked + std::size_t{j} * m.stride + l.normalAt, 0, 12);
        // Ring room and newly obtained ranges hold nothing of this mesh yet, so the colours and
        // texture coordinates must be written too.
        if (refill)
            fillExtras(g, &m, l, locked);
        if (d3d8HardwareTnLFlag)
            d3d8VertexBufferUnlock(m.vertexBuffer);
        else
            m.vertexBuffer->Unlock();
    }
    // All meshes now carry the current pose, so the request to instance again is met. The early
    // returns above leave it standing.
    atomic->interpolator.flags &= ~interpolatorReinstance;
    return true;
}

// Supplies the callbacks that nodeBody reads back. The private data has room for them because
// skinNode states the size of AllInOneNodeData.
bool nodeInit(PipelineNode* node)
{
    *static_cast<AllInOneNodeData*>(node->privateData) =
        AllInOneNodeData{instanceMesh, nullptr, atomicAllInOneLighting, meshInstanceRender};
    return true;
}

// Returns true when there is nothing to draw and false when data cannot be made or filled.
// Blending runs at each execution, even when the instanced data is reused.
bool nodeBody(PipelineNode* node, const PipelineExecuteParams* params)
{
    auto* callbacks = static_cast<AllInOneNodeData*>(node->privateData);
    auto* atomic = static_cast<Atomic*>(params->data);
    Geometry* g = atomic ? atomic->geometry : nullptr;
    if (!g || g->vertexCount == 0 || !g->meshes || g->meshes->meshCount == 0)
        return true;
    const MeshHeader* header = g->meshes;
    ResourceEntry* data = nullptr;
    if (g->formatFlags & geometryNative) {
        // Stored in device form: drawn as stored.
        data = g->instancedData;
        if (!data)
            return false;
    } else {
        ResourceEntry** slot = atomicInstancedDataSlot(atomic);
        // Instanced data of an older header, or of vertices edited since, is
        // made again whole.
        if (*slot && (instancedData(*slot)->serial != header->serial || g->lockFlags))
            resourceEntryRelease(*slot);
        if (*slot) {
            resourceArenaMoveToFront(*slot);
        } else {
            if (!meshInstanceCreate(atomic, slot, header, callbacks->instance, false))
                return false;
            // Cleared only after the data has been made, so a failed attempt leaves the edit marks
            // and the next execution tries again.
            g->lockFlags = 0;
        }
        data = *slot;
        if (!skinVertices(atomic, data))
            return false;
    }
    // The vertices are prepared by now; such a geometry stops before any state is set or mesh
    // drawn.
    if (g->formatFlags & formatInstanceOnly)
        return true;
    // Runs before the lighting state is read below, so that the normalising choice sees what the
    // callback left pending.
    if (callbacks->lighting)
        callbacks->lighting(atomic);
    const Matrix* world = frameMatrix(atomic->object.parent);
    d3d8SetWorldTransform(world);
    DWORD lighting = 0;
    d3d8RenderStateGet(D3DRS_LIGHTING, &lighting);
    // Unlit meshes never need it. Lit ones get it always with hardware lighting, and otherwise
    // only when the world matrix calls for it.
    const bool normalise = lighting && (d3d8HardwareTnLFlag || d3d8NeedsNormalising(world));
    d3d8RenderStateSet(D3DRS_NORMALIZENORMALS, normalise ? TRUE : FALSE);
    if (callbacks->render)
        callbacks->render(data, atomic, meshRenderAtomic, g->formatFlags);
    return true;
}

NodeDefinition skinNode{nodeD3D8SkinAtomicAllInOneName,
                        nodeBody,
                        nullptr,
                        nullptr,
                        nodeInit,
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

}  // namespace

Pipeline* skinD3D8PipelineCreate()
{
    paletteKey = PaletteKey{};
    Pipeline* p = pipelineCreate();
    if (!p)
        return nullptr;
    p->kind = pipelineKindAtomic;
    p->pluginId = skinPluginId;
    p->pluginData = 1;
    // The node can be added only between lock and unlock. If any of the three steps fails, the
    // half-made pipeline is destroyed and null is returned.
    if (!pipelineLock(p) || !pipelineAddNodes(p, nullptr, &skinNode, nullptr) || !pipelineUnlock(p)) {
        pipelineDestroy(p);
        return nullptr;
    }
    return p;
}

void skinD3D8PipelineDestroy(Pipeline* pipeline)
{
    if (pipeline)
        pipelineDestroy(pipeline);
    // Forgets the palette's owner, since a hierarchy created later could have the same address and
    // match the old key within the same render frame.
    paletteKey = PaletteKey{};
}

void d3d8SkinInstall()
{
    const SkinPipelineHooks hooks{skinD3D8PipelineCreate, skinD3D8PipelineDestroy};
    skinSetPipelineHooks(&hooks);
}
