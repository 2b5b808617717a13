// Point-mass bodies: a few points joined by springs, integrated in sub-steps
// with gravity, bouncing on the ground, sliding with friction and stopped by
// the strip's walls, while the model of the object that owns the body follows
// the points. A crashing car, a thrown-off shell, a broken-off part, a debris
// piece and a pushable prop each move as one. The body is the data block of
// a crash object of its own, on the collidable list; it stays dormant until
// its crash starts and goes dormant again once it has lain still.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"

struct CarData;
struct GenObject;

// A car body has 16 points and 82 springs at most; nothing takes more.
constexpr std::int32_t crashPointLimit = 16;
constexpr std::int32_t crashSpringLimit = 96;
// The collidable list: every crash object lives on it.
constexpr std::int32_t crashBodyStateList = 8;
// Frames without a moving point before a body goes dormant.
constexpr std::int32_t crashRestFrames = 45;

// Point states: 0 takes ground and wall contact, 1 takes none (released),
// 2 takes contact until a hard impact releases it.
constexpr std::int32_t pointFree = 1;
constexpr std::int32_t pointBreakable = 2;

struct CrashPoint {
    Vector3 position;
    Vector3 previous;
    Vector3 velocity;
    Vector3 pending;  // the springs' change of this sub-step
    Vector3 local;    // offset in the model, about the body's centre
    float radius;
    float strength;  // height above the ground at which the point rests
    float friction;
    float restitution;
    float coefficient;
    std::int32_t state;
    std::int32_t startState;
    std::int32_t released;
};

struct CrashSpring {
    std::int32_t axis;  // 0, 1 or 2 along the body's x, y or z; -1 none
    std::int32_t a;
    std::int32_t b;
    float rest;
    float length;
    float stiffness;
};

struct CrashBlock;
using CrashLinkCallback = void (*)(CrashBlock* block, std::int32_t a, std::int32_t b);

struct CrashBlock {
    std::int32_t pointCount;
    std::int32_t springCount;
    CrashPoint points[crashPointLimit];
    CrashSpring springs[crashSpringLimit];
    GenObject* owner;
    std::uint32_t ownerId;
    std::uint32_t impactMask;
    std::int32_t visible;  // the player's camera shows the crash from the cockpit
    float stiffness;
    float springDamping;
    float retention;
    std::int32_t active;
    std::int32_t restCount;
    std::int32_t colliding;
    // The frame the points give, and the smoothed one the owner takes.
    Matrix frame;
    Matrix smoothed;
    // The owner's origin from the points' centre, in the body's frame.
    Vector3 pivot;
    Vector3 displacement;  // the owner's move in the last frame
    Vector3 restCentre;    // the centre once the body has settled
    std::int32_t settled;
    std::int32_t groundContact;
    // The hardest impact of each point in the last frame.
    float impacts[crashPointLimit];
    std::int32_t impactSound;  // sample of the piece's impacts
    std::int32_t impactCounter;
    CrashLinkCallback linkCallback;
    CarData* car;  // the car the piece belongs to, or null
    Vector3 startPosition;
    float parameters[5];  // what built the body
};

// The crash object of an object, or null.
GenObject* objectCrashObject(const GenObject* object);
// The block of a crash object, or null.
CrashBlock* crashBlockOf(const GenObject* crashObject);
// The block of the crash object that an object owns, or null.
CrashBlock* objectCrashBlock(const GenObject* object);

// Creates the crash object of an owner, linked both ways; a value at or below
// 0 takes the default (stiffness 0.6, damping 0.03, retention 0.998). Null
// when the owner is null or the object cannot be made.
GenObject* crashObjectCreate(GenObject* owner, std::int32_t flags, float stiffness, float damping, float retention,
                             std::uint32_t impactMask);
// A box body of nine points and 32 springs on the object's bounding box; null
// when the object is missing, has a body already or the body cannot be made.
GenObject* objectBuildPointBody(GenObject* object, float flags, float stiffness, float damping, float retention,
                                float impactMask);
// Appends a point at a local position (state 0 or more); a negative state
// re-centres the body on its points instead. False when the body is full.
bool bodyAddPoint(GenObject* crashObject, const Vector3& local, float size, std::int32_t state, float friction,
                  float strength);
// Links two points; false when a point is out of range or the body is full.
bool pointBodyAddLink(GenObject* crashObject, std::int32_t a, std::int32_t b);
void bodyReleasePoint(CrashBlock* block, std::int32_t k);
// Starts the body moving from the part's pose with a velocity and a spin
// (degrees about x, y and z); an active body only takes the velocity.
void crashStart(GenObject* crashObject, GenObject* part, const Vector3* velocity, const Vector3* spin);
// Puts the points back on the body's frame, rigid.
void bodyFollowFrame(GenObject* crashObject);
// The largest point distance of the object's body, or its own extent.
float bodyRadius(const GenObject* object);
// The colours of a contact particle by the states of its two points: a
// released point, else a breakable one, else two fixed points.
extern const std::uint32_t bodyContactColours[3];
constexpr float bodyContactSize = 0.004f;
// Adds a contact particle at the owner of a body for its points a and b,
// keeping the owner and both points in the slot; the slot's index, or -1
// when the pool is full, the owner has no body or a point is not on it.
std::int32_t bodyContact(GenObject* pool, GenObject* owner, std::int32_t a, std::int32_t b);
// The slot words of a contact particle.
constexpr std::int32_t contactOwnerWord = 0;
constexpr std::int32_t contactPointAWord = 1;
constexpr std::int32_t contactPointBWord = 2;
// Lowers where a point rests, never below 0.002.
void carPartWear(CrashBlock* block, std::int32_t k, float amount);
// Destroys the crash object of the object, if any.
void bodyDestroyObject(GenObject* object);
// The centre of the body's points.
Vector3 crashBodyCentre(const CrashBlock* block);
// Writes a pose into an object: its position and, with a frame, its matrix.
void objectSetPose(GenObject* object, const Matrix& pose);

void updateCrashObject(GenObject* object);
// The update handler of a debris piece: it goes when a new run starts.
void debrisCode(GenObject* object);
