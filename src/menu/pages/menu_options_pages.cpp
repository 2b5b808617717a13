// The options sub-pages: general (difficulty, volumes, driver challenge),
// graphics (resolution, full screen, particles, car textures, water) with the
// display-mode change, and a player's display and driving aids. Every page is
// a column of rows, each an image label beside its value (a choice or a
// slider), then its buttons, walked by a paged list. Values are written into
// the options record as they change; Menu Cancel restores the copy taken when
// the options page was left.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "kit/loop/window.h"
#include "car/race.h"
#include "kit/settings/options_record.h"
#include "engine/core/engine.h"
#include "engine/core/texture.h"
#include "kit/draw2d/message_table.h"
#include "menu/pages/menu_pages.h"
#include "menu/pages/pages_internal.h"
#include "objects/fx/fx_context.h"

using namespace menupages;

// Handed by address to the list of each page built here, so the three pages share a single row
// position.
std::int32_t optionsRowIndex;
// The graphics flags are single bits, but a choice row needs a whole 32-bit word to write, so
// these two words stand in for the bits while the page is open. graphicsOptionsLoadFlags fills
// them on entry and graphicsOptionsStoreFlags folds them back when a confirm button is used.
std::int32_t graphicsHiResWord;
std::int32_t graphicsWaterWord;
// May be null; optionsApplyDisplayMode calls it last, once the new mode is in place.
void (*displayModeCamerasHook)();

