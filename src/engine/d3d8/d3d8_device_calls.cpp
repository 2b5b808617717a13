/*
 * Sits between the driver and the Direct3D 8 device: state setters compare each request with a
 * remembered value and call the device only when it differs. Vertex buffers and pixel shaders are
 * kept in linked lists that remember how each was made and where its holder keeps it, so a reset
 * can release them and later write replacements to the same places. The dynamic ring draws its
 * buffers from that vertex-buffer list, so the list must be opened before the ring is created.
 * Around a reset, the ring is handed back first, then the lists release, and after the reset they
 * restore. Nearly everything here is file-level state with no locking, so calls have to come from
 * one thread at a time.
 */
#include "engine/d3d8/d3d8_device_calls.h"

#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/matrix.h"
#include "engine/core/memory.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_renderstate.h"

namespace {

// Stands for "the device's value is not known". Comparing a real handle with it fails, which
// forces the next set through to the device.
constexpr DWORD unknownHandle = 0xFFFFFFFFu;
constexpr std::uint32_t hintTransformList = 0x40411;
constexpr std::uint32_t hintTransform = 0x30411;
constexpr std::uint32_t hintNodeList = 0x40411;
constexpr std::uint32_t hintNode = 0x30411;
constexpr std::uint32_t hintLights = 0x1030411;
// 262144 bytes, room for 8192 vertices of 32 bytes. This is only the starting size: a larger
// request replaces the buffer it lands on.
constexpr UINT ringBufferSize = 0x40000;
constexpr int ringBuffers = 4;
// Light indices come from the driver's own allocator; anything beyond this
// is a caller's mistake, not a light.
constexpr std::uint32_t lightIndexLimit = 0x10000;

// ---- device-state cache ----

DWORD cachedVertexShader = unknownHandle;
DWORD cachedPixelShader = unknownHandle;
// Null is a legitimate stream to set, so the pointer alone cannot say whether anything has been
// sent yet; this flag does.
bool streamKnown = false;
IDirect3DVertexBuffer8* cachedStream = nullptr;
UINT cachedStride = 0;
bool indicesKnown = false;
IDirect3DIndexBuffer8* cachedIndices = nullptr;
UINT cachedBaseVertex = 0xFFFFFFFFu;

FreeList* transformList = nullptr;
// One entry per transform state, allocated on first use; null means the device's matrix is not
// known. D3DTS_WORLD is 256, so 260 entries take in the world matrices 256 to 259.
D3DMATRIX* transforms[d3d8TransformStateCount];
// True only after a null matrix was sent for D3DTS_WORLD. It lets d3d8SetWorldTransform skip even
// the matrix comparison.
bool worldIsIdentity = false;

struct CachedLight {
    D3DLIGHT8 light;
    std::uint32_t enabled;
};
// Indexed by light number and grown by d3d8SetLight. Entries below the highest index that were
// never set stay zeroed and disabled.
CachedLight* lights = nullptr;
std::uint32_t lightCount = 0;

D3DMATERIAL8 cachedMaterial{};

const D3DMATRIX identityMatrix = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// ---- vertex-buffer list ----

struct VertexBufferNode {
    IDirect3DVertexBuffer8* buffer;
    // Where the holder keeps its pointer. Release for a reset, restore and close write through it,
    // so it must not dangle while the entry is in use; null once the buffer is handed back.
    IDirect3DVertexBuffer8** owner;
    DWORD fvf;
    UINT size;
    // Handed back but still alive, waiting for a request with the same format and size.
    bool free;
    VertexBufferNode* next;
};
FreeList* vertexBufferNodes = nullptr;
VertexBufferNode* vertexBufferList = nullptr;

// ---- the ring ----

struct Ring {
    IDirect3DVertexBuffer8* buffers[ringBuffers];
    UINT sizes[ringBuffers];
    // First unused byte of each buffer, as left by the last successful lock.
    UINT offsets[ringBuffers];
    int current;
    // How many buffers were made. Lock cycles through the ring only when all four exist; otherwise
    // it keeps reusing the current one from its start.
    int count;
};
Ring ring{};

// ---- pixel shaders ----

struct PixelShaderNode {
    // The caller's shader code, not a copy. It must stay valid until the shader is deleted or the
    // list closed, because a restore compiles from it again.
    const DWORD* function;
    // The caller's variable. Its current value identifies the shader, and zero marks one that
    // waits to be remade.
    DWORD* handle;
    PixelShaderNode* next;
};
FreeList* pixelShaderNodes = nullptr;
PixelShaderNode* pixelShaderList = nullptr;

bool ok(HRESULT hr)
{
    return SUCCEEDED(hr);
}

void* listAlloc(FreeList* list)
{
    return renderEngine->freeListAllocFunc(list, hintNode);
}

void listFree(FreeList* list, void* entry)
{
    renderEngine->freeListFreeFunc(list, entry);
}

// Alpha is left out, which suits lights; materials use sameColourValue, where alpha counts.
bool sameColour(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

bool sameVector(const D3DVECTOR& a, const D3DVECTOR& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Only the fields that matter for the light's type are compared.
bool sameLight(const D3DLIGHT8& a, const D3DLIGHT8& b)
{
    if (a.Type != b.Type || !sameColour(a.Diffuse, b.Diffuse))
        return false;
    switch (a.Type) {
    case D3DLIGHT_POINT:
        return sameVector(a.Position, b.Position) && a.Range == b.Range;
    case D3DLIGHT_SPOT:
        return sameVector(a.Position, b.Position) && sameVector(a.Direction, b.Direction) && a.Range == b.Range &&
               a.Theta == b.Theta && a.Phi == b.Phi;
    case D3DLIGHT_DIRECTIONAL:
        return sameVector(a.Direction, b.Direction);
    default:
        return true;
    }
}

bool sameColourValue(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

VertexBufferNode* findNode(IDirect3DVertexBuffer8* buffer)
{
    for (VertexBufferNode* n = vertexBufferList; n; n = n->next)
        if (n->buffer == buffer)
            return n;
    return nullptr;
}

HRESULT createBuffer(UINT size, DWORD fvf, IDirect3DVertexBuffer8** out)
{
    // Without hardware transform and lighting the buffers stay in system
    // memory and survive a reset.
    D3DPOOL pool = d3d8HardwareTnLFlag ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
    // D3DUSAGE_DYNAMIC is what permits the discard and no-overwrite locks the ring relies on.
    // d3d8VertexBufferListRestore repeats these usage flags, so the two have to change together.
    return d3d8Device->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, fvf, pool, out);
}

const Camera* currentCamera()
{
    return renderEngine ? renderEngine->currentCamera : nullptr;
}

}  // namespace

ColourReal d3d8AmbientColour{0.0f, 0.0f, 0.0f, 1.0f};

// ---- device-state cache ----------------------------------------------------------

void d3d8DeviceCacheReset()
{
    cachedVertexShader = unknownHandle;
    cachedPixelShader = unknownHandle;
    streamKnown = false;
    cachedStream = nullptr;
    cachedStride = 0;
    indicesKnown = false;
    cachedIndices = nullptr;
    cachedBaseVertex = 0xFFFFFFFFu;
    worldIsIdentity = false;
    cachedMaterial = D3DMATERIAL8{};
}

// A second call, as after a reset, keeps the list but gives back every matrix, so each state goes
// to the device again when next set. The world-identity flag is not cleared here;
// d3d8DeviceCacheReset does that, and without it an identity world matrix could be skipped
// wrongly.
bool d3d8TransformCacheOpen()
{
    if (transformList) {
        for (D3DMATRIX*& m : transforms) {
            if (m)
                listFree(transformList, m);
            m = nullptr;
        }
        freeListPurge(transformList);
        return true;
    }
    std::memset(transforms, 0, sizeof transforms);
    transformList = freeListCreate(sizeof(D3DMATRIX), 15, 16, 0, hintTransformList);
    return transformList != nullptr;
}

void d3d8TransformCacheClose()
{
    if (!transformList)
        return;
    for (D3DMATRIX*& m : transforms) {
        if (m)
            listFree(transformList, m);
        m = nullptr;
    }
    freeListDestroy(transformList);
    transformList = nullptr;
}

bool d3d8SetVertexShader(DWORD handle)
{
    if (handle == cachedVertexShader)
        return true;
    if (!d3d8Device || !ok(d3d8Device->SetVertexShader(handle))) {
        // After a failure the old value is forgotten too, so setting either the old or the new
        // handle reaches the device.
        cachedVertexShader = unknownHandle;
        return false;
    }
    cachedVertexShader = handle;
    return true;
}

bool d3d8SetPixelShader(DWORD handle)
{
    if (handle == cachedPixelShader)
        return true;
    if (!d3d8Device || !ok(d3d8Device->SetPixelShader(handle))) {
        cachedPixelShader = unknownHandle;
        return false;
    }
    cachedPixelShader = handle;
    return true;
}

bool d3d8SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
    if (streamKnown && buffer == cachedStream && stride == cachedStride)
        return true;
    streamKnown = true;
    cachedStream = buffer;
    cachedStride = stride;
    return d3d8Device && ok(d3d8Device->SetStreamSource(stream, buffer, stride));
}

bool d3d8SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex)
{
    if (indicesKnown && buffer == cachedIndices && baseVertex == cachedBaseVertex)
        return true;
    indicesKnown = true;
    cachedIndices = buffer;
    cachedBaseVertex = baseVertex;
    return d3d8Device && ok(d3d8Device->SetIndices(buffer, baseVertex));
}

