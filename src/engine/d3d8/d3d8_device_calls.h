// The thin layer over the device: setters that remember the last value sent
// and skip repeats, draw calls that count primitives, the dynamic vertex-buffer
// ring shared by immediate drawing, vertex buffers, index buffers and pixel
// shaders the driver can rebuild after a device reset, format queries, and
// frustum tests against a camera's clip planes.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/vector.h"
#include "platform/d3d8/d3d8.h"

struct Camera;
struct Matrix;

constexpr std::uint32_t d3d8TransformStateCount = 260;

// Surface coefficients of a material.
struct SurfaceProperties {
    float ambient;
    float specular;
    float diffuse;
};

// ---- device-state cache ----------------------------------------------------------

// At device start and after a reset: every cached value unknown, no matrices,
// no lights, no material.
void d3d8DeviceCacheReset();
// The transform cache: made at start and after a reset, destroyed at stop.
bool d3d8TransformCacheOpen();
void d3d8TransformCacheClose();

bool d3d8SetVertexShader(DWORD handle);
bool d3d8SetPixelShader(DWORD handle);
bool d3d8SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride);
bool d3d8SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex);
// Null sets the identity.
bool d3d8SetTransform(std::uint32_t state, const D3DMATRIX* matrix);
bool d3d8GetTransform(std::uint32_t state, D3DMATRIX* out);
// Null or an identity-flagged matrix sets the identity.
bool d3d8SetWorldTransform(const Matrix* matrix);
bool d3d8SetLight(std::uint32_t index, const D3DLIGHT8* light);
bool d3d8EnableLight(std::uint32_t index, bool enable);
bool d3d8SetSurfaceMaterial(const ColourRGBA* colour, const SurfaceProperties* surface, bool useColour);

// The cached lights (growable) and their count: highest index used + 1.
std::uint32_t d3d8CachedLightCount();
// Frees the cached light table; the count becomes 0.
void d3d8LightCacheFree();
// Sends every cached light again (after a device reset).
void d3d8LightCacheResend();

// The ambient colour the lights add up (alpha 1.0); the lighting code reads
// and writes it.
extern ColourReal d3d8AmbientColour;

// ---- draws: render states flushed first ------------------------------------------

bool d3d8DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT vertexCount);
bool d3d8DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                              UINT indexCount);
// Primitives of the type that n vertices or indices make (0 when too few).
UINT d3d8PrimitiveCount(D3DPRIMITIVETYPE type, UINT n);

// ---- buffers and shaders ----------------------------------------------------------

// The ring: made at device start (one buffer without hardware transform and
// lighting, else four), handed back at stop and around a reset.
bool d3d8DynamicVertexBuffersCreate();
void d3d8DynamicVertexBuffersRelease();
// Room for count vertices of stride bytes: locked, with the vertex at which
// it starts. Unlock with d3d8VertexBufferUnlock.
bool d3d8DynamicVertexBufferLock(UINT stride, UINT count, IDirect3DVertexBuffer8** buffer, BYTE** locked,
                                 UINT* baseVertex);
bool d3d8VertexBufferUnlock(IDirect3DVertexBuffer8* buffer);

// The vertex-buffer list: buffers the driver made and can remake after a
// reset. The buffer is stored through `out`, which must stay valid while the
// buffer lives: a rebuild after a reset writes the new buffer there.
bool d3d8VertexBufferListOpen();
void d3d8VertexBufferListClose();
bool d3d8CreateVertexBuffer(DWORD fvf, UINT size, IDirect3DVertexBuffer8** out);
void d3d8ReleaseVertexBuffer(IDirect3DVertexBuffer8* buffer);
// Around a reset: free entries go, used ones are released (owners cleared)
// and made again afterwards.
void d3d8VertexBufferListReleaseForReset();
bool d3d8VertexBufferListRestore();

bool d3d8CreateIndexBuffer(UINT indexCount, IDirect3DIndexBuffer8** out);

// Pixel shaders are remade into the same handle after a reset.
bool d3d8CreatePixelShader(const DWORD* function, DWORD* handle);
bool d3d8DeletePixelShader(DWORD handle);
void d3d8PixelShadersReleaseForReset();
bool d3d8PixelShadersRestore();
void d3d8PixelShadersClose();
bool d3d8SetVertexShaderConstant(DWORD firstRegister, const void* data, DWORD count);
bool d3d8SetPixelShaderConstant(DWORD firstRegister, const void* data, DWORD count);

const D3DCAPS8* d3d8GetCaps();

// ---- format queries ----------------------------------------------------------------

bool d3d8CheckDepthFormat(D3DFORMAT format);
bool d3d8CheckTextureFormat(D3DFORMAT format);
bool d3d8CheckRenderTargetFormat(D3DFORMAT format);
bool d3d8CheckCubeTextureFormat(D3DFORMAT format);

// ---- frustum tests ------------------------------------------------------------------

// Wholly inside all six planes.
bool cameraFrustumContainsSphere(const Camera* camera, const BoundingSphere* sphere);
// False when, for some plane, the box corner nearest the inside lies beyond it.
bool cameraFrustumTestBox(const Camera* camera, const BoundingBox* box);
// Wholly beyond one of the six planes: nothing of it can show. False without
// a camera.
bool cameraFrustumExcludesSphere(const Camera* camera, const BoundingSphere* sphere);

// ---- other names of the same operations ---------------------------------------------

inline bool d3d8SetSurfaceProperties(const ColourRGBA* colour, const SurfaceProperties* surface, bool useColour)
{
    return d3d8SetSurfaceMaterial(colour, surface, useColour);
}
inline bool d3d8IndexBufferCreate(UINT indexCount, IDirect3DIndexBuffer8** out)
{
    return d3d8CreateIndexBuffer(indexCount, out);
}
inline bool dynamicVertexBufferLock(UINT stride, UINT count, IDirect3DVertexBuffer8** buffer, BYTE** locked,
                                    UINT* baseVertex)
{
    return d3d8DynamicVertexBufferLock(stride, count, buffer, locked, baseVertex);
}
inline bool dynamicVertexBufferUnlock(IDirect3DVertexBuffer8* buffer)
{
    return d3d8VertexBufferUnlock(buffer);
}
inline bool d3d8DynamicVertexBufferCreate(DWORD fvf, UINT size, IDirect3DVertexBuffer8** out)
{
    return d3d8CreateVertexBuffer(fvf, size, out);
}
inline void d3d8DynamicVertexBufferRelease(IDirect3DVertexBuffer8* buffer)
{
    d3d8ReleaseVertexBuffer(buffer);
}
// The camera the engine is rendering.
bool cameraSphereInFrustum(const BoundingSphere* sphere);
bool cameraBoxInFrustum(const BoundingBox* box);
bool cameraSphereOutsideFrustum(const BoundingSphere* sphere);
