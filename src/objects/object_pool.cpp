/*
 * Hands out objects from a fixed array and keeps them on doubly linked lists: one of all objects,
 * one per state and one per render group. Creation pops an index from a free stack, wipes that
 * record, builds what its kind needs and links it. Removal takes two steps: objectDestroy moves
 * the object to the dead list and runs its callbacks, and objectReclaimDead later frees the rest
 * and returns the index. A destroyed record therefore stays readable until the reclaim.
 * objectPoolInit has to run first, because it fills the stacks of free indices and free data
 * blocks.
 */
#include <cstdlib>
#include <cstring>

#include "kit/common/blockpool.h"
#include "kit/state/level_words.h"
#include "objects/object_lists.h"
#include "engine/core/frame.h"
#include "engine/world/atomic.h"
#include "objects/object_anim.h"
#include "objects/object_internal.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "sound/sound.h"

GenObject objectPool[objectPoolSize];
// A list number of 0 in an object means that it is on no state list; objectSetStateList refuses 0
// as a target.
GenObject* objectStateLists[objectStateListCount];
std::int32_t objectStateCounts[objectStateListCount];
GenObject* objectRenderLists[objectRenderListCount];
GenObject* objectAllList;
Vector3 objectDefaultPosition;

namespace {

// Render lists whose members the world does not draw, and the one it does.
constexpr std::uint32_t hiddenRenderLists = (1u << 1) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 8) |
                                            (1u << 9) | (1u << 10) | (1u << 11) | (1u << 13) | (1u << 14) |
                                            (1u << 19) | (1u << 20) | (1u << 24) | (1u << 25);
// Kept apart from the mask because a 32-bit word has no bit 34.
constexpr std::int32_t hiddenRenderList34 = 34;
constexpr std::uint8_t atomicRenderFlag = 0x04;

// Index 3099 is handed out first.
std::int32_t freeIndices[objectPoolSize];
// Entries of freeIndices below this count are free. The index freed last is handed out next.
std::int32_t freeCount;
// Ids start at 1 with the program, so no live object has id 0.
std::uint32_t idCounter = 1;
// Counts from creation to reclaim, so objects on the dead list are still included.
std::int32_t liveCount;

unsigned char dataBlocks[objectDataBlockCount][objectDataBlockSize];
// Holds block numbers from 0. Objects store the number plus one, so that 0 can mean no block.
std::int32_t freeBlocks[objectDataBlockCount];
std::int32_t freeBlockCount;

bool validKind(std::int32_t kind)
{
    return kind >= objKindAnimated && kind <= objKindBasic;
}

// Doubly linked lists through a pair of link fields; an object whose list
// number says it is on a list may still be unlinked (a new object's render
// list 0), so the head is only moved for its own member.
template <GenObject* GenObject::*Next, GenObject* GenObject::*Prev>
void unlink(GenObject*& head, GenObject* object)
{
    // An object on no list has two null links and is not the head, so for it the neighbours and
    // the head stay as they are.
    GenObject* next = object->*Next;
    GenObject* prev = object->*Prev;
    if (prev)
        prev->*Next = next;
    else if (head == object)
        head = next;
    if (next)
        next->*Prev = prev;
    object->*Next = nullptr;
    object->*Prev = nullptr;
}

template <GenObject* GenObject::*Next, GenObject* GenObject::*Prev>
void linkAtHead(GenObject*& head, GenObject* object)
{
    // The object must already be off this kind of list, since its old neighbours are not repaired
    // here.
    object->*Prev = nullptr;
    object->*Next = head;
    if (head)
        head->*Prev = object;
    head = object;
}

bool validStateList(std::int32_t list)
{
    return list >= 0 && list < objectStateListCount;
}

bool validRenderList(std::int32_t list)
{
    return list >= 0 && list < objectRenderListCount;
}

// Returns the data to where it came from, the heap or the fixed blocks. Block 5 is stored in the
// object as 6 and goes back on the stack as 5. All three fields are cleared, so a second call
// finds nothing to free and cannot push the same block twice.
void freeDataBlock(GenObject* object)
{
    if (object->heapData) {
        std::free(object->heapData);
    } else if (object->poolDataBlock > 0 && object->poolDataBlock <= objectDataBlockCount) {
        freeBlocks[freeBlockCount++] = static_cast<std::int32_t>(object->poolDataBlock - 1);
    }
    object->heapData = nullptr;
    object->poolDataBlock = 0;
    object->data = nullptr;
}