// The cache entry changes only after the device has accepted the matrix. The comparison is
// bytewise, so 0.0 and -0.0 count as different, which costs an extra call but never skips a needed
// one.
bool d3d8SetTransform(std::uint32_t state, const D3DMATRIX* matrix)
{
    if (state >= d3d8TransformStateCount || !transformList || !d3d8Device)
        return false;
    const D3DMATRIX* m = matrix ? matrix : &identityMatrix;
    D3DMATRIX*& entry = transforms[state];
    if (entry && std::memcmp(entry, m, sizeof(D3DMATRIX)) == 0)
        return true;
    if (!entry) {
        // Allocated before the device call, so running out of memory leaves both the device and
        // the cache as they were.
        entry = static_cast<D3DMATRIX*>(renderEngine->freeListAllocFunc(transformList, hintTransform));
        if (!entry)
            return false;
    }
    if (!ok(d3d8Device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(state), m))) {
        // What the device holds is no longer known.
        listFree(transformList, entry);
        entry = nullptr;
        if (state == D3DTS_WORLD)
            worldIsIdentity = false;
        return false;
    }
    std::memcpy(entry, m, sizeof(D3DMATRIX));
    // A matrix that merely equals the identity does not raise the flag. The early return above can
    // leave the flag as it is, because the matrix has not changed.
    if (state == D3DTS_WORLD)
        worldIsIdentity = matrix == nullptr;
    return true;
}

