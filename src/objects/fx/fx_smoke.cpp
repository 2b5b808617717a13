/*
 * Runs three camera-related effects: drifting smoke puffs, sprites textured with the screen copy,
 * and a blur drawn as rings around the view when the camera moves at certain speeds. For smoke and
 * sprites a pool is created once, the emit functions fill a slot's words, and the pool's update
 * routine reads those same words to move, fade and kill it, so both sides must agree on the
 * layout. The blur is a single object: its update keeps it at the eye or ends it, and its draw
 * routine rebuilds all the geometry each time from the camera slot.
 */
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "kit/loop/frame_words.h"
#include "kit/state/camera_words.h"
#include "kit/common/random_pool.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/primitive.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/fx/fx_internal.h"
#include "objects/fx/fx_pools.h"
#include "objects/fx/ground_probes.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"

GenObject* smokePools[3];
GenObject* feedbackSpritePool;
GenObject* feedbackSpritePool2;
GenObject* speedBlurObject;
std::int32_t playerViewSetting;

namespace {

constexpr std::int32_t smokeCapacity = 600;
constexpr std::int32_t smokeRenderList = 24;
constexpr std::int32_t smokeStateList = 35;
constexpr float smokeRadius = 3000.0f;
constexpr float windShare = 0.6f;
constexpr float smokeRise = 0.002f;
constexpr float smokeDrag = 0.95f;
constexpr float smokeSpinDrag = 0.98f;

constexpr float feedbackRadius = 1000.0f;
constexpr std::int32_t feedbackFade = 2;
constexpr std::int32_t feedbackFadeInStart = 8;
constexpr std::int32_t feedbackFadeInStep = 16;
constexpr std::int32_t feedbackGone = 6;
constexpr float feedbackAgeStep = 0.0167f;
constexpr float feedbackDrag = 0.98f;

constexpr std::int32_t blurRenderList = 16;
constexpr std::int32_t blurStreakLimit = 256;
constexpr float blurSlow = 0.09f;
constexpr float blurFast = 0.36f;
constexpr float blurGain = 2200.0f;
constexpr float blurLevel = 0.05f;
constexpr std::int32_t blurFirstMode = 22;
constexpr std::int32_t blurLastMode = 25;
constexpr std::int32_t blurDimMode = 23;
constexpr std::int32_t blurNearMode = 25;

// The speed blur's data block.
struct SpeedBlur {
    float size;
    float sizeCopy;
    std::int32_t zero[2];
    std::int32_t streaks;
    Texture** colourRef;
    float spread;
    float sizeCopies[2];
    std::int32_t zeros[2];
    // A non-zero value makes speedBlurCode destroy the blur on its next run.
    std::int32_t stop;
    // The alpha drawn at full strength. At 8 or below speedBlurCode ends the blur.
    std::int32_t maxAlpha;
};

std::int32_t alphaOf(const ObjectSlot& slot)
{
    return slotAlpha(slot.colour);
}

// Clamps to 0 to 255, so callers may subtract a fade or add a step without checking: 1 less a fade
// of 2 is stored as 0 and does not wrap to a high alpha.
void setAlpha(ObjectSlot& slot, std::int32_t alpha)
{
    slot.colour = slotWithAlpha(slot.colour, static_cast<std::uint32_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha));
}

std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

Vector3 plus(const Vector3& a, const Vector3& b, float k = 1.0f)
{
    return Vector3{a.x + b.x * k, a.y + b.y * k, a.z + b.z * k};
}

// Null when the slot has no camera, or its camera has no frame. Callers have to test for it.
const Matrix* slotCameraMatrix(std::int32_t slot)
{
    Camera* camera = cameraSlots[slot].camera;
    TransformFrame* frame = camera ? cameraGetFrame(camera) : nullptr;
    return frame ? frameGetWorldMatrix(frame) : nullptr;
}

// screenCopyTexture is read once, when the pool is made. fxSamplesScreenCopy later compares an
// object's texture with the current value of that pointer.
GenObject* makeFeedbackPool(std::int32_t count, std::int32_t renderList, const char* name)
{
    return fxPoolMake(&levelWorldCentre, feedbackSpritesCode, fxDrawFeedback, count, 1, screenCopyTexture, name,
                      renderList, feedbackRadius);
}

}  // namespace

