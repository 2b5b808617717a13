// The older, script-driven menus. An object script describes a menu as a
// tree of menu objects with four keywords ("MENUITEM_BEGIN:", "MENUITEM_END:",
// "MENUITEM_DATA:", "MENUITEM_PROP:"); each object has a kind picked by a
// keyword text, flags, an optional name, a block of per-kind data and the
// callbacks of its kind. A context names the menu being shown: its root, the
// level shown and the focus; the navigation moves the focus within a level,
// descends into children and goes back, telling the objects of each level
// when it is entered and left.
//
// Nothing in the game installs a context, so these menus only run where a
// caller installs one; the keywords build trees whenever a script uses them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/vector.h"

struct GenObject;
struct MenuItem;
struct ScriptLine;
struct OldMenuObject;

// ---- input words --------------------------------------------------------------------------

using OldMenuInput = std::uint32_t;
constexpr OldMenuInput oldMenuFocusArrived = 0x00000001;
constexpr OldMenuInput oldMenuInactive = 0x00000002;
constexpr OldMenuInput oldMenuUp = 0x00000004;
constexpr OldMenuInput oldMenuDown = 0x00000008;
constexpr OldMenuInput oldMenuLeft = 0x00000010;
constexpr OldMenuInput oldMenuRight = 0x00000020;
constexpr OldMenuInput oldMenuAccept = 0x00000040;
constexpr OldMenuInput oldMenuBack = 0x00000080;
constexpr OldMenuInput oldMenuDecrease = 0x00000100;
constexpr OldMenuInput oldMenuIncrease = 0x00000200;
constexpr OldMenuInput oldMenuFastStep = 0x00001000;
constexpr OldMenuInput oldMenuStartAccept = 0x00800000;
constexpr OldMenuInput oldMenuEnter = 0x01000000;
constexpr OldMenuInput oldMenuLeave = 0x02000000;

// Object flags; "MENUITEM_PROP:" addresses bits 0 to 9.
constexpr std::uint32_t oldMenuSelectable = 0x01;
constexpr std::uint32_t oldMenuGhosted = 0x02;
constexpr std::uint32_t oldMenuHidden = 0x04;
constexpr std::uint32_t oldMenuSwapInput = 0x08;
constexpr std::uint32_t oldMenuHighlighted = 0x10;
constexpr std::uint32_t oldMenuOpen = 0x20;
constexpr std::int32_t oldMenuPropertyBits = 10;

// Pad bits the script menus read (the newly pressed words of the pads).
constexpr std::uint32_t padBitShiftDown = 0x0004;
constexpr std::uint32_t padBitShiftUp = 0x0008;
constexpr std::uint32_t padBitAccept = 0x0040;
constexpr std::uint32_t padBitBack = 0x0080;
constexpr std::uint32_t padBitStart = 0x0800;
constexpr std::uint32_t padBitUp = 0x1000;
constexpr std::uint32_t padBitRight = 0x2000;
constexpr std::uint32_t padBitDown = 0x4000;
constexpr std::uint32_t padBitLeft = 0x8000;

// Menu pictures (sprite slots) of the script menus: the full-screen
// background, then the two picture pairs of the controller screens.
constexpr std::int32_t scriptMenuBackgroundSlot = 705;
constexpr std::int32_t scriptMenuPictureFirst = 706;

// ---- callbacks and the object ---------------------------------------------------------------

using OldMenuInputCallback = std::int32_t (*)(OldMenuObject* object, OldMenuInput input);
using OldMenuDrawCallback = std::int32_t (*)(OldMenuObject* object, std::int32_t row);
using OldMenuDestroyCallback = void (*)(OldMenuObject* object);
using OldMenuNotifyCallback = void (*)(OldMenuObject* object, OldMenuInput input);
using OldMenuResetCallback = void (*)(OldMenuObject* object);

constexpr std::size_t oldMenuKindDataSize = 500;
constexpr std::int32_t oldMenuKindCount = 37;

