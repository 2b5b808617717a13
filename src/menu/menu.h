// The menu framework. A front-end set is a tree of pages and items that
// lives in the data block of one game object, the menu object. A set builder
// fills the pages, naming pages and items by id constants (0xABDE00 + n for
// pages, 0xABDA00 + n for items); after it returns, every id link is replaced
// by the page or item it names. Items carry their behaviour as lists of timed
// commands, one list per page phase and focus state, and a type word that
// picks init and release handlers; command kinds pick run handlers. The menu
// object's update drives it all once a frame: page clocks, commands, the task
// pool, mouse focus and the menu actions. Message boxes and the control-prompt
// bar sit on top.
//
// Layout is authored in a 640 x 480 space and scaled to the screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/colour.h"
#include "kit/state/graphics_options.h"

class ActionMap;
struct GenObject;
struct Texture;
struct MenuObject;
struct MenuPage;
struct MenuItem;
struct MenuCommand;
struct MenuTask;

// ---- limits, ids, actions ----------------------------------------------------------------

constexpr std::int32_t menuMaxPages = 75;
constexpr std::int32_t menuMaxItems = 200;
constexpr std::int32_t menuTaskCount = 800;
constexpr std::int32_t menuItemTypeCount = 35;
constexpr std::int32_t menuCommandKindCount = 28;
constexpr std::int32_t menuCommandReleaseCount = 32;
constexpr std::uint32_t menuPageIdBase = 0xABDE00;
constexpr std::uint32_t menuItemIdBase = 0xABDA00;
constexpr std::uint32_t menuPageId(std::uint32_t n)
{
    return menuPageIdBase + (n & 0xFF);
}
constexpr std::uint32_t menuItemId(std::uint32_t n)
{
    return menuItemIdBase + (n & 0xFF);
}
constexpr bool menuIsPageId(std::uint32_t id)
{
    return (id & ~0xFFu) == menuPageIdBase;
}
constexpr bool menuIsItemId(std::uint32_t id)
{
    return (id & ~0xFFu) == menuItemIdBase;
}

// The actions the menus read.
constexpr std::int32_t menuActionPause = 10;
constexpr std::int32_t menuActionUp = 27;
constexpr std::int32_t menuActionDown = 28;
constexpr std::int32_t menuActionLeft = 29;
constexpr std::int32_t menuActionRight = 30;
constexpr std::int32_t menuActionAccept = 31;
constexpr std::int32_t menuActionCancel = 32;
constexpr std::int32_t menuActionHome = 35;
constexpr std::int32_t menuActionEnd = 36;
constexpr std::int32_t menuActionScrollUp = 37;
constexpr std::int32_t menuActionScrollDown = 38;
constexpr std::int32_t menuActionScrollLeft = 39;
constexpr std::int32_t menuActionScrollRight = 40;
constexpr std::int32_t menuActionYes = 41;
constexpr std::int32_t menuActionNo = 42;
constexpr std::int32_t menuActionInsertToggle = 43;
constexpr std::int32_t menuActionDeleteChar = 44;
constexpr std::int32_t menuActionSaveDriver = 45;
constexpr std::int32_t menuActionPromptThird = 57;

// Menu sounds: the tick of every focus move and choice.
constexpr std::int32_t menuSoundTick = 101;

// ---- handler signatures ------------------------------------------------------------------

// The two players' action maps as the driver hands them on.
using MenuMaps = ActionMap* const*;
using MenuItemHandler = void (*)(MenuItem* item);
using MenuCommandHandler = void (*)(MenuCommand* command);
using MenuTaskUpdate = void (*)(MenuTask* task, MenuMaps maps);
using MenuTaskDraw = void (*)(MenuTask* task);
using MenuTaskRelease = void (*)(MenuTask* task);
using MenuActivateCallback = std::int32_t (*)(MenuObject* menu, MenuMaps maps);
using MenuPromptCallback = void (*)(std::int32_t action);

// ---- the tree ----------------------------------------------------------------------------

struct MenuCommand {
    MenuItem* owner;
    std::int32_t kind;  // 0-27
    float delay;  // start time on the list's clock
    float endTime;
    float period;  // colour-fade repeat; -1 for none
    std::uint32_t started;
    void* data;  // kind-specific, owned
    std::uint32_t useItemClock;
};

struct MenuCommandList {
    MenuCommand* commands;
    std::int32_t count;
};

