// The fade-out clone slots: pairs of a clone record (a model whose triangles
// drift apart, sink and fade) and a pieces record (separate atomics that spin
// away, sink and fade). The game frame steps them; the level unload releases
// what is still active.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"
#include "objects/fx/fx.h"

struct Atomic;

struct FadeClone {
    Atomic* model;  // owned with its frame
    std::int32_t frames;  // count-down
    std::int32_t age;
    std::int32_t active;
    float drag;
    float fall;
};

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