struct OldMenuObject {
    OldMenuObject* firstChild;
    OldMenuObject* parent;
    OldMenuObject* previous;
    OldMenuObject* next;
    char* name;  // owned; null without one
    std::uint32_t flags;
    std::int32_t kind;  // 1-37 (0 for "check trc save")
    alignas(8) unsigned char kindData[oldMenuKindDataSize];
    OldMenuInputCallback input;
    OldMenuDrawCallback draw;
    OldMenuDestroyCallback destroy;
    std::uint32_t extraWord;  // the game mode the race-start select asks for
    OldMenuNotifyCallback notify;
    OldMenuResetCallback reset;
    std::int32_t slot;  // its record in the pool
};

// The kind data of an object as a kind's record.
template <class T>
T* oldMenuData(OldMenuObject* object)
{
    static_assert(sizeof(T) <= oldMenuKindDataSize, "kind data exceeds the object's block");
    return reinterpret_cast<T*>(object->kindData);
}

struct OldMenuContext {
    OldMenuObject* root;
    OldMenuObject* level;  // first object of the level shown
    OldMenuObject* focus;
    std::uint32_t flags;  // bit 0: clear the focus before focusing the first object
};

// ---- the pool and the tree ------------------------------------------------------------------

constexpr std::int32_t oldMenuPoolSize = 512;
// The scripts' current-object word holds this tag and the object's pool slot;
// any other value (-1 at the start of a run, an object index of begin_obj:)
// means no current menu object.
constexpr std::int32_t oldMenuHandleTag = 0x4D000000;
std::int32_t oldMenuHandle(const OldMenuObject* object);
OldMenuObject* oldMenuFromHandle(std::int32_t handle);
// Live objects in the pool.
std::int32_t oldMenuLiveCount();
// Runs every live object's destroy callback and returns its record; the
// context is uninstalled.
void oldMenuFreeAll();

// The kind of a keyword (lower-cased in place), or -1.
std::int32_t oldMenuKindFromKeyword(char* keyword);
// The flag index of a property name (lower-cased in place), or -1.
std::int32_t oldMenuPropertyIndex(char* name);
// Makes an object of the kind and links it to the current one (root, first
// child of an open object, next sibling of a closed one). A kind outside 1 to
// 37, or a full pool, makes nothing and returns the current object.
OldMenuObject* oldMenuCreateObject(OldMenuObject* current, std::int32_t kind, const char* name);
// Reads a "MENUITEM_DATA:" line into the object by kind; 0 when the line is
// refused (reported).
std::int32_t oldMenuReadObjectData(OldMenuObject* object, ScriptLine* line);

// The keywords.
std::int32_t sCmd_menuItem_begin(ScriptLine* line, std::int32_t* state);
std::int32_t sCmd_menuItem_end(ScriptLine* line, std::int32_t* state);
std::int32_t sCmd_menuItem_data(ScriptLine* line, std::int32_t* state);
std::int32_t sCmd_menuItem_prop(ScriptLine* line, std::int32_t* state);
// Registers the four with the script tables; start-up hangs it on
// scriptMenuCommandsHook, so that every build of the tables has them.
void scriptMenuRegisterCommands();

// ---- navigation -----------------------------------------------------------------------------

// Raised while 3D models turn into place; blocks focus moves.
extern std::int32_t oldMenuChanged;
void oldMenuInstall(OldMenuContext* context);
OldMenuContext* oldMenuCurrent();
void oldMenuEnterLevel();
void oldMenuLeaveLevel();
void oldMenuFocusNext(OldMenuInput* input);
void oldMenuSkipToSelectable();
void oldMenuFocusFirst();
void oldMenuDescend(OldMenuInput* input);
void oldMenuDescendWithSound();
void oldMenuGoBack();
// The level and focus become the parent, rewound to its first sibling, and
// the level is entered; no sound.
void oldMenuReturnSilently();
// Calls the draw callback of every object of the level shown, with its row.
void oldMenuDrawLevel();
// The menu click: no position, range 5, full volume.
void oldMenuPlaySound(float volume = 1.0f);

