/*
 * Runs material callbacks over the level world, its clumps and the object pool, and fills an
 * object definition's model list from numbered files. Filtering goes from world to clump to atomic
 * to geometry to material; stripping goes straight to the geometry of pooled objects. The world
 * passes do nothing while no level world is set.
 */
#include "objects/world_models.h"

#include "kit/engine/engine_util.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"

namespace {

Material* materialApplyTextureFilterMipmapped(Material* material, void* data)
{
    // Relies on the filter modes being ordered, with the mipmapped ones from
    // textureFilterMipNearest upwards.
    if (material && material->texture && textureGetFilterMode(material->texture) >= textureFilterMipNearest)
        materialApplyTextureFilter(material, data);
    return material;
}

Atomic* atomicApplyTextureFilter(Atomic* atomic, void*)
{
    if (atomic->geometry)
        geometryVisitMaterials(atomic->geometry, materialApplyTextureFilter, nullptr);
    return atomic;
}

Clump* clumpApplyTextureFilter(Clump* clump, void*)
{
    clumpVisitAtomics(clump, atomicApplyTextureFilter, nullptr);
    return clump;
}

Material* materialStripLarge(Material* material, void*)
{
    Texture* texture = material ? material->texture : nullptr;
    if (texture && texture->raster && textureIsLarge(texture->raster->width, texture->raster->height,
                                                     texture->raster->depth)) {
        // The material's own reference goes with it, so the texture is freed
        // once nothing else holds it.
        material->texture = nullptr;
        // The pointer is cleared first, so a material reached again through shared geometry has no
        // texture left and cannot drop a second reference.
        textureRelease(texture);
    }
    return material;
}

}  // namespace

Clump* modelLoadDffSequence(ObjDef* definition)
{
    if (!definition)
        return nullptr;
    Clump* models[modelSequenceLimit] = {};
    const std::int32_t loaded = modelSequenceLoad(definition->path, models);
    // A negative count falls back to a single load, which leaves the definition's model list and
    // count untouched; so does zero, which returns null.
    if (loaded < 0)
        return modelLoadDff(definition->path);
    if (loaded == 0)
        return nullptr;
    // Copies the unused slots too: with three models loaded, the slots from 3 on become null
    // instead of keeping old pointers.
    for (std::int32_t i = 0; i < modelSequenceLimit; ++i)
        definition->models[i] = models[i];
    definition->modelCount = loaded;
    return models[0];
}

void worldApplyTextureFilter()
{
    if (!levelWorld)
        return;
    worldVisitMaterials(levelWorld, materialApplyTextureFilter, nullptr);
    worldVisitClumps(levelWorld, clumpApplyTextureFilter, nullptr);
}

void worldApplyTextureFilterMipmapped()
{
    if (!levelWorld)
        return;
    worldVisitMaterials(levelWorld, materialApplyTextureFilterMipmapped, nullptr);
    worldVisitClumps(levelWorld, clumpApplyTextureFilter, nullptr);
}

void texturesStripLarge()
{
    for (GenObject& object : objectPool) {
        // Pool entries with a zero state list are skipped, as are objects without an atomic.
        if (object.stateList != 0 && object.atomic && object.atomic->geometry)
            geometryVisitMaterials(object.atomic->geometry, materialStripLarge, nullptr);
    }
    if (levelWorld)
        worldVisitMaterials(levelWorld, materialStripLarge, nullptr);
}
