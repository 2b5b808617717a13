/*
 * Gives each camera its world data and chains onto its callbacks, so that beginning and ending a
 * render also informs the world and a frustum update also refreshes the list of visible leaves.
 * The constructor saves the three callbacks it replaces, the hooks call them, and the destructor
 * puts them back. The frustum tests assume outward-facing plane normals, and the box test also
 * needs the corner flags from frustumSetClosestCorners. A second camera extension holds the link
 * to a clump.
 */
#include "engine/world/world_camera.h"

#include "engine/core/engine.h"
#include "engine/world/atomic.h"
#include "engine/world/world.h"

namespace {

std::int32_t extensionOffset = -1;
std::int32_t clumpLinkOffset = -1;

// Valid only after registration has succeeded. The hooks use it unchecked because construct
// installs them; other callers go through worldCameraData.
CameraWorldData* dataOf(const Camera* camera)
{
    return reinterpret_cast<CameraWorldData*>(reinterpret_cast<char*>(const_cast<Camera*>(camera)) + extensionOffset);
}

Camera* beginHook(Camera* camera)
{
    // The world is prepared before the saved callback runs, and that callback's result decides
    // whether the begin succeeded.
    CameraWorldData* data = dataOf(camera);
    worldCameraBeginRender(data);
    return data->savedBegin ? data->savedBegin(camera) : camera;
}

Camera* endHook(Camera* camera)
{
    CameraWorldData* data = dataOf(camera);
    worldCameraEndRender(data);
    return data->savedEnd ? data->savedEnd(camera) : camera;
}

// After the camera's own frustum update, the leaves it sees.
void* frustumHook(FramedObjectHeader* object)
{
    auto* camera = reinterpret_cast<Camera*>(object);
    CameraWorldData* data = dataOf(camera);
    // If the saved update fails, the search for visible leaves is skipped, since it would work
    // from planes that were not refreshed.
    if (data->savedFrustum && !data->savedFrustum(object))
        return nullptr;
    if (data->world) {
        CameraFrustum frustum;
        worldCameraFindVisibleSectors(data, worldCameraFrustum(camera, &frustum));
    }
    return object;
}

void* construct(void* object, std::int32_t, std::int32_t)
{
    auto* camera = static_cast<Camera*>(object);
    CameraWorldData* data = dataOf(camera);
    *data = CameraWorldData{};
    data->camera = camera;
    // The callbacks are saved before they are replaced; otherwise each hook would call itself.
    data->savedBegin = camera->beginRender;
    data->savedEnd = camera->endRender;
    data->savedFrustum = camera->object.sync;
    camera->beginRender = beginHook;
    camera->endRender = endHook;
    camera->object.sync = frustumHook;
    return object;
}

// A camera destroyed while in a world leaves it.
void* destruct(void* object, std::int32_t, std::int32_t)
{
    auto* camera = static_cast<Camera*>(object);
    CameraWorldData* data = dataOf(camera);
    // Leaves the world while the extension data is still intact; the list of visible leaves is
    // freed afterwards.
    if (data->world)
        worldDetachCamera(data->world, camera);
    engineFree(data->visible);
    data->visible = nullptr;
    data->capacity = data->count = 0;
    camera->beginRender = data->savedBegin;
    camera->endRender = data->savedEnd;
    camera->object.sync = data->savedFrustum;
    return object;
}

// A copy starts with no visible leaves, in the source's world.
void* copy(void* destination, const void* source, std::int32_t, std::int32_t)
{
    const CameraWorldData* from = dataOf(static_cast<const Camera*>(source));
    if (from->world)
        worldAttachCamera(from->world, static_cast<Camera*>(destination));
    return destination;
}

}  // namespace

// Picks, for each axis, the box side that lies least far along the normal: min for a component of
// zero or more, max for a negative one. Normal (0.6, -0.8, 0) gives flags 1, 0, 1 and so the
// corner (min.x, max.y, min.z). Run it again whenever a normal changes.
void frustumSetClosestCorners(CameraFrustum* frustum)
{
    for (FrustumPlane& p : frustum->planes) {
        p.closestX = p.normal.x >= 0.0f ? 1 : 0;
        p.closestY = p.normal.y >= 0.0f ? 1 : 0;
        p.closestZ = p.normal.z >= 0.0f ? 1 : 0;
        p.pad = 0;
    }
}

// Returns 0 for outside, 1 for crossing a plane and 2 for fully inside. With radius 2, a distance
// of 3 gives 0, 1 gives 1, and -5 leaves 2. One plane is enough to reject.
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

// Rejects a box only when its closest corner is beyond some plane. For normal (1, 0, 0) and
// distance 10, a box from x 12 to 15 fails (12 - 10 > 0) and one from 8 to 15 passes. A box
// outside the frustum but beyond no single plane also passes.
bool frustumTestBox(const CameraFrustum* frustum, const BoundingBox* box)
{
    for (const FrustumPlane& p : frustum->planes) {
        Vector3 corner{p.closestX ? box->min.x : box->max.x, p.closestY ? box->min.y : box->max.y,
                       p.closestZ ? box->min.z : box->max.z};
        if (p.normal.x * corner.x + p.normal.y * corner.y + p.normal.z * corner.z - p.distance > 0.0f)
            return false;
    }
    return true;
}

CameraFrustum* worldCameraFrustum(Camera* camera, CameraFrustum* frustum)
{
    for (int i = 0; i < 6; ++i)
        frustum->planes[i] = camera->frustumPlanes[i];
    frustum->box = camera->frustumBoundBox;
    TransformFrame* frame = camera->object.parent;
    // A camera without a frame is placed at the origin.
    frustum->position = frame ? frameGetWorldMatrix(frame)->position : Vector3{0.0f, 0.0f, 0.0f};
    return frustum;
}

bool worldCameraRegisterExtension(std::uint32_t pluginId)
{
    extensionOffset = cameraRegisterPlugin(sizeof(CameraWorldData), pluginId, construct, destruct, copy);
    return extensionOffset >= 0;
}

CameraWorldData* worldCameraData(const Camera* camera)
{
    return extensionOffset < 0 || !camera ? nullptr : dataOf(camera);
}

bool worldCameraRegisterClumpLink(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                  PluginDestructor destructor)
{
    clumpLinkOffset = cameraRegisterPlugin(size, pluginId, constructor, destructor, nullptr);
    return clumpLinkOffset >= 0;
}

ClumpMemberLink* worldCameraClumpLink(Camera* camera)
{
    if (clumpLinkOffset < 0 || !camera)
        return nullptr;
    return reinterpret_cast<ClumpMemberLink*>(reinterpret_cast<char*>(camera) + clumpLinkOffset);
}

// The inverse of worldCameraClumpLink. The link must be one taken from a camera, as neither it nor
// the offset is checked.
Camera* worldCameraFromClumpLink(ClumpMemberLink* link)
{
    return reinterpret_cast<Camera*>(reinterpret_cast<char*>(link) - clumpLinkOffset);
}
