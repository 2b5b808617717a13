/*
 * Builds slot pools and decal pools for effects behind shared checks, and empties either kind
 * while effects are held back. Both makers refuse a bad capacity before calling the pool layer,
 * then use one common step for the render list and radii. The smoke and feedback update routines
 * call the kill function first and do nothing more in that frame when it returns true.
 */
#include "objects/fx/fx_pools.h"

#include "kit/loop/frame_words.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_internal.h"

namespace {

void place(GenObject* pool, std::int32_t renderList, float radius)
{
    if (renderList > 0)
        objectSetRenderList(pool, renderList);
    pool->radius = radius;
    pool->boundingRadius = radius;
}

}  // namespace

GenObject* fxPoolMake(const Vector3* position, ObjectCode update, ObjectCode draw, std::int32_t capacity,
                      std::int32_t perRequest, Texture* texture, const char* name, std::int32_t renderList,
                      float radius)
{
    // A request larger than the whole pool could not be met, so perRequest may equal capacity but
    // not pass it.
    if (capacity <= 0 || capacity > fxPoolSlotLimit || perRequest < 1 || perRequest > capacity)
        return nullptr;
    GenObject* pool = perRequest > 1
                          ? fxObjectCreateMulti(position, update, draw, capacity, perRequest, texture, name)
                          : fxObjectCreate(position, update, draw, capacity, texture, name);
    if (pool)
        place(pool, renderList, radius);
    return pool;
}

GenObject* fxDecalPoolMake(const Vector3* position, ObjectCode update, ObjectCode draw, std::int32_t capacity,
                           Texture* texture, const char* name, std::int32_t renderList, float radius)
{
    if (capacity <= 0 || capacity > fxPoolSlotLimit)
        return nullptr;
    GenObject* pool = decalObjectCreate(position, update, draw, capacity, texture, name);
    if (pool)
        place(pool, renderList, radius);
    return pool;
}

bool fxKillAllWhenSuppressed(GenObject* pool)
{
    if (!startupFramesFlag)
        return false;
    if (pool->decals) {
        for (std::int32_t i = 0; i < pool->decalsUsed; ++i)
            objectDecalFree(pool, &pool->decals[i]);
        return true;
    }
    // A group is killed through its first slot, so the loop steps by whole groups: with 8 slots
    // used and 4 per request it kills at 0 and 4. A count of 0 is taken as 1, since a step of 0
    // would never end the loop.
    const std::int32_t m = pool->slotsPerRequest > 0 ? pool->slotsPerRequest : 1;
    for (std::int32_t first = 0; first + m <= pool->slotsUsed; first += m)
        fxSlotKill(pool, &pool->slots[first]);
    return true;
}
