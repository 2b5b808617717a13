/*
 * Runs three kinds of ground decal (splats, shiny puddles, rain puddles) and two behaviours of
 * level objects, a fade with distance and a slide that loses speed. A decal pool is made once by
 * its create function; until then its emit function does nothing. Emitting fills a slot and its
 * effect words, and the pool's code function later reads those words to animate the decal and to
 * free it once a chosen corner's alpha has sunk to the slot's threshold. The object functions keep
 * their state in the object's general-purpose words.
 */
#include <cmath>

#include "kit/loop/frame_words.h"
#include "kit/state/camera_words.h"
#include "kit/common/random_pool.h"
#include "objects/push_hooks.h"
#include "engine/world/atomic.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_collision.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/fx/fx_internal.h"
#include "objects/fx/fx_pools.h"
#include "objects/objects.h"

GenObject* decalSplatPool;
GenObject* decalShinyPuddlePool;
GenObject* decalRainPuddlePool;

namespace {

constexpr std::uint32_t alphaLimit = 127;
constexpr float shinySpread = 1.5f * 0.707f;
constexpr float rainAhead = 0.05f;
// Each puddle is two quads; the level set-up lays thirty at the start line,
// so the pool holds those and a few more.
constexpr std::int32_t shinyPuddleCapacity = 64;
constexpr float fadeAlphaPerUnit = 84.9f;
constexpr float fadeHideBeyond = 3.0f;
constexpr float slideDrag = 0.92f;
constexpr float slideStepShare = 0.8f;
constexpr float slideSkin = 0.001f;
constexpr float pushOutStep = 0.002f;
constexpr std::int32_t pushOutTries = 100;
constexpr float slideRest = 0.001f;

// Drawing doubles the slot's alpha into a byte, so 127 is the highest value that survives: it
// becomes 254, while 128 would become 256 and wrap to 0.
std::uint32_t clampAlpha(std::uint32_t colour)
{
    return slotAlpha(colour) > alphaLimit ? slotWithAlpha(colour, alphaLimit) : colour;
}

std::int32_t cornerAlpha(const DecalSlot& decal, std::int32_t corner)
{
    return slotAlpha(decal.colours[corner]);
}

// Takes a signed alpha so that a fade may overshoot: 3 - 5 is stored as 0 instead of wrapping to
// 254.
void setCornerAlpha(DecalSlot& decal, std::int32_t corner, std::int32_t alpha)
{
    decal.colours[corner] =
        slotWithAlpha(decal.colours[corner], static_cast<std::uint32_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha));
}

// Freed decals stay in the used range for a while, so the loops over decalsUsed must skip them.
bool decalDead(const DecalSlot& decal)
{
    return decal.freeStamp == objectSlotFreeStamp;
}

Vector3 centreOf(const Vector3* corners)
{
    return Vector3{(corners[0].x + corners[1].x + corners[2].x + corners[3].x) * 0.25f,
                   (corners[0].y + corners[1].y + corners[2].y + corners[3].y) * 0.25f,
                   (corners[0].z + corners[1].z + corners[2].z + corners[3].z) * 0.25f};
}

// The centre fills three consecutive effect words, x first.
void setCentre(DecalSlot& decal, const Vector3& c)
{
    decal.effect[decalWord::centre].f = c.x;
    decal.effect[decalWord::centre + 1].f = c.y;
    decal.effect[decalWord::centre + 2].f = c.z;
}

// The words a prop set up as far and sliding carries.
Vector3 velocityOf(const GenObject* object)
{
    return Vector3{object->words43[0].f, object->words43[1].f, object->words43[2].f};
}

void setVelocity(GenObject* object, const Vector3& v)
{
    object->words43[0].f = v.x;
    object->words43[1].f = v.y;
    object->words43[2].f = v.z;
}

Vector3 previousOf(const GenObject* object)
{
    return Vector3{object->words21[1].f, object->words21[2].f, object->words21[3].f};
}

void setPrevious(GenObject* object, const Vector3& p)
{
    object->words21[1].f = p.x;
    object->words21[2].f = p.y;
    object->words21[3].f = p.z;
}

}  // namespace

// While the pool lives, further calls do nothing, so a different position or texture index passed
// later is ignored.
void decalSplatPoolCreate(const Vector3* position, std::int32_t textureIndex)
{
    if (!decalSplatPool)
        fxRememberPool(&decalSplatPool, fxDecalPoolMake(position, decalSplatCode, fxDrawDecal, 400,
                                                        textureSlot(textureIndex), "decalSplatCode", 22, 100.0f));
}

void decalShinyPuddlePoolCreate(const Vector3* position, std::int32_t textureIndex)
{
    if (!decalShinyPuddlePool)
        fxRememberPool(&decalShinyPuddlePool,
                       fxDecalPoolMake(position, decalShinyPuddleCode, fxDrawPuddle, shinyPuddleCapacity,
                                       textureSlot(textureIndex),
                                       "decalShinyPuddleCode", 22, 1.5f));
}

