#include "objects/level_standins.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/call_trace.h"

Texture* effectSlotTextures[effectSlotCount];
std::int32_t effectRecordState[effectRecordCount];

void levelSetupScene()
{
    callTrace("levelSetupScene");
}
void levelLightsCreate() {}
void levelTexturesLoad() {}
void frontEndRecordsReset() {}
void frontEndDriverRecordsReset() {}

void levelSetLightDirections() {}
void levelSetAmbient() {}

void fxPoolCreate(std::int32_t) {}
void fxListsInit() {}
void effectSlotReset(std::int32_t) {}
void spriteSparkPoolCreate() {}
void spraySparkPoolCreate() {}
void trailSparkPoolCreate() {}
void floorDustPoolCreate() {}
void dynamicParticlePoolCreate() {}
void lightReflectionPoolCreate() {}
void pickupGlowPoolCreate() {}
void fadeCloneSlotsReset() {}
void fadeCloneListReset() {}
void fadeCloneUpdate() {}
void fadeCloneFree() {}
void effectSlotsFree() {}
void characterShadowListFree() {}
void characterDecalListFree() {}
void fxDrawDecal(GenObject*) {}

LevelSphere levelSpheres[levelSphereCount];

std::int32_t nearestSphereQuery(const Vector3* point, float extraRadius, float* closeness)
{
    constexpr float farthest = 10000.0f;
    constexpr float smallest = 0.1f;
    std::int32_t nearest = -1;
    float best = farthest;
    for (std::int32_t i = 0; i < levelSphereCount; ++i) {
        const LevelSphere& s = levelSpheres[i];
        if (!s.enabled || !(s.radius > smallest))
            continue;
        const float dx = s.centre.x - point->x, dy = s.centre.y - point->y, dz = s.centre.z - point->z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d < s.radius + extraRadius && d < best) {
            best = d;
            nearest = i;
        }
    }
    *closeness = nearest < 0 ? 0.0f
                             : std::max(0.0f, 1.0f - best / (levelSpheres[nearest].radius + extraRadius));
    return nearest;
}

void videoOpen() {}
