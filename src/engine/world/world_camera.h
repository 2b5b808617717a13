// The world library's side of cameras: the camera extension that keeps the
// world a camera is in and the leaves its frustum sees, the hooks it wraps
// around the camera's begin, end and frustum callbacks, and the frustum as
// the world's walks read it.
#pragma once

#include <cstdint>

#include "engine/core/camera.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/vector.h"

struct SceneWorld;
struct WorldSector;
struct ClumpMemberLink;

// What the visibility walks read of a camera: its six clip planes (their
// closest-corner bytes pick, per axis, the box component furthest inside the
// plane: 1 the minimum, 0 the maximum), the bounding box of its frustum and
// its position.
struct CameraFrustum {
    FrustumPlane planes[6];
    BoundingBox box;
    Vector3 position;
};

// The planes' closest-corner bytes from the signs of their normals.
void frustumSetClosestCorners(CameraFrustum* frustum);
// 0 outside, 1 crossing a plane, 2 inside.
std::int32_t frustumTestSphere(const CameraFrustum* frustum, const BoundingSphere* sphere);
// False when the box lies wholly outside one plane.
bool frustumTestBox(const CameraFrustum* frustum, const BoundingBox* box);
// The camera's planes and box and its frame's position.
CameraFrustum* worldCameraFrustum(Camera* camera, CameraFrustum* frustum);

// The camera extension: the leaves the frustum sees, the world, the wrapped
// callbacks, and the link in the world's list of cameras.
struct CameraWorldData {
    WorldSector** visible;
    std::int32_t capacity;
    std::int32_t count;
    SceneWorld* world;
    CameraRenderCallback savedBegin;
    CameraRenderCallback savedEnd;
    FramedObjectSync savedFrustum;
    EngineLink worldLink;
    Camera* camera;
};

// Registers the extension on the camera registry; false when it fails.
bool worldCameraRegisterExtension(std::uint32_t pluginId);
// Null before the extension is registered.
CameraWorldData* worldCameraData(const Camera* camera);

// The clump link on cameras: registration, the link of a camera (null
// before it is registered) and the camera of a link.
bool worldCameraRegisterClumpLink(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                  PluginDestructor destructor);
ClumpMemberLink* worldCameraClumpLink(Camera* camera);
Camera* worldCameraFromClumpLink(ClumpMemberLink* link);
