/*
 * Draws one complete game frame and presents it. mainRender goes through the viewports, giving
 * each an environment copy, a clear, the world passes, the effects and the HUD. It then uses the
 * main camera for the overlays, the menu models, the fade and the present. Objects come from
 * numbered render lists, and the order of the lists decides what covers what. Render states
 * persist from one pass to the next, so a pass sets what it depends on, and opaquePass must be set
 * before renderObjectBlended sees an object of list 9 or 10.
 */
#include "frame/render.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "view/camera/cameras.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "view/hud/hud.h"
#include "frame/level_transition.h"
#include "objects/object_lists.h"
#include "kit/loop/profiler.h"
#include "kit/draw2d/screens.h"
#include "kit/draw2d/sprites.h"
#include "frame/startup.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/car_data.h"
#include "kit/state/front_end_state.h"
#include "career/save_dialog.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "menu/menu.h"
#include "objects/fx/fx.h"
#include "objects/level.h"
#include "objects/objects.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/timers.h"

// Read after the pacing sleep and just before the present, so the time the present takes counts
// towards the next frame.
std::int64_t lastPresentTick;
// Nonzero while the objects of lists 9 and 10 with alpha 255 draw, zero while the see-through ones
// do; renderObjectBlended skips those that do not match.
std::int32_t opaquePass;
// Set by renderFadeAlpha when the fade is nearly black. While it is set, renderFade draws full
// black even with the reload count outside 1 to 50.
std::int32_t fadeHoldBlack;

