// The calls the game loop makes on level worlds, in one place, over the
// world library. Null worlds, cameras and lights are ignored.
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
