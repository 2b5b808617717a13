// The game-object pool. Everything that lives in the world (props, cars,
// effect emitters, decal pools, camera targets, sound controllers, menu props)
// is one record of a static pool of 3100 `GenObject`s, created by kind with an
// update handler, kept on one state list (which decides whether and when its
// handler runs) and one render list (which decides how the frame render draws
// it). Destroying an object only moves it to the dead list; the game frame
// reclaims it at one safe point, so a handler may destroy any object, itself
// included, while the lists are walked.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"
#include "kit/state/gen_object.h"

constexpr std::int32_t objectPoolSize = 3100;

// State lists. 1 to 35 are run by objectRunAll; the frame runs the others it
// needs itself. The temporary list 47 of the level lies above the 45 lists
// the pool runs, so the table holds 48.
constexpr std::int32_t objectStateListCount = 48;
constexpr std::int32_t objectFirstRunList = 1;
constexpr std::int32_t objectLastRunList = 35;
constexpr std::int32_t objectNewList = 21;     // every new object starts here
constexpr std::int32_t objectPauseList = 26;   // the only list run while paused
constexpr std::int32_t objectState6List = 27;  // run by the frame in game state 6
constexpr std::int32_t objectDeadList = 38;    // destroyed, waiting for the reclaim
constexpr std::int32_t objectTemporaryList = 47;

// Render lists.
constexpr std::int32_t objectRenderListCount = 39;
constexpr std::int32_t objectRenderModel = 1;    // a model object's list at creation: not drawn by the world
constexpr std::int32_t objectRenderWorld = 2;    // drawn by the engine's world
constexpr std::int32_t objectRenderEffects = 23;  // slot-array effects and decals at creation

// A slot or decal freed since the last compaction.
constexpr std::uint32_t objectSlotFreeStamp = 65244;

// Spawn-on-destroy entries: -1 none; 0xDEAD in the upper half marks a
// one-time entry whose lower half is a definition index.
constexpr std::uint32_t objectSpawnNone = 0xFFFFFFFFu;
constexpr std::uint32_t objectSpawnOnceTag = 0xDEAD0000u;

// Data blocks below this size come from the pool's 256 blocks.
constexpr std::int32_t objectDataBlockSize = 128;
constexpr std::int32_t objectDataBlockCount = 256;

extern GenObject objectPool[objectPoolSize];
extern GenObject* objectStateLists[objectStateListCount];
extern std::int32_t objectStateCounts[objectStateListCount];
extern GenObject* objectRenderLists[objectRenderListCount];
extern GenObject* objectAllList;
// Where an object created without a position goes.
extern Vector3 objectDefaultPosition;
// The main camera's far distance, refreshed by each object run.
extern float objectRunDistanceLimit;

// ---- the pool ----

// Empties the pool, its lists, its free stacks and the data-block pool; the
// id counter goes on.
void objectPoolInit();
// A new object of the kind at the position (null: the default position), on
// state list 21; null when the pool is full or the kind is unknown.
GenObject* objectCreate(const Vector3* position, std::int32_t definitionIndex, std::int32_t kind, ObjectCode update);
// Also moves it to the lists (when above 0) and gives it a data block.
GenObject* objectCreateWithData(const Vector3* position, std::int32_t definitionIndex, std::int32_t kind,
                                ObjectCode update, std::int32_t dataSize, std::int32_t renderList,
                                std::int32_t stateList);
// Also labels it with the text after the last backslash of the name.
GenObject* objectCreateNamed(const Vector3* position, std::int32_t definitionIndex, std::int32_t kind,
                             ObjectCode update, const char* name);
// Effect objects with a slot array of `capacity` slots (decal quads for the
// decal object); null when the array cannot be had.
GenObject* fxObjectCreate(const Vector3* position, ObjectCode update, ObjectCode drawRoutine, std::int32_t capacity,
                          Texture* texture, const char* name);
GenObject* decalObjectCreate(const Vector3* position, ObjectCode update, ObjectCode drawRoutine,
                             std::int32_t capacity, Texture* texture, const char* name);
GenObject* fxObjectCreateMulti(const Vector3* position, ObjectCode update, ObjectCode drawRoutine,
                               std::int32_t capacity, std::int32_t slotsPerRequest, Texture* texture,
                               const char* name);