// Answers from the cache without asking the device. A state that was never set, or whose last set
// failed, reads as the identity.
bool d3d8GetTransform(std::uint32_t state, D3DMATRIX* out)
{
    if (state >= d3d8TransformStateCount || !out)
        return false;
    *out = transforms[state] ? *transforms[state] : identityMatrix;
    return true;
}

bool d3d8SetWorldTransform(const Matrix* matrix)
{
    // With the identity flag set the matrix's values are not read, so code that edits a matrix
    // must clear the flag or its change has no effect here.
    if (!matrix || (matrix->flags & matrixFlagIdentity)) {
        if (worldIsIdentity)
            return true;
        return d3d8SetTransform(D3DTS_WORLD, nullptr);
    }
    // Direct3D multiplies row vectors, so the axes fill the first three rows and the position the
    // fourth; the last column 0, 0, 0, 1 completes the affine matrix.
    D3DMATRIX m = {{{matrix->right.x, matrix->right.y, matrix->right.z, 0.0f, matrix->up.x, matrix->up.y,
                     matrix->up.z, 0.0f, matrix->at.x, matrix->at.y, matrix->at.z, 0.0f, matrix->position.x,
                     matrix->position.y, matrix->position.z, 1.0f}}};
    return d3d8SetTransform(D3DTS_WORLD, &m);
}

bool d3d8SetLight(std::uint32_t index, const D3DLIGHT8* light)
{
    if (!light || !d3d8Device || index >= lightIndexLimit)
        return false;
    // Growing to index + 1 may leave a gap: with 2 lights cached, index 5 gives 6 entries and
    // zeroes 2 to 5. A zeroed entry has type 0, which no Direct3D light type uses, so the first
    // real light put in a gap always differs and is sent.
    if (index >= lightCount) {
        auto* grown = static_cast<CachedLight*>(engineRealloc(lights, (index + 1) * sizeof(CachedLight), hintLights));
        if (!grown)
            return false;
        std::memset(grown + lightCount, 0, (index + 1 - lightCount) * sizeof(CachedLight));
        lights = grown;
        lightCount = index + 1;
    } else if (sameLight(lights[index].light, *light)) {
        return true;
    }
    // The entry is written only after success, so a refused light is tried again at the next call.
    if (!ok(d3d8Device->SetLight(index, light)))
        return false;
    lights[index].light = *light;
    return true;
}

