#include "engine/core/frame.h"

#include <cstddef>

#include "engine/core/error.h"
#include "engine/core/memory.h"

namespace {

constexpr std::uint32_t hintFrameList = 0x4000E;
constexpr std::uint32_t hintFrame = 0x3000E;

std::int32_t frameModuleOpens = 0;
// The module's data while it is open.
FrameModuleData* frameData = nullptr;



// Leaves the link pointing at itself, so that removing it again does nothing.

TransformFrame* fromDirtyLink(EngineLink* link)
{
    return reinterpret_cast<TransformFrame*>(reinterpret_cast<char*>(link) - offsetof(TransformFrame, dirtyLink));
}

FramedObjectHeader* fromObjectLink(EngineLink* link)
{
    return reinterpret_cast<FramedObjectHeader*>(reinterpret_cast<char*>(link) - offsetof(FramedObjectHeader, link));
}

Matrix identity()
{
    return Matrix{{1.0f, 0.0f, 0.0f}, matrixFlagIdentity | matrixFlagOrthonormal, {0.0f, 1.0f, 0.0f}, 0,
                  {0.0f, 0.0f, 1.0f}, 0, {0.0f, 0.0f, 0.0f}, 0};
}

// The walks below go by the parent pointers instead of recursing, so that a
// deep hierarchy read from a file cannot exhaust the stack.

// The next frame after everything below f, within the sub-tree of top.
TransformFrame* nextAfterSubtree(TransformFrame* f, const TransformFrame* top)
{
    while (f != top) {
        if (f->sibling)
            return f->sibling;
        f = f->parent;
    }
    return nullptr;
}

// Pre-order: f, then its children's sub-trees in list order.
TransformFrame* nextBelow(TransformFrame* f, const TransformFrame* top)
{
    return f->child ? f->child : nextAfterSubtree(f, top);
}

TransformFrame* firstLeaf(TransformFrame* f)
{
    while (f->child)
        f = f->child;
    return f;
}

// Post-order: children before their parent; ends after top.
TransformFrame* nextPostOrder(TransformFrame* f, const TransformFrame* top)
{
    if (f == top)
        return nullptr;
    return f->sibling ? firstLeaf(f->sibling) : f->parent;
}

void setSubtreeRoot(TransformFrame* top, TransformFrame* root)
{
    for (TransformFrame* f = top; f; f = nextBelow(f, top))
        f->root = root;
}

void leaveDirtyList(TransformFrame* frame)
{
    if (frame->privateFlags & frameRootDirty) {
        engineLinkRemove(&frame->dirtyLink);
        frame->privateFlags &= static_cast<std::uint8_t>(~frameRootDirty);
    }
}

// Out of the parent's child list; the frame roots its own hierarchy.
void detachFromParent(TransformFrame* frame)
{
    TransformFrame** at = &frame->parent->child;
    while (*at && *at != frame)
        at = &(*at)->sibling;
    if (*at)
        *at = frame->sibling;
    frame->parent = nullptr;
    frame->sibling = nullptr;
    setSubtreeRoot(frame, frame);
    frameMarkDirty(frame);
}

// Objects still attached when their frame goes lose their parent, so that a
// later detach does not reach into the freed frame.
void detachObjects(TransformFrame* frame)
{
    EngineLink* head = &frame->objects;
    while (head->next != head) {
        EngineLink* link = head->next;
        engineLinkRemove(link);
        fromObjectLink(link)->parent = nullptr;
    }
}

void releaseFrame(TransformFrame* frame)
{
    renderEngine->freeListFreeFunc(frameData->frames, frame);
}

// Plug-in destructors, off the dirty list, back to the free list.
void destroyOne(TransformFrame* frame)
{
    pluginRegistryDestructObject(&frameRegistry, frame);
    leaveDirtyList(frame);
    detachObjects(frame);
    releaseFrame(frame);
}

void runSyncCallbacks(TransformFrame* frame)
{
    EngineLink* head = &frame->objects;
    for (EngineLink* link = head->next; link != head;) {
        EngineLink* next = link->next;
        FramedObjectHeader* object = fromObjectLink(link);
        if (object->sync)
            object->sync(object);
        link = next;
    }
}

// World matrices below root r, top down. A frame whose own bit 0x04 is set,
// or whose parent was recomputed, takes local * parent's world; the bit is
// kept while the walk is below the frame, so that its children see it, and
// cleared when the walk leaves it.
void updateWorldMatrices(TransformFrame* r, std::uint8_t rootFlags)
{
    if (rootFlags & frameMatrixDirty)
        r->worldMatrix = r->localMatrix;
    TransformFrame* f = r->child;
    while (f) {
        std::uint8_t inherited = (f->parent == r ? rootFlags : f->parent->privateFlags) & frameMatrixDirty;
        if ((f->privateFlags | inherited) & frameMatrixDirty) {
            matrixMultiply(&f->worldMatrix, &f->localMatrix, &f->parent->worldMatrix);
            f->privateFlags |= frameMatrixDirty;
        }
        if (f->child) {
            f = f->child;
            continue;
        }
        for (;;) {
            f->privateFlags &= static_cast<std::uint8_t>(~frameMatrixDirty);
            if (f->sibling) {
                f = f->sibling;
                break;
            }
            f = f->parent;
            if (f == r) {
                f = nullptr;
                break;
            }
        }
    }
}

// Every object of the hierarchy, top down, each after its frame is current.
void notifyObjects(TransformFrame* r)
{
    runSyncCallbacks(r);
    for (TransformFrame* f = r->child; f; f = nextBelow(f, r)) {
        f->privateFlags &= static_cast<std::uint8_t>(~frameObjectsDirty);
        runSyncCallbacks(f);
    }
}

// A clone copy whose plug-ins are not constructed yet has a null dirty link.
bool constructed(const TransformFrame* copy)
{
    return copy->dirtyLink.next != nullptr;
}

void discardCopies(TransformFrame* top)
{
    for (TransformFrame* f = firstLeaf(top); f;) {
        TransformFrame* next = nextPostOrder(f, top);
        if (constructed(f))
            pluginRegistryDestructObject(&frameRegistry, f);
        releaseFrame(f);
        f = next;
    }
}

}  // namespace