// The eleven command lists of an item, in field order.
enum MenuListId : std::int32_t {
    menuOnEnter,
    menuOnReturnFocused,
    menuOnReturnUnfocused,
    menuOnOpenFocused,
    menuOnOpenUnfocused,
    menuOnBack,
    menuOnEnterNow,
    menuOnActiveFocused,
    menuOnActiveUnfocused,
    menuOnLeaveFocused,
    menuOnLeaveUnfocused,
    menuListCount
};

struct MenuItem {
    MenuPage* page;
    MenuCommandList lists[menuListCount];
    std::uint32_t hasFocus;
    float itemTime;
    float x, y, z;  // screen pixels; z < 0 draws text items on layer 7
    float scaleX, scaleY, scaleZ;
    ColourRGBA colour;  // alpha 0: the mouse does not focus the item
    std::int32_t type;  // 0-34
    void* typeData;  // owned, layout by type
    MenuItem* up;
    MenuItem* down;
    MenuItem* left;
    MenuItem* right;
    MenuItem* itemLink;  // may lie on another page
    MenuPage* pageLink;
    MenuItemHandler onSelect;
    MenuItemHandler onAccept;
    std::uint32_t reserved;
    std::uint32_t mouseSelectable;
    std::uint32_t mouseFocusMode;  // 1: hovering focuses it
    std::uint32_t acceptEnabled;
    std::int32_t width, height;  // generic hit box
    MenuItem* focusRedirect;
    std::uint32_t hidden;
    std::uint32_t disabled;
    // Links by id as the builders write them; the set's resolution pass turns
    // each non-zero one into the pointer above. An id that names nothing
    // leaves the pointer as it was and is reported.
    std::uint32_t upId, downId, leftId, rightId, itemLinkId, pageLinkId;
};

// Page phases, also the page event codes.
constexpr std::int32_t menuPageClosed = 0;
constexpr std::int32_t menuPageOpening = 1;
constexpr std::int32_t menuPageReturning = 2;
constexpr std::int32_t menuPageActive = 3;
constexpr std::int32_t menuPageLeaving = 4;
constexpr std::int32_t menuPageBacking = 5;

struct MenuPage {
    MenuObject* owner;
    MenuItem* items;
    std::int32_t itemCount;
    std::int32_t state;  // 0-5
    float stateTime;  // seconds since the last state change
    MenuPage* parent;  // where Menu Cancel goes
    std::uint32_t parentId;  // resolved into parent
};

struct MenuTask {
    MenuTaskUpdate update;
    MenuTaskDraw draw;
    std::int32_t layer;  // 0-7
    MenuTaskRelease release;
    void* param;
    MenuItem* item;
    std::uint32_t inUse;
};

struct MenuObject {
    MenuPage* pages;
    std::int32_t pageCount;
    MenuActivateCallback activateCallback;
    void* ownedBlock;  // freed with the object
    std::uint32_t active;
    std::int32_t repeatDelay[2];
    std::int32_t repeatCounter[2];
    std::uint32_t words[2];
    MenuItem* focused;
    MenuItem* mouseOver;
    MenuTask tasks[menuTaskCount];
    std::uint32_t inputDisabled[2];  // counts; non-zero: that player is ignored
    GenObject* object;  // the game object whose data block this is
    const char* setName;  // the set's name as built ("main", "pause", ...); null for a builder's own
};

// ---- globals -----------------------------------------------------------------------------

// The menu object of the set built last; null while none.
extern GenObject* menuCurrentObject;
MenuObject* menuCurrent();
// The id tables of the set being built: page index to id, and per page item
// index to id. Filled with 0x11 bytes before each build.
extern std::uint32_t menuPageIds[menuMaxPages];
extern std::uint32_t menuItemIds[menuMaxPages][menuMaxItems];
// The game object that plays the menu's positional sounds.
extern GenObject* menuSoundObject;
// Set when a command moved an item this frame; the game frame clears it.
extern std::int32_t menuMovedItemFlag;
// The handler tables, filled by menuRegisterHandlers.
extern MenuCommandHandler menuCommandRunHandlers[menuCommandKindCount];
extern MenuCommandHandler menuCommandReleaseHandlers[menuCommandReleaseCount];
extern MenuItemHandler menuItemInitHandlers[menuItemTypeCount];
extern MenuItemHandler menuItemReleaseHandlers[menuItemTypeCount];

// ---- tree: items, positions, ids ----------------------------------------------------------

