// Player cameras and viewports. The main camera owns the screen-sized colour
// and depth rasters and is what gets presented; each player looks through a
// viewport camera whose rasters are sub-rectangles of the main camera's. A
// camera slot holds a viewport camera with everything the camera modes keep
// from frame to frame. Also the three matrix re-orthonormalisers that the
// cameras and other game code share.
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

// A camera with a frame, a colour raster of width x height and, with
// withDepth, a depth raster; null (and nothing left behind) when a part
// cannot be made.
Camera* cameraCreate(std::int32_t width, std::int32_t height, std::int32_t withDepth);
// A camera whose rasters show the rectangle of the parent's rasters; null
// with nothing left behind on failure.
Camera* cameraCreateSubViewport(const ViewportRect* rect, Camera* parent);
// Detaches the camera from its world and frame and destroys it with its
// frame and rasters; the raster a sub-rectangle shows goes as well. Null is
// ignored.
void cameraDestroy(Camera* camera);
// The same, but only the camera's own rasters go, never what they show.
void cameraDestroyKeepParents(Camera* camera);
// The main camera at the screen size and `count` viewport cameras (1 to 4);
// a camera that cannot be made stays null.
void cameraCreateViewports(std::int32_t count);
// Re-cuts the existing viewport cameras for `count` viewports; swapAxes 1
// exchanges the grid's columns and rows.
void cameraLayoutViewports(std::int32_t count, std::int32_t swapAxes);
// The grid cell of viewport i of count, and its unrounded aspect.
void cameraViewportCell(std::int32_t i, std::int32_t count, std::int32_t swapAxes, ViewportRect* rect,
                        float* aspect);
void cameraSlotDefaults();
// The slot's vertical view-window half-extent. 1.
std::int32_t cameraSetViewWindow(std::int32_t slotIndex, float size);
void cameraSlotSetTarget(std::int32_t slotIndex, GenObject* object, std::int32_t mode);
void cameraSlotSetTargetObject(std::int32_t slotIndex, std::int32_t objectIndex);
// Chooses and applies the slot camera's near distance for its mode and
// brings its far and fog distances up to the level's. carA and carB are the
// positions of the two cars, or null.
void cameraApplyClipPlanes(std::int32_t slotIndex, const Vector3* carA, const Vector3* carB);

// Keeps at exactly; right only guides.
void matrixOrthonormalizeAtRight(Matrix* matrix);
// Keeps up exactly.
void matrixOrthonormalizeAtUp(Matrix* matrix);
// Keeps at exactly; up only guides.
void matrixOrthonormalizeUpGuided(Matrix* matrix);

// The record of a level's cut-scene camera object (its data block).
struct CutSceneCamera {
    char* name;  // owned
    float time;
    float nearPlane;
    float farPlane;
    float fieldOfView;
    float targetDistance;
    GenObject* target;
};
// A camera object whose name equals this becomes the active camera object.
constexpr std::int32_t cinematicNameSize = 64;
extern char cinematicRequestedName[cinematicNameSize];
// Update handler of a camera object: turns it towards its target.
void lookAtTargetCode(GenObject* object);
// Destroy callback of a camera object: its name, its own frame and its
// target's frame go.
void cutSceneCameraDestroy(GenObject* object);

// Runs the slot's camera mode once: the eye and look direction for this
// frame, written into the viewport camera's frame and kept in the slot.
void cameraUpdate(std::int32_t slot);
// The cinematic camera, while a camera action list plays: the slot's own
// update, then the active camera object, when there is one, takes over.
void cinematicCameraUpdate(std::int32_t slot);
// Opens the letterbox bars (the name is not used).
void cinematicStart(const char* name);
// The current view camera's view window (size / aspect, size) unless the
// view is locked; true when that camera has its frame and both rasters.
bool cameraSetFieldOfView(float size);
// While set, cameraSetFieldOfView leaves the view alone.
extern std::int32_t cameraViewLocked;
// Level unload: the active camera object, the trackside points and the
// slots' targets are forgotten (the pool is about to be reset).
void cameraLevelUnload();

// ---- trackside points (the crowd and replay-TV modes) ----

// 31 rows of three point indices, one per third of the strip.
constexpr std::int32_t tracksideRowCount = 31;
extern const std::int8_t tracksideTable[tracksideRowCount][3];
// A blocked or missing point is re-drawn at most this many times per check;
// with no visible point the camera stays on the last one drawn.
constexpr std::int32_t tracksideRedrawLimit = 32;
extern std::int32_t tracksideRow;            // 0 to 30
extern std::int32_t tracksidePointIndex;     // the current point
extern std::int32_t tracksideTvPreviousPoint;
extern std::int32_t tracksideVisibilityCounter;  // 0 to 100; a check at 100
extern float tracksideTvWidth;
extern float tracksideFocusWeights[2];
// The strip third of a z: 0 before 13.4112, 1 before 26.8224, else 2.
std::int32_t tracksideThird(float z);

// ---- the free, orbit and follow routines ----

// What an on-foot target's data block offers the follow routines; game code
// that owns such objects answers through cameraFollowQuery. Racing objects
// have none, so those routines fall back to plain chasing.
struct PadState;
struct CameraFollowInfo {
    const PadState* pad;       // the object's pad, or null
    std::int32_t* bodyView;    // the body-view word, or null
    std::int32_t running;
    GenObject* focus;          // what it looks at (the two-object framing)
    GenObject* anchor;         // where the body view sits
    std::int32_t aliveCount;
    std::uint32_t lookAroundMask;
    std::int32_t analogZoom;   // zooms by two analog amounts of its pad
};
using CameraFollowQuery = bool (*)(const GenObject* object, CameraFollowInfo* out);
extern CameraFollowQuery cameraFollowQuery;

// The group framing: its slope, the live lane objects counted by the last
// update and the look-around sign (flipped on each use).
extern float cameraFramingSlope;
extern std::int32_t cameraLiveObjects;
extern float cameraLookAroundSign;

void cameraModeChase(std::int32_t slotIndex, Camera* camera, GenObject* target, float unused);
void cameraModeChaseOrBody(std::int32_t slotIndex, Camera* camera, GenObject* target, float unused);
void cameraModeStickOrbit(std::int32_t slotIndex, Camera* camera, GenObject* target, float unused);
// Switches the slot to mode 7 when the target has no focus object.
void cameraModeTwoObjects(std::int32_t slotIndex, Camera* camera, GenObject* target, float unused);
void cameraModeGroupFraming(std::int32_t slotIndex, Camera* camera, GenObject* target, float unused);
// The group framing's look-direction smoother; works on slot 0.
void cameraSmoothDirection(const Vector3* direction, float rate, std::int32_t liveCount);
// Keeps a point out of one edge (a to b) of the camera's ground quad; 1 on
// contact.
std::int32_t cameraQuadEdgeContact(const Vector3* a, const Vector3* b, Vector3* point);
void cameraQuadContacts(std::int32_t slotIndex, Camera* camera, std::int32_t flagContacts);
// Pushes the eye out of walls at standing height; 100.
float cameraPushFromWalls(std::int32_t slotIndex, Camera* camera, const Vector3* lookAt);
// x limited to m, then x - x * x / m.
float mathParabolicHump(float x, float m);
