/*
 * Gives each animated object its own posed copy of the model's frames and runs a keyframe
 * animation through it. Set-up makes the private hierarchies and plays the first animation in the
 * definition's table. Each advance adds time to the interpolated hierarchy, copies its keyframes
 * into the model hierarchy and recomputes the matrices that a skinned atomic is bound to. Play
 * works from the record's current index, so that index has to be set before the call.
 */
#include "objects/object_anim.h"

#include <cstring>

#include "kit/loop/frame_words.h"
#include "engine/anim/anim.h"
#include "engine/anim/hanim.h"
#include "engine/core/frame.h"
#include "engine/skin/skin.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "objects/object_internal.h"
#include "objects/objdef.h"
#include "objects/objects.h"

float animationRateFactor = 1.0f;
bool (*carFullRateAnimationHook)(const CarData* car);

namespace {

constexpr std::uint32_t modelHierarchyFlags = hanimUpdateModelling | hanimUpdateLtms;
constexpr std::int32_t blendSchemeId = 1;
constexpr float blendDuration = 0.5f;
// A play-once animation of duration 2.0 rests at 1.999, just short of its end.
constexpr float holdBeforeEnd = 0.001f;

// Thinning: a hidden object advances one frame in 16; far ones every 4th or
// every other frame, by as much more at a time.
constexpr std::uint32_t hiddenMask = 15;
// Must stay hiddenMask + 1: one advance in 16 frames has to cover the time of all 16.
constexpr float hiddenRate = 16.0f;
// With a bounding radius of 2, thinning starts beyond 14 * 2 = 28 and grows heavier beyond 1.5 *
// 28 = 42.
constexpr float nearRadii = 14.0f;
constexpr float farOverNear = 1.5f;

AnimInterpolator* interpolatorOf(HanimHierarchy* hierarchy)
{
    return hierarchy ? hierarchy->interpolator : nullptr;
}

// Null stands alike for a missing table, an index still at -1 or past the table, and an empty
// entry.
Animation* currentAnimation(const ObjectAnim* record)
{
    if (!record->table || record->current < 0 || record->current >= objAnimTableEntries)
        return nullptr;
    return record->table->animations[record->current];
}

std::uint32_t currentFlags(const ObjectAnim* record)
{
    return currentAnimation(record) ? record->table->flags[record->current] : 0;
}

// Holds a play-once animation on its last frame.
AnimInterpolator* endOfAnimation(AnimInterpolator* interpolator, void* data)
{
    auto* record = static_cast<ObjectAnim*>(data);
    if (interpolator != interpolatorOf(record->interpolated) || !interpolator->currentAnim)
        return interpolator;
    animInterpSetTime(interpolator, interpolator->currentAnim->duration - holdBeforeEnd);
    record->finished = 1;
    // Back to 0, so the advances after the end go unthinned until the count passes 1 again.
    record->advanceCount = 0;
    return interpolator;
}

// The interpolated keyframes into the model hierarchy.
void copyIntoModel(ObjectAnim* record)
{
    AnimInterpolator* from = interpolatorOf(record->interpolated);
    AnimInterpolator* to = interpolatorOf(record->model);
    if (from && to)
        animInterpCopyState(to, from);
}

// Clones each child hierarchy of the model's frame; the last one is kept.
void cloneModelFrames(ObjectAnim* record, TransformFrame* root)
{
    for (TransformFrame* child = root ? root->child : nullptr; child; child = child->sibling) {
        TransformFrame* clone = frameCloneHierarchy(child);
        if (!clone)
            continue;
        // A later child replaces the earlier clone, which would otherwise be lost; with three
        // children the third clone remains.
        if (record->frameCopy)
            frameDestroyHierarchy(record->frameCopy);
        record->frameCopy = clone;
        record->model = hanimFrameGetHierarchy(clone);
    }
}

}  // namespace

void objectAnimSetup(GenObject* object)
{
    ObjectAnim* record = object ? object->anim : nullptr;
    if (!record)
        return;
    // Overwrites old pointers without freeing what they point to, so a record that was set up
    // before has to be released first.
    std::memset(record, 0, sizeof *record);
    record->object = object;
    const ObjDef* definition = objDefGet(objDefResolveAlias(object->definition));
    record->table = definition ? definition->animTable : nullptr;
    record->skin = object->atomic && object->atomic->geometry ? skinGeometryGetSkin(object->atomic->geometry)
                                                              : nullptr;
    record->current = -1;
    record->speed = 1.0f;

    cloneModelFrames(record, object->clump ? object->clump->frame : nullptr);
    HanimHierarchy* model = record->model;
    if (!model)
        return;
    // Both copies take the model's slot size, so that copyIntoModel moves keyframes between slots
    // of equal size.
    const std::int32_t slotSize = model->interpolator ? model->interpolator->maxInterpKeyframeSize
                                                      : hanimInterpFrameSize;
    model->flags = modelHierarchyFlags;
    record->secondCopy = hanimHierarchyCopy(model, model->flags, slotSize);
    // The skin now follows the matrices of this private hierarchy; release has to break the tie
    // before the hierarchy goes.
    if (record->skin && object->atomic)
        skinAtomicSetData(object->atomic, model);
    record->interpolated = hanimHierarchyCopy(model, model->flags, slotSize);
    record->blend = animCreate(blendSchemeId, 2 * model->numNodes, 0, blendDuration);

    if (!record->table || !record->interpolated)
        return;
    // Entries may be empty, so the first filled one starts: with 0 and 1 null and 2 set, current
    // becomes 2. A table with no animation leaves current at -1.
    for (std::int32_t i = 0; i < objAnimTableEntries; ++i) {
        if (!record->table->animations[i])
            continue;
        record->current = i;
        objectAnimPlay(object, 0);
        AnimInterpolator* interpolator = record->interpolated->interpolator;
        animInterpSetTime(interpolator, 0.0f);
        copyIntoModel(record);
        // objectAnimPlay gives the animation to the interpolated hierarchy alone. The model's
        // interpolator therefore borrows these fields, keyframeToMatrix among them, before
        // hanimUpdateMatrices turns the copied keyframes into matrices.
        if (AnimInterpolator* to = interpolatorOf(model)) {
            to->reserved0 = interpolator->reserved0;
            to->reserved1 = interpolator->reserved1;
            to->parent = interpolator->parent;
            to->keyframeToMatrix = interpolator->keyframeToMatrix;
        }
        hanimUpdateMatrices(model);
        return;
    }
}

