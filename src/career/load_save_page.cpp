/*
 * Runs the load and save page for ghosts, careers, options and tunings. The builder lays out the
 * panels and a list item; starting that item opens the dialog for its mode and sets up a task that
 * steps it. When the dialog ends, the task replays an accept or cancel press for the player, so
 * the menu moves on as if a button had been pressed. Meanwhile callbacks on the list watch the
 * selected row, read its file into saveSlotPreview and draw it in the left panel. saveDialog and
 * saveSlotPreview are single shared objects, so the code counts on one such page at a time.
 */
#include "career/load_save_page.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "kit/input/input_bindings.h"
#include "kit/draw2d/sprites.h"
#include "kit/state/startup_words.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "career/career_tables.h"
#include "menu/front_end_draw.h"
#include "kit/state/front_end_state.h"
#include "career/save_dialog.h"
#include "career/save_files.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "menu/menu.h"
#include "kit/draw2d/message_table.h"

SaveSlotPreview saveSlotPreview;

namespace {

// About 115 days, so the preview and prompt callbacks do not run out while the page is open.
constexpr float foreverSeconds = 9999999.0f;
constexpr std::int32_t nameEntryLength = 40;
constexpr float previewWidth = 239.0f;
constexpr float previewHeight = 334.0f;
// Where the arrows stand right of the list, and the down arrow's drop.
constexpr float arrowOffsetX = 298.0f;
constexpr float arrowDrop = 110.0f;

// Indexed by mode. An even mode loads and the odd one after it saves the same kind of file;
// saveListItemStart relies on this pairing.
const char* const headerKeys[loadSaveModeCount] = {
    "ghost-data-load-header", "ghost-data-save-header", "load-game-header",   "save-game-header",
    "loadoptions_header",     "saveoptions_header",     "tuning-load-header", "tuning-save-header",
};

// Null for a null item, for an item of another type and for a list whose data could not be
// allocated, so callers need to test only the result.
SaveListItemData* listOf(MenuItem* item)
{
    return item && item->type == saveListItemType ? static_cast<SaveListItemData*>(item->typeData) : nullptr;
}

bool careerMode(std::int32_t mode)
{
    return mode == 2 || mode == 3;
}

bool tuningMode(std::int32_t mode)
{
    return mode == 6 || mode == 7;
}

// A missing texture or raster measures 0, so callers can do their sums without a null check.
float textureWidth(const Texture* t)
{
    return t && t->raster ? static_cast<float>(t->raster->width) : 0.0f;
}

float textureHeight(const Texture* t)
{
    return t && t->raster ? static_cast<float>(t->raster->height) : 0.0f;
}

// Decoration only: with mouse selection and accept turned off, the panel does not compete with the
// list and the name entry. Without a name the image has no texture.
MenuItem* panel(MenuPage* page, std::int32_t index, const char* name, float x, float y, std::int32_t w,
                std::int32_t h)
{
    MenuItem* item = menuInitItem(page, index);
    if (!item)
        return nullptr;
    menuSetItemPos(item, x, y, 0.5f);
    menuMakeImage(item, name ? menuLoadTexture("art/menus/load game", name) : nullptr, w, h, 2);
    item->width = w;
    item->height = h;
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    return item;
}

// Attached to the page's first item, so that each entry resets the preview through
// loadSavePageEnter.
void pageCommands(MenuItem* item)
{
    menuAddCommand(item, menuOnEnter, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnBack, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnLeaveUnfocused, 4, 0.0f, 0.0f);
    if (MenuCommand* enter = menuAddCommand(item, menuOnEnter, 18, 0.0f, 0.0f))
        static_cast<MenuCallData*>(enter->data)->function = loadSavePageEnter;
}

// This and the next two functions fit the page's own functions to the callback shape of command
// 19; the two integers are not needed.
void promptStep(MenuItem* item, std::int32_t, std::int32_t)
{
    loadSavePagePrompt(item);
}

void previewStep(MenuItem* item, std::int32_t, std::int32_t)
{
    saveSlotPreviewUpdate(item);
}

void previewDraw(MenuItem* item, std::int32_t, std::int32_t)
{
    saveSlotPreviewDraw(item);
}

// The player matters only for saving options and for tunings. An unknown mode opens nothing,
// though saveListItemStart turns those away before calling.
void openDialog(std::int32_t mode, std::int32_t player)
{
    switch (mode) {
    case 0: saveDialogOpenGhostLoad(); break;
    case 1: saveDialogOpenGhostSave(); break;
    case 2: saveDialogOpenCareerLoad(); break;
    case 3: saveDialogOpenCareerSave(); break;
    case 4: saveDialogOpenOptionsLoad(); break;
    case 5: saveDialogOpenOptionsSave(player); break;
    case 6: saveDialogOpenTuningLoad(player); break;
    case 7: saveDialogOpenTuningSave(player); break;
    default: break;
    }
}

// Marks an action of the player as pressed, held and fresh, as if pressed
// this frame.
void replay(ActionMap* map, std::int32_t action)
{
    // Without a map, or without this action in it, nothing is marked and the caller carries on.
    if (ActionState* state = map ? map->GetAction(action) : nullptr) {
        state->pressed = 1;
        state->held = 1;
        state->triggered = 1;
    }
}

bool insideArrow(MenuItem* item, std::int32_t direction)
{
    const Texture* arrow = saveSlotPreview.arrow;
    float cx, cy;
    saveListArrowCentre(direction, &cx, &cy);
    // Turned a quarter: the image's height lies across.
    const float w = textureHeight(arrow) * item->scaleX, h = textureWidth(arrow) * item->scaleY;
    // At scale 1, an arrow image 32 wide and 16 high is hit in an area 16 wide and 32 high around
    // its centre.
    return menuMouseInRect(cx, cy, w, h, 0, 0) != 0;
}

void listTask(MenuTask* task, MenuMaps maps)
{
    MenuItem* item = task->item;
    // State 0 means the page is no longer shown, so the task ends without replaying a press into
    // whatever follows.
    if (!item || !item->page || item->page->state == 0) {
        menuTaskFree(task);
        return;
    }
    SaveListItemData* data = listOf(item);
    if (!data)
        return;
    // The dialog is stepped on each update, and its result decides below whether the page is
    // finished.
    data->busy = saveDialogUpdate();
    if (menuMouseClicked(0)) {
        for (std::int32_t direction : {-1, 1}) {
            if (!insideArrow(item, direction))
                continue;
            MenuObject* menu = menuOf(item);
            // Clicking an arrow also takes the focus back to the list, for example from the name
            // entry, unless the list may not be selected.
            if (menu && menu->focused != item && item->acceptEnabled && !item->disabled)
                menuGoToItem(item);
            saveListScroll(direction);
        }
    }
    if (data->busy)
        return;
    // A player number other than 1 uses the first action map.
    const std::int32_t player = data->player == 1 ? 1 : 0;
    MenuObject* menu = menuOf(item);
    // With this player switched off the press could be lost, so the task stays and tries again on
    // a later update.
    if (menu && !menuPlayerEnabled(menu, player))
        return;
    ActionMap* map = maps ? maps[player] : nullptr;
    // Accept needs both a link to follow and a confirmed dialog. A confirmed dialog without a link
    // leaves by cancel, just as an abandoned one does.
    if (item->itemLink && data->done && *data->done == 1) {
        replay(map, menuActionAccept);
        // The name entry may still have the focus, while the accept press is meant for the link of
        // the list.
        menuGoToItem(item);
    } else {
        replay(map, menuActionCancel);
    }
    // Ends after a single replay; left running, the task would mark the press again on each
    // update.
    menuTaskFree(task);
}

void listDraw(MenuTask* task)
{
    MenuItem* item = task->item;
    if (!item || item->hidden || !item->page || item->page->state == 0)
        return;
    // Drawn before the arrow check, so the dialog appears even when the arrow texture is missing.
    saveDialogDraw();
    Texture* arrow = saveSlotPreview.arrow;
    if (!arrow)
        return;
    const std::int32_t w = static_cast<std::int32_t>(textureWidth(arrow) * item->scaleX);
    const std::int32_t h = static_cast<std::int32_t>(textureHeight(arrow) * item->scaleY);
    for (std::int32_t direction : {-1, 1}) {
        float cx, cy;
        saveListArrowCentre(direction, &cx, &cy);
        const ColourRGBA* colour = insideArrow(item, direction) ? &frontEndTextColour : &frontEndArrowColour;
        // The right-pointing arrow turned a quarter points up; mirrored, down.
        spriteDrawRotated(arrow, static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy), 0.0f,
                          direction < 0 ? w : -w, h, -90.0f, 0.0f, 0.0f, 1.0f, 1.0f, colour);
    }
}

