/*
 * Loads models, worlds and texture dictionaries by opening a file, seeking the chunk of the wanted
 * type and handing the stream to the engine's reader. Numbered model files build on the single
 * loader: modelSequenceLoad gathers and checks them, and modelLoadLodSequence merges their
 * geometries into the first model. The texture settings are globals that
 * materialApplyTextureFilter reads at each call, so changing them affects a texture only when the
 * rule is run again. The remaining routines compute bounds, move frames and attach atomics to a
 * world.
 */
#include "kit/engine/engine_util.h"

#include <cstdio>
#include <cstring>

#include "kit/loop/call_trace.h"
#include "kit/loop/clocks.h"
#include "kit/engine/texture_path.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/lod.h"
#include "engine/plugins/mip_bias.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"

float textureMipBiasSetting = 10.0f;
std::int32_t textureMipBiasModeSetting = 3;
std::uint8_t textureFilterSetting = 4;
TextureMipBiasSetter textureMipBiasSetter = textureSetMipBias;
TextureMipBiasModeSetter textureMipBiasModeSetter = textureSetMipBiasMode;

namespace {

constexpr std::uint32_t clumpChunk = 16;
constexpr std::uint32_t worldChunk = 11;
constexpr std::uint32_t textureDictionaryChunk = 22;

// Model names, with the digit written into them, stay below this.
constexpr std::size_t modelNameSize = 256;

TextureDictionary* destroyVisitor(TextureDictionary* dictionary, void*)
{
    // The dictionary is only returned as the sign to go on to the next one, not for use.
    texDictDestroy(dictionary);
    return dictionary;
}

// Opens the file, finds the chunk and hands the stream to the reader; the
// stream is closed on every path.
template <typename T>
T* readChunkFile(const char* fileName, std::uint32_t type, T* (*reader)(Stream*))
{
    if (!fileName)
        return nullptr;
    Stream* stream = streamOpen(streamTypeFileName, streamAccessRead, fileName);
    if (!stream)
        return nullptr;
    T* result = nullptr;
    std::uint32_t length = 0, version = 0;
    // The reader runs only with the stream placed at the chunk's contents; a file without such a
    // chunk leaves the result null.
    if (streamSeekChunk(stream, type, &length, &version))
        result = reader(stream);
    streamClose(stream, nullptr);
    return result;
}

std::int32_t atomicCount(Clump* clump)
{
    std::int32_t count = 0;
    clumpVisitAtomics(clump, countCallback<Atomic>, &count);
    return count;
}

void destroyModels(Clump** models, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        // Null entries are passed over and each slot is cleared, so no pointer to a destroyed
        // model stays in the caller's array.
        if (models[i])
            clumpDestroy(models[i]);
        models[i] = nullptr;
    }
}

// Loads "<base>0.dff" on into models until one fails. The count loaded; -1
// when the name holds no "0.dff" (or "0.DFF") or is too long.
std::int32_t loadSequence(const char* name, Clump** models)
{
    if (!name)
        return -1;
    const std::size_t length = std::strlen(name);
    // A name of 255 characters is the longest that fits with its terminator.
    if (length >= modelNameSize)
        return -1;
    char buffer[modelNameSize];
    std::memcpy(buffer, name, length + 1);
    // Only these two spellings are recognised, and the first match is used. In "car10.dff" the
    // match starts at the last 0, so the next name is "car11.dff".
    char* digit = std::strstr(buffer, "0.dff");
    if (!digit)
        digit = std::strstr(buffer, "0.DFF");
    if (!digit)
        return -1;
    std::int32_t loaded = 0;
    for (std::int32_t i = 0; i < modelSequenceLimit; ++i) {
        // One digit and ".dff" take the place of "0.dff": the length stays.
        std::snprintf(digit, buffer + sizeof buffer - digit, "%d.dff", i);
        // The failed load leaves a null in its slot, and the slots after it are not touched. A gap
        // ends the sequence: with files 0, 1 and 3 the count is 2.
        models[i] = modelLoadDff(buffer);
        if (!models[i])
            break;
        ++loaded;
    }
    return loaded;
}