namespace {

// Makes the next present count as zero time elapsed, since lastPresentTick holds nothing usable
// yet.
bool firstPresent = true;

// Engine render-state values.
constexpr std::uint32_t on = 1;
constexpr std::uint32_t off = 0;
constexpr std::uint32_t fogLinear = 1;
constexpr std::uint32_t cullNone = 1;
constexpr std::uint32_t cullBack = 2;
constexpr std::uint32_t filterLinear = 2;
constexpr std::uint32_t filterMipLinear = 4;
constexpr std::uint32_t filterLinearMipLinear = 6;
constexpr std::uint32_t addressWrap = 1;
constexpr std::uint32_t addressClamp = 3;
constexpr std::uint32_t blendZero = 1;
constexpr std::uint32_t blendOne = 2;
constexpr std::uint32_t blendInvSrcColour = 4;
constexpr std::uint32_t blendSrcAlpha = 5;
constexpr std::uint32_t blendInvSrcAlpha = 6;

constexpr std::uint32_t worldLit = 0x20;
constexpr std::uint8_t lightLit = 0x01;
constexpr std::uint8_t graphicsEnvironmentPass = 4;
constexpr std::int32_t environmentClear = cameraClearImage | cameraClearZ;
constexpr std::int32_t fullClear = cameraClearImage | cameraClearZ | cameraClearStencil;
// With 5 alpha steps per count, 51 is the count where alpha is 0: count 50 gives 5 and count 1
// gives 250.
constexpr std::int32_t fadeStart = 51;
// Alpha must exceed this for the hold to begin: count 3 gives exactly 240 and does not start it,
// count 2 gives 245 and does.
constexpr std::uint8_t fadeHoldAbove = 240;
constexpr std::int32_t fadeHeldCount = 10;

// Does nothing without an engine or its state hook.
void rs(std::int32_t state, std::uint32_t value)
{
    if (renderEngine && renderEngine->device.renderStateSet)
        renderEngine->device.renderStateSet(state, renderStateValue(value));
}

void blend(std::uint32_t source, std::uint32_t destination)
{
    rs(reRENDERSTATESRCBLEND, source);
    rs(reRENDERSTATEDESTBLEND, destination);
}

std::uint32_t packedFog(const ColourRGBA& colour)
{
    // Packs to 0x00RRGGBB and drops the alpha: red 16, green 32, blue 48 become 0x102030.
    return static_cast<std::uint32_t>(colour.red) << 16 | static_cast<std::uint32_t>(colour.green) << 8 |
           colour.blue;
}

bool listEmpty(std::int32_t list)
{
    return !objectRenderLists[list];
}

void fogOn(const ColourRGBA& colour)
{
    rs(reRENDERSTATEFOGENABLE, on);
    rs(reRENDERSTATEFOGTYPE, fogLinear);
    rs(reRENDERSTATEFOGCOLOR, packedFog(colour));
}

void renderWorld(SceneWorld* world)
{
    world->formatFlags |= worldLit;
    world->renderOrder = worldRenderBackToFront;
    worldRenderVisible(world);
}

// Whether every pixel of the object's model is drawn opaque: no colour alpha
// below 255 and no texture with alpha, so blending stays off.
bool drawsOpaque(const GenObject* object)
{
    // The atomic is read unchecked, so the caller has to test it first, as renderSkyList does.
    const Geometry* g = object->atomic->geometry;
    if (!g || object->alpha != 255)
        return false;
    if (g->prelit) {
        for (std::int32_t i = 0; i < g->vertexCount; ++i)
            if (g->prelit[i].alpha != 255)
                return false;
    }
    for (std::int32_t i = 0; i < g->materials.count; ++i) {
        const Texture* texture = g->materials.materials[i]->texture;
        // A texture whose raster has no device extension counts as see-through, because its alpha
        // cannot be known; a material without a texture does not stand in the way.
        const D3d8RasterExtension* ext = texture ? d3d8RasterExt(texture->raster) : nullptr;
        if (texture && (!ext || ext->hasAlpha))
            return false;
    }
    return true;
}

// The same triangles at the same place, drawn the same way.
bool sameModelInPlace(const GenObject* a, const GenObject* b)
{
    const Geometry* ga = a->atomic->geometry;
    const Geometry* gb = b->atomic->geometry;
    // With exactly one morph target the positions compared below are the whole shape, and equal
    // counts keep both memcmp calls within the two arrays.
    if (!ga || !gb || a->atomic->renderCallback != b->atomic->renderCallback || ga->vertexCount != gb->vertexCount ||
        ga->triangleCount != gb->triangleCount || !ga->triangles || !gb->triangles ||
        ga->morphTargetCount != 1 || gb->morphTargetCount != 1)
        return false;
    TransformFrame* fa = atomicGetFrame(a->atomic);
    TransformFrame* fb = atomicGetFrame(b->atomic);
    if (!fa || !fb)
        return false;
    const Matrix* ma = frameGetWorldMatrix(fa);
    const Matrix* mb = frameGetWorldMatrix(fb);
    // Exact comparison is intended: a tiny difference only means that both domes are drawn, while
    // a tolerance could drop one that still shows at the edges.
    const auto sameVectors = [](const Vector3& x, const Vector3& y) { return x.x == y.x && x.y == y.y && x.z == y.z; };
    if (!sameVectors(ma->right, mb->right) || !sameVectors(ma->up, mb->up) || !sameVectors(ma->at, mb->at) ||
        !sameVectors(ma->position, mb->position))
        return false;
    const std::size_t vertices = static_cast<std::size_t>(ga->vertexCount);
    const std::size_t triangles = static_cast<std::size_t>(ga->triangleCount);
    return std::memcmp(ga->morphTargets[0].positions, gb->morphTargets[0].positions, vertices * sizeof(Vector3)) == 0 &&
           std::memcmp(ga->triangles, gb->triangles, triangles * sizeof(GeometryTriangle)) == 0;
}

}  // namespace

