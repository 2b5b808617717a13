/*
 * Many small vertex allocations are packed into a few large managed Direct3D buffers. Each key has
 * a pool holding the buffers it created and an unordered list of their free ranges; creation
 * carves room from the first range that fits or adds a buffer, and destruction returns the bytes
 * and merges them with free neighbours. Callers receive a buffer and a base vertex, and must hand
 * back the same key, stride and size later. The pool, range and entry records come from three free
 * lists, so vertexBufferManagerOpen has to run before anything is created.
 */
#include "engine/d3d8/d3d8_vertex_buffers.h"

#include <initializer_list>

#include "engine/core/engine.h"
#include "engine/core/memory.h"
#include "engine/d3d8/d3d8_driver.h"

namespace {

constexpr std::uint32_t hintLists = 0x4050D;
constexpr std::uint32_t hintRecord = 0x3050D;

FreeList* poolRecords = nullptr;
FreeList* rangeRecords = nullptr;
FreeList* entryRecords = nullptr;
VertexBufferPool* pools = nullptr;

template <typename T>
T* take(FreeList* list)
{
    return list ? static_cast<T*>(renderEngine->freeListAllocFunc(list, hintRecord)) : nullptr;
}

// Null records are ignored, so error paths can give back everything they tried to take.
void give(FreeList* list, void* record)
{
    if (list && record)
        renderEngine->freeListFreeFunc(list, record);
}

VertexBufferPool* findPool(std::uint32_t key)
{
    for (VertexBufferPool* p = pools; p; p = p->next)
        if (p->key == key)
            return p;
    return nullptr;
}

void linkFront(VertexBufferPool* pool, VertexBufferRange* range)
{
    range->prev = nullptr;
    range->next = pool->freeRanges;
    if (pool->freeRanges)
        pool->freeRanges->prev = range;
    pool->freeRanges = range;
}

// A range without a predecessor must be the head, so the pool's head pointer moves on instead. The
// range has to be in this pool's list.
void unlink(VertexBufferPool* pool, VertexBufferRange* range)
{
    if (range->prev)
        range->prev->next = range->next;
    else
        pool->freeRanges = range->next;
    if (range->next)
        range->next->prev = range->prev;
    range->next = range->prev = nullptr;
}

// A free range of the same buffer that ends where [offset, end) starts or
// starts where it ends; `skip` is not considered.
VertexBufferRange* touching(VertexBufferPool* pool, IDirect3DVertexBuffer8* buffer, std::uint64_t offset,
                            std::uint64_t end, const VertexBufferRange* skip)
{
    for (VertexBufferRange* r = pool->freeRanges; r; r = r->next) {
        if (r == skip || r->buffer != buffer)
            continue;
        // The sum is made in 64 bits because a range may end at the very top of the 32-bit
        // offsets.
        if (std::uint64_t{r->offset} + r->size == offset || r->offset == end)
            return r;
    }
    return nullptr;
}

// Only valid for bytes that touch the range: sizes are added and the start moves down if needed,
// so a hole between the two would wrongly count as free.
void grow(VertexBufferRange* range, std::uint32_t offset, std::uint32_t size)
{
    if (offset < range->offset)
        range->offset = offset;
    range->size += size;
}

// Each set has two bits from bit 16 up, in Direct3D's own coding: 0 stands for two floats, 1 for
// three, 2 for four and 3 for one.
std::uint32_t texCoordBytes(std::uint32_t fvf, std::uint32_t set)
{
    switch ((fvf >> (16 + 2 * set)) & 3) {
    case 1:
        return 12;
    case 2:
        return 16;
    case 3:
        return 4;
    default:
        return 8;
    }
}

}  // namespace

bool vertexBufferManagerOpen()
{
    vertexBufferManagerClose();
    poolRecords = freeListCreate(sizeof(VertexBufferPool), 16, alignof(VertexBufferPool), 0, hintLists);
    rangeRecords = freeListCreate(sizeof(VertexBufferRange), 100, alignof(VertexBufferRange), 0, hintLists);
    entryRecords = freeListCreate(sizeof(VertexBufferEntry), 100, alignof(VertexBufferEntry), 0, hintLists);
    if (!poolRecords || !rangeRecords || !entryRecords) {
        vertexBufferManagerClose();
        return false;
    }
    return true;
}