// Spawn-on-destroy: the objects a destroyed object leaves behind.
void spawnOnDestroy(GenObject* object)
{
    // Taken by reference, because a once-only entry is erased in the object itself.
    for (std::uint32_t& entry : object->spawnOnDestroy) {
        // The first empty entry ends the list; entries after it are not looked at.
        if (entry == objectSpawnNone)
            return;
        std::uint32_t definitionIndex = entry;
        // The high half marks an entry that spawns once and the low half then holds the definition
        // index. Without the mark the whole word is the index and the entry stays.
        if ((entry & 0xFFFF0000u) == objectSpawnOnceTag) {
            definitionIndex = entry & 0xFFFFu;
            entry = objectSpawnNone;
        }
        if (levelShutdownFlag)
            return;
        const auto index = static_cast<std::int32_t>(definitionIndex);
        const ObjDef* definition = objDefGet(index);
        if (!definition)
            continue;
        GenObject* spawned = objectCreate(&object->position, index, definition->kind, nullptr);
        if (!spawned)
            continue;
        if (definition->setup) {
            if (!definition->setup(1, spawned->poolIndex))
                return;
            definition->setup(2, spawned->poolIndex);
        } else {
            objectDestroy(spawned);
        }
        // Cleared before the call, so that objectRunFrameHooks does not run the same hook again.
        if (ObjectCode hook = spawned->oneShotHook) {
            spawned->oneShotHook = nullptr;
            hook(spawned);
        }
    }
}

}  // namespace

void objectPoolInit()
{
    // Records still live when the pool is reset give back their heap blocks,
    // which the wipe below would otherwise lose.
    for (GenObject& object : objectPool)
        std::free(object.heapData);
    // On the first call the pool is still zero from static storage, and freeing null does nothing,
    // so the loop above is valid then too.
    std::memset(objectPool, 0, sizeof objectPool);
    for (std::int32_t i = 0; i < objectPoolSize; ++i) {
        GenObject& object = objectPool[i];
        object.poolIndex = i;
        object.definition = -1;
        object.word33 = -1;
        freeIndices[i] = i;
    }
    freeCount = objectPoolSize;
    std::memset(objectRenderLists, 0, sizeof objectRenderLists);
    std::memset(objectStateCounts, 0, sizeof objectStateCounts);
    std::memset(objectStateLists, 0, sizeof objectStateLists);
    objectAllList = nullptr;
    // The queue may still point at records that were just wiped.
    objectSlotQueueReset();
    keptObject = nullptr;
    // idCounter is not set back, so objects made after a reset do not start again at the ids of
    // earlier ones.
    liveCount = 0;
    std::memset(dataBlocks, 0, sizeof dataBlocks);
    for (std::int32_t i = 0; i < objectDataBlockCount; ++i)
        freeBlocks[i] = i;
    freeBlockCount = objectDataBlockCount;
    // The music's controller is one of the pool's objects.
    bgmObjectCreateHook = objectCreateNamed;
    bgmObjectSetStateListHook = objectSetStateList;
    bgmObjectDestroyHook = objectDestroy;
}

// Follows aliases by name until it reaches a definition that is not one. When a target cannot be
// found, the last index reached is returned, so the result may still be an alias.
std::int32_t objDefResolveAlias(std::int32_t index)
{
    // A chain that leads back to itself would never end: no chain is longer
    // than the table.
    for (std::int32_t steps = 0; steps < objDefCount; ++steps) {
        const ObjDef* definition = objDefGet(index);
        if (!definition || definition->kind != objKindAlias)
            return index;
        const std::int32_t target = objDefFindByName(definition->path);
        if (target < 0)
            return index;
        index = target;
    }
    return index;
}

