/*
 * Holds the table of core modules and hands it, entry by entry, to the engine's plugin registry.
 * It also implements two small modules itself: one that counts its opens and closes, and one that
 * keeps a free list in its plugin data. Their open functions return the instance on success, and
 * the free-list module returns null when its list cannot be made.
 */
#include "engine/core/modules.h"

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/im3d.h"
#include "engine/core/pipeline.h"
#include "engine/core/error.h"
#include "engine/core/raster.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/image.h"
#include "engine/core/resource_arena.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/core/vector.h"

namespace {

// Both counters go up on open and down on close, so they show the opens not yet matched by a
// close.
std::int32_t countingOpens = 0;
std::int32_t smallFreeListOpens = 0;

void* countingModuleOpen(void* instance, std::int32_t, std::int32_t)
{
    ++countingOpens;
    return instance;
}

void* countingModuleClose(void* instance, std::int32_t, std::int32_t)
{
    --countingOpens;
    return instance;
}

void* smallFreeListModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<SmallFreeListModuleData*>(renderEnginePluginData(offset));
    // Entries of 33 bytes are padded to 36 by the alignment of 4, 16 to a block, with one block
    // asked for at once. The hint joins the global lifetime 0x40000 with module id 0x412.
    data->list = freeListCreate(33, 16, 4, 1, 0x40412);
    if (!data->list)
        return nullptr;
    ++smallFreeListOpens;
    return instance;
}

void* smallFreeListModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<SmallFreeListModuleData*>(renderEnginePluginData(offset));
    // The list pointer doubles as the open mark: clearing it keeps a repeated close from
    // destroying the list or lowering the count twice.
    if (data && data->list) {
        freeListDestroy(data->list);
        data->list = nullptr;
        --smallFreeListOpens;
    }
    return instance;
}

// One row of registration data; size is the number of plugin data bytes the module asks for, 0
// when it keeps its state elsewhere.
struct CoreModule {
    std::uint32_t id;
    std::int32_t size;
    PluginConstructor open;
    PluginDestructor close;
};

// In registration order. Modules not built yet hold their data size and no
// callbacks; each fills its entry when it arrives.
const CoreModule coreModules[coreModuleCount] = {
    {errorModuleId, sizeof(ErrorModuleData), errorModuleOpen, errorModuleClose},
    {vectorModuleId, sizeof(VectorModuleData), vectorModuleOpen, vectorModuleClose},
    {countingModuleId, 0, countingModuleOpen, countingModuleClose},
    {matrixModuleId, sizeof(MatrixModuleData), matrixModuleOpen, matrixModuleClose},
    {frameModuleId, sizeof(FrameModuleData), frameModuleOpen, frameModuleClose},
    {streamModuleId, sizeof(StreamModuleData), streamModuleOpen, streamModuleClose},
    {cameraModuleId, sizeof(CameraModuleData), cameraModuleOpen, cameraModuleClose},
    {imageModuleId, sizeof(ImageModuleData), imageModuleOpen, imageModuleClose},
    {rasterModuleId, sizeof(RasterModuleData), rasterModuleOpen, rasterModuleClose},
    {textureModuleId, sizeof(TextureModuleData), textureModuleOpen, textureModuleClose},
    {pipelineModuleId, sizeof(PipelineModuleData), pipelineModuleOpen, pipelineModuleClose},
    {smallFreeListModuleId, sizeof(SmallFreeListModuleData), smallFreeListModuleOpen, smallFreeListModuleClose},
    {im3dModuleId, sizeof(Im3dModuleData), im3dModuleOpen, im3dModuleClose},
    {resourceArenaModuleId, sizeof(ResourceArena), resourceArenaModuleOpen, resourceArenaModuleClose},
};

}  // namespace

bool coreModulesRegister()
{
    // A negative result marks a failed registration. The loop goes on regardless, so the remaining
    // modules are still registered and only the return value tells of the failure.
    bool all = true;
    for (const CoreModule& m : coreModules)
        if (renderEngineRegisterPlugin(m.size, m.id, m.open, m.close) < 0)
            all = false;
    return all;
}

std::int32_t countingModuleOpenCount()
{
    return countingOpens;
}

std::int32_t smallFreeListModuleOpenCount()
{
    return smallFreeListOpens;
}
