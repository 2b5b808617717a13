// The object-definition table: one ObjDef per "define_obj:" line of the
// definition file the game script names, sorted by name and found by binary
// search. A definition's model is loaded on first use.
#pragma once

#include <cstdint>

#include "app/engine_util.h"
#include "engine/core/vector.h"
#include "objects/script/script_tables.h"

struct Animation;
struct Clump;
struct SoundMessage;

// Kinds, from the second word of "define_obj:".
constexpr std::int32_t objDefKindNone = -1;
constexpr std::int32_t objDefKindDff = 0;
constexpr std::int32_t objDefKindAnim = 1;
constexpr std::int32_t objDefKindLodAnim = 2;
constexpr std::int32_t objDefKindSequence = 3;  // the loader knows it; no kind word makes it
constexpr std::int32_t objDefKindSparts = 4;
constexpr std::int32_t objDefKindCode = 5;
constexpr std::int32_t objDefKindBasic = 6;
constexpr std::int32_t objDefKindAlias = 998;
constexpr std::int32_t objDefKindSpart = 999;
constexpr std::int32_t objDefKindLight = 1000;

// Flag bits: load the "p" variant of the model file instead of the "f" one;
// also load the "c" variant as the second (collision) model.
constexpr std::uint32_t objDefFlagPVariant = 1;
constexpr std::uint32_t objDefFlagCVariant = 2;

// Indices are 16-bit in the records that keep them.
constexpr std::int32_t objDefLimit = 32767;

constexpr std::int32_t objDefAnimSlots = 220;
// An entry word with this bit does not own its animation.
constexpr std::uint32_t objDefAnimShared = 0x20;

struct ObjDefAnimTable {
    std::int32_t count;
    std::uint32_t entries[objDefAnimSlots];
    Animation* animations[objDefAnimSlots];
};

struct ObjDef {
    char* name;  // owned, lower-case
    std::int32_t kind;
    char* path;  // the model file; for an alias the lower-case name it stands for
    Clump* model;
    Clump* secondModel;
    // A numbered model sequence (kind 3): the models, model 0 being `model`.
    Clump* models[modelSequenceLimit];
    std::int32_t modelCount;
    ObjDefAnimTable* animTable;  // kinds 1, 2 and 3, made on first use
    ScriptSetupRoutine setup;
    BoundingBox box;  // of the model, upper corner then lower corner
    std::uint32_t flags;
    SoundMessage* soundMessages;
};

struct ObjDefTable {
    ObjDef* defs;
    std::int32_t count;
};
extern ObjDefTable objDefTable;

// Loads a definition file, replacing the table (models of the old one are
// freed with it). 1, or 0 when the file holds no definition or another
// definition file is being loaded.
std::int32_t objDefLoadTable(const char* path);
// The index of the name (any case), or -1.
std::int32_t objDefFindByName(const char* name);
// objDefFindByName, then objDefLoadModel.
std::int32_t objDefFindResolved(const char* name);
// Makes the definition usable (its model loaded, its phase-0 set-up run);
// the given index, or -1 when no model can be had.
std::int32_t objDefLoadModel(std::int32_t index);
// For an alias, the definition it names (-1 unknown); -1 for other kinds.
std::int32_t objDefAliasStep(std::int32_t index);
// The end of the alias chain from index (index itself when it is not an
// alias or its target is unknown); a chain that loops ends where it would
// repeat. -1 for an index outside the table.
std::int32_t objDefResolve(std::int32_t index);
// The record, or null outside the table.
ObjDef* objDefGet(std::int32_t index);
// 1 when the model is loaded or the kind needs none (4, 5).
std::int32_t objDefUsable(std::int32_t index);
// The kind of a usable definition, else -1.
std::int32_t objDefUsableKind(std::int32_t index);
// The animation table at the end of the alias chain.
ObjDefAnimTable* objDefAnimTable(std::int32_t index);
// Destroys every definition's models and owned animations and clears the
// pointers, so a second call, or a reclaim that looks afterwards, finds none.
void objDefFreeModels();
// Frees the whole table (models too).
void objDefFreeTable();

// "define_obj:" (only while a definition file loads).
std::int32_t define_objCmdExe(ScriptLine* line, std::int32_t* state);
