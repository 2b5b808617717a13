/*
 * Draws screen-space lines, triangles and primitives by appending their vertices to a dynamic
 * vertex buffer and drawing from where they landed. A draw reserves space, copies and offsets the
 * vertices, unlocks, sets the 2D state and submits; the module's own write positions move on only
 * at the draw. The vertices go to a buffer of this module when one was made at opening, otherwise
 * to the driver's common dynamic buffer. Indexed draws either expand into plain vertices or also
 * append to a 16-bit index buffer. The buffers must be opened on a live device before drawing and
 * closed before that device is reset.
 */
#include "engine/d3d8/d3d8_im2d.h"

#include <cstring>
#include <new>

#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_renderstate.h"

namespace {

// Dynamic usage is what permits the discard and no-overwrite locks below. Write-only means locked
// memory must not be read back, so the copying code reads only from the caller's vertices.
constexpr DWORD bufferUsage = D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP | D3DUSAGE_DYNAMIC;
constexpr UINT indexBufferBytes = im2dMaxIndices * 2;
constexpr UINT sharedIndexBytes = d3d8SharedIndexCount * 2;
constexpr UINT stride = sizeof(Im2DVertex);

// While false, vertices go through d3d8DynamicVertexBufferLock and vertexPosition plays no part.
bool ownBuffer = false;
IDirect3DVertexBuffer8* vertexBuffer = nullptr;
// Counted in vertices, not bytes; everything below it may still be in use by earlier draws.
UINT vertexPosition = 0;
IDirect3DIndexBuffer8* indexBuffer = nullptr;
UINT indexPosition = 0;

// Vertex space for one call: the buffer, its locked memory and the first vertex.
struct Reservation {
    // Borrowed: no reference is added for it here.
    IDirect3DVertexBuffer8* buffer;
    BYTE* memory;
    // Start vertex of a plain draw, or the base added to each index of an indexed one.
    UINT first;
};

// Locks room for count vertices without moving vertexPosition; the draw does that, so a call that
// fails before drawing leaves the space to be used again. On success the caller must unlock
// r.buffer before drawing from it.
bool reserve(UINT count, Reservation& r)
{
    if (count == 0)
        return false;
    if (!ownBuffer)
        return d3d8DynamicVertexBufferLock(stride, count, &r.buffer, &r.memory, &r.first);
    // More than the buffer holds cannot be drawn from it at all.
    if (count > im2dMaxVertices)
        return false;
    // No-overwrite promises the device that vertices of earlier draws are left alone, so the lock
    // need not wait for them.
    DWORD flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    // The run must be contiguous, so one that does not fit before the end starts again at 0. With
    // room for 9362 vertices, position 9300 and count 100 give 9400, so the buffer is discarded;
    // the device hands out fresh memory while earlier draws keep the old.
    if (vertexPosition + count > im2dMaxVertices) {
        vertexPosition = 0;
        flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    }
    if (FAILED(vertexBuffer->Lock(vertexPosition * stride, count * stride, &r.memory, flags)))
        return false;
    r.buffer = vertexBuffer;
    r.first = vertexPosition;
    return true;
}

// The offset of the raster being drawn into within its top raster.
void targetOffset(bool useContext, float& x, float& y)
{
    // The current camera's frame buffer comes first. The raster context is asked only without a
    // camera and only when the caller wants it; with no target the offset stays zero.
    x = y = 0.0f;
    const Raster* target = nullptr;
    if (d3d8State.currentCamera)
        target = d3d8State.currentCamera->frameBuffer;
    else if (useContext)
        target = rasterGetCurrentContext();
    if (target) {
        x = target->offsetX;
        y = target->offsetY;
    }
}

// Adds the offset to the source's coordinates rather than to the copy, because the destination is
// write-only buffer memory.
void copyVertex(Im2DVertex* to, const Im2DVertex& from, float dx, float dy)
{
    std::memcpy(to, &from, sizeof(Im2DVertex));
    if (dx != 0.0f || dy != 0.0f) {
        to->x = from.x + dx;
        to->y = from.y + dy;
    }
}

// The vertices are already in screen space, so the device must neither light nor clip them, and no
// pixel shader may replace the fixed texture stages.
void setState(IDirect3DVertexBuffer8* buffer)
{
    d3d8SetVertexShader(im2dVertexFormat);
    d3d8SetPixelShader(0);
    d3d8RenderStateSet(D3DRS_CLIPPING, 0);
    d3d8RenderStateSet(D3DRS_LIGHTING, 0);
    d3d8SetStreamSource(0, buffer, stride);
}

// The 2D count rule: points draw nothing.
UINT primitives(std::int32_t type, UINT n)
{
    D3DPRIMITIVETYPE device = d3d8PrimitiveFromEngine(type);
    return device == D3DPT_POINTLIST ? 0 : d3d8PrimitiveCount(device, n);
}

// Draws vertices that are already unlocked. A count too small for one primitive draws nothing and
// still returns true.
bool drawReserved(const Reservation& r, std::int32_t type, UINT count)
{
    setState(r.buffer);
    // The draw below goes straight to the device, so pending render states have to be flushed
    // first.
    d3d8RenderStateFlush();
    bool drawn = true;
    if (UINT n = primitives(type, count))
        drawn = d3d8Device && SUCCEEDED(d3d8Device->DrawPrimitive(d3d8PrimitiveFromEngine(type), r.first, n));
    // Moves past the vertices even if the draw failed. Space in the common buffer is not tracked
    // here.
    if (ownBuffer && r.buffer == vertexBuffer)
        vertexPosition = r.first + count;
    return drawn;
}

// Copies the named vertices of the array in the order given and draws them.
bool drawPicked(std::int32_t type, const Im2DVertex* vertices, const std::int32_t* picks, UINT count,
                bool useContext)
{
    // The picks are not checked here; callers must have ranged them against the array. A vertex
    // picked twice is simply copied twice.
    Reservation r;
    if (!reserve(count, r))
        return false;
    float dx, dy;
    targetOffset(useContext, dx, dy);
    auto* out = reinterpret_cast<Im2DVertex*>(r.memory);
    for (UINT i = 0; i < count; ++i)
        copyVertex(&out[i], vertices[picks[i]], dx, dy);
    if (!d3d8VertexBufferUnlock(r.buffer))
        return false;
    return drawReserved(r, type, count);
}

bool validIndex(std::int32_t index, std::int32_t count)
{
    return index >= 0 && index < count;
}

}  // namespace

