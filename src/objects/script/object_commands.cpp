/*
 * Turns script lines into game records: keyword handlers check their arguments, then build or
 * alter objects, animation sequences, acts, dialog lines or sound messages, and return 0 for a
 * line they refuse. objectCommandsRegister hands the handlers to the keyword table and
 * engineSetupNamesRegister adds the set-up names, so both come before any script that uses them.
 * Line order in a script matters, because many keywords act on what an earlier line left open: the
 * last act, the current sequence, or the index in the state word. Acts and sequences also hang on
 * global lists, through which objectScriptRecordsFree releases them whoever else points at them.
 * The option menu's runner, update, draw and free routines live here too, and work on the menu
 * that an act line made.
 */
#include "objects/script/object_commands.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "objects/script/camera_objects.h"
#include "objects/script/script_cameras.h"
#include "kit/input/pads.h"
#include "kit/draw2d/text.h"
#include "engine/core/string_funcs.h"
#include "engine/world/atomic.h"
#include "engine/world/world.h"
#include "objects/level.h"
#include "objects/objects.h"
#include "objects/script/ai_network.h"
#include "objects/script/level_commands.h"
#include "objects/script/object_defs.h"
#include "objects/script/object_setup.h"
#include "objects/script/script_objects.h"
#include "objects/script/script_tables.h"
#include "sound/sound.h"

// Both heights come from marker objects: heightMarkSetup copies the marker's y here and then
// destroys it. With two markers of one name, the one set up last wins.
float levelTopHeight;
float levelBottomHeight;
// The act that the next non-start act is linked behind, and the one an act_option_item line adds
// to. Null until a first act is made.
ScriptAct* scriptLastAct;
// Newest first, linked by nextAll, and used for freeing. The order in which acts follow each other
// is kept separately in next.
ScriptAct* scriptAllActs;
// The three settings an option menu can write. actOptionRunner picks one by the act's text, and
// optionMenuCode stores the chosen item's number in it.
std::int32_t enemyTypeSetting;
std::int32_t enemyCountSetting;
std::int32_t enemyRankSetting;
// Head of the chain that add_ianim_seq lines extend. newSequence also records it in each sequence
// it makes, whichever keyword asked for it.
AnimSequence* currentInteractiveSequence;
// Oldest first, linked by nextAll; holds the node sequences and the interactive ones alike.
AnimSequence* allSequencesHead;
// Owns its characters, their lines and the lines' strings. A num_chars line replaces it whole.
DialogTable dialogTable;
// Called at the end of objectCommandsRegister, so it has to be set before that runs.
void (*scriptMenuCommandsHook)();

