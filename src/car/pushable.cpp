/*
 * Both functions have empty bodies, so calling them leaves the object unchanged.
 */
#include "car/pushable.h"

void objectBuildPointBody(GenObject*, float, float, float, float, float) {}
void pushableObjectReset(GenObject*) {}
