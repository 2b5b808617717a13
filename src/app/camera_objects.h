// Camera objects of a level: game objects that turn toward a target object
// each frame and can take over a player camera. Only the least is here so
// far: the handlers the level scripts install, which do nothing yet but own
// the camera's name.
#pragma once

#include <cstdint>

struct GenObject;

// Update handler of a cut-scene camera object.
void lookAtTargetCode(GenObject* object);
// Destroy callback of a cut-scene camera object: frees the camera's name. Its
// data block and the frames go with the objects.
void cutSceneCameraDestroy(GenObject* object);

// The camera action lists of a level: plays the list of that name (none is
// loaded yet) and frees the loaded one.
void actionListPlay(const char* name);
void actionListFree();
// Read by the camera and car code; while set, objects set up to face the
// camera are not made.
extern std::uint32_t cameraModeFlag;