PluginRegistry frameRegistry{sizeof(TransformFrame), sizeof(TransformFrame), 0, nullptr, nullptr};

TransformFrame* frameInitialise(TransformFrame* frame)
{
    frame->type = 0;
    frame->subtype = 0;
    frame->flags = 0;
    frame->privateFlags = 0;
    frame->parent = nullptr;
    engineLinkInit(&frame->dirtyLink);
    frame->localMatrix = identity();
    frame->worldMatrix = identity();
    engineLinkInit(&frame->objects);
    frame->child = nullptr;
    frame->sibling = nullptr;
    frame->root = frame;
    return static_cast<TransformFrame*>(pluginRegistryConstructObject(&frameRegistry, frame));
}

TransformFrame* frameCreate()
{
    if (!frameData)
        return nullptr;
    auto* frame = static_cast<TransformFrame*>(renderEngine->freeListAllocFunc(frameData->frames, hintFrame));
    if (!frame)
        return nullptr;
    if (!frameInitialise(frame)) {
        releaseFrame(frame);
        return nullptr;
    }
    return frame;
}

bool frameDestroy(TransformFrame* frame)
{
    if (!frame)
        return true;
    pluginRegistryDestructObject(&frameRegistry, frame);
    if (frame->parent)
        detachFromParent(frame);
    leaveDirtyList(frame);
    // The children root their own hierarchies now; their world matrices were
    // relative to this frame's, so they are recomputed at the next sync.
    for (TransformFrame* c = frame->child; c;) {
        TransformFrame* next = c->sibling;
        c->parent = nullptr;
        c->sibling = nullptr;
        setSubtreeRoot(c, c);
        frameMarkDirty(c);
        c = next;
    }
    detachObjects(frame);
    releaseFrame(frame);
    return true;
}

bool frameDestroyHierarchy(TransformFrame* frame)
{
    if (!frame)
        return true;
    // A frame below another leaves its parent first rather than leave it
    // pointing at a freed child.
    if (frame->parent)
        detachFromParent(frame);
    for (TransformFrame* f = firstLeaf(frame); f;) {
        TransformFrame* next = nextPostOrder(f, frame);
        destroyOne(f);
        f = next;
    }
    return true;
}