void smokePoolsCreate(const Vector3* position, std::int32_t textureIndex, GenObject** pool)
{
    // A pool that is already remembered is kept, so repeated calls do not make a second one.
    if (!pool || *pool)
        return;
    GenObject* smoke = fxPoolMake(position, smokeCode, fxDrawSprite, smokeCapacity, 1, textureSlot(textureIndex),
                                  "smokeCode", smokeRenderList, smokeRadius);
    objectSetStateList(smoke, smokeStateList);
    // Cleared when the pool goes, so that an emission between levels finds
    // no pool rather than a reclaimed record.
    fxRememberPool(pool, smoke);
}

void feedbackSpritePoolCreate(std::int32_t count)
{
    if (!feedbackSpritePool)
        fxRememberPool(&feedbackSpritePool, makeFeedbackPool(count, 16, "feedbackSpritesCode"));
}

void feedbackSpritePool2Create(std::int32_t count)
{
    if (!feedbackSpritePool2)
        fxRememberPool(&feedbackSpritePool2, makeFeedbackPool(count, 17, "feedbackSpritesCode"));
}

GenObject* speedBlurCreate(const Vector3* position, float size, std::int32_t streakCount, Texture** colourRef,
                           float spread)
{
    // speedBlurDraw divides by the streak count less one, so at least 2 are needed. It also writes
    // four vertices per streak into the shared vertex buffer, which makes 1024 at the limit of
    // 256.
    if (streakCount < 2 || streakCount > blurStreakLimit || !std::isfinite(size) || !std::isfinite(spread))
        return nullptr;
    GenObject* blur = objectCreateNamed(position, -1, objKindCode, speedBlurCode, "speedBlurCode");
    auto* data = blur ? static_cast<SpeedBlur*>(objectAllocData(blur, sizeof(SpeedBlur))) : nullptr;
    if (!data) {
        objectDestroy(blur);
        return nullptr;
    }
    *data = SpeedBlur{size, size, {0, 0}, streakCount, colourRef, spread, {size, size}, {0, 0}, 0, 240};
    blur->scale = Vector3{size, size, size};
    blur->radius = blur->boundingRadius = size;
    objectSetRenderList(blur, blurRenderList);
    blur->drawRoutine = speedBlurDraw;
    fxRememberPool(&speedBlurObject, blur);
    return blur;
}

void smokeEmit(const Vector3* position, const Vector3* velocity, float size, float growth,
               const std::uint32_t* colour, std::int32_t fade, float spinRange, GenObject* pool)
{
    // The update routine is compared because the puff words written below have a meaning only to
    // smokeCode; a pool of another kind would misread them.
    if (!fxDensityAllows() || !pool || !position || !colour || pool->update != smokeCode)
        return;
    const float spin = fxRandomSigned() * spinRange;
    const float angle = fxRandomFloat() * 359.0f;
    const std::int32_t index = objectSlotAddOne(pool, position, size, angle, colour);
    if (index < 0)
        return;
    ObjectSlot& slot = pool->slots[index];
    setSlotVector(slot, puffWord::velocity, velocity ? *velocity : Vector3{});
    slotFloat(slot, puffWord::floor) = groundHeightAt(position);
    slotFloat(slot, puffWord::spin) = spin;
    slotFloat(slot, puffWord::growth) = growth;
    slotInt(slot, puffWord::step) = 0;
    slotInt(slot, puffWord::startAlpha) = slotAlpha(*colour);
    slotInt(slot, puffWord::drifting) = 1;
    // The clamp keeps the fade within the range of an alpha. A fade of 0 leaves the alpha
    // unchanged, so smokeCode does not end such a puff by fading.
    slotInt(slot, puffWord::fade) = fade < 0 ? 0 : fade > 255 ? 255 : fade;
}

void smokeCode(GenObject* pool)
{
    if (fxKillAllWhenSuppressed(pool))
        return;
    // Wind is added to the movement but not to the stored velocity, so drag wears down a puff's
    // own motion while the wind keeps its full share.
    const Vector3 wind{smokeWind.x * windShare, smokeWind.y * windShare, smokeWind.z * windShare};
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& slot = pool->slots[i];
        if (slot.freeStamp == objectSlotFreeStamp)
            continue;
        const std::int32_t fade = slotInt(slot, puffWord::fade);
        // A puff dies when its alpha can no longer pay for one more fade. Starting at 100 with a
        // fade of 10, it loses 10 on every second update, reaches 0 on the twentieth and is killed
        // on the next.
        if (alphaOf(slot) < fade) {
            fxSlotKill(pool, &slot);
            continue;
        }
        std::int32_t& step = slotInt(slot, puffWord::step);
        // When this word is 0 the puff neither moves, grows nor fades; only its step count goes
        // on.
        if (slotInt(slot, puffWord::drifting)) {
            const Vector3 velocity = slotVector(slot, puffWord::velocity);
            // Slow motion scales the travel from velocity and wind only. The rise, drag, spin,
            // growth and fade below go by updates and keep their pace.
            slot.position = plus(slot.position, plus(velocity, wind), slowMotionFactor);
            slot.position.y += smokeRise;
            setSlotVector(slot, puffWord::velocity,
                          Vector3{velocity.x * smokeDrag, velocity.y * smokeDrag, velocity.z * smokeDrag});
            float& spin = slotFloat(slot, puffWord::spin);
            spin *= smokeSpinDrag;
            slot.angle += spin;
            slot.size += slotFloat(slot, puffWord::growth);
            if (step & 1)
                setAlpha(slot, alphaOf(slot) - fade);
        }
        ++step;
    }
}