// The sky list. The sky objects all step their fades and spins first; a dome
// that a later one of the same model, drawn opaque in the same place, covers
// wholly is then not drawn (its pixels would all be overwritten). The rest
// draws in list order as always.
void renderSkyList(bool skyOnly)
{
    constexpr std::int32_t most = 16;
    GenObject* drawn[most] = {};
    bool stepped[most] = {};
    std::int32_t count = 0;
    for (GenObject* object = objectRenderLists[5]; object; object = object->renderNext) {
        if (!object->modelFlag)
            continue;
        // Nothing has been stepped yet here, so a list too long for the arrays can go whole to the
        // general list draw without any fade advancing twice.
        if (count == most) {
            renderListDraw(5);
            return;
        }
        drawn[count++] = object;
    }
    const auto isSky = [](const GenObject* object) { return object->drawRoutine == skyObjectDraw; };
    // All steps run before any drawing, because the cover test below looks at the alpha of later
    // objects, which must already be this frame's. Other objects stay false here, and so does a
    // sky object whose step returns false: neither kind can cover a dome.
    for (std::int32_t i = 0; i < count; ++i)
        stepped[i] = isSky(drawn[i]) && skyObjectStep(drawn[i]);
    for (std::int32_t i = 0; i < count; ++i) {
        GenObject* object = drawn[i];
        if (!isSky(object)) {
            if (skyOnly)
                continue;
            if (object->drawRoutine)
                object->drawRoutine(object);
            else if (object->atomic && object->atomic->renderCallback)
                object->atomic->renderCallback(object->atomic);
            continue;
        }
        if (!stepped[i])
            continue;
        bool covered = false;
        // Only later objects are tried, since the sky draws without a depth test and the later
        // pixel wins. A negative definition never matches, so two objects without one are not
        // taken for the same model.
        for (std::int32_t j = i + 1; j < count && !covered && object->atomic; ++j) {
            const GenObject* later = drawn[j];
            covered = stepped[j] && later->atomic && later->atomic->renderCallback && later->definition >= 0 &&
                      later->definition == object->definition && drawsOpaque(later) &&
                      sameModelInPlace(object, later);
        }
        // A covered dome still gets its current alpha applied to the model, although nothing of it
        // is drawn.
        if (covered)
            objectSetAlpha(object, static_cast<std::uint8_t>(object->alpha));
        else
            skyObjectRender(object);
    }
}

namespace {

// The sky list with no depth and no fog. `skyOnly` leaves out the list's
// other objects: the menu draws its page backgrounds from this list once a
// frame and then moves itself on, so drawn into the environment copy it
// would leave the screen without them. The device draws the sky's pixels
// after the opaque world, only where the world leaves the view open.
void renderSky(bool skyOnly = false)
{
    blend(blendSrcAlpha, blendInvSrcAlpha);
    rs(reRENDERSTATEFOGENABLE, off);
    // Depth test, depth writes and fog are still off on return; both callers turn them on again
    // before they draw the world.
    rs(reRENDERSTATEZTESTENABLE, off);
    rs(reRENDERSTATEZWRITEENABLE, off);
    // The two calls must stay paired, or the draws after the sky would be treated as sky too.
    glDeviceDrawBehind(true);
    renderSkyList(skyOnly);
    glDeviceDrawBehind(false);
}

void renderList9(std::int32_t opaque)
{
    // Set before the empty test, so that the passes after this one find the right value even when
    // list 9 has no objects.
    opaquePass = opaque;
    if (listEmpty(9))
        return;
    blend(blendSrcAlpha, blendInvSrcAlpha);
    GenObject* next = nullptr;
    for (GenObject* object = objectRenderLists[9]; object; object = next) {
        // The link is read before the draw, so an object that leaves the list while it draws does
        // not break the walk.
        next = object->renderNext;
        renderObjectBlended(object);
    }
}

void setLightsLit(Light* light, std::uint8_t flags)
{
    if (light)
        light->object.flags = flags;
}

// The unlit lists draw with the level's lights off.
void renderUnlitLists()
{
    if (!objectStateLists[6] && !objectStateLists[7])
        return;
    Light* switched[3 + levelLightTableSize] = {};
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < 3; ++i) {
        if (levelLights[i])
            switched[count++] = levelLights[i];
    }
    // Only lit table lights are collected, because the loop after the draws lights whatever was
    // collected and would switch on one that had been off.
    for (Light* light : levelLightTable) {
        if (light && (light->object.flags & lightLit))
            switched[count++] = light;
    }
    for (std::int32_t i = 0; i < count; ++i)
        setLightsLit(switched[i], 0);
    renderListDraw(6);
    renderListDraw(7);
    for (std::int32_t i = 0; i < count; ++i)
        setLightsLit(switched[i], lightLit);
}

