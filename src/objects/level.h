// The level layer as the game loop sees it: the level's world and lights and
// the effect pools a track level sets up. Only the least is here: the globals,
// and calls that load nothing yet, so that the front end runs and a track
// level comes up empty. The scripts are in objects/script.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"

struct SceneWorld;
struct Clump;
struct Light;
struct GenObject;

// The level world, a second world that some levels keep, and the level clump.
extern SceneWorld* levelWorld;
extern SceneWorld* levelWorld2;
extern Clump* levelClump;
// The scene lights (three standard lights and a fourth the level may add).
extern Light* levelLights[4];
// Also the frame's clear colour.
extern ColourRGBA levelFogColour;
// Chooses the level unload's mode (0 with level effects, else 5).
extern std::int32_t levelEffectsWord;

void levelResetGlobals();
void levelUnload(std::int32_t mode);
void levelSetupScene();
void levelLightsCreate();
void levelTexturesLoad();
void frontEndRecordsReset();
void frontEndDriverRecordsReset();

// Effects: the effect texture slots and the first word of each effect record
// (-1 while free).
struct Texture;
constexpr std::int32_t effectSlotCount = 40;
constexpr std::int32_t effectRecordCount = 800;
extern Texture* effectSlotTextures[effectSlotCount];
extern std::int32_t effectRecordState[effectRecordCount];
void fxPoolCreate(std::int32_t size);
void fxListsInit();
void effectSlotReset(std::int32_t slot);
void occlusionManagerCreate();
void spriteSparkPoolCreate();
void spraySparkPoolCreate();
void trailSparkPoolCreate();
void floorDustPoolCreate();
void dynamicParticlePoolCreate();
void lightReflectionPoolCreate();
void pickupGlowPoolCreate();
// The pool's object, which the caller may move to another render list; null
// while effects are not built.
GenObject* tempDecalPoolCreate(std::int32_t count);
void decalShadowCreate(std::int32_t count);
void fadeCloneSlotsReset();
void fadeCloneListReset();
void fadeCloneUpdate();
void fadeCloneFree();
void effectSlotsFree();
void characterShadowListFree();
void characterDecalListFree();
void collisionMeshesFree();
// Opens the in-world video of the current video index.
void videoOpen();