void feedbackSpriteEmit(const Vector3* position, float spread, float size, const Vector3* velocity,
                        std::int32_t alpha, std::uint32_t flags, const std::uint32_t* colour)
{
    if (!fxDensityAllows() || !position)
        return;
    GenObject* pool = (flags & feedbackSecondPool) ? feedbackSpritePool2 : feedbackSpritePool;
    if (!pool || pool->slotsUsed >= pool->slotCapacity)
        return;
    // Values below -255 are caught before the negation, because negating the lowest integer would
    // overflow.
    const std::int32_t magnitude = alpha < 0 ? (alpha < -255 ? 255 : -alpha) : (alpha > 255 ? 255 : alpha);
    std::uint32_t c = slotWithAlpha(colour ? *colour : slotRgba(127, 127, 127, 127),
                                    static_cast<std::uint32_t>(magnitude));
    std::int32_t target = 0;
    // A negative alpha asks for a fade-in: -200 starts the sprite at 8 with a target of 200. A
    // positive one starts at full value with target 0, which the update takes as fading out.
    if (alpha < 0) {
        target = magnitude;
        c = slotWithAlpha(c, feedbackFadeInStart);
    }
    const float angle = fxRandomSigned() * 359.0f;
    float spin = fxRandomSigned() * 30.0f;
    Vector3 at = *position;
    at.x += fxRandomSigned() * spread;
    at.y += fxRandomSigned() * spread;
    at.z += fxRandomSigned() * spread;
    Vector2 offset{};
    // For a pinned sprite, position x and y are offsets on the screen and not a place in the
    // world. The eye serves as a starting position until feedbackSpritesCode works out the real
    // one, and the size is fixed here from the camera scale and zoom at this moment.
    if (flags & feedbackPinned) {
        offset = Vector2{position->x, position->y};
        at = cameraSlots[0].eye;
        size = cameraScale * cameraZoom * size;
        spin = fxRandomSigned() * 4.0f;
    }
    const std::int32_t index = objectSlotAddOne(pool, &at, size, angle, &c);
    if (index < 0)
        return;
    ObjectSlot& slot = pool->slots[index];
    slot.effect[0].f = 0.0f;
    slot.effect[1].f = 0.0f;
    slotFloat(slot, feedbackWord::spin) = spin;
    slotFloat(slot, feedbackWord::age) = 0.0f;
    slotFloat(slot, feedbackWord::screenOffset) = offset.x;
    slotFloat(slot, feedbackWord::screenOffset + 1) = offset.y;
    setSlotVector(slot, feedbackWord::velocity, velocity ? *velocity : Vector3{});
    slotInt(slot, feedbackWord::fade) = feedbackFade;
    slotInt(slot, feedbackWord::flags) = static_cast<std::int32_t>(flags);
    slotInt(slot, feedbackWord::target) = target;
}

