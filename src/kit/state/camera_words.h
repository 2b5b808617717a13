// The camera words the whole game reads: the camera slots, with what each
// viewport camera keeps from frame to frame, the main camera and the
// viewport layout, the level's camera distances and points, and the
// settings start-up and the game-mode start write. They sit in the kit
// because drawing, sound, objects and the car read them as well as the
// camera modes.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"

struct Camera;
struct GenObject;

// The layout takes up to four viewports; the defaults and the car's camera
// input look after slots 0 and 1 only.
constexpr std::int32_t cameraSlotCount = 4;
constexpr std::int32_t cameraDefaultSlots = 2;

constexpr std::int32_t cameraModeDefault = 12;
constexpr std::int32_t cameraModeBlimp = 19;
constexpr std::int32_t cameraModeCrowd = 27;
constexpr std::int32_t cameraModeReplayTv = 38;
// The vertical half-extent of a slot's view window that the race cameras
// see through; the zoom modes narrow it.
constexpr float cameraViewWindowDefault = 0.5f;

constexpr std::int32_t tracksidePointLimit = 30;

struct ViewportRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

struct CameraSlot {
    Camera* camera;          // the viewport camera
    Matrix* cameraMatrix;    // its frame's modelling matrix (group framing)
    float aspect;            // viewport height / width
    ViewportRect viewport;
    float followStiffnessTarget;
    float followStiffness;   // eye smoothing; 1.0 again on every mode change
    float upSmoothing;
    std::int32_t lookBack;   // chase mode looks back from ahead of the target
    float stickPitch;        // degrees
    float stickYaw;
    float blendIn;           // 0.05 up to 1.0 by 0.01 per update
    float rearNoseLift;      // cleared on mode change
    std::int32_t tvSwitchHold;  // cleared on mode change
    std::int32_t tvFraming;  // 0 or 1
    GenObject* target;
    GenObject* previousSecond;  // two-object framing
    float followDistance;
    float followHeight;
    float lookHeight;
    float previousViewWindow;
    float viewWindow;        // vertical half-extent; horizontal is this / aspect
    std::int32_t mode;
    std::int32_t previousMode;
    std::int32_t savedMode;  // restored when an imposed camera ends
    std::int32_t tracksidePoint;
    std::int32_t holdCounter;
    Vector2 viewOffset;
    Vector3 at;              // look direction, unit length
    Vector3 eyeVelocity;
    Vector3 framingOffset;   // decays by 0.88 per update
    Vector3 lastDesiredAt;   // slot 0's direction smoother
    Vector3 eye;
    Vector3 previousEye;
    Matrix matrixCopy;       // the frame's modelling matrix after the update
    Vector3 lookAtPoint;
    Vector3 lookAtPrevious[2];
    Vector3 orbitCentreOffset;
    std::int32_t framingCountdown;
    float orbitRadius;       // or side offset
    float orbitPitch;        // degrees
    float orbitYaw;          // degrees
    float orbitDistance;
    float actionYawRate;
    float actionDistanceRate;
    float actionMinDistance;
    float actionMaxDistance;
    float flyStick[2];
    Vector3 pairDirection;   // two-object framing: smoothed direction between the two
    float pairSide;
    float pairBlend;
    float pairDistance;
    float pairExtraDistance;
    std::int32_t pairCounter;
    std::int32_t pairState;
    std::int32_t updateFlag;  // cleared at the end of each update
    float groupHeightLimit;
    std::int32_t groupContacts;
    float groupZoom;
    Vector3 quadCorners[4];  // the group framing's ground quad: near pair, far pair
    std::int32_t userLock;    // the user-camera mode leaves the camera alone
    std::int32_t finishShot;  // the photo-finish shot has imposed its mode
    // What was last applied to this slot's camera. Kept per slot so that a
    // changed level far or fog distance reaches every viewport.
    float appliedNear;
    float appliedFar;
    float appliedFog;
};

extern CameraSlot cameraSlots[cameraSlotCount];
extern std::int32_t viewportCount;
extern std::int32_t viewportCamerasCreated;
extern Camera* mainCamera;
// Visibility and distance tests and some drawing use it.
extern Camera* referenceCamera;
extern std::int32_t currentCameraSlot;
extern Camera* currentDrawCamera;
// The near distance chosen by the latest camera update (0.025 at start); 2D
// quads drawn at a depth take its reciprocal.
extern float cameraNearDistance;
// Set by level set-up; a far distance below 0.3 becomes 6.0 when a game mode
// starts.
extern float levelFarDistance;
extern float levelFogDistance;
// Cleared at the start of each update; set when the eye is re-placed.
extern std::int32_t cameraJumped;
// New slots take it as their eye, raised by 0.5.
extern Vector3 cameraFocusPoint;
// The built-in camera path: the level set-up fills it while its first
// number is 0.
constexpr std::int32_t cameraPathPointCount = 15;
extern Vector3 cameraPathTable[cameraPathPointCount];
// From the level script's camera set-up.
extern Vector3 tracksidePoints[tracksidePointLimit];
extern std::int32_t tracksidePointCount;

// Camera settings written by start-up and the game-mode start.
extern float cameraTiltSetting;
extern std::int32_t cameraModeSetting;
extern float cameraOffsets[2];
// The camera object that drives the view (cinematicCameraUpdate); null for none.
extern GenObject* activeCameraObject;

// ---- trackside points (the crowd and replay-TV modes) ----

// The rows of the trackside table, one per draw.
constexpr std::int32_t tracksideRowCount = 31;
extern std::int32_t tracksideRow;            // 0 to 30
extern std::int32_t tracksidePointIndex;     // the current point
extern std::int32_t tracksideTvPreviousPoint;
extern std::int32_t tracksideVisibilityCounter;  // 0 to 100; a check at 100
extern float tracksideTvWidth;
extern float tracksideFocusWeights[2];