// Screen x, y from the 640 x 480 layout space.
float menuLayoutX(float x);
float menuLayoutY(float y);
// Item n of the page with its page set and the defaults: mouseSelectable,
// mouseFocusMode and acceptEnabled 1, no size, no redirect, scale 1 and white
// when the item was never set up. Null for n outside the page.
MenuItem* menuInitItem(MenuPage* page, std::int32_t n);
void menuSetItemPos(MenuItem* item, float x, float y, float z);
void menuSetItemPosRaw(MenuItem* item, float x, float y, float z);
void menuScalePoint(float out[3], float x, float y, float z, float dx, float dy, float dz);
void menuSetItemUserData(MenuItem* item, MenuItem* other);
void menuSetCommandKind(MenuCommand* command, std::int32_t kind);
MenuPage* menuFindPage(std::uint32_t id);
MenuItem* menuFindItem(std::uint32_t id);

// Builder helpers. The page array (at most 75 pages) and a page's item array
// (at most 200 items) come zeroed; a larger count is refused with a message
// and null.
MenuPage* menuAllocPages(MenuObject* menu, std::int32_t count);
MenuItem* menuAllocItems(MenuPage* page, std::int32_t count);
// Records a page's or an item's id in the tables; 0 when the index is outside
// them.
std::int32_t menuSetPageId(std::int32_t pageIndex, std::uint32_t id);
std::int32_t menuSetItemId(std::int32_t pageIndex, std::int32_t itemIndex, std::uint32_t id);
// The index of the page within its set.
std::int32_t menuPageIndex(const MenuPage* page);
// Neighbour, item and page links by id (0 leaves a link unset).
void menuLinkItem(MenuItem* item, std::uint32_t up, std::uint32_t down, std::uint32_t left, std::uint32_t right);
// Adds a command to one of the item's lists, with a zeroed data block of the
// kind's size (kind 22's third word -1); null when out of memory.
MenuCommand* menuAddCommand(MenuItem* item, MenuListId list, std::int32_t kind, float delay, float endTime,
                            float period = -1.0f, std::uint32_t useItemClock = 0);
// The size of a kind's data block (0 for kinds without one).
std::size_t menuCommandDataSize(std::int32_t kind);
// The resolution pass over every page and item of the set (run by menuBuildSet).
// Returns the number of ids that named nothing.
std::int32_t menuResolveLinks(MenuObject* menu);

// ---- the menu object and the driver -----------------------------------------------------

void menuObjCode(GenObject* object);
void menuRender(GenObject* object);
void menuDestroy(GenObject* object);
void menuSendPageEvent(MenuPage* page, std::int32_t code);
MenuItem* menuEnterPage(MenuPage* page);
MenuItem* menuBackOut(MenuPage* page);
// The update of a kind-19 command on the one page that closes a set (before
// its kind-12 resume): drops the focus and closes the item's page as a left
// page is closed, so that the page's enter-now tasks end with it and the set
// opens again cleanly next time.
void menuCloseOwnPage(MenuItem* item, std::int32_t, std::int32_t);
std::int32_t menuFocusItem(MenuItem* item, std::int32_t back);
std::int32_t menuGoToItem(MenuItem* item);
std::int32_t menuGoBackToItem(MenuItem* item);
void menuChooseItem(MenuObject* menu, std::int32_t mouse, std::int32_t focused);
void menuToggleFocus(MenuItem* item);
std::uint8_t menuAllowMouseFocus(std::uint8_t flag);
std::uint8_t menuMouseFocusAllowed();
void menuSetInputOwner(std::uintptr_t owner);
std::uintptr_t menuGetInputOwner();
// Range 0: records 0-9; 1: 10-789; other: 790-799. Null when the range is full.
MenuTask* menuTaskAlloc(MenuObject* menu, std::int32_t range);
void menuTaskFree(MenuTask* task);
// The menu object of an item, page or task.
MenuObject* menuOf(const MenuItem* item);
// The clock of a command: its page's stateTime or its owner's itemTime.
float menuCommandClock(const MenuCommand* command);
// The action maps of this frame (player map, or the spare map without a pad).
void menuFrameMaps(ActionMap* maps[2]);
// Plays the tick on the menu sound object at the effects volume plus offset.
void menuPlayTick(float volumeOffset = 0.0f);
// The tick through soundPlay: no position, range 10000, effects volume.
void menuPlayTickFlat();
// The effects, music and speech volumes of the options record.
float menuEffectsVolume();
// Does this player's input act on the menu (inputDisabled word 0)?
bool menuPlayerEnabled(const MenuObject* menu, std::int32_t player);
// Action state words of a map; 0 for a null map.
std::int32_t menuActionPressed(ActionMap* map, std::int32_t action);
std::int32_t menuActionTriggered(ActionMap* map, std::int32_t action);
std::int32_t menuActionIsDown(ActionMap* map, std::int32_t action);
std::int32_t menuActionAnalog(ActionMap* map, std::int32_t action);
void menuActionClear(ActionMap* map, std::int32_t action);
// Mouse: position, button 0-2 pressed this frame, held, held seconds.
float menuMouseX();
float menuMouseY();
bool menuMouseClicked(std::int32_t button);
bool menuMouseDown(std::int32_t button);
float menuMouseHeldSeconds(std::int32_t button);

