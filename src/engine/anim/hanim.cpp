/*
 * Poses trees of frames from interpolated keyframes and carries the hierarchies along when frames
 * are built, copied, destroyed or streamed. Keyframes are interpolated or blended into one slot
 * per node, and hanimUpdateMatrices walks the slots in node order, turning each into a local
 * matrix, chaining it to its parent and storing the result in the hierarchy, the node frames or
 * both. Hierarchy records come from one free list shared by the whole module, so hanimPluginOpen
 * has to run before one can be created. The frame that a hierarchy names as its parent frame owns
 * it, and destroying that frame destroys the hierarchy.
 */
#include "engine/anim/hanim.h"

#include <cmath>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/chunk_read.h"

namespace {

constexpr std::uint32_t hintList = 0x4011E;
constexpr std::uint32_t hintRecord = 0x3011E;
constexpr std::uint32_t hierarchiesPerBlock = 32;
// Byte sizes in the stream, fixed whatever the structs measure in memory: version, node id and
// node count; then hierarchy flags and slot size; then id, index and flags for each node.
constexpr std::uint32_t extensionHeaderSize = 12;
constexpr std::uint32_t hierarchyHeaderSize = 8;
constexpr std::uint32_t nodeRecordSize = 12;

FreeList* hierarchyList = nullptr;
// Where the extension sits inside a frame; negative while there is none, which extensionOf turns
// into null.
std::int32_t extensionOffset = -1;

HanimFrameExtension* extensionOf(const void* frame)
{
    if (!frame || extensionOffset < 0)
        return nullptr;
    return reinterpret_cast<HanimFrameExtension*>(static_cast<char*>(const_cast<void*>(frame)) + extensionOffset);
}

// For the registry's callbacks, which are handed the offset. Unlike extensionOf it does not depend
// on extensionOffset, so it still works after hanimPluginClose has reset that to -1.
HanimFrameExtension* extensionAt(const void* frame, std::int32_t offset)
{
    return reinterpret_cast<HanimFrameExtension*>(static_cast<char*>(const_cast<void*>(frame)) + offset);
}

Matrix identityMatrix()
{
    Matrix m{};
    m.right = {1.0f, 0.0f, 0.0f};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {0.0f, 0.0f, 1.0f};
    m.position = {0.0f, 0.0f, 0.0f};
    m.flags = matrixFlagIdentity | matrixFlagOrthonormal;
    return m;
}

// The frame's world matrix: its own when the hierarchy is clean, else the
// product of the local matrices up the chain.
Matrix worldOf(TransformFrame* frame)
{
    if (!frame)
        return identityMatrix();
    if (!frameHierarchyIsDirty(frame))
        return frame->worldMatrix;
    Matrix m = frame->localMatrix;
    // Each ancestor multiplies from the right, the same local-then-parent order the update walk
    // uses. The output is also the first input, so matrixMultiply has to allow that.
    for (TransformFrame* p = frame->parent; p; p = p->parent)
        matrixMultiply(&m, &m, &p->localMatrix);
    return m;
}

float dot(const HanimQuat& a, const HanimQuat& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// The product a * b. Order matters: with the convention of hanimKeyframeToMatrix the result turns
// by b first and then by a.
HanimQuat multiply(const HanimQuat& a, const HanimQuat& b)
{
    HanimQuat r;
    r.x = a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y);
    r.y = a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z);
    r.z = a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x);
    r.w = a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z);
    return r;
}

