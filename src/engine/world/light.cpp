/*
 * Keeps lights in a free list held in the engine's plug-in data; the open hook builds it and the
 * close hook tears it down after destroying the lights still alive. Creation, destruction and the
 * stamp counter find that data through the offset stored at open. A light read from a stream
 * passes through ordinary creation and the colour setter, which give it its defaults and its grey
 * flag. The cone angle is worked out here from the table square root and a short arc sine
 * approximation.
 */
#include "engine/world/light.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "engine/world/chunk_read.h"

namespace {

constexpr std::uint32_t hintLight = 0x30012;
constexpr std::uint32_t hintLightList = 0x40012;
constexpr std::uint32_t lightsPerBlock = 16;
constexpr float pi = 3.14159265358979f;

std::int32_t moduleOffset = -1;

LightModuleData* moduleData()
{
    return static_cast<LightModuleData*>(renderEnginePluginData(moduleOffset));
}

void* identitySync(FramedObjectHeader* object)
{
    return object;
}

void destroyLiveLight(void* entry, void*)
{
    lightDestroy(static_cast<Light*>(entry));
}

// The arc sine for |z| <= 0.5 by a single-precision rational approximation.
float arcSineSmall(float z)
{
    constexpr float p0 = 1.6666586697e-01f;
    constexpr float p1 = -4.2743422091e-02f;
    constexpr float p2 = -8.6563630030e-03f;
    constexpr float q1 = -7.0662963390e-01f;
    // The fraction is a correction relative to z, so 0 gives exactly 0 and the sign of z carries
    // through.
    float t = z * z;
    float r = t * (p0 + t * (p1 + t * p2)) / (1.0f + t * q1);
    return z + z * r;
}

// The table's square root, refined by one Newton step so that the angle holds
// to single precision.
float refinedSqrt(float x)
{
    // The step averages r with x / r: for x = 0.16 and a table value of 0.41 it gives about
    // 0.4001. A root of 0 is returned as it is, since the step would divide by it.
    float r = mathTableSqrt(x);
    return r > 0.0f ? 0.5f * (r + x / r) : r;
}

}  // namespace

PluginRegistry lightRegistry{sizeof(Light), sizeof(Light), 0, nullptr, nullptr};

WorldGlobalLightsFunc worldGlobalLights = nullptr;

void* lightModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<LightModuleData*>(renderEnginePluginData(offset));
    if (!data)
        return nullptr;
    // Blocks take the registry's size as it stands at open, so a size that grows later would not
    // fit them.
    data->lights = freeListCreate(static_cast<std::uint32_t>(lightRegistry.size), lightsPerBlock, alignof(Light), 1,
                                  hintLightList);
    if (!data->lights)
        return nullptr;
    data->stampCounter = 1;
    moduleOffset = offset;
    return instance;
}

void* lightModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<LightModuleData*>(renderEnginePluginData(offset));
    if (data && data->lights) {
        // This must come before the list and the offset go, because lightDestroy finds the list
        // through moduleData() to hand each block back.
        freeListForAllUsed(data->lights, destroyLiveLight, nullptr);
        freeListDestroy(data->lights);
        data->lights = nullptr;
    }
    moduleOffset = -1;
    return instance;
}

std::uint16_t lightGetStampCounter()
{
    LightModuleData* data = moduleData();
    return data ? data->stampCounter : 0;
}

// Returns the value after the step. The counter is 16 bits wide, so 65,535 is followed by 0.
std::uint16_t lightAdvanceStampCounter()
{
    LightModuleData* data = moduleData();
    return data ? ++data->stampCounter : 0;
}

