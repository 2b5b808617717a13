/*
 * Keeps script keywords and set-up names in two search trees and runs tokenised lines through
 * them. Registration and lookup share one descent that returns the link where a key hangs or would
 * hang, so a new record is attached by writing through that link. Dispatch picks the handler by a
 * line's first token; the set-up handler then searches the second tree by name and leaves the
 * routine's result in the continue flag. scriptInitCommandTables has to run before keywords are
 * registered, because registration refuses while a table's ready flag is down.
 */
#include "objects/script/script_tables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/stream.h"
#include "objects/script/level_commands.h"
#include "objects/script/object_commands.h"
#include "objects/script/object_setup.h"

ScriptCommandTable scriptCommandTable;
SetupAsTable scriptSetupAsTable;
std::int32_t scriptContinueFlag = 1;

namespace {

constexpr std::int32_t poolItemsPerBlock = 25;
constexpr std::int32_t poolBlocksAtStart = 1;

// These flags guard both registering and freeing, so freeing before the first init, or twice in a
// row, never reaches a pool that is not set up.
bool commandTableReady;
bool setupAsTableReady;

// Plain byte order of the lower-cased keys.
int compareKeys(const char* a, const char* b)
{
    return std::strcmp(a, b);
}

ScriptCmd** findCommandLink(const char* key)
{
    // Starting from the address of the root makes an empty tree an ordinary case: the result then
    // points at the null root, and storing a record there inserts it.
    ScriptCmd** link = &scriptCommandTable.root;
    while (*link) {
        const int order = compareKeys(key, (*link)->keyword);
        if (order == 0)
            break;
        link = order < 0 ? &(*link)->left : &(*link)->right;
    }
    return link;
}

SetupAsEntry** findSetupAsLink(const char* key)
{
    SetupAsEntry** link = &scriptSetupAsTable.root;
    while (*link) {
        const int order = compareKeys(key, (*link)->name);
        if (order == 0)
            break;
        link = order < 0 ? &(*link)->left : &(*link)->right;
    }
    return link;
}

// In-order walk without recursion: the trees follow registration order and
// may be as deep as they are long.
template <typename Record, typename Callback>
std::int32_t walk(Record* root, Callback callback, void* data)
{
    Record* stack[512];
    std::int32_t top = 0;
    Record* node = root;
    while (node || top > 0) {
        while (node) {
            // The stack holds only nodes whose left side is still being visited. Keys registered
            // in ascending order need one slot at a time, while keys in descending order need one
            // per node, and a 513th pending node ends the walk with 0.
            if (top == static_cast<std::int32_t>(sizeof stack / sizeof stack[0]))
                return 0;
            stack[top++] = node;
            node = node->left;
        }
        node = stack[--top];
        if (!callback(node, data))
            return 0;
        // The right link is read after the callback has run, so a callback may change a record's
        // contents but must leave the record and its links in place.
        node = node->right;
    }
    return 1;
}

std::int32_t freeKeyword(ScriptCmd* record, void*)
{
    // Only the key text is a heap block of its own; the record belongs to the pool and goes with
    // it.
    std::free(record->keyword);
    record->keyword = nullptr;
    return 1;
}

std::int32_t freeName(SetupAsEntry* record, void*)
{
    std::free(record->name);
    record->name = nullptr;
    return 1;
}

void initSetupAsTable()
{
    scriptSetupAsTable.root = nullptr;
    scriptSetupAsTable.count = 0;
    blockPoolInit(&scriptSetupAsTable.pool, sizeof(SetupAsEntry), poolItemsPerBlock, poolBlocksAtStart);
    setupAsTableReady = true;
}

void freeSetupAsTable()
{
    if (!setupAsTableReady)
        return;
    // The keys have to be freed before the pool, since the walk reaches them through records that
    // live in it.
    walk(scriptSetupAsTable.root, freeName, nullptr);
    blockPoolDestroy(&scriptSetupAsTable.pool);
    scriptSetupAsTable.root = nullptr;
    scriptSetupAsTable.count = 0;
    setupAsTableReady = false;
}

void freeCommandTable()
{
    if (!commandTableReady)
        return;
    walk(scriptCommandTable.root, freeKeyword, nullptr);
    blockPoolDestroy(&scriptCommandTable.pool);
    scriptCommandTable.root = nullptr;
    scriptCommandTable.count = 0;
    commandTableReady = false;
}

std::int32_t writeUsage(Stream* out, const char* text)
{
    char line[128];
    // Text beyond 127 characters is cut. A null stream writes nothing, and the result is 1 in
    // either case.
    std::snprintf(line, sizeof line, "%s", text);
    if (out)
        streamWriteBytes(out, line, std::strlen(line));
    return 1;
}

}  // namespace

std::int32_t scriptRegisterCommand(const char* keyword, ScriptHelpRoutine help, ScriptExecHandler exec,
                                   const char* handlerName)
{
    if (!keyword || !commandTableReady)
        return 0;
    char* key = scriptStringCopy(keyword);
    if (!key)
        return 0;
    // The order is plain byte order, so the key must be lower-cased before the search or "Echo:"
    // and "echo:" would become two records.
    scriptLowerCase(key);
    ScriptCmd** link = findCommandLink(key);
    // A filled link means the keyword is taken. The copy is not yet owned by a record here, so
    // this return and the next must free it.
    if (*link) {
        std::free(key);
        return 0;
    }
    auto* record = static_cast<ScriptCmd*>(blockPoolAlloc(&scriptCommandTable.pool));
    if (!record) {
        std::free(key);
        return 0;
    }
    record->keyword = key;
    // help is never left null, so it can be called without a test; exec may be null, and
    // scriptDispatchLine checks for that.
    record->help = help ? help : returnTrue;
    record->exec = exec;
    if (handlerName)
        std::snprintf(record->handlerName, sizeof record->handlerName, "%s", handlerName);
    *link = record;
    ++scriptCommandTable.count;
    return 1;
}