void listTaskRelease(MenuTask* task)
{
    // A page left while its dialog runs takes the dialog with it.
    if (saveDialog.listItem && saveDialog.listItem == task->item)
        saveDialogClose();
    // Clears the flag when the task ends early, so the list does not stay marked as busy with no
    // task behind it.
    if (SaveListItemData* data = listOf(task->item))
        data->busy = 0;
}

// A row of the preview: the label from the left, the entry right-aligned.
void previewLine(float x1, float y, const char* label, const char* entry)
{
    textSetAlign(0);
    textSetPosition(x1 + 20.0f, y);
    textPrint(label);
    textSetAlign(3);
    // The panel is 239 wide with a margin of 20 on each side, which puts the right edge of the
    // text at 239 - 20 = 219.
    textSetPosition(x1 + 219.0f, y);
    textPrint(entry);
}

// Both system calls return 0 on failure. y moves down only after a date was printed, so without
// one the time takes its line. The caller's own y does not change.
void stampLines(float x1, float y, float lineHeight, const SYSTEMTIME& stamp)
{
    char text[32];
    if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, &stamp, nullptr, text, sizeof text)) {
        previewLine(x1, y, getMessageString(207), text);
        y += lineHeight;
    }
    if (GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &stamp, nullptr, text, sizeof text))
        previewLine(x1, y, getMessageString(208), text);
}

