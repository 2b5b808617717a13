/*
 * Fixed-size block pools, key-track set-up and release, a sine lookup table, line measures and the
 * release of the level's groups. A pool is a chain of heap blocks whose items are threaded on one
 * free list: growing pushes items, taking pops one and freeing pushes it back, so the item last
 * freed is the next handed out. blockPoolInit has to run before the other pool calls, since they
 * rely on the sizes it stores. The sine table and the level group table are shared globals,
 * replaced or emptied in place.
 */
#include "kit/common/blockpool.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kit/state/level_groups.h"

SineTable sineTable;

namespace {

// A block: the next block, its first item, then the items. Each item is
// followed by its free-list link; the stride keeps items and links aligned.
struct BlockHeader {
    void* next;
    unsigned char* firstItem;
};

// Rounds the item size up to pointer alignment, then adds room for the link. With 8-byte pointers,
// 20 bytes become 24, and the stride is 32.
size_t itemStride(const BlockPool* pool)
{
    size_t size = static_cast<size_t>(pool->itemSize);
    return (size + alignof(void*) - 1) / alignof(void*) * alignof(void*) + sizeof(void*);
}

// The link sits in the last pointer-sized bytes of the stride, past the item's own data, so
// putting an item on the free list overwrites none of its contents.
void*& linkOf(const BlockPool* pool, void* item)
{
    return *reinterpret_cast<void**>(static_cast<unsigned char*>(item) + itemStride(pool) - sizeof(void*));
}

void zeroKeys(AnimTrack* track, size_t keySize)
{
    if (track->keys && track->keyCount)
        std::memset(track->keys, 0, keySize * track->keyCount);
}

// Zeroes the keys, then stores 3 at the start of each one. Marker sets how many bytes that value
// takes: four for the 40 and 64-byte keys, one for the 80-byte keys.
template <typename Marker>
void initKeysMarked(AnimTrack* track, size_t keySize)
{
    if (!track->keys || !track->keyCount)
        return;
    zeroKeys(track, keySize);
    auto* key = static_cast<unsigned char*>(track->keys);
    for (std::uint32_t k = 0; k < track->keyCount; ++k, key += keySize) {
        Marker three = 3;
        std::memcpy(key, &three, sizeof three);
    }
}

Vector3 difference(const Vector3* a, const Vector3* b)
{
    return Vector3{a->x - b->x, a->y - b->y, a->z - b->z};
}

float length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace

// With blocksNow at 0 nothing is allocated until the first blockPoolAlloc. If a block fails, those
// added before it stay in the pool until blockPoolDestroy.
int blockPoolInit(BlockPool* pool, std::int32_t itemSize, std::int32_t itemsPerBlock, std::int32_t blocksNow)
{
    *pool = BlockPool{};
    if (itemSize < 1 || itemsPerBlock < 1)
        return 0;
    pool->itemSize = itemSize;
    pool->itemsPerBlock = itemsPerBlock;
    for (std::int32_t i = 0; i < blocksNow; ++i) {
        if (!blockPoolGrow(pool))
            return 0;
    }
    return 1;
}

int blockPoolGrow(BlockPool* pool)
{
    if (pool->itemSize < 1 || pool->itemsPerBlock < 1)
        return 0;
    size_t stride = itemStride(pool);
    size_t items = static_cast<size_t>(pool->itemsPerBlock);
    // Keeps the size passed to calloc from wrapping round to a block too small for its items.
    if (items > (SIZE_MAX - sizeof(BlockHeader)) / stride)
        return 0;
    auto* block = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + stride * items));
    if (!block)
        return 0;
    block->next = pool->blocks;
    block->firstItem = reinterpret_cast<unsigned char*>(block + 1);
    pool->blocks = block;
    pool->totalItems += pool->itemsPerBlock;
    // Pushed in item order, so the block's last item is taken first.
    for (size_t i = 0; i < items; ++i) {
        void* item = block->firstItem + i * stride;
        linkOf(pool, item) = pool->freeList;
        pool->freeList = item;
    }
    pool->freeCount += pool->itemsPerBlock;
    return 1;
}

void* blockPoolAlloc(BlockPool* pool)
{
    if (pool->freeCount == 0 && !blockPoolGrow(pool))
        return nullptr;
    void* item = pool->freeList;
    pool->freeList = linkOf(pool, item);
    --pool->freeCount;
    // Clears the whole stride, link included, so the next item must be read from the link before
    // this.
    std::memset(item, 0, itemStride(pool));
    return item;
}

// The item must come from this same pool, because the link's place is worked out from the pool's
// item size. Null counts as success.
int blockPoolFree(BlockPool* pool, void* item)
{
    if (!item)
        return 1;
    linkOf(pool, item) = pool->freeList;
    pool->freeList = item;
    ++pool->freeCount;
    return 1;
}

int blockPoolDestroy(BlockPool* pool)
{
    void* block = pool->blocks;
    while (block) {
        // Read before the free, as the link lives inside the block being released.
        void* next = static_cast<BlockHeader*>(block)->next;
        std::free(block);
        block = next;
    }
    *pool = BlockPool{};
    return 1;
}