void setFilterMode(Texture* texture, std::uint8_t mode)
{
    // Replaces only the bits under the mask and keeps the addressing bits beside them; mode must
    // itself lie within the mask.
    texture->filterAddressing = (texture->filterAddressing & ~textureFilterMask) | mode;
}

}  // namespace

Clump* modelLoadDff(const char* fileName)
{
    if (!fileName)
        return nullptr;
    // Has to come before the read, because textures named by the model are looked up while its
    // materials are being read.
    setTexturePath(fileName, "textures");
    char* path = pathToBackslashes(fileName);
    if (!path)
        return nullptr;
    Clump* clump = readChunkFile(path, clumpChunk, clumpStreamRead);
    // The converted path belongs to this function and is released whether or not the model loaded.
    pathFree(path);
    return clump;
}

SceneWorld* worldLoadBsp(const char* fileName)
{
    return readChunkFile(fileName, worldChunk, worldStreamRead);
}

TextureDictionary* texDictionaryLoad(const char* fileName)
{
    callTraceText("texDictionaryLoad", fileName);
    TextureDictionary* dictionary = readChunkFile(fileName, textureDictionaryChunk, texDictStreamRead);
    texDictMakeCurrent(dictionary);
    return dictionary;
}

void texDictionaryDestroyAll(TextureDictionary* dictionary)
{
    // Each dictionary gives up its own reference on its textures; a texture
    // that a material or a global still holds stays alive for it.
    if (dictionary)
        texDictDestroy(dictionary);
    else
        texDictVisitAll(destroyVisitor, nullptr);
}

std::int32_t modelSequenceLoad(const char* name, Clump** models)
{
    const std::int32_t loaded = loadSequence(name, models);
    if (loaded <= 0)
        return loaded;
    // Model 0 sets the number the others must match. If one differs, the whole set is destroyed
    // and 0 returned, so a caller never gets part of a sequence.
    const std::int32_t atomics = atomicCount(models[0]);
    for (std::int32_t i = 1; i < loaded; ++i) {
        if (atomicCount(models[i]) != atomics) {
            destroyModels(models, loaded);
            return 0;
        }
    }
    return loaded;
}

Clump* modelLoadLodSequence(const char* name)
{
    Clump* models[modelSequenceLimit] = {};
    const std::int32_t loaded = modelSequenceLoad(name, models);
    // A name without a number in the expected place is no error here: it is loaded as a plain
    // model with no levels.
    if (loaded < 0)
        return modelLoadDff(name);
    if (loaded == 0)
        return nullptr;
    Atomic* atomic = nullptr;
    clumpVisitAtomics(models[0], firstItemCallback<Atomic>, &atomic);
    if (atomic) {
        for (std::int32_t i = 1; i < loaded; ++i) {
            Atomic* level = nullptr;
            // This finds an atomic for each model, since the sequence loader has made sure that
            // all have as many as model 0, and model 0 has at least one here.
            clumpVisitAtomics(models[i], firstItemCallback<Atomic>, &level);
            lodSetAtomicLevelGeometry(atomic, i, level->geometry);
        }
        lodSetAtomicRange(atomic, lodSequenceRange);
    }
    // The other clumps may go only now that their geometries have been handed to the first atomic.
    // With one model loaded the count is 0 and nothing is destroyed.
    destroyModels(models + 1, loaded - 1);
    if (atomic)
        lodEnableAtomic(atomic);
    return models[0];
}

Material* materialApplyTextureFilter(Material* material, void*)
{
    if (!material || !material->texture)
        return material;
    // A texture shared by several materials is simply given the same settings again.
    Texture* texture = material->texture;
    if (textureMipBiasSetter)
        textureMipBiasSetter(texture, textureMipBiasSetting);
    if (textureMipBiasModeSetter)
        textureMipBiasModeSetter(texture, static_cast<std::uint32_t>(textureMipBiasModeSetting));
    setFilterMode(texture, textureFilterSetting);
    return material;
}

SceneWorld* worldMaterialsApplyTextureFilter(SceneWorld* world)
{
    if (world)
        worldVisitMaterials(world, materialApplyTextureFilter, nullptr);
    return world;
}

