/*
 * Chooses fog, draw distance and light colours from the level number, and makes and aims the
 * scene's four lights. levelSetFog stores the distances and then calls levelRefreshLighting, which
 * reads them and comes back to levelSetLightDirections and levelSetAmbient. The lights sit in the
 * shared levelLights slots: levelCreateLights fills the empty ones, and the setters pass over
 * those still empty. Fog and directional light take their night colours from even levels, with
 * exceptions such as level 0, while the ambient light goes by skySettings.day.
 */
#include <initializer_list>

#include "kit/engine/camera_viewports.h"
#include "kit/state/level_words.h"
#include "kit/common/random_pool.h"
#include "kit/state/front_end_state.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/light.h"
#include "objects/collision/world_collision.h"
#include "objects/level.h"
#include "objects/objects.h"
#include "objects/setup/level_setup.h"

std::int32_t levelFogMode;
std::int32_t levelFogFlag;
float levelFogScale;

namespace {

constexpr float fogDistance = 124.0f;
constexpr std::int32_t fogMode = 5;
constexpr float runDistanceLimit = 150.0f;
constexpr float frontEndRunDistanceLimit = 5.01f;

// The four scene lights.
constexpr std::int32_t firstDirectional = 0;
constexpr std::int32_t secondDirectional = 1;
constexpr std::int32_t firstAmbient = 2;
constexpr std::int32_t secondAmbient = 3;

constexpr Vector3 axisX{1.0f, 0.0f, 0.0f};
constexpr Vector3 axisY{0.0f, 1.0f, 0.0f};

struct LightColours {
    ColourReal first;
    ColourReal second;
};
constexpr LightColours daySet{{0.82f, 0.82f, 0.92f, 1.0f}, {0.7f, 0.56f, 0.5f, 1.0f}};
constexpr LightColours nightSet{{0.52f, 0.5f, 0.6f, 1.0f}, {0.2f, 0.2f, 0.23f, 1.0f}};
constexpr LightColours level5Set{{0.95f, 0.95f, 0.95f, 1.0f}, {0.75f, 0.56f, 0.5f, 1.0f}};

constexpr ColourReal brightAmbient{0.25f, 0.25f, 0.25f, 1.0f};
constexpr ColourReal dimAmbient{0.12f, 0.12f, 0.17f, 1.0f};

bool inList(std::int32_t value, std::initializer_list<std::int32_t> list)
{
    for (std::int32_t v : list)
        if (v == value)
            return true;
    return false;
}

ColourRGBA fogBeforeNight(std::int32_t level)
{
    if (level == 0)
        return {0, 0, 0, 255};
    if (inList(level, {1, 2, 5, 6, 15, 16, 17, 18, 37, 39, 40}))
        return {160, 140, 120, 255};
    if (level == 3)
        return {100, 160, 120, 255};
    if (level == 4)
        return {60, 110, 70, 255};
    if (level == 7 || level == 8)
        return {100, 160, 100, 255};
    if (level == 9 || level == 10)
        return {50, 90, 50, 255};
    if ((level >= 11 && level <= 14) || (level >= 19 && level <= 24) || (level >= 27 && level <= 30) ||
        (level >= 33 && level <= 36))
        return {100, 140, 105, 255};
    if (level == 25 || level == 26)
        return {95, 135, 95, 255};
    if (level == 31 || level == 32)
        return {110, 120, 130, 255};
    if (level == 38)
        return {110, 80, 65, 255};
    // The cases above cover 0 to 40 completely, so this colour is reached only by a level outside
    // that range.
    return {100, 140, 170, 255};
}

// The colours of the two directional lights, or null to leave them.
const LightColours* lightColoursFor(std::int32_t level)
{
    if (level == 5)
        return &level5Set;
    if (level < 0)
        return nullptr;
    // Odd levels take the day colours and even ones the night colours: 7 gives daySet, 8 gives
    // nightSet. Level 0 is even but counts as day, and level 5 has to be caught earlier or it
    // would get daySet.
    return (level & 1) || level == 0 ? &daySet : &nightSet;
}

Vector3 unit(Vector3 v)
{
    vecNormalize(&v, &v);
    return v;
}

void aimLight(Light* light, const ColourReal& colour, const Vector3& at)
{
    // A missing light is skipped; a light without a frame still gets its colour but no direction.
    if (!light)
        return;
    lightSetColour(light, &colour);
    TransformFrame* frame = light->object.parent;
    if (!frame)
        return;
    // Only the at axis is written, so the other axes must be rebuilt to fit it before the matrix
    // and the frame are marked as changed.
    frame->localMatrix.at = at;
    matrixOrthonormalizeAtRight(&frame->localMatrix);
    matrixMarkModified(&frame->localMatrix);
    frameMarkDirty(frame);
}

// A light of the kind on a frame of its own turned about the axis; null
// (nothing left behind) when either cannot be made.
Light* makeLight(std::uint8_t kind, const ColourReal& colour, const Vector3* axis, float degrees)
{
    Light* light = lightCreate(kind);
    if (!light)
        return nullptr;
    TransformFrame* frame = frameCreate();
    if (!frame) {
        lightDestroy(light);
        return nullptr;
    }
    // The ambient lights pass a null axis and keep the frame as it was created.
    if (axis)
        frameRotate(frame, axis, degrees, matrixCombineReplace);
    objectSetParentFrame(&light->object, frame);
    lightSetColour(light, &colour);
    light->object.flags = lightLightsAtomics;
    return light;
}

}  // namespace