// Spherical between a and b at t, the short way round: b is negated in
// place when the two lie more than a half turn apart. Near-parallel pairs
// are blended linearly; the result is not renormalised.
HanimQuat slerp(const HanimQuat& a, HanimQuat& b, float t)
{
    float d = dot(a, b);
    if (d < 0.0f) {
        // A quaternion and its negation are the same rotation, so the flip changes the path and
        // not the end pose. The caller's data does change: hanimKeyframeInterpolate passes the
        // keyframe's own quaternion.
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    float wa, wb;
    // Below the limit theta is large enough to divide by its sine; a d that rounding pushed above
    // 1 goes the linear way and never reaches acos. With d = 0 and t = 0.5, theta is a quarter
    // turn and both weights are about 0.707. On the linear side the worst shortening for unit
    // inputs, at d = 0.999 and t = 0.5, gives a length of about 0.99975.
    if (d < 0.999f) {
        float theta = std::acos(d);
        float s = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    } else {
        wa = 1.0f - t;
        wb = t;
    }
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

Vector3 lerp(const Vector3& a, const Vector3& b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// The entries are positional, so their order must follow InterpolatorScheme. Sizes are those of
// the structs in memory; the stream callbacks convert to and from the packed form.
const InterpolatorScheme scheme1{
    hanimSchemeId,
    hanimInterpFrameSize,
    hanimKeyframeSize,
    hanimKeyframeToMatrix,
    hanimKeyframeBlend,
    hanimKeyframeInterpolate,
    hanimKeyframeAdd,
    hanimKeyframeMulByInverse,
    hanimKeyframeStreamRead,
    hanimKeyframeStreamWrite,
    hanimKeyframeStreamGetSize,
    0,
};

void* frameConstruct(void* frame, std::int32_t offset, std::int32_t)
{
    HanimFrameExtension* ext = extensionAt(frame, offset);
    // Id -1 with no hierarchy is the blank state, for which hanimFrameStreamGetSize reports 0
    // bytes.
    ext->nodeId = -1;
    ext->hierarchy = nullptr;
    return frame;
}

void* frameDestruct(void* frame, std::int32_t offset, std::int32_t)
{
    HanimFrameExtension* ext = extensionAt(frame, offset);
    if (HanimHierarchy* h = ext->hierarchy) {
        // Drops every node's frame link, even when another frame owns the hierarchy, so a later
        // update writes to no node frame until the links are set again.
        for (std::int32_t i = 0; i < h->numNodes && h->nodes; ++i)
            h->nodes[i].frame = nullptr;
        // Only the owner destroys; a frame that merely refers to the hierarchy just lets go of it.
        if (h->parentFrame == frame)
            hanimHierarchyDestroy(h);
    }
    ext->nodeId = -1;
    ext->hierarchy = nullptr;
    return frame;
}

// Both sides must have at least to->numNodes nodes. Frame links are cleared because they point
// into the source's tree; the copy's have to be set anew.
void copyNodes(HanimHierarchy* to, const HanimHierarchy* from)
{
    for (std::int32_t i = 0; i < to->numNodes; ++i) {
        to->nodes[i].nodeId = from->nodes[i].nodeId;
        to->nodes[i].nodeIndex = from->nodes[i].nodeIndex;
        to->nodes[i].flags = from->nodes[i].flags;
        to->nodes[i].frame = nullptr;
    }
}

void* frameCopy(void* destination, const void* source, std::int32_t offset, std::int32_t)
{
    HanimFrameExtension* to = extensionAt(destination, offset);
    const HanimFrameExtension* from = extensionAt(source, offset);
    to->nodeId = from->nodeId;
    const HanimHierarchy* h = from->hierarchy;
    // A sub-hierarchy is not duplicated, so the copied frame gets only the node id. If creating
    // the copy fails the frame copy still succeeds, without a new hierarchy.
    if (h && !(h->flags & hanimSubHierarchy) && h->nodes) {
        HanimHierarchy* copy = hanimHierarchyCreate(h->numNodes, nullptr, nullptr, h->flags,
                                                    h->interpolator ? h->interpolator->maxInterpKeyframeSize
                                                                    : hanimInterpFrameSize);
        if (copy) {
            copyNodes(copy, h);
            copy->parentFrame = static_cast<TransformFrame*>(destination);
            to->hierarchy = copy;
        }
    }
    return destination;
}

// A hierarchy with its nodes numbered; when recordMissing is given, a
// record that cannot be had is reported there instead of posted.
HanimHierarchy* createHierarchy(std::int32_t numNodes, std::uint32_t flags, std::int32_t maxInterpKeyframeSize,
                                bool* recordMissing)
{
    if (recordMissing)
        *recordMissing = false;
    // Refused before anything is allocated, so the size products below never see a zero or
    // negative count.
    if (numNodes < 1) {
        errorPostCode(hanimPluginId, errorBadValue);
        return nullptr;
    }
    auto* h = hierarchyList
                  ? static_cast<HanimHierarchy*>(renderEngine->freeListAllocFunc(hierarchyList, hintRecord))
                  : nullptr;
    if (!h) {
        // A reader without a record goes on without posting.
        if (recordMissing)
            *recordMissing = true;
        else
            errorPostCode(hanimPluginId, hierarchyList ? errorOutOfMemory : errorWrongState);
        return nullptr;
    }
    // hanimHierarchyDestroy also cleans up half-built records, so each pointer must be null until
    // its allocation has succeeded.
    std::memset(h, 0, sizeof *h);
    h->flags = flags;
    h->numNodes = numNodes;
    // Being its own root marks the record as owner of its arrays, so they are freed even if the
    // flags include hanimSubHierarchy.
    h->rootHierarchy = h;
    h->rootParentIndex = 0;
    // The update reads every slot as a keyframe of scheme 1.
    if (maxInterpKeyframeSize < hanimInterpFrameSize)
        maxInterpKeyframeSize = hanimInterpFrameSize;
    h->interpolator = animInterpCreate(numNodes, maxInterpKeyframeSize);
    h->nodes = static_cast<HanimNode*>(engineAlloc(sizeof(HanimNode) * static_cast<std::size_t>(numNodes), hintRecord));
    bool ok = h->interpolator && h->nodes;
    if (ok && !(flags & hanimNoMatrices)) {
        // The 15 spare bytes leave room to round up to a multiple of 16: a block at 0x1004 gives
        // matrices at 0x1010, 12 bytes in. The unrounded pointer is kept because that is the one
        // engineFree needs.
        h->matricesBlock = engineAlloc(sizeof(Matrix) * static_cast<std::size_t>(numNodes) + 15, hintRecord);
        if (h->matricesBlock) {
            auto address = reinterpret_cast<std::uintptr_t>(h->matricesBlock);
            h->matrices = reinterpret_cast<Matrix*>((address + 15) & ~static_cast<std::uintptr_t>(15));
        } else {
            ok = false;
        }
    }
    if (!ok) {
        errorPostCode(hanimPluginId, errorOutOfMemory);
        // parentFrame is still null here, so only the record and whatever was allocated for it are
        // released.
        hanimHierarchyDestroy(h);
        return nullptr;
    }
    // Index equals position, and flags of 0 make the update treat each node as the child of the
    // one before it.
    for (std::int32_t i = 0; i < numNodes; ++i)
        h->nodes[i] = HanimNode{0, i, 0, nullptr};
    return h;
}


}  // namespace

bool hanimPluginAttach()
{
    if (renderEngineRegisterPlugin(0, hanimPluginId, hanimPluginOpen, hanimPluginClose) < 0)
        return false;
    // Serves until an engine is closed; hanimPluginOpen then asks the registry for the offset
    // again.
    extensionOffset = frameRegisterPlugin(sizeof(HanimFrameExtension), hanimPluginId, frameConstruct, frameDestruct,
                                          frameCopy);
    if (frameRegisterPluginStream(hanimPluginId, hanimFrameStreamRead, hanimFrameStreamWrite, hanimFrameStreamGetSize) <
        0)
        return false;
    return extensionOffset >= 0;
}

void* hanimPluginOpen(void* instance, std::int32_t, std::int32_t)
{
    // Without this list createHierarchy can make nothing and reports errorWrongState, so a failure
    // here refuses the open.
    hierarchyList = freeListCreate(sizeof(HanimHierarchy), hierarchiesPerBlock, alignof(HanimHierarchy), 1, hintList);
    if (!hierarchyList)
        return nullptr;
    // Frames of this engine carry the extension where the registry put it.
    extensionOffset = frameGetPluginOffset(hanimPluginId);
    animRegisterInterpolatorScheme(&scheme1);
    return instance;
}

void* hanimPluginClose(void* instance, std::int32_t, std::int32_t)
{
    // From here extensionOf finds nothing: the getters answer null or -1 and the setters return
    // null.
    extensionOffset = -1;
    // Clearing the pointer lets hanimHierarchyDestroy tell that there is no list left to return a
    // record to. The list's destruction does not free the nodes, matrices or interpolators, so
    // hierarchies should be destroyed before this.
    if (hierarchyList) {
        freeListDestroy(hierarchyList);
        hierarchyList = nullptr;
    }
    return instance;
}

HanimHierarchy* hanimHierarchyCreate(std::int32_t numNodes, const std::uint32_t* nodeFlags,
                                     const std::int32_t* nodeIds, std::uint32_t flags,
                                     std::int32_t maxInterpKeyframeSize)
{
    // The null last argument makes a missing record an error that is posted, unlike in
    // hanimFrameStreamRead.
    HanimHierarchy* h = createHierarchy(numNodes, flags, maxInterpKeyframeSize, nullptr);
    if (!h)
        return nullptr;
    for (std::int32_t i = 0; i < numNodes; ++i) {
        h->nodes[i].nodeId = nodeIds ? nodeIds[i] : 0;
        h->nodes[i].flags = nodeFlags ? nodeFlags[i] : 0;
    }
    return h;
}

// Returns null on every path, so a caller can assign the result to its pointer. Node frames are
// not touched.
HanimHierarchy* hanimHierarchyDestroy(HanimHierarchy* hierarchy)
{
    if (!hierarchy)
        return nullptr;
    // A hierarchy that is its own root made its arrays and frees them.
    if (!(hierarchy->flags & hanimSubHierarchy) || hierarchy->rootHierarchy == hierarchy) {
        if (hierarchy->nodes)
            engineFree(hierarchy->nodes);
        if (hierarchy->matricesBlock)
            engineFree(hierarchy->matricesBlock);
    }
    hierarchy->nodes = nullptr;
    hierarchy->matrices = nullptr;
    hierarchy->matricesBlock = nullptr;
    if (hierarchy->interpolator)
        animInterpDestroy(hierarchy->interpolator);
    hierarchy->interpolator = nullptr;
    // Fetched before the record goes back to the list, since its contents may not be read after
    // that.
    TransformFrame* parentFrame = hierarchy->parentFrame;
    if (hierarchyList)
        renderEngine->freeListFreeFunc(hierarchyList, hierarchy);
    // The owner's extension is cleared only if it still refers to this hierarchy; one given
    // another since then keeps it.
    if (HanimFrameExtension* ext = extensionOf(parentFrame); ext && ext->hierarchy == hierarchy)
        ext->hierarchy = nullptr;
    return nullptr;
}

// The copy owns its arrays and has no parent frame until hanimFrameSetHierarchy attaches it.
// Matrices and slot contents are not carried over, so it needs keyframes before its first update.
HanimHierarchy* hanimHierarchyCopy(HanimHierarchy* hierarchy, std::uint32_t flags, std::int32_t maxInterpKeyframeSize)
{
    if (!hierarchy || !hierarchy->nodes)
        return nullptr;
    HanimHierarchy* copy = createHierarchy(hierarchy->numNodes, flags, maxInterpKeyframeSize, nullptr);
    if (copy)
        copyNodes(copy, hierarchy);
    return copy;
}

HanimHierarchy* hanimClearNodeFrame(HanimHierarchy* hierarchy, std::int32_t index)
{
    if (hierarchy && hierarchy->nodes && index >= 0 && index < hierarchy->numNodes)
        hierarchy->nodes[index].frame = nullptr;
    return hierarchy;
}

Matrix* recordGetThirdWord(HanimHierarchy* hierarchy)
{
    return hierarchy ? hierarchy->matrices : nullptr;
}

HanimHierarchy* hanimFrameGetHierarchy(TransformFrame* frame)
{
    HanimFrameExtension* ext = extensionOf(frame);
    return ext ? ext->hierarchy : nullptr;
}

std::int32_t hanimFrameGetNodeId(TransformFrame* frame)
{
    HanimFrameExtension* ext = extensionOf(frame);
    return ext ? ext->nodeId : -1;
}

// Makes the frame the owner, so frameDestruct will destroy the hierarchy. One that was attached
// before is not destroyed here and stays the caller's to deal with. Passing null detaches.
TransformFrame* hanimFrameSetHierarchy(TransformFrame* frame, HanimHierarchy* hierarchy)
{
    HanimFrameExtension* ext = extensionOf(frame);
    if (!ext)
        return nullptr;
    ext->hierarchy = hierarchy;
    if (hierarchy)
        hierarchy->parentFrame = frame;
    return frame;
}

TransformFrame* hanimFrameSetNodeId(TransformFrame* frame, std::int32_t nodeId)
{
    HanimFrameExtension* ext = extensionOf(frame);
    if (!ext)
        return nullptr;
    ext->nodeId = nodeId;
    return frame;
}

// A linear search giving the position in the array, not the node's nodeIndex field. With duplicate
// ids the first match wins; a null hierarchy gives -1.
std::int32_t hanimHierarchyFindNodeIndex(HanimHierarchy* hierarchy, std::int32_t nodeId)
{
    for (std::int32_t i = 0; hierarchy && hierarchy->nodes && i < hierarchy->numNodes; ++i)
        if (hierarchy->nodes[i].nodeId == nodeId)
            return i;
    return -1;
}

// Returns true on every path, including those where there is nothing to do, so the result does not
// tell whether matrices were written. Node frames are reached only through node.frame and only for
// the update flags that are set.
bool hanimUpdateMatrices(HanimHierarchy* h)
{
    if (!h || !h->nodes || !h->interpolator)
        return true;
    const std::uint32_t flags = h->flags;
    TransformFrame* parentFrame = h->parentFrame;
    TransformFrame* frameParent = parentFrame ? parentFrame->parent : nullptr;

    // The matrix the first node hangs from. A sub-hierarchy continues from a matrix of its root,
    // so the root has to be updated first; a rootParentIndex of -1 detaches it and lets the other
    // flags decide. An index outside the root, or a root without matrices, falls back to identity.
    Matrix parent;
    if (flags & hanimNoMatrices) {
        parent = worldOf(frameParent);
    } else if ((flags & hanimSubHierarchy) && h->rootParentIndex != -1) {
        HanimHierarchy* root = h->rootHierarchy;
        bool usable = root && root->matrices && h->rootParentIndex >= 0 && h->rootParentIndex < root->numNodes;
        parent = usable ? root->matrices[h->rootParentIndex] : identityMatrix();
    } else if (flags & hanimLocalSpace) {
        parent = identityMatrix();
    } else {
        parent = worldOf(frameParent);
    }
    // In local space the results lack the parent frame's placement, so it is worked out here once
    // and applied when the node frames' world matrices are written.
    Matrix frameParentWorld = identityMatrix();
    if ((flags & hanimUpdateLtms) && (flags & hanimLocalSpace))
        frameParentWorld = worldOf(frameParent);

    if ((flags & hanimUpdateLtms) && parentFrame) {
        TransformFrame* root = parentFrame->root;
        // A root that is already dirty is not linked a second time; inserting a link that is
        // already in a list would corrupt it.
        if (!(root->privateFlags & frameRootDirty)) {
            engineLinkInsertHead(&renderEngine->dirtyFrames, &root->dirtyLink);
            // The world matrices are written here: only the objects need telling.
            root->privateFlags |= frameRootObjectsDirty;
        }
    }

    AnimInterpolator* interp = h->interpolator;
    AnimKeyframeToMatrixFn toMatrix = interp->keyframeToMatrix ? interp->keyframeToMatrix : hanimKeyframeToMatrix;
    // Slots smaller than a HanimInterpFrame cannot hold the quaternion and translation that
    // hanimKeyframeToMatrix reads. Another scheme's converter knows its own slot and is not held
    // to this size.
    if (toMatrix == hanimKeyframeToMatrix && interp->currentInterpKeyframeSize < hanimInterpFrameSize)
        return true;
    Matrix stack[hanimStackDepth];
    int depth = 0;
    for (std::int32_t i = 0; i < h->numNodes; ++i) {
        HanimNode& node = h->nodes[i];
        Matrix local;
        toMatrix(&local, animInterpSlot(interp, i));
        Matrix result;
        // Parents precede their children in the node array, so the parent matrix is already final
        // when a node is reached.
        matrixMultiply(&result, &local, &parent);
        if (h->matrices)
            h->matrices[i] = result;
        if (TransformFrame* frame = node.frame) {
            if (flags & hanimUpdateModelling) {
                frame->localMatrix = local;
                // Marking the frame dirty leaves its world matrix to the regular frame update.
                // With hanimUpdateLtms the world matrix is written directly below, so that is not
                // needed.
                if (!(flags & hanimUpdateLtms))
                    frameMarkDirty(frame);
            }
            if (flags & hanimUpdateLtms) {
                if (flags & hanimLocalSpace)
                    matrixMultiply(&frame->worldMatrix, &result, &frameParentWorld);
                else
                    frame->worldMatrix = result;
                // The world matrix is now current; leaving the bit set would show it as stale.
                frame->privateFlags &= static_cast<std::uint8_t>(~frameMatrixDirty);
            }
        }
        // The flags tell where the next node hangs. None: under this node. Push: under this node,
        // with the present parent saved for later siblings. Pop: back under the last saved parent.
        // Both: under the same parent as this node. For a root with 0, an arm with push, a hand
        // with pop and then a leg, the arm saves the root's matrix, the hand hangs from the arm,
        // and the pop puts the leg under the root.
        switch (node.flags & (hanimPush | hanimPop)) {
        case 0:
            parent = result;
            break;
        case hanimPush:
            // Deeper nesting than the stack holds keeps the parent it had.
            if (depth < hanimStackDepth) {
                stack[depth++] = parent;
                parent = result;
            }
            break;
        case hanimPop:
            // A pop with nothing pushed goes back to where the walk started.
            if (depth > 0)
                parent = stack[--depth];
            break;
        default:
            break;
        }
    }
    return true;
}

// Each row is the image of one axis, which expects a unit quaternion. For q = (0, 0, 0.7071,
// 0.7071), a quarter turn about z, right becomes (0, 1, 0), up becomes (-1, 0, 0) and at stays (0,
// 0, 1).
void hanimKeyframeToMatrix(Matrix* out, void* slot)
{
    const auto* f = static_cast<const HanimInterpFrame*>(slot);
    const float x = f->q.x, y = f->q.y, z = f->q.z, w = f->q.w;
    out->right = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)};
    out->up = {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)};
    out->at = {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)};
    out->position = f->t;
    out->flags = matrixFlagOrthonormal;
    out->pad1 = out->pad2 = out->pad3 = 0;
}