bool d3d8EnableLight(std::uint32_t index, bool enable)
{
    // An index without an entry counts as done and nothing is sent, so a light has to be set
    // before it can be enabled.
    if (index >= lightCount || (lights[index].enabled != 0) == enable)
        return true;
    if (!d3d8Device || !ok(d3d8Device->LightEnable(index, enable ? TRUE : FALSE)))
        return false;
    lights[index].enabled = enable ? 1 : 0;
    return true;
}

std::uint32_t d3d8CachedLightCount()
{
    return lightCount;
}

void d3d8LightCacheFree()
{
    engineFree(lights);
    lights = nullptr;
    lightCount = 0;
}

// Both calls go out for each entry without comparing, because the reset lost the device's copy
// while the table still says it was sent. Results are ignored.
void d3d8LightCacheResend()
{
    if (!d3d8Device)
        return;
    for (std::uint32_t i = 0; i < lightCount; ++i) {
        d3d8Device->SetLight(i, &lights[i].light);
        d3d8Device->LightEnable(i, lights[i].enabled ? TRUE : FALSE);
    }
}

bool d3d8SetSurfaceMaterial(const ColourRGBA* colour, const SurfaceProperties* surface, bool useColour)
{
    if (!surface || !d3d8Device)
        return false;
    // 1/255, taking a colour byte to the range 0 to 1. Red 128 with a diffuse coefficient of 0.5
    // becomes about 0.502 * 0.5 = 0.251.
    constexpr float byteScale = 0.003921569f;
    D3DMATERIAL8 m{};
    const ColourReal& a = d3d8AmbientColour;
    // Without a colour the surface counts as opaque white: the coefficients alone give the diffuse
    // part, and alpha is 1.
    if (!colour || !useColour) {
        float d = surface->diffuse;
        m.Diffuse = {d, d, d, 1.0f};
        if (surface->ambient == 1.0f)
            m.Ambient = {a.red, a.green, a.blue, 1.0f};
        else
            m.Ambient = {a.red * surface->ambient, a.green * surface->ambient, a.blue * surface->ambient, 1.0f};
    } else {
        float r = colour->red * byteScale;
        float g = colour->green * byteScale;
        float b = colour->blue * byteScale;
        float alpha = colour->alpha * byteScale;
        m.Diffuse = {r * surface->diffuse, g * surface->diffuse, b * surface->diffuse, alpha};
        m.Ambient = {r * a.red * surface->ambient, g * a.green * surface->ambient, b * a.blue * surface->ambient,
                     alpha};
    }
    // Diffuse and ambient are enough to compare, since this function leaves every other field of
    // the material zero. Any new field filled in above must be compared here as well, or its
    // changes would be skipped.
    if (sameColourValue(m.Diffuse, cachedMaterial.Diffuse) && sameColourValue(m.Ambient, cachedMaterial.Ambient))
        return true;
    if (!ok(d3d8Device->SetMaterial(&m)))
        return false;
    cachedMaterial = m;
    return true;
}

// ---- draws -------------------------------------------------------------------------

UINT d3d8PrimitiveCount(D3DPRIMITIVETYPE type, UINT n)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return n;
    case D3DPT_LINELIST:
        return n / 2;
    case D3DPT_LINESTRIP:
        return n >= 1 ? n - 1 : 0;
    case D3DPT_TRIANGLELIST:
        return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return n >= 2 ? n - 2 : 0;
    default:
        return 0;
    }
}

bool d3d8DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT vertexCount)
{
    // Flushed before the count is looked at, so pending render states reach the device even when
    // there is nothing to draw. An empty draw is a success.
    d3d8RenderStateFlush();
    UINT primitives = d3d8PrimitiveCount(type, vertexCount);
    if (primitives == 0)
        return true;
    return d3d8Device && ok(d3d8Device->DrawPrimitive(type, startVertex, primitives));
}