ColourRGBA levelFogColourFor(std::int32_t level)
{
    ColourRGBA c = fogBeforeNight(level);
    // Even levels keep a quarter of each channel: level 2 goes from 160, 140, 120 to 40, 35, 30.
    // Alpha stays 255, and the black of level 0 is unaffected.
    if ((level & 1) == 0) {
        c.red = static_cast<std::uint8_t>(c.red >> 2);
        c.green = static_cast<std::uint8_t>(c.green >> 2);
        c.blue = static_cast<std::uint8_t>(c.blue >> 2);
    }
    return c;
}

void levelSetFog()
{
    const std::int32_t level = levelNumber;
    levelFogColour = levelFogColourFor(level);
    levelFogDistance = fogDistance;
    levelFogFlag = 0;
    levelFogMode = fogMode;
    levelFogScale = level == 0 ? 5.0f : 2.0f;
    // Level 0 draws only to 5.01, the others to 150. The fog distance is 124 for both, so at level
    // 0 it lies beyond the far plane.
    const float limit = level == 0 ? frontEndRunDistanceLimit : runDistanceLimit;
    levelFarDistance = limit;
    objectRunDistanceLimit = limit;
    if (mainCamera)
        cameraSetFarPlane(mainCamera, limit);
    // This has to come last, because the refresh copies levelFarDistance and levelFogDistance to
    // the cameras and ignores the arguments given here.
    levelRefreshLighting(fogDistance, fogMode, 1.0f);
}

void levelSetLightDirections()
{
    const std::int32_t level = levelNumber;
    Vector3 a{0.7071f, -0.7071f, -0.7071f};
    Vector3 b{-0.7071f, 0.7071f, 0.7071f};
    // Level 6 mirrors both directions in z, which keeps the two lights exactly opposite each
    // other.
    if (level == 6) {
        a.z = 0.7071f;
        b.z = -0.7071f;
    }
    // The components of 0.7071 give a length of about 1.22, so each direction is scaled to unit
    // length, with components of about 0.577.
    a = unit(a);
    b = unit(b);
    const LightColours* colours = lightColoursFor(level);
    for (std::int32_t i : {firstDirectional, secondDirectional}) {
        Light* light = levelLights[i];
        if (!light)
            continue;
        // Without a colour set, as for a negative level, each light is given its own present
        // colour back with alpha 1, and only its direction changes.
        const ColourReal colour = colours ? (i == firstDirectional ? colours->first : colours->second)
                                          : ColourReal{light->colour.red, light->colour.green, light->colour.blue, 1.0f};
        aimLight(light, colour, i == firstDirectional ? a : b);
    }
}

void levelSetAmbient()
{
    Light* ambient = levelLights[firstAmbient];
    if (!ambient)
        return;
    const std::int32_t day = skySettings.day;
    // Zero and the odd values up to 15 are bright, the even values from 2 to 14 dim. Any other
    // value leaves the light as it is.
    if (inList(day, {0, 1, 3, 5, 7, 9, 11, 13, 15}))
        lightSetColour(ambient, &brightAmbient);
    else if (inList(day, {2, 4, 6, 8, 10, 12, 14}))
        lightSetColour(ambient, &dimAmbient);
}

void levelCreateLights()
{
    struct Made {
        std::int32_t slot;
        std::uint8_t kind;
        ColourReal colour;
        const Vector3* axis;
        float degrees;
    };
    static constexpr Made made[] = {
        {firstDirectional, lightDirectional, {0.8f, 0.85f, 0.8f, 1.0f}, &axisX, 45.0f},
        {secondDirectional, lightDirectional, {0.55f, 0.55f, 0.55f, 1.0f}, &axisY, 170.0f},
        {firstAmbient, lightAmbient, {0.25f, 0.25f, 0.25f, 1.0f}, nullptr, 0.0f},
        {secondAmbient, lightAmbient, {0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0.0f},
    };
    // A light made before is kept, so a second call leaks nothing.
    for (const Made& m : made) {
        // A light that could not be made leaves its slot null, so a later call tries that slot
        // again.
        if (!levelLights[m.slot])
            levelLights[m.slot] = makeLight(m.kind, m.colour, m.axis, m.degrees);
    }
    // The second ambient light is off.
    if (Light* off = levelLights[secondAmbient])
        off->object.flags = 0;
}