void animTrackClear(AnimTrack* track)
{
    *track = AnimTrack{};
}

void animTrackInitKeys8(AnimTrack* track) { zeroKeys(track, 8); }
void animTrackInitKeys16(AnimTrack* track) { zeroKeys(track, 16); }
void animTrackInitKeys32(AnimTrack* track) { zeroKeys(track, 32); }
void animTrackInitKeys40(AnimTrack* track) { initKeysMarked<std::uint32_t>(track, 40); }
void animTrackInitKeys64(AnimTrack* track) { initKeysMarked<std::uint32_t>(track, 64); }
void animTrackInitKeys80(AnimTrack* track) { initKeysMarked<std::uint8_t>(track, 80); }

void animBlockClear(AnimBlock* block)
{
    *block = AnimBlock{};
}

// Each slot must own its track alone, since a track held in two slots would be freed twice. Slots
// are nulled, so a second call finds nothing to do; the seven words are left as they are.
void animBlockFree(AnimBlock* block)
{
    for (AnimTrack*& track : block->tracks) {
        if (!track)
            continue;
        if (track->keys) {
            std::free(track->keys);
            animTrackClear(track);
        }
        std::free(track);
        track = nullptr;
    }
}

void sineTableBuild(std::int32_t n)
{
    if (n <= 0)
        return;
    auto* table = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(n)));
    if (!table)
        return;
    // The old table goes only once the new one is allocated, so a failed build leaves the previous
    // table in use.
    sineTableFree();
    // The step is slightly above 2 pi, as the game has always had it.
    for (std::int32_t k = 0; k < n; ++k)
        table[k] = std::sin(static_cast<float>(k) * 6.283285f / static_cast<float>(n));
    sineTable.table = table;
    sineTable.count = n;
    // The inverse of the step used above: angle times scale gives the entry. For 1,024 entries the
    // scale is about 162.97, so 1 radian falls at entry 162.
    sineTable.scale = static_cast<float>(n) * 0.15915242f;
    sineTable.ready = 1;
}

void sineTableFree()
{
    std::free(sineTable.table);
    sineTable = SineTable{};
}

// Signed distance along the line from origin to the foot of the perpendicular. The direction is
// not normalised here, so it must be of unit length. For origin 0, direction (1,0,0) and point
// (3,4,0) the result is 0.6 * 5 = 3.
float pointLineProjection(const Vector3* origin, const Vector3* direction, const Vector3* point)
{
    Vector3 d = difference(point, origin);
    float distance = length(d);
    if (!(distance > 0.0f))
        return 0.0f;
    Vector3 unit{d.x / distance, d.y / distance, d.z / distance};
    return dot(unit, *direction) * distance;
}

// Pythagoras on the offset and its projection, so this too needs a unit direction. For the point
// (3,4,0) above, 25 - 9 = 16 gives 4.
float pointLineDistance(const Vector3* origin, const Vector3* direction, const Vector3* point)
{
    Vector3 d = difference(point, origin);
    float distance = length(d);
    if (!(distance > 0.0f))
        return 0.0f;
    float along = pointLineProjection(origin, direction, point);
    // Rounding can leave |d|^2 - p^2 just below 0 for a point on the line.
    float squared = distance * distance - along * along;
    return squared > 0.0f ? std::sqrt(squared) : 0.0f;
}

// Signed length of a to b along the direction, which is normalised here, so its own length does
// not matter. A zero-length segment or direction gives 0.
float segmentProjectOnDirection(const Vector3* a, const Vector3* b, const Vector3* direction)
{
    Vector3 d = difference(b, a);
    float distance = length(d);
    float directionLength = length(*direction);
    if (!(distance > 0.0f) || !(directionLength > 0.0f))
        return 0.0f;
    Vector3 unit{d.x / distance, d.y / distance, d.z / distance};
    Vector3 axis{direction->x / directionLength, direction->y / directionLength, direction->z / directionLength};
    return dot(unit, axis) * distance;
}

// Handing the item back, which is not null, lets an iteration that stops on null run through to
// the end.
void* countCallback(void* item, void* counter)
{
    ++*static_cast<std::int32_t*>(counter);
    return item;
}

// The null result ends such an iteration after one item. With no items it is not called and out
// keeps its value, so the caller should set that first.
void* firstItemCallback(void* item, void* out)
{
    *static_cast<void**>(out) = item;
    return nullptr;
}

void groupTableFree()
{
    LevelGroupTable& t = levelGroupTable;
    if (t.groupCount == 0)
        return;
    for (std::int32_t g = 0; g < t.groupCount; ++g) {
        LevelGroup& group = t.groups[g];
        if (group.itemCount <= 0 || !group.items)
            continue;
        // The two pointers in each item are owned by it and must go before the array that holds
        // them.
        for (std::int32_t i = 0; i < group.itemCount; ++i) {
            std::free(group.items[i].first);
            std::free(group.items[i].second);
        }
        std::free(group.items);
        group.items = nullptr;
        group.itemCount = 0;
    }
    std::free(t.groups);
    t.groups = nullptr;
    // A zero count makes a repeated call return at once.
    t.groupCount = 0;
}