Light* lightCreate(std::uint8_t kind)
{
    LightModuleData* data = moduleData();
    if (!data || !data->lights) {
        errorPostCode(lightModuleId, errorOutOfMemory);
        return nullptr;
    }
    auto* light = static_cast<Light*>(renderEngine->freeListAllocFunc(data->lights, hintLight));
    if (!light) {
        errorPostCode(lightModuleId, errorOutOfMemory);
        return nullptr;
    }
    // Clears only the fixed part, leaving radius, cone angle, parent and world link at zero; the
    // bytes beyond it are left to the plug-in constructors.
    std::memset(light, 0, sizeof(Light));
    light->object.type = lightObjectType;
    light->object.subtype = kind;
    light->object.flags = lightLightsAtomics | lightLightsWorld;
    light->object.privateFlags = lightPrivateGrey;
    light->object.sync = identitySync;
    light->colour = ColourReal{1.0f, 1.0f, 1.0f, 1.0f};
    // An empty ring points at itself.
    light->sectorTies.next = light->sectorTies.prev = &light->sectorTies;
    // One behind the counter, so a new light does not look already considered: with the counter at
    // 1 the stamp is 0.
    light->lightStamp = static_cast<std::uint16_t>(data->stampCounter - 1);
    if (!pluginRegistryConstructObject(&lightRegistry, light)) {
        renderEngine->freeListFreeFunc(data->lights, light);
        return nullptr;
    }
    return light;
}

bool lightDestroy(Light* light)
{
    if (!light)
        return true;
    // Destructors run while the frame is still attached, so they can still reach it.
    pluginRegistryDestructObject(&lightRegistry, light);
    if (light->object.parent)
        objectSetParentFrame(&light->object, nullptr);
    if (LightModuleData* data = moduleData())
        renderEngine->freeListFreeFunc(data->lights, light);
    return true;
}

Light* lightSetColour(Light* light, const ColourReal* colour)
{
    light->colour = *colour;
    if (colour->red == colour->green && colour->red == colour->blue)
        light->object.privateFlags |= lightPrivateGrey;
    else
        light->object.privateFlags &= static_cast<std::uint8_t>(~lightPrivateGrey);
    return light;
}

float lightGetConeAngle(const Light* light)
{
    // x is the cosine of the half angle. Beyond 0.5 either way the half-angle identity keeps the
    // argument of arcSineSmall within 0.5. A stored -0.7071 gives x = 0.7071, a root of about
    // 0.3827 and an angle of about 0.785, a quarter of pi.
    float x = -light->coneAngle;
    if (x <= -1.0f)
        return pi;
    if (x >= 1.0f)
        return 0.0f;
    if (x > 0.5f)
        return 2.0f * arcSineSmall(refinedSqrt((1.0f - x) * 0.5f));
    if (x < -0.5f)
        return pi - 2.0f * arcSineSmall(refinedSqrt((1.0f + x) * 0.5f));
    return pi * 0.5f - arcSineSmall(x);
}

std::int32_t lightRegisterPlugin(std::int32_t size, std::uint32_t pluginId, PluginConstructor constructor,
                                 PluginDestructor destructor, PluginCopy copy)
{
    return pluginRegistryAddPlugin(&lightRegistry, size, pluginId, constructor, destructor, copy);
}

std::int32_t lightGetPluginOffset(std::uint32_t pluginId)
{
    return pluginRegistryGetPluginOffset(&lightRegistry, pluginId);
}

Light* lightStreamRead(Stream* stream)
{
    std::uint8_t record[lightStructSize];
    if (!chunkReadStructRecord(stream, record, sizeof record))
        return nullptr;
    Light* light = lightCreate(record[22]);
    if (!light)
        return nullptr;
    light->radius = readLEFloat(record);
    ColourReal colour{readLEFloat(record + 4), readLEFloat(record + 8), readLEFloat(record + 12), 1.0f};
    lightSetColour(light, &colour);
    light->coneAngle = readLEFloat(record + 16);
    // Replaces the default flags from creation; the grey flag lives in the private flags and stays
    // as lightSetColour left it.
    light->object.flags = record[20];
    if (!pluginRegistryReadExtensions(&lightRegistry, stream, light)) {
        chunkReadFailed();
        lightDestroy(light);
        return nullptr;
    }
    return light;
}