namespace {

// The option menu: where it stands and how it is drawn.
constexpr float optionMenuX = 200.0f;
// The first item's y is this less 8 per item, while the lines stand 16 apart, which keeps the
// block centred here. Four items start at 163 - 32 = 131 and take up 64, so they end at 195, as
// far past 163 as they began before it.
constexpr float optionMenuTop = 163.0f;
constexpr float optionMenuItemRise = 8.0f;
constexpr float optionMenuLineStep = 16.0f;
constexpr float optionMenuTextScale = 0.8f;
// actOptionRunner swaps both lists to show the menu, and optionMenuCode swaps both back when a
// choice is accepted. Changing one without the other leaves the menu half switched.
constexpr std::int32_t optionMenuShownRenderList = 37;
constexpr std::int32_t optionMenuHiddenStateList = 40;
// Masks for the justPressed bits of the first pad, so a button that is held down moves the
// highlight one step and no more.
constexpr std::uint32_t padAccept = 0x40;
constexpr std::uint32_t padUp = 0x1000;
constexpr std::uint32_t padDown = 0x4000;
constexpr ColourRGBA optionNormalColour{255, 255, 255, 255};
constexpr ColourRGBA optionHighlightColour{255, 200, 0, 255};

// Animated level textures run in frames of a 60 Hz clock.
constexpr float textureFramesPerSecond = 60.0f;

// Lets newSequence append without walking the list. It must be cleared together with
// allSequencesHead, or the next sequence would be linked to a freed record.
AnimSequence* allSequencesTail;
// Shared by all the sound keywords: what one sound line leaves in it is what the next one gets.
// objectScriptRecordsFree puts it back to this starting value.
SoundMessageTarget soundTarget{-1, nullptr};

// For the object keywords the state word is the index of the open object, negative when none is
// open. Null makes the caller refuse the line.
GenObject* openObject(const std::int32_t* state)
{
    return *state >= 0 ? scriptObject(*state) : nullptr;
}

// Takes exactly one argument, the camera slot, checked against cameraSlotCount before use. The
// camera is given the object's index and not its pointer.
std::int32_t set_cam_focusCmdExe(ScriptLine* line, std::int32_t* state)
{
    if (!openObject(state) || scriptArgsLeft(line) != 1)
        return 0;
    const std::int32_t slot = scriptArgInt(line);
    if (slot < 0 || slot >= cameraSlotCount)
        return 0;
    cameraSlotSetTargetObject(slot, *state);
    return 1;
}

// Arguments are the texture's base name, a mode and a delay in seconds; further ones are ignored.
// A well-formed line counts as accepted even when no flip-book object could be made.
std::int32_t bspTextureSwapCmdExe(ScriptLine* line, std::int32_t* state)
{
    if (!openObject(state) || scriptArgsLeft(line) < 3)
        return 0;
    char* base = scriptStringCopy(scriptArgNext(line));
    const std::int32_t mode = scriptArgInt(line);
    // Seconds become frames: 0.5 gives 30. The one value is passed for both delay parameters.
    const std::int32_t delay = scriptFloatToInt(scriptArgFloat(line) * textureFramesPerSecond);
    GenObject* object = base ? levelAnimateTexturesCreate(base, mode, delay, delay) : nullptr;
    // The flip-book keeps the name: it goes with the object.
    if (object)
        object->ownedBuffer = base;
    else
        std::free(base);
    return 1;
}

// One body for col_add, col_sub and col_blend, which differ in the SetMode routine alone. The
// amount is optional; without it the object keeps the blend amount it has.
template <void (*SetMode)(std::int32_t)>
std::int32_t colModeCmdExe(ScriptLine* line, std::int32_t* state)
{
    GenObject* object = openObject(state);
    if (!object)
        return 0;
    if (scriptArgsLeft(line) > 0)
        objectBlendAmount(object) = scriptArgInt(line);
    SetMode(*state);
    return 1;
}

std::int32_t objb_has_alphaCmdExe(ScriptLine* line, std::int32_t* state)
{
    return objectHasAlphaLine(line, state, false);
}

// Sound messages: the sound layer reads the arguments itself, from the
// line's remaining tokens joined by blanks.

// Longer argument texts are refused: no sound line comes near it.
constexpr std::size_t soundArgumentsLimit = 1024;

// Consumes the rest of the line. On false, out holds the tokens that fitted, still terminated, but
// the line has been partly read and cannot be parsed again from its start.
bool soundArguments(ScriptLine* line, char* out, std::size_t capacity)
{
    std::size_t used = 0;
    out[0] = '\0';
    while (scriptArgsLeft(line) > 0) {
        const char* token = scriptArgNext(line);
        const std::size_t length = std::strlen(token);
        // The 2 covers the blank before the token and the terminator after it. With a capacity of
        // 1024 and 1000 used, a token of 22 just fits and one of 23 is refused. The first token
        // needs no blank but is measured the same way.
        if (used + length + 2 > capacity)
            return false;
        if (used > 0)
            out[used++] = ' ';
        // Copies the terminator too, so out is a complete string after every token.
        std::memcpy(out + used, token, length + 1);
        used += length;
    }
    return true;
}

// Shared by the sound keywords; the result is whatever the sound layer returns. The state word
// must be non-negative, yet it is not passed on: the sound layer works from soundTarget.
template <std::int32_t (*Keyword)(const char*, SoundMessageTarget*)>
std::int32_t soundCmdExe(ScriptLine* line, std::int32_t* state)
{
    char arguments[soundArgumentsLimit];
    if (*state < 0 || !soundArguments(line, arguments, sizeof arguments))
        return 0;
    return Keyword(arguments, &soundTarget);
}

// Animation sequences.

AnimSequence* newSequence(ScriptLine* line)
{
    // s, optionally f, s, f: the first and the last number are kept.
    const std::int32_t args = scriptArgsLeft(line);
    // The leading word is stepped over and not stored. "a 1.5 b 2" gives first 1.5 and second 2;
    // with two or three arguments second stays 0.
    scriptArgNext(line);
    float first = 0.0f;
    float second = 0.0f;
    if (args >= 2)
        first = scriptArgFloat(line);
    if (args >= 4) {
        scriptArgNext(line);
        second = scriptArgFloat(line);
    }
    // Zeroed memory leaves next and nextAll null, which chainTail and the freeing walk rely on to
    // find the end.
    auto* sequence = static_cast<AnimSequence*>(std::calloc(1, sizeof(AnimSequence)));
    if (!sequence)
        return nullptr;
    sequence->first = first;
    sequence->second = second;
    // start_ianim_seq changes the current sequence after this call returns, so the record it makes
    // holds the one that was current before.
    sequence->interactive = currentInteractiveSequence;
    // The new record goes on the global list straight away, so it is freed later even if the
    // caller links it nowhere else.
    if (allSequencesTail)
        allSequencesTail->nextAll = sequence;
    else
        allSequencesHead = sequence;
    allSequencesTail = sequence;
    return sequence;
}

// The last record of a chain; a looped chain ends where it meets its head.
AnimSequence* chainTail(AnimSequence* head)
{
    // A null head gives null. For A, B and back to A the result is B, and a single record that
    // points at itself is its own tail. A loop must lead back to the head: one into the middle of
    // the chain would keep this walk going for ever.
    AnimSequence* tail = head;
    while (tail && tail->next && tail->next != head)
        tail = tail->next;
    return tail;
}

// The state word is an AI node index here. The node's chain grows at its end, and the word "loop"
// closes it into a ring.
std::int32_t add_anim_seqCmdExe(ScriptLine* line, std::int32_t* state)
{
    AiNode* node = aiNodeGet(*state);
    if (!node || scriptArgsLeft(line) < 1)
        return 0;
    AnimSequence* tail = chainTail(node->sequences);
    // An open chain's tail has a null next, so this matches just a closed ring. Appending to a
    // ring would break it open. The line is reported but accepted, since its form is right.
    if (tail && tail->next == node->sequences) {
        scriptReport("the node's sequence already loops: nothing more is added");
        return 1;
    }
    char name[16];
    // Looks at the token without moving the cursor, because newSequence has to read the same word
    // again. The cut to 15 characters does no harm to the comparison with "loop".
    std::snprintf(name, sizeof name, "%s", line->tokens[line->cursor].text);
    stringToLower(name);
    // With an empty chain there is nothing to close, so the word is then treated as the start of
    // an ordinary sequence line.
    if (node->sequences && std::strcmp(name, "loop") == 0) {
        tail->next = node->sequences;
        return 1;
    }
    AnimSequence* sequence = newSequence(line);
    if (!sequence)
        return 0;
    if (tail)
        tail->next = sequence;
    else
        node->sequences = sequence;
    return 1;
}

// Begins a new chain and makes it current. The earlier chain stays on the global list, so it is
// not lost when its head is replaced here.
std::int32_t start_ianim_seqCmdExe(ScriptLine* line, std::int32_t*)
{
    if (scriptArgsLeft(line) < 1)
        return 0;
    AnimSequence* sequence = newSequence(line);
    if (!sequence)
        return 0;
    currentInteractiveSequence = sequence;
    return 1;
}

std::int32_t add_ianim_seqCmdExe(ScriptLine* line, std::int32_t*)
{
    // Needs an earlier start_ianim_seq line. With a current sequence present, chainTail cannot
    // return null below. There is no "loop" word for these chains.
    if (scriptArgsLeft(line) < 1 || !currentInteractiveSequence)
        return 0;
    AnimSequence* tail = chainTail(currentInteractiveSequence);
    AnimSequence* sequence = newSequence(line);
    if (!sequence)
        return 0;
    tail->next = sequence;
    return 1;
}

// Acts.

ScriptAct* newAct(float time, std::int32_t kind)
{
    // Zeroed, so an act has no runner, texts or object until its handler sets them. It goes on the
    // freeing list at once, but takes no place in the running order until chainAct is called.
    auto* act = static_cast<ScriptAct*>(std::calloc(1, sizeof(ScriptAct)));
    if (!act)
        return nullptr;
    act->time = time;
    act->kind = kind;
    act->nextAll = scriptAllActs;
    scriptAllActs = act;
    return act;
}

// Every act but a start act follows the last one made; every act becomes it.
void chainAct(ScriptAct* act)
{
    // Start S, text T and anim N become S, T, N through next. A second start act is not linked
    // behind N; it opens a chain of its own, and the acts after it follow that one.
    if (act->kind != scriptActStart && scriptLastAct)
        scriptLastAct->next = act;
    scriptLastAct = act;
}

// Returns null when the object or its data cannot be made, and destroys the half-built object in
// the second case. The items are filled in later by act_option_item lines, up to the capacity set
// here.
GenObject* makeOptionMenu(const char* name, std::int32_t items)
{
    const Vector3 position{optionMenuX, optionMenuTop - optionMenuItemRise * static_cast<float>(items), 0.0f};
    GenObject* menu = objectCreateNamed(&position, -1, objKindCode, optionMenuCode, "optionMenuCode");
    if (!menu)
        return nullptr;
    auto* data = static_cast<OptionMenuData*>(objectAllocData(menu, sizeof(OptionMenuData)));
    if (!data) {
        objectDestroy(menu);
        return nullptr;
    }
    data->capacity = items;
    menu->drawRoutine = optionMenuDraw;
    // The item texts are allocated separately from the object's data, so this callback is what
    // frees them when the menu is destroyed.
    menu->destroyCallback = optionMenuFree;
    // Hidden until its act runs.
    objectSetStateList(menu, optionMenuHiddenStateList);
    objectSetRenderList(menu, objectRenderModel);
    objectSetName(menu->poolIndex, name);
    return menu;
}

// Arguments are a time, a word that picks the runner, and up to three more. For "option" these are
// the menu's name, the setting it changes and the number of items.
std::int32_t act_call_codeCmdExe(ScriptLine* line, std::int32_t*)
{
    const std::int32_t args = scriptArgsLeft(line);
    if (args < 2)
        return 0;
    const float time = scriptArgFloat(line);
    char what[16];
    std::snprintf(what, sizeof what, "%s", scriptArgNext(line));
    // Each call takes the next token, so these three must stay in this order and come after the
    // time and the word.
    const char* second = args >= 3 ? scriptArgNext(line) : "";
    const char* third = args >= 4 ? scriptArgNext(line) : "";
    const char* fourth = args >= 5 ? scriptArgNext(line) : "";
    // A word other than "play" or "option" still gives an act, with no runner, and it keeps its
    // place in the chain.
    ScriptAct* act = newAct(time, scriptActCode);
    if (!act)
        return 0;
    if (std::strcmp(what, "play") == 0) {
        act->runner = actPlayRunner;
        act->argument = scriptStringCopy(second);
        // The copied name belongs to the act and is freed with it. An option act leaves this at 0,
        // because its argument is an object that the object system destroys.
        act->ownsArgument = 1;
    } else if (std::strcmp(what, "option") == 0) {
        act->runner = actOptionRunner;
        // An object that already has this name is used again, so several acts can show one menu;
        // the item count on the line is then not read.
        GenObject* menu = objectFindNamed(second);
        if (!menu) {
            std::int32_t items = 0;
            // A missing or non-numeric count leaves items at 0, which makes a menu that takes no
            // items.
            std::sscanf(fourth, "%d", &items);
            if (items < 0 || items > optionMenuItemLimit) {
                scriptReport("an option menu holds 0 to %d items, not %d", optionMenuItemLimit, items);
                // Brings the count to the nearer limit, so -3 becomes 0. The line is still carried
                // out after the report.
                items = items < 0 ? 0 : optionMenuItemLimit;
            }
            menu = makeOptionMenu(second, items);
        }
        act->text = scriptStringCopy(third);
        act->argument = menu;
    }
    chainAct(act);
    return 1;
}

// Reads a time, two texts and a number, in that order. The first text is lowered and the second
// keeps its case.
std::int32_t act_call_textCmdExe(ScriptLine* line, std::int32_t*)
{
    if (scriptArgsLeft(line) < 4)
        return 0;
    ScriptAct* act = newAct(scriptArgFloat(line), scriptActText);
    if (!act)
        return 0;
    act->text = scriptStringCopy(scriptArgNext(line));
    stringToLower(act->text);
    act->secondText = scriptStringCopy(scriptArgNext(line));
    act->value = scriptArgFloat(line);
    chainAct(act);
    return 1;
}

std::int32_t act_call_animCmdExe(ScriptLine* line, std::int32_t*)
{
    if (scriptArgsLeft(line) < 2)
        return 0;
    ScriptAct* act = newAct(scriptArgFloat(line), scriptActAnim);
    if (!act)
        return 0;
    // An unknown name leaves the object null; the act is made and chained all the same.
    act->object = objectFindNamed(scriptArgNext(line));
    const std::int32_t count = scriptArgsLeft(line);
    if (count > 0) {
        // All the tokens left on the line become the act's integers. If the allocation fails,
        // number is set to 0 below, so it does not promise entries that are not there.
        act->integers = static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(count), sizeof(std::int32_t)));
        for (std::int32_t i = 0; act->integers && i < count; ++i)
            act->integers[i] = scriptArgInt(line);
        act->number = act->integers ? count : 0;
    }
    chainAct(act);
    return 1;
}