void feedbackSpritesCode(GenObject* pool)
{
    if (fxKillAllWhenSuppressed(pool))
        return;
    const Matrix* view = slotCameraMatrix(0);
    const Vector3& eye = cameraSlots[0].eye;
    for (std::int32_t i = 0; i < pool->slotsUsed; ++i) {
        ObjectSlot& slot = pool->slots[i];
        if (slot.freeStamp == objectSlotFreeStamp)
            continue;
        slot.angle += slotFloat(slot, feedbackWord::spin);
        const std::int32_t flags = slotInt(slot, feedbackWord::flags);
        if (flags & feedbackPinned) {
            // The sprite sits k ahead of the eye and its offsets are multiplied by the same k, so
            // its place on the screen does not shift with the distance. With scale and zoom at 1,
            // an offset of 0.2 puts it 1.25 ahead and 0.25 to the right, still a ratio of 0.2.
            // Without a view matrix it stays where it was.
            const float k = 1.25f * cameraZoom;
            if (view) {
                const float sx = cameraScale * slotFloat(slot, feedbackWord::screenOffset) * k;
                const float sy = cameraScale * slotFloat(slot, feedbackWord::screenOffset + 1) * k;
                slot.position = plus(plus(plus(eye, view->at, k), view->right, sx), view->up, sy);
            }
            if (flags & feedbackWobble) {
                slot.effect[0].f = std::sin(slot.angle * 0.2f) * 0.0012f;
                slot.effect[1].f = std::cos(slot.angle * 0.2f) * 0.0012f;
            }
        } else {
            Vector3 velocity = slotVector(slot, feedbackWord::velocity);
            // Drag acts on x and z only, so vertical speed lasts for the sprite's whole life.
            velocity.x *= feedbackDrag;
            velocity.z *= feedbackDrag;
            setSlotVector(slot, feedbackWord::velocity, velocity);
            slot.position = plus(slot.position, velocity);
            slot.position.y += smokeRise;
            if (flags & feedbackWobble) {
                // The fast flag counts only together with the wobble flag. It gives a reach thirty
                // times larger, 0.09 against 0.003, though the turn per unit of angle is smaller.
                const bool fast = (flags & feedbackFastWobble) != 0;
                const float turn = slot.angle * (fast ? 0.033333335f : 0.05f);
                const float reach = fast ? 0.09f : 0.003f;
                slot.effect[0].f = fastSin(turn) * reach;
                slot.effect[1].f = fastCos(turn) * reach;
            }
        }
        std::int32_t& target = slotInt(slot, feedbackWord::target);
        // The target is set to 0 once reached, which switches the sprite to fading out. With a
        // target of 200, alpha climbs from 8 by 16 and arrives after 12 updates; it then drops by
        // 2 and the sprite is killed after 98 more, when alpha is 4 and so below feedbackGone.
        if (target > 0) {
            const std::int32_t alpha = alphaOf(slot) + feedbackFadeInStep;
            setAlpha(slot, alpha < target ? alpha : target);
            if (alpha >= target)
                target = 0;
        } else {
            const std::int32_t alpha = alphaOf(slot) - slotInt(slot, feedbackWord::fade);
            setAlpha(slot, alpha);
            if (alpha < feedbackGone)
                fxSlotKill(pool, &slot);
        }
        // Age grows by a fixed step per update, reaching about 1 after 60.
        slotFloat(slot, feedbackWord::age) += feedbackAgeStep;
    }
}

void speedBlurCode(GenObject* object)
{
    const auto* data = static_cast<const SpeedBlur*>(object->data);
    object->position = cameraSlots[fxCurrentSlot()].eye;
    if (!data || data->stop || data->maxAlpha <= 8)
        objectDestroy(object);
}

bool fxSamplesScreenCopy(const GenObject* object)
{
    if (!object)
        return false;
    // The null test matters: without it, an object with no texture would match while there is no
    // screen copy. The blur is known by its draw routine because it binds the texture while
    // drawing and does not set it on the object.
    return (screenCopyTexture && object->texture == screenCopyTexture) || object->drawRoutine == speedBlurDraw;
}

// Transforms the point by the camera's view matrix and divides by depth; speedBlurDraw uses the
// result as texture coordinates. A depth of exactly 0 gives 0, 0 and avoids the division.
void worldToScreen(float* x, float* y, const Vector3* point, const Camera* camera)
{
    Vector3 p{};
    vectorTransformPoint(&p, point, &camera->viewMatrix);
    const bool depth = p.z != 0.0f;
    *x = depth ? p.x / p.z : 0.0f;
    *y = depth ? p.y / p.z : 0.0f;
}

