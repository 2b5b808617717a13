// Per-object animation of animated props: a skinned model driven by a
// hierarchical keyframe animation that advances at a rate falling with camera
// distance and visibility, so far or hidden props cost little.
#pragma once

#include <cstdint>

struct Animation;
struct CarData;
struct GenObject;
struct HanimHierarchy;
struct ObjAnimTable;
struct SkinRecord;
struct TransformFrame;

struct ObjectAnim {
    GenObject* object;
    ObjAnimTable* table;
    SkinRecord* skin;
    TransformFrame* frameCopy;    // the cloned frames of the model
    std::int32_t current;         // animation index; -1 before set-up
    float speed;
    std::int32_t finished;        // a play-once animation reached its end
    std::int32_t finishedWord;
    std::int32_t playing;
    Animation* blend;             // made at set-up, 2 keyframes per node
    HanimHierarchy* interpolated; // carries the current animation
    HanimHierarchy* secondCopy;
    HanimHierarchy* model;        // the cloned frames' hierarchy
    std::int32_t advanceCount;    // advances since the animation started
    std::uint32_t frameStamp;     // the frame counter at the last advance
};

// The factor by which every object animation advances.
extern float animationRateFactor;

// Builds the record of a kind 1, 2 or 3 model and starts its first animation.
void objectAnimSetup(GenObject* object);
// Starts the record's current animation; channel 0 is the only one.
void objectAnimPlay(GenObject* object, std::int32_t channel);
// The per-frame advance; the car, when given, may ask for the full rate.
void objectAnimAdvance(GenObject* object, const CarData* car);
// Whether a car asks for the full rate; set by the car at start-up.
extern bool (*carFullRateAnimationHook)(const CarData* car);
// Destroys what the set-up made.
void objectAnimRelease(GenObject* object);
// Unties the handle's frame from its node of the model hierarchy.
void objectAnimDetach(ObjectAnim* record, TransformFrame* handle);