// Arguments are the object's name, a number and a yes/no that selects the alternative start act.
// The time is 0, and chainAct lets this act open a new chain.
std::int32_t act_call_startCmdExe(ScriptLine* line, std::int32_t*)
{
    if (scriptArgsLeft(line) < 3)
        return 0;
    ScriptAct* act = newAct(0.0f, scriptActStart);
    if (!act)
        return 0;
    GenObject* object = objectFindNamed(scriptArgNext(line));
    act->object = object;
    act->number = scriptArgInt(line);
    const std::int32_t alternative = scriptArgBool(line);
    // Without an object the act is attached to nothing, but it still becomes the last act, so the
    // lines below it do not run on into the previous chain.
    if (object) {
        if (alternative) {
            objectSetAlternativeStartAct(object, act);
        } else {
            // A fifth start act is not kept.
            for (std::int32_t i = 0; i < objectStartActLimit; ++i) {
                // Takes the first free slot, so start acts keep the order of their script lines.
                if (!objectStartAct(object, i)) {
                    objectSetStartAct(object, i, act);
                    break;
                }
            }
        }
    }
    chainAct(act);
    return 1;
}

std::int32_t act_option_itemCmdExe(ScriptLine* line, std::int32_t*)
{
    if (scriptArgsLeft(line) < 2)
        return 0;
    // Items belong to the latest act, so these lines must directly follow their option act: any
    // other act line in between replaces scriptLastAct.
    GenObject* menu = scriptLastAct && scriptLastAct->runner == actOptionRunner
                          ? static_cast<GenObject*>(scriptLastAct->argument)
                          : nullptr;
    // The act holds a plain pointer. The menu may have been destroyed since, or the name may have
    // matched some other object, so both are checked before data is read as OptionMenuData.
    auto* data = menu && objectIsLive(menu) && menu->update == optionMenuCode
                     ? static_cast<OptionMenuData*>(menu->data)
                     : nullptr;
    // Also keeps the write below inside the items: a menu made for 3 accepts three and reports the
    // fourth. The line then counts as accepted, not as a syntax error.
    if (!data || data->count >= data->capacity) {
        scriptReport("an option item without an option menu, or more items than the menu was made for");
        return 1;
    }
    OptionMenuItem& item = data->items[data->count++];
    item.text = scriptStringCopy(scriptArgNext(line));
    item.number = scriptArgInt(line);
    return 1;
}