void speedBlurDraw(GenObject* object)
{
    const auto* data = static_cast<const SpeedBlur*>(object->data);
    const std::int32_t slotIndex = fxCurrentSlot();
    const CameraSlot& slot = cameraSlots[slotIndex];
    const Matrix* frame = slotCameraMatrix(slotIndex);
    // The blur appears only in modes 22 to 25 and with the view nearly level. The level test is
    // written as a negated comparison so that a NaN is rejected too.
    if (!data || !frame || slot.mode < blurFirstMode || slot.mode > blurLastMode ||
        !(std::fabs(frame->at.y) <= blurLevel))
        return;
    const Vector3 moved{slot.eye.x - slot.previousEye.x, slot.eye.y - slot.previousEye.y,
                        slot.eye.z - slot.previousEye.z};
    const float travel = std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
    // Travel is the eye's movement since its previous position. Both slow movement and jumps above
    // blurFast draw nothing.
    if (!(travel >= blurSlow && travel <= blurFast))
        return;
    // Strength is a fraction of 256. A travel of 0.2 gives 0.11 * 2200 = 242, and with maxAlpha
    // 240 an alpha of 226. The cap of 256 is reached at a travel of about 0.206.
    const float strength = std::fmin((travel - blurSlow) * blurGain, 256.0f);
    std::int32_t alpha = static_cast<std::int32_t>(static_cast<float>(data->maxAlpha) * strength) / 256;
    if (slot.mode == blurDimMode && playerViewSetting == 1)
        alpha = alpha * 155 / 256;

    const Vector3 centre = plus(frame->position, frame->at, slot.mode == blurNearMode ? 0.11f : 0.13f);
    Vector3 low = centre;
    Vector3 high = centre;
    if (frame->at.y != 0.0f) {
        // Shifts the two outer rings apart along the up axis by the tilt of the view. At the
        // steepest tilt allowed, 0.05, the shift is 0.00775 each way.
        const float e = frame->at.y * 0.155f;
        low = plus(centre, frame->up, -e);
        high = plus(centre, frame->up, e);
    }
    const std::uint32_t inner = argb(static_cast<std::uint32_t>(alpha * 15 / 16), 155, 155, 155);
    const std::uint32_t dark = argb(static_cast<std::uint32_t>(alpha), 1, 1, 1);
    const std::uint32_t edge = 0x00FFFFFFu;
    const std::int32_t n = data->streaks;
    Im3dVertex* first = EffectVertexBuffer;
    // Both strips share one buffer, with 2 * n vertices each; the second begins right after the
    // first.
    Im3dVertex* second = EffectVertexBuffer + 2 * n;
    const Camera* camera = slot.camera;
    auto put = [&](Im3dVertex* out, const Vector3& p, std::uint32_t colour, const Vector3& sample) {
        float u = 0.0f, v = 0.0f;
        worldToScreen(&u, &v, &sample, camera);
        *out = Im3dVertex{p.x, p.y, p.z, 0.0f, 0.0f, 0.0f, colour, u, v};
    };
    for (std::int32_t i = 0; i < n; ++i) {
        // The first and last streaks lie about one full turn apart, which closes the ring. With 9
        // streaks the step is an eighth of a turn, or 45 degrees.
        const float angle = (static_cast<float>(i) - 0.3f * static_cast<float>(n)) * 6.2832851f /
                            static_cast<float>(n - 1);
        const Vector3 d = plus(Vector3{frame->right.x * fastSin(angle) * data->size,
                                       frame->right.y * fastSin(angle) * data->size,
                                       frame->right.z * fastSin(angle) * data->size},
                               frame->up, fastCos(angle) * data->size);
        const Vector3 in = plus(centre, d);
        const Vector3 mid = plus(low, d, data->spread);
        const Vector3 far = plus(high, d, 2.25f);
        // The inner and far vertices both sample the screen at this point, mostly towards the mid
        // ring, so the picture is drawn out along each streak. Where mid is 1 and in is 2, the
        // sample is 1.35.
        const Vector3 u = plus(Vector3{mid.x * 0.65f, mid.y * 0.65f, mid.z * 0.65f}, in, 0.35f);
        put(first + 2 * i, in, inner, u);
        // The edge colour has alpha 0, so the first strip fades out towards the mid ring.
        put(first + 2 * i + 1, mid, edge, mid);
        put(second + 2 * i, far, dark, u);
        put(second + 2 * i + 1, in, inner, u);
    }
    // Without a screen copy a null raster is set, so that the strips do not pick up whichever
    // texture was bound before.
    if (renderEngine && renderEngine->device.renderStateSet)
        renderEngine->device.renderStateSet(reRENDERSTATETEXTURERASTER,
                                            screenCopyTexture ? screenCopyTexture->raster : nullptr);
    for (Im3dVertex* strip : {first, second}) {
        // The release belongs to a successful prepare only; a strip that fails to prepare is
        // skipped and the other is still tried.
        if (im3dPrepareVertices(strip, static_cast<std::uint32_t>(2 * n), nullptr, im3dVertexUV)) {
            im3dDrawPrimitive(primitiveTriangleStrip);
            im3dReleaseVertices();
        }
    }
}
