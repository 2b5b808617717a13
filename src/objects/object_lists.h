// Services over the object pool's lists that the frame and the level start
// call: the render-list draws, and the clearing of a level's temporary
// objects with the objects it keeps.
#pragma once

#include <cstdint>

struct GenObject;

// Each object of the render list whose model flag is set: its draw routine,
// else its atomic's render callback. No render state is changed.
void renderListDraw(std::int32_t list);
// The draw routine of each object of the render list that has one.
void objectChainRunHooks(std::int32_t list);
// The destroy hook of the saved-game object, which a level's temporary objects
// keep; and the one object kept with its update cleared.
extern void (*savedGameObjectHook)(GenObject* object);
extern GenObject* keptObject;
void levelClearTemporaryObjects();