// True when the selected row names a file (the save dialog's first row does
// not).
bool fileRowSelected()
{
    const std::int32_t selected = saveDialog.selected;
    // In save mode files start at row 1, otherwise at row 0. The test also rejects -1 and a
    // selection past the end of the list.
    return selected >= (saveDialog.saveMode ? 1 : 0) && selected < saveListLength();
}

}  // namespace

// Returns the slot unchanged when the menu is null or the slot out of range. When the items cannot
// be allocated it returns the next slot, so this one is used up but stays empty.
std::int32_t menuBuildLoadSavePage(MenuObject* menu, MenuItemIds itemIds, std::int32_t slot,
                                   std::uint32_t parentPageId, std::uint32_t listItemId, std::uint32_t linkItemId,
                                   std::int32_t player, std::int32_t mode)
{
    if (!menu || slot < 0 || slot >= menu->pageCount)
        return slot;
    MenuPage* page = &menu->pages[slot];
    // Has to cover the background, header, three panels, name entry, list and prompt bar; an item
    // added to the page must fit in as well.
    constexpr std::int32_t itemCount = 10;
    if (!menuAllocItems(page, itemCount))
        return slot + 1;
    page->parentId = parentPageId;
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);

    std::int32_t index = 0;
    MenuItem* first = nullptr;
    if (frontEndResultsBackground) {
        first = menuInitItem(page, index);
        menuSetItemPos(first, 320.0f, 240.0f, 0.9f);
        menuMakeImage(first, menuLoadTexture("art/menus/race results", "raceresultsbkd"),
                      static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), 2);
        first->mouseSelectable = 0;
        first->acceptEnabled = 0;
        ++index;
    } else {
        first = menuInitItem(page, index);
        index = menuAddBackgroundItem(page, index, 0);
    }
    if (first)
        pageCommands(first);
    // An unknown mode still gets a page, under the career load header, but saveListItemStart opens
    // no dialog for it.
    const bool knownMode = mode >= 0 && mode < loadSaveModeCount;
    index = menuAddArtItem(page, index, "load game", knownMode ? headerKeys[mode] : "load-game-header");
    panel(page, index++, "preview-panel", 136.0f, 233.0f, static_cast<std::int32_t>(previewWidth),
          static_cast<std::int32_t>(previewHeight));
    panel(page, index++, "game-status-panel", 435.0f, 164.0f, 366, 171);
    panel(page, index++, "memcard-status-panel", 435.0f, 312.0f, 366, 152);

    MenuItem* entry = menuInitItem(page, index++);
    if (entry) {
        // Raw screen pixels. 435 is the centre of the status panels in the 640-wide layout: on a
        // 1280-wide screen it becomes 870, and less 153 the field starts at 717. The offset is not
        // scaled because the panel sizes are not either.
        menuSetItemPosRaw(entry, w * 435.0f / 640.0f - 153.0f, h * 280.0f / 480.0f, 0.2f);
        if (MenuTextEntryData* field = menuMakeTextEntry(entry, saveCurrentName, static_cast<std::int32_t>(saveNameSize)))
            field->maxLength = nameEntryLength;
        entry->width = 300;
    }

    const std::int32_t listIndex = index++;
    MenuItem* list = menuInitItem(page, listIndex);
    if (list) {
        menuSetItemPos(list, 320.0f, 225.0f, 0.2f);
        list->type = saveListItemType;
        // calloc leaves busy at 0 and done null until saveListItemStart sets them. If it fails,
        // the list stays on the page but listOf returns null and the list functions do nothing.
        auto* data = static_cast<SaveListItemData*>(std::calloc(1, sizeof(SaveListItemData)));
        if (data) {
            data->mode = mode;
            data->player = player;
            data->entry = entry;
        }
        list->typeData = data;
        list->hasFocus = 1;
        list->itemLinkId = linkItemId;
        // An id of 0 leaves the table's entry for this item as it was.
        if (listItemId)
            itemIds[slot][listIndex] = listItemId;
        if (MenuCommand* preview = menuAddCommand(list, menuOnEnterNow, 19, 0.0f, foreverSeconds, -1.0f, 1)) {
            auto* call = static_cast<MenuCallDrawData*>(preview->data);
            call->update = previewStep;
            call->draw = previewDraw;
        }
        if (MenuCommand* prompt = menuAddCommand(list, menuOnEnterNow, 19, 0.0f, foreverSeconds, -1.0f, 1))
            static_cast<MenuCallDrawData*>(prompt->data)->update = promptStep;
        // A career loaded (or saved from the career set) opens the career set
        // at the player report.
        if (mode == 2 || (mode == 3 && !frontEndKeepCareerPage)) {
            if (MenuCommand* flag = menuAddCommand(list, menuOnLeaveFocused, 11, 0.0f, 0.0f)) {
                auto* set = static_cast<MenuSetWordData*>(flag->data);
                set->target = &careerLoadedFlag;
                set->value = 1;
            }
        }
    }
    menuAddPromptBar(page, index++, 0);
    return slot + 1;
}