// Releases the buffers whether or not room in them is still in use, so base vertices handed out
// earlier become meaningless. Records go back before their lists are destroyed, and the cleared
// list pointers make vertexBufferCreate refuse until the next open.
void vertexBufferManagerClose()
{
    while (VertexBufferPool* pool = pools) {
        pools = pool->next;
        while (VertexBufferRange* r = pool->freeRanges) {
            pool->freeRanges = r->next;
            give(rangeRecords, r);
        }
        while (VertexBufferEntry* e = pool->buffers) {
            pool->buffers = e->next;
            if (e->buffer)
                e->buffer->Release();
            give(entryRecords, e);
        }
        give(poolRecords, pool);
    }
    for (FreeList** list : {&poolRecords, &rangeRecords, &entryRecords}) {
        if (*list)
            freeListDestroy(*list);
        *list = nullptr;
    }
}

// Bytes of one vertex in a flexible vertex format. Position, normal and one plain texture set
// (0x112) give 12 + 12 + 8 = 32.
std::uint32_t vertexFormatStride(std::uint32_t fvf)
{
    static const std::uint32_t positionBytes[8] = {0, 12, 16, 16, 20, 24, 28, 32};
    std::uint32_t stride = positionBytes[(fvf & D3DFVF_POSITION_MASK) >> 1];
    if (fvf & D3DFVF_NORMAL)
        stride += 12;
    if (fvf & D3DFVF_PSIZE)
        stride += 4;
    if (fvf & D3DFVF_DIFFUSE)
        stride += 4;
    if (fvf & D3DFVF_SPECULAR)
        stride += 4;
    std::uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (std::uint32_t i = 0; i < sets && i < 8; ++i)
        stride += texCoordBytes(fvf, i);
    return stride;
}

bool vertexBufferCreate(std::uint32_t key, std::uint32_t stride, std::uint32_t size,
                        IDirect3DVertexBuffer8** buffer, std::uint32_t* baseVertex)
{
    if (!buffer || !baseVertex || stride == 0 || !poolRecords)
        return false;
    VertexBufferPool* pool = findPool(key);
    if (!pool) {
        pool = take<VertexBufferPool>(poolRecords);
        if (!pool)
            return false;
        *pool = VertexBufferPool{key, nullptr, nullptr, pools};
        pools = pool;
    }
    // First fit. The room starts at the first whole vertex of the range, so
    // a range fits only when it holds the gap up to there as well.
    VertexBufferRange* range = nullptr;
    std::uint64_t start = 0;
    for (VertexBufferRange* r = pool->freeRanges; r; r = r->next) {
        // Rounding up to the stride makes the start expressible as a base vertex. With stride 32,
        // a range at offset 100 starts its room at 128, so 320 bytes need a range of at least 348.
        std::uint64_t aligned = (std::uint64_t{r->offset} + stride - 1) / stride * stride;
        if (aligned - r->offset + size <= r->size) {
            range = r;
            start = aligned;
            break;
        }
    }
    if (!range) {
        // A new buffer has the default size rounded up to whole vertices, or exactly the requested
        // size if that is larger.
        std::uint64_t whole = (std::uint64_t{vertexBufferDefaultSize} + stride - 1) / stride * stride;
        std::uint64_t length = size > whole ? size : whole;
        range = take<VertexBufferRange>(rangeRecords);
        VertexBufferEntry* entry = take<VertexBufferEntry>(entryRecords);
        IDirect3DVertexBuffer8* created = nullptr;
        // Keys below 0x10000 are passed to Direct3D as the buffer's vertex format; larger keys
        // create it without one.
        if (!range || !entry || length > 0xFFFFFFFFu || !d3d8Device ||
            FAILED(d3d8Device->CreateVertexBuffer(static_cast<UINT>(length), D3DUSAGE_WRITEONLY,
                                                  key < 0x10000 ? key : 0, D3DPOOL_MANAGED, &created))) {
            give(rangeRecords, range);
            give(entryRecords, entry);
            return false;
        }
        *range = VertexBufferRange{0, static_cast<std::uint32_t>(length), created, nullptr, nullptr};
        linkFront(pool, range);
        *entry = VertexBufferEntry{created, pool->buffers};
        pool->buffers = entry;
        start = 0;
    }
    // The bytes before the first whole vertex stay free, so that the range
    // can merge back whole when its neighbours return.
    std::uint32_t gap = static_cast<std::uint32_t>(start - range->offset);
    if (gap > 0) {
        if (VertexBufferRange* before = take<VertexBufferRange>(rangeRecords)) {
            *before = VertexBufferRange{range->offset, gap, range->buffer, nullptr, nullptr};
            linkFront(pool, before);
        }
    }
    // The buffer is read now because the range record may be given back below. What is left of the
    // range stays in the list at its old place.
    IDirect3DVertexBuffer8* chosen = range->buffer;
    range->offset = static_cast<std::uint32_t>(start) + size;
    range->size -= gap + size;
    if (range->size == 0) {
        unlink(pool, range);
        give(rangeRecords, range);
    }
    *buffer = chosen;
    *baseVertex = static_cast<std::uint32_t>(start / stride);
    return true;
}

