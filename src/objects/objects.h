// The game-object pool: every object that lives in the world is one record of
// a static pool, on one state list (which decides when its update handler
// runs) and one render list (which decides how the frame render draws it).
// Destroying an object only marks it; the game frame returns it to the pool at
// its one safe point, so handlers may destroy objects, themselves included,
// while the lists are walked.
//
// This is the least of the object layer that the game loop needs: the pool,
// the lists, the runs and the reclaim.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct GenObject;
struct TransformFrame;
struct Clump;
struct Atomic;

using ObjectCode = void (*)(GenObject* object);

constexpr std::int32_t objectPoolSize = 3100;
constexpr std::int32_t objectStateListCount = 48;  // list numbers 0 to 47
constexpr std::int32_t objectRenderListCount = 39;
constexpr std::int32_t objectFirstRunList = 1;  // objectRunAll runs lists 1 to 35
constexpr std::int32_t objectLastRunList = 35;
constexpr std::int32_t objectDeadList = 38;
constexpr std::int32_t objectPauseList = 26;
constexpr std::int32_t objectState6List = 27;
constexpr std::int32_t objectTemporaryList = 47;

struct GenObject {
    std::uint32_t id;  // from a counter at creation; 0 once destroyed
    std::int32_t index;
    std::int32_t inUse;
    std::int32_t destroyed;  // waiting for the safe point
    std::int32_t definition;  // -1 for none
    Vector3 position;
    float rotation[3];  // degrees; the first is the heading
    float radius;
    std::int32_t alpha;  // 255 at creation
    std::uint8_t tint[3];
    std::int32_t visible;    // 1 at creation
    std::int32_t modelFlag;  // 1 at creation
    ObjectCode update;
    ObjectCode destroyHook;
    ObjectCode frameHook;    // one-shot
    ObjectCode drawRoutine;  // replaces the model draw
    std::int32_t stateList;
    GenObject* next;
    std::int32_t renderList;  // -1 while on none
    GenObject* renderNext;
    GenObject* child;
    GenObject* owner;
    GenObject** ownerGlobal;  // a global that names this object, cleared when it goes
    void* data;
    TransformFrame* frame;
    Clump* clump;
    Atomic* atomic;
    const char* handlerName;
    std::int32_t soundHandle;  // the voice of the object's playing channel, -1 when none
};

extern GenObject objectPool[objectPoolSize];
extern GenObject* objectStateLists[objectStateListCount];
extern GenObject* objectRenderLists[objectRenderListCount];

// Empties the pool, its lists and its free stack.
void objectPoolInit();
// A new object at the head of the state list, or null when the pool is full or
// the list number is out of range.
GenObject* objectCreateNamed(std::int32_t definition, std::int32_t unused, std::int32_t stateList, ObjectCode update,
                             const char* handlerName);
// Runs the destroy hook once and marks the object; the record stays valid
// until objectReclaimDead.
void objectDestroy(GenObject* object);
// The update handler of every live object on state lists 1 to 35.
void objectRunAll();
// Calls, then clears, every live object's one-shot frame hook.
void objectRunFrameHooks();
void objectCompactSlots();
// The safe point: every destroyed object leaves its lists and returns to the pool.
void objectReclaimDead();
// Moves the object to a render list; -1 takes it off.
void objectSetRenderList(GenObject* object, std::int32_t list);
// Live objects in the pool.
std::int32_t objectLiveCount();

// Opens a named scope of the per-object profiler.
void profileMark(const char* name, float scale, std::int32_t flags);
