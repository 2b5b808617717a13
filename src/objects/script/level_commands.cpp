/*
 * Binds the keywords of the level scripts to handlers that fill the level list, the level paths
 * and the AI tables. A handler checks its arguments before it changes anything, returning 0 when
 * they do not fit and 1 when the line was dealt with. For AI blocks the begin line puts the index
 * of a new record into the state word, and the lines after it use that index to find the record.
 * levelCommandsRegister has to run before a script that uses these keywords.
 */
#include "objects/script/level_commands.h"

#include <cstdlib>
#include <cstring>

#include "kit/state/front_end_state.h"
#include "objects/script/ai_network.h"
#include "objects/script/level_scripts.h"
#include "objects/script/object_defs.h"
#include "objects/script/script_tables.h"

namespace {

// Keeps a copy of the line's next argument in *path.
void replacePath(char*& path, ScriptLine* line)
{
    // The old path is freed, so the field must hold null or a heap string; the copy belongs to the
    // field from then on.
    std::free(path);
    path = scriptStringCopy(scriptArgNext(line));
}

std::int32_t totallevelsCmdExe(ScriptLine* line, std::int32_t*)
{
    if (scriptArgsLeft(line) != 1)
        return 0;
    // A count out of range is reported by the reset.
    levelListReset(scriptArgInt(line));
    return 1;
}

std::int32_t path2_lvlCmdExe(ScriptLine* line, std::int32_t*)
{
    if (scriptArgsLeft(line) != 2)
        return 0;
    // Read in two statements because C++ does not fix the order in which call arguments are
    // evaluated; inside the call, name and path could be swapped.
    const char* name = scriptArgNext(line);
    const char* path = scriptArgNext(line);
    // levelListAdd reports a full list itself.
    levelListAdd(name, path);
    return 1;
}

std::int32_t path2_obdCmdExe(ScriptLine* line, std::int32_t*)
{
    if (scriptArgsLeft(line) != 1)
        return 0;
    objDefLoadTable(scriptArgNext(line));
    return 1;
}

std::int32_t path2_bspCmdExe(ScriptLine* line, std::int32_t*)
{
    if (scriptArgsLeft(line) != 1)
        return 0;
    replacePath(levelPaths.world, line);
    return 1;
}

std::int32_t path2_tomCmdExe(ScriptLine* line, std::int32_t*)
{
    if (scriptArgsLeft(line) != 1)
        return 0;
    replacePath(levelPaths.layout, line);
    // The alternative layout is the file whose name starts with "w".
    if (alternateLayout == 1 && levelPaths.layout) {
        // The first letter of the file name is overwritten, not preceded by a new one:
        // "a/level.txt" becomes "a/wevel.txt". The length stays the same, so the copy can be
        // edited in place.
        char* slash = std::strrchr(levelPaths.layout, '/');
        // Without a slash, or with nothing after it, there is no letter to replace; writing there
        // would destroy the terminator. The path is then kept as it is and reported.
        if (slash && slash[1])
            slash[1] = 'w';
        else
            scriptReport("layout path \"%.128s\" has no file name after a \"/\"", levelPaths.layout);
    }
    return 1;
}

// The member pointer is a template argument, so each path field gets its own plain function that
// fits the command table.
template <char* LevelPaths::*Field>
std::int32_t levelPathCmdExe(ScriptLine* line, std::int32_t*)
{
    if (scriptArgsLeft(line) != 1)
        return 0;
    replacePath(levelPaths.*Field, line);
    return 1;
}

// The AI network.

std::int32_t begin_ai_objectCmdExe(ScriptLine* line, std::int32_t* state)
{
    if (scriptArgsLeft(line) != 1)
        return 0;
    // aiNodeNext takes over this copy even when no node is left, so it must not be freed here.
    char* name = nullptr;
    scriptArgStringCopy(line, &name);
    *state = aiNodeNext(name);
    // The line still counts as handled, but the state is now -1, which makes the block's position,
    // rotation, scale, flag and radius lines return 0.
    if (*state < 0)
        scriptReport("more AI nodes than the file was counted for");
    return 1;
}

// Converts the file's axes to the game's by swapping the second and third values and, except for a
// scale, negating the one that ends up last. A position of 1 2 3 is stored as (1, 3, -2), a scale
// of 1 2 3 as (1, 3, 2), since a size has no direction to turn round.
template <void (*Setter)(std::int32_t, float, float, float), bool Scale>
std::int32_t aiVectorCmdExe(ScriptLine* line, std::int32_t* state)
{
    if (*state < 0 || !aiNodeGet(*state) || scriptArgsLeft(line) != 3)
        return 0;
    // Separate statements keep the reading order of the three values fixed.
    const float a = scriptArgFloat(line);
    const float b = scriptArgFloat(line);
    const float c = scriptArgFloat(line);
    if (Scale)
        Setter(*state, a, c, b);
    else
        Setter(*state, a, c, -b);
    return 1;
}

std::int32_t begin_ai_connectorCmdExe(ScriptLine* line, std::int32_t* state)
{
    if (scriptArgsLeft(line) != 1)
        return 0;
    // The argument is consumed but not kept; the block's later lines reach the connector by its
    // index.
    scriptArgNext(line);
    *state = aiConnectorNext();
    if (*state < 0)
        scriptReport("more AI connectors than the file was counted for");
    return 1;
}

// Serves both ends of a connector; the setter takes over the copied name, also when it cannot
// store it.
template <void (*Setter)(std::int32_t, char*)>
std::int32_t aiVertexCmdExe(ScriptLine* line, std::int32_t* state)
{
    if (*state < 0 || !aiConnectorGet(*state) || scriptArgsLeft(line) != 1)
        return 0;
    char* name = nullptr;
    scriptArgStringCopy(line, &name);
    Setter(*state, name);
    return 1;
}

// Sets bits by number, counted from 1: the arguments 1 and 3 set bits 0 and 2, the value 5. Bits
// are only added, so several lines for one node accumulate.
std::int32_t set_node_flagCmdExe(ScriptLine* line, std::int32_t* state)
{
    AiNode* node = aiNodeGet(*state);
    if (!node || scriptArgsLeft(line) < 1)
        return 0;
    std::int32_t rejected = 0;
    while (scriptArgsLeft(line) > 0) {
        const std::int32_t n = scriptArgInt(line);
        // The range also keeps the shift below 32, beyond which its result is undefined. Numbers
        // outside it are skipped and reported once per line, while the valid ones still take
        // effect.
        if (n >= 1 && n <= 32)
            node->flags |= 1u << (n - 1);
        else
            ++rejected;
    }
    if (rejected)
        scriptReport("set_node_flag: flags are numbered 1 to 32");
    return 1;
}

std::int32_t set_node_radiusCmdExe(ScriptLine* line, std::int32_t* state)
{
    AiNode* node = aiNodeGet(*state);
    if (!node || scriptArgsLeft(line) < 1)
        return 0;
    // The file gives the radius in tenths: 25 is stored as 2.5.
    node->radius = scriptArgFloat(line) * 0.1f;
    return 1;
}

}  // namespace

