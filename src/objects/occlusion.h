// The occlusion manager: one object that, each frame, tests a bounded number
// of objects of state lists 7, 9 and 34, carrying on where its last pass
// stopped, against a table of vertical walls seen from above, and records in
// each object whether it is hidden.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct GenObject;

constexpr std::int32_t occluderLimit = 200;

// A vertical wall from A to B; only x and z count.
struct Occluder {
    Vector3 a;
    Vector3 b;
};

// The manager object's data block.
struct OcclusionData {
    std::int32_t count;
    Occluder occluders[occluderLimit];
};

// Where the last pass over a list stopped.
struct OcclusionCursor {
    GenObject* object;
    std::uint32_t id;
};

constexpr std::int32_t occlusionListCount = 3;  // lists 7, 9 and 34
extern GenObject* occlusionManager;
extern OcclusionCursor occlusionCursors[occlusionListCount];

// Creates the manager at the level world's centre; the pointer stays null
// when it cannot be had.
void occlusionManagerCreate();
// Its update handler: passes of 50 objects on list 7, 80 on list 9, 6 on 34.
void updateOcclusionManager(GenObject* manager);
// One pass with n objects on each list (below 1: the handler's limits).
void occlusionSetListLimits(GenObject* manager, std::int32_t n);
// 1 when the point can be seen from the eye past every wall of the table.
std::int32_t occlusionPointVisible(const OcclusionData* data, const Vector3* eye, const Vector3* point);
