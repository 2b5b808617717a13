// Props that cars push about: a point-mass body and the reset that puts the
// prop back where it started. Only the least is here so far: the calls that
// object set-up makes, which build no body yet.
#pragma once

struct GenObject;

// Builds a point-mass box body for the object from five numbers.
void objectBuildPointBody(GenObject* object, float a, float b, float c, float d, float e);
// Update handler and reset routine of a pushable prop.
void pushableObjectReset(GenObject* object);