// Colours of the row kinds.
extern const ColourRGBA oldMenuNormalColour;
extern const ColourRGBA oldMenuHighlightColour;
extern const ColourRGBA oldMenuGhostColour;
const ColourRGBA* oldMenuRowColour(const OldMenuObject* object);

// ---- kind records of the plain kinds ----------------------------------------------------------

struct OldMenuStaticText {
    float x, y;
    ColourRGBA colour;
    float scaleX, scaleY;
};

struct OldMenuStaticImage {
    std::int32_t texture;
    float x, y, width, height;  // screen pixels
    std::int32_t countdown, reload;
    std::int32_t column, row;
    std::int32_t columns, rows;
    float uStep, vStep;
};

struct OldMenuCheckbox {
    std::int32_t checked;
    std::int32_t* boundInt;
    std::uint32_t* boundBits;
    std::int32_t bit;
};

struct OldMenuRadioOption {
    OldMenuRadioOption* next;
    OldMenuRadioOption* previous;
    char* text;
    std::int32_t value;
};
constexpr std::int32_t oldMenuRadioOptionLimit = 32;
struct OldMenuRadio {
    OldMenuRadioOption* first;
    OldMenuRadioOption* current;
    std::int32_t count;
    std::int32_t* bound;
};

struct OldMenuSlider {
    float fraction;
    std::uint8_t* boundByte;
    std::int32_t* boundInt;
    float* boundFloat;
    float minimum, maximum;
    std::int32_t soundRepeat;
};

constexpr std::size_t oldMenuPathSize = 256;
struct OldMenuCountdown {
    std::int32_t countdown;
    char path[oldMenuPathSize];  // kind 21: the video
};

struct OldMenuPrompt {
    std::int32_t fade;
    std::int32_t choice;  // 0 yes, 1 no
};

struct OldMenuWindow {
    std::int32_t a, b, c, d;
};

// The word the two-way setting switch (kind 9) moves between 0 and 1.
extern std::int32_t settingSwitchWord;

// ---- image effects (kinds 3 to 6) ---------------------------------------------------------------

struct OldMenuEffect {
    std::int32_t texture;
    std::int32_t objectIndex;  // the effect's game object, -1 none
    std::uint32_t objectId;
    std::int32_t integers[5];
    float decimals[9];
    std::int32_t initialised;
};
constexpr std::int32_t bubbleLimit = 20;
constexpr std::int32_t godrayLimit = 3;
constexpr std::int32_t wobblyGridLimit = 64;

struct BubbleData {
    float alpha[bubbleLimit];
    std::int32_t life[bubbleLimit];
    float size[bubbleLimit];
    float x[bubbleLimit];
    float drift[bubbleLimit];
    float y[bubbleLimit];
    float rise[bubbleLimit];
};

struct GodrayRay {
    Vector3 corners[4];
    std::uint32_t colours[4];
    float channels[4];
    float speeds[4];
};
struct GodrayData {
    GodrayRay rays[godrayLimit];
};

struct WobblyMesh {
    std::int32_t columns, rows;
    std::int32_t vertexCount, indexCount;
    float* u;
    float* v;
    float* baseU;
    float* baseV;
    float* radius;
    float* angle;
    float* speed;
    float* direction;
    std::uint16_t* indices;
    struct Im3dVertex* vertices;
};

// The effect's game object and its working data (null when gone).
GenObject* oldMenuEffectObject(const OldMenuEffect* effect);
// The ray channel step of the god rays.
void frontendWobbleStep(GodrayRay* ray, std::int32_t channel, float speedScale);

// ---- controller-picture screens and callouts ------------------------------------------------------

