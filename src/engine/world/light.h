// Lights. Global lights (kinds below 128) light everything in their world;
// local lights (128 and above) sit on a frame, have a radius and are tied to
// the world sectors their sphere overlaps, so that the pipelines consider
// only the local lights near what they draw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/plugin_registry.h"
#include "engine/world/world_types.h"

struct Stream;

constexpr std::uint32_t lightModuleId = 0x505;

// Kinds (the subtype byte).
constexpr std::uint8_t lightDirectional = 1;  // along its frame's direction
constexpr std::uint8_t lightAmbient = 2;      // any other kind below 128 is ambient too
constexpr std::uint8_t lightPoint = 128;
constexpr std::uint8_t lightSpot = 129;
constexpr std::uint8_t lightSoftSpot = 130;   // a spot without an inner cone
constexpr std::uint8_t lightFirstLocalKind = 128;

// Flags byte.
constexpr std::uint8_t lightLightsAtomics = 0x01;
constexpr std::uint8_t lightLightsWorld = 0x02;
// Private flags.
constexpr std::uint8_t lightPrivateGrey = 0x01;  // red = green = blue

struct Light {
    FramedObjectHeader object;  // type 3, subtype the kind
    float radius;
    ColourReal colour;
    float coneAngle;      // minus the cosine of the half angle
    EngineLink sectorTies;     // the world sectors it overlaps
    EngineLink worldLink;      // in its world's local or global list; zero in none
    std::uint16_t lightStamp;  // the light counter when the pipeline last looked at it
    // Plug-in data follows.
};

constexpr std::uint8_t lightObjectType = 3;

inline bool lightIsLocal(const Light* light)
{
    return light->object.subtype >= lightFirstLocalKind;
}

inline Light* lightFromWorldLink(EngineLink* link)
{
    return reinterpret_cast<Light*>(reinterpret_cast<char*>(link) - offsetof(Light, worldLink));
}

// The head of a world's global lights (kinds below 128), linked through
// worldLink, for the driver's light set-up. The world module installs it
// while it is open; null: no world has lights.
using WorldGlobalLightsFunc = EngineLink* (*)(SceneWorld* world);
extern WorldGlobalLightsFunc worldGlobalLights;

extern PluginRegistry lightRegistry;

struct LightModuleData {
    FreeList* lights;
    std::uint16_t stampCounter;
};
void* lightModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
// Destroys every light still alive, then the free list.
void* lightModuleClose(void* instance, std::int32_t offset, std::int32_t size);

// The pipelines' light counter: a pass advances it and stamps the lights it
// considers.
std::uint16_t lightGetStampCounter();
std::uint16_t lightAdvanceStampCounter();

// White, flags 0x03, radius 0, grey, plug-ins constructed; null when the
// free list fails.
Light* lightCreate(std::uint8_t kind);
// Plug-in destructors, frame detached, block freed. True.
bool lightDestroy(Light* light);
// Copies red, green, blue and alpha; sets or clears the grey flag.
Light* lightSetColour(Light* light, const ColourReal* colour);
// The cone's half angle in radians: the arc cosine of minus the stored
// number, π at -1 or less, 0 at 1 or more.
float lightGetConeAngle(const Light* light);

std::int32_t lightRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                 PluginDestructor destructor, PluginCopy copy);
std::int32_t lightGetPluginOffset(std::uint32_t pluginId);

// The body of a light chunk (type 18); null on failure.
Light* lightStreamRead(Stream* stream);

constexpr std::uint32_t lightStructSize = 24;
