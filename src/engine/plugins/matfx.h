// Material effects, plug-in 0x120: up to two effect slots on a material
// (bump map, environment map, dual texture pass, texture-coordinate
// transform), a flag on atomics and world sectors that must render through
// the material-effects pipelines, and the extension data of all three. The
// rendering itself lives with the pipelines, which install themselves
// through matFxSetPipelineHooks.
#pragma once

#include <cstdint>

struct Atomic;
struct Material;
struct Matrix;
struct Pipeline;
struct Stream;
struct Texture;
struct TransformFrame;
struct WorldSector;

constexpr std::uint32_t matFxPluginId = 0x120;

// Effect types.
constexpr std::uint32_t matFxEffectNone = 0;
constexpr std::uint32_t matFxEffectBumpMap = 1;
constexpr std::uint32_t matFxEffectEnvMap = 2;
constexpr std::uint32_t matFxEffectBumpEnvMap = 3;
constexpr std::uint32_t matFxEffectDual = 4;
constexpr std::uint32_t matFxEffectUvTransform = 5;
constexpr std::uint32_t matFxEffectDualUvTransform = 6;
constexpr std::uint32_t matFxEffectMax = 6;

// Slot types.
constexpr std::uint32_t matFxSlotNone = 0;
constexpr std::uint32_t matFxSlotBumpMap = 1;
constexpr std::uint32_t matFxSlotEnvMap = 2;
constexpr std::uint32_t matFxSlotDual = 4;
constexpr std::uint32_t matFxSlotUvTransform = 5;

// A new dual pass blends source alpha over inverse source alpha.
constexpr std::uint32_t matFxDefaultSrcBlend = 5;
constexpr std::uint32_t matFxDefaultDestBlend = 6;

struct MatFxBumpMap {
    TransformFrame* frame;   // not owned
    Texture* bumpTexture;    // the combined texture; one reference
    Texture* sourceTexture;  // one reference
    float coefficient;
    float invWidth;          // 1 / width of the combined texture's raster
};

struct MatFxEnvMap {
    TransformFrame* frame;  // not owned
    Texture* texture;       // one reference
    float coefficient;
    std::uint32_t useFrameBufferAlpha;
};

struct MatFxDual {
    Texture* texture;  // one reference
    std::uint32_t srcBlend;
    std::uint32_t destBlend;
};

struct MatFxUvTransform {
    Matrix* baseMatrix;  // not owned
    Matrix* dualMatrix;  // not owned
};

struct MatFxSlot {
    union {
        MatFxBumpMap bump;
        MatFxEnvMap env;
        MatFxDual dual;
        MatFxUvTransform uv;
    };
    std::uint32_t slotType;
};

struct MatFxRecord {
    MatFxSlot slots[2];
    std::uint32_t effectType;
    // The material's pointer to this record: a last close lets go of records
    // whose materials outlive the plug-in.
    MatFxRecord** owner;
};

// What the pipelines give the plug-in: made at its first open (false fails
// the open), gone at its last close.
struct MatFxPipelineHooks {
    bool (*create)(Pipeline** atomicPipeline, Pipeline** sectorPipeline);
    void (*destroy)(Pipeline* atomicPipeline, Pipeline* sectorPipeline);
};
// Null removes them; without hooks the flagged objects keep the default
// pipelines.
void matFxSetPipelineHooks(const MatFxPipelineHooks* hooks);
Pipeline* matFxGetAtomicPipeline();
Pipeline* matFxGetSectorPipeline();

// Registers the engine-level plug-in and the material, atomic and
// world-sector extensions with their stream callbacks; false at the first
// registration that fails.
bool matFxPluginAttach();
std::int32_t matFxOpenCount();

// The material's record, or null when it has none (or before attach).
MatFxRecord* matFxGetRecord(const Material* material);
std::uint32_t matFxGetEffectType(const Material* material);
// The slot of that type, or null.
MatFxSlot* matFxFindSlot(const Material* material, std::uint32_t slotType);

// Makes the record on first use and lays out the slots of the type; a type
// other than the current one (or 0) first releases what the old slots hold.
// Null for a type above 6 ({0x120, 0x80000003}) or when no record can be had.
Material* matFxSetMaterialEffect(Material* material, std::uint32_t effectType);

// Environment-map slot (effect types 2 and 3; else null with
// {0x120, 0x80000003}).
Material* matFxSetEnvMapTexture(Material* material, Texture* texture);
Material* matFxSetEnvMapFrame(Material* material, TransformFrame* frame);
Material* matFxSetEnvMapCoefficient(Material* material, float coefficient);

// Bump-map slot (effect types 1 and 3). Releases the slot's textures; with a
// texture, keeps it as the source and makes (or finds in the current
// dictionary) the combined texture from it and the material's texture. A
// raster of width 0 makes no combined texture; a restricted raster makes
// none and gives null.
Material* matFxSetBumpMapTexture(Material* material, Texture* texture);

// Dual-pass slot (effect types 4 and 6).
Material* matFxSetDualBlendModes(Material* material, std::uint32_t srcBlend, std::uint32_t destBlend);

// Switches the object to the material-effects pipeline once and flags it.
Atomic* matFxEnableAtomic(Atomic* atomic);
WorldSector* matFxEnableWorldSector(WorldSector* sector);
bool matFxAtomicIsEnabled(const Atomic* atomic);
bool matFxWorldSectorIsEnabled(const WorldSector* sector);

// The bump texture's name for a material texture (or none) and a bump
// texture: the two names interleaved, at most 30 characters. out holds 32.
void matFxBumpTextureName(char* out, const Texture* materialTexture, const Texture* bumpTexture);