void loadSavePageEnter()
{
    // The -1 values match no real row, count or prompt state, so the next updates read the
    // selected file and set the prompts even if nothing changed since the last visit.
    saveSlotPreview.lastSelected = -1;
    saveSlotPreview.lastSlotCount = -1;
    saveSlotPreview.valid = 0;
    saveSlotPreview.promptShown = -1;
    // The texture is kept until saveListItemRelease; without this test a repeated entry would load
    // it again and lose the earlier one.
    if (!saveSlotPreview.arrow)
        saveSlotPreview.arrow = menuLoadTexture("art/menus/generic", "MeterRightArrow");
}

void loadSavePagePrompt(MenuItem* owner)
{
    const std::int32_t showing = saveMessageShowing() ? 1 : 0;
    // While a message shows, the item's address serves as the id of the input owner; 0 gives the
    // input up again.
    if (showing) {
        menuSetInputOwner(reinterpret_cast<std::uintptr_t>(owner));
    } else {
        menuSetInputOwner(0);
    }
    // The prompts change only when the message comes or goes, so that the
    // name entry's own prompts stay while it edits.
    if (showing == saveSlotPreview.promptShown)
        return;
    saveSlotPreview.promptShown = showing;
    menuClearPrompts();
    if (!showing)
        menuSetPrompt(5, getMessageString(223), -1, nullptr, 0, 1.0f);
}

