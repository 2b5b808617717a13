// Temporary: the level globals the pool's side will give.
#pragma once
struct SceneWorld;
extern SceneWorld* levelCachedWorld;
void levelComputeWorldCentre();