// One render list with the blend factors it draws with; the order of entries in a table is the
// drawing order.
struct EffectList {
    std::int32_t list;
    std::uint32_t source;
    std::uint32_t destination;
};

// Effects test against the depth of the world but write none, so the world hides them while they
// do not cut holes into each other. Depth writes are left off, and a caller followed by solid
// geometry has to turn them on again.
void effectStates()
{
    rs(reRENDERSTATECULLMODE, cullNone);
    rs(reRENDERSTATETEXTUREFILTER, filterLinearMipLinear);
    rs(reRENDERSTATETEXTUREADDRESS, addressClamp);
    rs(reRENDERSTATEZTESTENABLE, on);
    rs(reRENDERSTATEZWRITEENABLE, off);
    rs(reRENDERSTATEVERTEXALPHAENABLE, on);
    rs(reRENDERSTATESRCBLEND, blendSrcAlpha);
}

void effectLists(const EffectList* lists, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (listEmpty(lists[i].list))
            continue;
        blend(lists[i].source, lists[i].destination);
        objectChainRunHooks(lists[i].list);
    }
}

// Every render list the frame draws; objects on the others never show.
constexpr std::int32_t drawnLists[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 18, 19, 20, 21, 22,
                                       23, 24, 25, 26, 27, 28, 29, 30, 34, 35, 36, 37, 38};

// The environment pass draws the world a second time, for the screen copy
// only: without an object on a drawn list that samples it, nobody sees it.
bool screenCopyDrawn()
{
    // A list newly drawn in the frame must be added to drawnLists as well, or an object on it that
    // samples the copy could find the world missing from it.
    for (std::int32_t list : drawnLists) {
        for (const GenObject* object = objectRenderLists[list]; object; object = object->renderNext) {
            if (fxSamplesScreenCopy(object))
                return true;
        }
    }
    return false;
}

Camera* currentViewportCamera()
{
    // A slot number out of range falls back to slot 0. The camera of the slot may still be null,
    // which renderEffectsPass checks for.
    const std::int32_t slot = currentCameraSlot >= 0 && currentCameraSlot < cameraSlotCount ? currentCameraSlot : 0;
    return cameraSlots[slot].camera;
}

// The world passes of one viewport between its camera's begin and end.
void renderViewportWorld(SceneWorld* world, Camera* camera)
{
    renderBackdropEffects();

    rs(reRENDERSTATETEXTUREFILTER, filterMipLinear);
    rs(reRENDERSTATEVERTEXALPHAENABLE, on);
    renderSky();

    // Fog and depth come back on here because the sky pass turned them off.
    fogOn(levelFogColour);
    rs(reRENDERSTATEZTESTENABLE, on);
    rs(reRENDERSTATEZWRITEENABLE, on);
    rs(reRENDERSTATECULLMODE, cullNone);
    renderWorld(world);
    rs(reRENDERSTATEFOGCOLOR, packedFog(levelFogColour));

    renderUnlitLists();

    renderListDraw(3);
    // List 9 is split around the effects: an object with alpha 255 draws here with depth writes,
    // one with alpha 128 waits for renderList9(0) below, so it blends over the solid objects and
    // the effects.
    renderList9(1);

    rs(reRENDERSTATETEXTUREADDRESS, addressClamp);
    rs(reRENDERSTATEZWRITEENABLE, off);
    renderWorldEffectsPass();
    rs(reRENDERSTATEZWRITEENABLE, on);
    rs(reRENDERSTATEZTESTENABLE, on);
    opaquePass = 0;
    // Each of these lists turns depth writes off and leaves them off; the second walk of list 9
    // sets them again for each object.
    for (std::int32_t list : {8, 11, 12}) {
        if (!listEmpty(list))
            renderListDrawBlended(list);
    }
    rs(reRENDERSTATETEXTUREADDRESS, addressWrap);
    renderList9(0);
    rs(reRENDERSTATETEXTUREADDRESS, addressClamp);
    rs(reRENDERSTATEFOGENABLE, off);

    // The near overlays draw over a fresh begin of the camera.
    cameraFinishRender(camera);
    // A failed begin has nothing to finish, so returning here keeps begin and end paired. On the
    // normal path the finish at the bottom closes this begin, and mainRender must not finish the
    // camera again.
    if (!cameraStartRender(camera))
        return;
    rs(reRENDERSTATEFOGENABLE, on);
    rs(reRENDERSTATEZWRITEENABLE, on);
    rs(reRENDERSTATEZTESTENABLE, on);
    renderListDraw(4);
    renderListDraw(14);
    rs(reRENDERSTATECULLMODE, cullBack);
    rs(reRENDERSTATEFOGENABLE, off);
    if (!listEmpty(13))
        renderListDrawBlended(13);
    cameraFinishRender(camera);
}

