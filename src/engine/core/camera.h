// Cameras: frame-attached objects that own the projection, the view window
// and offset, the clip and fog distances, the frame-buffer and depth rasters,
// and the view matrix, clip planes and bounding box derived from the frame.
// Rendering happens between cameraStartRender and cameraFinishRender; starting
// a render syncs the dirty frames, which brings the camera's view matrix and
// frustum up to date. The camera module is engine module 0x405.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/vector.h"

struct Raster;
struct Camera;

constexpr std::uint8_t cameraObjectType = 4;

constexpr std::int32_t cameraPerspective = 1;
constexpr std::int32_t cameraParallel = 2;

// Camera clear flags.
constexpr std::int32_t cameraClearImage = 1;
constexpr std::int32_t cameraClearZ = 2;
constexpr std::int32_t cameraClearStencil = 4;

using CameraRenderCallback = Camera* (*)(Camera* camera);

struct FrustumPlane {
    Vector3 normal;
    float distance;
    // Per axis: 1 when that component of the normal is not negative.
    std::uint8_t closestX;
    std::uint8_t closestY;
    std::uint8_t closestZ;
    std::uint8_t pad;
};

struct Camera {
    FramedObjectHeader object;
    std::int32_t projection;
    CameraRenderCallback beginRender;
    CameraRenderCallback endRender;
    Matrix viewMatrix;  // world space to the camera's projection space
    Raster* frameBuffer;
    Raster* depthBuffer;
    Vector2 viewWindow;  // half-size
    Vector2 recipViewWindow;
    Vector2 viewOffset;
    float nearPlane;
    float farPlane;
    float fogPlane;
    float zScale;
    float zShift;
    FrustumPlane frustumPlanes[6];  // far, near, then the four sides
    BoundingBox frustumBoundBox;
    Vector3 frustumCorners[8];  // near 0-3, far 4-7
    // Plug-in data follows.
};

// The camera class registry.
extern PluginRegistry cameraRegistry;

struct CameraModuleData {
    FreeList* cameras;
};
void* cameraModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* cameraModuleClose(void* instance, std::int32_t offset, std::int32_t size);
std::int32_t cameraModuleOpenCount();

// Null when the module is closed, the free list fails or a plug-in refuses.
Camera* cameraObjectCreate();
bool cameraObjectDestroy(Camera* camera);
Camera* cameraClone(Camera* camera);

// Through the camera's callbacks; null when they refuse.
Camera* cameraStartRender(Camera* camera);
Camera* cameraFinishRender(Camera* camera);
Camera* cameraBeginRenderDefault(Camera* camera);
Camera* cameraEndRenderDefault(Camera* camera);

// The camera when the driver cleared, else null.
Camera* cameraClearBuffers(Camera* camera, const ColourRGBA* colour, std::int32_t clearFlags);
// Shows the frame-buffer raster; flags bit 0 waits for the vertical retrace.
Camera* cameraPresent(Camera* camera, void* deviceArgument, std::uint32_t flags);

Camera* cameraSetViewOffset(Camera* camera, const Vector2* offset);
Camera* cameraSetViewExtent(Camera* camera, const Vector2* halfSize);
inline Camera* cameraSetViewWindow(Camera* camera, const Vector2* halfSize)
{
    return cameraSetViewExtent(camera, halfSize);
}
Camera* cameraSetNearPlane(Camera* camera, float distance);
Camera* cameraSetFarPlane(Camera* camera, float distance);
// Null with {1, 0x80000003} for anything but 1 and 2.
Camera* cameraSetProjectionType(Camera* camera, std::int32_t projection);

// 0 outside, 1 crossing a plane, 2 inside.
std::int32_t cameraFrustumTestSphere(const Camera* camera, const BoundingSphere* sphere);

// The frame-sync callback: view matrix, frustum corners and planes, box.
void* cameraSync(FramedObjectHeader* object);

std::int32_t cameraRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                  PluginDestructor destructor, PluginCopy copy);
std::int32_t cameraGetPluginOffset(std::uint32_t pluginId);

inline TransformFrame* cameraGetFrame(const Camera* camera)
{
    return camera->object.parent;
}
inline Camera* cameraSetFrame(Camera* camera, TransformFrame* frame)
{
    objectSetParentFrame(&camera->object, frame);
    return camera;
}