// ---- set builder and handler tables --------------------------------------------------------

using MenuSetBuilder = MenuPage* (*)(MenuObject* menu, std::uint32_t* pageIds,
                                     std::uint32_t (*itemIds)[menuMaxItems]);
using MenuItemIds = std::uint32_t (*)[menuMaxItems];
// A set built by a builder of the caller's own (tests, tools): as
// menuBuildSet with that builder; returns the menu object's data.
MenuObject* menuBuildSetWith(MenuSetBuilder builder);
// Its two steps, for the game's build by set name: a fresh menu object (null
// when the pool is full), then the builder run into it, links resolved and
// the first page entered; the first page.
GenObject* menuCreateObject();
MenuPage* menuRunBuild(GenObject* object, MenuSetBuilder builder);

// ---- item types and command kinds: the shared data blocks -----------------------------------

// Type 1: animated image; six animation states (0 active with focus, then
// page states 1-5).
struct MenuImageData {
    Texture** frames[6];
    std::int32_t frameCount[6];
    std::int32_t loop[6];
    std::int32_t width, height;
    float u0, v0, u1, v1;
    float rotation;
    std::int32_t animState;
    std::int32_t frame;
    std::int32_t layer;
    std::int32_t sharedTextures;
    std::int32_t anchorX;  // 0 centre, 1 left edge, 2 right edge
    std::int32_t anchorY;  // 0 centre, 1 top edge, 2 bottom edge
    std::int32_t (*hitTest)(MenuItem* item);
};

// Type 14: static image.
struct MenuStaticImageData {
    Texture** texture;
    std::int32_t width, height;
    std::int32_t layer;
};

// Types 2 and 3: text label and text button.
struct MenuTextData {
    const char* text;
    const char* shown;
    std::int32_t scrollMode;  // 0 static, 1 vertical crawl, 2 marquee
    std::int32_t font;
    float styleScaleX, styleScaleY;
    float boxWidth, boxHeight;
    float scrollX, scrollY;
    std::int32_t shadow;
    float shadowX, shadowY;
    std::int32_t align;  // 0 left, 1 centred on the box, 2 centred on x, 3 right
    std::int32_t formatArgs[5];
    std::int32_t formatFlag;
    // The text-scroll task.
    float scrollSpeed;  // pixels a second
    std::int32_t pauseCountdown;
    std::int32_t manualScrollOff;
    ColourRGBA highlight;
    // Buttons: the selection bar.
    std::int32_t fixedWidthFlag;
    float fixedWidth;
    // Measured by the standard buttons' refresh.
    float measuredWidth, measuredHeight;
    char* ownedText;  // freed with the item
    // Pictures the text's markup draws, owned by the item (menuTextAddImage).
    Texture* markupImages[2];
    std::int32_t markupImageSlots[2];
};

// Type 5: value slider.
constexpr std::uint32_t menuSliderDragging = 1u << 0;
constexpr std::uint32_t menuSliderStacked = 1u << 1;
constexpr std::uint32_t menuSliderValueText = 1u << 2;
constexpr std::uint32_t menuSliderValueLeft = 1u << 3;
struct MenuSliderData {
    const char* label;
    Texture* rightArrow;
    Texture* leftArrow;  // null: the right arrow mirrored
    Texture* bar;
    Texture* knob;
    std::uint32_t flags;
    float maximum, minimum;
    float value;
    std::int32_t halfLength;
    float* edited;
    float step;
    const char* unit;
    std::int32_t font;
    float textScaleX, textScaleY;
    std::int32_t precision, fieldWidth;
    float displayFactor;
    std::int32_t previewCode;  // menuSetAmbientSound code on a change
    std::int32_t takesMouse;
    std::int32_t editing;
    float backup;
    float heldSeconds;
    std::int32_t heldDirection;
};