// Fills only the rotation and translation of the slot; its two keyframe pointers are left alone.
void hanimKeyframeInterpolate(void* out, void* keyframeA, void* keyframeB, float time, void*)
{
    auto* o = static_cast<HanimInterpFrame*>(out);
    auto* a = static_cast<HanimKeyframe*>(keyframeA);
    auto* b = static_cast<HanimKeyframe*>(keyframeB);
    // Keyframes at one instant: the later one holds.
    float span = b->time - a->time;
    // Keys at 1.0 and 1.5 with time 1.125 give t = 0.25. The value is not clamped, so a time
    // outside the pair extrapolates. The test for a positive span also avoids dividing by zero.
    float t = span > 0.0f ? (time - a->time) / span : 1.0f;
    o->t = lerp(a->t, b->t, t);
    o->q = slerp(a->q, b->q, t);
}

// Out may be the same slot as a or b, since translation and rotation are each computed in full
// before being stored. The rotation in b may come back negated by slerp.
void hanimKeyframeBlend(void* out, void* a, void* b, float alpha)
{
    auto* o = static_cast<HanimInterpFrame*>(out);
    auto* fa = static_cast<HanimInterpFrame*>(a);
    auto* fb = static_cast<HanimInterpFrame*>(b);
    o->t = lerp(fa->t, fb->t, alpha);
    o->q = slerp(fa->q, fb->q, alpha);
}

