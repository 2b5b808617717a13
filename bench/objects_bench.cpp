// One frame's object run with the pool full: 3100 objects spread over the
// 35 run lists, each checked for visibility against the main camera and its
// handler run; and the same with every handler moving the next object of its
// list to a later list, which makes the run start lists again.
#include <benchmark/benchmark.h>

#include <cmath>

#include "view/camera/cameras.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "test_device.h"

namespace {

void drift(GenObject* object)
{
    object->position.x += 0.001f;
}

void moveNextOn(GenObject* object)
{
    drift(object);
    GenObject* next = object->stateNext;
    if (next && object->stateList < objectLastRunList)
        objectSetStateList(next, object->stateList + 1);
}

// The pool filled, objects scattered round the camera so that about half
// are in view.
void fillPool(ObjectCode update)
{
    objectPoolInit();
    for (std::int32_t i = 0; i < objectPoolSize; ++i) {
        const float angle = static_cast<float>(i) * 0.37f;
        const float distance = 5.0f + static_cast<float>(i % 97);
        const Vector3 at{distance * std::sin(angle), 0.0f, distance * std::cos(angle)};
        GenObject* object = objectCreate(&at, -1, objKindCode, update);
        object->boundingRadius = 1.0f;
        objectSetStateList(object, objectFirstRunList + i % objectLastRunList);
    }
}

struct Scene {
    TestEngine engine{0x40000};
    TransformFrame* frame = nullptr;

    Scene()
    {
        mainCamera = cameraObjectCreate();
        frame = frameCreate();
        objectSetParentFrame(&mainCamera->object, frame);
        cameraSetFarPlane(mainCamera, 60.0f);
        viewportCount = 1;
        currentCameraSlot = 0;
        cameraSlots[0].eye = Vector3{};
    }
    ~Scene()
    {
        objectPoolInit();
        cameraObjectDestroy(mainCamera);
        frameDestroy(frame);
        mainCamera = nullptr;
    }
};

void BM_ObjectRunFullPool(benchmark::State& state)
{
    Scene scene;
    fillPool(drift);
    for (auto _ : state)
        objectRunAll();
    state.SetItemsProcessed(state.iterations() * objectPoolSize);
}
BENCHMARK(BM_ObjectRunFullPool);

void BM_ObjectRunWithListMoves(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state) {
        state.PauseTiming();
        fillPool(moveNextOn);
        state.ResumeTiming();
        objectRunAll();
    }
    state.SetItemsProcessed(state.iterations() * objectPoolSize);
}
BENCHMARK(BM_ObjectRunWithListMoves);

}  // namespace
