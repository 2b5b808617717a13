/*
 * Sets up and clears down the state that script-driven menu tests share, and offers them helpers
 * to run a script and inspect the menu objects it leaves. Script text goes through run, which
 * returns the object that was current at the end; oldMenuRootOf climbs from there to the top of
 * the tree, and oldMenuShape or oldMenuFind reads it. Menu objects, diagnostics and sound requests
 * are global, so SetUp and TearDown both empty them, and the counting helpers reset what they have
 * counted.
 */
#include "script_menu_support.h"

#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/input/pads.h"
#include "kit/state/front_end_state.h"
#include "objects/video_player.h"
#include "menu/script/script_menu_services.h"
#include "objects/script/object_commands.h"
#include "objects/script/script_reader.h"
#include "objects/script/script_tables.h"
#include "sound/sound.h"

namespace {

std::vector<std::int32_t>* promptLog;

// The prompt hook is a plain function pointer and cannot carry the fixture, so the pad numbers
// reach its vector through promptLog, which is null outside a test.
void recordPrompt(std::int32_t pad)
{
    if (promptLog)
        promptLog->push_back(pad);
}

}  // namespace

void ScriptMenuTest::SetUp()
{
    MenuTest::SetUp();
    scriptDiagnostics.quiet = 1;
    scriptDiagnosticsReset();
    scriptMenuCommandsHook = scriptMenuRegisterCommands;
    scriptInitCommandTables();
    oldMenuFreeAll();
    buttonSequencesReset();
    std::memset(buttonSequenceFlags, 0, sizeof buttonSequenceFlags);
    calloutsReset();
    soundUpdateRequests();
    gameMode = 0;
    requestedGameMode = 0;
    levelTransitionWord = 0;
    transitionFlag = 0;
    levelRestartWord = 0;
    padPlayerBinding[0] = padPlayerBinding[1] = -1;
    twoPadModeWord = 0;
    frontEndModeByte = 1;
    menuStartLevelDelay = 0;
    settingSwitchWord = 0;
    promptLog = &prompts;
    controllerPrompt = recordPrompt;
}

void ScriptMenuTest::TearDown()
{
    oldMenuFreeAll();
    soundUpdateRequests();
    // The vector belongs to the fixture, so the pointer must be dropped before the fixture is
    // destroyed.
    promptLog = nullptr;
    controllerPrompt = padPromptScreen;
    scriptFreeCommandTables();
    scriptDiagnosticsReset();
    MenuTest::TearDown();
}

OldMenuObject* ScriptMenuTest::run(const std::string& text)
{
    ScriptFile file{};
    scriptReadText(&file, text.data(), text.size(), "menu");
    const std::int32_t state = scriptRunLines(&file, -1, "menu");
    scriptFileFree(&file);
    return oldMenuFromHandle(state);
}

std::int32_t ScriptMenuTest::reports()
{
    const std::int32_t n = scriptDiagnostics.count;
    scriptDiagnosticsReset();
    return n;
}

std::int32_t ScriptMenuTest::clicks()
{
    std::int32_t n = 0;
    for (const SoundRequest* r = soundOneShotRequests; r; r = r->next)
        n += r->id == menuSoundTick ? 1 : 0;
    // Emptying the list makes the next call start from zero; requests for other sounds are
    // discarded with the clicks.
    soundUpdateRequests();
    return n;
}

OldMenuContext* ScriptMenuTest::show(OldMenuObject* any)
{
    context = OldMenuContext{};
    context.root = oldMenuRootOf(any);
    oldMenuInstall(&context);
    oldMenuFocusFirst();
    return &context;
}

void ScriptMenuTest::padsConnected(bool first, bool second)
{
    padStates[0].connected = first ? 1 : 0;
    padStates[1].connected = second ? 1 : 0;
}

void ScriptMenuTest::padPress(std::int32_t pad, std::uint32_t bits)
{
    padStates[pad].justPressed = bits;
}

OldMenuObject* oldMenuRootOf(OldMenuObject* object)
{
    // Goes back through the siblings before going up, so it ends at the first top-level object: in
    // A1[B13,C13] it goes from C to B to A.
    while (object && (object->parent || object->previous))
        object = object->previous ? object->previous : object->parent;
    return object;
}

std::string oldMenuShape(const OldMenuObject* root)
{
    std::string out;
    for (const OldMenuObject* o = root; o; o = o->next) {
        if (!out.empty())
            out += ",";
        out += (o->name ? o->name : "?") + std::to_string(o->kind);
        if (o->firstChild)
            out += "[" + oldMenuShape(o->firstChild) + "]";
    }
    return out;
}

OldMenuObject* oldMenuFind(OldMenuObject* any, const char* name)
{
    // Rewinds to the first sibling so any object of the level can be passed; children are not
    // searched, and the first match wins.
    OldMenuObject* o = any;
    while (o && o->previous)
        o = o->previous;
    for (; o; o = o->next) {
        if (o->name && std::strcmp(o->name, name) == 0)
            return o;
    }
    return nullptr;
}
