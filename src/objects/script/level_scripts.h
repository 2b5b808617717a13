// The game script and the level files: the level list (name and file of
// each level, from "path2_lvl:"), the current level's paths (from
// "path2_bsp:", "path2_tom:" and the others), start-up and shutdown of the
// game script, and the loading of one level's file and world.
#pragma once

#include <cstdint>

struct LevelListEntry {
    char* name;  // lower-case
    char* path;
};

struct LevelList {
    LevelListEntry* entries;
    std::int32_t count;
    std::int32_t next;  // the entry "path2_lvl:" fills next; -1 none
};
extern LevelList levelList;

// More levels than this is a broken game script, not a bigger game.
constexpr std::int32_t levelListLimit = 1024;

struct LevelPaths {
    std::int32_t current;  // the level list index, -1 none
    char* world;    // "path2_bsp:"
    char* layout;   // "path2_tom:": the level object file
    char* cms1;     // "path2_cms1:"
    char* cms2;     // "path2_cms2:"
    char* cms;      // "path2_cms:"
    char* act;      // "path2_act:"
    char* dat;      // "path2_dat:"
};
extern LevelPaths levelPaths;

// World paths are copied into a buffer of this size when loaded.
constexpr std::int32_t levelWorldPathSize = 256;

// Frees the list and makes count empty entries; 0 for a negative count or
// one above levelListLimit.
std::int32_t levelListReset(std::int32_t count);
// The index used, or 0 (nothing stored) when the list is full.
std::int32_t levelListAdd(const char* name, const char* path);
void levelListFree();
void levelPathsFree();

// Runs the level file of list entry index, which sets the level's paths;
// 1, or 0 when there is no such entry or it has no file.
std::int32_t levelLoadByIndex(std::int32_t index);
// Loads the world of the current level's paths and runs the post-load step.
void levelLoadWorld();

// Builds the keyword tables, clears every script table, runs the game
// script and then empties the setup-as table. 1.
std::int32_t scriptGameStart(const char* path);
// Frees the definitions, the level list, the level paths and the tables.
void scriptGameShutdown();
// What a level's scripts made: AI tables, level paths, acts, animation
// sequences, the dialog table and the camera action list.
void levelScriptUnload();

// The calls the game loop makes.
// Runs the game script "scripts/game.gam" (scriptGameStart); 1.
std::int32_t gameScriptLoad(const char* path);
// scriptGameShutdown.
void gameScriptRelease();
// levelLoadByIndex: 0 when the level list has no such entry, else 1.
std::int32_t levelFileLoad(std::int32_t index);
// levelLoadWorld: the world of the loaded level file.
void levelObjectsBuild();