// The dialog table. The state word holds the character in bits 8 and up and
// the line in bits 0 to 7.

DialogCharacter* dialogCharacter(std::int32_t state)
{
    if (state < 0 || !dialogTable.characters)
        return nullptr;
    const std::int32_t index = state >> 8;
    // The state can run past the table, since end_dialog steps on without looking at how many
    // characters there are.
    return index < dialogTable.count ? &dialogTable.characters[index] : nullptr;
}

// Null when the character or its lines are absent, or when the index has reached lineCount;
// handlers then refuse the line.
DialogLine* dialogLine(std::int32_t state)
{
    DialogCharacter* character = dialogCharacter(state);
    const std::int32_t index = state & 0xFF;
    return character && character->lines && index < character->lineCount ? &character->lines[index] : nullptr;
}

void freeCharacterLines(DialogCharacter* character)
{
    // Leaves the character empty but usable, so num_scripts can fill it again and a second call
    // frees nothing twice.
    for (std::int32_t i = 0; character->lines && i < character->lineCount; ++i) {
        std::free(character->lines[i].label);
        std::free(character->lines[i].text);
    }
    std::free(character->lines);
    character->lines = nullptr;
    character->lineCount = 0;
}

std::int32_t num_charsCmdExe(ScriptLine* line, std::int32_t* state)
{
    if (scriptArgsLeft(line) != 1)
        return 0;
    const std::int32_t count = scriptArgInt(line);
    // Checked before anything is freed, so a refused line leaves the old table as it was.
    if (count < 0 || count > dialogCharacterLimit)
        return 0;
    dialogTableFree();
    *state = 0;
    if (count > 0) {
        dialogTable.characters =
            static_cast<DialogCharacter*>(std::calloc(static_cast<std::size_t>(count), sizeof(DialogCharacter)));
        dialogTable.count = dialogTable.characters ? static_cast<std::uint8_t>(count) : 0;
    }
    return 1;
}

