// The fade-out clone slots: pairs of a clone record (a model whose triangles
// drift apart, sink and fade) and a pieces record (separate atomics that spin
// away, sink and fade). The game frame steps them; the level unload releases
// what is still active.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"
#include "objects/fx/fx.h"

struct Atomic;

// How one triangle of a clone turns: degrees a frame about a unit axis
// through its centroid.
struct FadeTurn {
    Vector3 axis;
    float angle;
};

// One triangle of a clone: the unit direction from the model's centre to
// its centroid, its turn and its speed along that direction (units a frame).
struct FadeTriangle {
    Vector3 direction;
    FadeTurn turn;
    float speed;
};

struct FadeClone {
    Atomic* model;  // owned with its frame
    FadeTriangle* triangles;  // one a triangle, malloc'd and freed with the record
    std::int32_t frames;  // count-down
    std::int32_t age;
    std::int32_t active;
    float drag;  // share of its speed each triangle loses a frame
    float fall;
};

// Triangles start turning at this age (frames).
constexpr std::int32_t fadeCloneTurnAge = 26;

// Starts a free clone slot on the model (an atomic on a frame of its own,
// in the world or not), which the slot then owns: each triangle drifts away
// from the model's centre at speed x (0.5 to 1), slowing by the drag each
// frame, the whole model sinks by fall a frame, and from age 26 each
// triangle turns by up to 6 degrees a frame. The model's triangles must each
// have three vertices of their own, or they could not part. The slot
// index, or -1 (no free slot, or a model unfit) with the model left to the
// caller. The numbers come from the effects' own random stream.
std::int32_t fadeCloneStart(Atomic* model, std::int32_t frames, float speed, float drag, float fall);

struct FadePiece {
    Vector3 velocity;
    float speed;
    float spin;  // degrees per frame
    Vector3 axis;
    Atomic* atomic;  // owned with its frame unless it lasts
    void (*callback)(FadePiece* piece);
    std::int32_t lasting;  // kept, made white and opaque again, when the record ends
};

struct FadePieces {
    std::int32_t count;
    std::int32_t active;
    std::int32_t frames;
    float deceleration;
    float fall;
    FadePiece* pieces;  // malloc'd; freed with the record
};

struct FadeClonePair {
    FadeClone clone;
    FadePieces pieces;
};

extern FadeClonePair fadeClonePairs[fadeClonePairCount];
// Piece sets owned by the facility (malloc'd), freed by fadeCloneTableFree.
extern void* fadeClonePieceSets[fadeClonePieceSetCount];
