// Loading and finding object definitions: one ObjDef per "define_obj:" line
// of the definition file the game script names, sorted by name and found by
// binary search. A definition's model is loaded on first use. The record
// and the table are in objects/objdef.h, which the pool reads.
#pragma once

#include <cstdint>

#include "objects/objdef.h"
#include "objects/script/script_reader.h"

// Loads a definition file, replacing the table (the old one's models go with
// it). 1, or 0 when the file holds no definition, another definition file is
// being loaded, or live objects still use the table.
std::int32_t objDefLoadTable(const char* path);
// Makes the definition usable (its model loaded, its phase-0 set-up run);
// the given index, or -1 when no model can be had.
std::int32_t objDefLoadModel(std::int32_t index);
// The index of the definition of that name (any case) made usable (its model
// loaded); -1 when unknown or its model cannot be had.
std::int32_t objDefFindResolved(const char* name);
// For an alias, the definition it names (-1 unknown); -1 for other kinds.
std::int32_t objDefAliasStep(std::int32_t index);
// The end of the alias chain from index (bounded: a chain that loops ends).
std::int32_t objDefResolveAlias(std::int32_t index);
// 1 when the model is loaded or the kind needs none (4, 5).
std::int32_t objDefUsable(std::int32_t index);
// The kind of a usable definition, else -1.
std::int32_t objDefUsableKind(std::int32_t index);
// The animation table at the end of the alias chain.
ObjAnimTable* objDefAnimTable(std::int32_t index);
// Frees the whole table (models too).
void objDefFreeTable();

// "define_obj:" (only while a definition file loads).
std::int32_t define_objCmdExe(ScriptLine* line, std::int32_t* state);
