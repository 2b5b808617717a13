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
// The one object that clearing a level's temporary objects keeps, with its
// update cleared. (No saved-game object exists in this game to keep beside it.)
extern GenObject* keptObject;
void levelClearTemporaryObjects();
