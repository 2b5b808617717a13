// How the effect files make their pools and clear them while the game frame
// holds the effects back.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"
#include "objects/objects.h"

struct Texture;

// A slot-array effect pool of `capacity` slots taken `perRequest` at a time
// (1: one by one), on the render list when it is above 0 and seen within the
// radius; null for a capacity outside 1 to fxPoolSlotLimit or when the pool
// layer cannot make it.
GenObject* fxPoolMake(const Vector3* position, ObjectCode update, ObjectCode draw, std::int32_t capacity,
                      std::int32_t perRequest, Texture* texture, const char* name, std::int32_t renderList,
                      float radius);
// A decal pool of `capacity` quads, the same way.
GenObject* fxDecalPoolMake(const Vector3* position, ObjectCode update, ObjectCode draw, std::int32_t capacity,
                           Texture* texture, const char* name, std::int32_t renderList, float radius);
// While the game frame suppresses effects every live slot (or decal) of the
// pool is killed; true then.
bool fxKillAllWhenSuppressed(GenObject* pool);