TransformFrame* frameCloneHierarchy(TransformFrame* source)
{
    if (!source || !frameData)
        return nullptr;
    TransformFrame* top = nullptr;
    bool failed = false;

    // The copies, top down; each source frame's root points at its copy, and
    // each copy goes to the head of its parent copy's child list.
    for (TransformFrame* s = source; s; s = nextBelow(s, source)) {
        auto* c = static_cast<TransformFrame*>(renderEngine->freeListAllocFunc(frameData->frames, hintFrame));
        if (!c) {
            failed = true;
            break;
        }
        c->type = s->type;
        c->subtype = s->subtype;
        c->flags = s->flags;
        c->privateFlags = s->privateFlags;
        c->parent = nullptr;
        c->dirtyLink = EngineLink{nullptr, nullptr};
        c->localMatrix = s->localMatrix;
        c->worldMatrix = s->worldMatrix;
        engineLinkInit(&c->objects);
        c->child = nullptr;
        c->sibling = nullptr;
        if (!top)
            top = c;
        c->root = top;
        if (s != source) {
            TransformFrame* parentCopy = s->parent->root;
            c->parent = parentCopy;
            c->sibling = parentCopy->child;
            parentCopy->child = c;
        }
        s->root = c;
    }

    // Plug-in constructors and copy callbacks, children before parents, while
    // the source frames still lead to their copies.
    if (!failed) {
        for (TransformFrame* s = firstLeaf(source); s; s = nextPostOrder(s, source)) {
            TransformFrame* c = s->root;
            if (!pluginRegistryConstructObject(&frameRegistry, c)) {
                failed = true;
                break;
            }
            pluginRegistryCopyObject(&frameRegistry, c, s);
            engineLinkInit(&c->dirtyLink);
        }
    }

    setSubtreeRoot(source, source->parent ? source->parent->root : source);
    if (failed) {
        if (top)
            discardCopies(top);
        return nullptr;
    }
    top->privateFlags &= static_cast<std::uint8_t>(~frameRootDirty);
    frameMarkDirty(top);
    return top;
}

TransformFrame* frameAddChild(TransformFrame* parent, TransformFrame* child)
{
    if (!parent || !child)
        return nullptr;
    // A frame cannot hang below itself; only within one hierarchy is there a
    // path to walk.
    if (parent->root == child->root)
        for (const TransformFrame* p = parent; p; p = p->parent)
            if (p == child)
                return nullptr;
    if (child->parent)
        detachFromParent(child);
    child->sibling = parent->child;
    parent->child = child;
    child->parent = parent;
    setSubtreeRoot(child, parent->root);
    leaveDirtyList(child);
    frameMarkDirty(child);
    return parent;
}

TransformFrame* frameGetRoot(TransformFrame* frame)
{
    return frame->root;
}

std::uint32_t frameHierarchyDirty(TransformFrame* frame)
{
    return frame->root->privateFlags & frameRootDirty;
}

TransformFrame* frameMarkDirty(TransformFrame* frame)
{
    TransformFrame* root = frame->root;
    if (!(root->privateFlags & frameRootDirty))
        engineLinkInsertHead(&renderEngine->dirtyFrames, &root->dirtyLink);
    root->privateFlags |= frameRootDirty;
    frame->privateFlags |= frameDirty;
    return frame;
}

Matrix* frameGetWorldMatrix(TransformFrame* frame)
{
    TransformFrame* root = frame->root;
    if (root->privateFlags & frameRootMatricesDirty) {
        updateWorldMatrices(root, root->privateFlags);
        root->privateFlags &= static_cast<std::uint8_t>(~(frameRootMatricesDirty | frameMatrixDirty));
    }
    return &frame->worldMatrix;
}

TransformFrame* frameTranslate(TransformFrame* frame, const Vector3* translation, std::uint32_t combine)
{
    if (!matrixTranslate(&frame->localMatrix, translation, combine))
        return nullptr;
    return frameMarkDirty(frame);
}

TransformFrame* frameRotate(TransformFrame* frame, const Vector3* axis, float angle, std::uint32_t combine)
{
    if (!matrixRotate(&frame->localMatrix, axis, angle, combine))
        return nullptr;
    return frameMarkDirty(frame);
}

