// Player cameras and viewports: the main camera, which covers the screen and
// is presented, and one viewport camera per player whose rasters are parts of
// the main camera's. Only the least is here: the cameras are made, laid out in
// rows and destroyed; the camera modes do not move them yet.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct Camera;
struct GenObject;

constexpr std::int32_t cameraSlotCount = 2;

struct CameraSlot {
    Camera* camera;
    GenObject* target;
    std::int32_t mode;  // 1 to 38
    std::int32_t userLock;
    Vector3 position;
    float heightOffset;
};

extern CameraSlot cameraSlots[cameraSlotCount];
extern Camera* mainCamera;
extern std::int32_t viewportCount;
extern std::int32_t currentCameraSlot;
// The camera settings the game mode start and start-up write.
extern float cameraDistanceSetting;
extern float cameraTiltSetting;
extern std::int32_t cameraModeSetting;
extern Vector3 cameraBasePoint;
extern float cameraOffsets[2];
// Set while a camera action list plays; the cinematic camera then runs.
extern std::int32_t cameraActionListPlaying;
extern GenObject* activeCameraObject;
// The near distance the latest camera update chose (0.025 at start); 2D
// quads drawn at a depth take its reciprocal.
extern float cameraNearChosen;

// A camera with a frame, a colour raster and, with withDepth, a depth raster;
// null (and nothing left behind) when a part cannot be made.
Camera* cameraCreate(std::int32_t width, std::int32_t height, std::int32_t withDepth);
// Detaches and destroys the camera, its frame and its rasters, with the
// parents of sub-rectangle rasters.
void cameraDestroy(Camera* camera);
// The same, keeping the parents of its rasters.
void cameraDestroyKeepParents(Camera* camera);
// The main camera at the screen size and `count` viewport cameras.
void cameraCreateViewports(std::int32_t count);
// Re-cuts the viewport cameras for `count` viewports, in rows, or in columns
// with swapAxes 1.
void cameraLayoutViewports(std::int32_t count, std::int32_t swapAxes);
void cameraSlotDefaults();
// One camera step of a player slot.
void cameraUpdate(std::int32_t slot);
// The cinematic camera, while a camera action list plays.
void cinematicCameraUpdate(std::int32_t slot);
