/*
 * Walks the object pool's linked lists to draw render lists and to empty the temporary list. Each
 * loop reads the next link before it calls out, because the call may unlink the current object.
 * The clearing walk also copes with a destroy that removes further objects.
 */
#include "objects/object_lists.h"

#include "engine/world/atomic.h"
#include "objects/objects.h"

GenObject* keptObject;

void renderListDraw(std::int32_t list)
{
    if (list < 0 || list >= objectRenderListCount)
        return;
    GenObject* next = nullptr;
    for (GenObject* object = objectRenderLists[list]; object; object = next) {
        next = object->renderNext;
        if (!object->modelFlag)
            continue;
        if (object->drawRoutine)
            object->drawRoutine(object);
        else if (object->atomic && object->atomic->renderCallback)
            object->atomic->renderCallback(object->atomic);
    }
}

// Unlike renderListDraw, ignores the model flag and never falls back on the atomic.
void objectChainRunHooks(std::int32_t list)
{
    if (list < 0 || list >= objectRenderListCount)
        return;
    GenObject* next = nullptr;
    for (GenObject* object = objectRenderLists[list]; object; object = next) {
        next = object->renderNext;
        if (object->drawRoutine)
            object->drawRoutine(object);
    }
}

void levelClearTemporaryObjects()
{
    GenObject* next = nullptr;
    for (GenObject* object = objectStateLists[objectTemporaryList]; object; object = next) {
        next = object->stateNext;
        if (object == keptObject) {
            object->update = nullptr;
            continue;
        }
        // With A, B, C listed and B a child of A, destroying A takes B too, and the walk resumes
        // at C.
        objectDestroy(object);
        // The destroy may have taken the next one too (a child): start over;
        // destroyed objects have left the list and kept ones stay as they are.
        if (next && next->stateList != objectTemporaryList)
            next = objectStateLists[objectTemporaryList];
    }
    objectRunAll();
}
