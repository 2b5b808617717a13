/*
 * Reads a camera's fixed-size record from a stream and builds a live camera from it.
 * cameraStreamRead chains the two steps; the stream must stay where the record read left it,
 * because the extension data is read next from the same stream.
 */
#include "engine/core/camera_chunk.h"

#include <bit>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/error.h"
#include "engine/core/modules.h"
#include "engine/core/stream.h"

bool cameraChunkReadRecord(Stream* stream, CameraChunkRecord* record)
{
    std::uint32_t length, version;
    if (!stream || !record) {
        errorPostCode(engineCoreModuleId, errorNullArgument);
        return false;
    }
    if (!streamSeekChunk(stream, chunkStruct, &length, &version))
        return false;
    if (length > cameraChunkRecordSize) {
        errorPostCode(engineCoreModuleId, errorReadFailed);
        return false;
    }
    // Zeroed first so that a short body leaves defined values. A 20-byte body fills words 0 to 4
    // and leaves the far plane, fog plane and projection at 0.
    std::uint32_t words[8] = {};
    if (!streamReadWords(stream, words, length))
        return false;
    // Filled separately, so the caller's record is untouched on failure.
    CameraChunkRecord r;
    std::memcpy(r.viewWindow, &words[0], 8);
    std::memcpy(r.viewOffset, &words[2], 8);
    r.nearPlane = std::bit_cast<float>(words[4]);
    r.farPlane = std::bit_cast<float>(words[5]);
    r.fogPlane = std::bit_cast<float>(words[6]);
    r.projection = words[7];
    *record = r;
    return true;
}

Camera* cameraStreamRead(Stream* stream)
{
    CameraChunkRecord record;
    if (!cameraChunkReadRecord(stream, &record))
        return nullptr;
    return cameraCreateFromChunkRecord(&record, stream);
}

Camera* cameraCreateFromChunkRecord(const CameraChunkRecord* record, Stream* stream)
{
    if (!record || !stream) {
        errorPostCode(engineCoreModuleId, errorNullArgument);
        return nullptr;
    }
    Camera* camera = cameraObjectCreate();
    if (!camera)
        return nullptr;
    if (!pluginRegistryReadExtensions(&cameraRegistry, stream, camera)) {
        cameraObjectDestroy(camera);
        return nullptr;
    }
    Vector2 window{record->viewWindow[0], record->viewWindow[1]};
    Vector2 offset{record->viewOffset[0], record->viewOffset[1]};
    cameraSetViewExtent(camera, &window);
    cameraSetViewOffset(camera, &offset);
    cameraSetNearPlane(camera, record->nearPlane);
    cameraSetFarPlane(camera, record->farPlane);
    camera->fogPlane = record->fogPlane;
    // This refuses a projection of 0, so a record too short to hold that field yields no camera,
    // and the one already made is destroyed.
    if (!cameraSetProjectionType(camera, static_cast<std::int32_t>(record->projection))) {
        cameraObjectDestroy(camera);
        return nullptr;
    }
    return camera;
}