bool d3d8DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                              UINT indexCount)
{
    d3d8RenderStateFlush();
    // Direct3D 8 does not take point lists in indexed draws, so they draw nothing and still return
    // true.
    UINT primitives = type == D3DPT_POINTLIST ? 0 : d3d8PrimitiveCount(type, indexCount);
    if (primitives == 0)
        return true;
    return d3d8Device &&
           ok(d3d8Device->DrawIndexedPrimitive(type, minIndex, vertexCount, startIndex, primitives));
}

// ---- the ring --------------------------------------------------------------------------

bool d3d8DynamicVertexBuffersCreate()
{
    ring = Ring{};
    int count = d3d8HardwareTnLFlag ? ringBuffers : 1;
    for (int i = 0; i < count; ++i) {
        if (!d3d8CreateVertexBuffer(0, ringBufferSize, &ring.buffers[i]))
            return false;
        ring.sizes[i] = ringBufferSize;
        // Raised one at a time so that it counts only buffers that exist.
        ring.count = i + 1;
    }
    return true;
}

// The buffers go back to the list as free entries rather than being destroyed, so a later create
// can pick them up again.
void d3d8DynamicVertexBuffersRelease()
{
    for (int i = 0; i < ringBuffers; ++i)
        if (ring.buffers[i])
            d3d8ReleaseVertexBuffer(ring.buffers[i]);
    ring = Ring{};
}

// Looks for room behind the last lock in the current buffer, then in the others in turn, and
// finally restarts the next one from its beginning. Without hardware transform and lighting it
// always starts at 0 in the single buffer. The caller has to unlock before drawing, and draw
// before later locks come round and discard the data.
bool d3d8DynamicVertexBufferLock(UINT stride, UINT count, IDirect3DVertexBuffer8** buffer, BYTE** locked,
                                 UINT* baseVertex)
{
    if (stride == 0 || count == 0 || ring.count == 0 || !buffer || !locked)
        return false;
    // Multiplied in 64 bits so a large stride and count cannot wrap to a small size that would
    // pass the limit.
    std::uint64_t wanted = std::uint64_t{stride} * count;
    if (wanted > 0x40000000u)
        return false;
    UINT size = static_cast<UINT>(wanted);
    int chosen = ring.current;
    UINT offset = 0;
    if (d3d8HardwareTnLFlag && ring.count == ringBuffers) {
        auto fits = [&](int i, UINT& at) {
            // Rounded up to a whole multiple of this stride, since draws address the buffer by
            // vertex number. With 100 bytes used and a stride of 24 the start is 123 / 24 * 24 =
            // 120, which is reported as base vertex 5.
            UINT o = (ring.offsets[i] + stride - 1) / stride * stride;
            if (std::uint64_t{o} + size <= ring.sizes[i]) {
                at = o;
                return true;
            }
            return false;
        };
        bool found = fits(ring.current, offset);
        for (int k = 1; !found && k < ringBuffers; ++k) {
            int i = (ring.current + k) % ringBuffers;
            if (fits(i, offset)) {
                chosen = i;
                found = true;
            }
        }
        // Every buffer is full: take the one after the current, used longest ago in the rotation,
        // and start it over.
        if (!found) {
            chosen = (ring.current + 1) % ringBuffers;
            offset = 0;
        }
    }
    ring.current = chosen;
    // Too big even for an empty buffer, so the slot gets a new one of exactly this size. The slot
    // is cleared first: if creation fails it stays at size 0, and the next request to land on it
    // tries to create again.
    if (size > ring.sizes[chosen]) {
        d3d8ReleaseVertexBuffer(ring.buffers[chosen]);
        ring.buffers[chosen] = nullptr;
        ring.sizes[chosen] = 0;
        ring.offsets[chosen] = 0;
        if (!d3d8CreateVertexBuffer(0, size, &ring.buffers[chosen]))
            return false;
        ring.sizes[chosen] = size;
        offset = 0;
    }
    IDirect3DVertexBuffer8* vb = ring.buffers[chosen];
    if (!vb)
        return false;
    // Behind earlier data, no-overwrite promises not to touch vertices the device may still be
    // reading, so there is no wait. At offset 0 that promise cannot be kept, so discard asks for
    // fresh memory instead.
    DWORD flags = offset ? D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK : D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    if (!ok(vb->Lock(offset, size, locked, flags)))
        return false;
    // Advanced only after a successful lock, so a failed one uses up no room.
    ring.offsets[chosen] = offset + size;
    *buffer = vb;
    if (baseVertex)
        *baseVertex = offset / stride;
    return true;
}