TransformFrame* frameTransform(TransformFrame* frame, const Matrix* matrix, std::uint32_t combine)
{
    if (!matrixTransform(&frame->localMatrix, matrix, combine))
        return nullptr;
    return frameMarkDirty(frame);
}

TransformFrame* frameSetIdentity(TransformFrame* frame)
{
    Matrix& m = frame->localMatrix;
    m.right = {1.0f, 0.0f, 0.0f};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {0.0f, 0.0f, 1.0f};
    m.position = {0.0f, 0.0f, 0.0f};
    m.flags |= matrixFlagIdentity | matrixFlagOrthonormal;
    return frameMarkDirty(frame);
}

TransformFrame* frameOrthonormalise(TransformFrame* frame)
{
    matrixOrthonormalise(&frame->localMatrix, &frame->localMatrix);
    return frameMarkDirty(frame);
}

TransformFrame* frameVisitChildren(TransformFrame* frame, FrameCallback callback, void* data)
{
    for (TransformFrame* c = frame->child; c;) {
        TransformFrame* next = c->sibling;
        if (!callback(c, data))
            break;
        c = next;
    }
    return frame;
}

TransformFrame* frameVisitObjects(TransformFrame* frame, FramedObjectCallback callback, void* data)
{
    EngineLink* head = &frame->objects;
    for (EngineLink* link = head->next; link != head;) {
        EngineLink* next = link->next;
        if (!callback(fromObjectLink(link), data))
            break;
        link = next;
    }
    return frame;
}

FramedObjectHeader* objectSetParentFrame(FramedObjectHeader* object, TransformFrame* frame)
{
    if (object->parent)
        engineLinkRemove(&object->link);
    object->parent = frame;
    if (frame) {
        engineLinkInsertHead(&frame->objects, &object->link);
        frameMarkDirty(frame);
    }
    return object;
}

FramedObjectHeader* objectUnlinkFromFrame(FramedObjectHeader* object)
{
    if (object->parent)
        engineLinkRemove(&object->link);
    return object;
}

bool frameSyncDirtyFrames()
{
    if (!frameData)
        return true;
    EngineLink* head = &renderEngine->dirtyFrames;
    if (head->next == head)
        return true;
    // The roots to do now move to a list of their own: a sync callback that
    // dirties a hierarchy already done puts it on the emptied engine list for
    // the next sync instead of having its mark wiped.
    EngineLink pending{head->next, head->prev};
    pending.next->prev = &pending;
    pending.prev->next = &pending;
    engineLinkInit(head);
    while (pending.next != &pending) {
        TransformFrame* root = fromDirtyLink(pending.next);
        engineLinkRemove(&root->dirtyLink);
        std::uint8_t flags = root->privateFlags;
        root->privateFlags &= 0xF0;
        if (flags & frameRootMatricesDirty)
            updateWorldMatrices(root, flags);
        notifyObjects(root);
    }
    return true;
}

std::int32_t frameRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                 PluginDestructor destructor, PluginCopy copy)
{
    return pluginRegistryAddPlugin(&frameRegistry, size, pluginId, constructor, destructor, copy);
}

std::int32_t frameRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                       PluginStreamSize size)
{
    return pluginRegistryAddStreamCallbacks(&frameRegistry, pluginId, read, write, size);
}

std::int32_t frameGetPluginOffset(std::uint32_t pluginId)
{
    return pluginRegistryGetPluginOffset(&frameRegistry, pluginId);
}

void* frameModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<FrameModuleData*>(renderEnginePluginData(offset));
    data->frames = freeListCreate(static_cast<std::uint32_t>(frameRegistry.size), 50, alignof(TransformFrame), 1,
                                  hintFrameList);
    if (!data->frames)
        return nullptr;
    engineLinkInit(&renderEngine->dirtyFrames);
    frameData = data;
    ++frameModuleOpens;
    return instance;
}

void* frameModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<FrameModuleData*>(renderEnginePluginData(offset));
    if (data && data->frames) {
        freeListDestroy(data->frames);
        data->frames = nullptr;
        --frameModuleOpens;
    }
    // The listed roots went with the free list.
    engineLinkInit(&renderEngine->dirtyFrames);
    frameData = nullptr;
    return instance;
}

std::int32_t frameModuleOpenCount()
{
    return frameModuleOpens;
}