// Type 11: option spinner.
using MenuSpinnerChanged = void (*)(std::int32_t oldIndex, std::int32_t newIndex);
struct MenuSpinnerData {
    const char** entries;
    std::int32_t count;
    std::int32_t* selected;
    std::int32_t vertical;
    MenuSpinnerChanged changed;
    std::int32_t textScaleFlag;
    float textScale;
    Texture* arrow;
    std::int32_t align;  // 0 left, 1 centred, 3 right; other: no arrows
    float spacing, gap;  // 0: the defaults (86/20 across, 40/20 up and down)
    float arrowOffset;  // lowers the next arrow; 0: 0.8
    std::int32_t useBounds;  // hit test by menuGetItemBounds
    std::int32_t font;
    std::int32_t ownsEntries;  // the entry array is freed with the item
};

// Type 12: text entry.
struct MenuTextEntryData {
    char* buffer;
    std::int32_t maxLength;  // characters, without the terminator
    const char* charset;
    std::int32_t cursor;
    std::int32_t letter;
    std::int32_t blink;  // -20 to 20
    std::int32_t editing;
    std::int32_t nameField;
    std::int32_t overwrite;
    char* backup;
    std::int32_t length;
    std::int32_t masked;
    float fieldWidth;  // 0: 200
    float margin;
    std::int32_t promptMode;  // the prompts shown: 0 none, 1 focused, 2 editing
    // A default text offered for editing: the first key typed replaces it
    // (a move of the cursor keeps it for editing instead).
    std::int32_t replaceOnType;
};

// Types 9 and 10: lists that step through their children; type 13: a panel
// scrolled by offsets.
struct MenuListData {
    MenuItem** items;
    std::uint32_t* itemIds;  // resolved into items
    std::int32_t count;
    std::int32_t* selected;
    std::uint32_t flags;  // bit 0 vertical, bit 1 horizontal
    std::int32_t wrap;
    std::int32_t span, step;  // filled by the resolution pass
    std::int32_t minY, maxY, minX, maxX;
    std::int32_t winMinY, winMaxY, winMinX, winMaxX;
    Texture* arrow;
    std::int32_t arrowOffset;
    std::int32_t heldDirection;
};
struct MenuPanelData {
    MenuItem** items;
    std::uint32_t* itemIds;
    std::int32_t count;
    float offsetX, offsetY;
    float minOffsetX, minOffsetY;
    std::uint32_t flags;
    std::int32_t minY, maxY, minX, maxX;
    std::int32_t winMinY, winMaxY, winMinX, winMaxX;
    std::int32_t arrowSide;
};

struct MenuPromptSetData {
    const char* texts[18];
    std::int32_t actions[18];
    MenuPromptCallback callbacks[18];
};

struct MenuSoundEmitterData {
    GenObject* emitter;
    std::int32_t soundId;
};
struct MenuWheelNoticeData {
    std::int32_t player;
    std::int32_t mode;  // 0 none, 1 no wheel, 2 not available
};

// Command data blocks by kind.
struct MenuMoveData {  // 0
    float x, y, z;
    float ownClock;
};
struct MenuScaleData {  // 1
    float x, y, z;
};
struct MenuFadeData {  // 3
    ColourRGBA target;
    std::int32_t count;
    std::uint32_t alphaFlag;
};
struct MenuFlipBookData {  // 5
    Texture** textures;
    std::int32_t frameCount;
    std::int32_t frame;
    float frameTime;
    float offsetX, offsetY;
    float width, height;
    ColourRGBA startColour;
    ColourRGBA colour;
    std::int32_t depthOffset;
    float lastStep;
};
struct MenuHotkeyData {  // 6
    std::int32_t action;
};
struct MenuWaitData {  // 7
    std::int32_t (*condition)(void* argument);
    void* argument;
};
struct MenuFollowData {  // 8
    MenuItem* link;
    std::uint32_t linkId;
    std::uint32_t flags;  // bit 0 focus, bit 1 position, bit 2 alpha
    float dx, dy, dz;
};
struct MenuSetWordData {  // 11
    std::int32_t action;
    std::int32_t* target;
    std::int32_t value;
    std::int32_t operation;  // 0-2 store
    const std::int32_t* valuePointer;  // read instead of value when set
    std::int32_t triggerMode;  // 0 on a press, 1 on every update
};
struct MenuArcData {  // 13
    float ownerOffsetX, ownerOffsetY;
    MenuItem* other;
    float otherOffsetX, otherOffsetY;
    std::int32_t ownerFirst;
    float life;
    Texture* texture;
    float* points;  // 25 x (x, y, alpha)
    std::int32_t next;
};
struct MenuTrailData {  // 14
    float* history;  // (length + 1) x (x, y, z)
    std::int32_t length;
    std::int32_t filled;
};
struct MenuLockData {  // 15
    std::int32_t playerCode;  // 0, 1, -1 player 1 only, -2 player 0 only, else both
    std::int32_t applied[2];
};
struct MenuConditionalPromptData {  // 17
    std::int32_t (*condition)();
    std::int32_t action;
    std::int32_t slot;
    const char* text;
    std::int32_t hidden;
};
struct MenuCallData {  // 18
    void (*function)();
    std::uint8_t skipFirst;
};
struct MenuCallDrawData {  // 19
    void (*update)(MenuItem* item, std::int32_t a, std::int32_t b);
    void (*draw)(MenuItem* item, std::int32_t a, std::int32_t b);
    std::int32_t a, b;
    std::uint8_t skipFirst;
};
struct MenuReenableData {  // 20
    std::int32_t state;
    std::int32_t countdown;
};
struct MenuFocusKeysData {  // 21
    std::int32_t actionA, actionB, actionC;
    MenuItem* target;
    std::uint32_t targetId;
};
struct MenuSetPromptData {  // 22
    const char* text;
    std::int32_t slot;
    std::int32_t action;  // -1 the slot's default
    MenuPromptCallback callback;
};
struct MenuDisableWhileData {  // 25
    const std::int32_t* condition;
    std::int32_t applied;  // 1 disabled, 2 enabled by the task
};
struct MenuHoverData {  // 27
    MenuItem* target;  // null: the owner
    ColourRGBA hover;
    ColourRGBA colourA, colourB;
    std::uint8_t pulse;
    std::int32_t (*visible)(MenuItem* item);
    std::int32_t pulseStart;
    std::int32_t pulsing;
};

