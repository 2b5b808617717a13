/*
 * Animates world textures by moving texture pointers between the level world's materials, and
 * holds small helpers for texture filtering, separator clean-up and menu presses. Creation looks
 * up the materials by texture name and stores their indices in the object's data block; the update
 * handler then counts down and rotates or swaps the textures those indices reach. The level world
 * must therefore be loaded before creation, and the indices hold only for that world. Randomness
 * for delays and swaps comes from the shared random pool.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/input/action_map.h"
#include "kit/input/input_bindings.h"
#include "kit/common/random_pool.h"
#include "engine/core/texture.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "objects/level.h"
#include "objects/objects.h"

namespace {

const char* const randomTag = ".\\Srcshare\\globals\\level.c";
constexpr std::int32_t menuAction54 = 54;
// Frame names: "<base>0", then padded to two and to three characters.
const char* const framePatterns[] = {"%s%d", "%s%2d", "%s%3d"};
constexpr std::int32_t misses = 2;  // two misses in a row end the search
constexpr std::int32_t nameSize = 64;

// Half the size of the delay plus a random share of it: -30 with a random value of 0.5 gives 15 +
// 15 = 30.
std::int32_t randomDelay(std::int32_t delay)
{
    const std::int32_t d = std::abs(delay);
    return static_cast<std::int32_t>(static_cast<float>(d) * randomPoolFloat(randomTag)) + d / 2;
}

// Answers null for an index out of range, so the -1 of a failed search or of the list's end can be
// passed in.
Material* levelMaterial(std::int32_t index)
{
    if (!levelWorld || index < 0 || index >= levelWorld->materials.count)
        return nullptr;
    return levelWorld->materials.materials[index];
}

std::int32_t findFrames(LevelAnimTextures* data, const char* pattern)
{
    std::int32_t found = 0;
    std::int32_t missed = 0;
    // A single gap is skipped: with frames 0, 1 and 3 present, the miss at 2 is forgotten once 3
    // is found. The limit on found keeps the writes inside materials.
    for (std::int32_t i = 0; found < levelAnimFrameLimit && missed < misses; ++i) {
        char name[nameSize];
        std::snprintf(name, sizeof name, pattern, data->baseName, i);
        const std::int32_t index = levelFindMaterialByTexture(levelWorld, name);
        if (index < 0) {
            ++missed;
            continue;
        }
        missed = 0;
        data->materials[found++] = index;
    }
    return found;
}

// The first frame's material takes the second's texture and so on; the
// last takes the first's.
void rotateForward(const LevelAnimTextures* data)
{
    Material* first = levelMaterial(data->materials[0]);
    if (!first)
        return;
    // Kept because the first step of the loop overwrites it; textures A B C become B C A.
    Texture* firstTexture = first->texture;
    for (std::int32_t i = 0; i + 1 < data->frameCount; ++i) {
        Material* to = levelMaterial(data->materials[i]);
        Material* from = levelMaterial(data->materials[i + 1]);
        if (to && from)
            to->texture = from->texture;
    }
    if (Material* last = levelMaterial(data->materials[data->frameCount - 1]))
        last->texture = firstTexture;
}

// The reverse of rotateForward: A B C becomes C A B. It walks from the end down so that each
// source is read before it is overwritten.
void rotateBackward(const LevelAnimTextures* data)
{
    Material* last = levelMaterial(data->materials[data->frameCount - 1]);
    if (!last)
        return;
    Texture* lastTexture = last->texture;
    for (std::int32_t i = data->frameCount - 1; i > 0; --i) {
        Material* to = levelMaterial(data->materials[i]);
        Material* from = levelMaterial(data->materials[i - 1]);
        if (to && from)
            to->texture = from->texture;
    }
    if (Material* first = levelMaterial(data->materials[0]))
        first->texture = lastTexture;
}

void swapRandomFrames(LevelAnimTextures* data)
{
    const float count = static_cast<float>(data->frameCount);
    const auto i = static_cast<std::int32_t>(randomPoolFloat(randomTag) * count);
    const auto j = static_cast<std::int32_t>(randomPoolFloat(randomTag) * count);
    // The clamp keeps the index in the list should the random value reach 1. Both picks may be the
    // same frame, which changes nothing.
    Material* a = levelMaterial(data->materials[i < data->frameCount ? i : data->frameCount - 1]);
    Material* b = levelMaterial(data->materials[j < data->frameCount ? j : data->frameCount - 1]);
    if (a && b) {
        Texture* t = a->texture;
        a->texture = b->texture;
        b->texture = t;
    }
}

}  // namespace

GenObject* levelAnimateTexturesCreate(const char* baseName, std::int32_t mode, std::int32_t frameDelay,
                                      std::int32_t cycleDelay)
{
    GenObject* object = objectCreateNamed(nullptr, 0, 5, levelAnimateTextures, "levelAnimateTextures");
    if (!object)
        return nullptr;
    auto* data = static_cast<LevelAnimTextures*>(
        objectAllocData(object, static_cast<std::int32_t>(sizeof(LevelAnimTextures))));
    if (!data || !baseName) {
        objectDestroy(object);
        return nullptr;
    }
    // Only the pointer is kept, not a copy of the text.
    data->baseName = baseName;
    data->frameDelay = frameDelay;
    data->cycleDelay = cycleDelay;
    data->countdown = cycleDelay < 0 ? randomDelay(cycleDelay) : cycleDelay;

    // The first pattern that finds any frame wins; frames of different patterns are never mixed.
    for (const char* pattern : framePatterns) {
        data->frameCount = findFrames(data, pattern);
        if (data->frameCount > 0)
            break;
    }
    data->terminator = -1;
    // With a full list there is no room for this end mark, and the terminator field right after
    // the array serves instead.
    if (data->frameCount < levelAnimFrameLimit)
        data->materials[data->frameCount] = -1;

    data->mode = mode;
    data->pingPong = 0;
    if (mode == levelAnimBackward) {
        data->mode = levelAnimForward;
        data->pingPong = 1;
        // A ping-pong over one found frame drops to 0 here and is given up below.
        --data->frameCount;
    }
    data->currentFrame = 0;
    if (data->frameCount <= 0) {
        objectDestroy(object);
        return nullptr;
    }
    return object;
}

void levelAnimateTextures(GenObject* object)
{
    auto* data = object ? static_cast<LevelAnimTextures*>(object->data) : nullptr;
    if (!data || data->frameCount <= 0 || data->frameCount > levelAnimFrameLimit)
        return;
    // The test comes before the decrement, so a countdown of 3 passes three calls and acts on the
    // fourth.
    if (data->countdown-- > 0)
        return;
    if (data->mode == levelAnimRandomSwap) {
        // With a random value of 0.5 and a frame delay of 10 this waits (2.5 + 0.5) x 10 = 30.
        data->countdown = static_cast<std::int32_t>((randomPoolFloat(randomTag) * 5.0f + 0.5f) *
                                                    static_cast<float>(data->frameDelay));
        swapRandomFrames(data);
        return;
    }
    if (data->mode != levelAnimForward && data->mode != levelAnimBackward)
        return;
    // Read before the mode may flip below, so the step that ends a pass still turns the old way
    // and the next one turns back.
    const bool forward = data->mode == levelAnimForward;
    ++data->currentFrame;
    data->countdown = data->frameDelay;
    // With a count of 3 the third step wraps to 0 and waits the cycle delay instead of the frame
    // delay.
    if (data->currentFrame >= data->frameCount) {
        data->currentFrame = 0;
        data->countdown = data->cycleDelay;
        if (data->pingPong)
            data->mode = forward ? levelAnimBackward : levelAnimForward;
    }
    // A negative delay is drawn afresh each time it comes up.
    if (data->countdown < 0)
        data->countdown = randomDelay(data->countdown);
    if (forward)
        rotateForward(data);
    else
        rotateBackward(data);
}

std::int32_t levelFindMaterialByTexture(SceneWorld* world, const char* name)
{
    if (!world || !name)
        return -1;
    for (std::int32_t i = 0; i < world->materials.count; ++i) {
        const Material* material = world->materials.materials[i];
        if (material && material->texture && std::strcmp(material->texture->name, name) == 0)
            return i;
    }
    return -1;
}

void levelSetTextureLinear(const char* name)
{
    Material* material = levelMaterial(levelFindMaterialByTexture(levelWorld, name));
    if (material && material->texture) {
        Texture* texture = material->texture;
        // Only the filter bits are replaced; the addressing bits sharing the word stay.
        texture->filterAddressing = (texture->filterAddressing & ~textureFilterMask) | textureFilterLinear;
    }
}

// With blank and comma as separators and both flags set, " a,, b " becomes "a b". Without
// skipLeading the leading run leaves one blank in front.
char* strCopyUntilAny(char* dst, const char* src, const char* separators, std::int32_t skipLeading,
                      std::int32_t collapse)
{
    if (!dst)
        return nullptr;
    if (!src || !collapse) {
        dst[0] = '\0';
        return dst;
    }
    // The end of the string must be ruled out first: strchr also matches the terminating zero, and
    // the skipping loops would run past the end.
    auto isSeparator = [separators](char c) { return c && separators && std::strchr(separators, c); };
    // Writing never runs ahead of reading, so dst may be src.
    char* out = dst;
    const char* in = src;
    if (skipLeading) {
        while (isSeparator(*in))
            ++in;
    }
    while (*in) {
        if (isSeparator(*in)) {
            while (isSeparator(*in))
                ++in;
            // A run that reaches the end of the text writes nothing, which drops trailing
            // separators.
            if (*in)
                *out++ = ' ';
            continue;
        }
        *out++ = *in++;
    }
    *out = '\0';
    return dst;
}

void inputClearMenuButtons(ActionMap* actionMap, std::int32_t alsoCancel)
{
    if (!actionMap)
        return;
    if (ActionState* state = actionMap->GetAction(menuAction54))
        state->pressed = 0;
    if (alsoCancel) {
        if (ActionState* state = actionMap->GetAction(actionMenuCancel))
            state->pressed = 0;
    }
}