void hanimKeyframeAdd(void* out, void* a, void* b)
{
    auto* o = static_cast<HanimInterpFrame*>(out);
    const auto* fa = static_cast<const HanimInterpFrame*>(a);
    const auto* fb = static_cast<const HanimInterpFrame*>(b);
    // Both results are computed before either is stored, so out may be one of the inputs.
    // Rotations are multiplied as a * b; translations are simply summed and not rotated.
    HanimQuat q = multiply(fa->q, fb->q);
    Vector3 t{fa->t.x + fb->t.x, fa->t.y + fb->t.y, fa->t.z + fb->t.z};
    o->q = q;
    o->t = t;
}

// Turns a keyframe into a difference from the slot's pose. The inverse goes on the right, so
// multiplying the result by the slot's rotation on the right, as hanimKeyframeAdd does with the
// slot as b, gives the old rotation back. Time and prev stay as they were.
void hanimKeyframeMulByInverse(void* keyframe, void* slot)
{
    auto* k = static_cast<HanimKeyframe*>(keyframe);
    const auto* s = static_cast<const HanimInterpFrame*>(slot);
    float n = dot(s->q, s->q);
    // A zero quaternion has no inverse: the rotation is left as it is.
    if (n > 0.0f) {
        // The conjugate over the squared length, which also holds for quaternions that are not
        // unit: (0, 0, 0, 2) has n = 4 and inverse (0, 0, 0, 0.5).
        HanimQuat inverse{-s->q.x / n, -s->q.y / n, -s->q.z / n, s->q.w / n};
        k->q = multiply(k->q, inverse);
    }
    k->t = {k->t.x - s->t.x, k->t.y - s->t.y, k->t.z - s->t.z};
}

