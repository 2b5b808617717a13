#include "engine/world/world_camera.h"

#include "engine/world/atomic.h"

void frustumSetClosestCorners(CameraFrustum* frustum)
{
    for (FrustumPlane& p : frustum->planes) {
        p.closest[0] = p.normal.x >= 0.0f ? 1 : 0;
        p.closest[1] = p.normal.y >= 0.0f ? 1 : 0;
        p.closest[2] = p.normal.z >= 0.0f ? 1 : 0;
        p.pad = 0;
    }
}

std::int32_t frustumTestSphere(const CameraFrustum* frustum, const BoundingSphere* sphere)
{
    std::int32_t result = 2;
    for (const FrustumPlane& p : frustum->planes) {
        float s = p.normal.x * sphere->centre.x + p.normal.y * sphere->centre.y + p.normal.z * sphere->centre.z -
                  p.distance;
        if (s > sphere->radius)
            return 0;
        if (s > -sphere->radius)
            result = 1;
    }
    return result;
}

bool frustumTestBox(const CameraFrustum* frustum, const BoundingBox* box)
{
    for (const FrustumPlane& p : frustum->planes) {
        Vector3 corner{p.closest[0] ? box->min.x : box->max.x, p.closest[1] ? box->min.y : box->max.y,
                       p.closest[2] ? box->min.z : box->max.z};
        if (p.normal.x * corner.x + p.normal.y * corner.y + p.normal.z * corner.z - p.distance > 0.0f)
            return false;
    }
    return true;
}

// Cameras have no registry yet: none of them exists.
PluginRegistry* worldCameraRegistry()
{
    return nullptr;
}

CameraWorldData* worldCameraData(Camera*)
{
    return nullptr;
}

bool worldCameraFrustum(Camera*, CameraFrustum*)
{
    return false;
}

bool worldCameraRegisterClumpLink(std::int32_t, std::uint32_t, PluginConstructor, PluginDestructor)
{
    return true;
}

ClumpMemberLink* worldCameraClumpLink(Camera*)
{
    return nullptr;
}

Camera* worldCameraFromClumpLink(ClumpMemberLink*)
{
    return nullptr;
}

bool worldCameraDestroy(Camera*)
{
    return true;
}

void worldCameraMarkFrameDirty(Camera*) {}