void renderViewportHud()
{
    textSetSmallFont();
    // The demo race shows the banner in place of the race HUD; a race with only computer drivers
    // shows both.
    if (!demoRaceActive) {
        hudRace();
        if (raceIsComputerOnly())
            hudDemoBanner();
    } else {
        hudDemoBanner();
    }
}

// The HUD gauges and the 3D overlay lists 34 to 36 on the main camera.
void renderMainOverlays()
{
    if (!cameraStartRender(mainCamera))
        return;
    rs(reRENDERSTATECULLMODE, cullNone);
    rs(reRENDERSTATEFOGENABLE, off);
    blend(blendSrcAlpha, blendInvSrcAlpha);
    // A negative height means no bars. Zero already counts as bars, and then the gauges and lists
    // 34 to 36 are left out.
    if (letterboxBarHeight >= 0.0f) {
        letterboxBarsDraw();
    } else {
        hudGaugesDraw();
        cameraFinishRender(mainCamera);
        if (!cameraStartRender(mainCamera))
            return;
        // List 34 first lays its depth only, then draws over what 35 and 36 left.
        rs(reRENDERSTATEZWRITEENABLE, on);
        // Zero times the source plus one times the destination leaves the picture unchanged, and
        // with the test off no earlier depth holds the model back.
        blend(blendZero, blendOne);
        rs(reRENDERSTATEZTESTENABLE, off);
        renderListDraw(34);
        blend(blendSrcAlpha, blendInvSrcAlpha);
        renderListDraw(35);
        rs(reRENDERSTATEZWRITEENABLE, off);
        blend(blendSrcAlpha, blendOne);
        renderListDraw(36);
        rs(reRENDERSTATEZWRITEENABLE, on);
        // One times the source plus zero times the destination replaces the picture, and the depth
        // test now checks list 34 against the depth laid above.
        blend(blendOne, blendZero);
        rs(reRENDERSTATEZTESTENABLE, on);
        renderListDraw(34);
    }
    blend(blendSrcAlpha, blendInvSrcAlpha);
    cameraFinishRender(mainCamera);
}

void renderFade()
{
    const std::int32_t n = levelReloadRequest;
    // Fades for counts 1 to 50, or for any count while black is held; game states 1 and 3 get no
    // fade in either case.
    if (!((n > 0 && n < fadeStart) || fadeHoldBlack) || gameState == 3 || gameState == 1)
        return;
    if (!cameraStartRender(mainCamera))
        return;
    // This call can also change levelReloadRequest itself, since it gets the address of the count
    // and caps it during the hold.
    const ColourRGBA black{0, 0, 0, renderFadeAlpha(&levelReloadRequest)};
    draw2dRectFill(0.0f, 0.0f, static_cast<float>(screenWidth), static_cast<float>(screenHeight), &black);
    cameraFinishRender(mainCamera);
}