// The caller provides the keyframe array, with room for numFrames entries. A failure part way
// returns null and leaves the entries read so far filled in.
Animation* hanimKeyframeStreamRead(Stream* stream, Animation* animation)
{
    auto* keys = static_cast<HanimKeyframe*>(animation->keyframes);
    const std::int32_t count = animation->numFrames;
    // Asked for the whole run up front, so a count the stream cannot satisfy is refused before any
    // keyframe is written.
    if (!chunkStreamHolds(stream, static_cast<std::uint64_t>(count) * hanimKeyframeStreamSize)) {
        chunkReadFailed();
        return nullptr;
    }
    for (std::int32_t k = 0; k < count; ++k) {
        std::uint8_t b[hanimKeyframeStreamSize];
        if (!chunkReadExactly(stream, b, sizeof b))
            return nullptr;
        HanimKeyframe& key = keys[k];
        key.time = readLEFloat(b);
        key.q = {readLEFloat(b + 4), readLEFloat(b + 8), readLEFloat(b + 12), readLEFloat(b + 16)};
        key.t = {readLEFloat(b + 20), readLEFloat(b + 24), readLEFloat(b + 28)};
        // Only an earlier keyframe of the array can be a predecessor; any
        // other offset means none.
        std::uint32_t offset = readLE32(b + 32);
        // Offsets count packed 36-byte records, not structs in memory: 72 means keyframe 2 and is
        // accepted from keyframe 3 on. hanimNoPrevious leaves a remainder of 3 and so gives null.
        // Demanding an earlier index also keeps the prev chain free of loops.
        std::uint32_t index = offset / hanimKeyframeStreamSize;
        bool valid = offset % hanimKeyframeStreamSize == 0 && index < static_cast<std::uint32_t>(k);
        key.prev = valid ? &keys[index] : nullptr;
    }
    return animation;
}