namespace {

constexpr float labelX = 156.0f;
constexpr float valueX = 475.0f;
constexpr float firstRowY = 145.0f;
constexpr float rowStep = 30.0f;
constexpr float choiceSpacing = 118.0f;
// The parent of the three pages, and below it the link that their confirm-options buttons carry.
constexpr std::uint32_t optionsPageId = 0xABDE20;
constexpr std::uint32_t optionsButtonId = 0xABDA29;
constexpr std::int32_t cancelMessage = 224;
// These positions hold both in the record's graphicsSetting and in graphicsOptionFlags, so
// optionsApplyGraphics can copy the bits across without shifting.
constexpr std::uint8_t hiResBit = 1u << 1;
constexpr std::uint8_t waterBit = 1u << 2;

const char* offOn[2] = {"off", "on"};
const char* rookiePro[2] = {"rookie", "pro"};
// Filled from the message table when the graphics page is built, so the names are not usable
// before then.
const char* resolutionNames[3];

// The Resolution row can be read but not changed.
const std::int32_t resolutionLocked = 1;

// The running state while a page's column is built: the next free item index, the next row's
// height, and the items the player can walk through. Labels are left out of values. Nothing checks
// its 16 places, so a page must keep to that many rows; the longest here, a player's page, uses
// 11.
struct Rows {
    MenuPage* page;
    const char* folder;
    const char* selectedSuffix;  // of the selected label pictures
    std::int32_t next;  // item index
    float y;
    MenuItem* values[16];
    std::int32_t count;
};

// Hands out the current height and moves on, giving 145, 175, 205 and so on. Callers take it once
// per row and use it for both label and value, which keeps the two level.
float rowY(Rows& rows)
{
    const float y = rows.y;
    rows.y += rowStep;
    return y;
}

// Takes the next item index even when the item cannot be made, so later rows keep their expected
// numbers. The selected picture's name is the plain name plus the page's suffix: "music" with
// "-sel" loads "music-sel". A null folder means the page's own.
MenuItem* label(Rows& rows, const char* name, float y, std::int32_t width, const char* folder = nullptr)
{
    MenuItem* item = menuInitItem(rows.page, rows.next++);
    if (!item)
        return nullptr;
    char path[128], selected[64];
    std::snprintf(path, sizeof path, "art/menus/%s", folder ? folder : rows.folder);
    std::snprintf(selected, sizeof selected, "%s%s", name, rows.selectedSuffix);
    Texture* normal = menuLoadTexture(path, name);
    addSelectedLook(menuMakeImage(item, normal, width, 19, 4), menuLoadTexture(path, selected));
    menuSetItemPos(item, labelX, y, 0.01f);
    item->colour = white;
    item->scaleX = item->scaleY = item->scaleZ = 1.0f;
    item->width = width;
    item->height = 19;
    return item;
}

// A label that follows its value: the value takes the mouse's focus, the
// label lights with it and moves and fades with it.
void follow(MenuItem* labelItem, MenuItem* value)
{
    if (!labelItem || !value)
        return;
    labelItem->focusRedirect = value;
    // The command code decides what type its data has, so the code and the cast must be changed
    // together: 8 goes with MenuFollowData here, as 25 goes with MenuDisableWhileData on the
    // graphics page.
    if (MenuCommand* command = menuAddCommand(labelItem, menuOnEnterNow, 8, 0.0f, 0.0f)) {
        auto* data = static_cast<MenuFollowData*>(command->data);
        data->link = value;
        data->flags = 7;
    }
}

// Makes the right-hand item of a row and records it in values, which is how finishRows later finds
// it for linking. The choice or slider itself is added by the caller.
MenuItem* valueItem(Rows& rows, float y)
{
    MenuItem* item = menuInitItem(rows.page, rows.next++);
    if (!item)
        return nullptr;
    menuSetItemPos(item, valueX, y, 0.01f);
    item->colour = white;
    item->scaleX = item->scaleY = item->scaleZ = 1.0f;
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    // Prompts 10 and 4 are both set here and both set in buttonRow, the opposite way round: a
    // value has text for 10 and null for 4, a button has text for 4 and null for 10.
    addPrompt(item, menuOnActiveFocused, 10, "adjust");
    addPrompt(item, menuOnActiveFocused, 4, nullptr);
    rows.values[rows.count++] = item;
    return item;
}

// Uses two item indices, label first and then value, so the first row of a page is items 4 and 5.
// The word is passed on by address and must outlive the page, which is why callers give globals or
// fields of the options record.
MenuItem* choiceRow(Rows& rows, const char* name, const char** entries, std::int32_t count, std::int32_t* word,
                    MenuSpinnerChanged changed, const char* folder = nullptr)
{
    const float y = rowY(rows);
    MenuItem* labelItem = label(rows, name, y, 200, folder);
    MenuItem* value = valueItem(rows, y);
    if (!value)
        return nullptr;
    menuSetItemPos(value, valueX, y, 0.01f);
    if (MenuSpinnerData* spinner = menuMakeSpinner(value, entries, count, word)) {
        spinner->changed = changed;
        spinner->align = 1;
        spinner->spacing = choiceSpacing;
    }
    follow(labelItem, value);
    return value;
}

// Lays out a row as choiceRow does, but for a float running from 0 to maximum. The volumes go to 1
// by 0.01 and the particles to 100 by 1, so both have a hundred steps.
MenuItem* sliderRow(Rows& rows, const char* name, float* word, float maximum, float step, std::int32_t soundCode,
                    const char* folder = nullptr)
{
    const float y = rowY(rows);
    MenuItem* labelItem = label(rows, name, y, 200, folder);
    MenuItem* value = valueItem(rows, y);
    if (!value)
        return nullptr;
    // Replaces the third coordinate of 0.01 that valueItem set with 0.
    menuSetItemPos(value, valueX, y, 0.0f);
    if (MenuSliderData* slider = menuMakeSlider(value, nullptr, word, 0.0f, maximum, step)) {
        slider->textScaleX = slider->textScaleY = 0.8f;
        slider->precision = 2;
        slider->fieldWidth = 1;
        slider->takesMouse = 1;
        slider->previewCode = soundCode;
    }
    follow(labelItem, value);
    return value;
}

// The buttons' pictures are the general page's on every page.
MenuItem* buttonRow(Rows& rows, const char* name, std::uint32_t link, std::int32_t width = 200)
{
    const float y = rowY(rows);
    const char* suffix = rows.selectedSuffix;
    // The graphics page uses "_Sel" for its own pictures, but the button pictures end in "-sel".
    // The suffix is swapped for this one call and put back before the null check, so a failed
    // button does not change the rows after it.
    rows.selectedSuffix = "-sel";
    MenuItem* item = label(rows, name, y, width, "general options");
    rows.selectedSuffix = suffix;
    if (!item)
        return nullptr;
    item->itemLinkId = link;
    addPrompt(item, menuOnActiveFocused, 4, getMessageString(222));
    addPrompt(item, menuOnActiveFocused, 10, nullptr);
    rows.values[rows.count++] = item;
    return item;
}

// The values and buttons linked top to bottom, without wrapping; the paged
// list over them.
void finishRows(Rows& rows, std::int32_t listIndex)
{
    for (std::int32_t i = 0; i < rows.count; ++i) {
        // The first item has no up link and the last no down link, which stops movement at the
        // ends.
        rows.values[i]->up = i > 0 ? rows.values[i - 1] : nullptr;
        rows.values[i]->down = i + 1 < rows.count ? rows.values[i + 1] : nullptr;
    }
    MenuItem* list = menuInitItem(rows.page, listIndex);
    if (!list)
        return;
    menuSetItemPos(list, 320.0f, 240.0f, 0.01f);
    list->mouseSelectable = 0;
    list->acceptEnabled = 0;
    MenuListData* data = menuMakeList(list, 10, nullptr, rows.count, &optionsRowIndex, 1);
    if (!data || !data->items)
        return;
    for (std::int32_t i = 0; i < rows.count; ++i)
        data->items[i] = rows.values[i];
    data->wrap = 0;
    // The window runs from 85 to 385 before conversion. On a player's page the two buttons sit at
    // 415 and 445, beyond it, so that page depends on the list's paging to bring them into view.
    data->minY = data->winMinY = static_cast<std::int32_t>(menuLayoutY(85.0f));
    data->maxY = data->winMaxY = static_cast<std::int32_t>(menuLayoutY(385.0f));
    data->minX = data->winMinX = 0;
    data->maxX = data->winMaxX = screenWidth;
    data->arrow = menuLoadTexture("art/menus/generic", "MeterRightArrow");
}

// Item 0's lists: opening and closing at once, the prompts, Menu Cancel
// restoring the options, and only one player's input. The calls run first
// on entry and on Menu Cancel.
MenuItem* pageStart(MenuPage* page, std::int32_t lockCode, float lockEnd,
                    std::initializer_list<void (*)()> enterCalls = {}, void (*backCall)() = nullptr)
{
    menuAddBackgroundItem(page, 0, 0);
    MenuItem* controller = &page->items[0];
    for (void (*call)() : enterCalls)
        addCall(controller, menuOnEnter, call);
    if (backCall)
        addCall(controller, menuOnBack, backCall);
    addAt(controller, menuOnEnter, 4, 0.0f);
    addAt(controller, menuOnEnter, 23, 0.0f);
    addPrompt(controller, menuOnEnter, 11, "scroll choices");
    addPrompt(controller, menuOnEnter, 5, getMessageString(cancelMessage));
    // Added ahead of the closing command in the same list, so the options are put back before the
    // page goes.
    addCall(controller, menuOnBack, optionsRevert);
    addAt(controller, menuOnBack, 4, 0.0f);
    addAt(controller, menuOnLeaveUnfocused, 4, 0.0f);
    addLock(controller, menuOnEnterNow, lockCode, lockEnd);
    return controller;
}

}  // namespace

