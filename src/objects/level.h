// The level as the rest of the game sees it: the level world (under the two
// names the cameras and the lights and clumps use), the collision world, the
// world kept for a reload of the same level, the level's lights, the world's
// box and centre; the level unload that tears all of it down in a fixed
// order; and the flip-book textures that cycle on the level world's
// materials.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/vector.h"
#include "objects/level_standins.h"

class ActionMap;
struct Clump;
struct GenObject;
struct Light;
struct SceneWorld;

// The level world: cameras attach to the first name, lights and clumps are
// added to the second; both name the same world.
extern SceneWorld* levelWorld;
extern SceneWorld* levelWorld2;
// The world of collision-only atomics; usually the level world itself.
extern SceneWorld* collisionWorld;
// The last loaded world, kept across a reload of the same level.
extern SceneWorld* cachedWorld;
extern Clump* levelClump;
// The level world's box (upper corner, lower corner) and its centre.
extern BoundingBox levelWorldBox;
extern Vector3 levelWorldCentre;
// The scene lights: three standard lights and a fourth the level may add.
extern Light* levelLights[4];
// Lights the level file made; null entries are free.
constexpr std::int32_t levelLightTableSize = 100;
extern Light* levelLightTable[levelLightTableSize];
// Also the frame's clear colour.
extern ColourRGBA levelFogColour;
// Chooses the level unload's mode (0 with level effects, else 5).
extern std::int32_t levelEffectsWord;

// Clears the level and collision worlds, the level clump and the game state.
void levelResetGlobals();
// Copies the level world's box and centre; 1, or 0 without a world.
std::int32_t levelComputeWorldCentre();
// Tears the level down: cameras and lights out of the world, every object
// destroyed and reclaimed, the definitions' models freed, the level's lights
// destroyed, the collision world destroyed; above mode 1 the cached world
// goes as well. The level world is left cleared. What the level scripts made
// goes by levelScriptUnload, which the level change calls after this.
void levelUnload(std::int32_t mode);

// ---- flip-book textures ----

constexpr std::int32_t levelAnimFrameLimit = 10;

// Animation modes.
constexpr std::int32_t levelAnimRandomSwap = 0;
constexpr std::int32_t levelAnimForward = 1;
constexpr std::int32_t levelAnimBackward = 2;  // forward and back (ping-pong)

// The data block of a flip-book object.
struct LevelAnimTextures {
    const char* baseName;
    std::int32_t frameCount;
    std::int32_t mode;
    std::int32_t frameDelay;  // frames
    std::int32_t cycleDelay;  // frames; negative: a random delay around |d|
    std::int32_t countdown;
    std::int32_t materials[levelAnimFrameLimit];  // level world material indices, in frame order
    std::int32_t terminator;  // -1
    std::int32_t currentFrame;
    std::int32_t pingPong;
};

// Finds the frames "<base>0", "<base>1", ... (then "<base>%2d", "<base>%3d")
// among the level world's material textures; null when none is found.
GenObject* levelAnimateTexturesCreate(const char* baseName, std::int32_t mode, std::int32_t frameDelay,
                                      std::int32_t cycleDelay);
// Its update handler.
void levelAnimateTextures(GenObject* object);

// The index of the world's first material whose texture is named exactly
// so, or -1.
std::int32_t levelFindMaterialByTexture(SceneWorld* world, const char* name);
// Makes the level texture of that name filter linearly.
void levelSetTextureLinear(const char* name);

// Copies src to dst with runs of separators reduced: leading ones dropped
// when skipLeading is set; with collapse 0 the result is empty, else each run
// between words becomes one blank and trailing ones go. dst may be src.
// Returns dst.
char* strCopyUntilAny(char* dst, const char* src, const char* separators, std::int32_t skipLeading,
                      std::int32_t collapse);
// Clears the press of action 54 and, with alsoCancel, of menu cancel.
void inputClearMenuButtons(ActionMap* actionMap, std::int32_t alsoCancel);