// ---- item-type and command-kind handlers ----------------------------------------------------

void menuApplyVolumes(ActionMap* map, std::int32_t unused);
void menuTextBeginEdit(MenuItem* item);
void menuTextEndEdit();
void menuSelectButtonPress(MenuItem* item);
std::int32_t menuSelectButtonVisible(MenuItem* item);
void menuSelectButtonRefresh(MenuItem* item, std::int32_t a, std::int32_t b);
void menuBackButtonRefresh(MenuItem* item, std::int32_t a, std::int32_t b);
// The main-menu button code of the image drawn last (1-20, 0 none).
extern std::int32_t menuButtonCode;
// Resting x of the main buttons, codes 1-4 (set by the main set's builder).
extern std::int32_t menuButtonRestX[5];
// 1 while a text entry is edited; 3 after Menu Accept, 0 after Menu Cancel.
extern std::int32_t menuTextEntryState;
extern std::uint8_t menuTextEntryActive;

// ---- construction kit ---------------------------------------------------------------------

// Every routine returns the next free item index.
std::int32_t menuAddBackgroundItem(MenuPage* page, std::int32_t index, std::int32_t video);
std::int32_t menuAddArtItem(MenuPage* page, std::int32_t index, const char* folder, const char* textureName);
std::int32_t menuAddBackSelectButtons(MenuPage* page, std::int32_t index, float entryDelay, std::int32_t flag,
                                      std::int32_t selectFlag, std::int32_t backFlag, MenuItem* selectTarget,
                                      std::uint32_t selectTargetId = 0);
std::int32_t menuAddScrollTextItem(MenuPage* page, std::int32_t index);
std::int32_t menuAddMeterItems(MenuPage* page, std::int32_t index, std::int32_t leftFlag, float x1, float y1,
                               std::int32_t rightFlag, float x2, float y2);
std::int32_t menuAddPromptBar(MenuPage* page, std::int32_t n, std::int32_t showSlot4);

// Item makers: give an initialised item its type and type data (zeroed, then
// the values given); null type data when out of memory.
MenuTextData* menuMakeText(MenuItem* item, std::int32_t type, const char* text, std::int32_t font,
                           std::int32_t align, float boxWidth, float boxHeight);
// Gives a text item a picture its markup draws from a sprite slot: put in
// the slot now and whenever the item starts, released with the item (and
// the slot emptied when no one else holds the texture). False, and the
// texture released, for a slot outside the table or when the item holds
// two already; false for a null texture.
bool menuTextAddImage(MenuTextData* text, std::int32_t slot, Texture* texture);
// The height a text item's text takes, wrapped in its box at its style.
float menuTextItemHeight(MenuItem* item);
MenuImageData* menuMakeImage(MenuItem* item, Texture* texture, std::int32_t width, std::int32_t height,
                             std::int32_t layer);
MenuStaticImageData* menuMakeStaticImage(MenuItem* item, Texture** texture, std::int32_t width,
                                         std::int32_t height, std::int32_t layer);
