// What the world library needs of cameras. The camera object is not part of
// the engine yet, so its side is kept to a few functions here: a camera's
// frustum as the world walks read it, its world extension and its clump
// link. Until cameras exist, nothing makes one: the camera registry is
// missing, the functions below answer "none", and a clump chunk that holds
// a camera fails to read (its camera chunk cannot be read).
#pragma once

#include <cstdint>

#include "engine/core/plugin_registry.h"
#include "engine/core/vector.h"
#include "engine/world/world_types.h"

struct Camera;
struct SceneWorld;
struct WorldSector;
struct Clump;
struct EngineLink;

// One clip plane of a camera's frustum. Its closest-corner bytes pick, per
// axis, the component of a box that lies furthest inside the plane: 1 takes
// the box's minimum, 0 its maximum.
struct FrustumPlane {
    Vector3 normal;
    float distance;
    std::uint8_t closest[3];
    std::uint8_t pad;
};

// What the world's visibility walks read of a camera: its six clip planes,
// the bounding box of its frustum and its position.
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

// The camera's world extension: the sectors its frustum sees, its world, and
// the camera callbacks the extension wraps.
struct CameraWorldData {
    WorldSector** visible;
    std::int32_t capacity;
    std::int32_t count;
    SceneWorld* world;
    void* savedBegin;
    void* savedEnd;
    void* savedFrustum;
};

// The registry that camera extensions hang on; null while there are no
// cameras.
PluginRegistry* worldCameraRegistry();
// The camera's world extension (null without one) and its frustum (false
// without one).
CameraWorldData* worldCameraData(Camera* camera);
bool worldCameraFrustum(Camera* camera, CameraFrustum* frustum);
// The clump link on cameras: registered when cameras have a registry (true
// when there is none to register on); the link of a camera (null without
// one) and the camera of a link.
struct ClumpMemberLink;
bool worldCameraRegisterClumpLink(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                  PluginDestructor destructor);
ClumpMemberLink* worldCameraClumpLink(Camera* camera);
Camera* worldCameraFromClumpLink(ClumpMemberLink* link);
// Destroys a camera (its plug-ins, frame link, block); true.
bool worldCameraDestroy(Camera* camera);
// Marks the camera's frame dirty when it has one.
void worldCameraMarkFrameDirty(Camera* camera);
