/*
 * Draws a sky that follows the camera and fades by zones, and keeps banks of fog sprites around
 * owners near the camera. Creating a sky collects the zone markers already on the new-object list
 * into its data block and destroys them; after that the draw routine does the stepping as well as
 * the rendering. The fog works by distance: the proximity check makes or destroys an owner's bank,
 * while the bank's own update only turns its sprites.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/state/camera_words.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/fx/fx_internal.h"
#include "objects/fx/fx_pools.h"
#include "objects/objdef.h"
#include "objects/objects.h"

namespace {

constexpr std::int32_t skyRenderList = 5;
constexpr float skyRadius = 1000.0f;
constexpr float zoneScale = 0.1f;
constexpr std::int32_t fogRenderList = 22;
// Multiplied by the radius squared, not by the area: a radius of 1 gives 314 sprites, about 100
// for each square unit of the disc.
constexpr float fogDensity = 314.15927f;  // sprites per square unit of bank
constexpr float fogSpriteSize = 0.13061797f;
constexpr float fogLowHeight = 0.143f;
constexpr float twoPi = 6.2831855f;
constexpr float halfPi = 1.5707964f;
constexpr float fogLeave = 1.05f;

// zoneCentres and zoneRadii2 are parallel heap arrays of zoneCount entries, owned by the sky and
// freed in skyObjectRelease. The radii are kept squared so that insideAnyZone needs no square
// root.
struct SkyData {
    float heightFactor;
    std::int32_t zoneCount;
    Vector3* zoneCentres;
    float* zoneRadii2;
    float spin;
    float baseHeight;
};

// The fog bank of an owner: the bank object and its id (a bank destroyed
// elsewhere no longer matches).
GenObject* ownerBank(GenObject* owner)
{
    auto* bank = static_cast<GenObject*>(owner->words7[0].p);
    return bank && bank->id != 0 && bank->id == owner->word26.u ? bank : nullptr;
}

// Pointer and id are written together, because ownerBank accepts the pointer only while the two
// ids agree. Passing null clears both.
void setOwnerBank(GenObject* owner, GenObject* bank)
{
    owner->words7[0].p = bank;
    owner->word26.u = bank ? bank->id : 0;
}

// Markers are recognised by having skyObjectRelease as their update routine. One pass counts them
// to size the arrays, a second copies and destroys them. With no markers, or when an allocation
// fails, zoneCount stays 0 and the sky is shown everywhere.
void gatherZones(GenObject* sky, SkyData* data)
{
    std::int32_t count = 0;
    for (GenObject* o = objectStateLists[objectNewList]; o; o = o->stateNext)
        count += o != sky && o->update == skyObjectRelease;
    if (count == 0)
        return;
    data->zoneCentres = static_cast<Vector3*>(std::calloc(static_cast<std::size_t>(count), sizeof(Vector3)));
    data->zoneRadii2 = static_cast<float*>(std::calloc(static_cast<std::size_t>(count), sizeof(float)));
    if (!data->zoneCentres || !data->zoneRadii2) {
        std::free(data->zoneCentres);
        std::free(data->zoneRadii2);
        data->zoneCentres = nullptr;
        data->zoneRadii2 = nullptr;
        return;
    }
    GenObject* next = nullptr;
    for (GenObject* o = objectStateLists[objectNewList]; o && data->zoneCount < count; o = next) {
        // The link is read first because o may be destroyed below and could not be followed
        // afterwards.
        next = o->stateNext;
        if (o == sky || o->update != skyObjectRelease)
            continue;
        // A marker radius of 50 becomes a zone radius of 5, stored as 25.
        const float r = zoneScale * o->radius;
        data->zoneCentres[data->zoneCount] = o->position;
        data->zoneRadii2[data->zoneCount] = r * r;
        ++data->zoneCount;
        objectDestroy(o);
    }
}

bool insideAnyZone(const SkyData& data, const Vector3& eye)
{
    for (std::int32_t i = 0; i < data.zoneCount; ++i) {
        const Vector3& c = data.zoneCentres[i];
        const float dx = eye.x - c.x, dy = eye.y - c.y, dz = eye.z - c.z;
        if (dx * dx + dy * dy + dz * dz < data.zoneRadii2[i])
            return true;
    }
    return false;
}

}  // namespace

std::int32_t objectSwapMaterialTexture(GenObject* object, const char* text, Texture* texture)
{
    Geometry* geometry = object && object->atomic ? object->atomic->geometry : nullptr;
    if (!geometry || !text)
        return 0;
    // Only the first material whose texture name contains the text is changed: the object has a
    // single texture and restoreLocation pair with which to undo a swap.
    for (std::int32_t i = 0; i < geometry->materials.count; ++i) {
        Material* material = geometry->materials.materials[i];
        if (!material || !material->texture || !std::strstr(material->texture->name, text))
            continue;
        // The material keeps its reference to the old texture; the new one is
        // the level's and only lent until the reclaim puts the old one back.
        object->texture = material->texture;
        object->restoreLocation = &material->texture;
        material->texture = texture;
        return 1;
    }
    return 0;
}

GenObject* skyObjectCreate(std::int32_t definition, const char* definitionName, float heightFactor, float spin,
                           const Vector3* position, std::int32_t textureIndex, const char* materialText)
{
    const ObjDef* def = objDefGet(definition);
    if (!def)
        return nullptr;
    GenObject* sky = objectCreateNamed(position, definition, def->kind, nullptr, definitionName);
    if (!sky)
        return nullptr;
    Texture* texture = textureSlot(textureIndex);
    if (materialText && texture)
        objectSwapMaterialTexture(sky, materialText, texture);
    auto* data = static_cast<SkyData*>(objectAllocData(sky, sizeof(SkyData)));
    if (!data) {
        objectDestroy(sky);
        return nullptr;
    }
    // The zone count and pointers are not set here, so this relies on objectAllocData handing back
    // a zeroed block.
    data->heightFactor = heightFactor;
    data->spin = spin;
    data->baseHeight = sky->position.y;
    sky->alpha = 255;
    objectSetRenderList(sky, skyRenderList);
    sky->radius = sky->boundingRadius = skyRadius;
    sky->drawRoutine = skyObjectDraw;
    sky->destroyCallback = skyObjectRelease;
    gatherZones(sky, data);
    // With zones the sky starts unseen and skyObjectStep raises it once the eye is inside one;
    // without zones it has full alpha from the start.
    if (data->zoneCount > 0)
        sky->alpha = 0;
    return sky;
}

void skyObjectRelease(GenObject* object)
{
    auto* data = static_cast<SkyData*>(object->data);
    if (!data)
        return;
    // Pointers and count are cleared after the free, so a repeated call does not free the arrays
    // twice.
    std::free(data->zoneCentres);
    std::free(data->zoneRadii2);
    data->zoneCentres = nullptr;
    data->zoneRadii2 = nullptr;
    data->zoneCount = 0;
}

bool skyObjectStep(GenObject* object)
{
    auto* data = static_cast<SkyData*>(object->data);
    if (!data)
        return false;
    const Vector3& eye = cameraSlots[fxCurrentSlot()].eye;
    bool rise = data->zoneCount == 0;
    if (data->zoneCount > 0)
        rise = insideAnyZone(*data, eye);
    // Alpha moves by one a call, so a rise from 0 to 255 takes 255 calls. A fall stops at 1, not
    // 0.
    if (rise)
        object->alpha = object->alpha < 255 ? object->alpha + 1 : 255;
    else
        object->alpha = object->alpha > 1 ? object->alpha - 1 : 1;
    object->position.x = eye.x;
    object->position.z = eye.z;
    // The sky keeps level with the eye in x and z but takes only a share of its height: base 2,
    // factor 0.5 and an eye at 10 give 7.
    object->position.y = data->baseHeight + eye.y * data->heightFactor;
    if (gameState != 3 && gameState != 4)
        object->rotation[0] += data->spin;
    objectUpdateFrame(object);
    return true;
}

void skyObjectRender(GenObject* object)
{
    if (object->atomic && object->atomic->renderCallback) {
        objectSetAlpha(object, static_cast<std::uint8_t>(object->alpha));
        object->atomic->renderCallback(object->atomic);
    }
}

void skyObjectDraw(GenObject* object)
{
    if (skyObjectStep(object))
        skyObjectRender(object);
}

GenObject* fogBankCreate(GenObject* owner, float radius, float height)
{
    if (!owner || !std::isfinite(radius) || !(radius > 0.0f) || !std::isfinite(height))
        return nullptr;
    // A bank too large for one pool is thinned to what a pool holds.
    const double wanted = static_cast<double>(radius) * radius * fogDensity;
    // The limit is applied while the value is still a double, so a huge radius cannot overflow the
    // cast. A radius of 2 asks for 1256 sprites; a radius of 0.05 truncates to 0, which fxPoolMake
    // refuses, and no bank is made.
    const auto count = static_cast<std::int32_t>(wanted < fxPoolSlotLimit ? wanted : fxPoolSlotLimit);
    GenObject* bank = fxPoolMake(&owner->position, fogBankCode, fxDrawSprite, count, 1, textureSlot(fxSlotSoftSprite),
                                 "fogBankCode", fogRenderList, radius);
    if (!bank)
        return nullptr;
    const bool tinted = owner->tint[0] || owner->tint[1] || owner->tint[2];
    const std::uint32_t rgb = tinted ? slotRgba(owner->tint[0] / 2, owner->tint[1] / 2, owner->tint[2] / 2, 0)
                                     : slotRgba(127, 127, 127, 0);
    for (std::int32_t i = 0; i < count; ++i) {
        const float d = -fxRandomSigned();
        const float angle = fxRandomFloat() * twoPi;
        Vector3 p{owner->position.x + std::sin(angle) * d * radius, owner->position.y,
                  owner->position.z + std::cos(angle) * d * radius};
        // A height of exactly 0 gives a low layer at the owner. Any other height gives a spread
        // scaled by the radius, widest at the middle and shrinking to nothing where d is 1 or -1.
        p.y += height == 0.0f ? fxRandomFloat() * fogLowHeight : fxRandomSigned() * std::cos(d * halfPi) * radius;
        // A d of 0.5 gives alpha 4 and -0.5 gives 12. Values of d close to 1 truncate to 0 and are
        // raised to 1.
        std::int32_t alpha = static_cast<std::int32_t>((1.0f - d) * 8.0f);
        if (alpha < 1)
            alpha = 1;
        const std::uint32_t colour = slotWithAlpha(rgb, static_cast<std::uint32_t>(alpha));
        const float turn = fxRandomFloat() * 359.0f;
        const std::int32_t index = objectSlotAddOne(bank, &p, fogSpriteSize, turn, &colour);
        if (index < 0)
            break;
        slotFloat(bank->slots[index], fogWord::spin) = (0.5f - fxRandomFloat()) * 1.7f;
    }
    return bank;
}

void fogBankCode(GenObject* pool)
{
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i)
        pool->slots[i].angle += slotFloat(pool->slots[i], fogWord::spin);
}

void fogBankProximity(GenObject* owner)
{
    // The gap between the two tests stops a bank from being made and destroyed over and over at
    // the border. With a reach of 100 it appears below 100, goes above 105 and is left as it is in
    // between. If creation fails, the owner holds null and the next call within reach tries again.
    const float reach = objectRunDistanceLimit + owner->radius;
    GenObject* bank = ownerBank(owner);
    if (owner->cameraDistance < reach && !bank) {
        setOwnerBank(owner, fogBankCreate(owner, owner->scale.x, owner->scale.y));
    } else if (owner->cameraDistance > fogLeave * reach && bank) {
        objectDestroy(bank);
        setOwnerBank(owner, nullptr);
    }
}
