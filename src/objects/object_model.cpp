/*
 * Builds the drawable and collision models of pool objects from their definitions, takes them
 * apart again, and edits the materials of a built model. The definition's clump serves as a
 * template: its first body atomic is cloned, hung on a frame and attached to a world.
 * objectBuildModel has to come before objectAttachSecondAtomic, which shares the frame it makes;
 * objectReleaseModels undoes the attachments. The colour, filter and effect setters work on the
 * geometry's materials, so a change shows on whatever else shares them.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/state/camera_words.h"
#include "kit/engine/engine_util.h"
#include "engine/anim/anim.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/im3d.h"
#include "engine/core/primitive.h"
#include "engine/core/texture.h"
#include "engine/plugins/matfx.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "objects/level.h"
#include "objects/object_anim.h"
#include "objects/object_internal.h"
#include "objects/objdef.h"
#include "objects/objects.h"

namespace {

constexpr std::uint8_t atomicFlagsCollisionOnly = 0x01;
constexpr std::uint32_t envMapEffect = 2;
constexpr std::uint32_t noEffect = 0;
constexpr std::int32_t debugSegmentLimit = 256;

// Two-vertex geometries mark points of a model; they are never its body.
Atomic* firstBodyAtomic(Clump* clump)
{
    struct Search {
        static Atomic* visit(Atomic* atomic, void* data)
        {
            // Returning the atomic continues the visit, null ends it. Of atomics with 2, 2 and 300
            // vertices the third is found; a clump of markers alone yields null, and the builders
            // then make nothing.
            if (atomic->geometry && atomic->geometry->vertexCount == 2)
                return atomic;
            *static_cast<Atomic**>(data) = atomic;
            return nullptr;
        }
    };
    Atomic* found = nullptr;
    if (clump)
        clumpVisitAtomics(clump, Search::visit, &found);
    return found;
}

void detachFromWorld(Atomic* atomic)
{
    if (SceneWorld* world = atomicGetWorld(atomic))
        worldDetachAtomic(world, atomic);
}

void detachFromFrame(Atomic* atomic)
{
    if (atomicGetFrame(atomic))
        objectSetParentFrame(&atomic->object, nullptr);
}

float cornerLength(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Geometry* modelGeometry(GenObject* object)
{
    return object && object->atomic ? object->atomic->geometry : nullptr;
}

template <typename Apply>
void eachMaterial(Geometry* geometry, Apply apply)
{
    if (!geometry)
        return;
    for (std::int32_t i = 0; i < geometry->materials.count; ++i) {
        if (Material* material = geometry->materials.materials[i])
            apply(material);
    }
}

// Replaces only the filter bits; the addressing bits in the same word stay as they were.
void setTextureFilter(Texture* texture, std::uint32_t mode)
{
    if (texture)
        texture->filterAddressing = (texture->filterAddressing & ~textureFilterMask) | (mode & textureFilterMask);
}

}  // namespace

// objectAnimSetup copies the table pointer into animation records, so no record may use its table
// after this call. Entries flagged as shared outlive the table.
void objDefReleaseAnimTable(ObjDef* definition)
{
    if (!definition || !definition->animTable)
        return;
    ObjAnimTable* table = definition->animTable;
    for (std::int32_t i = 0; i < objAnimTableEntries; ++i) {
        if (table->animations[i] && !(table->flags[i] & objAnimShared))
            animDestroy(table->animations[i]);
    }
    std::free(table);
    definition->animTable = nullptr;
}

// The early returns leave the object untouched, and a clone whose frame can't be made is
// destroyed. With animate, object->definition must already be set, since objectAnimSetup finds the
// table through it.
void objectBuildModel(GenObject* object, ObjDef* definition, bool animate)
{
    if (!definition || !definition->model)
        return;
    Atomic* source = firstBodyAtomic(definition->model);
    Atomic* atomic = source ? atomicClone(source) : nullptr;
    if (!atomic)
        return;
    TransformFrame* frame = frameCreate();
    if (!frame) {
        atomicDestroy(atomic);
        return;
    }
    atomicAttachToFrame(atomic, frame);
    frameTranslate(frame, &object->position, matrixCombineReplace);
    object->clump = definition->model;
    object->atomic = atomic;
    object->frame = frame;

    object->box = definition->box;
    // Measured from the object's origin to the farther of the two corners: max (3, 4, 0) and min
    // (-1, 0, 0) give 5 and 1, so the radius is 5.
    object->boundingRadius = std::max(cornerLength(object->box.max), cornerLength(object->box.min));
    object->radius = object->boundingRadius;
    object->footprint = std::max(object->box.max.x, object->box.max.z);

    atomic->object.flags = 0;
    objectSetRenderList(object, objectRenderModel);
    objectSetRenderList(object, objectRenderWorld);
    if (!worldAttachSuppressed && levelWorld)
        worldAttachAtomic(levelWorld, atomic);

    // Comes last because objectAnimSetup reads the clump, the atomic and its geometry from the
    // object. If the allocation fails, the model stays without animation.
    if (animate) {
        object->anim = static_cast<ObjectAnim*>(std::calloc(1, sizeof(ObjectAnim)));
        if (object->anim)
            objectAnimSetup(object);
    }
}

void objectAttachSecondAtomic(GenObject* object, ObjDef* definition)
{
    // Cleared without a destroy, so an earlier companion has to be released beforehand.
    object->secondAtomic = nullptr;
    if (!definition || !definition->secondModel || !object->frame)
        return;
    Atomic* source = firstBodyAtomic(definition->secondModel);
    Atomic* atomic = source ? atomicClone(source) : nullptr;
    if (!atomic)
        return;
    atomic->object.flags = atomicFlagsCollisionOnly;
    // On the object's own frame the companion moves with it; release therefore detaches it and
    // leaves the frame alone.
    atomicAttachToFrame(atomic, object->frame);
    if (collisionWorld && !worldAttachSuppressed)
        worldAttachAtomic(collisionWorld, atomic);
    object->secondAtomic = atomic;
}

// The part stands on a frame of its own that starts at the object's position and is not made a
// child of the object's frame.
void objectAttachParts(GenObject* object, ObjDef* definition)
{
    if (!definition || !definition->partModel)
        return;
    Atomic* part = objectAttachModel(definition->partModel, object);
    if (!part)
        return;
    atomicAttachToLevelWorld(levelWorld, part);
    part->object.flags = 0;
    object->partAtomic = part;
    // Only one part copy is ever made, whatever the definition counts.
    object->partCount = 1;
    object->partWord = 0;
}

void objectReleaseModels(GenObject* object)
{
    // When both pointers name the same atomic, the next block destroys it; doing so here as well
    // would free it twice.
    if (Atomic* second = object->secondAtomic; second && second != object->atomic) {
        detachFromWorld(second);
        detachFromFrame(second);
        atomicDestroy(second);
    }
    object->secondAtomic = nullptr;

    // The reference count has to be read before atomicDestroy gives up this atomic's share of the
    // geometry.
    if (Atomic* atomic = object->atomic) {
        // The last user of the model's geometry takes the definition's
        // animations with it.
        if (atomic->geometry && atomic->geometry->refCount == 1 && object->definition >= 0)
            objDefReleaseAnimTable(objDefGet(objDefResolveAlias(object->definition)));
        detachFromWorld(atomic);
        // The saved texture goes back while the atomic and its geometry still exist.
        if (object->restoreLocation && object->texture)
            *object->restoreLocation = object->texture;
        detachFromFrame(atomic);
        atomicDestroy(atomic);
        object->atomic = nullptr;
    }

    if (Atomic* part = object->partAtomic) {
        detachFromWorld(part);
        // objectAttachModel made this frame for the part alone, so it goes with the part, whereas
        // object->frame is not destroyed here.
        if (TransformFrame* frame = atomicGetFrame(part))
            frameDestroy(frame);
        atomicDestroy(part);
        object->partAtomic = nullptr;
    }
}

// Leaves the object unchanged and takes only its position. The caller owns the returned atomic
// with its frame, and has to attach it to a world and store it.
Atomic* objectAttachModel(Clump* clump, GenObject* object)
{
    if (!object)
        return nullptr;
    Atomic* source = firstBodyAtomic(clump);
    Atomic* atomic = source ? atomicClone(source) : nullptr;
    if (!atomic)
        return nullptr;
    TransformFrame* frame = frameCreate();
    if (!frame) {
        atomicDestroy(atomic);
        return nullptr;
    }
    frameTranslate(frame, &object->position, matrixCombineReplace);
    atomicAttachToFrame(atomic, frame);
    return atomic;
}

void objectSetColourRGBA(GenObject* object, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    Geometry* geometry = modelGeometry(object);
    if (!geometry)
        return;
    // Material colours count only while the geometry is flagged to modulate by them.
    geometry->formatFlags |= geometryModulateColour;
    eachMaterial(geometry, [&](Material* m) { m->colour = ColourRGBA{r, g, b, a}; });
}

void objectSetColourRGB(GenObject* object, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    Geometry* geometry = modelGeometry(object);
    if (!geometry)
        return;
    geometry->formatFlags |= geometryModulateColour;
    // Alpha keeps its value here; objectSetAlpha in turn leaves red, green and blue.
    eachMaterial(geometry, [&](Material* m) {
        m->colour.red = r;
        m->colour.green = g;
        m->colour.blue = b;
    });
}

void objectSetAlpha(GenObject* object, std::uint8_t a)
{
    Geometry* geometry = modelGeometry(object);
    if (!geometry)
        return;
    geometry->formatFlags |= geometryModulateColour;
    eachMaterial(geometry, [&](Material* m) { m->colour.alpha = a; });
}

void objectSetPrelitColour(GenObject* object, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    Geometry* geometry = modelGeometry(object);
    if (!geometry || !geometryBeginEdit(geometry, geometryLockPrelit))
        return;
    // A geometry without prelit colours skips the fill but still has to end the edit begun above.
    if (geometry->prelit) {
        for (std::int32_t i = 0; i < geometry->vertexCount; ++i)
            geometry->prelit[i] = ColourRGBA{r, g, b, a};
    }
    geometryEndEdit(geometry);
}

void objectSetUnlit(GenObject* object)
{
    if (Geometry* geometry = modelGeometry(object))
        geometry->formatFlags &= ~geometryLit;
}

// Picks the materials whose texture name contains the text, case included. A coefficient of 0
// switches the effect off for them; a null texture with a nonzero coefficient switches it on and
// sets no map, frame or coefficient. With a null text no material matches, yet the atomic is
// enabled and the texture's filter set.
void modelApplyEnvMap(Atomic* atomic, Texture* texture, float coefficient, const char* text)
{
    if (!atomic || !atomic->geometry)
        return;
    matFxEnableAtomic(atomic);
    setTextureFilter(texture, textureFilterLinear);
    TransformFrame* cameraFrame = mainCamera ? cameraGetFrame(mainCamera) : nullptr;
    eachMaterial(atomic->geometry, [&](Material* m) {
        if (!m->texture || !text || !std::strstr(m->texture->name, text))
            return;
        const bool shine = coefficient != 0.0f;
        matFxSetMaterialEffect(m, shine ? envMapEffect : noEffect);
        // A material without the effect has no map to set.
        if (!texture || !shine)
            return;
        matFxSetEnvMapTexture(m, texture);
        matFxSetEnvMapFrame(m, cameraFrame);
        matFxSetEnvMapCoefficient(m, coefficient);
    });
}

void modelSetTextureFilter(Atomic* atomic, std::uint8_t mode)
{
    if (!atomic || !atomic->geometry)
        return;
    matFxEnableAtomic(atomic);
    eachMaterial(atomic->geometry, [&](Material* m) { setTextureFilter(m->texture, mode); });
}

void objectDebugDrawBounds(GenObject* object, std::int32_t centreSource, std::uint32_t colour,
                           std::int32_t segments)
{
    if (!object || segments < 1)
        return;
    segments = std::min(segments, debugSegmentLimit);
    Vector3 centre = object->position;
    float radius = object->boundingRadius;
    // Source 1 on an object without an atomic falls back on the position and bounding radius.
    if (centreSource == 1 && object->atomic) {
        const BoundingSphere* sphere = atomicGetWorldBoundingSphere(object->atomic);
        centre = sphere->centre;
        radius = sphere->radius;
    }
    // One point more than there are segments closes the ring: 4 segments give 0, 90, 180, 270 and
    // 360 degrees, the last on top of the first.
    std::vector<Im3dVertex> points(static_cast<std::size_t>(segments) + 1);
    for (std::int32_t i = 0; i <= segments; ++i) {
        const float angle = 6.2831855f * static_cast<float>(i) / static_cast<float>(segments);
        Im3dVertex& v = points[static_cast<std::size_t>(i)];
        v = Im3dVertex{};
        v.x = centre.x + radius * std::cos(angle);
        v.y = centre.y;
        v.z = centre.z + radius * std::sin(angle);
        v.colour = colour;
    }
    if (im3dPrepareVertices(points.data(), static_cast<std::uint32_t>(points.size()), nullptr, 0)) {
        im3dDrawPrimitive(primitivePolyLine);
        im3dReleaseVertices();
    }
}
