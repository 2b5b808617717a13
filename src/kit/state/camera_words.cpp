/*
 * Defines the shared camera state, which starts at zero or null except for the near distance and
 * three trackside words.
 */
#include "kit/state/camera_words.h"

CameraSlot cameraSlots[cameraSlotCount];
std::int32_t viewportCount;
std::int32_t viewportCamerasCreated;
Camera* mainCamera;
Camera* referenceCamera;
std::int32_t currentCameraSlot;
Camera* currentDrawCamera;
float cameraNearDistance = 0.025f;
float levelFarDistance;
float levelFogDistance;
std::int32_t cameraJumped;
Vector3 cameraFocusPoint;
Vector3 cameraPathTable[cameraPathPointCount];
Vector3 tracksidePoints[tracksidePointLimit];
std::int32_t tracksidePointCount;

float cameraTiltSetting;
std::int32_t cameraModeSetting;
float cameraOffsets[2];
GenObject* activeCameraObject;

std::int32_t tracksideRow;
std::int32_t tracksidePointIndex;
// No point has index -1, so at start no point counts as the previous one.
std::int32_t tracksideTvPreviousPoint = -1;
// Starts at the value that triggers a check.
std::int32_t tracksideVisibilityCounter = 100;
float tracksideTvWidth = 0.5f;
float tracksideFocusWeights[2];
