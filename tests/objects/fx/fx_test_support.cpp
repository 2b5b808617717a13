/*
 * Lets effect tests run their pools without a real renderer, by recording what would be drawn.
 * SetUp fixes the frame globals, puts a recorder node into the im3d pipelines for triangle lists
 * and strips, and replaces the device's render state functions. A draw then ends in recordBatch,
 * which stores a copy together with the raster setState last saw. These records are file globals
 * shared between tests, so each SetUp clears them. TearDown undoes the hooks before the base
 * teardown, then checks that the pool globals are null.
 */
#include "fx_test_support.h"

#include <cmath>

#include "kit/loop/frame_words.h"
#include "kit/state/startup_words.h"
#include "kit/loop/window.h"
#include "engine/core/engine.h"
#include "engine/core/pipeline.h"
#include "engine/core/primitive.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"

namespace {

std::vector<CapturedBatch> captured;
// The map keeps the latest value of each state, while setLog keeps every set in order, repeats
// included.
std::map<std::int32_t, std::uint32_t> stateTable;
std::vector<std::pair<std::int32_t, std::uint32_t>> setLog;
Raster* boundRaster = nullptr;

// Copies the vertices and the matrix instead of keeping their pointers, since the batch belongs to
// the draw in progress and a test reads the record later.
bool recordBatch(PipelineNode*, const PipelineExecuteParams* params)
{
    const auto* batch = static_cast<const Im3dBatch*>(params->data);
    CapturedBatch b;
    b.vertices.assign(batch->vertices, batch->vertices + batch->vertexCount);
    b.hasMatrix = batch->matrix != nullptr;
    if (batch->matrix)
        b.matrix = *batch->matrix;
    b.primitive = batch->primitiveType;
    b.raster = boundRaster;
    captured.push_back(std::move(b));
    return true;
}

NodeDefinition recorderNode{"fxRecorder", recordBatch, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0};

// The value travels inside the pointer argument. The table keeps its low 32 bits, which can cut a
// raster address short, so boundRaster keeps the whole pointer.
bool setState(std::int32_t state, void* value)
{
    if (state == reRENDERSTATETEXTURERASTER)
        boundRaster = static_cast<Raster*>(value);
    const auto v = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    stateTable[state] = v;
    setLog.emplace_back(state, v);
    return true;
}

// A state that was not set reads as 0, and the lookup adds it to the table.
bool getState(std::int32_t state, void* out)
{
    *static_cast<std::uint32_t*>(out) = stateTable[state];
    return true;
}

}  // namespace

std::vector<CapturedBatch>& FxTest::batches()
{
    return captured;
}

std::map<std::int32_t, std::uint32_t>& FxTest::states()
{
    return stateTable;
}

std::vector<std::pair<std::int32_t, std::uint32_t>>& FxTest::stateLog()
{
    return setLog;
}

