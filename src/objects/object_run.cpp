#include <cmath>
#include <cstring>

#include "kit/state/camera_words.h"
#include "kit/draw2d/sprites.h"
#include "kit/loop/profiler.h"
#include "kit/common/random_pool.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "objects/objdef.h"
#include "objects/objects.h"

float objectRunDistanceLimit;

namespace {

constexpr float coneWiden = 1.4142135f;  // the cone's apex sits behind the camera by radius x sqrt 2
constexpr float coneCosine = 0.70710677f;  // 45 degrees either side of the view direction
constexpr float nearRadii = 1.5f;          // this close an object counts as seen
constexpr float multiViewDistance = 0.1f;
constexpr float transitionStep = 0.75f;
constexpr float transitionEnd = 45.0f;

// One bit per pool index: the objects already run in this pass.
std::uint32_t runSet[(objectPoolSize + 31) / 32];

bool runBit(std::int32_t index)
{
    const std::uint32_t bit = 1u << (index & 31);
    std::uint32_t& word = runSet[index >> 5];
    const bool was = (word & bit) != 0;
    word |= bit;
    return was;
}

// The main camera's normalised view direction; false without a main camera.
bool mainViewDirection(Vector3* direction)
{
    TransformFrame* frame = mainCamera ? cameraGetFrame(mainCamera) : nullptr;
    if (!frame)
        return false;
    const Vector3 at = frameGetWorldMatrix(frame)->at;
    vecNormalize(direction, &at);
    return true;
}

const Vector3& currentCameraPosition()
{
    const std::int32_t slot = currentCameraSlot >= 0 && currentCameraSlot < cameraSlotCount ? currentCameraSlot : 0;
    return cameraSlots[slot].eye;
}

float distance(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Inside a cone of 45 degrees about the view direction whose apex lies
// behind the camera, so that a sphere that reaches into the view counts.
bool insideViewCone(const Vector3& eye, const Vector3& view, const Vector3& point, float radius)
{
    const float back = radius * coneWiden;
    const Vector3 apex{eye.x - view.x * back, eye.y - view.y * back, eye.z - view.z * back};
    Vector3 toPoint{point.x - apex.x, point.y - apex.y, point.z - apex.z};
    vecNormalize(&toPoint, &toPoint);
    return view.x * toPoint.x + view.y * toPoint.y + view.z * toPoint.z >= coneCosine;
}

const char* profileLabel(const GenObject* object)
{
    if (const ObjDef* definition = objDefGet(object->definition); definition && definition->name)
        return definition->name;
    return object->handlerName;
}

void updateVisibility(GenObject* object, bool haveView, const Vector3& view)
{
    object->visible = 1;
    if (viewportCount >= 2) {
        object->cameraDistance = multiViewDistance;
        return;
    }
    const Vector3& eye = currentCameraPosition();
    const float d = distance(eye, object->position);
    object->cameraDistance = d;
    if (!haveView || d <= nearRadii * object->boundingRadius)
        return;
    if (d > objectRunDistanceLimit + object->boundingRadius)
        object->visible = 0;
    else if (!insideViewCone(eye, view, object->position, object->boundingRadius))
        object->visible = 0;
}

// Each object of the list once. A handler may move or destroy any object:
// when the one just run has left the list, the walk goes on at its old next
// object while that is still on the list, else starts the list again,
// skipping those already run.
template <typename Step>
void runList(std::int32_t list, Step step)
{
    GenObject* object = objectStateLists[list];
    while (object) {
        if (runBit(object->poolIndex)) {
            object = object->stateNext;
            continue;
        }
        GenObject* next = object->stateNext;
        step(object);
        if (object->stateList == list)
            object = object->stateNext;
        else if (!next || next->stateList == list)
            object = next;
        else
            object = objectStateLists[list];
    }
}

}  // namespace

void objectRunAll()
{
    std::memset(runSet, 0, sizeof runSet);
    Vector3 view{0.0f, 0.0f, 1.0f};
    const bool haveView = mainViewDirection(&view);
    if (haveView)
        objectRunDistanceLimit = mainCamera->farPlane;

    for (std::int32_t list = objectFirstRunList; list <= objectLastRunList; ++list) {
        runList(list, [&](GenObject* object) {
            const bool marked = profileMark(profileLabel(object), 1.0f, object);
            updateVisibility(object, haveView, view);
            if (object->update)
                object->update(object);
            if (marked)
                profilePop();
        });
    }

    // The letterbox of a cinematic opens by a step each run.
    if (letterboxBarHeight >= 0.0f && letterboxBarHeight < transitionEnd)
        letterboxBarHeight += transitionStep;
}

void objectRunStateList(std::int32_t list)
{
    if (list < 1 || list >= objectStateListCount || list == objectDeadList)
        return;
    std::memset(runSet, 0, sizeof runSet);
    runList(list, [](GenObject* object) {
        if (object->update)
            object->update(object);
    });
}

void objectRunFrameHooks()
{
    for (GenObject* head : objectStateLists) {
        GenObject* next = nullptr;
        for (GenObject* object = head; object; object = next) {
            next = object->stateNext;
            if (ObjectCode hook = object->oneShotHook) {
                object->oneShotHook = nullptr;
                hook(object);
            }
        }
    }
}

std::int32_t cameraSphereVisible(const Vector3* point, float radius)
{
    if (!point)
        return 0;
    Vector3 view{};
    const Vector3& eye = currentCameraPosition();
    if (distance(eye, *point) > objectRunDistanceLimit + radius)
        return 0;
    if (!mainViewDirection(&view))
        return 1;
    return insideViewCone(eye, view, *point, radius) ? 1 : 0;
}