void decalRainPuddlePoolCreate()
{
    if (decalRainPuddlePool)
        return;
    const CameraSlot& camera = cameraSlots[0];
    // Places the pool slightly off the first camera's eye, by 0.05 of its `at` vector.
    const Vector3 at{camera.eye.x + rainAhead * camera.at.x, camera.eye.y + rainAhead * camera.at.y,
                     camera.eye.z + rainAhead * camera.at.z};
    fxRememberPool(&decalRainPuddlePool, fxDecalPoolMake(&at, decalRainPuddleCode, fxDrawDecal, 250,
                                                         effectTextures.rain, "decalRainPuddleCode", 19, 100.0f));
}

void decalSplatEmit(const Vector3* corner0, const Vector3* corner1, const Vector3* corner2, const Vector3* corner3,
                    std::uint32_t colour, std::uint32_t secondColour)
{
    if (!decalSplatPool)
        return;
    const std::uint32_t c = clampAlpha(colour);
    const std::int32_t index = objectSlotAddQuad(decalSplatPool, corner0, corner1, corner2, corner3, &c);
    if (index < 0)
        return;
    DecalSlot& decal = decalSplatPool->decals[index];
    // The splat lives while corner 0's alpha is above 1.
    decal.effect[decalWord::threshold].i = 1;
    // Averages the corners held by the slot, so this has to follow the add.
    setCentre(decal, centreOf(decal.corners));
    // Of the second colour only red, green and blue last: decalSplatCode overwrites the alpha of
    // corners 1 to 3 with that of corner 0.
    decal.colours[2] = decal.colours[3] = secondColour;
}

void decalShinyPuddleEmit(const Vector3* centre, float size, std::int32_t threshold, std::uint32_t colour)
{
    if (!decalShinyPuddlePool || !centre)
        return;
    const std::uint32_t c = clampAlpha(colour);
    // The distance from the centre to each side: size 2 gives 2.121, a square about 4.24 wide.
    const float d = size * shinySpread;
    const Vector3 corners[4] = {{centre->x - d, centre->y, centre->z + d},
                                {centre->x + d, centre->y, centre->z + d},
                                {centre->x - d, centre->y, centre->z - d},
                                {centre->x + d, centre->y, centre->z - d}};
    // Drawn once, ahead of the loop, so that both quads of a puddle move alike. The speed lies
    // between 0.002 and 0.004, the stiffness between 0.003 and 0.0035, and each ripple frequency
    // between 0.025 and 0.075.
    const float speed = 0.003f + fxRandomSigned() * 0.001f;
    const float stiffness = 0.003f + fxRandomFloat() * 0.0005f;
    const float ripple1 = (1.5f - fxRandomFloat()) * 0.05f;
    const float ripple2 = (1.5f - fxRandomFloat()) * 0.05f;
    static constexpr Vector2 uv[4] = {{0.0f, 0.0f}, {0.0f, -0.15f}, {0.0f, -0.0375f}, {0.0f, -0.15f}};
    // The second quad covers the same square with its corners in reverse order. Its corner 2 is
    // therefore diagonally opposite that of the first, and as only corner 2 gets any alpha, the
    // two quads fade in from opposite corners.
    for (std::int32_t quad = 0; quad < 2; ++quad) {
        const std::int32_t index =
            quad == 0 ? objectSlotAddQuad(decalShinyPuddlePool, &corners[0], &corners[1], &corners[2], &corners[3], &c)
                      : objectSlotAddQuad(decalShinyPuddlePool, &corners[3], &corners[2], &corners[1], &corners[0], &c);
        // When the pool refuses the second quad, the first one stays and is drawn alone.
        if (index < 0)
            return;
        DecalSlot& decal = decalShinyPuddlePool->decals[index];
        for (std::int32_t k = 0; k < 4; ++k) {
            decal.texCoords[k] = uv[k];
            // A clamped alpha of 127 gives corner 2 an alpha of 71 (127 / 2 + 8); the other
            // corners start fully transparent.
            setCornerAlpha(decal, k, k == 2 ? static_cast<std::int32_t>(slotAlpha(c)) / 2 + 8 : 0);
        }
        setCentre(decal, *centre);
        decal.effect[decalWord::motion].f = speed;
        decal.effect[decalWord::motion + 1].f = stiffness;
        decal.effect[decalWord::rippleFrequency].f = ripple1;
        decal.effect[decalWord::rippleFrequency + 1].f = ripple2;
        decal.effect[decalWord::size].f = size * 1.5f;
        decal.effect[decalWord::threshold].i = threshold;
        decal.effect[decalWord::flag].i = quad == 0 ? 1 : 0;
    }
}

