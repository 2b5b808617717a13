// The two keyword tables that give script lines their meaning: the command
// table maps a keyword ("begin_obj:") to its handler, the setup-as table a
// plain name ("farobj") to an object set-up routine. Both are unbalanced
// binary search trees over lower-cased keys, their records taken from block
// pools. Also the dispatch of one tokenised line and the continue flag.
#pragma once

#include <cstdint>

#include "kit/common/blockpool.h"
#include "objects/script/script_reader.h"

struct Stream;

// A keyword handler: the line (its cursor on the first argument) and the
// caller's state word. 0 means the line was rejected (reported, no effect).
using ScriptExecHandler = std::int32_t (*)(ScriptLine* line, std::int32_t* state);
// Writes the keyword's usage line; 1.
using ScriptHelpRoutine = std::int32_t (*)(Stream* out);
// An object set-up routine: phase 0 on first use of a definition, 1 when an
// object's user properties begin, 2 at its "end_obj:". 0 from phase 1 skips
// the rest of the object's block.
using ScriptSetupRoutine = std::int32_t (*)(std::int32_t phase, std::int32_t objectIndex);

constexpr std::int32_t scriptHandlerNameSize = 32;

struct ScriptCmd {
    ScriptCmd* left;
    ScriptCmd* right;
    char* keyword;  // owned, lower-case, colon included
    ScriptHelpRoutine help;
    ScriptExecHandler exec;
    char handlerName[scriptHandlerNameSize];  // always terminated
};

struct SetupAsEntry {
    SetupAsEntry* left;
    SetupAsEntry* right;
    char* name;  // owned, lower-case
    ScriptSetupRoutine routine;
};

struct ScriptCommandTable {
    ScriptCmd* root;
    std::int32_t count;
    BlockPool pool;
};

struct SetupAsTable {
    SetupAsEntry* root;
    std::int32_t count;
    BlockPool pool;
};

extern ScriptCommandTable scriptCommandTable;
extern SetupAsTable scriptSetupAsTable;

// Set to 1 before every dispatched line; a set-up routine's 0 left here
// makes the runner skip to the object's "end_obj:".
extern std::int32_t scriptContinueFlag;

// 1, or 0 when the pool gives no record or the keyword is already there
// (the first registration stays).
std::int32_t scriptRegisterCommand(const char* keyword, ScriptHelpRoutine help, ScriptExecHandler exec,
                                   const char* handlerName);
std::int32_t scriptRegisterSetupAs(const char* name, ScriptSetupRoutine routine);
// Lower-case the text in place, then look it up; null when absent.
ScriptCmd* scriptFindCommand(char* keyword);
SetupAsEntry* scriptFindSetupAs(char* name);

// In-order walks; stop and return 0 as soon as the callback returns 0.
using ScriptCmdCallback = std::int32_t (*)(ScriptCmd* record, void* data);
using SetupAsCallback = std::int32_t (*)(SetupAsEntry* record, void* data);
std::int32_t scriptWalkCommands(ScriptCmdCallback callback, void* data);
std::int32_t scriptWalkSetupAs(SetupAsCallback callback, void* data);

// One keyword of a registration list.
struct ScriptCommandEntry {
    const char* keyword;
    ScriptHelpRoutine help;  // null: returnTrue
    ScriptExecHandler exec;
    const char* handlerName;
};
// Registers each entry in order; the number registered.
std::int32_t scriptRegisterCommands(const ScriptCommandEntry* entries, std::int32_t count);
template <std::int32_t N>
std::int32_t scriptRegisterCommands(const ScriptCommandEntry (&entries)[N])
{
    return scriptRegisterCommands(entries, N);
}

// Handlers shared by keywords that act alike: no effect at all; the end of a
// block (state -1); and keywords whose arguments are read and not used, with
// their count (exactly or at least) and, for some, an open block.
std::int32_t scriptNoEffectCmdExe(ScriptLine* line, std::int32_t* state);
std::int32_t scriptEndBlockCmdExe(ScriptLine* line, std::int32_t* state);
template <std::int32_t Count, bool Exactly, bool NeedsBlock>
std::int32_t scriptReadOnlyCmdExe(ScriptLine* line, std::int32_t* state)
{
    const std::int32_t left = scriptArgsLeft(line);
    if ((NeedsBlock && *state < 0) || (Exactly ? left != Count : left < Count))
        return 0;
    while (scriptArgsLeft(line) > 0)
        scriptArgNext(line);
    return 1;
}

// Runs one line's handler (an unknown keyword is reported and skipped); 1.
std::int32_t scriptDispatchLine(ScriptLine* line, std::int32_t* state);
// The routine's result for (phase, object), or 1 when the name is unknown or
// has no routine.
std::int32_t scriptCallSetupAs(std::int32_t phase, std::int32_t objectIndex, const char* name);
std::int32_t setupAsCmdExe(ScriptLine* line, std::int32_t* state);

// Builds both tables (freeing any earlier ones): the level-file, object-script
// and object-property keywords, then the engine-side and game set-up names.
std::int32_t scriptInitCommandTables();
// Empties the setup-as table; from then on every set-up name is unknown.
void scriptResetSetupAsTable();
// Frees both tables; afterwards nothing is registered.
void scriptFreeCommandTables();

// The default help routine: writes nothing.
std::int32_t returnTrue(Stream* out);

// The keywords that document themselves: each writes its usage line.
std::int32_t echoHelp(Stream* out);
std::int32_t setCamFocusHelp(Stream* out);
std::int32_t colAddHelp(Stream* out);
std::int32_t colSubHelp(Stream* out);
std::int32_t colBlendHelp(Stream* out);
std::int32_t uniqueIdHelp(Stream* out);
std::int32_t firstAiNodeHelp(Stream* out);
