/*
 * Pushes the level's lighting, far plane and fog distance into the engine, and gives the menu a
 * fixed set of lights of its own. The refresh takes both distances from levelFarDistance and
 * levelFogDistance, so these must be set before it runs; its own parameters are unnamed and change
 * nothing.
 */
#include "kit/state/camera_words.h"
#include "objects/world_models.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/world/light.h"
#include "objects/collision/world_collision.h"
#include "objects/level.h"
#include "objects/setup/level_setup.h"

namespace {

constexpr Vector3 axisX{1.0f, 0.0f, 0.0f};
constexpr Vector3 axisY{0.0f, 1.0f, 0.0f};

void light(Light* l, const ColourReal& colour)
{
    l->object.flags = lightLightsAtomics;
    lightSetColour(l, &colour);
}

void turn(Light* l, const Vector3& axis, float degrees)
{
    // Replacing drops the earlier rotation, so repeated calls do not add up. A light without a
    // frame keeps its direction.
    if (TransformFrame* frame = l->object.parent)
        frameRotate(frame, &axis, degrees, matrixCombineReplace);
}

}  // namespace

void levelRefreshLighting(float, std::int32_t, float)
{
    levelSetLightDirections();
    levelSetAmbient();
    for (CameraSlot& slot : cameraSlots) {
        if (!slot.camera)
            continue;
        cameraSetFarPlane(slot.camera, levelFarDistance);
        slot.camera->fogPlane = levelFogDistance;
    }
    worldApplyTextureFilterMipmapped();
}

void levelSetMenuLights()
{
    if (Light* first = levelLights[0]) {
        light(first, ColourReal{0.8f, 0.85f, 0.8f, 1.0f});
        // Both turns replace: the second is what remains.
        turn(first, axisY, 10.0f);
        turn(first, axisX, 45.0f);
    }
    if (Light* second = levelLights[1]) {
        turn(second, axisY, 170.0f);
        light(second, ColourReal{0.55f, 0.55f, 0.55f, 1.0f});
    }
    if (Light* ambient = levelLights[2])
        light(ambient, ColourReal{0.25f, 0.25f, 0.25f, 1.0f});
}
