// The effect handlers, draw routines and ground probes that object set-up
// installs or calls. Only the least is here so far: handlers that do
// nothing, a generic effect pool that is never made, and ground probes that
// answer the point's own height; each goes when its own code lands.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct GenObject;

// Update handler of a far prop that slides out of the way.
void slidingObjectCode(GenObject* object);
// Draw routine that fades an object out with its camera distance.
void distanceFadeDraw(GenObject* object);
// Update handler of a fog-bank owner.
void fogBankProximity(GenObject* object);
// The generic effect pool the level start makes; null while there is none.
extern GenObject* fxGenericPool;
// Adds one tracked slot to a generic pool; the slot index, or -1.
std::int32_t fxSlotAddTracked(GenObject* pool, const Vector3* position, float size, const std::uint32_t* colour);
// The ground height under a point for far props.
float groundHeightAtFar(const Vector3* point);
// Lowers the level floor height to the ground under the point.
void levelLowerFloorToGround(const Vector3* point);
// Moves a character's attachment points with its bones; the count.
std::int32_t characterUpdateAttachPoints(GenObject* object);
