// The calls the game loop makes into the level set-up and the effects. Only
// the least is here, so that the front end runs and a track level comes up
// empty; each goes when its own code lands.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct GenObject;

void levelSetupScene();
void levelLightsCreate();
void levelTexturesLoad();
void frontEndRecordsReset();
void frontEndDriverRecordsReset();
// The track's two directional lights and its ambient light.
void levelSetLightDirections();
void levelSetAmbient();

// The 800 effect records: the first word of each (-1 while free).
constexpr std::int32_t effectRecordCount = 800;
extern std::int32_t effectRecordState[effectRecordCount];
void characterShadowListFree();
void characterDecalListFree();