bool vertexBufferCreateFVF(std::uint32_t fvf, std::uint32_t size, IDirect3DVertexBuffer8** buffer,
                           std::uint32_t* baseVertex)
{
    return vertexBufferCreate(fvf, vertexFormatStride(fvf), size, buffer, baseVertex);
}

// The stride must be the one used at creation, since the byte offset is worked out as stride times
// baseVertex. An unknown key, a null buffer or a zero size is ignored.
void vertexBufferDestroy(std::uint32_t key, std::uint32_t stride, std::uint32_t size,
                         IDirect3DVertexBuffer8* buffer, std::uint32_t baseVertex)
{
    VertexBufferPool* pool = findPool(key);
    if (!pool || !buffer || size == 0)
        return;
    std::uint64_t offset = std::uint64_t{stride} * baseVertex;
    if (offset + size > 0xFFFFFFFFu)
        return;
    VertexBufferRange* range = touching(pool, buffer, offset, offset + size, nullptr);
    if (!range) {
        range = take<VertexBufferRange>(rangeRecords);
        if (!range)
            return;
        *range = VertexBufferRange{static_cast<std::uint32_t>(offset), size, buffer, nullptr, nullptr};
        linkFront(pool, range);
        return;
    }
    grow(range, static_cast<std::uint32_t>(offset), size);
    // Whatever now touches the grown range absorbs it, until nothing does.
    while (VertexBufferRange* other =
               touching(pool, buffer, range->offset, std::uint64_t{range->offset} + range->size, range)) {
        // Freed bytes may close the hole between two free ranges. If 128 to 448 joins a range
        // starting at 448, the gap kept at 100 to 128 now touches it and takes it over, leaving
        // one range.
        grow(other, range->offset, range->size);
        unlink(pool, range);
        give(rangeRecords, range);
        range = other;
    }
}

void vertexBufferDestroyFVF(std::uint32_t fvf, std::uint32_t size, IDirect3DVertexBuffer8* buffer,
                            std::uint32_t baseVertex)
{
    vertexBufferDestroy(fvf, vertexFormatStride(fvf), size, buffer, baseVertex);
}

// The key is the stride in the upper 16 bits, so the room must have been created under that same
// key, and the stride must stay below 65536 to fit.
void vertexBufferDestroyStride(std::uint32_t stride, std::uint32_t size, IDirect3DVertexBuffer8* buffer,
                               std::uint32_t baseVertex)
{
    vertexBufferDestroy(stride * 65536u, stride, size, buffer, baseVertex);
}

// Does not create a pool, so a key that has none gives null.
const VertexBufferPool* vertexBufferPoolFind(std::uint32_t key)
{
    return findPool(key);
}