bool hanimKeyframeStreamWrite(const Animation* animation, Stream* stream)
{
    const auto* keys = static_cast<const HanimKeyframe*>(animation->keyframes);
    const std::int32_t count = animation->numFrames;
    for (std::int32_t k = 0; k < count; ++k) {
        const HanimKeyframe& key = keys[k];
        std::uint32_t offset = hanimNoPrevious;
        // The inverse of the reader's mapping: a prev at keys[2] is written as 72. A pointer
        // outside this array has no offset in the stream and is written as none.
        if (key.prev && key.prev >= keys && key.prev < keys + count)
            offset = static_cast<std::uint32_t>(key.prev - keys) * hanimKeyframeStreamSize;
        std::uint8_t b[hanimKeyframeStreamSize];
        const float values[8] = {key.time, key.q.x, key.q.y, key.q.z, key.q.w, key.t.x, key.t.y, key.t.z};
        for (int i = 0; i < 8; ++i) {
            std::uint32_t bits;
            // Copies the float's bits, since reading it through an integer pointer would break the
            // aliasing rules.
            std::memcpy(&bits, &values[i], 4);
            writeLE32(b + 4 * i, bits);
        }
        writeLE32(b + 32, offset);
        if (!streamWriteBytes(stream, b, sizeof b))
            return false;
    }
    return true;
}