void decalRainPuddleEmit(const Vector3* centre, float halfSize, float growth, std::int32_t threshold,
                         std::uint32_t colour, float height)
{
    if (!decalRainPuddlePool || !centre)
        return;
    // The corners sit at halfSize from the centre, turned by a random angle, so the sides are
    // about 1.414 x halfSize long. At angle 0 the square stands on a corner along the z axis.
    const float angle = fxRandomFloat() * 6.2831855f;
    const float s = fastSin(angle) * halfSize;
    const float c = fastCos(angle) * halfSize;
    const std::uint32_t tint = clampAlpha(colour);
    const Vector3 corners[4] = {{centre->x + s, height, centre->z + c},
                                {centre->x - c, height, centre->z + s},
                                {centre->x + c, height, centre->z - s},
                                {centre->x - s, height, centre->z - c}};
    const std::int32_t index =
        objectSlotAddQuad(decalRainPuddlePool, &corners[0], &corners[1], &corners[2], &corners[3], &tint);
    if (index < 0)
        return;
    DecalSlot& decal = decalRainPuddlePool->decals[index];
    decal.effect[decalWord::threshold].i = threshold;
    // The stored centre keeps the caller's y, although the corners lie at `height`.
    setCentre(decal, *centre);
    // Uses the same angle as the corners, so each step of decalRainPuddleCode pushes them straight
    // outwards: halfSize 1 with growth 0.1 becomes 1.1 after one run, without turning.
    decal.effect[decalWord::motion].f = std::sin(angle) * growth;
    decal.effect[decalWord::motion + 1].f = std::cos(angle) * growth;
}

void decalSplatCode(GenObject* pool)
{
    if (fxKillAllWhenSuppressed(pool))
        return;
    for (std::int32_t i = 0; i < pool->decalsUsed; ++i) {
        DecalSlot& decal = pool->decals[i];
        if (decalDead(decal))
            continue;
        // Corner 0 governs the whole splat. Nothing in this loop lowers its alpha; the loop
        // spreads the value to the other corners and frees the decal once it is at the threshold.
        const std::int32_t alpha = cornerAlpha(decal, 0);
        if (alpha > decal.effect[decalWord::threshold].i) {
            for (std::int32_t k = 1; k < 4; ++k)
                setCornerAlpha(decal, k, alpha);
        } else {
            objectDecalFree(pool, &decal);
        }
    }
}

void decalShinyPuddleCode(GenObject* pool)
{
    if (fxKillAllWhenSuppressed(pool))
        return;
    for (std::int32_t i = 0; i < pool->decalsUsed; ++i) {
        DecalSlot& decal = pool->decals[i];
        if (decalDead(decal))
            continue;
        // Corner 2 is the one to test, being the only corner that decalShinyPuddleEmit makes
        // visible.
        if (cornerAlpha(decal, 2) > decal.effect[decalWord::threshold].i) {
            float& offset = decal.texCoords[2].x;
            float& speed = decal.effect[decalWord::motion].f;
            // A spring: the offset moves by the speed, then the speed is pulled back in proportion
            // to the new offset. From offset 0 with speed and stiffness 0.003, the first run gives
            // offset 0.003 and speed 0.002991. Updating the offset first keeps the swing from
            // growing over time.
            offset += speed;
            speed -= offset * decal.effect[decalWord::motion + 1].f;
        } else {
            objectDecalFree(pool, &decal);
        }
    }
}

void decalRainPuddleCode(GenObject* pool)
{
    // In this state the puddles freeze: they neither grow nor fade, and the suppression check is
    // not reached either.
    if (gameState == 3)
        return;
    if (fxKillAllWhenSuppressed(pool))
        return;
    for (std::int32_t i = 0; i < pool->decalsUsed; ++i) {
        DecalSlot& decal = pool->decals[i];
        if (decalDead(decal))
            continue;
        const std::int32_t threshold = decal.effect[decalWord::threshold].i;
        if (cornerAlpha(decal, 0) > threshold) {
            const float g = decal.effect[decalWord::motion].f;
            const float h = decal.effect[decalWord::motion + 1].f;
            if (g != 0.0f || h != 0.0f) {
                Vector3* c = decal.corners;
                // The signs follow the corner layout of decalRainPuddleEmit; changing one without
                // the other would shear the square instead of enlarging it.
                c[0].x += g;
                c[0].z += h;
                c[1].x -= h;
                c[1].z += g;
                c[2].x += h;
                c[2].z -= g;
                c[3].x -= g;
                c[3].z -= h;
            }
            // The threshold doubles as the fade step, taken on odd frames. With alpha 100 and
            // threshold 5, nineteen steps bring it to 5, where the decal is freed. A threshold of
            // 0 means no fading here.
            if ((frameCounter & 1) && threshold != 0) {
                for (std::int32_t k = 0; k < 4; ++k)
                    setCornerAlpha(decal, k, cornerAlpha(decal, k) - threshold);
            }
        }
        // Tested again after the fade, so a decal that has just reached its threshold is freed in
        // the same run.
        if (cornerAlpha(decal, 0) <= threshold)
            objectDecalFree(pool, &decal);
    }
}

