/*
 * Creates effect objects that own a heap array of slots or decals, and manages the entries of
 * those arrays. Used entries are packed at the front, so an add takes the place at the used count.
 * A free only stamps the entry and queues its object; objectCompactSlots later fills the holes
 * from the end. An index or pointer to an entry is therefore good only until the next compaction.
 * objectReleaseSlots gives the arrays back when the pool reclaims the object.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "objects/object_internal.h"
#include "objects/objdef.h"
#include "objects/objects.h"

namespace {

// Objects whose arrays hold freed slots; each object is queued at most once
// between two compactions, so the queue cannot overflow.
GenObject* compactionQueue[objectPoolSize];
std::int32_t queued;

// The index of a slot pointer inside an array of `count` records, or -1
// when it is not one of them.
template <typename T>
std::int32_t slotIndex(const T* array, const T* slot, std::int32_t count)
{
    if (!array || !slot || count <= 0)
        return -1;
    // Compared as integers, because the language gives no dependable order to pointers into
    // different arrays.
    const auto base = reinterpret_cast<std::uintptr_t>(array);
    const auto at = reinterpret_cast<std::uintptr_t>(slot);
    // The remainder rejects a pointer into the middle of a record. With records of 40 bytes, an
    // offset of 80 is index 2 and an offset of 90 is refused.
    if (at < base || (at - base) % sizeof(T) != 0)
        return -1;
    const std::uintptr_t index = (at - base) / sizeof(T);
    return index < static_cast<std::uintptr_t>(count) ? static_cast<std::int32_t>(index) : -1;
}

// Creates the object without a definition, hence the index of -1; the texture and draw routine
// come from the caller instead.
GenObject* effectObject(const Vector3* position, ObjectCode update, ObjectCode drawRoutine, Texture* texture,
                        const char* name)
{
    GenObject* object = objectCreateNamed(position, -1, objKindEffect, update, name);
    if (!object)
        return nullptr;
    object->drawRoutine = drawRoutine;
    object->texture = texture;
    object->radius = 0.5f;
    object->boundingRadius = 0.5f;
    return object;
}

// The object goes (at the next reclaim) when its array cannot be had.
GenObject* withSlots(GenObject* object, std::int32_t capacity)
{
    if (!object)
        return nullptr;
    object->slots = capacity > 0 ? static_cast<ObjectSlot*>(std::calloc(static_cast<std::size_t>(capacity),
                                                                          sizeof(ObjectSlot)))
                                 : nullptr;
    // A capacity of zero or less ends here as well as a failed allocation.
    if (!object->slots) {
        objectDestroy(object);
        return nullptr;
    }
    object->slotCapacity = capacity;
    return object;
}

void compactDecals(GenObject* object)
{
    // Going from the end, the entry moved into a hole has already been checked and kept. With five
    // used and 1 and 4 stamped, entry 4 just drops off, then entry 3 is copied into 1 and three
    // remain. The order of entries is not preserved.
    for (std::int32_t i = object->decalsUsed - 1; i >= 0; --i) {
        if (object->decals[i].freeStamp != objectSlotFreeStamp)
            continue;
        const std::int32_t last = object->decalsUsed - 1;
        if (i != last)
            object->decals[i] = object->decals[last];
        --object->decalsUsed;
    }
}

// The same as for decals, but whole groups move and only the stamp of a group's first slot is
// read. With six used in groups of two, the walk visits 4, 2 and 0; if 0 is stamped, slots 4 and 5
// are copied to 0 and 1 and four remain.
void compactSlots(GenObject* object)
{
    // fxObjectCreate leaves the group size at 0. It counts as 1 here, since a step of 0 would
    // never end the loop.
    const std::int32_t n = object->slotsPerRequest > 0 ? object->slotsPerRequest : 1;
    for (std::int32_t i = object->slotsUsed - n; i >= 0; i -= n) {
        if (object->slots[i].freeStamp != objectSlotFreeStamp)
            continue;
        const std::int32_t last = object->slotsUsed - n;
        if (i != last)
            std::memmove(&object->slots[i], &object->slots[last], sizeof(ObjectSlot) * static_cast<std::size_t>(n));
        object->slotsUsed -= n;
    }
}

}  // namespace

GenObject* fxObjectCreate(const Vector3* position, ObjectCode update, ObjectCode drawRoutine, std::int32_t capacity,
                          Texture* texture, const char* name)
{
    return withSlots(effectObject(position, update, drawRoutine, texture, name), capacity);
}

GenObject* fxObjectCreateMulti(const Vector3* position, ObjectCode update, ObjectCode drawRoutine,
                               std::int32_t capacity, std::int32_t slotsPerRequest, Texture* texture,
                               const char* name)
{
    GenObject* object = effectObject(position, update, drawRoutine, texture, name);
    // A negative group size is refused, but only after the object exists, so it has to be
    // destroyed again. A null object passes on to withSlots, which returns null.
    if (object && slotsPerRequest < 0) {
        objectDestroy(object);
        return nullptr;
    }
    object = withSlots(object, capacity);
    if (object)
        object->slotsPerRequest = slotsPerRequest;
    return object;
}

GenObject* decalObjectCreate(const Vector3* position, ObjectCode update, ObjectCode drawRoutine,
                             std::int32_t capacity, Texture* texture, const char* name)
{
    GenObject* object = effectObject(position, update, drawRoutine, texture, name);
    if (!object)
        return nullptr;
    object->decals = capacity > 0 ? static_cast<DecalSlot*>(std::calloc(static_cast<std::size_t>(capacity),
                                                                         sizeof(DecalSlot)))
                                  : nullptr;
    if (!object->decals) {
        objectDestroy(object);
        return nullptr;
    }
    object->decalCapacity = capacity;
    // objectSlotAddQuad does not write the state, so its starting value is set here for the whole
    // array.
    for (std::int32_t i = 0; i < capacity; ++i)
        object->decals[i].state = 1;
    return object;
}

// Returns the index of the new slot, or -1 when the array is full or absent. A null position
// becomes the origin and a null colour becomes 0.
std::int32_t objectSlotAddOne(GenObject* object, const Vector3* position, float size, float angle,
                              const std::uint32_t* colour)
{
    if (!object || !object->slots || object->slotsUsed >= object->slotCapacity)
        return -1;
    const std::int32_t index = object->slotsUsed++;
    ObjectSlot& slot = object->slots[index];
    slot.position = position ? *position : Vector3{};
    slot.size = size;
    slot.angle = angle;
    slot.colour = colour ? *colour : 0;
    // The place may have been given up by a compaction and still carry the old stamp, which would
    // make the next compaction drop the new slot.
    slot.freeStamp = 0;
    return index;
}

// Adds one group of slots with the same values and returns the index of its first slot. The group
// is added whole or not at all: with eight used, a group of four and a capacity of ten, the result
// is -1.
std::int32_t objectSlotAdd(GenObject* object, const Vector3* position, float size, const std::uint32_t* colour)
{
    if (!object || !object->slots)
        return -1;
    const std::int32_t n = object->slotsPerRequest;
    const std::int32_t first = object->slotsUsed;
    if (n < 0 || first + n > object->slotCapacity)
        return -1;
    for (std::int32_t i = first; i < first + n; ++i) {
        ObjectSlot& slot = object->slots[i];
        slot.position = position ? *position : Vector3{};
        slot.size = size;
        slot.colour = colour ? *colour : 0;
        slot.freeStamp = 0;
    }
    object->slotsUsed += n;
    return first;
}

void objectSlotFree(GenObject* object, ObjectSlot* slot)
{
    if (!object)
        return;
    // The first slot of a whole group; a group is at least one slot, so a
    // slot past the used ones is never stamped.
    const std::int32_t n = object->slotsPerRequest > 0 ? object->slotsPerRequest : 1;
    // The count passed leaves room for a full group. With eight used in groups of four it is 5, so
    // index 4 is the last one accepted.
    const std::int32_t index = slotIndex(object->slots, slot, object->slotsUsed - n + 1);
    if (index < 0)
        return;
    // The slot still counts as used, and its place is not reused, until the compaction.
    slot->freeStamp = objectSlotFreeStamp;
    objectQueueSlotCompaction(object);
}

// Frees a slot without regard to groups, so every used index is accepted.
void objectSlotFreeOne(GenObject* object, ObjectSlot* slot)
{
    if (!object || slotIndex(object->slots, slot, object->slotsUsed) < 0)
        return;
    slot->freeStamp = objectSlotFreeStamp;
    objectQueueSlotCompaction(object);
}

std::int32_t objectSlotAddQuad(GenObject* object, const Vector3* corner0, const Vector3* corner1,
                               const Vector3* corner2, const Vector3* corner3, const std::uint32_t* colour)
{
    if (!object || !object->decals || object->decalsUsed >= object->decalCapacity || !corner0 || !corner1 ||
        !corner2 || !corner3)
        return -1;
    const std::int32_t index = object->decalsUsed++;
    DecalSlot& decal = object->decals[index];
    decal.corners[0] = *corner0;
    decal.corners[1] = *corner1;
    decal.corners[2] = *corner2;
    decal.corners[3] = *corner3;
    // The corners run row by row, not around the edge: 0 and 1 share one side of the texture, 2
    // and 3 the opposite one. Callers must pass the positions in that order.
    decal.texCoords[0] = Vector2{0.0f, 0.0f};
    decal.texCoords[1] = Vector2{1.0f, 0.0f};
    decal.texCoords[2] = Vector2{0.0f, 1.0f};
    decal.texCoords[3] = Vector2{1.0f, 1.0f};
    const std::uint32_t c = colour ? *colour : 0;
    for (std::uint32_t& corner : decal.colours)
        corner = c;
    decal.freeStamp = 0;
    return index;
}

void objectDecalFree(GenObject* object, DecalSlot* slot)
{
    if (!object || slotIndex(object->decals, slot, object->decalsUsed) < 0)
        return;
    slot->freeStamp = objectSlotFreeStamp;
    objectQueueSlotCompaction(object);
}

// The flag in the object keeps it from being queued again, however many of its entries are freed
// before the compaction.
void objectQueueSlotCompaction(GenObject* object)
{
    if (object->slotsQueued || queued >= objectPoolSize)
        return;
    object->slotsQueued = 1;
    compactionQueue[queued++] = object;
}

// Does not clear the flags in the queued objects. objectPoolInit wipes the records before it calls
// this; with a flag left set, an object would not be queued again.
void objectSlotQueueReset()
{
    queued = 0;
}

// Entries move here, so no index or slot pointer may be kept across this call.
void objectCompactSlots()
{
    for (std::int32_t i = 0; i < queued; ++i) {
        GenObject* object = compactionQueue[i];
        compactionQueue[i] = nullptr;
        // An object reclaimed since it was queued has left the queue.
        if (!object->slotsQueued)
            continue;
        // Cleared so that the next free can queue the object again.
        object->slotsQueued = 0;
        if (object->decals)
            compactDecals(object);
        else if (object->slots)
            compactSlots(object);
    }
    queued = 0;
}

// Clearing the flag makes objectCompactSlots skip an entry that still points at this object. The
// counts go to zero with the pointers, so a later add is refused.
void objectReleaseSlots(GenObject* object)
{
    object->slotsQueued = 0;
    std::free(object->slots);
    std::free(object->decals);
    object->slots = nullptr;
    object->decals = nullptr;
    object->slotCapacity = object->slotsUsed = 0;
    object->decalCapacity = object->decalsUsed = 0;
}