bool d3d8VertexBufferUnlock(IDirect3DVertexBuffer8* buffer)
{
    return buffer && ok(buffer->Unlock());
}

// ---- the vertex-buffer list ---------------------------------------------------------

bool d3d8VertexBufferListOpen()
{
    if (!vertexBufferNodes)
        vertexBufferNodes = freeListCreate(sizeof(VertexBufferNode), 42, alignof(VertexBufferNode), 0, hintNodeList);
    return vertexBufferNodes != nullptr;
}

void d3d8VertexBufferListClose()
{
    // Releases entries in use as well as free ones, and clears the holders' pointers so none is
    // left pointing at a released buffer.
    for (VertexBufferNode* n = vertexBufferList; n;) {
        VertexBufferNode* next = n->next;
        if (n->buffer)
            n->buffer->Release();
        if (n->owner && !n->free)
            *n->owner = nullptr;
        listFree(vertexBufferNodes, n);
        n = next;
    }
    vertexBufferList = nullptr;
    if (vertexBufferNodes)
        freeListDestroy(vertexBufferNodes);
    vertexBufferNodes = nullptr;
}

// Reuses a free entry whose format and size match exactly before making a new buffer. A reused
// buffer still holds its old vertices, so the caller must fill it before drawing. Fails until the
// list has been opened.
bool d3d8CreateVertexBuffer(DWORD fvf, UINT size, IDirect3DVertexBuffer8** out)
{
    if (!out || !vertexBufferNodes || !d3d8Device || size == 0)
        return false;
    for (VertexBufferNode* n = vertexBufferList; n; n = n->next) {
        if (n->free && n->buffer && n->fvf == fvf && n->size == size) {
            n->free = false;
            n->owner = out;
            *out = n->buffer;
            return true;
        }
    }
    auto* node = static_cast<VertexBufferNode*>(listAlloc(vertexBufferNodes));
    if (!node)
        return false;
    IDirect3DVertexBuffer8* vb = nullptr;
    if (!ok(createBuffer(size, fvf, &vb))) {
        listFree(vertexBufferNodes, node);
        return false;
    }
    *node = {vb, out, fvf, size, false, vertexBufferList};
    vertexBufferList = node;
    *out = vb;
    return true;
}

// Keeps the buffer alive for reuse, and leaves the caller's own pointer alone, so the caller must
// clear or drop it. Null and buffers that are not in the list are ignored.
void d3d8ReleaseVertexBuffer(IDirect3DVertexBuffer8* buffer)
{
    if (!buffer)
        return;
    if (VertexBufferNode* n = findNode(buffer)) {
        n->free = true;
        n->owner = nullptr;
    }
}

void d3d8VertexBufferListReleaseForReset()
{
    if (!d3d8HardwareTnLFlag)
        return;
    // Walks by the address of the link, so an entry can be cut out without tracking its
    // predecessor. After a removal the link already points at the next entry and must not be
    // advanced.
    VertexBufferNode** link = &vertexBufferList;
    while (VertexBufferNode* n = *link) {
        if (n->buffer)
            n->buffer->Release();
        n->buffer = nullptr;
        if (n->free) {
            // Nobody holds it: it goes rather than being made again.
            *link = n->next;
            listFree(vertexBufferNodes, n);
            continue;
        }
        // The entry stays in the list with its format, size and owner, which is what the restore
        // needs; the holder sees null in the meantime.
        if (n->owner)
            *n->owner = nullptr;
        link = &n->next;
    }
}

// Remakes the buffers empty; their holders have to fill them again. Entries that already have a
// buffer are skipped, so after a failure partway the call can be repeated.
bool d3d8VertexBufferListRestore()
{
    if (!d3d8HardwareTnLFlag)
        return true;
    for (VertexBufferNode* n = vertexBufferList; n; n = n->next) {
        if (n->buffer || n->free)
            continue;
        if (!ok(d3d8Device->CreateVertexBuffer(n->size, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, n->fvf,
                                               D3DPOOL_DEFAULT, &n->buffer)))
            return false;
        if (n->owner)
            *n->owner = n->buffer;
    }
    return true;
}

