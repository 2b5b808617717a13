/*
 * Creates cameras from a free list held in the engine's module data and turns their settings into
 * the view matrix, depth scale and frustum. A setter stores its value, refreshes the figures that
 * depend on it directly and marks the parent frame dirty; cameraSync later rebuilds the matrix,
 * corners, planes and box from that frame in one pass. The default begin callback makes the camera
 * current and syncs the dirty frames before it calls the driver, so the driver sees up-to-date
 * results. Creating or destroying a camera needs the module open.
 */
#include "engine/core/camera.h"

#include <cmath>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/raster.h"

namespace {

constexpr std::uint32_t hintCameraList = 0x40005;
constexpr std::uint32_t hintCamera = 0x30005;
constexpr std::int32_t cameraBeginSlot = 1;
constexpr std::int32_t cameraEndSlot = 10;
constexpr std::int32_t cameraClearSlot = 21;

// Stays -1 until cameraModuleOpen stores the real offset; renderEnginePluginData rejects -1, so
// moduleData gives null until then.
std::int32_t moduleOffset = -1;
std::int32_t openModules = 0;

// Looked up afresh on each call, because the engine block moves when the engine opens and closes
// and a kept pointer would go stale.
CameraModuleData* moduleData()
{
    return static_cast<CameraModuleData*>(renderEnginePluginData(moduleOffset));
}

// An empty slot counts as a refusal, just like a driver function that returns false.
bool callDriver(int slot, void* out, void* in, std::int32_t integer)
{
    RenderStandardFunc f = renderEngine->standardFunctions[slot];
    return f && f(out, in, integer);
}

// The view matrix and frustum are rebuilt by the frame sync, so a change reaches them by way of
// the parent frame.
void markDirty(Camera* camera)
{
    if (camera->object.parent)
        frameMarkDirty(camera->object.parent);
}

// The depth range of the device, with a small margin at each end, spread
// over the reciprocal depths (perspective) or depths (parallel) between the
// clip planes.
void updateDepthScale(Camera* camera)
{
    float z0 = renderEngine->device.zNear;
    float z1 = renderEngine->device.zFar;
    float d = (z1 - z0) * 0.0001f;
    float lo = z0 + d;
    float hi = z1 - d;
    float a, b;
    if (camera->projection == cameraParallel) {
        a = camera->farPlane;
        b = camera->nearPlane;
    } else {
        a = 1.0f / camera->farPlane;
        b = 1.0f / camera->nearPlane;
    }
    // Solves scale * a + shift = hi and scale * b + shift = lo, so the far plane lands on hi and
    // the near plane on lo. With the default planes 0.05 and 10 in perspective and a device range
    // of 0 to 1, a is 0.1 and b is 20, which gives a scale of about -0.0502 and a shift of about
    // 1.0049.
    float scale = (hi - lo) / (a - b);
    float shift = (hi + lo - (a + b) * scale) * 0.5f;
    // Equal or zero planes give no usable range: keep the depth at the near end.
    if (!std::isfinite(scale) || !std::isfinite(shift)) {
        scale = 0.0f;
        shift = lo;
    }
    camera->zScale = scale;
    camera->zShift = shift;
}

Vector3 add(Vector3 a, Vector3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vector3 sub(Vector3 a, Vector3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector3 scale(Vector3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}

float dot(Vector3 a, Vector3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 cross(Vector3 a, Vector3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector3 normalise(Vector3 v)
{
    return scale(v, mathTableInvSqrt(dot(v, v)));
}

// Stores the plane so that dot(normal, x) - distance is the signed distance of x. The normal must
// have unit length, since cameraFrustumTestSphere compares that value with a radius.
void setPlane(FrustumPlane& plane, Vector3 normal, Vector3 point)
{
    plane.normal = normal;
    plane.distance = dot(normal, point);
}

// Builds planes 2 and 3, the -right and +up sides, from corners that must already be in world
// space. The operand order of each cross product makes the normals point out of the frustum for
// axes oriented like the identity matrix; swapping the operands would turn inside into outside.
void sidePlanes(Camera* camera)
{
    const Vector3* c = camera->frustumCorners;
    FrustumPlane* planes = camera->frustumPlanes;
    Vector3 e1 = sub(c[1], c[5]);
    Vector3 e2 = sub(c[6], c[5]);
    setPlane(planes[2], normalise(cross(e1, e2)), c[1]);
    Vector3 e3 = sub(c[4], c[5]);
    setPlane(planes[3], normalise(cross(e3, e1)), c[1]);
}

void perspectiveFrustum(Camera* camera, const Matrix* world)
{
    Vector3 r = world->right, u = world->up, a = world->at, p = world->position;
    Vector2 w = camera->viewWindow, o = camera->viewOffset;
    // The eye is shifted by q within the camera's plane, and q is taken off each ray again below.
    // The offset therefore cancels at depth 1: a corner there is p + a plus or minus the window
    // axes, whatever the offset.
    Vector3 q = add(scale(r, -o.x), scale(u, o.y));
    Vector3 e = add(p, q);
    // Corner order is +right +up, -right +up, -right -up, +right -up; the plane code picks its
    // edges by these indices.
    Vector3 d[4] = {
        add(add(a, scale(r, w.x)), scale(u, w.y)),
        add(sub(a, scale(r, w.x)), scale(u, w.y)),
        sub(sub(a, scale(r, w.x)), scale(u, w.y)),
        sub(add(a, scale(r, w.x)), scale(u, w.y)),
    };
    for (int i = 0; i < 4; ++i) {
        Vector3 dir = sub(d[i], q);
        camera->frustumCorners[i] = add(e, scale(dir, camera->nearPlane));
        camera->frustumCorners[i + 4] = add(e, scale(dir, camera->farPlane));
    }
    FrustumPlane* planes = camera->frustumPlanes;
    const Vector3* c = camera->frustumCorners;
    setPlane(planes[0], a, c[4]);
    setPlane(planes[1], scale(a, -1.0f), c[0]);
    sidePlanes(camera);
    // Edges from corner 7 give the +right and -up sides. They need their own cross products
    // because opposite sides of a perspective frustum are not parallel.
    Vector3 e4 = sub(c[3], c[7]);
    Vector3 e5 = sub(c[4], c[7]);
    setPlane(planes[4], normalise(cross(e4, e5)), c[3]);
    Vector3 e6 = sub(c[6], c[7]);
    setPlane(planes[5], normalise(cross(e6, e4)), c[3]);
}

void parallelFrustum(Camera* camera, const Matrix* world)
{
    Vector2 w = camera->viewWindow, o = camera->viewOffset;
    constexpr float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    Vector3 local[8];
    for (int i = 0; i < 8; ++i) {
        float z = i < 4 ? camera->nearPlane : camera->farPlane;
        // The offset shears the box by (1 - z), the same rule as in perspective, so it vanishes at
        // depth 1. With an offset x of 0.5, the corners at z = 3 move by +1 along x.
        local[i] = {(1.0f - z) * -o.x + signs[i % 4][0] * w.x, (1.0f - z) * o.y + signs[i % 4][1] * w.y, z};
    }
    vectorTransformPoints(camera->frustumCorners, local, 8, world);
    FrustumPlane* planes = camera->frustumPlanes;
    const Vector3* c = camera->frustumCorners;
    Vector3 a = world->at;
    setPlane(planes[0], a, c[4]);
    setPlane(planes[1], scale(a, -1.0f), c[0]);
    sidePlanes(camera);
    // Opposite sides of the sheared box are parallel, so the normals of planes 2 and 3 are reused
    // with their signs turned, and corner 3 supplies the distances.
    setPlane(planes[4], scale(planes[2].normal, -1.0f), c[3]);
    setPlane(planes[5], scale(planes[3].normal, -1.0f), c[3]);
}

// Stands in for the world matrix of a camera that has no parent frame.
const Matrix identityWorld = {{1, 0, 0}, matrixFlagIdentity | matrixFlagOrthonormal, {0, 1, 0}, 0, {0, 0, 1}, 0,
                              {0, 0, 0}, 0};

}  // namespace

// Starts at the bare size of Camera; plug-in data is placed behind it, and allocation and clearing
// both use the registry's size.
PluginRegistry cameraRegistry{sizeof(Camera), sizeof(Camera), 0, nullptr, nullptr};

void* cameraModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    // Must be stored before moduleData is called, which reads it.
    moduleOffset = offset;
    CameraModuleData* data = moduleData();
    if (!data)
        return nullptr;
    // The entry size is fixed here, so plug-ins have to be registered before the module opens for
    // their data to fit in an entry.
    data->cameras = freeListCreate(static_cast<std::uint32_t>(cameraRegistry.size), 4, alignof(Camera), 0,
                                   hintCameraList);
    if (!data->cameras)
        return nullptr;
    ++openModules;
    return instance;
}

void* cameraModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<CameraModuleData*>(renderEnginePluginData(offset));
    // A module whose list was never made, or is already gone, is skipped, which keeps openModules
    // in step with the successful opens.
    if (data && data->cameras) {
        freeListDestroy(data->cameras);
        data->cameras = nullptr;
        --openModules;
    }
    return instance;
}

std::int32_t cameraModuleOpenCount()
{
    return openModules;
}

Camera* cameraObjectCreate()
{
    CameraModuleData* data = moduleData();
    if (!data || !data->cameras)
        return nullptr;
    auto* camera = static_cast<Camera*>(renderEngine->freeListAllocFunc(data->cameras, hintCamera));
    if (!camera)
        return nullptr;
    // Clears the plug-in area as well, so constructors start from zeroed data.
    std::memset(camera, 0, static_cast<std::size_t>(cameraRegistry.size));
    camera->object.type = cameraObjectType;
    // A link that points at itself marks an object that is on no frame's list yet.
    camera->object.link.next = camera->object.link.prev = &camera->object.link;
    camera->object.sync = cameraSync;
    camera->beginRender = cameraBeginRenderDefault;
    camera->endRender = cameraEndRenderDefault;
    camera->viewWindow = {1.0f, 1.0f};
    camera->recipViewWindow = {1.0f, 1.0f};
    camera->viewOffset = {0.0f, 0.0f};
    camera->nearPlane = 0.05f;
    camera->farPlane = 10.0f;
    camera->fogPlane = 5.0f;
    camera->projection = cameraPerspective;
    updateDepthScale(camera);
    camera->viewMatrix.flags = 0;
    if (!pluginRegistryConstructObject(&cameraRegistry, camera)) {
        // The entry goes straight back to the list here, without cameraObjectDestroy, which would
        // run the plug-in destructors on a camera whose construction failed.
        renderEngine->freeListFreeFunc(data->cameras, camera);
        return nullptr;
    }
    return camera;
}

bool cameraObjectDestroy(Camera* camera)
{
    CameraModuleData* data = moduleData();
    if (!camera || !data || !data->cameras)
        return false;
    // Plug-in destructors run first, while the camera still has its frame and all its fields.
    pluginRegistryDestructObject(&cameraRegistry, camera);
    objectUnlinkFromFrame(&camera->object);
    // Otherwise the engine would keep a pointer to a freed entry.
    if (renderEngine->currentCamera == camera)
        renderEngine->currentCamera = nullptr;
    renderEngine->freeListFreeFunc(data->cameras, camera);
    return true;
}

Camera* cameraClone(Camera* camera)
{
    if (!camera)
        return nullptr;
    Camera* copy = cameraObjectCreate();
    if (!copy)
        return nullptr;
    // The copy hangs on the same frame and uses the same rasters as the source; only the camera
    // itself is duplicated.
    if (camera->object.parent)
        objectSetParentFrame(&copy->object, camera->object.parent);
    copy->beginRender = camera->beginRender;
    copy->endRender = camera->endRender;
    copy->viewWindow = camera->viewWindow;
    copy->recipViewWindow = camera->recipViewWindow;
    copy->viewOffset = camera->viewOffset;
    copy->nearPlane = camera->nearPlane;
    copy->farPlane = camera->farPlane;
    copy->fogPlane = camera->fogPlane;
    copy->frameBuffer = camera->frameBuffer;
    copy->depthBuffer = camera->depthBuffer;
    copy->projection = camera->projection;
    // The depth scale from cameraObjectCreate belongs to the default planes, so it is worked out
    // again from the copied ones.
    updateDepthScale(copy);
    if (!pluginRegistryCopyObject(&cameraRegistry, copy, camera)) {
        cameraObjectDestroy(copy);
        return nullptr;
    }
    return copy;
}

Camera* cameraStartRender(Camera* camera)
{
    return camera && camera->beginRender ? camera->beginRender(camera) : nullptr;
}

Camera* cameraFinishRender(Camera* camera)
{
    return camera && camera->endRender ? camera->endRender(camera) : nullptr;
}

// The camera becomes current and the frames are synced before the driver call, so that the driver
// can rely on both.
Camera* cameraBeginRenderDefault(Camera* camera)
{
    renderEngine->currentCamera = camera;
    frameSyncDirtyFrames();
    if (!callDriver(cameraBeginSlot, nullptr, camera, 0))
        return nullptr;
    return camera;
}

// The camera stays current during the driver call and is released only once the driver has
// accepted the end.
Camera* cameraEndRenderDefault(Camera* camera)
{
    if (!callDriver(cameraEndSlot, nullptr, camera, 0))
        return nullptr;
    renderEngine->currentCamera = nullptr;
    return camera;
}

Camera* cameraClearBuffers(Camera* camera, const ColourRGBA* colour, std::int32_t clearFlags)
{
    if (!camera || !colour)
        return nullptr;
    return callDriver(cameraClearSlot, camera, const_cast<ColourRGBA*>(colour), clearFlags) ? camera : nullptr;
}

Camera* cameraPresent(Camera* camera, void* deviceArgument, std::uint32_t flags)
{
    if (!camera || !camera->frameBuffer)
        return nullptr;
    return rasterShowRaster(camera->frameBuffer, deviceArgument, flags) ? camera : nullptr;
}

Camera* cameraSetViewOffset(Camera* camera, const Vector2* offset)
{
    camera->viewOffset = *offset;
    markDirty(camera);
    return camera;
}

// Both half-sizes must be non-zero, because their reciprocals are stored here and scale the view
// matrix in cameraSync.
Camera* cameraSetViewExtent(Camera* camera, const Vector2* halfSize)
{
    camera->viewWindow = *halfSize;
    camera->recipViewWindow = {1.0f / halfSize->x, 1.0f / halfSize->y};
    markDirty(camera);
    return camera;
}

Camera* cameraSetNearPlane(Camera* camera, float distance)
{
    camera->nearPlane = distance;
    updateDepthScale(camera);
    markDirty(camera);
    return camera;
}

Camera* cameraSetFarPlane(Camera* camera, float distance)
{
    camera->farPlane = distance;
    updateDepthScale(camera);
    markDirty(camera);
    return camera;
}

Camera* cameraSetProjectionType(Camera* camera, std::int32_t projection)
{
    if (projection != cameraPerspective && projection != cameraParallel) {
        errorPostCode(engineCoreModuleId, errorMakeCode(errorBadValue, "Invalid projection type specified"));
        return nullptr;
    }
    camera->projection = projection;
    markDirty(camera);
    // Depth is spread over reciprocals or plain depths depending on the projection, so this must
    // follow the new value.
    updateDepthScale(camera);
    return camera;
}

// The plane normals point outwards, so a positive s lies outside. With a radius of 2, s = 3 gives
// 0 at once, s = -1 gives 1, and s = -5 against all six planes gives 2. A sphere that just touches
// a plane from outside counts as crossing.
std::int32_t cameraFrustumTestSphere(const Camera* camera, const BoundingSphere* sphere)
{
    std::int32_t result = 2;
    for (const FrustumPlane& p : camera->frustumPlanes) {
        float s = dot(p.normal, sphere->centre) - p.distance;
        if (s > sphere->radius)
            return 0;
        if (s > -sphere->radius)
            result = 1;
    }
    return result;
}

void* cameraSync(FramedObjectHeader* object)
{
    // The cast holds because the object header is the first member of Camera.
    auto* camera = reinterpret_cast<Camera*>(object);
    const Matrix* world = object->parent ? &object->parent->worldMatrix : &identityWorld;
    Vector3 r = world->right, u = world->up, a = world->at, p = world->position;
    Vector2 rw = camera->recipViewWindow, o = camera->viewOffset;
    // Maps the view window to 0..1 with both axes turned round. In perspective without an offset,
    // x comes out as 0.5 * z - 0.5 * X / w, so after division by z a point at X = w * z lands on 0
    // and one at X = -w * z on 1. In parallel projection there is no division, so the 0.5 goes
    // into the position instead of the z column.
    float sx = -0.5f * rw.x;
    float sy = -0.5f * rw.y;
    float cx, cy;
    if (camera->projection == cameraParallel) {
        cx = -(o.x * sx);
        cy = o.y * sy;
    } else {
        cx = 0.5f - o.x * sx;
        cy = 0.5f + o.y * sy;
    }
    Vector3 col0 = add(scale(r, sx), scale(a, cx));
    Vector3 col1 = add(scale(u, sy), scale(a, cy));
    Vector3 col2 = a;
    Matrix& v = camera->viewMatrix;
    v.right = {col0.x, col1.x, col2.x};
    v.up = {col0.y, col1.y, col2.y};
    v.at = {col0.z, col1.z, col2.z};
    // Subtracting cx and cy again fixes the result at depth 1, where the view offset has no
    // effect, matching the frustum corners.
    v.position = {0.5f - (dot(p, col0) + cx), 0.5f - (dot(p, col1) + cy), -dot(p, a)};
    matrixUpdateFlags(&v, nullptr);

    if (camera->projection == cameraParallel)
        parallelFrustum(camera, world);
    else
        perspectiveFrustum(camera, world);
    for (FrustumPlane& plane : camera->frustumPlanes) {
        // The sign bit is tested rather than the value, so a component of -0.0 gives 0.
        plane.closestX = std::signbit(plane.normal.x) ? 0 : 1;
        plane.closestY = std::signbit(plane.normal.y) ? 0 : 1;
        plane.closestZ = std::signbit(plane.normal.z) ? 0 : 1;
        plane.pad = 0;
    }
    BoundingBox& box = camera->frustumBoundBox;
    // Starting from a real corner means no artificial extreme values are needed.
    box.max = box.min = camera->frustumCorners[0];
    for (const Vector3& c : camera->frustumCorners) {
        box.max = {std::fmax(box.max.x, c.x), std::fmax(box.max.y, c.y), std::fmax(box.max.z, c.z)};
        box.min = {std::fmin(box.min.x, c.x), std::fmin(box.min.y, c.y), std::fmin(box.min.z, c.z)};
    }
    return object;
}

std::int32_t cameraRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                  PluginDestructor destructor, PluginCopy copy)
{
    return pluginRegistryAddPlugin(&cameraRegistry, size, pluginId, constructor, destructor, copy);
}

std::int32_t cameraGetPluginOffset(std::uint32_t pluginId)
{
    return pluginRegistryGetPluginOffset(&cameraRegistry, pluginId);
}