std::int32_t hanimKeyframeStreamGetSize(const Animation* animation)
{
    // Multiplied in 64 bits so that the range check sees the true size; 59,652,323 keyframes is
    // the largest count that fits, and beyond it the answer is -1.
    std::int64_t size = static_cast<std::int64_t>(animation->numFrames) * hanimKeyframeStreamSize;
    return size < 0 || size > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(size);
}

Stream* hanimFrameStreamRead(Stream* stream, std::int32_t length, void* frame, std::int32_t offset, std::int32_t)
{
    HanimFrameExtension* ext = extensionAt(frame, offset);
    std::uint8_t head[extensionHeaderSize];
    if (length < static_cast<std::int32_t>(extensionHeaderSize)) {
        chunkReadFailed();
        return nullptr;
    }
    if (!chunkReadExactly(stream, head, sizeof head))
        return nullptr;
    // Posted, unlike a plain refusal, so that the clump read that fails here
    // says why.
    if (readLE32(head) != hanimStreamVersion) {
        errorPostCode(hanimPluginId, errorBadVersion);
        return nullptr;
    }
    // Stored at once, so the id stays set even if reading the hierarchy fails further on.
    ext->nodeId = readLEInt32(head + 4);
    std::int32_t numNodes = readLEInt32(head + 8);
    if (numNodes == 0)
        return stream;
    // Three nodes need 12 + 8 + 3 * 12 = 56 bytes. Comparing this with the chunk length before
    // createHierarchy keeps a corrupt count from causing a huge allocation, and the 64-bit sum
    // cannot overflow.
    std::int64_t needed = extensionHeaderSize + hierarchyHeaderSize + static_cast<std::int64_t>(numNodes) * nodeRecordSize;
    if (numNodes < 0 || needed > length) {
        chunkReadFailed();
        return nullptr;
    }
    std::uint8_t words[hierarchyHeaderSize];
    if (!chunkReadExactly(stream, words, sizeof words))
        return nullptr;
    // The arrays are this hierarchy's own, whatever the flags say.
    std::uint32_t flags = readLE32(words) & ~hanimSubHierarchy;
    std::int32_t streamSlotSize = readLEInt32(words + 4);
    // The slots must hold keyframes of the scheme the hierarchy plays.
    if (streamSlotSize < hanimKeyframeStreamSize || streamSlotSize > hanimMaxStreamSlotSize) {
        chunkReadFailed();
        return nullptr;
    }
    // Converts to the size in memory and rounds up to 8. With 8-byte pointers a HanimInterpFrame
    // takes 48 bytes, so the growth is 12: a stream size of 36 gives 48, and 40 gives 56.
    std::int32_t slotSize = (streamSlotSize + hanimSlotSizeGrowth + 7) & ~7;

    bool recordMissing = false;
    HanimHierarchy* h = createHierarchy(numNodes, flags, slotSize, &recordMissing);
    // Without a record the frame simply holds no hierarchy.
    if (!h)
        return recordMissing ? stream : nullptr;
    for (std::int32_t i = 0; i < numNodes; ++i) {
        std::uint8_t b[nodeRecordSize];
        if (!chunkReadExactly(stream, b, sizeof b)) {
            hanimHierarchyDestroy(h);
            return nullptr;
        }
        std::int32_t index = readLEInt32(b + 4);
        // Every nodeIndex has to name one of the hierarchy's own nodes. The new hierarchy is not
        // attached yet, so destroying it leaves the frame's extension alone.
        if (index < 0 || index >= numNodes) {
            chunkReadFailed();
            hanimHierarchyDestroy(h);
            return nullptr;
        }
        h->nodes[i] = HanimNode{readLEInt32(b), index, readLE32(b + 8), nullptr};
    }
    // Done only after every node has been read, so a failed read keeps the old hierarchy. One
    // owned by another frame is replaced but not destroyed.
    if (ext->hierarchy && ext->hierarchy->parentFrame == frame)
        hanimHierarchyDestroy(ext->hierarchy);
    h->parentFrame = static_cast<TransformFrame*>(frame);
    ext->hierarchy = h;
    return stream;
}

