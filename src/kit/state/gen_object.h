// The record of a game object, and the kinds objects are created by: the
// object pool and the definitions (objects/objects.h, objects/objdef.h) own
// them, and the sound layer below them reads an owner's id, position and
// sound handle, and makes the music's controller object.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct Atomic;
struct Clump;
struct Texture;
struct TransformFrame;
struct AnimBlock;
struct ObjectAnim;
struct GenObject;

using ObjectCode = void (*)(GenObject* object);

// Definition kinds.
constexpr std::int32_t objKindDff = 0;
constexpr std::int32_t objKindAnimated = 1;  // model with skinned animation
constexpr std::int32_t objKindSequence = 2;  // numbered model sequence with vertex animation
constexpr std::int32_t objKindParts = 3;     // model of parts
constexpr std::int32_t objKindEffect = 4;    // code or effect object, no model
constexpr std::int32_t objKindCode = 5;      // plain code object, no model
constexpr std::int32_t objKindBasic = 6;     // model without animation
constexpr std::int32_t objKindAlias = 998;   // stands for the definition named by its path
constexpr std::int32_t objKindSpart = 999;
constexpr std::int32_t objKindLight = 1000;

// A word used by the handlers of some kind of object.
union ObjectWord {
    std::int32_t i;
    std::uint32_t u;
    float f;
    void* p;
};

// A 32-bit word of a slot record.
union SlotWord {
    std::int32_t i;
    std::uint32_t u;
    float f;
};

// One particle or sprite of a slot-array object.
struct ObjectSlot {
    Vector3 position;
    float size;
    std::uint32_t colour;
    float angle;
    SlotWord effect[4];
    std::uint32_t freeStamp;  // 0 while in use
    SlotWord extra[21];       // the effect's and its draw routine's
};
static_assert(sizeof(ObjectSlot) == 128);

// One textured quad of a decal object.
struct DecalSlot {
    Vector3 corners[4];
    Vector2 texCoords[4];
    std::uint32_t colours[4];
    SlotWord effect[20];
    std::uint32_t freeStamp;  // 0 while in use
    std::uint32_t state;      // 1 for every slot when the array is made
    SlotWord extra;
};
static_assert(sizeof(DecalSlot) == 188);

struct GenObject {
    std::uint32_t id;          // 0 once destroyed
    std::int32_t stateList;    // 0 none yet; 38 dead
    std::int32_t renderList;
    std::int32_t definition;   // -1 without one
    const char* definitionName;  // set by the named spawner
    ObjectWord word5;
    std::int32_t poolIndex;    // fixed; also the object's bit in the run set
    ObjectWord words7[2];
    GenObject* child;          // destroyed together with this object
    GenObject** ownerSlot;     // cleared on destroy while it still names this object
    ObjectWord word10;
    Vector3 scale;
    Vector3 position;          // y is up
    ObjectWord words13[3];
    float rotation[3];         // degrees: about Y, about X, about Z
    ObjectWord words15[3];
    std::int32_t visible;      // in view this frame
    float cameraDistance;
    std::int32_t notOccluded;
    std::int32_t previousNotOccluded;
    std::int32_t neverOcclude;
    ObjectWord words21[5];
    float radius;
    ObjectCode oneShotHook;
    ObjectCode update;
    ObjectCode destroyCallback;
    ObjectWord word26;
    std::int32_t word27;       // cleared by objectDestroy
    ObjectAnim* anim;
    AnimBlock* animBlock;      // owned
    void* ownedBuffer;
    void* data;                // the object's data block
    void* ownedBuffers[5];     // freed at reclaim
    std::int32_t word33;       // -1 at creation
    GenObject* allNext;
    GenObject* allPrev;
    GenObject* renderNext;
    GenObject* renderPrev;
    GenObject* stateNext;
    GenObject* statePrev;
    Clump* clump;              // the definition's clump the model came from
    Atomic* atomic;            // the object's own copy
    Atomic* secondAtomic;      // collision only
    Atomic* partAtomic;
    std::int32_t partCount;
    std::int32_t partWord;
    TransformFrame* frame;
    TransformFrame* animHandle;  // a frame tied to a node of the model hierarchy; null none
    ObjectWord words43[3];
    BoundingBox box;           // upper corner, then lower corner
    float boundingRadius;
    float footprint;
    ObjectWord word47;
    std::int32_t alpha;        // 0 to 255
    ObjectWord words49[4];
    std::int32_t slotCapacity;
    std::int32_t slotsUsed;
    std::int32_t slotsPerRequest;
    std::int32_t decalCapacity;
    std::int32_t decalsUsed;
    ObjectSlot* slots;
    DecalSlot* decals;
    Texture* texture;          // a slot-array object's texture, or a model's texture to put back
    Texture** restoreLocation; // where reclaim puts the texture back
    ObjectCode drawRoutine;    // replaces the model draw
    std::int32_t word56;       // -1 at creation
    std::uint32_t spawnOnDestroy[2];
    void* heapData;            // set when the data block came from the heap
    std::uint32_t poolDataBlock;  // the pool block's number plus one; 0 none
    ObjectWord words60[2];
    const char* handlerName;   // the profiler label
    ObjectWord words62[16];
    // Read by the frame render.
    std::uint8_t tint[3];      // all zero: no tint
    std::int32_t modelFlag;    // 1 at creation; clear: the lists do not draw the model
    // Set while the object waits in the slot-compaction queue.
    std::int32_t slotsQueued;
    // The voice of the object's playing sound channel; -1 when none.
    std::int32_t soundHandle;
};