constexpr std::int32_t calloutCount = 60;
constexpr std::int32_t calloutLineLimit = 128;
struct CalloutRecord {
    std::int32_t visible;
    float fade;
    float width;
    float alpha;
    std::int32_t lineCount;  // pairs of points
    Vector3 lines[calloutLineLimit * 2];
};
extern CalloutRecord callouts[calloutCount];
void calloutsReset();

struct OldMenuControllerScreen {
    char screenName[32];
    std::int32_t numbers[4];
    std::int32_t active;
    std::int32_t fade;
    std::int32_t fadeState;
    std::int32_t delay;
    std::int32_t layout;  // 0 or 1
};
// Set while a controller screen of the second layout is shown.
extern std::int32_t controllerLayoutSwitch;
// The texture slots of each layout's picture pair.
extern const std::int32_t controllerPictureSlots[2][2];

// ---- the 3D model object (kinds 19 and 22) ------------------------------------------------------------

constexpr std::size_t menuModelTextSize = 20;
struct MenuModelData {
    std::int32_t active;
    char label[menuModelTextSize];
    char definition[menuModelTextSize];
    float target[3];  // right, up, forward from the camera
    std::int32_t turnDelay;
    std::int32_t acceptReload;
    std::int32_t vertical;
    GenObject* object;
    std::uint32_t objectId;
    std::int32_t animating;
    std::int32_t countdown;
    float current[3];
};
// The game object's words: the active word and the outline width.
constexpr std::int32_t menuModelActiveWord = 0;
constexpr std::int32_t menuModelOutlineWord = 1;

// Creates the model's game object from the named definition and sets the
// model callbacks; 0 when the definition is unknown or the pool is full.
std::int32_t menuCreateDffObject(OldMenuObject* object, const char* definitionName);
std::int32_t menuModelInput(OldMenuObject* object, OldMenuInput input);
std::int32_t menuModelStep(OldMenuObject* object, std::int32_t row);
void menuModelDestroy(OldMenuObject* object);
void menuModelReset(OldMenuObject* object);
void menuModelDraw(GenObject* object);
// The model's game object while it lives, else null.
GenObject* menuModelObject(MenuModelData* model);

// The button-sequence detector of the controller-assignment screens.
constexpr std::int32_t buttonSequenceCount = 7;
constexpr std::int32_t buttonSequenceLength = 12;
constexpr std::int32_t buttonSequenceEnd = 8;
struct ButtonSequence {
    std::int32_t* flag;
    std::int32_t codes[buttonSequenceLength];
};
extern ButtonSequence buttonSequences[buttonSequenceCount];
extern std::int32_t buttonSequenceProgress[buttonSequenceCount];
// The flags the sequences set; 0 steps the briefing pages' mission.
extern std::int32_t buttonSequenceFlags[buttonSequenceCount];
void controllerAssignmentStep();
void controllerScreenNavigate(OldMenuObject* object);
// Clears every progress counter and the frame the detector last ran in.
void buttonSequencesReset();

// Select callbacks.
std::int32_t menuSelectTwoPads(OldMenuObject* object, OldMenuInput input);
std::int32_t menuSelectOnePad(OldMenuObject* object, OldMenuInput input);
// The two-pad variant while a game mode is current, else the one-pad one.
std::int32_t menuSelectPads(OldMenuObject* object, OldMenuInput input);
std::int32_t menuSelectExit(OldMenuObject* object, OldMenuInput input);
std::int32_t menuSelectGoBack(OldMenuObject* object, OldMenuInput input);
std::int32_t menuSelectRaceStart(OldMenuObject* object, OldMenuInput input);
// The input word, or 99 to start at once.
constexpr OldMenuInput menuStartNow = 99;
std::int32_t menuSelectStartLevel(OldMenuObject* object, OldMenuInput input);
// The calls menuSelectStartLevel waits before it takes input.
extern std::int32_t menuStartLevelDelay;

