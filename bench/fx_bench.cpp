// One frame with every effect pool busy: each pool's handler moves its full
// set of slots, the emitters top the pools up again, and every draw routine
// builds its vertices into immediate mode (a pipeline that only takes the
// batch, so the numbers are the effects' own work).
#include <benchmark/benchmark.h>

#include <cmath>

#include "kit/loop/frame_words.h"
#include "kit/state/startup_words.h"
#include "kit/loop/window.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/im3d.h"
#include "engine/core/pipeline.h"
#include "engine/core/primitive.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/fx/fx_draw.h"
#include "objects/fx/fx_internal.h"
#include "objects/level.h"
#include "objects/objects.h"
#include "test_device.h"

namespace {

// Summed by takeBatch over one frame and zeroed before drawAll, so after the timing loop it holds
// the last frame's count, not a total.
std::size_t drawnVertices;

// Stands in as the whole render pipeline: it reads the batch from params->data, adds its vertex
// count and reports success without drawing. It must only be hooked to immediate mode, since the
// cast to Im3dBatch is unchecked.
bool takeBatch(PipelineNode*, const PipelineExecuteParams* params)
{
    drawnVertices += static_cast<const Im3dBatch*>(params->data)->vertexCount;
    return true;
}

NodeDefinition takeNode{"fxBench", takeBatch, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0};

bool noState(std::int32_t, void*)
{
    return true;
}

// Writes a full 32-bit zero, so callers must pass storage of at least four bytes and never see an
// uninitialised value.
bool zeroState(std::int32_t, void* out)
{
    *static_cast<std::uint32_t*>(out) = 0;
    return true;
}

const Vector3 at{0.0f, 0.3f, 6.0f};
const std::uint32_t grey = slotRgba(70, 70, 70, 100);

// Every pool filled to what its emitters give, spread in front of the camera.
void topUp(std::uint32_t frame)
{
    // The emission point slides sideways in steps of 0.01 and starts again every 64 frames: frame
    // 70 gives 6 * 0.01 = 0.06, and the largest offset is 0.63.
    const float t = static_cast<float>(frame % 64) * 0.01f;
    const Vector3 here{at.x + t, at.y, at.z};
    const Vector3 up{0.0f, 0.01f, 0.002f};
    spriteSparkEmit(&here, &up, 0.05f, 0.01f, 400);
    spriteTrailSparkEmit(&here, &up, 0.03f, 0.01f, 100, grey);
    // The null test covers a pool that was not created, and the cap of 300 calls ends the loop
    // even if an emit takes no slot.
    for (int i = 0; floorDustPool && floorDustPool->slotsUsed < floorDustPool->slotCapacity && i < 300; ++i)
        floorDustEmit(&here, nullptr, 0.3f, 0.002f, 1.0f, 90, 1);
    for (GenObject* pool : smokePools) {
        for (int i = 0; pool && pool->slotsUsed < pool->slotCapacity && i < 600; ++i)
            smokeEmit(&here, &up, 0.4f, 0.004f, &grey, 1, 3.0f, pool);
    }
    // This loop and the fire, splat and puddle loops below have no call cap: i is never tested.
    // They end only when the pool is full, so each emit has to take up a slot or decal.
    for (int i = 0; feedbackSpritePool && feedbackSpritePool->slotsUsed < feedbackSpritePool->slotCapacity; ++i)
        feedbackSpriteEmit(&here, 0.5f, 0.3f, &up, -90, feedbackWobble, nullptr);
    for (int i = 0; firePools[0] && firePools[0]->slotsUsed < firePools[0]->slotCapacity; ++i)
        fireEmit(&here, 60, 0.3f, 0.3f, &up);
    // Corners go left, right along the near edge and then left, right along the far edge, not
    // round the outline. They span 2 units in x and 1 in z, at height 0.
    const Vector3 c[4] = {{-1, 0, 4}, {1, 0, 4}, {-1, 0, 5}, {1, 0, 5}};
    for (int i = 0; decalSplatPool && decalSplatPool->decalsUsed < decalSplatPool->decalCapacity; ++i)
        decalSplatEmit(&c[0], &c[1], &c[2], &c[3], grey, grey);
    for (int i = 0; decalRainPuddlePool && decalRainPuddlePool->decalsUsed < decalRainPuddlePool->decalCapacity; ++i)
        decalRainPuddleEmit(&here, 0.3f, 0.0005f, 1, grey, 0.004f);
    for (int i = 0; decalShinyPuddlePool && decalShinyPuddlePool->decalsUsed < decalShinyPuddlePool->decalCapacity;
         ++i)
        decalShinyPuddleEmit(&here, 0.2f, 1, grey);
    spriteMuzzleFxEmit(muzzleFxRecord, &here, &up, 0.2f, 0.3f, 0.2f, 0.05f, 0.08f);
}

// The engine is a member, so it is built before the constructor body touches renderEngine and is
// torn down only after the destructor body has finished with the camera and pipeline.
struct Scene {
    TestEngine engine{0x80000};
    Camera* camera = nullptr;
    Pipeline* take = nullptr;

