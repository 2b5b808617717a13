// The right-to-render extension (plug-in id 0x1F) of atomics, worlds, world
// sectors and materials: the plug-in id and datum of the object's pipeline,
// so that the plug-in that made the pipeline can rebuild it on reading.
#pragma once

#include <cstdint>

#include "engine/core/plugin_registry.h"

constexpr std::uint32_t rightToRenderPluginId = 0x1F;

// One per class: the id and datum the extension chunk carried. Each reader
// clears it before an object's extension chunk and consumes it after.
struct RightsCapture {
    std::uint32_t pluginId;
    std::uint32_t datum;
};

extern RightsCapture materialRightsCapture;
extern RightsCapture atomicRightsCapture;
extern RightsCapture worldRightsCapture;
extern RightsCapture sectorRightsCapture;

inline void rightsCaptureClear(RightsCapture* capture)
{
    capture->pluginId = 0;
    capture->datum = 0;
}

// Reads the object's extension chunk with the capture cleared first; a
// captured id goes to its plug-in's rights callback with the object and the
// datum. False when the extension chunk cannot be read.
bool rightsReadExtensions(PluginRegistry* registry, RightsCapture* capture, Stream* stream, void* object);

// The extension's stream callbacks for each class (payload: the id, and
// when the chunk is 8 bytes long the datum).
Stream* materialRightsStreamRead(Stream* stream, std::int32_t length, void* object, std::int32_t offset,
                                 std::int32_t size);
Stream* materialRightsStreamWrite(Stream* stream, std::int32_t length, const void* object, std::int32_t offset,
                                  std::int32_t size);
std::int32_t materialRightsStreamSize(const void* object, std::int32_t offset, std::int32_t size);
Stream* atomicRightsStreamRead(Stream* stream, std::int32_t length, void* object, std::int32_t offset,
                               std::int32_t size);
Stream* atomicRightsStreamWrite(Stream* stream, std::int32_t length, const void* object, std::int32_t offset,
                                std::int32_t size);
std::int32_t atomicRightsStreamSize(const void* object, std::int32_t offset, std::int32_t size);
Stream* worldRightsStreamRead(Stream* stream, std::int32_t length, void* object, std::int32_t offset,
                              std::int32_t size);
Stream* worldRightsStreamWrite(Stream* stream, std::int32_t length, const void* object, std::int32_t offset,
                               std::int32_t size);
std::int32_t worldRightsStreamSize(const void* object, std::int32_t offset, std::int32_t size);
Stream* sectorRightsStreamRead(Stream* stream, std::int32_t length, void* object, std::int32_t offset,
                               std::int32_t size);
Stream* sectorRightsStreamWrite(Stream* stream, std::int32_t length, const void* object, std::int32_t offset,
                                std::int32_t size);
std::int32_t sectorRightsStreamSize(const void* object, std::int32_t offset, std::int32_t size);