MenuSliderData* menuMakeSlider(MenuItem* item, const char* label, float* edited, float minimum, float maximum,
                               float step);
MenuSpinnerData* menuMakeSpinner(MenuItem* item, const char** entries, std::int32_t count, std::int32_t* selected);
MenuTextEntryData* menuMakeTextEntry(MenuItem* item, char* buffer, std::int32_t bufferSize);
MenuListData* menuMakeList(MenuItem* item, std::int32_t type, const std::uint32_t* childIds, std::int32_t count,
                           std::int32_t* selected, std::uint32_t flags);
MenuPanelData* menuMakePanel(MenuItem* item, const std::uint32_t* childIds, std::int32_t count,
                             std::uint32_t flags);
// Loads a texture from the folder (relative to the game directory); null when
// missing.
Texture* menuLoadTexture(const char* folder, const char* name);

// Geometry and text.
void menuCentreRect(float* x, float* y, float width, float height);
std::int32_t menuMouseInRect(float x, float y, float width, float height, std::int32_t horizontalMode,
                             std::int32_t verticalMode);
std::int32_t menuItemMouseOver(MenuItem* item);
bool menuListArrowRect(MenuItem* item, std::int32_t direction, float* x, float* y, float* width, float* height,
                       std::int32_t ignoreLimits);
bool menuStripArrowRect(MenuItem* item, std::int32_t direction, float* x, float* y, float* width, float* height);
// Writes at most size bytes, always terminated.
void menuFormatMoney(char* buffer, std::size_t size, double amount);
// A text with printf-style integer conversions filled from the arguments;
// "%%" gives one "%", anything else (a "%" before any other character, too
// many conversions) is copied as it stands. Never reads beyond the arguments.
void menuFormatInts(char* out, std::size_t size, const char* format, const std::int32_t* args,
                    std::int32_t count);
void menuDrawThreePartBar(float leftX, float centreY, float width, float height, std::int32_t highlighted,
                          std::int32_t left, std::int32_t middle, std::int32_t right, const ColourRGBA* colour);
void menuDrawExtraControl(float left, float top, float width, float height);
// A button drawn from the button caps with its label centred on (x, y).
void menuDrawButton(const char* label, float centreX, float centreY, float labelWidth, float depth,
                    std::int32_t highlighted);
void menuSetAmbientSound(std::int32_t code);
// The float the slider last stored (value / range) and the preview emitter.
extern float menuSliderValueWord;
extern std::int32_t menuPreviewActive;
extern GenObject* menuPreviewEmitter;
void menuPreviewStop();
struct MenuAdjustState {
    std::int32_t state;
    std::int32_t lastTarget;
    std::int32_t held;
    float saved;
    float pressSeconds;
};
void menuAdjustValue(float x, float y, float minimum, float maximum, float* value, float step,
                     MenuAdjustState* state, std::int32_t target, float scale, float offset);
void menuGoToLinkedItem(MenuItem* item);
void inputResetPlayerAction(std::int32_t player, std::int32_t action);
void inputClearActionPress(ActionMap* map, std::int32_t action);
void optionsRevert();
// The saved copy that optionsRevert restores.
void optionsSnapshot();
// Hands the options record's particle amount and graphics flags to the
// words the effects and the renderer read: at start-up, after an options
// load, on confirm and on revert.
void optionsApplyGraphics();

// Menu texture slots (the sprite slot table) that the widgets draw from.
constexpr std::int32_t menuSlotTextFieldFirst = 309;  // 309-317: L, hl-L, sel-L, C, ..., sel-R
constexpr std::int32_t menuSlotButtonLeft = 673;  // +1 highlighted
constexpr std::int32_t menuSlotButtonMiddle = 675;
constexpr std::int32_t menuSlotButtonRight = 677;
constexpr std::int32_t menuSlotDialogFirst = 688;  // 688-696: TL, T, TR, L, C, R, BL, B, BR
constexpr std::int32_t menuSlotMeterBar = 700;
constexpr std::int32_t menuSlotMeterMarker = 701;
constexpr std::int32_t menuSlotMeterArrow = 702;
constexpr std::int32_t menuSlotMeterValueBox = 703;
constexpr std::int32_t menuSlotArrow = 704;
// Fills the slots from the art loaded at start-up (and loads the meter art).
void menuFillTextureSlots();
void menuReleaseTextureSlots();

// ---- scrolling lists ----------------------------------------------------------------------