void FxTest::SetUp()
{
    ObjectsTest::SetUp();
    fxContextReset();
    // One full turn in 1024 steps of about 2 pi / 1024, starting at pi / 4: entry 0 has sine and
    // cosine both near 0.7071, the direction of a square's corner.
    for (int i = 0; i < 1024; ++i) {
        const float angle = static_cast<float>(i) * 0.0061360206f + 0.7853982f;
        rotationTable[i][0] = std::sin(angle);
        rotationTable[i][1] = std::cos(angle);
    }
    startupFramesFlag = 0;
    frameCounter = 0;
    raceFrameCounter = 0;
    gameState = 2;
    screenWidth = 640;
    screenHeight = 480;
    frameTimeSmoothed = mainGetFramePeriod();
    frameTimeRaw = 1.0f / 60.240963f;
    captured.clear();
    stateTable.clear();
    setLog.clear();
    boundRaster = nullptr;

    recorder = pipelineCreate();
    ASSERT_NE(recorder, nullptr);
    pipelineLock(recorder);
    pipelineAddNodes(recorder, nullptr, &recorderNode, nullptr);
    // Nodes can be added only between lock and unlock. Unlocking returns the pipeline itself when
    // it succeeds, so another result stops the setup here.
    ASSERT_EQ(pipelineUnlock(recorder), recorder);
    savedPipelines[0] = im3dGetRenderPipeline(primitiveTriangleList);
    savedPipelines[1] = im3dGetRenderPipeline(primitiveTriangleStrip);
    im3dSetRenderPipeline(recorder, primitiveTriangleList);
    im3dSetRenderPipeline(recorder, primitiveTriangleStrip);

    savedSet = reinterpret_cast<void*>(renderEngine->device.renderStateSet);
    savedGet = reinterpret_cast<void*>(renderEngine->device.renderStateGet);
    renderEngine->device.renderStateSet = setState;
    renderEngine->device.renderStateGet = getState;

    camera = cameraObjectCreate();
    ASSERT_NE(camera, nullptr);
    camera->viewMatrix = Matrix{};
    camera->viewMatrix.right = {1, 0, 0};
    camera->viewMatrix.up = {0, 1, 0};
    camera->viewMatrix.at = {0, 0, 1};
    camera->viewMatrix.flags = matrixFlagOrthonormal | matrixFlagIdentity;
    renderEngine->currentCamera = camera;
}

void FxTest::TearDown()
{
    // The engine's pointer is cleared before the camera it names is destroyed.
    renderEngine->currentCamera = nullptr;
    cameraObjectDestroy(camera);
    // Both primitive types are taken off the recorder before it is destroyed, so im3d does not
    // keep a dead pipeline.
    im3dSetRenderPipeline(nullptr, primitiveTriangleList);
    im3dSetRenderPipeline(nullptr, primitiveTriangleStrip);
    pipelineDestroy(recorder);
    renderEngine->device.renderStateSet = reinterpret_cast<decltype(renderEngine->device.renderStateSet)>(savedSet);
    renderEngine->device.renderStateGet = reinterpret_cast<decltype(renderEngine->device.renderStateGet)>(savedGet);
    ObjectsTest::TearDown();
    // The check stands between the base teardown and the context reset, so a reset cannot hide a
    // pool pointer left behind.
    expectNoPools();
    fxContextReset();
}

// Runs whole frames: update, compaction, then the counter. The first step after SetUp therefore
// sees frame 0, an even one. Retired slots are gone on return, so an index may name another
// particle than before.
void FxTest::step(GenObject* pool, std::int32_t frames)
{
    for (std::int32_t i = 0; i < frames; ++i) {
        if (pool->update)
            pool->update(pool);
        objectCompactSlots();
        ++frameCounter;
    }
}

std::int32_t FxTest::alpha(const ObjectSlot& slot)
{
    return slotAlpha(slot.colour);
}

GenObject* FxTest::drawPool(std::int32_t capacity, std::int32_t perRequest)
{
    return perRequest > 1 ? fxObjectCreateMulti(nullptr, nullptr, nullptr, capacity, perRequest, nullptr, "draw")
                          : fxObjectCreate(nullptr, nullptr, nullptr, capacity, nullptr, "draw");
}

void FxTest::expectNoPools()
{
    GenObject* const globals[] = {spriteSparkPool, spraySparkPool, trailSparkPool, floorDustPool, pickupGlowPool,
                                  fxGenericPool, dynamicParticlePool, decalStampPool, muzzleFxRecord, smokePools[0], smokePools[1],
                                  smokePools[2], feedbackSpritePool, feedbackSpritePool2, speedBlurObject,
                                  decalSplatPool, decalShinyPuddlePool, decalRainPuddlePool, firePools[0],
                                  firePools[1], waterSprayManager, waterFoamPool, lightCannonPools[0],
                                  lightCannonPools[1], napalmPool, burningDebrisObject};
    // The message names a leftover pool by its handler, and the guards keep it from reading a null
    // pool or name.
    for (GenObject* pool : globals)
        EXPECT_EQ(pool, nullptr) << (pool && pool->handlerName ? pool->handlerName : "");
}