std::int32_t num_scriptsCmdExe(ScriptLine* line, std::int32_t* state)
{
    DialogCharacter* character = dialogCharacter(*state);
    if (!character || scriptArgsLeft(line) != 1)
        return 0;
    const std::int32_t count = scriptArgInt(line);
    if (count < 0 || count > dialogLineLimit)
        return 0;
    freeCharacterLines(character);
    *state &= ~0xFF;
    if (count == 0)
        return 1;
    character->lines = static_cast<DialogLine*>(std::calloc(static_cast<std::size_t>(count), sizeof(DialogLine)));
    if (!character->lines)
        return 0;
    character->lineCount = static_cast<std::uint8_t>(count);
    // Zero would be a valid value in these fields, so unset ones are marked with 255, -1 or 65535
    // instead. The label and text stay null from calloc.
    for (std::int32_t i = 0; i < count; ++i) {
        DialogLine& l = character->lines[i];
        std::memset(l.animScript, 255, sizeof l.animScript);
        l.speechIndex = -1;
        l.speechLength = -1;
        l.speaker = 65535;
        l.speakerNumber = 255;
    }
    return 1;
}

std::int32_t anim_scriptCmdExe(ScriptLine* line, std::int32_t* state)
{
    DialogLine* l = dialogLine(*state);
    // The loop below writes one byte per argument with no check of its own, so the count has to be
    // refused here.
    if (!l || scriptArgsLeft(line) > dialogAnimBytes)
        return 0;
    // Refilled on every call, so a shorter second list does not keep the end of a longer first
    // one. Entries past the last argument read 255.
    std::memset(l->animScript, 255, sizeof l->animScript);
    // The low eight bits are kept, so an argument of -1 is stored as 255, the same as an unused
    // entry.
    for (std::int32_t i = 0; scriptArgsLeft(line) > 0; ++i)
        l->animScript[i] = static_cast<std::uint8_t>(scriptArgInt(line));
    return 1;
}

// Shared by label_name and dialog_text, with the member to set as the template argument. The line
// owns the string, so a repeated keyword frees the earlier copy first.
template <char* DialogLine::*Field>
std::int32_t dialogTextCmdExe(ScriptLine* line, std::int32_t* state)
{
    DialogLine* l = dialogLine(*state);
    if (!l || scriptArgsLeft(line) != 1)
        return 0;
    std::free(l->*Field);
    l->*Field = scriptStringCopy(scriptArgNext(line));
    return 1;
}

template <std::int32_t DialogLine::*Field>
std::int32_t dialogNumberCmdExe(ScriptLine* line, std::int32_t* state)
{
    DialogLine* l = dialogLine(*state);
    if (!l)
        return 0;
    // The keyword alone, or with too many arguments, is accepted and sets the field back to -1.
    l->*Field = scriptArgsLeft(line) == 1 ? scriptArgInt(line) : -1;
    return 1;
}

// Finishes the current dialog line: after storing the speaker it moves the state to the next line.
// Any other keyword for this line must therefore come before it.
std::int32_t next_speakerCmdExe(ScriptLine* line, std::int32_t* state)
{
    DialogLine* l = dialogLine(*state);
    if (!l)
        return 0;
    const char* name = "";
    std::int32_t number = -1;
    // Anything but a name and a number counts as no speaker, through the -1 set above.
    if (scriptArgsLeft(line) == 2) {
        name = scriptArgNext(line);
        number = scriptArgInt(line);
    }
    if (number >= 0) {
        // A name that matches no object leaves the speaker field as it was.
        if (GenObject* speaker = objectFindNamed(name))
            l->speaker = static_cast<std::uint16_t>(speaker->poolIndex);
    } else {
        l->speaker = 65535;
    }
    // Stored one lower than written in the script: 3 becomes 2.
    l->speakerNumber = static_cast<std::uint8_t>(number - 1);
    // The line index stays within its eight bits.
    if ((*state & 0xFF) < 0xFF)
        ++*state;
    return 1;
}

std::int32_t end_dialogCmdExe(ScriptLine* line, std::int32_t* state)
{
    if (*state < 0 || scriptArgsLeft(line) != 0 || (*state >> 8) >= dialogCharacterLimit)
        return 0;
    *state += 256;
    return 1;
}

std::int32_t begin_dialogCmdExe(ScriptLine* line, std::int32_t*)
{
    if (scriptArgsLeft(line) != 1)
        return 0;
    objectFindNamed(scriptArgNext(line));
    return 1;
}

// Engine-side set-up names; phase 1 only.

std::int32_t fogTriggerSetup(std::int32_t, std::int32_t)
{
    return 1;
}

// Clears all the flags on the object's atomic in phase 1; an object without an atomic is left as
// it is.
std::int32_t nodrawSetup(std::int32_t phase, std::int32_t index)
{
    GenObject* object = scriptObject(index);
    if (phase == 1 && object && object->atomic)
        object->atomic->object.flags = 0;
    return 1;
}

std::int32_t lightMeOffSetup(std::int32_t phase, std::int32_t index)
{
    if (phase == 1)
        objectSetUnlit(scriptObject(index));
    return 1;
}

