/*
 * Keeps the list of levels and the paths of the current one, runs the script files and loads the
 * level's world. levelListReset makes the slots that levelListAdd fills, and levelLoadByIndex runs
 * the file of one slot. levelLoadWorld then loads the world named in levelPaths, so that path must
 * be set before it is called. scriptGameStart and scriptGameShutdown bracket all this, while
 * levelScriptUnload drops only what belongs to one level.
 */
#include "objects/script/level_scripts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "objects/script/camera_objects.h"
#include "kit/loop/call_trace.h"
#include "kit/engine/engine_util.h"
#include "kit/engine/texture_path.h"
#include "engine/core/string_funcs.h"
#include "engine/world/world.h"
#include "objects/level.h"
#include "objects/script/ai_network.h"
#include "objects/script/object_commands.h"
#include "objects/script/object_defs.h"
#include "objects/script/script_tables.h"

// A next of -1 means there is no free slot, which is so both before levelListReset and once the
// list is full.
LevelList levelList{nullptr, 0, -1};
LevelPaths levelPaths{-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

namespace {

void freePath(char*& path)
{
    std::free(path);
    path = nullptr;
}

}  // namespace

std::int32_t levelListReset(std::int32_t count)
{
    // Checked before the old list is freed, so a bad count leaves that list in place.
    if (count < 0 || count > levelListLimit) {
        scriptReport("level count %d outside 0 to %d", count, levelListLimit);
        return 0;
    }
    levelListFree();
    if (count == 0)
        return 1;
    levelList.entries =
        static_cast<LevelListEntry*>(std::calloc(static_cast<std::size_t>(count), sizeof(LevelListEntry)));
    if (!levelList.entries)
        return 0;
    levelList.count = count;
    levelList.next = 0;
    return 1;
}

std::int32_t levelListAdd(const char* name, const char* path)
{
    if (levelList.next < 0 || levelList.next >= levelList.count || !levelList.entries) {
        scriptReport("level list full: \"%.64s\" not added", name ? name : "");
        return 0;
    }
    const std::int32_t index = levelList.next;
    LevelListEntry* entry = &levelList.entries[index];
    entry->name = scriptStringCopy(name ? name : "");
    stringToLower(entry->name);
    entry->path = scriptStringCopy(path ? path : "");
    // With a count of 2, the adds use slots 0 and 1, next goes from 0 to 1 to -1, and a third add
    // is reported.
    levelList.next = index + 1 < levelList.count ? index + 1 : -1;
    return index;
}

void levelListFree()
{
    for (std::int32_t i = 0; i < levelList.count && levelList.entries; ++i) {
        std::free(levelList.entries[i].name);
        std::free(levelList.entries[i].path);
    }
    std::free(levelList.entries);
    levelList = LevelList{nullptr, 0, -1};
}

// Leaves levelPaths.current alone, so callers that end the level's use set it to -1 themselves.
// The pointers are nulled, which makes a repeated call harmless.
void levelPathsFree()
{
    freePath(levelPaths.world);
    freePath(levelPaths.layout);
    freePath(levelPaths.cms1);
    freePath(levelPaths.cms2);
    freePath(levelPaths.cms);
    freePath(levelPaths.act);
    freePath(levelPaths.dat);
}

std::int32_t levelLoadByIndex(std::int32_t index)
{
    if (index < 0 || index >= levelList.count || !levelList.entries || !levelList.entries[index].path ||
        !levelList.entries[index].path[0])
        return 0;
    // Freed before the file runs, so a path that the new level does not set cannot linger from the
    // last one.
    levelPathsFree();
    // The file may replace the list that holds its name.
    char* path = scriptStringCopy(levelList.entries[index].path);
    scriptRunFile(path);
    std::free(path);
    levelPaths.current = index;
    return 1;
}

void levelLoadWorld()
{
    if (!levelPaths.world)
        return;
    char path[levelWorldPathSize];
    const std::size_t length = std::strlen(levelPaths.world);
    if (length == 0 || length >= sizeof path) {
        scriptReport("world path of %zu characters not loaded", length);
        return;
    }
    std::memcpy(path, levelPaths.world, length + 1);
    setTexturePath(path, "textures");
    // A name ending in 0 before a four-character extension is loaded afresh
    // every time; any other reuses the world kept from the last load.
    bool loaded = true;
    // For "city0.bsp" the length is 9 and path[4] is the '0'. The length test keeps the index from
    // going negative.
    if (length >= 5 && path[length - 5] == '0') {
        SceneWorld* world = worldLoadBsp(path);
        loaded = world != nullptr;
        if (world) {
            // The old world is destroyed only after the new one has loaded, so a failed load
            // leaves the kept world in use.
            if (cachedWorld && cachedWorld != world)
                worldDestroy(cachedWorld);
            cachedWorld = world;
        }
    } else if (!cachedWorld) {
        cachedWorld = worldLoadBsp(path);
        loaded = cachedWorld != nullptr;
    }
    if (!loaded)
        scriptReport("level world \"%.128s\" cannot be loaded", path);
    // Must follow the branch above, since these pointers may still refer to the world it has just
    // destroyed.
    levelWorld = cachedWorld;
    levelWorld2 = cachedWorld;
    // The level's own world answers the collision queries (ground, walls).
    collisionWorld = cachedWorld;
    levelComputeWorldCentre();
}

std::int32_t scriptGameStart(const char* path)
{
    // The command tables have to exist before the script runs, and the old definitions, AI network
    // and level list are emptied first because the script may fill them again.
    scriptInitCommandTables();
    objDefFreeTable();
    aiNetworkReset();
    levelListFree();
    levelPathsFree();
    levelPaths.current = -1;
    scriptRunFile(path);
    scriptResetSetupAsTable();
    return 1;
}

void scriptGameShutdown()
{
    objDefFreeTable();
    levelListFree();
    levelPathsFree();
    levelPaths.current = -1;
    scriptFreeCommandTables();
}

// The level list, the object definitions and the kept world stay, so another level can be loaded
// by index afterwards.
void levelScriptUnload()
{
    aiConnectorsFree();
    aiNodesFree();
    levelPathsFree();
    objectScriptRecordsFree();
    actionListFree();
}

std::int32_t gameScriptLoad(const char* path)
{
    callTrace("gameScriptLoad");
    return scriptGameStart(path);
}

void gameScriptRelease()
{
    scriptGameShutdown();
}

std::int32_t levelFileLoad(std::int32_t index)
{
    callTrace("levelFileLoad", index);
    return levelLoadByIndex(index);
}

void levelObjectsBuild()
{
    levelLoadWorld();
}