// Returns the next free slot. A bad menu or slot returns the slot unchanged, while a failed
// allocation still uses the slot up and returns slot + 1.
std::int32_t menuBuildGeneralOptionsPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    MenuPage* page = &menu->pages[slot];
    page->parentId = optionsPageId;
    // The count must match the rows below: background 0, header 2, list 3, five label and value
    // pairs in 4 to 13, three buttons in 14 to 16, and the back and select buttons at 17. Adding a
    // row means raising this and the index given to menuAddBackSelectButtons.
    if (!menuAllocItems(page, 18))
        return slot + 1;
    pageStart(page, -1, 1e18f);
    menuAddArtItem(page, 2, "general options", "general-options-header");

    Rows rows{page, "general options", "-sel", 4, firstRowY, {}, 0};
    OptionsRecord& o = optionsRecord;
    choiceRow(rows, "difficulty", rookiePro, 2, &o.difficulty, nullptr);
    // Item 5 is the first row's value, its label being item 4.
    itemIds[slot][5] = 0xABDA4E;
    sliderRow(rows, "music", &o.musicVolume, 1.0f, 0.01f, 1);
    sliderRow(rows, "sound", &o.soundVolume, 1.0f, 0.01f, 2);
    sliderRow(rows, "announcer", &o.announcerVolume, 1.0f, 0.01f, 3, "P1-P2 options");
    choiceRow(rows, "driver-chal", offOn, 2, &o.driverChallenge, nullptr);
    buttonRow(rows, "confirm-options", optionsButtonId);
    buttonRow(rows, "confirm-save-options", 0xABDA3D, 259);
    buttonRow(rows, "load-options", 0xABDA5C);
    finishRows(rows, 3);
    menuAddBackSelectButtons(page, 17, 0.0f, 1, 0, 1, nullptr);
    return slot + 1;
}

