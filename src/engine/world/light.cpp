#include "engine/world/light.h"

#include <cmath>

PluginRegistry lightRegistry{sizeof(Light), sizeof(Light), 0, nullptr, nullptr};

WorldGlobalLightsFunc worldGlobalLights = nullptr;

std::int32_t lightRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                 PluginDestructor destructor, PluginCopy copy)
{
    return pluginRegistryAddPlugin(&lightRegistry, size, pluginId, constructor, destructor, copy);
}

std::int32_t lightGetPluginOffset(std::uint32_t pluginId)
{
    return pluginRegistryGetPluginOffset(&lightRegistry, pluginId);
}

float lightGetConeAngle(const Light* light)
{
    float c = -light->coneAngle;
    if (c <= -1.0f)
        return 3.1415927f;
    if (c >= 1.0f)
        return 0.0f;
    return std::acos(c);
}
