// The camera chunk (type 5): a struct chunk of eight 4-byte fields, then the
// camera's extension chunk.
#pragma once

#include <cstdint>

struct Stream;
struct Camera;

struct CameraChunkRecord {
    float viewWindow[2];  // width, height
    float viewOffset[2];  // x, y
    float nearPlane;
    float farPlane;
    float fogPlane;
    std::uint32_t projection;
};

constexpr std::uint32_t cameraChunkRecordSize = 32;
static_assert(sizeof(CameraChunkRecord) == cameraChunkRecordSize);

// Reads the struct chunk of a camera chunk's body. A shorter body leaves the
// remaining fields 0; a longer one, a bad version or a short read fails.
bool cameraChunkReadRecord(Stream* stream, CameraChunkRecord* record);

// A camera from the body of a camera chunk, or null.
Camera* cameraStreamRead(Stream* stream);

// Makes the camera of a record read from a stream: creates it, reads its
// extension chunk through the camera registry, sets view window, view offset,
// near, far and fog planes and projection; null on any failure.
Camera* cameraCreateFromChunkRecord(const CameraChunkRecord* record, Stream* stream);
