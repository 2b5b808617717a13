// Shared vertex buffers for instanced geometry and world sectors. Rather
// than a Direct3D vertex buffer each, meshes get a range of a large managed
// buffer kept per vertex format; a range is addressed by its buffer and the
// index of its first vertex, which drawing passes as the base vertex.
// Returned ranges merge with their free neighbours. The default atomic
// pipeline opens the manager and closes it.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

// Size of the buffers the manager creates (unless a request is larger).
constexpr std::uint32_t vertexBufferDefaultSize = 131072;

// A free range of one buffer.
struct VertexBufferRange {
    std::uint32_t offset;  // bytes
    std::uint32_t size;    // bytes
    IDirect3DVertexBuffer8* buffer;
    VertexBufferRange* next;
    VertexBufferRange* prev;
};

// Every buffer a pool created, for release at close.
struct VertexBufferEntry {
    IDirect3DVertexBuffer8* buffer;
    VertexBufferEntry* next;
};

// Pools are keyed by the vertex format code (below 0x10000), or by
// stride x 65536 for vertices a vertex shader describes.
struct VertexBufferPool {
    std::uint32_t key;
    VertexBufferRange* freeRanges;  // newest first
    VertexBufferEntry* buffers;
    VertexBufferPool* next;
};

// Closes whatever is open, then makes the record lists; true.
bool vertexBufferManagerOpen();
// Frees every pool, releasing the buffers they made.
void vertexBufferManagerClose();

// Bytes per vertex of a flexible vertex format code.
std::uint32_t vertexFormatStride(std::uint32_t fvf);

// Room for size bytes of vertices of the stride: the buffer and the vertex
// at which the room starts. False when no buffer can be had.
bool vertexBufferCreate(std::uint32_t key, std::uint32_t stride, std::uint32_t size,
                        IDirect3DVertexBuffer8** buffer, std::uint32_t* baseVertex);
bool vertexBufferCreateFVF(std::uint32_t fvf, std::uint32_t size, IDirect3DVertexBuffer8** buffer,
                           std::uint32_t* baseVertex);
// Gives back what a create returned.
void vertexBufferDestroy(std::uint32_t key, std::uint32_t stride, std::uint32_t size,
                         IDirect3DVertexBuffer8* buffer, std::uint32_t baseVertex);
void vertexBufferDestroyFVF(std::uint32_t fvf, std::uint32_t size, IDirect3DVertexBuffer8* buffer,
                            std::uint32_t baseVertex);
void vertexBufferDestroyStride(std::uint32_t stride, std::uint32_t size, IDirect3DVertexBuffer8* buffer,
                               std::uint32_t baseVertex);

// The pool of a key, null when there is none (for inspection).
const VertexBufferPool* vertexBufferPoolFind(std::uint32_t key);