// Returns null when the pool is empty or the kind is not valid. Both are checked before an index
// is popped, so a refusal leaves nothing to undo. The pool owns the record; callers give it up
// through objectDestroy.
GenObject* objectCreate(const Vector3* position, std::int32_t definitionIndex, std::int32_t kind, ObjectCode update)
{
    if (freeCount <= 0)
        return nullptr;
    const std::int32_t resolved = definitionIndex >= 0 ? objDefResolveAlias(definitionIndex) : definitionIndex;
    ObjDef* definition = objDefGet(resolved);
    // An alias has no kind of its own to build, so it takes that of its resolved definition. This
    // has to come before the check of the kind.
    if (kind == objKindAlias)
        kind = definition ? definition->kind : -1;
    if (!validKind(kind))
        return nullptr;

    GenObject* object = &objectPool[freeIndices[--freeCount]];
    const std::int32_t poolIndex = object->poolIndex;
    // The wipe drops pointers without freeing them. That works because the reclaim releases what
    // the record owns and unlinks it. The pool index is saved across the wipe, since the reclaim
    // needs it to return the slot.
    std::memset(object, 0, sizeof *object);
    object->poolIndex = poolIndex;
    object->id = idCounter++;
    object->update = update;
    object->definition = resolved;
    object->word33 = -1;
    object->word56 = -1;
    object->soundHandle = -1;
    object->spawnOnDestroy[0] = objectSpawnNone;
    object->spawnOnDestroy[1] = objectSpawnNone;
    object->visible = 1;
    object->notOccluded = 1;
    object->modelFlag = 1;
    object->alpha = 255;
    object->position = position ? *position : objectDefaultPosition;
    object->scale = Vector3{1.0f, 1.0f, 1.0f};
    object->radius = 0.5f;
    object->boundingRadius = 0.5f;

    switch (kind) {
    case objKindAnimated:
    case objKindSequence:
        objectBuildModel(object, definition, true);
        break;
    case objKindParts:
        objectBuildModel(object, definition, true);
        objectAttachParts(object, definition);
        break;
    // Effect and code objects get a render list but no model here.
    case objKindEffect:
        objectSetRenderList(object, objectRenderEffects);
        break;
    case objKindCode:
        objectSetRenderList(object, objectRenderModel);
        break;
    case objKindBasic:
        objectBuildModel(object, definition, false);
        objectAttachSecondAtomic(object, definition);
        break;
    default:
        break;
    }
    // The builders above saw the resolved index. From here on the object carries the index the
    // caller asked for, even if that is an alias.
    object->definition = definitionIndex;

    // Linked after the build, so the builders work on an object that is not yet on the list of all
    // objects or on a state list.
    linkAtHead<&GenObject::allNext, &GenObject::allPrev>(objectAllList, object);
    object->stateList = objectNewList;
    linkAtHead<&GenObject::stateNext, &GenObject::statePrev>(objectStateLists[objectNewList], object);
    ++objectStateCounts[objectNewList];
    ++liveCount;
    return object;
}

GenObject* objectCreateWithData(const Vector3* position, std::int32_t definitionIndex, std::int32_t kind,
                                ObjectCode update, std::int32_t dataSize, std::int32_t renderList,
                                std::int32_t stateList)
{
    GenObject* object = objectCreate(position, definitionIndex, kind, update);
    if (!object)
        return nullptr;
    // Zero or less keeps the list that objectCreate chose; the same goes for the render list
    // below.
    if (stateList > 0)
        objectSetStateList(object, stateList);
    if (renderList > 0)
        objectSetRenderList(object, renderList);
    // The object is returned even if this yields no block, so a caller must check its data pointer
    // before use.
    objectAllocData(object, dataSize);
    return object;
}

GenObject* objectCreateNamed(const Vector3* position, std::int32_t definitionIndex, std::int32_t kind,
                             ObjectCode update, const char* name)
{
    GenObject* object = objectCreate(position, definitionIndex, kind, update);
    if (object && name) {
        // Keeps what follows the last backslash, so fx\smoke becomes smoke. The object points into
        // the caller's string, which must outlive it.
        const char* label = std::strrchr(name, '\\');
        object->handlerName = label ? label + 1 : name;
    }
    return object;
}

// Does the part of the removal that other code must notice at once. Objects left behind are
// spawned first, while the position is intact; the id and update routine are cleared before the
// destroy callback runs. Models, slots and data blocks wait for objectReclaimDead.
void objectDestroy(GenObject* object)
{
    // On the dead list from the start, so that a destroy callback, a child
    // chain or a spawned object that leads back here finds it destroyed.
    if (!object || object->stateList == objectDeadList || object->stateList == 0)
        return;
    objectSetStateList(object, objectDeadList);

    spawnOnDestroy(object);
    object->id = 0;
    object->update = nullptr;
    object->word27 = 0;
    if (object->animHandle) {
        objectAnimDetach(object->anim, object->animHandle);
        object->animHandle = nullptr;
    }
    // Cleared first, so the callback runs once.
    if (ObjectCode callback = object->destroyCallback) {
        object->destroyCallback = nullptr;
        callback(object);
    }
    // The owner's pointer may by now name another object, in which case it is left alone.
    if (object->ownerSlot && *object->ownerSlot == object)
        *object->ownerSlot = nullptr;
    if (object->child)
        objectDestroy(object->child);
    if (object->animBlock) {
        animBlockFree(object->animBlock);
        std::free(object->animBlock);
        object->animBlock = nullptr;
    }
    // Freed only after the callback, which may still read it. The ownedBuffers array is kept until
    // the reclaim.
    std::free(object->ownedBuffer);
    object->ownedBuffer = nullptr;
}