void paceAndPresent()
{
    const std::int64_t now = clockNow();
    // The first frame of a run measures 0 ms and so sleeps 16 ms.
    if (firstPresent) {
        firstPresent = false;
        lastPresentTick = now;
    }
    // Frames of a chosen virtual rate are ended by the loop, not paced here.
    const std::int32_t sleepMs =
        clockFramesPaced() ? 0 : renderPacingSleepMs(clockTicksToSeconds(now - lastPresentTick) * 1000.0);
    if (sleepMs > 0)
        Sleep(static_cast<DWORD>(sleepMs));
    lastPresentTick = clockNow();
    Raster* target = mainCamera->frameBuffer;
    const std::uint8_t type = target ? target->type : 0;
    // The target passes as a camera raster for the length of the present only; its own type is put
    // back right after.
    if (target && type != reRASTERTYPECAMERA)
        target->type = reRASTERTYPECAMERA;
    cameraPresent(mainCamera, nullptr, 1);
    if (target)
        target->type = type;
}

}  // namespace

// Call before each run within one process. Otherwise the first frame would be timed from the last
// present of the previous run, and after a long gap it would not sleep at all.
void renderRunStart()
{
    firstPresent = true;
}

std::int32_t renderPacingSleepMs(double elapsedMs)
{
    // Aims at 60 frames a second. The rest is cut to whole milliseconds, so the sleep never asks
    // for more than is left: 10.0 ms elapsed leaves 6.67 and sleeps 6, 16.0 leaves 0.67 and sleeps
    // 0, and a late frame at 20.0 gives -3, which becomes 0.
    const double remaining = 16.666666 - elapsedMs;
    const auto whole = static_cast<std::int32_t>(remaining);
    return whole > 0 ? whole : 0;
}

std::uint8_t renderFadeAlpha(std::int32_t* reloadCount)
{
    // The count has to be within 0 to 51 for a true alpha, as the cast wraps outside that: 52
    // gives -5, which turns into 251 and would start the hold. Count 50 gives 5, 26 gives 125, and
    // 2 gives 245, which starts the hold and returns 255.
    std::uint8_t alpha = static_cast<std::uint8_t>((fadeStart - *reloadCount) * 5);
    if (alpha > fadeHoldAbove)
        fadeHoldBlack = 1;
    if (fadeHoldBlack) {
        // A held fade does not wait out a long count: anything above 10 is cut to 10, and smaller
        // counts stay as they are.
        if (*reloadCount > fadeHeldCount)
            *reloadCount = fadeHeldCount;
        alpha = 255;
    }
    return alpha;
}

void renderObjectBlended(GenObject* object)
{
    // Lists 9 and 10 are walked twice with opaquePass switched in between, so an object draws in
    // just the walk that fits its alpha. Solid ones write depth, see-through ones do not.
    if (object->renderList == 9 || object->renderList == 10) {
        const bool opaque = object->alpha == 255;
        if (opaque != (opaquePass != 0))
            return;
        rs(reRENDERSTATEZWRITEENABLE, opaque ? on : off);
    }
    const auto alpha = static_cast<std::uint8_t>(object->alpha);
    // A tint of all zeros means no tint, so the model keeps its own colours and only alpha is
    // applied. A tinted object with alpha 0 gets its colour but no alpha, and an untinted one with
    // alpha 0 gets neither.
    const bool tinted = object->tint[0] || object->tint[1] || object->tint[2];
    if (!tinted && object->alpha != 0)
        objectSetAlpha(object, alpha);
    else if (tinted && object->alpha != 0)
        objectSetColourRGBA(object, object->tint[0], object->tint[1], object->tint[2], alpha);
    else if (tinted)
        objectSetColourRGB(object, object->tint[0], object->tint[1], object->tint[2]);

    // A draw routine is called even for an object that is invisible or has alpha 0 and must decide
    // for itself; those tests guard only the plain model draw.
    if (object->drawRoutine)
        object->drawRoutine(object);
    else if (object->modelFlag && object->alpha && object->visible && object->atomic &&
             object->atomic->renderCallback)
        object->atomic->renderCallback(object->atomic);
}

