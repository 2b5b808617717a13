/*
 * Draws one immediate-mode 3D batch, unlit, as the body of a pipeline node. It validates the
 * batch, sets the transform and render states, then repacks the vertices without normals into the
 * dynamic vertex buffer. Short indexed batches are expanded, longer ones append their indices to
 * the shared index buffer, and batches without indices are drawn as they come. When a buffer
 * cannot be filled or its draw fails, the same batch is drawn from the caller's own arrays
 * instead.
 */
#include "engine/d3d8/d3d8_im3d.h"

#include <cstring>

#include "engine/core/im3d.h"
#include "engine/core/pipeline.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_im2d.h"
#include "engine/d3d8/d3d8_renderstate.h"

namespace {

// The vertex order is fixed by the format: position at byte 0, colour at 12, texture coordinates
// at 16. The strides in submitBody must match these sizes.
constexpr DWORD formatColour = D3DFVF_XYZ | D3DFVF_DIFFUSE;                     // 0x42, 16 bytes
constexpr DWORD formatTextured = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;     // 0x142, 24 bytes
constexpr DWORD formatDirect = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x152: the vertex itself
constexpr UINT directStride = sizeof(Im3dVertex);
// Index draws this short are cheaper de-indexed than through the index buffer.
constexpr std::uint32_t deIndexLimit = 8;

// Writes one vertex in the packed layout and leaves out the normal, which unlit drawing does not
// use. It writes 16 bytes, or 24 when textured.
void convert(BYTE* out, const Im3dVertex& v, bool textured)
{
    float position[3] = {v.x, v.y, v.z};
    std::memcpy(out, position, 12);
    std::memcpy(out + 12, &v.colour, 4);
    if (textured) {
        float uv[2] = {v.u, v.v};
        std::memcpy(out + 16, uv, 8);
    }
}

// The fallback that needs no buffers: the device reads the caller's arrays during the call, in
// their full layout with the normal. Lighting, transform and the other states must already be set
// by submitBody.
bool drawDirect(const Im3dBatch& b, D3DPRIMITIVETYPE type)
{
    d3d8SetVertexShader(formatDirect);
    // The device's UP draws leave stream 0 unbound, and the indexed one the indices as well;
    // unbinding both through the setters first keeps to that same state.
    d3d8SetStreamSource(0, nullptr, 0);
    d3d8SetIndices(nullptr, 0);
    d3d8RenderStateFlush();
    if (!d3d8Device)
        return false;
    UINT primitives = d3d8PrimitiveCount(type, b.count);
    // Too few vertices for one primitive count as success, with nothing drawn.
    if (primitives == 0)
        return true;
    if (b.indices)
        return SUCCEEDED(d3d8Device->DrawIndexedPrimitiveUP(type, 0, b.vertexCount, primitives, b.indices,
                                                            D3DFMT_INDEX16, b.vertices, directStride));
    return SUCCEEDED(d3d8Device->DrawPrimitiveUP(type, primitives, b.vertices, directStride));
}

// Converts the picked vertices (all of them when picks is null) into the
// dynamic vertex buffer.
bool fillVertices(const Im3dBatch& b, const std::uint16_t* picks, UINT count, UINT stride, bool textured,
                  IDirect3DVertexBuffer8** buffer, UINT* base)
{
    // A failure anywhere here returns false, which sends the caller to drawDirect.
    BYTE* locked = nullptr;
    if (!d3d8DynamicVertexBufferLock(stride, count, buffer, &locked, base))
        return false;
    for (UINT i = 0; i < count; ++i)
        convert(locked + std::size_t{i} * stride, b.vertices[picks ? picks[i] : i], textured);
    return d3d8VertexBufferUnlock(*buffer);
}

// Returns false for a missing or empty batch, an unknown type, points, or an index out of range.
bool submitBody(PipelineNode*, const PipelineExecuteParams* params)
{
    auto* b = static_cast<Im3dBatch*>(params->data);
    if (!b || !b->vertices || b->vertexCount == 0)
        return false;
    D3DPRIMITIVETYPE type = d3d8PrimitiveFromEngine(b->primitiveType);
    if (type == 0 || type == D3DPT_POINTLIST)
        return false;
    bool textured = (b->flags & im3dVertexUV) != 0;
    DWORD format = textured ? formatTextured : formatColour;
    UINT stride = textured ? 24 : 16;

    // A batch not flagged as wholly opaque is treated as having vertex alpha.
    d3d8VertexAlphaSet(!(b->flags & im3dAllOpaque));
    d3d8RenderStateSet(D3DRS_LIGHTING, 0);
    d3d8RenderStateSet(D3DRS_NORMALIZENORMALS, 0);
    d3d8RenderStateSet(D3DRS_CLIPPING, (b->flags & im3dNoClip) ? 0 : 1);
    d3d8SetWorldTransform(b->matrix);
    d3d8SetPixelShader(0);
    d3d8SetVertexShader(format);

    IDirect3DVertexBuffer8* buffer = nullptr;
    UINT base = 0;
    if (b->indices && b->count > 0) {
        // An index beyond the batch would read past the caller's vertices.
        for (std::uint32_t i = 0; i < b->count; ++i)
            if (b->indices[i] >= b->vertexCount)
                return false;
        // Expanding at most 8 indices, and no more than there are vertices, copies little and
        // saves an index lock. Six indices into 6 vertices go this way; six into 4 do not.
        if (b->count <= b->vertexCount && b->count <= deIndexLimit) {
            if (fillVertices(*b, b->indices, b->count, stride, textured, &buffer, &base)) {
                d3d8SetStreamSource(0, buffer, stride);
                if (d3d8DrawPrimitive(type, base, b->count))
                    return true;
            }
            return drawDirect(*b, type);
        }
        // Every vertex is copied once in its own order, so the batch's indices remain valid
        // relative to base.
        if (d3d8SharedIndexBuffer && b->count <= d3d8SharedIndexCount &&
            fillVertices(*b, nullptr, b->vertexCount, stride, textured, &buffer, &base)) {
            DWORD flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
            // At position 65000, 600 more indices would reach 65600, past 65535, so writing
            // restarts at 0 and the old contents are discarded.
            if (d3d8SharedIndexPosition + b->count > d3d8SharedIndexCount) {
                d3d8SharedIndexPosition = 0;
                flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
            }
            BYTE* locked = nullptr;
            if (SUCCEEDED(d3d8SharedIndexBuffer->Lock(d3d8SharedIndexPosition * 2, b->count * 2, &locked, flags))) {
                std::memcpy(locked, b->indices, std::size_t{b->count} * 2);
                d3d8SharedIndexBuffer->Unlock();
                d3d8SetStreamSource(0, buffer, stride);
                d3d8SetIndices(d3d8SharedIndexBuffer, base);
                UINT start = d3d8SharedIndexPosition;
                // Advanced before the draw, so even a failed draw does not leave its indices to be
                // overwritten under a no-overwrite lock; start keeps where they begin.
                d3d8SharedIndexPosition += b->count;
                if (d3d8DrawIndexedPrimitive(type, 0, b->vertexCount, start, b->count))
                    return true;
            }
        }
        return drawDirect(*b, type);
    }
    // Without indices the vertices are drawn in array order.
    if (fillVertices(*b, nullptr, b->vertexCount, stride, textured, &buffer, &base)) {
        d3d8SetStreamSource(0, buffer, stride);
        if (d3d8DrawPrimitive(type, base, b->count))
            return true;
    }
    return drawDirect(*b, type);
}

// Only the name and the body are supplied; the node has no other callbacks.
NodeDefinition submitNode{"nodeD3D8SubmitNoLight.csl", submitBody, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0};

}  // namespace

// Points to the one static definition, which callers must not free.
NodeDefinition* d3d8Im3dSubmitNodeDefinition()
{
    return &submitNode;
}