// Differs from the other pages in that two of its rows edit stand-alone words, not the options
// record, so entry and confirmation each need an extra step to carry the flags across.
std::int32_t menuBuildGraphicsOptionsPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    MenuPage* page = &menu->pages[slot];
    page->parentId = optionsPageId;
    // Five pairs fill items 4 to 13, the two buttons 14 and 15, and the back and select buttons
    // 16.
    if (!menuAllocItems(page, 17))
        return slot + 1;
    // Menu Cancel restores the options; the display keeps the mode last
    // chosen, already switched.
    pageStart(page, -1, 1e18f, {graphicsOptionsLoadFlags});
    menuAddArtItem(page, 2, "Graphics Options", "Graphics-Options-Header");

    for (std::int32_t i = 0; i < 3; ++i)
        resolutionNames[i] = getMessageString(125 + i);
    Rows rows{page, "graphics options", "_Sel", 4, firstRowY, {}, 0};
    MenuItem* resolution = choiceRow(rows, "Resolution", resolutionNames, 3, &resolutionIndex, optionsApplyDisplayMode);
    itemIds[slot][5] = 0xABDA84;
    choiceRow(rows, "FullScreen", offOn, 2, &fullScreen, graphicsOptionsFullScreenChanged);
    sliderRow(rows, "Particles", &optionsRecord.particles, 100.0f, 1.0f, 9);
    choiceRow(rows, "HiResCarTextures", offOn, 2, &graphicsHiResWord, nullptr);
    choiceRow(rows, "WaterReflection", offOn, 2, &graphicsWaterWord, nullptr);
    MenuItem* confirm = buttonRow(rows, "confirm-options", optionsButtonId);
    MenuItem* save = buttonRow(rows, "confirm-save-options", 0xABDA3D, 259);
    // Only these buttons write the two flag choices to the record. Leaving by Menu Cancel abandons
    // the words, and the next entry reloads them.
    for (MenuItem* button : {confirm, save}) {
        if (button) {
            button->onSelect = graphicsOptionsStoreFlags;
            button->onAccept = graphicsOptionsStoreFlags;
        }
    }
    finishRows(rows, 3);
    // Shown greyed and passed over: the resolution is chosen at start-up.
    for (MenuItem* item : {&page->items[4], resolution}) {
        if (MenuCommand* lock = menuAddCommand(item, menuOnEnterNow, 25, 0.0f, 1e18f))
            static_cast<MenuDisableWhileData*>(lock->data)->condition = &resolutionLocked;
    }
    menuAddBackSelectButtons(page, 16, 0.0f, 1, 0, 1, nullptr);
    return slot + 1;
}