// words49 holds the full alpha and the distance at which fading starts; word47 remembers whether
// the object was within range on the previous call. With full alpha 255, an object 1 unit past the
// start gets 170 (255 - 84.9, truncated), and at 3 units it gets 0.
void distanceFadeDraw(GenObject* object)
{
    const float full = static_cast<float>(object->words49[0].i);
    const float beyond = object->cameraDistance - object->words49[1].f;
    std::int32_t& drawn = object->word47.i;
    // Clearing the flag delays the return: the first call back in range only stores the alpha and
    // sets the flag, and drawing resumes with the call after it.
    if (beyond > fadeHideBeyond) {
        drawn = 0;
        return;
    }
    std::int32_t alpha = static_cast<std::int32_t>(full);
    if (beyond > 0.0f) {
        const float faded = full - beyond * fadeAlphaPerUnit;
        alpha = static_cast<std::int32_t>(faded > 0.0f ? faded : 0.0f);
    }
    object->alpha = alpha;
    if (drawn && alpha != 0 && object->visible && object->atomic && object->atomic->renderCallback) {
        // The object keeps the alpha as computed, but what is passed on must fit a byte.
        objectSetAlpha(object, static_cast<std::uint8_t>(alpha > 255 ? 255 : alpha));
        object->atomic->renderCallback(object->atomic);
    }
    drawn = 1;
}

// Slides an object over the ground by the velocity in its words43 and resolves contact with the
// world. Only x and z move it; the y velocity is damped and stored but has no effect on the
// position.
void slidingObjectCode(GenObject* object)
{
    Vector3 velocity = velocityOf(object);
    if (velocity.x == 0.0f && velocity.z == 0.0f) {
        // An object at rest still refreshes its previous position, so that the fallback below is
        // current when it is set moving.
        setPrevious(object, object->position);
        return;
    }
    velocity = Vector3{velocity.x * slideDrag, velocity.y * slideDrag, velocity.z * slideDrag};
    Vector3 step{velocity.x, 0.0f, velocity.z};
    const float length = std::sqrt(step.x * step.x + step.z * step.z);
    // Caps one step at 0.8 of the radius, 0.4 for a radius of 0.5, so that a fast object does not
    // jump past what it should touch. The stored velocity is not shortened.
    const float longest = slideStepShare * object->radius;
    if (length > longest && length > 0.0f) {
        step.x *= longest / length;
        step.z *= longest / length;
    }
    const Vector3 previous = previousOf(object);
    const Vector3 start = object->position;
    Vector3 end{start.x + step.x, start.y, start.z + step.z};
    const float radius = object->radius + slideSkin;
    const bool hit = collideSlideSphereWorld(&start, &end, radius) != 0;
    // The slide query receives `end` by pointer and may have changed it, so the position is taken
    // from it after the call.
    object->position = end;
    if (hit) {
        std::int32_t tries = 0;
        Vector3 normal{};
        // Pushes the object out in steps of 0.002 until the sphere touches nothing. On the
        // hundredth contact, after at most 99 pushes or 0.198 units, it gives up and returns to
        // the previous position.
        while (collideSphereNormal(&normal, &object->position, radius) > 0) {
            if (++tries >= pushOutTries) {
                object->position = previous;
                break;
            }
            // The push stays level. A purely vertical normal moves nothing, so such a contact runs
            // through the tries and ends at the previous position.
            Vector3 away{normal.x, 0.0f, normal.z};
            const float n = std::sqrt(away.x * away.x + away.z * away.z);
            if (n > 0.0f) {
                object->position.x += away.x / n * pushOutStep;
                object->position.z += away.z / n * pushOutStep;
            }
        }
    }
    // Has to follow the last change of position, or the frame would show the object still in
    // contact.
    objectUpdateFrame(object);
    // The child follows in x and z and keeps its own height.
    if (object->child) {
        object->child->position.x = object->position.x;
        object->child->position.z = object->position.z;
    }
    if (objectPushCollideHook)
        objectPushCollideHook(object, 0, 0.0f, 0.0f);
    // Damping alone would never reach zero. Once both components are below 0.001 they are cleared,
    // so the next call leaves at the top.
    if (std::fabs(velocity.x) < slideRest && std::fabs(velocity.z) < slideRest)
        velocity.x = velocity.z = 0.0f;
    setVelocity(object, velocity);
    setPrevious(object, object->position);
}
