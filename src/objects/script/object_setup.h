// The game's own object set-up: the object-property keywords, the fifteen
// set-up names that definitions attach to their objects, the "renderme:"
// companion object, and the routines that move a model's pivot to its
// centre.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct GenObject;
struct ScriptLine;

// "obj_not_lit:", "obj_has_alpha:", "renderme:", "rgb:".
void objectPropertiesRegister();
// The fifteen game set-up names; the last registration's result.
std::int32_t gameSetupNamesRegister();

// "obj_not_lit:" (also "objb_not_lit:").
std::int32_t obj_not_litCmdExe(ScriptLine* line, std::int32_t* state);
// "obj_has_alpha:" and "objb_has_alpha:": an amount and a mode word (add,
// sub, blend, nofog and, with opacity, opacity) on an object with a model.
std::int32_t objectHasAlphaLine(ScriptLine* line, std::int32_t* state, bool opacity);

// A companion that animates and draws an object kept off the update lists,
// playing the given animation sequence; it goes once the object is updated
// again.
void renderAndUpdateMeCreate(GenObject* object, std::int32_t sequence);
void renderAndUpdateMeCode(GenObject* companion);

// Moves the model's vertices so their average is the pivot, and the object
// by as much the other way; the offset added to the vertices. False without
// a model.
bool objectRecentreOnVertexAverage(GenObject* object, Vector3* offset);
// The middle of the model's box (zero without a model).
Vector3 objectBoundsCentre(GenObject* object);
// Moves the model's vertices so its box is centred on the pivot; the old
// centre. The object does not move.
Vector3 objectCentreOnBounds(GenObject* object);

// The object whose draw routine the render step clears each frame, and the
// routine that clears it.
extern GenObject* renderHeldObject;
void renderHeldObjectClearDraw();