// Indices are 16 bits, hence two bytes each; the limit keeps the doubled count within 32 bits.
// Managed buffers survive a reset, so these need no list and the caller owns the buffer outright.
bool d3d8CreateIndexBuffer(UINT indexCount, IDirect3DIndexBuffer8** out)
{
    if (!out || !d3d8Device || indexCount == 0 || indexCount > 0x40000000u)
        return false;
    return ok(d3d8Device->CreateIndexBuffer(indexCount * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, out));
}

// ---- pixel shaders ---------------------------------------------------------------------

bool d3d8CreatePixelShader(const DWORD* function, DWORD* handle)
{
    if (!function || !handle || !d3d8Device)
        return false;
    if (!pixelShaderNodes) {
        pixelShaderNodes = freeListCreate(sizeof(PixelShaderNode), 40, alignof(PixelShaderNode), 0, hintNodeList);
        if (!pixelShaderNodes)
            return false;
    }
    if (!ok(d3d8Device->CreatePixelShader(function, handle)))
        return false;
    // A shader that cannot be recorded could not be remade after a reset, so it is deleted again
    // and the call fails.
    auto* node = static_cast<PixelShaderNode*>(listAlloc(pixelShaderNodes));
    if (!node) {
        d3d8Device->DeletePixelShader(*handle);
        *handle = 0;
        return false;
    }
    *node = {function, handle, pixelShaderList};
    pixelShaderList = node;
    return true;
}

bool d3d8DeletePixelShader(DWORD handle)
{
    if (!d3d8Device)
        return false;
    // The device may give the same number to a later shader; a stale cached value would then skip
    // setting it.
    if (cachedPixelShader == handle)
        cachedPixelShader = unknownHandle;
    bool deleted = ok(d3d8Device->DeletePixelShader(handle));
    for (PixelShaderNode** link = &pixelShaderList; *link; link = &(*link)->next) {
        // Compares the value in the holder's variable at this moment, so the holder must not zero
        // it before deleting. The entry goes even if the device refused the delete.
        if (*(*link)->handle == handle) {
            PixelShaderNode* node = *link;
            *link = node->next;
            listFree(pixelShaderNodes, node);
            break;
        }
    }
    return deleted;
}

// Entries stay in the list with zeroed handles, which is the mark d3d8PixelShadersRestore looks
// for. The cached current shader is not cleared here; d3d8DeviceCacheReset does that.
void d3d8PixelShadersReleaseForReset()
{
    for (PixelShaderNode* n = pixelShaderList; n; n = n->next) {
        if (*n->handle && d3d8Device)
            d3d8Device->DeletePixelShader(*n->handle);
        *n->handle = 0;
    }
}

bool d3d8PixelShadersRestore()
{
    // Only zero handles are remade, so shaders already restored are kept if the call is repeated
    // after a failure.
    for (PixelShaderNode* n = pixelShaderList; n; n = n->next)
        if (*n->handle == 0 && !ok(d3d8Device->CreatePixelShader(n->function, n->handle)))
            return false;
    return true;
}

// Also zeroes the holders' handles. The list is made anew by the next d3d8CreatePixelShader.
void d3d8PixelShadersClose()
{
    for (PixelShaderNode* n = pixelShaderList; n;) {
        PixelShaderNode* next = n->next;
        if (*n->handle && d3d8Device)
            d3d8Device->DeletePixelShader(*n->handle);
        *n->handle = 0;
        listFree(pixelShaderNodes, n);
        n = next;
    }
    pixelShaderList = nullptr;
    if (pixelShaderNodes)
        freeListDestroy(pixelShaderNodes);
    pixelShaderNodes = nullptr;
}

bool d3d8SetVertexShaderConstant(DWORD firstRegister, const void* data, DWORD count)
{
    return d3d8Device && ok(d3d8Device->SetVertexShaderConstant(firstRegister, data, count));
}

bool d3d8SetPixelShaderConstant(DWORD firstRegister, const void* data, DWORD count)
{
    return d3d8Device && ok(d3d8Device->SetPixelShaderConstant(firstRegister, data, count));
}

const D3DCAPS8* d3d8GetCaps()
{
    return &d3d8State.caps;
}

// ---- format queries -----------------------------------------------------------------------

