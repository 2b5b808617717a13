// Object definitions: one record per "define_obj:" line of the definition
// file, found by name when a level spawns its objects. The script reader
// fills the table; the object pool reads a definition's kind, models, box,
// set-up routine and animation table when it builds an object.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"
#include "kit/state/gen_object.h"

struct Animation;
struct Clump;
struct SoundMessage;

// Set-up routine of a definition: phase 0 on first use of the definition, 1
// at the start of an object's user properties, 2 at its "end_obj:"; the index
// is the definition's (phase 0) or the object's pool index.
using ObjSetupRoutine = std::int32_t (*)(std::int32_t phase, std::int32_t index);

// The animation table of an animated definition.
constexpr std::int32_t objAnimTableEntries = 220;
constexpr std::uint32_t objAnimPlayOnce = 0x01;  // play once and hold the last frame
constexpr std::uint32_t objAnimPrepare = 0x02;
constexpr std::uint32_t objAnimShared = 0x20;    // not owned: never destroyed with the table
struct ObjAnimTable {
    std::int32_t count;
    std::uint32_t flags[objAnimTableEntries];
    Animation* animations[objAnimTableEntries];  // null: no animation at that index
};

// Definition flags.
constexpr std::uint32_t objDefLoadVariantP = 0x01;  // the model file ending in p instead of f
constexpr std::uint32_t objDefLoadVariantC = 0x02;  // also the one ending in c, as the second model

constexpr std::int32_t objDefModelLimit = 10;

struct ObjDef {
    char* name;  // owned, lower-cased
    std::int32_t kind;  // -1 until set
    char* path;  // the model file; an alias's target name
    Clump* model;  // null until first used
    Clump* secondModel;  // collision-only companion
    Clump* partModel;  // kind 3: the part clump
    std::int32_t partCount;
    ObjAnimTable* animTable;  // kinds 1, 2 and 3, made on first use
    ObjSetupRoutine setup;
    BoundingBox box;  // upper corner, then lower corner
    std::uint32_t flags;
    SoundMessage* soundMessages;  // head of the definition's sound-message list
    // A numbered model sequence: its models and their count.
    Clump* models[objDefModelLimit];
    std::int32_t modelCount;
};

// Definitions can be looked up by 16-bit index only.
constexpr std::int32_t objDefTableLimit = 32767;

extern ObjDef* objDefTable;
extern std::int32_t objDefCount;

// The definition of a valid index, else null.
inline ObjDef* objDefGet(std::int32_t index)
{
    return index >= 0 && index < objDefCount && objDefTable ? &objDefTable[index] : nullptr;
}

// The index of the definition of that name (any case), or -1.
std::int32_t objDefFindByName(const char* name);
// Destroys the definition's owned animations and frees its table.
void objDefReleaseAnimTable(ObjDef* definition);
// Destroys every definition's models (the part model too) and its owned
// animations, and clears the pointers; for one definition, or for all.
void objDefReleaseModels(ObjDef* def);
void objDefFreeModels();
