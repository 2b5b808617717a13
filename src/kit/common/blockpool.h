// Small routines shared across the game: fixed-size block pools, animation
// key-track initialisers, the sine table, point-and-line measures and two
// engine iteration callbacks.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

// A pool of fixed-size items carved from zeroed blocks. Memory goes back to
// the heap only when the pool is destroyed.
struct BlockPool {
    void* blocks;  // most recently added block first
    std::int32_t itemSize;
    std::int32_t itemsPerBlock;
    std::int32_t totalItems;
    std::int32_t freeCount;
    void* freeList;
};

int blockPoolInit(BlockPool* pool, std::int32_t itemSize, std::int32_t itemsPerBlock, std::int32_t blocksNow);
int blockPoolGrow(BlockPool* pool);
// A zeroed item, or null when the pool cannot grow.
void* blockPoolAlloc(BlockPool* pool);
int blockPoolFree(BlockPool* pool, void* item);
int blockPoolDestroy(BlockPool* pool);

struct AnimTrack {
    std::uint32_t keyCount;
    void* keys;
    std::uint32_t cursor;
};

// An object's animation: seven tracks, then seven further words.
struct AnimBlock {
    AnimTrack* tracks[7];
    std::uint32_t words[7];
};

void animTrackClear(AnimTrack* track);
void animTrackInitKeys8(AnimTrack* track);
void animTrackInitKeys16(AnimTrack* track);
void animTrackInitKeys32(AnimTrack* track);
void animTrackInitKeys40(AnimTrack* track);
void animTrackInitKeys64(AnimTrack* track);
void animTrackInitKeys80(AnimTrack* track);
void animBlockClear(AnimBlock* block);
// Frees each present track with its keys (tracks and keys come from malloc).
void animBlockFree(AnimBlock* block);

struct SineTable {
    std::int32_t count;
    float* table;
    float scale;  // entries per radian
    std::int32_t ready;
};
extern SineTable sineTable;

void sineTableBuild(std::int32_t n);
void sineTableFree();

float pointLineDistance(const Vector3* origin, const Vector3* direction, const Vector3* point);
float pointLineProjection(const Vector3* origin, const Vector3* direction, const Vector3* point);
float segmentProjectOnDirection(const Vector3* a, const Vector3* b, const Vector3* direction);

void* countCallback(void* item, void* counter);  // counter: std::int32_t*
void* firstItemCallback(void* item, void* out);  // out: void**

// Frees the level's group table.
void groupTableFree();
