/*
 * Each kind of object has two pointers here: the own default, filled by a hook at open and kept
 * for close, and the current one, which execution falls back on. The setters change only the
 * current pointer, so the own default can be restored.
 */
#include "engine/world/world_pipeline.h"

namespace {

WorldPipelineHooks hooks{};
Pipeline* ownAtomic = nullptr;
Pipeline* ownSector = nullptr;
Pipeline* currentAtomic = nullptr;
Pipeline* currentSector = nullptr;

}  // namespace

void worldSetPipelineHooks(const WorldPipelineHooks* h)
{
    hooks = h ? *h : WorldPipelineHooks{};
}

const WorldPipelineHooks* worldGetPipelineHooks()
{
    return &hooks;
}

bool worldPipelinesOpen()
{
    ownAtomic = ownSector = nullptr;
    // Without this hook the open still succeeds, leaving both defaults null.
    if (hooks.openDefaults && !hooks.openDefaults(&ownAtomic, &ownSector))
        return false;
    currentAtomic = ownAtomic;
    currentSector = ownSector;
    return true;
}

void worldPipelinesClose()
{
    // Cleared before the hook runs, so neither current pointer outlives the own pipelines.
    currentAtomic = currentSector = nullptr;
    if (hooks.closeDefaults)
        hooks.closeDefaults(ownAtomic, ownSector);
    ownAtomic = ownSector = nullptr;
}

Pipeline* atomicSetDefaultPipeline(Pipeline* pipeline)
{
    currentAtomic = pipeline ? pipeline : ownAtomic;
    return currentAtomic;
}

Pipeline* sectorSetDefaultPipeline(Pipeline* pipeline)
{
    currentSector = pipeline ? pipeline : ownSector;
    return currentSector;
}

Pipeline* atomicGetDefaultPipeline()
{
    return currentAtomic;
}

Pipeline* sectorGetDefaultPipeline()
{
    return currentSector;
}

bool worldPipelineExecuteAtomic(Pipeline* pipeline, Atomic* atomic)
{
    Pipeline* p = pipeline ? pipeline : currentAtomic;
    // The null test comes first, so pipelineExecute is not reached without a pipeline.
    return p && pipelineExecute(p, atomic, true);
}

bool worldPipelineExecuteSector(Pipeline* pipeline, WorldSector* sector)
{
    Pipeline* p = pipeline ? pipeline : currentSector;
    return p && pipelineExecute(p, sector, true);
}