// The template argument says which global receives the height. Phase 1 uses the marker up and
// returns 0, where the other phases return 1.
template <float* Height>
std::int32_t heightMarkSetup(std::int32_t phase, std::int32_t index)
{
    if (phase != 1)
        return 1;
    // The height has to be read first, since the object is gone after objectDestroy.
    if (GenObject* object = scriptObject(index)) {
        *Height = object->position.y;
        objectDestroy(object);
    }
    return 0;
}

}  // namespace

// The argument is the action list name copied from the "play" line. An act without one does
// nothing.
std::int32_t actPlayRunner(ScriptAct* act)
{
    if (act && act->argument)
        actionListPlay(static_cast<const char*>(act->argument));
    return 0;
}

// Shows the menu and ties it to a setting. The checks repeat those made for act_option_item,
// because the menu may have been destroyed between loading and running.
std::int32_t actOptionRunner(ScriptAct* act)
{
    GenObject* menu = act ? static_cast<GenObject*>(act->argument) : nullptr;
    if (!menu || !objectIsLive(menu) || menu->update != optionMenuCode)
        return 0;
    auto* data = static_cast<OptionMenuData*>(menu->data);
    objectSetRenderList(menu, optionMenuShownRenderList);
    objectSetStateList(menu, objectNewList);
    // Cleared before the comparisons, so an unknown setting name does not keep the target of an
    // earlier act that used the same menu. Accepting then just closes the menu.
    data->target = nullptr;
    const char* setting = act->text ? act->text : "";
    if (std::strcmp(setting, "enemytype") == 0)
        data->target = &enemyTypeSetting;
    else if (std::strcmp(setting, "enemycount") == 0)
        data->target = &enemyCountSetting;
    else if (std::strcmp(setting, "enemyrank") == 0)
        data->target = &enemyRankSetting;
    // Each showing starts on the first item, not on the value the setting has now.
    data->selected = 0;
    return 0;
}

void optionMenuCode(GenObject* object)
{
    auto* data = static_cast<OptionMenuData*>(object->data);
    if (!data)
        return;
    const std::uint32_t pressed = padStates[0].justPressed;
    // Tested before up and down, so accept wins when pressed together with a direction and the
    // highlighted item is the one taken.
    if (pressed & padAccept) {
        objectSetStateList(object, optionMenuHiddenStateList);
        objectSetRenderList(object, objectRenderModel);
        // The count test matters for a menu without items, where selected is 0 but there is no
        // item 0 to read.
        if (data->target && data->selected >= 0 && data->selected < data->count)
            *data->target = data->items[data->selected].number;
        data->target = nullptr;
    } else if (data->count > 0 && (pressed & padDown)) {
        // Wraps round: with three items, down from 2 gives 3 % 3 = 0.
        data->selected = (data->selected + 1) % data->count;
    } else if (data->count > 0 && (pressed & padUp)) {
        // The count is added before subtracting because % of a negative number is negative in C++.
        // With three items, up from 0 gives (0 + 3 - 1) % 3 = 2.
        data->selected = (data->selected + data->count - 1) % data->count;
    }
}

void optionMenuDraw(GenObject* object)
{
    auto* data = static_cast<OptionMenuData*>(object->data);
    if (!data)
        return;
    for (std::int32_t i = 0; i < data->count; ++i) {
        // Upper case is made in a copy, so the stored item text is unchanged. Texts longer than
        // 127 characters are cut.
        char text[128];
        std::snprintf(text, sizeof text, "%s", data->items[i].text ? data->items[i].text : "");
        // toupper is undefined for negative values other than EOF, and a plain char above 127 can
        // be negative, hence the cast.
        for (char* c = text; *c; ++c)
            *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        const Vector2 at{object->position.x, object->position.y + optionMenuLineStep * static_cast<float>(i)};
        textPrintAt(&at, text, optionMenuTextScale, optionMenuTextScale,
                    i == data->selected ? &optionHighlightColour : &optionNormalColour);
    }
}

// Runs as the menu's destroyCallback. It frees the texts and not the data block, and takes the
// atomic out of its world if it is in one.
void optionMenuFree(GenObject* object)
{
    auto* data = static_cast<OptionMenuData*>(object->data);
    for (std::int32_t i = 0; data && i < data->count; ++i) {
        std::free(data->items[i].text);
        data->items[i].text = nullptr;
    }
    if (object->atomic && atomicGetWorld(object->atomic))
        worldDetachAtomic(atomicGetWorld(object->atomic), object->atomic);
}

void dialogTableFree()
{
    for (std::int32_t i = 0; dialogTable.characters && i < dialogTable.count; ++i)
        freeCharacterLines(&dialogTable.characters[i]);
    std::free(dialogTable.characters);
    // Resets pointer and count together, so lookups return null afterwards and calling this again
    // frees nothing.
    dialogTable = DialogTable{};
}

// Frees every sequence, act and dialog record and resets the parsing state. AI nodes and objects
// point at these records without owning them, so those pointers must not be followed after this.
void objectScriptRecordsFree()
{
    // Goes by nextAll, not next: a looped chain has no end through next, and its records would be
    // freed twice. The link is read before its record is freed.
    for (AnimSequence* sequence = allSequencesHead; sequence;) {
        AnimSequence* next = sequence->nextAll;
        std::free(sequence);
        sequence = next;
    }
    allSequencesHead = allSequencesTail = nullptr;
    currentInteractiveSequence = nullptr;
    for (ScriptAct* act = scriptAllActs; act;) {
        ScriptAct* next = act->nextAll;
        std::free(act->integers);
        std::free(act->text);
        std::free(act->secondText);
        // A "play" act owns its name copy; an option act points at a menu object, which must not
        // be passed to free.
        if (act->ownsArgument)
            std::free(act->argument);
        std::free(act);
        act = next;
    }
    scriptAllActs = nullptr;
    scriptLastAct = nullptr;
    soundTarget = SoundMessageTarget{-1, nullptr};
    dialogTableFree();
}