bool d3d8CheckDepthFormat(D3DFORMAT format)
{
    IDirect3D8* d3d = d3d8State.d3d;
    if (!d3d)
        return false;
    D3DFORMAT display = d3d8State.mode.format;
    // Two questions: whether the adapter offers the format for depth surfaces at all, and whether
    // it works with a render target in the display format.
    return ok(d3d->CheckDeviceFormat(d3d8State.adapter, d3d8State.deviceType, display, D3DUSAGE_DEPTHSTENCIL,
                                     D3DRTYPE_SURFACE, format)) &&
           ok(d3d->CheckDepthStencilMatch(d3d8State.adapter, d3d8State.deviceType, display, display, format));
}

bool d3d8CheckTextureFormat(D3DFORMAT format)
{
    IDirect3D8* d3d = d3d8State.d3d;
    return d3d && ok(d3d->CheckDeviceFormat(d3d8State.adapter, d3d8State.deviceType, d3d8State.mode.format, 0,
                                            D3DRTYPE_TEXTURE, format));
}

bool d3d8CheckRenderTargetFormat(D3DFORMAT format)
{
    IDirect3D8* d3d = d3d8State.d3d;
    if (!d3d)
        return false;
    D3DFORMAT display = d3d8State.mode.format;
    if (!ok(d3d->CheckDeviceFormat(d3d8State.adapter, d3d8State.deviceType, display, D3DUSAGE_RENDERTARGET,
                                   D3DRTYPE_TEXTURE, format)))
        return false;
    // A texture drawn into shares the automatic depth buffer, so the two formats must work
    // together. An unknown depth format means there is none to match.
    D3DFORMAT depth = d3d8State.present.AutoDepthStencilFormat;
    return depth == D3DFMT_UNKNOWN ||
           ok(d3d->CheckDepthStencilMatch(d3d8State.adapter, d3d8State.deviceType, display, format, depth));
}

bool d3d8CheckCubeTextureFormat(D3DFORMAT format)
{
    IDirect3D8* d3d = d3d8State.d3d;
    return d3d && ok(d3d->CheckDeviceFormat(d3d8State.adapter, d3d8State.deviceType, d3d8State.mode.format, 0,
                                            D3DRTYPE_CUBETEXTURE, format));
}

// ---- frustum tests ----------------------------------------------------------------------------

bool cameraFrustumContainsSphere(const Camera* camera, const BoundingSphere* sphere)
{
    if (!camera || !sphere)
        return false;
    for (const FrustumPlane& p : camera->frustumPlanes) {
        float s = p.normal.x * sphere->centre.x + p.normal.y * sphere->centre.y + p.normal.z * sphere->centre.z -
                  p.distance;
        if (s > -sphere->radius)
            return false;
    }
    return true;
}

// Rejects a box only when it lies wholly beyond a single plane. True therefore means "may be
// visible": a box outside near a frustum corner can pass every plane on its own.
bool cameraFrustumTestBox(const Camera* camera, const BoundingBox* box)
{
    if (!camera || !box)
        return false;
    for (const FrustumPlane& p : camera->frustumPlanes) {
        // The corner furthest inside: the minimum along an axis whose normal
        // component is not negative.
        float x = p.closestX ? box->min.x : box->max.x;
        float y = p.closestY ? box->min.y : box->max.y;
        float z = p.closestZ ? box->min.z : box->max.z;
        if (p.normal.x * x + p.normal.y * y + p.normal.z * z > p.distance)
            return false;
    }
    return true;
}

// Not the opposite of cameraFrustumContainsSphere: a sphere that straddles a plane gets false from
// both. With radius 1, a centre 0.5 beyond the plane is kept and one 2 beyond is excluded.
bool cameraFrustumExcludesSphere(const Camera* camera, const BoundingSphere* sphere)
{
    if (!camera || !sphere)
        return false;
    for (const FrustumPlane& p : camera->frustumPlanes) {
        float s = p.normal.x * sphere->centre.x + p.normal.y * sphere->centre.y + p.normal.z * sphere->centre.z -
                  p.distance;
        if (s > sphere->radius)
            return true;
    }
    return false;
}

// Without a current camera this and the two tests below all return false, so a false here does not
// show that the sphere is in view.
bool cameraSphereOutsideFrustum(const BoundingSphere* sphere)
{
    return cameraFrustumExcludesSphere(currentCamera(), sphere);
}

bool cameraSphereInFrustum(const BoundingSphere* sphere)
{
    return cameraFrustumContainsSphere(currentCamera(), sphere);
}

bool cameraBoxInFrustum(const BoundingBox* box)
{
    return cameraFrustumTestBox(currentCamera(), box);
}