void saveListItemStart(MenuItem* item)
{
    SaveListItemData* data = listOf(item);
    MenuTask* task = data ? menuTaskAlloc(menuOf(item), 1) : nullptr;
    if (!task)
        return;
    saveSlotPreview.listItem = item;
    task->update = listTask;
    task->draw = listDraw;
    task->release = listTaskRelease;
    task->layer = 5;
    task->item = item;
    // Without a valid mode there is no dialog to step, so the task is dropped before busy is set.
    if (data->mode < 0 || data->mode >= loadSaveModeCount) {
        menuTaskFree(task);
        return;
    }
    data->busy = 1;
    const bool loading = data->mode % 2 == 0;
    // listTask reads the outcome through this pointer and need not know whether the dialog was
    // loading or saving.
    data->done = loading ? &saveDialog.loadConfirmed : &saveDialog.saveConfirmed;
    openDialog(data->mode, data->player);
    // Marks the dialog as belonging to this list. listTaskRelease compares the mark with its own
    // item before it closes the dialog.
    saveDialog.listItem = item;
}

void saveListItemRelease(MenuItem* item)
{
    // Compared first, so that releasing an old list does not clear the entry of one started after
    // it.
    if (saveSlotPreview.listItem == item)
        saveSlotPreview.listItem = nullptr;
    if (saveSlotPreview.arrow) {
        textureRelease(saveSlotPreview.arrow);
        // Null again, so that loadSavePageEnter loads the arrow on the next visit.
        saveSlotPreview.arrow = nullptr;
    }
}

// Does nothing for an item of another type or a list built without its name entry.
void saveListFocusEntry(MenuItem* item)
{
    if (SaveListItemData* data = listOf(item); data && data->entry)
        menuGoToItem(data->entry);
}

void saveListFocusSelf(MenuItem* item)
{
    if (listOf(item))
        menuGoToItem(item);
}

// Drawing and hit testing both take the centre from here, which keeps the picture and its click
// area together. A negative direction gives the upper arrow, 0 or more the lower one, 110 further
// down.
void saveListArrowCentre(std::int32_t direction, float* x, float* y)
{
    *x = saveListX() + arrowOffsetX;
    *y = saveListY() + (direction < 0 ? 0.0f : arrowDrop);
}

void saveSlotPreviewUpdate(MenuItem* item)
{
    SaveListItemData* data = listOf(item);
    SaveSlotPreview& p = saveSlotPreview;
    // Called again and again while the page is open, so the file is read only when the selected
    // row or the number of slots has changed.
    if (saveDialog.selected == p.lastSelected && saveDialog.slotCount == p.lastSlotCount)
        return;
    p.lastSelected = saveDialog.selected;
    p.lastSlotCount = saveDialog.slotCount;
    // Cleared before the checks, so a row without a file does not keep showing the data of the row
    // before. Ghost and options lists stay at 0.
    p.valid = 0;
    if (!data || !fileRowSelected())
        return;
    const char* name = saveListRowText(saveDialog.selected);
    if (careerMode(data->mode)) {
        p.valid = careerLoad(name, &p.career, &p.stamp);
    } else if (tuningMode(data->mode)) {
        p.valid = tuneLoad(name, &p.tune, &p.stamp);
    }
}