// Builds either player's page from the same rows; the player picks the header, the ids, the input
// lock and the column of raceDisplay that is edited.
std::int32_t menuBuildPlayerOptionsPage(MenuObject* menu, MenuIdTable itemIds, std::int32_t slot, std::int32_t player)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    // A player number other than 1 is treated as the first player, which keeps p valid as an array
    // index.
    const std::int32_t p = player == 1 ? 1 : 0;
    MenuPage* page = &menu->pages[slot];
    page->parentId = optionsPageId;
    // Nine pairs fill items 4 to 21, the two buttons 22 and 23, and the back and select buttons
    // 24.
    if (!menuAllocItems(page, 25))
        return slot + 1;
    // The lock code is -1 for the first player and -2 for the second. The general and graphics
    // pages also pass -1.
    MenuItem* controller = pageStart(page, ~p, 9999999.0f);
    if (p == 1)
        addStore(controller, menuOnEnter, &twoPlayerFlag, 1);
    menuAddArtItem(page, 2, "P1-P2 options", p == 0 ? "player-1-options-header" : "player-2-options-header");

    // Row order on the page, and the aid each row writes.
    static const struct {
        const char* name;
        std::int32_t aid;  // index into the options record's race display words
    } aids[9] = {
        {"display-rt", 0},  {"power-curve", 2}, {"shift-light", 8}, {"line-up-ind", 3}, {"tire-grip-meters", 4},
        {"text-help", 5},   {"christmas", 1},   {"staging-bar", 6}, {"line-lock", 7},
    };
    Rows rows{page, "P1-P2 options", "-sel", 4, firstRowY, {}, 0};
    for (const auto& aid : aids)
        choiceRow(rows, aid.name, offOn, 2, &optionsRecord.raceDisplay[aid.aid][p], nullptr);
    itemIds[slot][5] = 0xABDA4Cu + static_cast<std::uint32_t>(p);
    buttonRow(rows, "confirm-options", optionsButtonId);
    buttonRow(rows, "confirm-save-options", 0xABDA3Eu + static_cast<std::uint32_t>(p), 259);
    finishRows(rows, 3);
    menuAddBackSelectButtons(page, 24, 0.0f, 1, 0, 1, nullptr);
    return slot + 1;
}

// Splits the record's flags into the words the rows show: a setting of 2 gives 1 for car textures
// and 0 for water, and 6 gives 1 for both.
void graphicsOptionsLoadFlags()
{
    const auto flags = static_cast<std::uint32_t>(optionsRecord.graphicsSetting);
    graphicsHiResWord = (flags & hiResBit) ? 1 : 0;
    graphicsWaterWord = (flags & waterBit) ? 1 : 0;
}

// Changes just the two bits and keeps the rest of the setting: 9 with car textures on and water
// off becomes 11. It then applies the result at once, including the particle amount the slider has
// already written.
void graphicsOptionsStoreFlags(MenuItem*)
{
    auto flags = static_cast<std::uint32_t>(optionsRecord.graphicsSetting);
    flags = graphicsHiResWord ? flags | hiResBit : flags & ~static_cast<std::uint32_t>(hiResBit);
    flags = graphicsWaterWord ? flags | waterBit : flags & ~static_cast<std::uint32_t>(waterBit);
    optionsRecord.graphicsSetting = static_cast<std::int32_t>(flags);
    optionsApplyGraphics();
}

void optionsApplyGraphics()
{
    const float particles = optionsRecord.particles;
    // A value outside 0 to 100 becomes 100 instead of the nearest limit, so -5 also gives 100. The
    // test is written so that NaN fails it and gets 100 too.
    effectsDensity = particles >= 0.0f && particles <= 100.0f ? particles : 100.0f;
    // The renderer and the car models read the two bits from here.
    const auto flags = static_cast<std::uint32_t>(optionsRecord.graphicsSetting);
    // Both bits are cleared before the new ones are merged in, so a flag switched off really goes
    // off, and the other bits of graphicsOptionFlags stay as they were.
    graphicsOptionFlags = static_cast<std::uint8_t>((graphicsOptionFlags & ~(hiResBit | waterBit)) |
                                                    (flags & (hiResBit | waterBit)));
}

void graphicsOptionsFullScreenChanged(std::int32_t oldIndex, std::int32_t newIndex)
{
    // The choice has stored the new index already; a display that refuses
    // the change keeps the old one, and so does the setting.
    if (!SetDisplayMode(newIndex != 0 ? 1 : 0))
        fullScreen = oldIndex != 0 ? 1 : 0;
    // Tests the setting after any fallback, not newIndex. If a switch to full screen is refused,
    // this is skipped; if leaving full screen is refused, it runs.
    if (fullScreen)
        videoModeSelect();
}

// The old index is ignored, as there is no fallback to it here. The resolution is set first, and
// the window fit, video mode and display mode follow it.
void optionsApplyDisplayMode(std::int32_t, std::int32_t newIndex)
{
    videoSetResolution(newIndex);
    if (fullScreen)
        videoModeSelect();
    else
        windowFitToScreen(screenWidth, screenHeight);
    renderEngineSetVideoMode(0);
    SetDisplayMode(fullScreen ? 1 : 0);
    if (fullScreen)
        videoModeSelect();
    if (displayModeCamerasHook)
        displayModeCamerasHook();
}