// Finishes the removal of everything on the dead list. Call it when no walk or pointer still
// relies on a dead object, since the next create may hand out the same record.
void objectReclaimDead()
{
    GenObject* next = nullptr;
    for (GenObject* object = objectStateLists[objectDeadList]; object; object = next) {
        // Read before the unlink below sets stateNext to null.
        next = object->stateNext;
        --liveCount;
        --objectStateCounts[objectDeadList];
        freeIndices[freeCount++] = object->poolIndex;

        unlink<&GenObject::allNext, &GenObject::allPrev>(objectAllList, object);
        unlink<&GenObject::stateNext, &GenObject::statePrev>(objectStateLists[objectDeadList], object);
        if (validRenderList(object->renderList))
            unlink<&GenObject::renderNext, &GenObject::renderPrev>(objectRenderLists[object->renderList], object);
        // State list 0 marks the record as free, which makes objectDestroy ignore a late call with
        // this pointer.
        object->stateList = 0;
        object->renderList = 0;

        // The release takes the object and may need its anim pointer, so the memory goes after it.
        if (object->anim) {
            objectAnimRelease(object);
            std::free(object->anim);
            object->anim = nullptr;
        }
        objectReleaseModels(object);
        objectReleaseSlots(object);
        if (object->frame) {
            frameDestroy(object->frame);
            object->frame = nullptr;
        }
        freeDataBlock(object);
        for (void*& buffer : object->ownedBuffers) {
            std::free(buffer);
            buffer = nullptr;
        }
    }
}

// Moves an object between state lists and keeps both counts in step. It is linked at the head, so
// a plain walk already past the head of the new list does not meet it.
void objectSetStateList(GenObject* object, std::int32_t list)
{
    // A destroyed object stays on the dead list until the reclaim takes it.
    if (!object || list < 1 || !validStateList(list) || object->stateList == list ||
        object->stateList == objectDeadList)
        return;
    // A record on list 0 has no list to leave and no count to lower.
    if (object->stateList > 0) {
        --objectStateCounts[object->stateList];
        unlink<&GenObject::stateNext, &GenObject::statePrev>(objectStateLists[object->stateList], object);
    }
    object->stateList = list;
    linkAtHead<&GenObject::stateNext, &GenObject::statePrev>(objectStateLists[list], object);
    ++objectStateCounts[list];
}

void objectSetRenderList(GenObject* object, std::int32_t list)
{
    if (!object || !validRenderList(list) || object->renderList == list)
        return;
    // The old number is used as an index unchecked; the numbers stored below have passed
    // validRenderList, and a new object starts at 0.
    unlink<&GenObject::renderNext, &GenObject::renderPrev>(objectRenderLists[object->renderList], object);
    object->renderList = list;
    linkAtHead<&GenObject::renderNext, &GenObject::renderPrev>(objectRenderLists[list], object);
    if (!object->atomic)
        return;
    // The world list sets the draw flag, hidden lists clear it and other lists leave it as it was.
    // Moving to list 3 turns flags 0x05 into 0x01. The test against 32 keeps the shift inside the
    // word.
    if (list == objectRenderWorld)
        object->atomic->object.flags |= atomicRenderFlag;
    else if ((list < 32 && (hiddenRenderLists & (1u << list))) || list == hiddenRenderList34)
        object->atomic->object.flags &= static_cast<std::uint8_t>(~atomicRenderFlag);
}

// Gives the object a zeroed block that it owns and returns it. A size below 1 returns null and
// leaves an existing block in place; a failed heap allocation returns null after the old block is
// gone.
void* objectAllocData(GenObject* object, std::int32_t size)
{
    if (!object || size < 1)
        return nullptr;
    // A second block replaces the first rather than leaking it.
    freeDataBlock(object);
    // Small requests use a fixed block while one is free. A size equal to objectDataBlockSize
    // already goes to the heap.
    if (size < objectDataBlockSize && freeBlockCount > 0) {
        const std::int32_t block = freeBlocks[--freeBlockCount];
        // The whole block is cleared, since an earlier object may have written past the size asked
        // for now.
        std::memset(dataBlocks[block], 0, objectDataBlockSize);
        object->poolDataBlock = static_cast<std::uint32_t>(block + 1);
        object->data = dataBlocks[block];
        return object->data;
    }
    object->heapData = std::calloc(1, static_cast<std::size_t>(size));
    object->data = object->heapData;
    return object->data;
}

std::int32_t objectLiveCount()
{
    return liveCount;
}

// A valid index gives its record whether or not it is in use; only an index out of range gives
// null.
GenObject* objectFromIndex(std::int32_t index)
{
    return index >= 0 && index < objectPoolSize ? &objectPool[index] : nullptr;
}

// Data that came from the heap is not counted.
std::int32_t objectDataBlocksInUse()
{
    return objectDataBlockCount - freeBlockCount;
}
