// The objects side of a race level's set-up: the track's fog, lights and
// ambient colour, every effect pool of the race, the sky and the background
// of the track and its time of day, the track shadow, the start-line puddles
// and the start and finish lines, and the filtering of the level's textures;
// the level start runs these steps with the cars and the cameras between
// them. Also here: the four scene lights made once at game start, the
// interface and effect textures loaded into the texture slots, and the
// spawner's argument pointer.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"

struct Texture;

// ---- the scene ----

// The steps of the scene set-up, in the order the level start runs them.
void prepareWorlds();
void createEffectPools();
void loadSky();
// Releases what the texture slot held and loads the named texture into it.
void textureSlotLoad(std::int32_t slot, const char* name);
void createTrackShadow();
void createSkyObjects();
void layStartLinePuddles();
void layStartAndFinishLines();
void fillLightSpheres();
void filterLevelTextures();

// Fog and the run distance of the level number; then the lighting refresh.
void levelSetFog();
// The two directional lights' directions and colours by level number.
void levelSetLightDirections();
// The first ambient light's colour by the sky settings' day word.
void levelSetAmbient();
// The two directional and two ambient scene lights, each on its own frame;
// made once at game start. A light that cannot be made stays empty.
void levelCreateLights();

// The fog settings the set-up keeps beside the fog colour and distance.
extern std::int32_t levelFogMode;
extern std::int32_t levelFogFlag;
extern float levelFogScale;

// The fog colour of a level number, after the night division.
ColourRGBA levelFogColourFor(std::int32_t level);
// The background texture of a level number (any number: outside 1 to 40 by
// its parity).
const char* levelBackgroundName(std::int32_t level);
// The track shadow's definition, or null outside 1 to 40.
const char* levelShadowDefinitionName(std::int32_t level);
// The sky texture for the sky settings; r is the random number the choice
// takes (see levelSkyTakesRandom). Null: no sky.
const char* levelSkyTextureName(std::int32_t day, std::int32_t kind, std::uint32_t r);
bool levelSkyTakesRandom(std::int32_t day, std::int32_t kind);

// The shared effect texture: the speed blur and the track shadow draw with
// what it points at (the "shadow" sprite's slot).
extern Texture** effectTextureRef;

// ---- textures ----

// The interface and effect textures by folder into their slots, the level's
// effect textures and the water colour. Textures a slot held before are
// released first, so a second load holds nothing twice.
void levelLoadUiTextures();
// Releases and empties every texture slot and the effect textures.
void levelReleaseTextureSlots();

// The level's water colour (r, g, b, a) and whether the water is clear.
extern ColourRGBA levelWaterColour;
extern std::int32_t levelWaterClear;

// ---- spawning ----

// Clears the lit flag of the model of the object at the pool index.
void objectSetUnlitByIndex(std::int32_t poolIndex);

// Re-applies the track's lights, the cameras' far and fog distances and the
// texture filters. The arguments change nothing.
void levelRefreshLighting(float unused0, std::int32_t unused1, float unused2);
// The two directional lights and the ambient light of the front-end scene.
void levelSetMenuLights();