bool textureMipNameCallback(char* name, char* mask, std::uint8_t level, std::uint32_t)
{
    (void)mask;
    if (level == 0 || !name)
        return true;
    char buffer[textureNameBufferSize];
    // Built in a separate buffer because the result is written back over its own source: level 2
    // of "road" becomes "2road". A result that does not fit is dropped and the name stays as it
    // was, so the caller's buffer must hold textureNameBufferSize characters.
    const int written = std::snprintf(buffer, sizeof buffer, "%d%s", level, name);
    if (written > 0 && static_cast<std::size_t>(written) < sizeof buffer)
        std::memcpy(name, buffer, static_cast<std::size_t>(written) + 1);
    return true;
}

void textureMipNameCallbackInstall()
{
    textureSetMipNameCallback(textureMipNameCallback);
}

bool geometryComputeBounds(Atomic* atomic, BoundingBox* box)
{
    const Geometry* geometry = atomic ? atomic->geometry : nullptr;
    if (!geometry || !box || geometry->vertexCount <= 0 || geometry->morphTargetCount <= 0 ||
        !geometry->morphTargets || !geometry->morphTargets[0].positions)
        return false;
    const Vector3* p = geometry->morphTargets[0].positions;
    // Starting from the first vertex rather than from zero keeps the box tight when all positions
    // lie on one side of the origin; a single vertex gives a box of no size.
    box->max = box->min = p[0];
    for (std::int32_t i = 1; i < geometry->vertexCount; ++i) {
        const Vector3& v = p[i];
        if (v.x > box->max.x) box->max.x = v.x;
        if (v.y > box->max.y) box->max.y = v.y;
        if (v.z > box->max.z) box->max.z = v.z;
        if (v.x < box->min.x) box->min.x = v.x;
        if (v.y < box->min.y) box->min.y = v.y;
        if (v.z < box->min.z) box->min.z = v.z;
    }
    return true;
}

void cameraMoveToBoxCentre(SceneWorld* world, FramedObjectHeader* holder)
{
    if (!world || !holder || !holder->parent)
        return;
    TransformFrame* frame = holder->parent;
    // The move below is combined with what the frame holds, so without the reset the old placement
    // would be added to the centre. A box from 10 to 30 in x puts the frame at 20.
    frameSetIdentity(frame);
    const Vector3 centre{(world->box.max.x + world->box.min.x) * 0.5f, (world->box.max.y + world->box.min.y) * 0.5f,
                         (world->box.max.z + world->box.min.z) * 0.5f};
    frameTranslate(frame, &centre, matrixCombinePostConcat);
}

std::int32_t worldAddAtomicAtOrigin(SceneWorld* world, Atomic* atomic)
{
    if (!world || !atomic)
        return 0;
    TransformFrame* frame = atomicGetFrame(atomic);
    if (!frame)
        return 0;
    // Adds to the atomic's present placement, so a second call would shift it by the origin again.
    // The move is not undone when attaching fails.
    if (!frameTranslate(frame, &world->origin, matrixCombinePostConcat))
        return 0;
    return worldAttachAtomic(world, atomic) ? 1 : 0;
}

// Starts at 0, so atomics are attached until something sets it.
std::uint32_t worldAttachSuppressed;

bool atomicAttachToLevelWorld(SceneWorld* world, Atomic* atomic)
{
    if (!worldAttachSuppressed)
        return worldAddAtomicAtOrigin(world, atomic) != 0;
    // Still placed as in the world, only not added to it.
    if (world && atomic && atomicGetFrame(atomic))
        frameTranslate(atomicGetFrame(atomic), &world->origin, matrixCombinePostConcat);
    return false;
}

bool textureIsLarge(std::int32_t width, std::int32_t height, std::int32_t depth)
{
    // Both sides must pass the same test: 64 x 64 is large at depth 32 but not at 16, 128 x 128 is
    // large from depth 8, and 256 x 32 is not large at any depth.
    return (width >= 65 && height >= 65 && depth >= 8) || (width >= 33 && height >= 33 && depth >= 24);
}
