// The camera modes: each player's view of the race, run once per frame for
// a camera slot, with the cinematic camera and the trackside table. The
// slots, viewports and the words the rest of the game reads sit in the kit
// below; the cut-scene camera objects with the level scripts.
#pragma once

#include <cstdint>

#include "kit/engine/camera_viewports.h"
#include "kit/state/camera_words.h"
#include "objects/script/script_cameras.h"

struct Camera;
struct GenObject;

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
extern const std::int8_t tracksideTable[tracksideRowCount][3];
// A blocked or missing point is re-drawn at most this many times per check;
// with no visible point the camera stays on the last one drawn.
constexpr std::int32_t tracksideRedrawLimit = 32;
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