std::int32_t scriptRegisterSetupAs(const char* name, ScriptSetupRoutine routine)
{
    if (!name || !setupAsTableReady)
        return 0;
    char* key = scriptStringCopy(name);
    if (!key)
        return 0;
    scriptLowerCase(key);
    SetupAsEntry** link = findSetupAsLink(key);
    if (*link) {
        std::free(key);
        return 0;
    }
    auto* record = static_cast<SetupAsEntry*>(blockPoolAlloc(&scriptSetupAsTable.pool));
    if (!record) {
        std::free(key);
        return 0;
    }
    record->name = key;
    record->routine = routine;
    *link = record;
    ++scriptSetupAsTable.count;
    return 1;
}

ScriptCmd* scriptFindCommand(char* keyword)
{
    if (!keyword)
        return nullptr;
    scriptLowerCase(keyword);
    return *findCommandLink(keyword);
}

SetupAsEntry* scriptFindSetupAs(char* name)
{
    if (!name)
        return nullptr;
    scriptLowerCase(name);
    return *findSetupAsLink(name);
}

std::int32_t scriptWalkCommands(ScriptCmdCallback callback, void* data)
{
    return walk(scriptCommandTable.root, callback, data);
}

std::int32_t scriptWalkSetupAs(SetupAsCallback callback, void* data)
{
    return walk(scriptSetupAsTable.root, callback, data);
}

std::int32_t scriptDispatchLine(ScriptLine* line, std::int32_t* state)
{
    // Reset before the early returns, so that a 0 left by an earlier line does not outlive an
    // empty or unknown one.
    scriptContinueFlag = 1;
    if (!line || line->tokenCount < 1 || !line->tokens[0].text)
        return 1;
    ScriptCmd* command = scriptFindCommand(line->tokens[0].text);
    if (!command) {
        scriptReport("unknown keyword \"%.64s\"", line->tokens[0].text);
        return 1;
    }
    // The rewind discards any earlier reading of the line, and the step that follows passes the
    // keyword itself.
    scriptLineRewind(line);
    scriptArgNext(line);
    // A handler's 0 is only reported, and the dispatch still returns 1. A keyword without a
    // handler is accepted silently.
    if (command->exec && command->exec(line, state) == 0)
        scriptReport("\"%s\" ignored: wrong arguments, or outside its block", command->keyword);
    return 1;
}

std::int32_t scriptCallSetupAs(std::int32_t phase, std::int32_t objectIndex, const char* name)
{
    char key[256];
    if (!name)
        return 1;
    // The lookup lower-cases its argument in place, so a const name needs a writable copy; it is
    // cut at 255 characters.
    std::snprintf(key, sizeof key, "%s", name);
    SetupAsEntry* entry = scriptFindSetupAs(key);
    if (!entry || !entry->routine)
        return 1;
    return entry->routine(phase, objectIndex);
}

std::int32_t setupAsCmdExe(ScriptLine* line, std::int32_t* state)
{
    // The state word is the open object's index, and a negative value means that no block is open.
    if (*state < 0 || scriptArgsLeft(line) != 1)
        return 0;
    scriptContinueFlag = scriptCallSetupAs(1, *state, scriptArgNext(line));
    return 1;
}

std::int32_t scriptInitCommandTables()
{
    freeCommandTable();
    freeSetupAsTable();
    scriptCommandTable.root = nullptr;
    scriptCommandTable.count = 0;
    blockPoolInit(&scriptCommandTable.pool, sizeof(ScriptCmd), poolItemsPerBlock, poolBlocksAtStart);
    // The flag must be up before the three register calls below, or each of their keywords would
    // be refused.
    commandTableReady = true;
    levelCommandsRegister();
    objectCommandsRegister();
    objectPropertiesRegister();
    initSetupAsTable();
    engineSetupNamesRegister();
    // Only the result of this last registration is returned; those of the earlier calls are not
    // looked at.
    return gameSetupNamesRegister();
}

void scriptResetSetupAsTable()
{
    freeSetupAsTable();
    initSetupAsTable();
}

void scriptFreeCommandTables()
{
    freeCommandTable();
    freeSetupAsTable();
}

std::int32_t returnTrue(Stream*)
{
    return 1;
}

std::int32_t echoHelp(Stream* out)
{
    return writeUsage(out, "echo: s\t// will echo a string using printf()\n");
}

std::int32_t setCamFocusHelp(Stream* out)
{
    return writeUsage(out, "set_cam_focus: i\t//parameter: id of camera.  This will make the camera focus on this "
                           "instance\n");
}

std::int32_t colAddHelp(Stream* out)
{
    return writeUsage(out, "col_add: \t// transparency mode will be set to COL_ADD\n");
}

std::int32_t colSubHelp(Stream* out)
{
    return writeUsage(out, "col_sub: \t// transparency mode will be set to COL_SUB\n");
}

std::int32_t colBlendHelp(Stream* out)
{
    return writeUsage(out, "col_blend: \t// transparency mode will be set to COL_BLEND\n");
}

std::int32_t uniqueIdHelp(Stream* out)
{
    return writeUsage(out, "uniqueID: s\t//parameters: s = and name that is unique to this object/actor/whatever\n");
}

std::int32_t firstAiNodeHelp(Stream* out)
{
    return writeUsage(out, "firstAINode:\ts\t// will asign an ai node to this object, hence placing it on a specific "
                           "path\n");
}