// Events are stored from 0 and shown from 1: currentEvent 0 reads "1" and the track's name. From
// careerLastSeason on only a dash is written.
void saveSlotPreviewEvent(const CareerRecord& record, char* out, std::size_t size)
{
    if (record.season >= careerLastSeason)
        std::snprintf(out, size, "-");
    else
        std::snprintf(out, size, "%d %s", record.currentEvent + 1, careerEventTrackName(record.currentEvent));
}

void saveSlotPreviewDraw(MenuItem* item)
{
    SaveListItemData* data = listOf(item);
    if (!data || !item->page || item->page->state == 0 || !(careerMode(data->mode) || tuningMode(data->mode)))
        return;
    const SaveSlotPreview& p = saveSlotPreview;
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    // The panel's centre scales with the screen but its size does not: at 1280 wide, 136 becomes
    // 272, and half of 239 taken off puts the left edge at 152.5.
    const float x1 = w * 136.0f / 640.0f - previewWidth * 0.5f;
    const float y1 = h * 233.0f / 480.0f - previewHeight * 0.5f;
    textSetScale(0.75f, 0.75f);
    textClearHighlight();
    textSetAlign(0);
    textSetWrap(0);
    textSetColor(&frontEndTextColour);
    textSetLineSpacing(1.0f);
    textSetTabWidth(50.0f);
    textSetBox(x1 + 20.0f, x1 + 219.0f, 0.0f, h);
    const float lineHeight = 0.75f * textGetCharHeight('A');
    // A margin of 23 above and below leaves 334 - 46 = 288 for the text, the height used in the
    // sums below.
    const float top = y1 + 23.0f;
    if (!p.valid) {
        // Without a file row the panel stays empty; the message is for a file that gave no valid
        // data.
        if (!fileRowSelected())
            return;
        textSetAlign(1);
        // Centres one line in the text area: at a line height of 24 it starts (288 - 24) / 2 = 132
        // below the top.
        textSetPosition(x1 + 20.0f, top + (288.0f - lineHeight) * 0.5f);
        textPrint(getMessageString(careerMode(data->mode) ? 209 : 210));
        return;
    }
    if (tuningMode(data->mode)) {
        // A tuning shows only its date and time, starting three lines above the foot of the text
        // area.
        stampLines(x1, top + 288.0f - 3.0f * lineHeight, lineHeight, p.stamp);
        return;
    }
    const float cx = x1 + previewWidth * 0.5f;
    float y = top;
    if (Texture* face = driverFaceTextures[p.career.face]) {
        const float fw = textureWidth(face), fh = textureHeight(face);
        spriteDraw(face, static_cast<std::int32_t>(cx - fw * 0.5f), static_cast<std::int32_t>(top),
                   static_cast<std::int32_t>(fw), static_cast<std::int32_t>(fh), &frontEndTextColour);
        // Moves on only when a face was drawn, so without a picture the name starts at the top of
        // the panel.
        y += fh;
    }
    textSetAlign(2);
    textSetPosition(cx, y);
    textPrint(p.career.playerName);
    y += lineHeight + 5.0f;
    char event[64];
    // The rows below keep a pointer to this buffer, so it has to be filled first and live until
    // the loop has printed them.
    saveSlotPreviewEvent(p.career, event, sizeof event);
    const char* rows[4][2] = {
        {getMessageString(203), careerNickname(p.career.nickname)},
        {getMessageString(204), careerClassName(p.career.carClass)},
        {getMessageString(205), careerYear(p.career.season)},
        {getMessageString(206), event},
    };
    for (const auto& row : rows) {
        previewLine(x1, y, row[0], row[1]);
        y += lineHeight;
    }
    stampLines(x1, y, lineHeight, p.stamp);
}
