// The keywords of the game script, the level files and the level object
// files (object blocks with their animation keys, cut-scene cameras, the AI
// network), and the back-end that writes what they read into game objects,
// AI nodes and the script tables.
//
// Files are z-up: a vector (a, b, c) in a file is stored as (a, c, -b) for
// positions and rotations and (a, c, b) for scales; key times are in ticks
// of 1/4800 second.
#pragma once

#include <cstdint>

struct GenObject;
struct SceneWorld;

constexpr float scriptKeyTicksPerSecond = 4800.0f;

// Key type names: "ak_type_tcb", "ak_type_bezier", "ak_type_linear"; any
// other is 3.
constexpr std::uint8_t animKeyTcb = 0;
constexpr std::uint8_t animKeyBezier = 1;
constexpr std::uint8_t animKeyLinear = 2;
constexpr std::uint8_t animKeyOther = 3;

// The slots of an object's animation block, and their key record sizes.
enum AnimSlot : std::int32_t {
    animSlotPositionKeys,
    animSlotRotationKeys,
    animSlotScaleKeys,
    animSlotFovKeys,
    animSlotPositionSamples,
    animSlotRotationSamples,
    animSlotScaleSamples,
    animSlotCount
};
constexpr std::int32_t animSlotKeySize[animSlotCount] = {64, 40, 80, 8, 16, 32, 32};
// A track holds at most this many keys: more is a broken file.
constexpr std::int32_t animTrackKeyLimit = 100000;

// Registers the 71 keywords: the game script's, the level file's and the
// AI network's here, the object blocks' through levelObjectCommandsRegister.
void levelCommandsRegister();
void levelObjectCommandsRegister();

// Spawns an object from "<definition>" or "<definition>,<name>": the
// definition's model is loaded first; the object gets the name (or, when
// nothing follows the comma, the whole text). Its pool index, or -1.
std::int32_t levelSpawnNamedObject(const char* text);

// The object at a pool index when it is live, else null.
GenObject* scriptObject(std::int32_t index);
// Store with the axis exchange and refresh the engine frame when there is one.
void objectSetPositionFromFile(std::int32_t index, float a, float b, float c);
void objectSetRotationFromFile(std::int32_t index, float a, float b, float c);
void objectSetScaleFromFile(std::int32_t index, float a, float b, float c);
// Render lists of the additive, subtractive and blended modes: 8, 11, 9.
void objectSetRenderAdditive(std::int32_t index);
void objectSetRenderSubtractive(std::int32_t index);
void objectSetRenderBlended(std::int32_t index);
// Replaces the object's name with a lower-cased copy of text.
void objectSetName(std::int32_t index, const char* text);

// Gives every leaf sector of the world the box of the planes above it.
void worldSectorBoxes(SceneWorld* world);

// The argument text that object set-up code reads while an object is spawned
// from a text; the spawner clears it.
void levelSetSpawnArgs(const char* args);
extern const char* levelSpawnArgs;