void objectAnimPlay(GenObject* object, std::int32_t channel)
{
    ObjectAnim* record = object ? object->anim : nullptr;
    if (!record || channel != 0 || !record->interpolated)
        return;
    Animation* animation = currentAnimation(record);
    AnimInterpolator* interpolator = interpolatorOf(record->interpolated);
    if (!animation || !interpolator || !animInterpSetAnimation(interpolator, animation))
        return;
    // Looping animations get the callback cleared, so that none left by a play-once predecessor
    // can stop them at their end.
    if (currentFlags(record) & objAnimPlayOnce)
        animInterpSetLoopCallback(interpolator, endOfAnimation, record);
    else
        animInterpSetLoopCallback(interpolator, nullptr, nullptr);
    record->finished = 0;
    record->finishedWord = 0;
    record->playing = 1;
    record->advanceCount = 0;
    // Already advanced this frame: show the new animation's pose at once.
    if (record->frameStamp == frameCounter) {
        copyIntoModel(record);
        if (frameCounter > 1 && record->model)
            hanimUpdateMatrices(record->model);
    }
}

void objectAnimAdvance(GenObject* object, const CarData* car)
{
    ObjectAnim* record = object ? object->anim : nullptr;
    if (!record || !record->interpolated || !record->model)
        return;
    record->frameStamp = frameCounter;
    float rate = 1.0f;
    // The first two advances after a start are never thinned, so a new animation's pose is not
    // held back by distance.
    if (record->advanceCount > 1) {
        // Mixing in the id spreads the work over the frames: under mask 3 an object with id 5
        // advances on frames 1, 5 and 9, one with id 6 on frames 2, 6 and 10.
        const std::uint32_t key = object->id ^ frameCounter;
        if (!object->visible || !object->notOccluded) {
            if (key & hiddenMask)
                return;
            rate = hiddenRate;
        } else if (!car || !carFullRateAnimationHook || !carFullRateAnimationHook(car)) {
            const float nearDistance = nearRadii * object->boundingRadius;
            const float farDistance = farOverNear * nearDistance;
            if (object->cameraDistance > farDistance) {
                if (key & 3)
                    return;
                rate = 4.0f;
            } else if (object->cameraDistance > nearDistance) {
                if (key & 1)
                    return;
                rate = 2.0f;
            }
        }
    }
    // Hidden looping animations stand still; play-once ones run to their end.
    if (!object->visible && !(currentFlags(record) & objAnimPlayOnce))
        return;
    // The skipped frames are made up here: frame time 0.02 at speed 1, factor 1 and rate 4 adds
    // 0.08. A finished animation gets no more time, but its held pose is still copied and its
    // matrices updated.
    if (!record->finished && record->interpolated->interpolator)
        animInterpAddTime(record->interpolated->interpolator,
                          frameTime * record->speed * animationRateFactor * rate);
    copyIntoModel(record);
    hanimUpdateMatrices(record->model);
    ++record->advanceCount;
}

void objectAnimRelease(GenObject* object)
{
    ObjectAnim* record = object ? object->anim : nullptr;
    if (!record)
        return;
    if (record->interpolated)
        hanimHierarchyDestroy(record->interpolated);
    if (record->blend)
        animDestroy(record->blend);
    if (record->secondCopy)
        hanimHierarchyDestroy(record->secondCopy);
    if (record->model && object->atomic && skinAtomicGetData(object->atomic) == record->model)
        skinAtomicSetData(object->atomic, nullptr);
    // The model hierarchy belongs to the cloned frames and goes with them.
    if (record->frameCopy)
        frameDestroyHierarchy(record->frameCopy);
    // With these pointers null a second release finds nothing to destroy. The record itself and
    // the definition's animation table are left standing.
    record->interpolated = nullptr;
    record->blend = nullptr;
    record->secondCopy = nullptr;
    record->model = nullptr;
    record->frameCopy = nullptr;
}

void objectAnimDetach(ObjectAnim* record, TransformFrame* handle)
{
    if (!record || !record->model || !handle)
        return;
    const std::int32_t index = hanimHierarchyFindNodeIndex(record->model, hanimFrameGetNodeId(handle));
    if (index >= 0)
        hanimClearNodeFrame(record->model, index);
}