void levelCommandsRegister()
{
    // path2_tom: and path2M_tom: share one handler, so the one that runs last decides the layout
    // path; the E and H forms are accepted without effect. The template entries pick their target
    // field or setter here, so a new path keyword of that kind needs only a field and a row.
    static const ScriptCommandEntry entries[] = {
        {"totallevels:", nullptr, totallevelsCmdExe, "totallevelsCmdExe"},
        {"path2_lvl:", nullptr, path2_lvlCmdExe, "path2_lvlCmdExe"},
        {"path2_obd:", nullptr, path2_obdCmdExe, "path2_obdCmdExe"},
        {"define_obj:", nullptr, define_objCmdExe, "define_objCmdExe"},
        {"path2_snd_obd:", nullptr, scriptReadOnlyCmdExe<1, true, false>, "path2_snd_obdCmdExe"},
        {"path2_music:", nullptr, scriptReadOnlyCmdExe<1, true, false>, "path2_musicCmdExe"},
        {"path2_scn:", nullptr, scriptReadOnlyCmdExe<0, false, false>, "path2_scnCmdExe"},
        {"path2_bsp:", nullptr, path2_bspCmdExe, "path2_bspCmdExe"},
        {"path2_tom:", nullptr, path2_tomCmdExe, "path2_tomCmdExe"},
        {"path2M_tom:", nullptr, path2_tomCmdExe, "path2M_tomCmdExe"},
        {"path2E_tom:", nullptr, scriptNoEffectCmdExe, "path2E_tomCmdExe"},
        {"path2H_tom:", nullptr, scriptNoEffectCmdExe, "path2H_tomCmdExe"},
        {"path2_cms1:", nullptr, levelPathCmdExe<&LevelPaths::cms1>, "path2_cms1CmdExe"},
        {"path2_cms2:", nullptr, levelPathCmdExe<&LevelPaths::cms2>, "path2_cms2CmdExe"},
        {"path2_cms:", nullptr, levelPathCmdExe<&LevelPaths::cms>, "path2_cmsCmdExe"},
        {"path2_act:", nullptr, levelPathCmdExe<&LevelPaths::act>, "path2_actCmdExe"},
        {"path2_dat:", nullptr, levelPathCmdExe<&LevelPaths::dat>, "path2_datCmdExe"},
        {"begin_ai_object:", nullptr, begin_ai_objectCmdExe, "begin_ai_objectCmdExe"},
        {"pos_ai_obj:", nullptr, aiVectorCmdExe<aiNodeSetPosition, false>, "pos_ai_objCmdExe"},
        {"rot_ai_obj:", nullptr, aiVectorCmdExe<aiNodeSetRotation, false>, "rot_ai_objCmdExe"},
        {"scale_ai_obj:", nullptr, aiVectorCmdExe<aiNodeSetScale, true>, "scale_ai_objCmdExe"},
        {"end_ai_object:", nullptr, scriptEndBlockCmdExe, "end_ai_objectCmdExe"},
        {"end_ai_connector:", nullptr, scriptEndBlockCmdExe, "end_ai_connectorCmdExe"},
        {"begin_ai_connector:", nullptr, begin_ai_connectorCmdExe, "begin_ai_connectorCmdExe"},
        {"ai_vertex_1:", nullptr, aiVertexCmdExe<aiConnectorSetFirst>, "ai_vertex_1CmdExe"},
        {"ai_vertex_2:", nullptr, aiVertexCmdExe<aiConnectorSetSecond>, "ai_vertex_2CmdExe"},
        {"begin_ai_obj_props:", nullptr, scriptNoEffectCmdExe, "begin_ai_obj_propsCmdExe"},
        {"end_ai_obj_props:", nullptr, scriptNoEffectCmdExe, "end_ai_obj_propsCmdExe"},
        {"no_ai_obj_props:", nullptr, scriptNoEffectCmdExe, "no_ai_obj_propsCmdExe"},
        {"begin_ai_con_props:", nullptr, scriptNoEffectCmdExe, "begin_ai_con_propsCmdExe"},
        {"end_ai_con_props:", nullptr, scriptNoEffectCmdExe, "end_ai_con_propsCmdExe"},
        {"no_ai_con_props:", nullptr, scriptNoEffectCmdExe, "no_ai_con_propsCmdExe"},
        {"set_node_flag:", nullptr, set_node_flagCmdExe, "set_node_flagCmdExe"},
        {"set_node_radius:", nullptr, set_node_radiusCmdExe, "set_node_radiusCmdExe"},
    };
    scriptRegisterCommands(entries);
    levelObjectCommandsRegister();
}
