// The world's lights as device lights: each engine light gets a device light
// index through the driver's light extension, the lights gathered for a pass
// are enabled and the rest of last pass's disabled.
#pragma once

#include <cstdint>

struct Light;

constexpr std::uint32_t d3d8LightExtensionId = 0x505;

struct D3d8LightExtension {
    std::int32_t index;  // device light index, -1 for none
    float attenuationConstant;
    float attenuationLinear;
    float attenuationQuadratic;
};

// Registers the extension on the light registry; true when it got an offset.
bool d3d8LightPluginAttach();
D3d8LightExtension* d3d8LightExt(Light* light);

// With the world's pipelines: the index bookkeeping and the templates.
bool d3d8LightsOpen();
void d3d8LightsClose();

// The global lights of the current world whose flags share a bit with the
// mask: directional ones become device lights, the others add to the ambient
// colour. True when any light matched.
bool d3d8LightsSetWorldLights(std::uint32_t mask);
bool d3d8LightsAddDirectional(Light* light);
// Point, spot and soft-spot lights; false for a radius of 0 or another kind.
bool d3d8LightsAddLocal(Light* light);
// Enables the lights gathered since the last apply (at most the device's
// limit) and disables the others; false turns lighting off.
void d3d8LightsApply(bool enable);

// Other names of the same operations.
inline bool d3d8LightsApplyGlobal(std::uint32_t mask)
{
    return d3d8LightsSetWorldLights(mask);
}
inline bool d3d8LightSetDirectional(Light* light)
{
    return d3d8LightsAddDirectional(light);
}
inline bool d3d8LightEnableLocal(Light* light)
{
    return d3d8LightsAddLocal(light);
}
inline void d3d8LightsCommit(bool any, std::int32_t)
{
    d3d8LightsApply(any);
}
