// Materials and material lists. A material says how the triangles that name
// it are drawn: an optional texture, a colour, three surface coefficients for
// lighting and an optional material pipeline. Geometries and worlds own a
// material list; triangles name a material by its index in it. Materials are
// reference counted: a list may hold one material in several slots, and
// plug-ins keep references of their own.
#pragma once

#include <cstdint>

#include "engine/core/memory.h"
#include "engine/core/plugin_registry.h"
#include "engine/world/world_types.h"

struct Stream;
struct Texture;
struct Pipeline;

// Engine plug-in of the material module.
constexpr std::uint32_t materialModuleId = 0x501;

struct Material {
    Texture* texture;  // null when untextured; holds one reference
    ColourRGBA colour;
    Pipeline* pipeline;  // null selects the default
    float surface[3];    // the three coefficients, in file order
    std::int16_t refCount;
    // Plug-in data follows.
};

// Each slot holds one reference on its material. An empty list is all zero.
struct MaterialList {
    Material** materials;
    std::int32_t count;
    std::int32_t capacity;
};

extern PluginRegistry materialRegistry;

struct MaterialModuleData {
    FreeList* materials;
};
void* materialModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* materialModuleClose(void* instance, std::int32_t offset, std::int32_t size);

// A material from the free list: white, untextured, no pipeline,
// coefficients 1.0, one reference, plug-ins constructed; null on failure.
Material* materialCreate();
// Drops one reference; at zero the plug-ins are destructed, the texture
// released and the block freed. True.
bool materialRelease(Material* material);
// References the new texture before releasing the old one.
Material* materialSetTexture(Material* material, Texture* texture);

std::int32_t materialRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                    PluginDestructor destructor, PluginCopy copy);
std::int32_t materialRegisterPluginStream(std::uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                          PluginStreamSize size);
std::int32_t materialGetPluginOffset(std::uint32_t pluginId);

// The body of a material chunk (type 7); null on failure.
Material* materialStreamRead(Stream* stream);

// The 28-byte struct of a material chunk.
constexpr std::uint32_t materialStructSize = 28;

MaterialList* materialListInitialise(MaterialList* list);
// Releases every material, frees the array, zeroes the list.
MaterialList* materialListDeinitialise(MaterialList* list);
// The material in the slot; null for an index outside the list.
Material* materialListGetMaterial(const MaterialList* list, std::int32_t index);
// Adds a reference and appends; the new slot's index, or -1 (list unchanged)
// when the array cannot grow.
std::int32_t materialListAppendMaterial(MaterialList* list, Material* material);
// The highest slot holding the material, or -1.
std::int32_t materialListFindMaterialIndex(const MaterialList* list, const Material* material);
// The body of a material list chunk (type 8) into the list, which is made
// empty first; null (list empty, nothing held) on failure.
MaterialList* materialListStreamRead(Stream* stream, MaterialList* list);

// Slots grow by this many when a list is full.
constexpr std::int32_t materialListGrowth = 20;
