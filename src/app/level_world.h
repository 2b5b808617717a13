// The calls the game loop makes on level worlds, in one place. The world
// library is not in the engine yet: until it is, a created world is a
// placeholder that stands for "there is a level" (the frame renders while one
// exists) and nothing reads; attaching cameras and lights to it does nothing.
// When the library comes, these become worldCreate, worldDestroy,
// worldAttachCamera, worldDetachCamera, worldAttachLight and worldDetachLight.
#pragma once

struct SceneWorld;
struct BoundingBox;
struct Camera;
struct Light;

SceneWorld* levelWorldCreate(const BoundingBox* box);
void levelWorldDestroy(SceneWorld* world);
void levelWorldAttachCamera(SceneWorld* world, Camera* camera);
void levelWorldDetachCamera(SceneWorld* world, Camera* camera);
void levelWorldAttachLight(SceneWorld* world, Light* light);
void levelWorldDetachLight(SceneWorld* world, Light* light);
// Detaches the light from the world and its frame, and destroys both.
void levelWorldDestroyLight(SceneWorld* world, Light* light);
// Detaches and destroys every clump of the world.
void levelWorldDestroyClumps(SceneWorld* world);