IDirect3DIndexBuffer8* d3d8SharedIndexBuffer = nullptr;
UINT d3d8SharedIndexPosition = 0;

// Callers compare the result with 0 to refuse an unknown type before any buffer is locked.
D3DPRIMITIVETYPE d3d8PrimitiveFromEngine(std::int32_t type)
{
    switch (type) {
    case primitiveLineList:
        return D3DPT_LINELIST;
    case primitivePolyLine:
        return D3DPT_LINESTRIP;
    case primitiveTriangleList:
        return D3DPT_TRIANGLELIST;
    case primitiveTriangleStrip:
        return D3DPT_TRIANGLESTRIP;
    case primitiveTriangleFan:
        return D3DPT_TRIANGLEFAN;
    case primitivePointList:
        return D3DPT_POINTLIST;
    default:
        return static_cast<D3DPRIMITIVETYPE>(0);
    }
}

bool im2dOpen()
{
    ownBuffer = false;
    if (!d3d8Device)
        return false;
    // A vertex buffer of its own is tried only without hardware transform and with more than 8 MB
    // (0x800000 bytes) of texture memory available. Failing to make it is not an error, since
    // reserve then uses the common buffer.
    if (!d3d8HardwareTnLFlag && d3d8Device->GetAvailableTextureMem() > 0x800000) {
        if (SUCCEEDED(d3d8Device->CreateVertexBuffer(im2dVertexBufferSize, bufferUsage, im2dVertexFormat,
                                                     D3DPOOL_DEFAULT, &vertexBuffer))) {
            ownBuffer = true;
            vertexPosition = 0;
        } else {
            vertexBuffer = nullptr;
        }
    }
    indexPosition = 0;
    // The index buffer is required: without it the vertex buffer is given back too and opening
    // fails as a whole.
    if (SUCCEEDED(
            d3d8Device->CreateIndexBuffer(indexBufferBytes, bufferUsage, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indexBuffer)))
        return true;
    indexBuffer = nullptr;
    if (vertexBuffer)
        vertexBuffer->Release();
    vertexBuffer = nullptr;
    ownBuffer = false;
    return false;
}

// Default-pool buffers must be gone before a device reset, which fails while any remain. The
// pointers are nulled, so closing twice does no harm.
void im2dClose()
{
    if (vertexBuffer)
        vertexBuffer->Release();
    vertexBuffer = nullptr;
    ownBuffer = false;
    if (indexBuffer)
        indexBuffer->Release();
    indexBuffer = nullptr;
}

UINT im2dVertexPosition()
{
    return vertexPosition;
}

UINT im2dIndexPosition()
{
    return indexPosition;
}

bool im2dHasOwnVertexBuffer()
{
    return ownBuffer;
}

bool im2dRenderLine(Im2DVertex* vertices, std::int32_t count, std::int32_t index1, std::int32_t index2)
{
    // Both indices are checked before the copy, which would otherwise read outside the caller's
    // array.
    if (!vertices || !validIndex(index1, count) || !validIndex(index2, count))
        return false;
    std::int32_t picks[2] = {index1, index2};
    return drawPicked(primitiveLineList, vertices, picks, 2, false);
}

bool im2dRenderTriangle(Im2DVertex* vertices, std::int32_t count, std::int32_t index1, std::int32_t index2,
                        std::int32_t index3)
{
    if (!vertices || !validIndex(index1, count) || !validIndex(index2, count) || !validIndex(index3, count))
        return false;
    std::int32_t picks[3] = {index1, index2, index3};
    return drawPicked(primitiveTriangleList, vertices, picks, 3, false);
}

