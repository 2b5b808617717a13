// What the files of the object pool share and no one else needs.
#pragma once

#include <cstdint>

struct GenObject;
struct ObjDef;

// Builds the model of a definition on the object (kinds 1, 2, 3 and 6); with
// animate, the animation record too. Nothing without a definition clump.
void objectBuildModel(GenObject* object, ObjDef* definition, bool animate);
// The collision-only companion of the definition's second clump.
void objectAttachSecondAtomic(GenObject* object, ObjDef* definition);
// Kind 3: the part copy of the definition's part clump.
void objectAttachParts(GenObject* object, ObjDef* definition);
// Reclaim's share of the models: second, model and part atomics.
void objectReleaseModels(GenObject* object);
// Follows the alias chain (bounded) to the definition it ends on.
std::int32_t objDefResolveAlias(std::int32_t index);

// Queues the object for the next slot compaction (once).
void objectQueueSlotCompaction(GenObject* object);
// Empties the compaction queue.
void objectSlotQueueReset();
// Reclaim's share of the slot arrays.
void objectReleaseSlots(GenObject* object);
