// Lights, as far as the driver reads them: the light record, the light class
// registry, the cone angle, and the current world's list of global lights.
// Creating, destroying and reading lights belong to the light module of the
// world library, which builds on this record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/plugin_registry.h"

constexpr std::uint8_t lightObjectType = 3;

// Kinds (the header's subtype): below 128 global, from 128 on local.
constexpr std::uint8_t lightDirectional = 1;
constexpr std::uint8_t lightAmbient = 2;
constexpr std::uint8_t lightPoint = 0x80;
constexpr std::uint8_t lightSpot = 0x81;
constexpr std::uint8_t lightSoftSpot = 0x82;

// Flags byte.
constexpr std::uint8_t lightLightsAtomics = 0x01;
constexpr std::uint8_t lightLightsWorld = 0x02;

struct Light {
    FramedObjectHeader object;  // type 3, subtype the kind
    float radius;
    ColourReal colour;
    float coneAngle;  // minus the cosine of the half angle
    EngineLink sectorTies;
    EngineLink worldLink;  // in the world's light list
    std::uint16_t lightStamp;
    // Plug-in data follows.
};

extern PluginRegistry lightRegistry;

std::int32_t lightRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                 PluginDestructor destructor, PluginCopy copy);
std::int32_t lightGetPluginOffset(std::uint32_t pluginId);

// The half angle of a spot light's cone in radians: pi at or beyond -1 of
// the stored number's negation, 0 at or beyond +1.
float lightGetConeAngle(const Light* light);

inline Light* lightFromWorldLink(EngineLink* link)
{
    return reinterpret_cast<Light*>(reinterpret_cast<char*>(link) - offsetof(Light, worldLink));
}

// The head of a world's global lights (kinds below 128), linked through
// worldLink, in list order; the world library installs it. Null: no world
// has lights.
using WorldGlobalLightsFunc = EngineLink* (*)(SceneWorld* world);
extern WorldGlobalLightsFunc worldGlobalLights;