// Arrow hit tests of the page-and-item menus: a pair of items registered as
// the left and right arrows; each test answers 1 when the focus of the
// item's menu is one of them and the mouse lies strictly inside the arrow
// box.
void menuSetArrowItems(MenuItem* left, MenuItem* right);
std::int32_t menuLeftArrowHit(MenuItem* item);
std::int32_t menuRightArrowHit(MenuItem* item);
constexpr float menuArrowBoxSize = 58.0f;

// ---- the leftover pages (kinds 24 to 29 and 32) --------------------------------------------------------

constexpr std::int32_t selectionSkillCount = 5;
struct OldMenuSelectionPlayer {
    std::int32_t choice;
    std::int32_t state;  // 0 not joined, 1 joined, 2 choosing, 3 confirmed
    std::int32_t chosen;  // -1 none
    std::int32_t fade;
    std::int32_t detail;
    std::int32_t present;  // the pad's presence at the last call
};
struct OldMenuSelection {
    OldMenuSelectionPlayer players[2];
    std::int32_t blink;
    std::int32_t startDelay;
    std::int32_t twoPlayer;  // the two-pad mode word at the last call
};

struct OldMenuBriefing {
    float scroll;
    float speed, fastSpeed;
    float limit;
    std::int32_t phase;
    float delay;  // seconds before the text scrolls
    std::int32_t startDelay;
    std::int32_t fadeIn;
    std::int32_t fadeOut;
    std::int32_t videoPlayed;
};

struct OldMenuUpgrade {
    std::int32_t levels[4][2];
    std::int32_t pending[4][2];
    std::int32_t points;
    std::int32_t character;
    std::int32_t button;  // 0 purchase, 1 next character, 2 exit
    std::int32_t fade;
    std::uint32_t box;  // the open question, 0 none
    std::int32_t question;  // 1 purchase, 2 leave
};

// What the leftover pages share with the game that used them.
constexpr std::int32_t selectionEntryCount = 4;
constexpr std::int32_t missionCount = 6;
struct LeftoverPlayerStats {
    std::int32_t chosen;  // entry id, -1 none
    std::int32_t skills[selectionSkillCount];  // the chosen entry's, taken at the briefing
    std::int32_t detail;
    std::int32_t opponentsDefeated;
    std::int32_t kills;
    std::int32_t experience;
    std::int32_t level;
};
extern LeftoverPlayerStats leftoverPlayers[2];
extern std::int32_t leftoverMission;  // the requested mission, 0 to missionCount - 1
extern std::int32_t leftoverUnlockFlag;
extern std::int32_t leftoverUnlockShown;
extern std::int32_t upgradePoints;
extern std::int32_t upgradeLevels[4][2];
// The skill values of an entry id (0 to 8); null outside.
const std::int32_t* selectionSkills(std::int32_t entry);
const char* selectionName(std::int32_t entry);
const char* missionText(std::int32_t mission);
// The objectives of a mission and their counts of live enemies by key.
std::int32_t objectiveCountAlive(const char* key);

std::int32_t selectionInput(OldMenuObject* object, OldMenuInput input);
std::int32_t selectionDraw(OldMenuObject* object, std::int32_t row);
std::int32_t briefingInput(OldMenuObject* object, OldMenuInput input);
std::int32_t briefingDraw(OldMenuObject* object, std::int32_t row);
std::int32_t unlockInput(OldMenuObject* object, OldMenuInput input);
std::int32_t unlockDraw(OldMenuObject* object, std::int32_t row);
std::int32_t resultsInput(OldMenuObject* object, OldMenuInput input);
std::int32_t resultsDraw(OldMenuObject* object, std::int32_t row);
std::int32_t upgradeInput(OldMenuObject* object, OldMenuInput input);
std::int32_t upgradeDraw(OldMenuObject* object, std::int32_t row);
std::int32_t objectivesInput(OldMenuObject* object, OldMenuInput input);
std::int32_t objectivesDraw(OldMenuObject* object, std::int32_t row);
