// The game's own object set-up: the object-property keywords, the fifteen set-up
// names that definitions attach to their objects, the "renderme:" companion
// object, and the routines that move a model's pivot to its centre.
#pragma once

#include <cstdint>

// "obj_not_lit:", "obj_has_alpha:", "renderme:", "rgb:".
void objectPropertiesRegister();
// The fifteen game set-up names; the last registration's result.
std::int32_t gameSetupNamesRegister();
