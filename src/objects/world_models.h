// The engine glue that works on the level's world and its objects: the
// texture filter over the level world and its clumps, the debug pass that
// strips large textures, and the numbered model sequence of an object
// definition. Above the kit's engine glue, which it builds on.
#pragma once

struct Clump;
struct ObjDef;

// Models "<base>0.dff" on (the definition's path), up to the first that
// fails, into the definition's model list; model 0, or null (nothing left
// loaded) when model 0 fails or the models' atomic counts differ. A path
// without "0.dff" loads as one model.
Clump* modelLoadDffSequence(ObjDef* definition);

// The filter settings over every material of the level world and of every
// clump in it.
void worldApplyTextureFilter();
// The same, but the world's own materials only when their texture already
// samples mip levels.
void worldApplyTextureFilterMipmapped();
// Debug: clears (without releasing) the textures of at least 65 x 65 pixels at
// 8 bits or more, or 33 x 33 at 24 bits or more, on every live object's atomic
// and on the level world.
void texturesStripLarge();