// The sound layer keeps its messages on our definitions.
SoundMessage** definitionSoundMessages(std::int32_t definition)
{
    ObjDef* def = objDefGet(definition);
    // Gives the address of the field, so the sound layer can replace the list head and not just
    // read it. Null for an unknown definition.
    return def ? &def->soundMessages : nullptr;
}

void objectCommandsRegister()
{
    // Connects the sound layer to the object definitions, for finding one by name and for reaching
    // its message list.
    soundMsgDefinitionList = definitionSoundMessages;
    soundMsgDefinitionFind = objDefFindByName;
    // Static, so the entries stay in place after this function returns. Each holds the keyword
    // with its colon, a help text or null, the handler and the handler's name.
    static const ScriptCommandEntry entries[] = {
        {"set_cam_focus:", setCamFocusHelp, set_cam_focusCmdExe, "set_cam_focusCmdExe"},
        {"bspTextureSwap:", nullptr, bspTextureSwapCmdExe, "bspTextureSwapCmdExe"},
        {"col_add:", colAddHelp, colModeCmdExe<objectSetRenderAdditive>, "col_addCmdExe"},
        {"col_sub:", colSubHelp, colModeCmdExe<objectSetRenderSubtractive>, "col_subCmdExe"},
        {"col_blend:", colBlendHelp, colModeCmdExe<objectSetRenderBlended>, "col_blendCmdExe"},
        {"objb_has_alpha:", nullptr, objb_has_alphaCmdExe, "objb_has_alphaCmdExe"},
        {"objb_not_lit:", nullptr, obj_not_litCmdExe, "objb_not_litCmdExe"},
        {"sndSelect_obj:", nullptr, soundCmdExe<soundScriptSelectObject>, "scmd_sndSelect_obj"},
        {"sndSelect_group:", nullptr, soundCmdExe<soundScriptSelectGroup>, "scmd_sndSelect_group"},
        {"sndMsg_add:", nullptr, soundCmdExe<soundScriptAdd>, "scmd_sndMsg_add"},
        {"sndMsg_replace:", nullptr, soundCmdExe<soundScriptReplace>, "scmd_sndMsg_replace"},
        {"sndMsg_copyObj:", nullptr, soundCmdExe<soundScriptCopyObject>, "scmd_sndMsg_copyObj"},
        {"sndMsg_copyGroup:", nullptr, soundCmdExe<soundScriptCopyGroup>, "scmd_sndMsg_copyGroup"},
        {"begin_visBox:", nullptr, scriptEndBlockCmdExe, "begin_visBoxCmdExe"},
        {"end_visBox:", nullptr, scriptEndBlockCmdExe, "end_visBoxCmdExe"},
        {"add_anim_seq:", nullptr, add_anim_seqCmdExe, "add_anim_seqCmdExe"},
        {"start_ianim_seq:", nullptr, start_ianim_seqCmdExe, "start_ianim_seqCmdExe"},
        {"add_ianim_seq:", nullptr, add_ianim_seqCmdExe, "add_ianim_seqCmdExe"},
        {"act_call_code:", nullptr, act_call_codeCmdExe, "act_call_codeCmdExe"},
        {"act_call_text:", nullptr, act_call_textCmdExe, "act_call_textCmdExe"},
        {"act_call_anim:", nullptr, act_call_animCmdExe, "act_call_animCmdExe"},
        {"act_call_start:", nullptr, act_call_startCmdExe, "act_call_startCmdExe"},
        {"act_option_item:", nullptr, act_option_itemCmdExe, "act_option_itemCmdExe"},
        {"num_chars:", nullptr, num_charsCmdExe, "num_charsCmdExe"},
        {"num_scripts:", nullptr, num_scriptsCmdExe, "num_scriptsCmdExe"},
        {"anim_script:", nullptr, anim_scriptCmdExe, "anim_scriptCmdExe"},
        {"label_name:", nullptr, dialogTextCmdExe<&DialogLine::label>, "label_nameCmdExe"},
        {"dialog_text:", nullptr, dialogTextCmdExe<&DialogLine::text>, "dialog_textCmdExe"},
        {"speech_index:", nullptr, dialogNumberCmdExe<&DialogLine::speechIndex>, "speech_indexCmdExe"},
        {"speech_length:", nullptr, dialogNumberCmdExe<&DialogLine::speechLength>, "speech_lengthCmdExe"},
        {"next_speaker:", nullptr, next_speakerCmdExe, "next_speakerCmdExe"},
        {"end_dialog:", nullptr, end_dialogCmdExe, "end_dialogCmdExe"},
        // Read and not acted on.
        {"echo:", echoHelp, scriptReadOnlyCmdExe<1, true, false>, "echoCmdExe"},
        {"objTextureSwap:", nullptr, scriptReadOnlyCmdExe<2, false, false>, "objTextureSwapCmdExe"},
        {"objTextureScroll:", nullptr, scriptReadOnlyCmdExe<2, false, false>, "objTextureScrollCmdExe"},
        {"bpSys_setSpeed:", nullptr, scriptReadOnlyCmdExe<2, false, false>, "bpSys_setSpeedCmdExe"},
        {"bpSys_setSize:", nullptr, scriptReadOnlyCmdExe<2, false, false>, "bpSys_setSizeCmdExe"},
        {"fogTrigger_setFog:", nullptr, scriptReadOnlyCmdExe<6, false, false>, "fogTrigger_setFogCmdExe"},
        {"fogTrigger_setAmb:", nullptr, scriptReadOnlyCmdExe<6, false, false>, "fogTrigger_setAmbCmdExe"},
        {"pos_visBox:", nullptr, scriptReadOnlyCmdExe<3, true, false>, "pos_visBoxCmdExe"},
        {"scale_visBox:", nullptr, scriptReadOnlyCmdExe<3, true, false>, "scale_visBoxCmdExe"},
        {"no_visbox_props:", nullptr, scriptReadOnlyCmdExe<0, false, false>, "no_visbox_propsCmdExe"},
        {"begin_visbox_props:", nullptr, scriptReadOnlyCmdExe<0, false, false>, "begin_visbox_propsCmdExe"},
        {"end_visbox_props:", nullptr, scriptReadOnlyCmdExe<0, false, false>, "end_visbox_propsCmdExe"},
        {"begin_dialog:", nullptr, begin_dialogCmdExe, "begin_dialogCmdExe"},
        {"objb_rot_const:", nullptr, scriptReadOnlyCmdExe<4, false, false>, "objb_rot_constCmdExe"},
        {"objb_pos_const:", nullptr, scriptReadOnlyCmdExe<4, false, false>, "objb_pos_constCmdExe"},
        {"objb_scale_const:", nullptr, scriptReadOnlyCmdExe<4, false, false>, "objb_scale_constCmdExe"},
        {"objb_rot_between:", nullptr, scriptReadOnlyCmdExe<7, false, false>, "objb_rot_betweenCmdExe"},
        {"objb_rot_spaz:", nullptr, scriptReadOnlyCmdExe<7, false, false>, "objb_rot_spazCmdExe"},
        {"objb_rot_to:", nullptr, scriptReadOnlyCmdExe<7, false, false>, "objb_rot_toCmdExe"},
        {"objb_pos_between:", nullptr, scriptReadOnlyCmdExe<7, false, false>, "objb_pos_betweenCmdExe"},
        {"objb_pos_spaz:", nullptr, scriptReadOnlyCmdExe<7, false, false>, "objb_pos_spazCmdExe"},
        {"objb_pos_to:", nullptr, scriptReadOnlyCmdExe<7, false, false>, "objb_pos_toCmdExe"},
        {"objb_scale_between:", nullptr, scriptReadOnlyCmdExe<7, false, false>, "objb_scale_betweenCmdExe"},
        {"objb_scale_spaz:", nullptr, scriptReadOnlyCmdExe<7, false, false>, "objb_scale_spazCmdExe"},
        {"objb_scale_to:", nullptr, scriptReadOnlyCmdExe<7, false, false>, "objb_scale_toCmdExe"},
        {"objb_is_a_switch:", nullptr, scriptReadOnlyCmdExe<5, false, false>, "objb_is_a_switchCmdExe"},
        {"objb_has_parent_switch:", nullptr, scriptReadOnlyCmdExe<3, false, false>, "objb_has_parent_switchCmdExe"},
        {"objb_hasCollision:", nullptr, scriptReadOnlyCmdExe<1, true, false>, "objb_hasCollisionCmdExe"},
        {"bpSys_setProps:", nullptr, scriptReadOnlyCmdExe<3, false, false>, "bpSys_setPropsCmdExe"},
        {"bpSys_setForce:", nullptr, scriptReadOnlyCmdExe<3, false, false>, "bpSys_setForceCmdExe"},
        {"bpSys_setTime:", nullptr, scriptReadOnlyCmdExe<3, false, false>, "bpSys_setTimeCmdExe"},
        {"bpSys_setTexId:", nullptr, scriptReadOnlyCmdExe<1, false, false>, "bpSys_setTexIdCmdExe"},
        {"sndMsg_remove:", nullptr, scriptReadOnlyCmdExe<2, false, false>, "scmd_sndMsg_remove"},
        {"script_soundIndex:", nullptr, scriptReadOnlyCmdExe<1, true, true>, "scmd_script_soundIndex"},
        {"script_soundVolume:", nullptr, scriptReadOnlyCmdExe<1, true, true>, "scmd_script_soundVolume"},
        {"script_soundFadeoff:", nullptr, scriptReadOnlyCmdExe<1, true, true>, "scmd_script_soundFadeoff"},
        {"script_soundRange:", nullptr, scriptReadOnlyCmdExe<1, true, true>, "scmd_script_soundRange"},
        {"script_soundPitch:", nullptr, scriptReadOnlyCmdExe<1, true, true>, "scmd_script_soundPitch"},
    };
    scriptRegisterCommands(entries);
    // Last, so the hook's commands are registered after the ones above.
    if (scriptMenuCommandsHook)
        scriptMenuCommandsHook();
}

// Links the names a script can set an object up as to their routines. The two height marks share
// one routine and differ in the global they fill.
void engineSetupNamesRegister()
{
    scriptRegisterSetupAs("fogTrigger", fogTriggerSetup);
    scriptRegisterSetupAs("nodraw", nodrawSetup);
    scriptRegisterSetupAs("lightMeOff", lightMeOffSetup);
    scriptRegisterSetupAs("thetop", heightMarkSetup<&levelTopHeight>);
    scriptRegisterSetupAs("thebottom", heightMarkSetup<&levelBottomHeight>);
}