// Moves the object to the dead list: spawn-on-destroy objects made, handler
// and id cleared, the destroy callback run once, the owner slot cleared, the
// child destroyed. The record stays valid until the reclaim. Null, a dead
// object and an object being destroyed are ignored.
void objectDestroy(GenObject* object);
// The safe point: every object of the dead list goes back to the pool with
// its models, frames, arrays and blocks.
void objectReclaimDead();
// Compacts the slot arrays of the objects whose slots were freed.
void objectCompactSlots();

void objectSetStateList(GenObject* object, std::int32_t list);
// Null is ignored. Sets or clears the model atomic's render flag by list.
void objectSetRenderList(GenObject* object, std::int32_t list);

// A zeroed block stored in the object; null for a size below 1 or a heap
// failure.
void* objectAllocData(GenObject* object, std::int32_t size);

std::int32_t objectLiveCount();
// The record of a pool index, or null.
GenObject* objectFromIndex(std::int32_t index);
// The number of the data-block pool's blocks in use.
std::int32_t objectDataBlocksInUse();

// ---- the per-frame run ----

// Runs the update handler of every object on state lists 1 to 35 once,
// refreshing its visibility and camera distance first.
void objectRunAll();
// Runs the update handler of every object on one state list once (the lists
// the frame runs itself), safe against handlers that move or destroy objects.
void objectRunStateList(std::int32_t list);
// Calls, then clears, every object's one-shot hook.
void objectRunFrameHooks();
// 1 when a sphere is in the main camera's view cone and range.
std::int32_t cameraSphereVisible(const Vector3* point, float radius);

// ---- slot arrays; each add returns the slot index, or -1 when full ----

std::int32_t objectSlotAddOne(GenObject* object, const Vector3* position, float size, float angle,
                              const std::uint32_t* colour);
std::int32_t objectSlotAdd(GenObject* object, const Vector3* position, float size, const std::uint32_t* colour);
void objectSlotFree(GenObject* object, ObjectSlot* slot);
void objectSlotFreeOne(GenObject* object, ObjectSlot* slot);
std::int32_t objectSlotAddQuad(GenObject* object, const Vector3* corner0, const Vector3* corner1,
                               const Vector3* corner2, const Vector3* corner3, const std::uint32_t* colour);
void objectDecalFree(GenObject* object, DecalSlot* slot);

// ---- the object's engine frame ----

// Identity, then the rotations about Z, X and Y (each skipped at exactly 0),
// then the position.
void objectBuildFrame(GenObject* object);
// Scale, the rotations about Z, X and Y, the position.
void objectUpdateFrame(GenObject* object);
// The rotation fields as a facing direction, then scale and position.
void objectSetFrameYaw(GenObject* object);
void objectUpdateFramePosition(GenObject* object);
// Re-normalised axes, scaled, at the position.
void objectUpdateFrameAxes(GenObject* object);
// The rotation about Y alone, then the position.
void objectRotateFrameY(GenObject* object);
float objectDistance(const GenObject* a, const GenObject* b);

// ---- model operations (nothing without a model atomic) ----

void objectSetColourRGBA(GenObject* object, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
void objectSetColourRGB(GenObject* object, std::uint8_t r, std::uint8_t g, std::uint8_t b);
void objectSetAlpha(GenObject* object, std::uint8_t a);
void objectSetPrelitColour(GenObject* object, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
void objectSetUnlit(GenObject* object);
void modelApplyEnvMap(Atomic* atomic, Texture* texture, float coefficient, const char* text);
void modelSetTextureFilter(Atomic* atomic, std::uint8_t mode);
// A copy of the first atomic of the clump that is not a two-vertex marker,
// on a new frame at the object's position; null when there is none.
Atomic* objectAttachModel(Clump* clump, GenObject* object);

// ---- handlers that set-up routines install ----

// The shared handler that does nothing.
void emptyObjectCode(GenObject* object);
// Turns the object about the vertical to face camera slot 0.
void faceCameraCode(GenObject* object);

// Debug: the model's bounding circle as a line strip of segments + 1 points;
// centreSource 0 takes the position, 1 the world bounding sphere's centre.
void objectDebugDrawBounds(GenObject* object, std::int32_t centreSource, std::uint32_t colour,
                           std::int32_t segments);
