#include "engine/world/world_pipeline.h"

namespace {

WorldPipelineHooks hooks{};

}  // namespace

void worldSetPipelineHooks(const WorldPipelineHooks* h)
{
    hooks = h ? *h : WorldPipelineHooks{};
}

const WorldPipelineHooks* worldGetPipelineHooks()
{
    return &hooks;
}

bool worldPipelineExecuteAtomic(Pipeline* pipeline, Atomic* atomic)
{
    return hooks.executeAtomic && hooks.executeAtomic(pipeline, atomic);
}

bool worldPipelineExecuteSector(Pipeline* pipeline, WorldSector* sector)
{
    return hooks.executeSector && hooks.executeSector(pipeline, sector);
}

std::uint32_t worldPipelinePluginId(const Pipeline* pipeline)
{
    return pipeline && hooks.pluginId ? hooks.pluginId(pipeline) : 0;
}

std::uint32_t worldPipelinePluginData(const Pipeline* pipeline)
{
    return pipeline && hooks.pluginData ? hooks.pluginData(pipeline) : 0;
}