void renderListDrawBlended(std::int32_t list)
{
    if (list < 0 || list >= objectRenderListCount)
        return;
    // The states set here stay set after the walk. A list without a case draws with whatever the
    // caller left.
    switch (list) {
    case 8:
        rs(reRENDERSTATEZWRITEENABLE, off);
        blend(blendSrcAlpha, blendOne);
        break;
    case 9:
    case 10:
    case 15:
        blend(blendSrcAlpha, blendInvSrcAlpha);
        break;
    case 11:
        rs(reRENDERSTATEZWRITEENABLE, off);
        // Only darkens what is there, by the source alpha: the source adds nothing, and alpha 255
        // leaves black while alpha 0 changes nothing.
        blend(blendZero, blendInvSrcAlpha);
        break;
    case 12:
        rs(reRENDERSTATEZWRITEENABLE, off);
        // Darkens by the source colour, per channel: white leaves black, black changes nothing,
        // and pure red takes out only the red.
        blend(blendZero, blendInvSrcColour);
        break;
    case 13:
        rs(reRENDERSTATEZWRITEENABLE, off);
        blend(blendSrcAlpha, blendInvSrcAlpha);
        break;
    default:
        break;
    }
    GenObject* next = nullptr;
    for (GenObject* object = objectRenderLists[list]; object; object = next) {
        next = object->renderNext;
        renderObjectBlended(object);
    }
}

void renderEnvironmentPass(SceneWorld* world, const ColourRGBA* colour)
{
    // Besides missing arguments, track level 0 and a switched-off graphics option end the pass
    // before any object is stepped.
    if (!world || !colour || levelNumber == 0 || !(graphicsOptionFlags & graphicsEnvironmentPass))
        return;
    if (!environmentRasters[0] || !environmentRasters[1])
        return;
    // The copy is taken through a clone of the viewport's camera, so it has the same view while
    // the real camera keeps its own buffers.
    Camera* clone = cameraClone(currentViewportCamera());
    if (!clone)
        return;
    clone->frameBuffer = environmentRasters[0];
    clone->depthBuffer = environmentRasters[1];
    // The sky and list 9 run here on every frame: their draw routines step
    // fades and spins per draw. Without an object that shows the copy, none
    // of the pass reaches a pixel and the world is left out.
    const bool shown = screenCopyDrawn();
    // The old setting is kept and put back, rather than simply switching drawing on, because
    // drawing may already be off for the whole frame.
    const bool drawing = glDeviceDrawing();
    if (!shown)
        glDeviceSetDrawing(false);
    cameraClearBuffers(clone, colour, environmentClear);
    rs(reRENDERSTATETEXTUREFILTER, filterLinear);
    rs(reRENDERSTATEVERTEXALPHAENABLE, on);
    if (cameraStartRender(clone)) {
        renderSky(true);
        fogOn(*colour);
        rs(reRENDERSTATEZTESTENABLE, on);
        rs(reRENDERSTATEZWRITEENABLE, on);
        if (shown)
            renderWorld(world);
        renderList9(1);
        cameraFinishRender(clone);
    }
    glDeviceSetDrawing(drawing);
    // The clone only borrows the two rasters, which are used again for the next copy, so they are
    // detached before it is destroyed.
    clone->frameBuffer = nullptr;
    clone->depthBuffer = nullptr;
    cameraObjectDestroy(clone);
}

void renderBackdropEffects()
{
    static constexpr EffectList lists[] = {{30, blendSrcAlpha, blendOne}};
    effectStates();
    effectLists(lists, 1);
}

void renderWorldEffectsPass()
{
    static constexpr EffectList lists[] = {{18, blendSrcAlpha, blendInvSrcAlpha},
                                           {20, blendSrcAlpha, blendOne},
                                           {19, blendSrcAlpha, blendInvSrcAlpha},
                                           {24, blendSrcAlpha, blendInvSrcAlpha},
                                           {25, blendSrcAlpha, blendOne}};
    effectStates();
    effectLists(lists, 5);
    // effectStates turned depth writes off; the passes that follow expect both on.
    rs(reRENDERSTATEZTESTENABLE, on);
    rs(reRENDERSTATEZWRITEENABLE, on);
}

