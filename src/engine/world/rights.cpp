/*
 * Carries a pipeline's plug-in id and datum through an object's extension chunk. Writing takes the
 * two words from the object's pipeline. Reading only fills the capture of the object's class, and
 * rightsReadExtensions passes it on to the plug-in once the whole extension chunk is read. The
 * captures are shared by class, so one object of a class must be finished before the next is read.
 */
#include "engine/world/rights.h"

#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "engine/core/pipeline.h"

RightsCapture materialRightsCapture{};
RightsCapture atomicRightsCapture{};
RightsCapture worldRightsCapture{};
RightsCapture sectorRightsCapture{};

namespace {

// Takes the id alone from a 4-byte payload, and id and datum from an 8-byte one; a length below 4
// fails. For any length but 8 the datum is set to 0.
Stream* readCapture(Stream* stream, std::int32_t length, RightsCapture* capture)
{
    std::uint32_t words[2] = {0, 0};
    if (length < 4 || !streamReadInt32s(stream, words, length == 8 ? 8 : 4))
        return nullptr;
    capture->pluginId = words[0];
    capture->datum = length == 8 ? words[1] : 0;
    return stream;
}

Stream* writePipeline(Stream* stream, const Pipeline* pipeline)
{
    std::uint32_t words[2] = {pipeline ? pipeline->pluginId : 0, pipeline ? pipeline->pluginData : 0};
    return streamWriteInt32s(stream, words, sizeof words);
}

// 8 is the size of the two words writePipeline writes; 0 means no pipeline, or one that names no
// plug-in to rebuild it.
std::int32_t pipelineSize(const Pipeline* pipeline)
{
    return pipeline && pipeline->pluginId != 0 ? 8 : 0;
}

}  // namespace

bool rightsReadExtensions(PluginRegistry* registry, RightsCapture* capture, Stream* stream, void* object)
{
    // Also drops what an earlier failed read may have left in the capture.
    rightsCaptureClear(capture);
    if (!pluginRegistryReadExtensions(registry, stream, object))
        return false;
    // The values are copied and the capture cleared before the callback runs, so a callback that
    // reads another object of the class does not meet this object's values.
    RightsCapture taken = *capture;
    rightsCaptureClear(capture);
    if (taken.pluginId != 0)
        pluginRegistryInvokeRights(registry, taken.pluginId, object, taken.datum);
    return true;
}

Stream* materialRightsStreamRead(Stream* stream, std::int32_t length, void*, std::int32_t, std::int32_t)
{
    return readCapture(stream, length, &materialRightsCapture);
}

Stream* materialRightsStreamWrite(Stream* stream, std::int32_t, const void* object, std::int32_t, std::int32_t)
{
    return writePipeline(stream, static_cast<const Material*>(object)->pipeline);
}

std::int32_t materialRightsStreamSize(const void* object, std::int32_t, std::int32_t)
{
    return pipelineSize(static_cast<const Material*>(object)->pipeline);
}

Stream* atomicRightsStreamRead(Stream* stream, std::int32_t length, void*, std::int32_t, std::int32_t)
{
    return readCapture(stream, length, &atomicRightsCapture);
}

Stream* atomicRightsStreamWrite(Stream* stream, std::int32_t, const void* object, std::int32_t, std::int32_t)
{
    return writePipeline(stream, static_cast<const Atomic*>(object)->pipeline);
}

std::int32_t atomicRightsStreamSize(const void* object, std::int32_t, std::int32_t)
{
    return pipelineSize(static_cast<const Atomic*>(object)->pipeline);
}

Stream* worldRightsStreamRead(Stream* stream, std::int32_t length, void*, std::int32_t, std::int32_t)
{
    return readCapture(stream, length, &worldRightsCapture);
}

Stream* worldRightsStreamWrite(Stream* stream, std::int32_t, const void* object, std::int32_t, std::int32_t)
{
    return writePipeline(stream, static_cast<const SceneWorld*>(object)->pipeline);
}

std::int32_t worldRightsStreamSize(const void* object, std::int32_t, std::int32_t)
{
    return pipelineSize(static_cast<const SceneWorld*>(object)->pipeline);
}

Stream* sectorRightsStreamRead(Stream* stream, std::int32_t length, void*, std::int32_t, std::int32_t)
{
    return readCapture(stream, length, &sectorRightsCapture);
}

Stream* sectorRightsStreamWrite(Stream* stream, std::int32_t, const void* object, std::int32_t, std::int32_t)
{
    return writePipeline(stream, static_cast<const WorldSector*>(object)->pipeline);
}

std::int32_t sectorRightsStreamSize(const void* object, std::int32_t, std::int32_t)
{
    return pipelineSize(static_cast<const WorldSector*>(object)->pipeline);
}
