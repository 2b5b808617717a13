/*
 * Finds, whitens and retextures materials inside a model by visiting the atomics of its clump.
 * Each pass hands a small struct on the stack to its visitor through the void pointer. The search
 * yields materials by texture name and the whitening then picks triangles by those same pointers,
 * so the search has to run while the materials still carry their named textures.
 */
#include "car/start/track_models.h"

#include <strings.h>

#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"

namespace {

struct Search {
    const char* const* names;
    std::int32_t count;
    Material** out;
    std::int32_t* atomicIndex;
    std::int32_t atomic;
};

Atomic* searchAtomic(Atomic* atomic, void* data)
{
    Search& search = *static_cast<Search*>(data);
    const Geometry* geometry = atomic->geometry;
    if (geometry) {
        for (std::int32_t m = 0; m < geometry->materials.count; ++m) {
            Material* material = geometry->materials.materials[m];
            if (!material || !material->texture)
                continue;
            for (std::int32_t i = 0; i < search.count; ++i) {
                // An entry already filled is skipped, which keeps the first match in visiting
                // order. The loop runs on after a hit, so a name listed twice gets the same
                // material in both entries.
                if (!search.out[i] && search.names[i] && strcasecmp(material->texture->name, search.names[i]) == 0) {
                    search.out[i] = material;
                    if (search.atomicIndex)
                        search.atomicIndex[i] = search.atomic;
                }
            }
        }
    }
    // Atomics without geometry count too, so the index is the position in the walk.
    ++search.atomic;
    return atomic;
}

struct Whiten {
    Material* const* materials;
    std::int32_t count;
};

Atomic* whitenAtomic(Atomic* atomic, void* data)
{
    const Whiten& whiten = *static_cast<Whiten*>(data);
    Geometry* geometry = atomic->geometry;
    if (!geometry || !geometry->prelit || !geometry->triangles)
        return atomic;
    for (std::int32_t t = 0; t < geometry->triangleCount; ++t) {
        const GeometryTriangle& triangle = geometry->triangles[t];
        const Material* material = materialListGetMaterial(&geometry->materials, triangle.material);
        bool lamp = false;
        // Compares pointers; a null material never matches, so null entries left by a failed
        // search whiten nothing.
        for (std::int32_t i = 0; i < whiten.count && !lamp; ++i)
            lamp = material && whiten.materials[i] == material;
        if (!lamp)
            continue;
        // Prelit colours belong to vertices, so a neighbouring triangle that shares one is
        // whitened there as well.
        for (std::uint16_t v : triangle.vertex) {
            if (v < geometry->vertexCount)
                geometry->prelit[v] = ColourRGBA{255, 255, 255, 255};
        }
    }
    return atomic;
}

}  // namespace

std::int32_t trackModelFindMaterials(Clump* clump, const char* const* names, std::int32_t count, Material** out,
                                     std::int32_t* atomicIndex)
{
    for (std::int32_t i = 0; i < count; ++i) {
        out[i] = nullptr;
        if (atomicIndex)
            atomicIndex[i] = -1;
    }
    if (!clump)
        return 0;
    Search search{names, count, out, atomicIndex, 0};
    clumpVisitAtomics(clump, searchAtomic, &search);
    std::int32_t found = 0;
    for (std::int32_t i = 0; i < count; ++i)
        found += out[i] != nullptr;
    return found;
}

void trackModelWhitenMaterials(Clump* clump, Material* const* materials, std::int32_t count)
{
    if (!clump)
        return;
    Whiten whiten{materials, count};
    clumpVisitAtomics(clump, whitenAtomic, &whiten);
}

void trackModelSetTexture(Material* material, Texture* texture)
{
    if (material && texture && material->texture != texture)
        materialSetTexture(material, texture);
}