void renderEffectsPass()
{
    // List 21 adds each colour scaled by its own inverse: a source of 0.5 adds 0.25, while 0 and 1
    // both add nothing, so bright texels cannot burn out the picture.
    static constexpr EffectList lists[] = {{23, blendSrcAlpha, blendOne},      {21, blendInvSrcColour, blendOne},
                                           {22, blendSrcAlpha, blendInvSrcAlpha}, {26, blendSrcAlpha, blendInvSrcAlpha},
                                           {27, blendSrcAlpha, blendOne},      {28, blendSrcAlpha, blendOne}};
    static constexpr EffectList last[] = {{29, blendSrcAlpha, blendOne}};
    Camera* camera = currentViewportCamera();
    // Needs a begin of its own, as renderViewportWorld has already finished the camera.
    if (!camera || !cameraStartRender(camera))
        return;
    effectStates();
    effectLists(lists, 6);
    // List 29 draws without the depth test, so the world does not hide it.
    rs(reRENDERSTATEZTESTENABLE, off);
    effectLists(last, 1);
    rs(reRENDERSTATEZTESTENABLE, on);
    rs(reRENDERSTATEZWRITEENABLE, on);
    cameraFinishRender(camera);
}

std::int32_t renderMenuModels()
{
    rs(reRENDERSTATETEXTUREADDRESS, addressWrap);
    if (mainCamera) {
        // The menu models use a flat projection with a 4:3 extent (1.0 to 0.75), which stays set
        // on the main camera after the return.
        const Vector2 extent{1.0f, 0.75f};
        cameraSetProjectionType(mainCamera, cameraParallel);
        cameraSetViewExtent(mainCamera, &extent);
    }
    // Solid models go first and lay their depth, then the see-through ones blend over them;
    // renderObjectBlended sorts them by opaquePass.
    for (std::int32_t pass : {1, 0}) {
        opaquePass = pass;
        blend(blendSrcAlpha, blendInvSrcAlpha);
        GenObject* next = nullptr;
        for (GenObject* object = objectRenderLists[10]; object; object = next) {
            next = object->renderNext;
            renderObjectBlended(object);
        }
    }
    return 0;
}

void mainRender(SceneWorld* world)
{
    if (!world || !mainCamera)
        return;
    const bool marked = profileMark("RENDER ALL", 1.0f);
    for (std::int32_t i = 0; i < viewportCount && i < cameraSlotCount; ++i) {
        Camera* camera = cameraSlots[i].camera;
        // Must be set before the passes below, since the environment and effects passes find their
        // camera through it.
        currentCameraSlot = i;
        currentDrawCamera = camera;
        renderEnvironmentPass(world, &levelFogColour);
        // With a reload pending on level 0 nothing is cleared, so the last picture stays. Game
        // state 2 also keeps the picture and clears only the depth.
        if (camera && !(levelNumber == 0 && levelReloadRequest != 0))
            cameraClearBuffers(camera, &levelFogColour, gameState == 2 ? cameraClearZ : fullClear);
        if (camera && cameraStartRender(camera))
            renderViewportWorld(world, camera);
        renderEffectsPass();
        renderViewportHud();
    }
    // Pops only a mark that was really set, so the profiler's stack stays balanced.
    if (marked)
        profilePop();

    currentDrawCamera = mainCamera;
    renderMainOverlays();

    if (cameraStartRender(mainCamera)) {
        renderMenuModels();
        objectChainRunHooks(37);
        objectChainRunHooks(38);
        menuDrawRaceBoxes();
        cameraFinishRender(mainCamera);
    }

    // Drawn after the overlays and the menu, so the black covers them as well; the save dialog
    // comes later and is not darkened.
    renderFade();
    if (saveDialogActive())
        saveDialogUpdate();
    paceAndPresent();
}