bool im2dRenderPrimitive(std::int32_t type, Im2DVertex* vertices, std::int32_t count)
{
    if (!vertices || count <= 0 || d3d8PrimitiveFromEngine(type) == 0)
        return false;
    Reservation r;
    if (!reserve(static_cast<UINT>(count), r))
        return false;
    float dx, dy;
    // Unlike the line, triangle and indexed draws, this one takes the raster context's offset when
    // no camera is current.
    targetOffset(true, dx, dy);
    auto* out = reinterpret_cast<Im2DVertex*>(r.memory);
    // With no offset the vertices go over in one block.
    if (dx == 0.0f && dy == 0.0f) {
        std::memcpy(out, vertices, static_cast<std::size_t>(count) * sizeof(Im2DVertex));
    } else {
        for (std::int32_t i = 0; i < count; ++i)
            copyVertex(&out[i], vertices[i], dx, dy);
    }
    if (!d3d8VertexBufferUnlock(r.buffer))
        return false;
    return drawReserved(r, type, static_cast<UINT>(count));
}

bool im2dRenderIndexedPrimitive(std::int32_t type, Im2DVertex* vertices, std::int32_t count,
                                std::uint16_t* indices, std::int32_t indexCount)
{
    if (!vertices || !indices || count <= 0 || indexCount <= 0 || d3d8PrimitiveFromEngine(type) == 0)
        return false;
    // An index beyond the caller's vertices would read past them.
    for (std::int32_t i = 0; i < indexCount; ++i)
        if (indices[i] >= count)
            return false;
    // With no more indices than vertices, copying just the indexed vertices costs no more than
    // copying them all and needs no index buffer. Six indices into 100 vertices copy 6 vertices;
    // six indices into a quad's 4 vertices take the indexed path below.
    if (count >= indexCount) {
        std::int32_t* picks = new (std::nothrow) std::int32_t[static_cast<std::size_t>(indexCount)];
        if (!picks)
            return false;
        for (std::int32_t i = 0; i < indexCount; ++i)
            picks[i] = indices[i];
        bool drawn = drawPicked(type, vertices, picks, static_cast<UINT>(indexCount), false);
        delete[] picks;
        return drawn;
    }
    UINT n = static_cast<UINT>(count);
    UINT m = static_cast<UINT>(indexCount);
    if (!indexBuffer || m > im2dMaxIndices)
        return false;
    Reservation r;
    if (!reserve(n, r))
        return false;
    float dx, dy;
    targetOffset(false, dx, dy);
    auto* out = reinterpret_cast<Im2DVertex*>(r.memory);
    for (UINT i = 0; i < n; ++i)
        copyVertex(&out[i], vertices[i], dx, dy);
    if (!d3d8VertexBufferUnlock(r.buffer))
        return false;
    DWORD flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    // Wraps like the vertex buffer: position 9990 plus 12 indices is 10002, over 10000, so writing
    // restarts at 0 with a discard.
    if (indexPosition + m > im2dMaxIndices) {
        indexPosition = 0;
        flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    }
    BYTE* locked = nullptr;
    // Positions count indices, while the lock takes bytes, two for each index.
    if (FAILED(indexBuffer->Lock(indexPosition * 2, m * 2, &locked, flags)))
        return false;
    std::memcpy(locked, indices, m * 2);
    if (FAILED(indexBuffer->Unlock()))
        return false;
    setState(r.buffer);
    // The base r.first is added by the device to each index, so the caller's indices are copied
    // unchanged although the vertices sit further into the buffer.
    d3d8SetIndices(indexBuffer, r.first);
    bool drawn = d3d8DrawIndexedPrimitive(d3d8PrimitiveFromEngine(type), 0, n, indexPosition, m);
    // Moved only after the draw, which needs the old position as its start index.
    indexPosition += m;
    if (ownBuffer)
        vertexPosition = r.first + n;
    return drawn;
}

bool d3d8SharedIndexBufferCreate()
{
    d3d8SharedIndexPosition = 0;
    if (!d3d8Device)
        return false;
    // Without hardware transform the processor reads the indices itself, so they stay in system
    // memory.
    D3DPOOL pool = d3d8HardwareTnLFlag ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
    if (SUCCEEDED(d3d8Device->CreateIndexBuffer(sharedIndexBytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                                D3DFMT_INDEX16, pool, &d3d8SharedIndexBuffer)))
        return true;
    if (d3d8SharedIndexBuffer)
        d3d8SharedIndexBuffer->Release();
    d3d8SharedIndexBuffer = nullptr;
    return false;
}

// Also puts the position back to 0, so that no stale position outlives the buffer.
void d3d8SharedIndexBufferRelease()
{
    if (d3d8SharedIndexBuffer)
        d3d8SharedIndexBuffer->Release();
    d3d8SharedIndexBuffer = nullptr;
    d3d8SharedIndexPosition = 0;
}
