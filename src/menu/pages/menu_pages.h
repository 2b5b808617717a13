// The shell pages of the front end: the main set ("main" and "onlineMain")
// with its title, main, race, career, extras, driver-bio, records, options and
// credits pages; the general, graphics and player options pages with the
// display-mode change; the key-mapping page and the scrolling list it shares;
// the extras video lists, the credits roll and the extras gallery.
#pragma once

#include <cstdint>

#include "menu/menu.h"

struct GenObject;
struct OldMenuObject;

using MenuIdTable = std::uint32_t (*)[menuMaxItems];

// ---- the main set ----

// The compiled-in credits of the credits page (markup text).
extern const char* const menuCreditsText;

// ---- options pages ----

// The row of the options sub-pages that has the focus (shared).
extern std::int32_t optionsRowIndex;
std::int32_t menuBuildGeneralOptionsPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot);
std::int32_t menuBuildGraphicsOptionsPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot);
std::int32_t menuBuildPlayerOptionsPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot,
                                        std::int32_t player);
// The graphics page's copies of the two flag bits (0 or 1).
extern std::int32_t graphicsHiResWord;
extern std::int32_t graphicsWaterWord;
void graphicsOptionsLoadFlags();
void graphicsOptionsStoreFlags(MenuItem* item);
void graphicsOptionsFullScreenChanged(std::int32_t oldIndex, std::int32_t newIndex);
void optionsApplyDisplayMode(std::int32_t oldIndex, std::int32_t newIndex);
// Makes the cameras again at the new screen size after a display-mode change;
// the game sets it at start-up.
extern void (*displayModeCamerasHook)();

// ---- key mapping and the scrolling list ----

using MenuScrollRowCallback = void (*)(std::int32_t row, float x, float y, float width, float height,
                                       std::int32_t* clicked);
void menuScrollListDraw(float x, float y, float width, float height, std::int32_t n, std::int32_t selected,
                        std::int32_t first, float rowHeight, MenuScrollRowCallback row, bool showArrows);
void menuScrollListInput(std::int32_t player, float x, float y, float width, float height, std::int32_t n,
                         std::int32_t* selected, std::int32_t* first, float rowHeight, MenuScrollRowCallback row,
                         bool showArrows, std::int32_t* arrowHold, bool keysEnabled, bool alwaysCallRows,
                         bool clampSelection, std::int32_t* clicked);
void menuScrollListKeepVisible(float height, std::int32_t n, std::int32_t selected, std::int32_t* first,
                               float rowHeight);
// The arrow texture of the list (loaded with the key-mapping page); null: no
// arrows.
extern Texture* menuScrollArrowTexture;
// The arrow loads on first use into the level's dictionary: it goes before it.
void menuScrollArrowRelease();

constexpr std::int32_t keyMapRows = 40;
struct KeyMapState {
    std::int32_t capturing;  // 0 browsing, 1 waiting for an input
    std::int32_t row;        // action row + 1 is the action
    std::int32_t column;     // 0 the name cell, 1-4 binding slot + 1
    std::int32_t first;
    std::int32_t playerMap;
    std::int32_t arrowHold;
    std::int32_t nameWidth;     // W0
    std::int32_t bindingWidth;  // W1
    std::int32_t visibleRows;   // R
    std::int32_t width, height;
    float cellScale[65][4];
    std::uint8_t redraw;
    std::uint8_t clearAfterCapture;
    const char* description;
    float mouseX, mouseY;
    float axisSum[6];
    std::int32_t axisCount[6];
};
extern KeyMapState keyMap;
std::int32_t keyMapBuildPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot);
void keyMapListItem(MenuItem* item);
void keyMapResetLayout(MenuItem* item, std::int32_t a, std::int32_t b);
// 1 with the code of the input just made, 0 with none.
std::int32_t keyMapCaptureBinding(std::uint32_t* code);

// ---- extras ----

constexpr std::int32_t extrasEntryCount = 18;
extern const char* const extrasEntryTitles[extrasEntryCount];
extern std::int32_t extrasListSelection;
std::int32_t menuBuildExtrasListPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot, std::int32_t count,
                                     std::uint32_t parentId, std::int32_t firstEntry);
std::int32_t menuBuildExtrasVideoPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot,
                                      std::int32_t entry);
// 1 once after the panel's video played to its end.
std::int32_t menuVideoEndPoll(void* item);

// The credits roll.
constexpr std::int32_t creditsLineSlots = 200;
constexpr std::int32_t creditsLineSize = 101;  // 100 characters and the terminator
constexpr std::int32_t creditsFileLimit = 20000;
struct CreditsRoll {
    char lines[creditsLineSlots][creditsLineSize];
    std::int32_t lineCount;
    std::int32_t scroll;  // frames since the start
    std::int32_t callerWord;
    std::int32_t firstFrame;
    const OldMenuObject* scriptLevel;  // the script menu level current at the start
    // The fade word of the script page that started the roll, which the end
    // of a roll at level 99 starts; null for none.
    std::int32_t* fadeWord;
    ColourRGBA fade;
    Texture* background;
};
// Splits a text into the roll's lines (CR LF ends a line; 100 characters
// continue in the next slot; at most 200 lines); the line count.
std::int32_t creditsSplitLines(CreditsRoll* roll, const char* text, std::size_t length);
GenObject* menuReadTextFile(const char* path, std::int32_t extraText, std::int32_t callerWord);
void creditsDraw(GenObject* object);
// One frame of the roll without drawing: true while it goes on.
bool creditsAdvance(CreditsRoll* roll);

// The extras gallery of the script menus: four lists of twelve entries.
struct ExtrasGalleryEntry {
    const char* label;
    std::int32_t kind;  // 1 heading, 2 video, 3 still image, 4 empty
    const char* path;   // video path or texture key
    std::int32_t width, height;
};
extern const ExtrasGalleryEntry extrasGallery[4][12];
struct ExtrasGalleryState {
    std::int32_t list, entry;
    Texture* background;
    Texture* shown;
    std::int32_t shownWidth, shownHeight;
};
extern ExtrasGalleryState extrasGalleryState;
void extrasGalleryEnter();
void extrasGalleryLeave();
// One input word of the script menus (0x04 up ... 0x80 back); 1 when the
// screen asks to go back to its parent level.
std::int32_t extrasGalleryInput(std::uint32_t input);
void extrasGalleryDraw();
// The size a still of w x h is shown at.
void extrasGalleryFit(std::int32_t w, std::int32_t h, std::int32_t* outW, std::int32_t* outH);
