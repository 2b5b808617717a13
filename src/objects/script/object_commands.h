// The object-script keywords: the lines inside an object's user properties
// and a few other blocks. Camera focus, animated level textures, render
// modes, sound-message selection, the menu-item keywords, cut-scene acts with
// an option menu, animation sequences on AI nodes and the dialog table; many
// more keywords are read and have no effect.
#pragma once

#include <cstdint>

struct GenObject;
struct ScriptAct;

// Registers the 70 keywords, then the menu-item keywords through the hook.
void objectCommandsRegister();
// Registers the menu-item keywords ("MENUITEM_BEGIN:" and the rest) each time
// the tables are built; the script menu sets it at start-up. Null: none.
extern void (*scriptMenuCommandsHook)();
// Registers "fogTrigger", "nodraw", "lightMeOff", "thetop", "thebottom".
void engineSetupNamesRegister();
// Frees what a level's scripts made here: acts, animation sequences and the
// dialog table.
void objectScriptRecordsFree();

// The heights "thetop" and "thebottom" objects mark; the level start reads them.
extern float levelTopHeight;
extern float levelBottomHeight;

// Acts of a cut scene, in the order the file gives them.
enum ScriptActKind : std::int32_t { scriptActCode = 1, scriptActText = 2, scriptActAnim = 3, scriptActStart = 4 };
using ScriptActRunner = std::int32_t (*)(ScriptAct* act);

struct ScriptAct {
    ScriptAct* next;
    float time;
    std::int32_t kind;
    std::int32_t* integers;  // anim acts (owned)
    std::int32_t number;     // anim acts: the integer count; start acts: the number
    char* text;              // text acts: the first text; option acts: the setting's name (owned)
    char* secondText;        // text acts (owned)
    float value;             // text acts
    ScriptActRunner runner;  // code acts
    void* argument;          // code acts: the action list's name (owned) or the option menu object
    GenObject* object;       // anim and start acts: the object acted on
    std::int32_t reserved;
    std::int32_t ownsArgument;
    ScriptAct* nextAll;
};
extern ScriptAct* scriptLastAct;
extern ScriptAct* scriptAllActs;

// The play runner plays the camera action list named by the act; the option
// runner shows its menu, aimed at the setting it names. Both return 0.
std::int32_t actPlayRunner(ScriptAct* act);
std::int32_t actOptionRunner(ScriptAct* act);

// The settings an option menu writes: the number of the item chosen.
extern std::int32_t enemyTypeSetting;
extern std::int32_t enemyCountSetting;
extern std::int32_t enemyRankSetting;

// An option menu holds at most this many items.
constexpr std::int32_t optionMenuItemLimit = 32;
struct OptionMenuItem {
    char* text;  // owned
    std::int32_t number;
};
struct OptionMenuData {
    std::int32_t count;
    std::int32_t capacity;
    std::int32_t selected;
    std::int32_t* target;  // the setting written on accept; null none
    OptionMenuItem items[optionMenuItemLimit];
};
void optionMenuCode(GenObject* object);
void optionMenuDraw(GenObject* object);
void optionMenuFree(GenObject* object);

// Animation sequences: chains hung on AI nodes, and interactive sequences.
struct AnimSequence {
    std::int32_t reserved;
    float first;
    AnimSequence* next;
    AnimSequence* interactive;  // the interactive sequence current when it was made
    float second;
    std::int32_t reserved2[2];
    AnimSequence* nextAll;
};
extern AnimSequence* currentInteractiveSequence;
extern AnimSequence* allSequencesHead;

// The dialog table: characters, each with its dialog lines.
constexpr std::int32_t dialogCharacterLimit = 255;
constexpr std::int32_t dialogLineLimit = 255;
constexpr std::int32_t dialogAnimBytes = 20;
struct DialogLine {
    std::uint8_t animScript[dialogAnimBytes];  // 255 where none is given
    char* label;  // owned
    char* text;   // owned
    std::int32_t speechIndex;   // -1 none
    std::int32_t speechLength;  // -1 none
    std::uint16_t speaker;      // pool index, 65535 none
    std::uint8_t speakerNumber; // the given number minus 1; 255 at start
};
struct DialogCharacter {
    std::uint8_t lineCount;
    DialogLine* lines;
};
struct DialogTable {
    DialogCharacter* characters;
    std::uint8_t count;
};
extern DialogTable dialogTable;
void dialogTableFree();
