/*
 * Keeps a fixed pool of objects on singly linked state and render lists. objectCreateNamed pops an
 * index and links the object, objectRunAll calls the update routines list by list, and
 * objectDestroy only marks. objectReclaimDead then unlinks and wipes the marked records and
 * returns their indices. objectPoolInit must come first, since it fills the free stack.
 */
#include "objects/objects.h"

#include <cstring>

GenObject objectPool[objectPoolSize];
GenObject* objectStateLists[objectStateListCount];
GenObject* objectRenderLists[objectRenderListCount];

namespace {

std::int32_t freeStack[objectPoolSize];
// Zero until objectPoolInit runs, so creation returns null before that.
std::int32_t freeTop;
std::uint32_t nextObjectId = 1;  // no live object has id 0

void unlinkState(GenObject* object)
{
    // Walks the links themselves rather than the objects, so the head is replaced in the same way
    // as a link further down.
    for (GenObject** link = &objectStateLists[object->stateList]; *link; link = &(*link)->next) {
        if (*link == object) {
            *link = object->next;
            break;
        }
    }
    object->next = nullptr;
}

void unlinkRender(GenObject* object)
{
    if (object->renderList < 0 || object->renderList >= objectRenderListCount)
        return;
    for (GenObject** link = &objectRenderLists[object->renderList]; *link; link = &(*link)->renderNext) {
        if (*link == object) {
            *link = object->renderNext;
            break;
        }
    }
    object->renderNext = nullptr;
    // With -1 stored, another call returns at the range check.
    object->renderList = -1;
}

}  // namespace

void objectPoolInit()
{
    std::memset(objectPool, 0, sizeof objectPool);
    std::memset(objectStateLists, 0, sizeof objectStateLists);
    std::memset(objectRenderLists, 0, sizeof objectRenderLists);
    // Index 0 is handed out first.
    freeTop = objectPoolSize;
    for (std::int32_t i = 0; i < objectPoolSize; ++i) {
        objectPool[i].index = i;
        objectPool[i].renderList = -1;
        freeStack[i] = objectPoolSize - 1 - i;
    }
}

GenObject* objectCreateNamed(std::int32_t definition, std::int32_t, std::int32_t stateList, ObjectCode update,
                             const char* handlerName)
{
    // An object cannot be created straight onto the dead list.
    if (freeTop <= 0 || stateList < 0 || stateList >= objectStateListCount || stateList == objectDeadList)
        return nullptr;
    GenObject* object = &objectPool[freeStack[--freeTop]];
    const std::int32_t index = object->index;
    std::memset(object, 0, sizeof *object);
    object->index = index;
    object->id = nextObjectId++;
    object->soundHandle = -1;
    object->inUse = 1;
    object->definition = definition;
    object->alpha = 255;
    object->visible = 1;
    object->modelFlag = 1;
    object->update = update;
    object->handlerName = handlerName;
    object->renderList = -1;
    object->stateList = stateList;
    // Linked at the head, so an object created by an update routine on the list being walked is
    // not run in that pass.
    object->next = objectStateLists[stateList];
    objectStateLists[stateList] = object;
    return object;
}

void objectDestroy(GenObject* object)
{
    if (!object || !object->inUse || object->destroyed)
        return;
    // Set before the hook, so a hook that destroys the same object again returns at once. The
    // object stays linked, which lets a walk in progress go on from it.
    object->destroyed = 1;
    object->id = 0;
    if (object->destroyHook)
        object->destroyHook(object);
}

void objectRunAll()
{
    for (std::int32_t list = objectFirstRunList; list <= objectLastRunList; ++list) {
        for (GenObject* object = objectStateLists[list]; object; object = object->next) {
            if (!object->destroyed && object->update)
                object->update(object);
        }
    }
}

void objectRunFrameHooks()
{
    for (GenObject& object : objectPool) {
        if (object.inUse && !object.destroyed && object.frameHook) {
            // Taken out before the call, so a hook may install another one without losing it.
            ObjectCode hook = object.frameHook;
            object.frameHook = nullptr;
            hook(&object);
        }
    }
}

void objectCompactSlots() {}

void objectReclaimDead()
{
    for (GenObject& object : objectPool) {
        if (!object.inUse || !object.destroyed)
            continue;
        // Both unlinks need the list numbers and links that the wipe below clears.
        unlinkState(&object);
        unlinkRender(&object);
        if (object.ownerGlobal && *object.ownerGlobal == &object)
            *object.ownerGlobal = nullptr;
        const std::int32_t index = object.index;
        std::memset(&object, 0, sizeof object);
        object.index = index;
        // After the wipe a 0 would name render list 0.
        object.renderList = -1;
        freeStack[freeTop++] = index;
    }
}

void objectSetRenderList(GenObject* object, std::int32_t list)
{
    if (!object || !object->inUse)
        return;
    // Done before the range check, so an invalid list number simply takes the object off its
    // render list.
    unlinkRender(object);
    if (list < 0 || list >= objectRenderListCount)
        return;
    object->renderList = list;
    object->renderNext = objectRenderLists[list];
    objectRenderLists[list] = object;
}

// Destroyed objects count until they are reclaimed.
std::int32_t objectLiveCount()
{
    return objectPoolSize - freeTop;
}

void profileMark(const char*, float, std::int32_t) {}