    Scene()
    {
        objectPoolInit();
        fxContextReset();
        screenWidth = 640;
        screenHeight = 480;
        frameTimeSmoothed = mainGetFramePeriod();
        frameTimeRaw = 1.0f / 60.0f;
        // Fills 1024 sine and cosine pairs over about one full turn, starting an eighth of a turn
        // in. Entry 0 has both near 0.707; entry 128 is at a quarter turn, so its sine is about 1
        // and its cosine about 0.
        for (int i = 0; i < 1024; ++i) {
            const float angle = static_cast<float>(i) * 0.0061360206f + 0.7853982f;
            rotationTable[i][0] = std::sin(angle);
            rotationTable[i][1] = std::cos(angle);
        }
        // Render state calls go to the two stubs, so setting a state succeeds without effect and
        // reading one yields 0.
        renderEngine->device.renderStateSet = noState;
        renderEngine->device.renderStateGet = zeroState;
        take = pipelineCreate();
        // The node is added between lock and unlock, which is when a pipeline may be edited;
        // unlocking makes it ready to run.
        pipelineLock(take);
        pipelineAddNodes(take, nullptr, &takeNode, nullptr);
        pipelineUnlock(take);
        // One pipeline serves both lists and strips, so batches of either kind end up in
        // takeBatch.
        im3dSetRenderPipeline(take, primitiveTriangleList);
        im3dSetRenderPipeline(take, primitiveTriangleStrip);
        camera = cameraObjectCreate();
        // Axis-aligned view looking along +z, which puts the emission point at z = 6 in front of
        // it.
        camera->viewMatrix.right = {1, 0, 0};
        camera->viewMatrix.up = {0, 1, 0};
        camera->viewMatrix.at = {0, 0, 1};
        renderEngine->currentCamera = camera;

        const Vector3* centre = &levelWorldCentre;
        waterSprayManagerCreate(350);
        feedbackSpritePoolCreate(200);
        feedbackSpritePool2Create(150);
        spriteTrailSparkPoolCreate(centre, fxSlotSparkGray);
        spriteSparkPoolCreate(centre, fxSlotSparkRed);
        floorDustPoolCreate(centre, fxSlotDust);
        smokePoolsCreate(centre, fxSlotSmokeBlack, &smokePools[0]);
        smokePoolsCreate(centre, fxSlotSteam, &smokePools[1]);
        smokePoolsCreate(centre, fxSlotSoftSprite, &smokePools[2]);
        decalSplatPoolCreate(centre, fxSlotSkidBlob);
        firePoolsCreate(400);
        lightCannonPoolsCreate(400, 400);
        burningDebrisCreate(100, fxSlotSoftSprite);
        napalmPoolsCreate(50);
        spriteMuzzleFxCreate(50, fxSlotMuzzleFlash, fxSlotMuzzleFlare, fxSlotMuzzleSpike);
        decalShinyPuddlePoolCreate(centre, fxSlotShiny);
        decalRainPuddlePoolCreate();
        frameCounter = 0;
        // Runs 64 untimed frames so that timing starts with slots emitted at different times. Here
        // i matches frameCounter, which runHandlers raises to 64, so the first timed topUp carries
        // on the same cycle at offset 0.
        for (std::uint32_t i = 0; i < 64; ++i) {
            topUp(i);
            runHandlers();
        }
    }

    ~Scene()
    {
        // The step to allNext happens after objectDestroy, so this walk relies on a destroyed
        // object keeping its link until objectReclaimDead runs.
        for (GenObject* object = objectAllList; object; object = object->allNext)
            objectDestroy(object);
        objectReclaimDead();
        renderEngine->currentCamera = nullptr;
        cameraObjectDestroy(camera);
        // Immediate mode has to let go of the pipeline before it is destroyed, or it would keep a
        // dangling pointer.
        im3dSetRenderPipeline(nullptr, primitiveTriangleList);
        im3dSetRenderPipeline(nullptr, primitiveTriangleStrip);
        pipelineDestroy(take);
    }

    static void runHandlers()
    {
        GenObject* next = nullptr;
        for (GenObject* object = objectAllList; object; object = next) {
            // Fetched before the handler runs, so the walk does not read the object's link after
            // its own update.
            next = object->allNext;
            if (object->update)
                object->update(object);
        }
        // Slots are compacted and dead objects reclaimed only after every handler has run, so the
        // list is not cleaned up under the walk.
        objectCompactSlots();
        objectReclaimDead();
        ++frameCounter;
    }

    static void drawAll()
    {
        for (GenObject* object = objectAllList; object; object = object->allNext) {
            if (object->drawRoutine)
                object->drawRoutine(object);
        }
    }
};

void BM_EffectFrameAllPoolsBusy(benchmark::State& state)
{
    Scene scene;
    std::int64_t slots = 0;
    // Counted once, after the warm-up and outside the timing. Both counters are added because some
    // pools fill slotsUsed and others decalsUsed.
    for (GenObject* object = objectAllList; object; object = object->allNext)
        slots += object->slotsUsed + object->decalsUsed;
    for (auto _ : state) {
        // frameCounter advances inside runHandlers, so each iteration emits from the next position
        // in the cycle.
        topUp(frameCounter);
        Scene::runHandlers();
        drawnVertices = 0;
        Scene::drawAll();
        benchmark::DoNotOptimize(drawnVertices);
    }
    state.counters["slots"] = static_cast<double>(slots);
    state.counters["vertices"] = static_cast<double>(drawnVertices);
}
BENCHMARK(BM_EffectFrameAllPoolsBusy)->Unit(benchmark::kMicrosecond);

}  // namespace
