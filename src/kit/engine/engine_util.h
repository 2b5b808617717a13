// The game's thin layer over the engine: one-call loaders for a model, a
// level world and a texture dictionary, numbered model sequences, the texture
// filter settings and their rule for one material, the mip-level texture
// names, the destruction of dictionaries and a few geometric routines. What
// works on the level's world and objects is in objects/world_models.h.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct Atomic;
struct Clump;
struct FramedObjectHeader;
struct Material;
struct SceneWorld;
struct Texture;
struct TextureDictionary;

// The texture filter settings: written by start-up, the level set-up, the
// camera update and the car update.
extern float textureMipBiasSetting;          // 10.0 at start
extern std::int32_t textureMipBiasModeSetting;  // 3 at start
extern std::uint8_t textureFilterSetting;    // 4 at start; 3 and above sample mip levels

// The texture bias word's setters the filter rule calls: the bias plug-in's
// textureSetMipBias and textureSetMipBiasMode (tests put their own in to
// watch the calls); while null, the rule sets the filter mode alone.
using TextureMipBiasSetter = Texture* (*)(Texture* texture, float bias);
using TextureMipBiasModeSetter = Texture* (*)(Texture* texture, std::uint32_t mode);
extern TextureMipBiasSetter textureMipBiasSetter;
extern TextureMipBiasModeSetter textureMipBiasModeSetter;

// A model sequence holds at most this many models, "<base>0.dff" to "<base>9.dff".
constexpr std::int32_t modelSequenceLimit = 10;

// Each null when the file cannot be opened, holds no chunk of the kind or the
// engine's reader fails (the engine posts its error).
// The texture path becomes the model's folder and its "textures" sub-folder.
Clump* modelLoadDff(const char* fileName);
SceneWorld* worldLoadBsp(const char* fileName);
// Also makes the result the current dictionary, null included.
TextureDictionary* texDictionaryLoad(const char* fileName);
// The dictionary, or every dictionary for null. Textures that others still
// hold stay alive.
void texDictionaryDestroyAll(TextureDictionary* dictionary);

// The level-of-detail model of a sequence: model 0, whose first atomic shows
// the geometry of model i's first atomic as level i, levels changing every
// lodSequenceRange / 10 units of depth. Null (nothing left loaded) when model
// 0 fails or the models' atomic counts differ; a name without "0.dff" loads
// as one model.
constexpr float lodSequenceRange = 10.0f;
Clump* modelLoadLodSequence(const char* name);
// Loads "<base>0.dff" on into models until one fails: the count loaded; 0
// (nothing left loaded) when model 0 fails or the models' atomic counts
// differ; -1 when the name holds no "0.dff" (or "0.DFF") or is too long.
std::int32_t modelSequenceLoad(const char* name, Clump** models);

// The filter settings over every material of the world.
SceneWorld* worldMaterialsApplyTextureFilter(SceneWorld* world);
// The rule for one material: bias, bias mode and filter mode of its texture.
Material* materialApplyTextureFilter(Material* material, void* data);

// Level 0 keeps the name; level n > 0 puts n in front of it.
bool textureMipNameCallback(char* name, char* mask, std::uint8_t level, std::uint32_t flags);
void textureMipNameCallbackInstall();

// The box over the positions of the first morph target of the atomic's
// geometry; false (box untouched) without one.
bool geometryComputeBounds(Atomic* atomic, BoundingBox* box);
// Resets the holder's frame (a camera's or an atomic's) and puts it at the
// centre of the world's box.
void cameraMoveToBoxCentre(SceneWorld* world, FramedObjectHeader* holder);
// Moves the atomic by the world's origin and attaches it; 1, or 0 when an
// argument or the frame is missing or a step fails.
std::int32_t worldAddAtomicAtOrigin(SceneWorld* world, Atomic* atomic);
// While set, the models the object pool builds join no world.
extern std::uint32_t worldAttachSuppressed;
// Moves the atomic by the world's origin and, unless attaching is
// suppressed, attaches it; false when an argument or the frame is missing or
// attaching is suppressed.
bool atomicAttachToLevelWorld(SceneWorld* world, Atomic* atomic);
// Whether a texture of this size is one texturesStripLarge clears.
bool textureIsLarge(std::int32_t width, std::int32_t height, std::int32_t depth);

// Iteration callbacks: count the items, or keep the first and stop.
template <typename T>
T* countCallback(T* item, void* counter)
{
    ++*static_cast<std::int32_t*>(counter);
    return item;
}

template <typename T>
T* firstItemCallback(T* item, void* out)
{
    *static_cast<T**>(out) = item;
    return nullptr;
}