void menuListFade(MenuListData* list, MenuItem* child);
void menuListScrollTo(MenuListData* list, MenuItem* child);
bool menuPanelArrowRect(MenuItem* item, std::int32_t direction, float* x, float* y, float* width, float* height,
                        float* rotation);

// ---- message boxes ------------------------------------------------------------------------

constexpr std::int32_t msgBoxStackSize = 16;
constexpr std::int32_t msgBoxCancelled = 100;
struct MsgBox {
    std::uint32_t id;
    char text[512];
    std::int32_t kind;
    std::uint32_t modal;
    std::int32_t result;
    float x, y, width, height;
    std::int32_t font;
    float marginTop, marginBottom, marginLeft, marginRight;
    std::int32_t inputState;  // 0 opened, 1 waiting, 2 answered
    ColourRGBA textColour;
    std::int32_t buttonCount;
    char labels[4][64];
    std::int32_t labelWidth[4];
    std::int32_t actions[4];
    std::int32_t charHeight;
    std::int32_t widestButton;
    std::int32_t buttonsY;
    std::int32_t player;
    std::uint32_t cancelAllowed;
    char* buffer;
    std::int32_t bufferSize;
};
extern MsgBox msgBoxStack[msgBoxStackSize];
extern std::int32_t msgBoxCount;
std::uint32_t msgBoxOpen(const char* text, std::int32_t kind, std::uint32_t modal, std::uint32_t cancelAllowed,
                         char* buffer, std::int32_t bufferSize);
std::int32_t msgBoxClose(std::uint32_t id);
std::int32_t msgBoxResult(std::uint32_t id);
void msgBoxReset();
std::int32_t msgBoxAnyOpen();
std::int32_t msgBoxButtonCount(std::int32_t kind);
void msgBoxUpdateInput();
void msgBoxRender();
// The boxes opened while a race runs, drawn over it (per frame, after the
// menus).
void menuDrawRaceBoxes();
// The rectangle of button i of a box (screen pixels); false when it has none.
bool msgBoxButtonRect(const MsgBox* box, std::int32_t i, float* x, float* y, float* width, float* height);

// ---- control prompts ----------------------------------------------------------------------

constexpr std::int32_t menuPromptSlotCount = 18;
constexpr std::int32_t menuPromptTextSize = 128;
struct MenuPromptSlots {
    char text[menuPromptSlotCount][menuPromptTextSize];
    float width[menuPromptSlotCount];
    std::int32_t action[menuPromptSlotCount];
    MenuPromptCallback callback[menuPromptSlotCount];
    std::uint32_t mask;
    std::uint8_t clicked[menuPromptSlotCount];
    std::uint8_t suspended;
};
extern MenuPromptSlots menuPrompts;
void menuSetPrompt(std::int32_t slot, const char* text, std::int32_t action, MenuPromptCallback callback,
                   std::int32_t font, float scale);
void menuClearPrompts();
void menuPromptBarItem(MenuItem* item);
void menuSetPromptBarSuspended(std::uint8_t suspended);
std::uint8_t menuPromptSlotClicked(std::int32_t slot);
void menuClearPromptClicks();
void menuPromptSlotActivate(std::int32_t slot);
void menuPromptBarTextStyle();
void menuResetTextStyle();
// One button of the prompt bar: its slot, the centre of its label and the
// width it is laid out with.
struct MenuPromptButton {
    std::int32_t slot;
    float centreX;
    float width;
    float y;
};
// The shown slots as the bar lays them out, the count: one row in walking
// order (17 down to 0); when that row is wider than the screen, the hints of
// slots 10 to 12 in a row of their own above the others.
std::int32_t menuPromptBarLayout(std::int32_t showSlot4, MenuPromptButton buttons[menuPromptSlotCount],
                                 std::uint32_t leaveOut = 0);
// Prompt slots 4 and 5 that the page's own back and select buttons show, as
// mask bits: the bar leaves those out rather than show them twice.
std::uint32_t menuPageButtonSlots(const MenuPage* page);

// ---- value widgets ------------------------------------------------------------------------

void menuSpinnerTask(MenuTask* task, MenuMaps maps);
void menuSliderDraw(MenuTask* task);
bool menuGetItemBounds(MenuItem* item, float* x, float* y, float* width, float* height);
void menuDrawMeter(std::int32_t x, std::int32_t y, float minimum, float maximum, float value,
                   std::int32_t arrowMode, const char* text, std::int32_t highlighted);
// The value text of a slider ("%0*.*f %s").
void menuSliderFormatValue(const MenuSliderData* slider, char* out, std::size_t size);

