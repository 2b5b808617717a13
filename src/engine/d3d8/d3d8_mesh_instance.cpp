/*
 * Turns the meshes of a mesh header into Direct3D 8 buffers and draws them. meshInstanceCreate
 * builds one resource entry with an instance per mesh, makes index buffers for indexed headers,
 * then hands each instance to a callback, which can get vertex storage with
 * meshInstanceObtainVertices and write it through meshInstanceLockVertices. meshInstanceForAll
 * runs a callback over the same instances again later, and meshInstanceRender draws whichever of
 * them hold vertices. A vertex buffer is pooled, borrowed or the instance's own dynamic one, and
 * the flags recording this decide how it is given back.
 */
#include "engine/d3d8/d3d8_mesh_instance.h"

#include <algorithm>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/pipeline.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_im2d.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/d3d8/d3d8_vertex_buffers.h"
#include "engine/world/atomic.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"

namespace {

constexpr std::uint32_t hintOwnBlock = 0x3050D;

// Laid directly over the 16-bit index array for sorting, so it must stay exactly three packed
// indices.
struct IndexTriangle {
    std::uint16_t v[3];
};

// The triangle's indices in ascending order, as one key.
std::uint64_t triangleKey(const IndexTriangle& t)
{
    // Three compare-and-swap steps sort the copies, leaving the triangle's own winding alone.
    // Indices 5, 2, 9 become 2, 5, 9, so the lowest index weighs most in the key.
    std::uint16_t a = t.v[0], b = t.v[1], c = t.v[2];
    if (a > b)
        std::swap(a, b);
    if (b > c)
        std::swap(b, c);
    if (a > b)
        std::swap(a, b);
    return std::uint64_t{a} << 32 | std::uint64_t{b} << 16 | c;
}

// Returns true for a mesh without indices, which simply gets no index buffer; false means the
// caller must drop the whole entry.
bool fillIndexed(MeshInstance* instance, const Mesh* mesh)
{
    std::uint32_t vertexCount = 0, minIndex = 0;
    meshIndexRange(mesh->indices, mesh->indexCount, &vertexCount, &minIndex);
    instance->firstVertex = minIndex;
    instance->vertexCount = vertexCount;
    instance->indexCount = mesh->indexCount;
    if (mesh->indexCount == 0)
        return true;
    // A mesh that cannot have its indices is not drawn at all: drawn without
    // them it would be garbage.
    IDirect3DIndexBuffer8* buffer = nullptr;
    if (!d3d8CreateIndexBuffer(mesh->indexCount, &buffer)) {
        errorPostCode(d3d8PipelinesModuleId, errorOutOfMemory);
        return false;
    }
    // Stored before the lock, so that if the lock fails the buffer is still reachable from the
    // instance and meshInstanceDestroy can release it.
    instance->indexBuffer = buffer;
    BYTE* locked = nullptr;
    if (FAILED(buffer->Lock(0, mesh->indexCount * 2, &locked, D3DLOCK_NOSYSLOCK))) {
        errorPostCode(d3d8PipelinesModuleId, errorOutOfMemory);
        return false;
    }
    meshInstanceIndices(mesh, static_cast<D3DPRIMITIVETYPE>(instance->primitiveType), minIndex,
                        reinterpret_cast<std::uint16_t*>(locked));
    buffer->Unlock();
    return true;
}

// Safe to repeat: the pointer and both flags are cleared at the end, so a second call returns at
// once.
void giveBackVertices(MeshInstance& m)
{
    if (!m.vertexBuffer)
        return;
    if (m.borrowed) {
        // The ring owns it.
    } else if (m.pooled) {
        // The pool gets back the size worked out from the current fields, so stride, vertexCount
        // and vertexShader must not change between obtaining a pooled buffer and giving it back.
        std::uint32_t size = m.stride * m.vertexCount;
        // Direct3D 8 sets bit 0 in vertex shader handles and leaves it clear in FVF codes, so this
        // bit tells which pool the range came from.
        if (m.vertexShader & 1)
            vertexBufferDestroyStride(m.stride, size, m.vertexBuffer, m.baseVertex);
        else
            vertexBufferDestroyFVF(m.vertexShader, size, m.vertexBuffer, m.baseVertex);
    } else {
        d3d8DynamicVertexBufferRelease(m.vertexBuffer);
    }
    m.vertexBuffer = nullptr;
    m.pooled = 0;
    m.borrowed = 0;
}

// Takes the stage 0 colour from the texture factor instead of the texture or vertex colour.
// Untextured drawing also turns the alpha operation off; with a texture it is left as it stands.
void stageFlat(bool alphaToo)
{
    d3d8TextureStageStateSet(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d3d8TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    if (alphaToo)
        d3d8TextureStageStateSet(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

}  // namespace

// Rebases the indices so the mesh's lowest vertex becomes 0, then may reorder whole triangles.
// With minIndex 10, the list 14 12 13, 11 10 12 becomes 4 2 3, 1 0 2; the first triangle does not
// touch vertex 0, so sorting gives 1 0 2, 4 2 3.
void meshInstanceIndices(const Mesh* mesh, D3DPRIMITIVETYPE type, std::uint32_t minIndex, std::uint16_t* out)
{
    const std::uint32_t n = mesh->indexCount;
    for (std::uint32_t k = 0; k < n; ++k)
        out[k] = static_cast<std::uint16_t>(mesh->indices[k] - minIndex);
    // Only triangle lists can be reordered freely, since strips and fans depend on index order. A
    // single triangle, or a list whose first triangle already uses vertex 0, keeps its order.
    if (type != D3DPT_TRIANGLELIST || n < 6 || out[0] == 0 || out[1] == 0 || out[2] == 0)
        return;
    auto* triangles = reinterpret_cast<IndexTriangle*>(out);
    std::stable_sort(triangles, triangles + n / 3,
                     [](const IndexTriangle& a, const IndexTriangle& b) { return triangleKey(a) < triangleKey(b); });
}

ResourceEntry* meshInstanceCreate(void* object, ResourceEntry** slot, const MeshHeader* header,
                                  MeshInstanceCallback callback, bool ownAllocation)
{
    // A null result means nothing was built: a missing slot or header, a failed allocation, a
    // failed index buffer or a callback that returned false.
    if (!slot || !header)
        return nullptr;
    const std::size_t size = instancedDataSize(header->meshCount);
    ResourceEntry* entry = nullptr;
    if (!ownAllocation) {
        entry = resourceArenaAlloc(object, slot, size, meshInstanceDestroy);
        if (!entry)
            return nullptr;
    } else {
        entry = static_cast<ResourceEntry*>(engineAlloc(sizeof(ResourceEntry) + size, hintOwnBlock));
        if (!entry) {
            *slot = nullptr;
            errorPostCode(d3d8PipelinesModuleId, errorOutOfMemory);
            return nullptr;
        }
        // Outside the arena: no link, freed by its owner.
        *entry = ResourceEntry{{nullptr, nullptr}, size, object, slot, meshInstanceDestroy};
        *slot = entry;
    }
    // Zeroing makes a half-built entry destroyable: instances not yet reached have null buffers,
    // which meshInstanceDestroy skips.
    std::memset(resourceEntryData(entry), 0, size);
    InstancedData* data = instancedData(entry);
    data->serial = header->serial;
    data->meshCount = header->meshCount;
    const D3DPRIMITIVETYPE type = d3d8PrimitiveFromEngine(meshPrimitiveTypeFromFlags(header->flags));
    const bool indexed = !(header->flags & meshFlagUnindexed);
    const Mesh* meshes = meshHeaderMeshes(header);
    MeshInstance* instances = instancedMeshes(entry);
    std::uint32_t running = 0;
    for (std::uint32_t i = 0; i < header->meshCount; ++i) {
        MeshInstance* instance = &instances[i];
        instance->material = meshes[i].material;
        instance->primitiveType = static_cast<std::uint32_t>(type);
        bool filled = true;
        if (indexed) {
            filled = fillIndexed(instance, &meshes[i]);
        } else {
            // Unindexed meshes lie one after another in the vertex order: counts of 4, 6 and 3
            // give first vertices 0, 4 and 10.
            instance->firstVertex = running;
            instance->vertexCount = meshes[i].indexCount;
            instance->indexCount = meshes[i].indexCount;
            running += meshes[i].indexCount;
        }
        // The callback runs after the counts and index buffer are set, so it can size its vertices
        // from them. Its last argument is false here and true from meshInstanceForAll, which lets
        // it tell building from refreshing.
        if (!filled || (callback && !callback(object, instance, false))) {
            resourceEntryRelease(entry);
            return nullptr;
        }
    }
    return entry;
}

// Stops at the first callback that fails; instances before it keep their changes. A null callback
// or entry counts as success.
bool meshInstanceForAll(void* object, ResourceEntry* data, MeshInstanceCallback callback)
{
    if (!callback || !data)
        return true;
    MeshInstance* instances = instancedMeshes(data);
    for (std::uint32_t i = 0; i < instancedData(data)->meshCount; ++i)
        if (!callback(object, &instances[i], true))
            return false;
    return true;
}

// Releases the buffers only; the entry's memory is not freed here.
void meshInstanceDestroy(ResourceEntry* entry)
{
    if (!entry)
        return;
    MeshInstance* instances = instancedMeshes(entry);
    for (std::uint32_t i = 0; i < instancedData(entry)->meshCount; ++i) {
        MeshInstance& m = instances[i];
        if (m.indexBuffer) {
            m.indexBuffer->Release();
            m.indexBuffer = nullptr;
        }
        giveBackVertices(m);
    }
}

void meshInstanceGiveBackVertices(MeshInstance* instance)
{
    giveBackVertices(*instance);
}

// Gives back the present buffer first, so old contents are lost. The stride, vertex count and
// format must be set beforehand; a count of 0 succeeds with no buffer.
bool meshInstanceObtainVertices(MeshInstance* instance, bool pooled)
{
    giveBackVertices(*instance);
    instance->baseVertex = 0;
    if (instance->vertexCount == 0)
        return true;
    // Multiplied in 64 bits because 32 could wrap: a stride of 32 with 134217728 vertices would
    // come out as 0. A zero size here means the stride was not set.
    const std::uint64_t size = std::uint64_t{instance->stride} * instance->vertexCount;
    if (size == 0 || size > 0x7FFFFFFF)
        return false;
    if (pooled) {
        std::uint32_t base = 0;
        if (!vertexBufferCreateFVF(instance->vertexShader, static_cast<std::uint32_t>(size), &instance->vertexBuffer,
                                   &base)) {
            instance->vertexBuffer = nullptr;
            errorPostCode(d3d8PipelinesModuleId, errorOutOfMemory);
            return false;
        }
        instance->baseVertex = base;
        instance->pooled = 1;
        return true;
    }
    // The driver keeps the field's address to make the buffer again after a
    // reset: the field lives as long as the buffer does.
    if (!d3d8DynamicVertexBufferCreate(instance->vertexShader, static_cast<UINT>(size), &instance->vertexBuffer)) {
        instance->vertexBuffer = nullptr;
        errorPostCode(d3d8PipelinesModuleId, errorOutOfMemory);
        return false;
    }
    return true;
}

// Returns null on failure. On success the caller must unlock the vertex buffer before it is drawn.
BYTE* meshInstanceLockVertices(MeshInstance* instance, bool discard)
{
    BYTE* locked = nullptr;
    // baseVertex counts vertices, not bytes: base 100 with stride 32 locks from byte 3200.
    const UINT offset = instance->pooled ? instance->baseVertex * instance->stride : 0;
    // Discard throws away the contents of the whole buffer, not just the locked range, so it does
    // not suit a pooled buffer that other meshes share.
    const DWORD flags = D3DLOCK_NOSYSLOCK | (discard ? D3DLOCK_DISCARD : 0);
    if (!instance->vertexBuffer ||
        FAILED(instance->vertexBuffer->Lock(offset, instance->stride * instance->vertexCount, &locked, flags))) {
        errorPostCode(d3d8PipelinesModuleId, errorOutOfMemory);
        return nullptr;
    }
    return locked;
}

void meshInstanceSetRenderCallback(PipelineNode* node, MeshRenderCallback callback)
{
    if (node && node->privateData)
        static_cast<AllInOneNodeData*>(node->privateData)->render = callback;
}

// Only atomics are tested; for a world sector or a null object the answer is false, so drawing
// goes ahead.
bool meshInstanceOutsideView(void* object, std::uint8_t kind)
{
    return kind == meshRenderAtomic && object &&
           cameraSphereOutsideFrustum(atomicGetWorldBoundingSphere(static_cast<Atomic*>(object)));
}

void meshInstanceSetClipping(void* object, std::uint8_t kind)
{
    // Without an object there are no bounds to test, so clipping stays on, which is slower but
    // correct wherever the mesh lies.
    bool inside = false;
    if (object) {
        if (kind == meshRenderAtomic)
            inside = cameraSphereInFrustum(atomicGetWorldBoundingSphere(static_cast<Atomic*>(object)));
        else
            inside = cameraBoxInFrustum(&static_cast<WorldSector*>(object)->treeBox);
    }
    d3d8RenderStateSet(D3DRS_CLIPPING, inside ? FALSE : TRUE);
}

void meshInstanceRender(ResourceEntry* entry, void* object, std::uint8_t kind, std::uint32_t flags)
{
    if (!entry || instancedData(entry)->meshCount == 0)
        return;
    if (meshInstanceOutsideView(object, kind))
        return;
    const std::uint32_t meshCount = instancedData(entry)->meshCount;
    MeshInstance* meshes = instancedMeshes(entry);
    DWORD lighting = 0;
    d3d8RenderStateGet(D3DRS_LIGHTING, &lighting);
    const bool prelit = (flags & geometryPrelit) != 0;
    // Neither lit nor coloured: drawn flat in the texture factor.
    const bool flat = !lighting && !prelit;
    DWORD dither = 0, shade = D3DSHADE_GOURAUD;
    if (lighting) {
        // With prelighting, the vertex colour is used as the emissive term, so it adds to the
        // light computed for the vertex.
        d3d8RenderStateSet(D3DRS_COLORVERTEX, prelit ? TRUE : FALSE);
        d3d8RenderStateSet(D3DRS_EMISSIVEMATERIALSOURCE, prelit ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
    } else if (flat) {
        // Both states are read before being changed so that the end of the function can put them
        // back.
        d3d8RenderStateGet(D3DRS_DITHERENABLE, &dither);
        d3d8RenderStateGet(D3DRS_SHADEMODE, &shade);
        d3d8RenderStateSet(D3DRS_TEXTUREFACTOR, 0xFF000000u);
        d3d8RenderStateSet(D3DRS_DITHERENABLE, FALSE);
        d3d8RenderStateSet(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    }

    meshInstanceSetClipping(object, kind);

    const bool textured = (flags & (geometryTextured | geometryTextured2)) != 0;
    if (!textured) {
        d3d8SetTexture(nullptr, 0);
        if (flat)
            stageFlat(true);
    }
    d3d8SetPixelShader(0);
    // Set once from the first instance, so the instances of an entry must share one vertex format.
    d3d8SetVertexShader(meshes[0].vertexShader);

    IDirect3DVertexBuffer8* lastBuffer = nullptr;
    for (std::uint32_t i = 0; i < meshCount; ++i) {
        const MeshInstance& m = meshes[i];
        // Instances whose vertices are empty or were given back are passed over, not treated as an
        // error.
        if (m.vertexCount == 0 || !m.vertexBuffer)
            continue;
        const Material* material = m.material;
        if (textured) {
            d3d8SetTexture(material ? material->texture : nullptr, 0);
            if (flat)
                stageFlat(false);
        }
        // Blending is chosen per mesh: a material alpha of 254 or vertex alpha turns it on, while
        // a null material leaves only the vertices to decide.
        d3d8AlphaBlendSet(m.vertexAlpha || (material && material->colour.alpha < 255));
        if (lighting) {
            d3d8RenderStateSet(D3DRS_DIFFUSEMATERIALSOURCE, m.vertexAlpha ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
            if (material) {
                // The coefficients are kept ambient, specular, diffuse.
                SurfaceProperties surface{material->surface[0], material->surface[1], material->surface[2]};
                d3d8SetSurfaceMaterial(&material->colour, &surface, (flags & geometryModulateColour) != 0);
            }
        }
        // Meshes can share a pooled buffer and differ only in baseVertex, so the stream is set
        // again only when the buffer changes. The stride is not compared, so sharers need the same
        // one.
        if (m.vertexBuffer != lastBuffer) {
            d3d8SetStreamSource(0, m.vertexBuffer, m.stride);
            lastBuffer = m.vertexBuffer;
        }
        const auto type = static_cast<D3DPRIMITIVETYPE>(m.primitiveType);
        if (m.indexBuffer) {
            // Direct3D adds baseVertex to each index, which undoes the rebasing: source index 14
            // with minimum 10 is stored as 4 and, at base 100, reads vertex 104.
            d3d8SetIndices(m.indexBuffer, m.baseVertex);
            d3d8DrawIndexedPrimitive(type, 0, m.vertexCount, 0, m.indexCount);
        } else {
            d3d8DrawPrimitive(type, m.baseVertex, m.vertexCount);
        }
    }

    // Returns stage 0 to the vertex colour, modulated with the texture if a raster is still bound
    // there and used alone otherwise, so later draws do not inherit the flat colour.
    if (flat) {
        d3d8RenderStateSet(D3DRS_DITHERENABLE, dither);
        d3d8RenderStateSet(D3DRS_SHADEMODE, shade);
        d3d8TextureStageStateSet(0, D3DTSS_COLOROP, d3d8StageRasterGet(0) ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
        d3d8TextureStageStateSet(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }
}
