/*
 * Gives script objects their look and behaviour, by set-up names that definitions carry and by
 * keywords in an object's properties. A set-up routine is called with a phase and an index: phase
 * 1 picks the object's update code, draw routine and render list, and phase 2, where a name uses
 * it, does further work such as grounding the object and making its shadow. Keyword handlers find
 * their object through the index in the line's state. Both work on the same per-object words
 * (blend amount, halo word, fade distance), so the later writer wins. The recentring helpers
 * change model vertices and must run before anything that reads the object's box.
 */
#include "objects/script/object_setup.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "objects/script/camera_objects.h"
#include "kit/state/camera_words.h"
#include "kit/engine/engine_util.h"
#include "kit/common/random_pool.h"
#include "objects/push_hooks.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/string_funcs.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "objects/fx/fx.h"
#include "objects/fx/ground_probes.h"
#include "objects/object_anim.h"
#include "objects/objects.h"
#include "objects/script/level_commands.h"
#include "objects/script/object_defs.h"
#include "objects/script/script_objects.h"
#include "objects/script/script_tables.h"

GenObject* renderHeldObject;

namespace {

constexpr float fadeRadiusFactor = 27.0f;
constexpr float farFloorFadeStart = 5000.0f;
constexpr std::int32_t farFloorAlpha = 170;
constexpr std::int32_t shadowAlpha = 170;
constexpr float groundLift = 0.005f;
constexpr float groundProbeHeight = 1.0f;
constexpr std::int32_t shadowStateList = 6;
constexpr std::int32_t pushableStateList = 22;
constexpr std::int32_t companionStateList = 5;
constexpr std::int32_t companionUpdatedListLimit = 40;
constexpr std::int32_t rendermeSequence = 200;

// Null if the object, its atomic or the geometry is missing, so callers need one test.
Geometry* modelGeometry(GenObject* object)
{
    return object && object->atomic ? object->atomic->geometry : nullptr;
}

// The box of the model and the radii the pool keeps with it.
void recomputeBounds(GenObject* object)
{
    BoundingBox box{};
    // Without a box the old bounds stay as they were.
    if (!object->atomic || !geometryComputeBounds(object->atomic, &box))
        return;
    object->box = box;
    // The radius is measured from the model's origin, not from the box's centre: corners (1, 2, 2)
    // and (-3, 0, -4) have lengths 3 and 5, giving 5.
    const float upper = vectorLength(&box.max);
    const float lower = vectorLength(&box.min);
    object->boundingRadius = upper > lower ? upper : lower;
    object->radius = object->boundingRadius;
    object->footprint = box.max.x > box.max.z ? box.max.x : box.max.z;
}

// Every far name starts here.
void farObject(GenObject* object)
{
    // Sets the common defaults; the floor and shadowed names call this first and then overwrite
    // what differs, so it must stay their first step.
    object->update = slidingObjectCode;
    object->words21[0].p = nullptr;
    object->drawRoutine = distanceFadeDraw;
    objectSetVelocity(object, Vector3{0.0f, 0.0f, 0.0f});
    objectSetRenderList(object, renderListBlend);
    objectBlendAmount(object) = 255;
    objectHaloWord(object) = 255;
    // A radius of 2 starts the fade at 54. The radius is read now; recentring afterwards changes
    // the radius but not this distance.
    objectFadeStartDistance(object) = object->radius * fadeRadiusFactor;
    object->notOccluded = 0;
}

// Stands the object on the ground; the ground height.
float groundObject(GenObject* object)
{
    // The probe starts at a fixed height above the object's x and z, so the height the object was
    // placed at has no effect.
    const Vector3 probe{object->position.x, groundProbeHeight, object->position.z};
    const float ground = groundHeightAtFar(&probe);
    // Puts the model's lowest point just above the ground: ground 0.2 and a box bottom of -0.5
    // give a height of 0.705, with the bottom at 0.205. This takes the box bottom to be at or
    // below the origin, which recentring ensures, as the average of the vertices lies inside the
    // box.
    object->position.y = ground + groundLift + std::fabs(object->box.min.y);
    objectBuildFrame(object);
    return ground;
}

void keepStartPose(GenObject* object)
{
    // The position is kept even when there is no frame to take a matrix from.
    objectSetStartPosition(object, object->position);
    if (!object->frame)
        return;
    auto* matrix = static_cast<Matrix*>(std::malloc(sizeof(Matrix)));
    if (!matrix)
        return;
    *matrix = object->frame->localMatrix;
    // The object owns this buffer; the old one is freed so that a repeated call does not leak it.
    std::free(object->ownedBuffers[objectStartMatrixBuffer]);
    object->ownedBuffers[objectStartMatrixBuffer] = matrix;
}

// Phase 2 of the shadowed far names: grounded, with a shadow object.
void shadowedFarObject(GenObject* object, const char* shadowName, bool zorvel)
{
    // The flag belongs to the geometry, so whatever else draws the same geometry gets it too.
    if (Geometry* geometry = modelGeometry(object))
        geometry->formatFlags |= geometryModulateColour;
    // The ground height is kept for the shadow, which lies on the ground while the object's own
    // origin is higher.
    const float ground = groundObject(object);
    if (zorvel) {
        objectSetStateList(object, pushableStateList);
        if (objectBuildPointBodyHook)
            objectBuildPointBodyHook(object, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        object->update = pushableResetHook;
        objectSetResetRoutine(object, pushableResetHook);
        // Comes after the grounding, so the kept pose is the standing one.
        keepStartPose(object);
    }
    // The shadow is made with the index of the name, but its kind comes from the end of the alias
    // chain, since the name may be an alias. When no model can be had the object stays grounded
    // and simply has no shadow.
    const std::int32_t definition = objDefFindResolved(shadowName);
    const ObjDef* def = objDefGet(objDefResolveAlias(definition));
    if (!def)
        return;
    const Vector3 at{object->position.x, ground + groundLift, object->position.z};
    GenObject* shadow = objectCreateNamed(&at, definition, def->kind, nullptr, "object_setup.cpp");
    if (!shadow)
        return;
    objectSetStateList(shadow, shadowStateList);
    objectSetRenderList(shadow, renderListFarFloor);
    // Each object points to the other: the shadow to its owner here, the owner to its shadow in
    // the next call.
    objectSetLinkedObject(shadow, object);
    objectSetShadowObject(object, shadow);
    shadow->rotation[0] = 180.0f;
    // Stretches the shadow to the object's half-width: 1.5 over 0.5 gives 3. The x ratio serves
    // for z too, and a flat 0 width falls back to 1 instead of dividing by it.
    const float r = shadow->box.max.x != 0.0f ? object->box.max.x / shadow->box.max.x : 1.0f;
    shadow->scale = Vector3{r, 1.0f, r};
    objectUpdateFrame(shadow);
    objectBlendAmount(shadow) = shadowAlpha;
    objectHaloWord(shadow) = shadowAlpha;
    objectSetAlpha(shadow, shadowAlpha);
    objectFadeStartDistance(shadow) = shadow->radius * fadeRadiusFactor;
    shadow->drawRoutine = distanceFadeDraw;
    shadow->update = nullptr;
}

// The set-up names. Unless said otherwise a name acts in phase 1 only and
// gives 1.

std::int32_t crowdControlSetup(std::int32_t, std::int32_t)
{
    // Nothing to do in any phase, but registering the name keeps define_objCmdExe from reporting
    // it as unknown.
    return 1;
}

std::int32_t cameraSetup(std::int32_t phase, std::int32_t index)
{
    GenObject* object = scriptObject(index);
    if (phase != 1 || !object)
        return 1;
    // The point's number is how far its definition lies after "camera01" in the name-sorted table.
    // With camera01, camera02 and camera03 defined, camera03 is point 2; without camera02 it would
    // be point 1. Any other name sorting between them shifts the numbers as well.
    const std::int32_t first = objDefFindByName("camera01");
    const std::int32_t point = first < 0 ? -1 : object->definition - first;
    if (point >= 0 && point < tracksidePointLimit) {
        tracksidePoints[point] = object->position;
        // Objects may come in any order, so the count is the highest point seen plus 1, not the
        // number of objects.
        if (tracksidePointCount < point + 1)
            tracksidePointCount = point + 1;
    } else {
        scriptReport("camera point %d outside 0 to %d (the definitions from \"camera01\" on)", point,
                     tracksidePointLimit - 1);
    }
    // The object serves to mark a place and goes away even when its number was rejected.
    objectDestroy(object);
    return 1;
}

std::int32_t farobjSetup(std::int32_t phase, std::int32_t index)
{
    if (GenObject* object = scriptObject(index); object && phase == 1)
        farObject(object);
    return 1;
}

std::int32_t farfloorobjSetup(std::int32_t phase, std::int32_t index)
{
    GenObject* object = scriptObject(index);
    if (phase != 1 || !object)
        return 1;
    farObject(object);
    Vector3 offset{};
    // Must come before the grounding, which reads the box that recentring recomputes.
    objectRecentreOnVertexAverage(object, &offset);
    groundObject(object);
    objectBlendAmount(object) = farFloorAlpha;
    objectHaloWord(object) = farFloorAlpha;
    objectSetAlpha(object, farFloorAlpha);
    objectSetRenderList(object, renderListFarFloor);
    object->drawRoutine = distanceFadeDraw;
    // Replaces the distance that farObject worked out from the radius with a fixed one.
    objectFadeStartDistance(object) = farFloorFadeStart;
    object->update = nullptr;
    return 1;
}

// Serves three names. Phase 1 sets the defaults and recentres; phase 2 grounds the object and adds
// the shadow. With Push set, the pushable part follows the shared part because it overrides the
// state list, draw routine and render list.
template <bool Zorvel, bool Push>
std::int32_t shadowedFarSetup(std::int32_t phase, std::int32_t index)
{
    GenObject* object = scriptObject(index);
    if (!object)
        return 1;
    if (phase == 1) {
        farObject(object);
        Vector3 offset{};
        objectRecentreOnVertexAverage(object, &offset);
    } else if (phase == 2) {
        shadowedFarObject(object, Zorvel ? "zorvel_shadow" : "generic_shadow", Zorvel);
        if (Push) {
            objectSetStateList(object, pushableStateList);
            if (objectBuildPointBodyHook)
                objectBuildPointBodyHook(object, 0.0f, 0.7f, 0.05f, 0.0f, 0.0f);
            object->update = pushableResetHook;
            objectSetResetRoutine(object, pushableResetHook);
            // Undoes the distance fade set in phase 1: the object itself is drawn in the world
            // list without it, while its shadow keeps fading.
            object->drawRoutine = nullptr;
            objectSetRenderList(object, objectRenderWorld);
            keepStartPose(object);
        }
    }
    return 1;
}

// The list is a template argument because a set-up routine receives nothing but phase and index;
// each list gets its own function to register.
template <std::int32_t List>
std::int32_t renderListSetup(std::int32_t phase, std::int32_t index)
{
    if (GenObject* object = scriptObject(index); object && phase == 1)
        objectSetRenderList(object, List);
    return 1;
}

std::int32_t facecamSetup(std::int32_t phase, std::int32_t index)
{
    GenObject* object = scriptObject(index);
    if (phase != 1 || !object)
        return 1;
    // One of two outcomes, chosen once in phase 1: with the flag set the object is removed,
    // otherwise it turns to the camera from then on. Changing the flag later does not alter
    // objects already set up.
    if (cameraModeFlag)
        objectDestroy(object);
    else
        object->update = faceCameraCode;
    return 1;
}

std::int32_t lightHaloSetup(std::int32_t phase, std::int32_t index)
{
    GenObject* object = scriptObject(index);
    if (!object)
        return phase == 2 ? 0 : 1;
    if (phase == 1) {
        // Cleared here so that the choice in phase 2 depends on what is written to the word in
        // between; if nothing is, the grey form is made.
        objectHaloWord(object) = 0;
        return 1;
    }
    if (phase != 2)
        return 1;
    // Colours are (red, green, blue, alpha) packed as 0xAARRGGBB.
    const bool red = (objectHaloWord(object) & 1) != 0;
    if (!red)
        randomPoolInt();
    // Both have alpha 32. The first is red 80 with green and blue 20, the second 60 in all three.
    const std::uint32_t colour = red ? 0x20501414u : 0x203C3C3Cu;
    const std::int32_t slot = fxSlotAddTracked(fxGenericPool, &object->position, red ? 0.09f : 0.95f, &colour);
    // A negative slot means that none was given; the halo is then left out, but the object is
    // still destroyed below.
    if (slot >= 0 && fxGenericPool && fxGenericPool->slots) {
        ObjectSlot& s = fxGenericPool->slots[slot];
        s.effect[0].f = red ? 1.0f : 0.0f;
        s.effect[1].f = red ? 0.0f : 2.5f;
    }
    objectDestroy(object);
    return 0;
}

std::int32_t fogpatchSetup(std::int32_t phase, std::int32_t index)
{
    GenObject* object = scriptObject(index);
    if (phase != 1 || !object)
        return 1;
    object->update = fogBankProximity;
    // Overrides the radius taken from the model; the separate radius field keeps its value.
    object->boundingRadius = 1.1f;
    objectSetLinkedObject(object, nullptr);
    object->scale.x = 0.8f;
    object->scale.y = 0.0f;
    return 1;
}

std::int32_t floorDecalSetup(std::int32_t phase, std::int32_t index)
{
    GenObject* object = scriptObject(index);
    if (!object)
        return 1;
    if (phase == 1) {
        object->update = floorDecalCode;
        objectSetRenderList(object, renderListFloor);
    } else if (phase == 2) {
        levelLowerFloorToGround(&object->position);
    }
    return 1;
}

// Gives 0 in every phase. In phase 0 that value reaches scriptContinueFlag through
// objDefLoadModel.
std::int32_t destroyMeSetup(std::int32_t phase, std::int32_t index)
{
    if (phase == 1)
        objectDestroy(scriptObject(index));
    return 0;
}

std::int32_t alphaBlendSetup(std::int32_t phase, std::int32_t index)
{
    if (GenObject* object = scriptObject(index); object && phase == 1) {
        objectBlendAmount(object) = 40;
        objectSetRenderList(object, renderListBlend);
    }
    return 1;
}

// The object-property keywords.

std::int32_t obj_has_alphaCmdExe(ScriptLine* line, std::int32_t* state)
{
    // The last argument lets this keyword accept the mode "opacity"; a caller passing false has
    // that word treated as unknown.
    return objectHasAlphaLine(line, state, true);
}

std::int32_t rendermeCmdExe(ScriptLine*, std::int32_t* state)
{
    // The state holds the object's index; a negative one means that there is no object, and the
    // line is refused with 0.
    GenObject* object = *state >= 0 ? scriptObject(*state) : nullptr;
    if (!object)
        return 0;
    renderAndUpdateMeCreate(object, rendermeSequence);
    return 1;
}

std::int32_t rgbCmdExe(ScriptLine* line, std::int32_t* state)
{
    GenObject* object = *state >= 0 ? scriptObject(*state) : nullptr;
    if (!object || scriptArgsLeft(line) < 3)
        return 0;
    // Reads one argument for each tint byte. Values are cut to eight bits, not clamped: 300
    // becomes 44.
    for (std::uint8_t& byte : object->tint)
        byte = static_cast<std::uint8_t>(scriptArgInt(line));
    return 1;
}

}  // namespace

std::int32_t objectHasAlphaLine(ScriptLine* line, std::int32_t* state, bool opacity)
{
    GenObject* object = *state >= 0 ? scriptObject(*state) : nullptr;
    if (!object || scriptArgsLeft(line) < 2)
        return 0;
    // An object without a model has nothing to blend, yet the line counts as handled.
    if (!object->atomic)
        return 1;
    const std::int32_t amount = scriptArgInt(line);
    // The word is lower-cased in place, so the line's own text changes and a later reader sees it
    // in lower case.
    char* mode = const_cast<char*>(scriptArgNext(line));
    stringToLower(mode);
    std::int32_t list = -1;
    if (std::strcmp(mode, "add") == 0)
        list = renderListAdd;
    else if (std::strcmp(mode, "sub") == 0)
        list = renderListSub;
    else if (std::strcmp(mode, "blend") == 0)
        list = renderListBlend;
    else if (std::strcmp(mode, "nofog") == 0)
        list = renderListNoFog;
    else if (opacity && std::strcmp(mode, "opacity") == 0)
        list = renderListOpacity;
    // An unknown mode leaves the render list alone, but the amount is still stored.
    if (list >= 0)
        objectSetRenderList(object, list);
    objectBlendAmount(object) = amount;
    return 1;
}

std::int32_t obj_not_litCmdExe(ScriptLine* line, std::int32_t* state)
{
    GenObject* object = *state >= 0 ? scriptObject(*state) : nullptr;
    if (!object || scriptArgsLeft(line) != 0)
        return 0;
    objectSetUnlit(object);
    return 1;
}

// Makes a helper object, with no definition, that keeps animating an owner whose state list is not
// updated. The helper stores a link to the owner, the owner's id and the sequence to hold.
// Existing helpers are not looked for, so a second call for the same owner makes a second one.
void renderAndUpdateMeCreate(GenObject* object, std::int32_t sequence)
{
    if (!object)
        return;
    GenObject* companion =
        objectCreateNamed(&object->position, -1, objKindCode, renderAndUpdateMeCode, "renderAndUpdateMeCode");
    if (!companion)
        return;
    objectSetStateList(companion, companionStateList);
    objectSetLinkedObject(companion, object);
    // The link alone cannot show that the owner's place was given to another object; the id can.
    companionOwnerId(companion) = object->id;
    companionSequence(companion) = sequence;
    if (object->anim) {
        object->anim->current = sequence;
        objectAnimPlay(object, 0);
    }
}

void renderAndUpdateMeCode(GenObject* companion)
{
    GenObject* owner = objectLinkedObject(companion);
    // An owner that is updated again (or gone, or reused) needs no companion.
    if (!owner || owner->id != companionOwnerId(companion) || owner->stateList < companionUpdatedListLimit) {
        objectDestroy(companion);
        return;
    }
    // Puts the sequence back if something else changed it. Playing is started on a change only,
    // since starting it at each update would hold the animation at its beginning.
    if (owner->anim && owner->anim->current != companionSequence(companion)) {
        owner->anim->current = companionSequence(companion);
        objectAnimPlay(owner, 0);
    }
    objectSetRenderList(owner, renderListBlend);
    objectAnimAdvance(owner, nullptr);
    characterUpdateAttachPoints(owner);
}

// Moves the vertices so that their average lies at the origin, and the object the other way so
// that it appears to stay put. Vertices at x 0 and 4 average 2: the offset is -2, they become -2
// and 2, and with an unrotated frame the position's x grows by 2. The geometry itself is changed,
// so a second run finds an average near 0 and moves almost nothing.
bool objectRecentreOnVertexAverage(GenObject* object, Vector3* offset)
{
    *offset = Vector3{0.0f, 0.0f, 0.0f};
    Geometry* geometry = modelGeometry(object);
    if (!geometry || geometry->vertexCount < 1 || geometry->morphTargetCount < 1 || !geometry->morphTargets ||
        !geometry->morphTargets[0].positions)
        return false;
    const Vector3* positions = geometry->morphTargets[0].positions;
    Vector3 sum{0.0f, 0.0f, 0.0f};
    for (std::int32_t i = 0; i < geometry->vertexCount; ++i) {
        sum.x += positions[i].x;
        sum.y += positions[i].y;
        sum.z += positions[i].z;
    }
    // An average over vertices, not the box's middle: x values 0, 0, 0 and 4 give 1, where the box
    // centre is 2.
    const float n = static_cast<float>(geometry->vertexCount);
    *offset = Vector3{-sum.x / n, -sum.y / n, -sum.z / n};
    Matrix translation{};
    translation.right.x = translation.up.y = translation.at.z = 1.0f;
    matrixTranslate(&translation, offset, matrixCombineReplace);
    // On failure the position and bounds are untouched, though the offset already holds the
    // computed value; callers should go by the result.
    if (!geometryTransform(geometry, &translation))
        return false;
    if (TransformFrame* frame = atomicGetFrame(object->atomic)) {
        Matrix inverse{};
        matrixInvert(&inverse, &frame->localMatrix);
        Vector3 moved{};
        vectorTransformVector(&moved, offset, &inverse);
        object->position.x -= moved.x;
        object->position.y -= moved.y;
        object->position.z -= moved.z;
        frameTranslate(frame, &object->position, matrixCombineReplace);
    }
    // The box and radii still describe the old vertices until this runs, and groundObject relies
    // on them.
    recomputeBounds(object);
    return true;
}

// The centre in the model's own space, without the object's position. A zero result can mean
// either a centred model or no box at all.
Vector3 objectBoundsCentre(GenObject* object)
{
    BoundingBox box{};
    if (!object || !object->atomic || !geometryComputeBounds(object->atomic, &box))
        return Vector3{0.0f, 0.0f, 0.0f};
    return Vector3{(box.max.x + box.min.x) * 0.5f, (box.max.y + box.min.y) * 0.5f, (box.max.z + box.min.z) * 0.5f};
}

// Shifts the vertices by the box centre but leaves the object's position alone, so the model
// appears to move; the returned centre lets the caller make up for it. A box from 2 to 6 in x has
// centre 4 and ends up from -2 to 2.
Vector3 objectCentreOnBounds(GenObject* object)
{
    const Vector3 centre = objectBoundsCentre(object);
    Geometry* geometry = modelGeometry(object);
    // The centre is returned here as well, although no vertex has moved, so the result does not
    // tell whether the shift took place.
    if (!geometry || geometry->morphTargetCount < 1 || !geometry->morphTargets ||
        !geometry->morphTargets[0].positions || !geometryBeginEdit(geometry, geometryLockAll))
        return centre;
    Vector3* positions = geometry->morphTargets[0].positions;
    for (std::int32_t i = 0; i < geometry->vertexCount; ++i) {
        positions[i].x -= centre.x;
        positions[i].y -= centre.y;
        positions[i].z -= centre.z;
    }
    geometryEndEdit(geometry);
    atomicUpdateMorphBoundingSphere(object->atomic);
    // The spheres were measured on the old vertices. The morph target's is recomputed first
    // because the atomic's is then copied from it.
    morphTargetComputeBoundingSphere(&geometry->morphTargets[0], &geometry->morphTargets[0].sphere);
    object->atomic->localSphere = geometry->morphTargets[0].sphere;
    recomputeBounds(object);
    return centre;
}

void renderHeldObjectClearDraw()
{
    // Only the draw routine is dropped; the object stays held.
    if (renderHeldObject)
        renderHeldObject->drawRoutine = nullptr;
}

void objectPropertiesRegister()
{
    scriptRegisterCommand("obj_not_lit:", nullptr, obj_not_litCmdExe, "obj_not_litCmdExe");
    scriptRegisterCommand("obj_has_alpha:", nullptr, obj_has_alphaCmdExe, "obj_has_alphaCmdExe");
    scriptRegisterCommand("renderme:", nullptr, rendermeCmdExe, "rendermeCmdExe");
    scriptRegisterCommand("rgb:", nullptr, rgbCmdExe, "rgbCmdExe");
}

// Connects the names that definitions give to the routines above; one template serves several
// names with different arguments. The result is that of the last registration alone, so an earlier
// one that fails does not show in it.
std::int32_t gameSetupNamesRegister()
{
    scriptRegisterSetupAs("crowd_control", crowdControlSetup);
    scriptRegisterSetupAs("Camera", cameraSetup);
    scriptRegisterSetupAs("farobj", farobjSetup);
    scriptRegisterSetupAs("farfloorobj", farfloorobjSetup);
    scriptRegisterSetupAs("farobjzorvel", shadowedFarSetup<true, false>);
    scriptRegisterSetupAs("farobjwithshadow", shadowedFarSetup<false, false>);
    scriptRegisterSetupAs("farobjwithshadowpush", shadowedFarSetup<false, true>);
    scriptRegisterSetupAs("crowd", renderListSetup<renderListBlend>);
    scriptRegisterSetupAs("facecam", facecamSetup);
    scriptRegisterSetupAs("lightHalo", lightHaloSetup);
    scriptRegisterSetupAs("fogpatch", fogpatchSetup);
    scriptRegisterSetupAs("floorDecal", floorDecalSetup);
    scriptRegisterSetupAs("destroyMe", destroyMeSetup);
    scriptRegisterSetupAs("noDirectLight", renderListSetup<renderListFloor>);
    return scriptRegisterSetupAs("alphaBlend", alphaBlendSetup);
}
