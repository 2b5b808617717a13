// The calls the game loop makes into the level scripts, the level set-up and
// the effects. Only the least is here, so that the front end runs and a
// track level comes up empty; each goes when its own code lands.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct GenObject;

// Runs the game script; 1.
std::int32_t gameScriptLoad(const char* path);
void gameScriptRelease();
// 0 when the level list has no such entry (there is none yet), else 1.
std::int32_t levelFileLoad(std::int32_t index);
void levelObjectsBuild();
// Frees the level's script tables: its AI network, paths and camera action list.
void levelScriptUnload();
void levelSetupScene();
void levelLightsCreate();
void levelTexturesLoad();
void frontEndRecordsReset();
void frontEndDriverRecordsReset();
void aiNetworkBuild();
// Null: no definitions are loaded yet.
GenObject* levelSpawnNamedObject(const char* text);
// The track's two directional lights and its ambient light.
void levelSetLightDirections();
void levelSetAmbient();

// The 800 effect records: the first word of each (-1 while free).
constexpr std::int32_t effectRecordCount = 800;
extern std::int32_t effectRecordState[effectRecordCount];
void characterShadowListFree();
void characterDecalListFree();
// Opens the in-world video of the current video index.
void videoOpen();