// Three outcomes: 0 for a blank extension, 12 for an id alone, and 20 + 12 * numNodes with a
// hierarchy, so 56 for three nodes. A sub-hierarchy is not stored and counts as an id alone.
std::int32_t hanimFrameStreamGetSize(const void* frame, std::int32_t offset, std::int32_t)
{
    const HanimFrameExtension* ext = extensionAt(frame, offset);
    const HanimHierarchy* h = ext->hierarchy;
    if (ext->nodeId == -1 && !h)
        return 0;
    if (!h || (h->flags & hanimSubHierarchy) || !h->nodes)
        return static_cast<std::int32_t>(extensionHeaderSize);
    return static_cast<std::int32_t>(extensionHeaderSize + hierarchyHeaderSize + nodeRecordSize * h->numNodes);
}

Stream* hanimFrameStreamWrite(Stream* stream, std::int32_t, const void* frame, std::int32_t offset,
                              std::int32_t size)
{
    const HanimFrameExtension* ext = extensionAt(frame, offset);
    std::int32_t bytes = hanimFrameStreamGetSize(frame, offset, size);
    const HanimHierarchy* h = ext->hierarchy;
    // A size above the plain header is returned only when h and its nodes exist, so this one flag
    // guards every use of h below.
    bool withNodes = bytes > static_cast<std::int32_t>(extensionHeaderSize);
    std::uint8_t head[extensionHeaderSize + hierarchyHeaderSize];
    writeLE32(head, hanimStreamVersion);
    writeLE32(head + 4, static_cast<std::uint32_t>(ext->nodeId));
    writeLE32(head + 8, withNodes ? static_cast<std::uint32_t>(h->numNodes) : 0u);
    std::size_t headBytes = extensionHeaderSize;
    if (withNodes) {
        std::int32_t slotSize = h->interpolator ? h->interpolator->maxInterpKeyframeSize : hanimInterpFrameSize;
        // Takes off the growth that hanimFrameStreamRead adds, so the stream does not depend on
        // the pointer size of the machine that wrote it.
        std::int32_t streamSlotSize = slotSize - hanimSlotSizeGrowth;
        writeLE32(head + 12, h->flags);
        writeLE32(head + 16, static_cast<std::uint32_t>(streamSlotSize > 0 ? streamSlotSize : 0));
        headBytes += hierarchyHeaderSize;
    }
    if (!streamWriteBytes(stream, head, headBytes))
        return nullptr;
    for (std::int32_t i = 0; withNodes && i < h->numNodes; ++i) {
        std::uint8_t b[nodeRecordSize];
        writeLE32(b, static_cast<std::uint32_t>(h->nodes[i].nodeId));
        writeLE32(b + 4, static_cast<std::uint32_t>(h->nodes[i].nodeIndex));
        writeLE32(b + 8, h->nodes[i].flags);
        if (!streamWriteBytes(stream, b, sizeof b))
            return nullptr;
    }
    return stream;
}
