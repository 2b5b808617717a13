/*
 * Runs the load and save dialog for ghost data, career, options and tuning files as a small state
 * machine. An open function selects the kind and marks either load or save as active;
 * saveDialogUpdate then advances one state per call, from init through listing, browsing and the
 * load or write to a success or failure message, and saveDialogClose ends it. The list functions
 * fill the rows, move the selection by keys or pointer, and keep the chosen row's text in
 * saveCurrentName. Both directions share the one saveDialog object, so one dialog runs at a time.
 * The draw functions read that state and show either the list or the outcome.
 */
#include "career/save_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/input/input_bindings.h"
#include "kit/loop/window.h"
#include "career/career_record.h"
#include "menu/front_end_draw.h"
#include "kit/state/front_end_state.h"
#include "career/load_save_page.h"
#include "career/save_files.h"
#include "menu/menu.h"
#include "platform/win32/debug.h"
#include "platform/win32/files.h"

SaveDialog saveDialog;
// Nonzero holds the dialog open for the outcome message; at zero, finish closes it on its first
// call.
std::uint8_t saveShowResults = 1;

namespace {

// Unscaled screen units: rows keep this height at any resolution. Drawing and pointer hit testing
// both use it, so the two stay aligned.
constexpr float rowHeight = 22.0f;
constexpr float listWidth = 290.0f;
constexpr float listScale = 0.7f;
// Frames between the steps of a pointer held just past the visible rows.
constexpr std::int32_t edgeRepeatFrames = 10;

// Text of the extra row at the top of a save list. focusEntry compares the entry's buffer with
// this same text, so a row drawn with another label would no longer be recognised as the new
// file's.
const char* extraRowLabel()
{
    switch (saveDialog.kind) {
    case saveKindCareer: return "New Save Game";
    case saveKindTuning: return "New Tuning File";
    default: return "Empty Slot";
    }
}

// Prepares before raising the active flag, because the reset puts the state back to init and
// clears the previous outcome. The selection is set here since saveDialogResetState leaves it
// alone.
void open(std::int32_t kind, std::int32_t player, bool save)
{
    frontEndCurrentPlayer = player;
    saveDialog.kind = kind;
    saveDialogPrepare();
    saveDialog.selected = 0;
    saveDialog.loadActive = save ? 0 : 1;
    saveDialog.saveActive = save ? 1 : 0;
}

// Reads player 0's bindings, whichever player the dialog was opened for. A missing action counts
// as not pressed.
bool pressed(std::int32_t action)
{
    const ActionState* state = inputGetPlayerAction(0, action);
    return state && state->pressed;
}

void resetAction(std::int32_t action)
{
    if (ActionState* state = inputGetPlayerAction(0, action))
        actionStateReset(state);
}

void focusList()
{
    saveListFocusSelf(saveDialog.listItem);
}

// The player names the file: the name entry takes the focus and starts to
// edit the name the selection put there.
void focusEntry()
{
    saveListFocusEntry(saveDialog.listItem);
    MenuObject* menu = saveDialog.listItem ? menuOf(saveDialog.listItem) : nullptr;
    // Only a focused item of type 12 is treated as a name entry; its typeData is cast on the
    // strength of this test.
    if (!menu || !menu->focused || menu->focused->type != 12)
        return;
    menuTextBeginEdit(menu->focused);
    // The new file's row offers its label as the name: what the player
    // types is the name, not an ending to it.
    auto* entry = static_cast<MenuTextEntryData*>(menu->focused->typeData);
    if (entry && entry->buffer && std::strcmp(entry->buffer, extraRowLabel()) == 0)
        entry->replaceOnType = 1;
}

// The selected row's text becomes the save name while the player browses.
void takeSelectedName()
{
    const std::int32_t length = saveListLength();
    if (saveDialog.selected < 0 || saveDialog.selected >= length) {
        // An empty load list names no file: not the last dialog's name.
        if (length == 0 && !saveDialog.saveMode)
            saveCurrentName[0] = '\0';
        return;
    }
    std::snprintf(saveCurrentName, saveNameSize, "%s", saveListRowText(saveDialog.selected));
}

void browseKeys()
{
    // Assigned rather than summed: with both directions held down, down wins.
    std::int32_t delta = 0;
    if (pressed(menuActionUp))
        delta = -1;
    if (pressed(menuActionDown))
        delta = 1;
    saveListMoveSelection(delta);
}

// Fills the rows and picks the next state. Options skip browsing: a save goes straight to the
// write and a load straight to loading. Career and tuning go to browsing, with the first row's
// name taken at once so that a name exists before any input.
void listFolder(bool saving)
{
    switch (saveDialog.kind) {
    case saveKindOptions:
        if (!saving)
            saveListDirectory("SavedGames/Options/");
        saveDialog.state = saving ? saveStateWrite : saveStateLoad;
        return;
    case saveKindCareer:
        saveListDirectory(saveCareerFolder);
        saveDialog.state = saveStateBrowse;
        break;
    case saveKindTuning:
        // An empty folder text lists nothing, but browsing still starts; a save then shows just
        // its extra row.
        if (*saveTuningFolder(careerRecord.carClass))
            saveListDirectory(saveTuningFolder(careerRecord.carClass));
        saveDialog.state = saveStateBrowse;
        break;
    default:
        return;  // ghost data has no files: the list stays as it is
    }
    takeSelectedName();
}

// The end states: with the message on, close once it has run its course.
void finish(bool success)
{
    // Called once per update while in an end state. When the message has run out, messageDone is
    // set and the dialog closes on the following call.
    if (saveShowResults && !saveDialog.messageDone) {
        if (saveMessageStep())
            saveDialog.messageDone = 1;
        return;
    }
    // Confirmed flags must be set before closing, because saveDialogClose clears loadActive, which
    // decides between them. Closing leaves the confirmed flags alone, so a caller can still read
    // them until the next opening resets them.
    if (success) {
        if (saveDialog.loadActive)
            saveDialog.loadConfirmed = 1;
        else
            saveDialog.saveConfirmed = 1;
    }
    saveDialogClose();
}

void browseLoad()
{
    SaveDialog& d = saveDialog;
    saveListPointer();
    browseKeys();
    takeSelectedName();
    // A click in saveListPointer may already have moved the state on to loading; testing the state
    // again keeps the accept key from acting on top of it.
    if (d.state == saveStateBrowse && pressed(menuActionAccept)) {
        // Clears the press so the same one is not taken again by the next reader of this action.
        resetAction(menuActionAccept);
        focusList();
        d.state = saveStateLoad;
    }
}

void browseSave()
{
    SaveDialog& d = saveDialog;
    // A right click leaves without writing: never a success that did not
    // happen.
    if (mouseState.mirrorRight) {
        mouseState.mirrorRight = 0;
        // The cancelled state has no case in dialogStep, so the next step reaches the default
        // branch and closes without setting saveConfirmed.
        d.state = saveStateCancelled;
        return;
    }
    // Must come before the nonzero test below, which would also match 3 and leave the finished
    // name waiting for ever.
    if (menuTextEntryState == 3) {
        d.state = saveStateWrite;
        return;
    }
    // While a name is being typed, the list input and takeSelectedName are skipped; otherwise the
    // selected row's text would overwrite the name on every frame.
    if (menuTextEntryState != 0) {
        d.entryEditing = 1;
        return;
    }
    // A name entry left without a name lets the pointer pick rows again.
    if (d.entryEditing) {
        d.entryEditing = 0;
        saveListClearLatch();
    }
    saveListPointer();
    browseKeys();
    takeSelectedName();
    if (pressed(menuActionAccept)) {
        // The name was taken just above, so the entry starts with the selected row's text.
        resetAction(menuActionAccept);
        focusEntry();
    }
}

// A zero result leads to the failure state. Kinds without a loader, such as ghost data, give zero.
std::int32_t loadKind()
{
    switch (saveDialog.kind) {
    case saveKindOptions: return optionsLoad();
    case saveKindCareer: return careerApplyLoaded();
    case saveKindTuning: return tuneApplyLoaded();
    default: return 0;
    }
}

std::int32_t writeKind()
{
    switch (saveDialog.kind) {
    case saveKindOptions: return optionsSave();
    case saveKindCareer: return careerSave();
    case saveKindTuning: return tuneSave();
    default: return 0;
    }
}

// One step of the load dialog (saving clear) or the save dialog.
void dialogStep(bool saving)
{
    SaveDialog& d = saveDialog;
    switch (d.state) {
    case saveStateInit:
        d.saveMode = saving ? 1 : 0;
        d.state = saveStateList;
        break;
    case saveStateList:
        listFolder(saving);
        break;
    case saveStateBrowse:
        saving ? browseSave() : browseLoad();
        break;
    case saveStateLoad:
        d.state = loadKind() ? saveStateSuccess : saveStateFailure;
        break;
    case saveStateWrite:
        d.state = writeKind() ? saveStateSuccess : saveStateFailure;
        break;
    case saveStateFailure:
        finish(false);
        break;
    case saveStateSuccess:
        finish(true);
        break;
    default:
        saveDialogClose();
        break;
    }
}

// Meaningful in the two end states only: anything but success reads as failed. The draw functions
// check the state before calling.
const char* outcomeText()
{
    const bool success = saveDialog.state == saveStateSuccess;
    if (saveDialog.loadActive)
        return success ? "Load Successful" : "Load Failed";
    return success ? "Save Successful" : "Save Failed";
}

}  // namespace

void saveDialogOpenGhostLoad()
{
    open(saveKindGhost, 0, false);
}

void saveDialogOpenGhostSave()
{
    open(saveKindGhost, 0, true);
}

void saveDialogOpenCareerLoad()
{
    open(saveKindCareer, 0, false);
}

void saveDialogOpenCareerSave()
{
    open(saveKindCareer, 0, true);
}

void saveDialogOpenOptionsLoad()
{
    open(saveKindOptions, 0, false);
}

void saveDialogOpenOptionsSave(std::int32_t player)
{
    open(saveKindOptions, player, true);
}

void saveDialogOpenTuningLoad(std::int32_t player)
{
    open(saveKindTuning, player, false);
}

void saveDialogOpenTuningSave(std::int32_t player)
{
    open(saveKindTuning, player, true);
}

// Returns 1 while a dialog is handled, including the call that closes it, and 0 when none was
// active.
std::int32_t saveDialogUpdate()
{
    if (saveDialog.loadActive) {
        dialogStep(false);
        return 1;
    }
    if (saveDialog.saveActive) {
        dialogStep(true);
        return 1;
    }
    return 0;
}

void saveDialogDraw()
{
    if (saveDialog.loadActive)
        saveDialogLoadDraw();
    else if (saveDialog.saveActive)
        saveDialogSaveDraw();
}

// The list shows while browsing and the message in the end states; the states between them draw
// nothing.
void saveDialogLoadDraw()
{
    if (saveDialog.state == saveStateBrowse)
        saveDrawSlotList();
    else if ((saveDialog.state == saveStateFailure || saveDialog.state == saveStateSuccess) && saveShowResults)
        saveDrawResultMessage(outcomeText());
}

void saveDialogSaveDraw()
{
    // A name being typed is not covered by the list.
    if (saveDialog.state == saveStateBrowse && menuTextEntryState == 0)
        saveDrawSlotList();
    else if ((saveDialog.state == saveStateFailure || saveDialog.state == saveStateSuccess) && saveShowResults)
        saveDrawResultMessage(outcomeText());
}

// True for a dialog that runs without a menu list item; one attached to an item reports false here
// even while loading or saving.
bool saveDialogActive()
{
    return (saveDialog.loadActive || saveDialog.saveActive) && !saveDialog.listItem;
}

// Leaves kind, selection, active flags, saveMode and list item untouched; open and the init step
// set what they need.
void saveDialogResetState()
{
    SaveDialog& d = saveDialog;
    d.state = saveStateInit;
    d.listTop = 0;
    menuTextEntryState = 0;
    d.slotCount = 0;
    d.pointerLatch = 0;
    d.messageFrames = 0;
    d.pointerRepeat = 0;
    d.entryEditing = 0;
    d.messageDone = 0;
    d.loadConfirmed = 0;
    d.saveConfirmed = 0;
    // Starting from the present pointer place means a resting mouse does not count as moved, so it
    // cannot take the selection from row 0 on opening.
    d.pointerX = menuMouseX();
    d.pointerY = menuMouseY();
}

void saveDialogPrepare()
{
    // Kept so that saveDialogClose can put back the text settings that the drawing changes. Each
    // opening must pass through here, or closing restores an older copy.
    saveDialog.savedText = textState;
    saveDialogResetState();
}

void saveDialogClose()
{
    SaveDialog& d = saveDialog;
    frontEndModeWord = 7;
    d.loadActive = 0;
    d.saveActive = 0;
    d.pointerLatch = 0;
    d.state = saveStateInit;
    menuTextEntryState = 0;
    d.slotCount = 0;
    d.listItem = nullptr;
    textState = d.savedText;
    frontEndModeWord = 8;
    frontEndModeWord = 7;
}

// Appends to the rows from slotCount on, so the count has to be zero beforehand, as
// saveDialogResetState leaves it. Returns 1 when the folder was read to its end, 0 on a search
// error; rows found before an error stay listed.
std::int32_t saveListDirectory(const char* folder)
{
    std::string pattern = folder ? folder : "";
    if (pattern.empty() || (pattern.back() != '/' && pattern.back() != '\\'))
        pattern += "/*";
    else
        pattern += "*";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        debugOutputPrintf("Invalid file handle. Error is %u\n", static_cast<unsigned>(GetLastError()));
        return 0;
    }
    bool first = true;
    do {
        // In a do-while loop, continue jumps to the condition, so skipped entries still advance
        // the search.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        // Once the rows are full, further files are passed over while the search runs on to its
        // end.
        if (!saveNameValid(found.cFileName, nullptr) || saveDialog.slotCount >= saveSlotRows)
            continue;
        std::snprintf(saveDialog.slots[saveDialog.slotCount++].name, saveSlotNameSize, "%.79s", found.cFileName);
        if (first)
            debugOutputPrintf("First file name is %s\n", found.cFileName);
        first = false;
    } while (FindNextFileA(search, &found));
    // Read before FindClose, which may replace the thread's last error.
    const DWORD error = GetLastError();
    FindClose(search);
    if (error == ERROR_NO_MORE_FILES)
        return 1;
    debugOutputPrintf("FindNextFile error. Error is %u\n", static_cast<unsigned>(error));
    return 0;
}

// Counts the extra row in save mode: three files give 3 rows when loading and 4 when saving.
std::int32_t saveListLength()
{
    return std::clamp(saveDialog.slotCount, 0, saveSlotRows) + (saveDialog.saveMode ? 1 : 0);
}

const char* saveListRowText(std::int32_t index)
{
    if (index < 0 || index >= saveListLength())
        return "";
    if (saveDialog.saveMode) {
        if (index == 0)
            return extraRowLabel();
        // Shifts past the extra row: in save mode, row 2 is slots[1].
        --index;
    }
    return saveDialog.slots[index].name;
}

// Centres the list on 435/640 of the width, 145 being half of listWidth. At 640 wide the left edge
// is 290; at 1280 it is 870 - 145 = 725.
float saveListX()
{
    return static_cast<float>(screenWidth) * 435.0f / 640.0f - 145.0f;
}

// The anchor scales with the height but the 54.5 lift does not: 109.5 at 480 high, 273.5 at 960.
float saveListY()
{
    return static_cast<float>(screenHeight) * 164.0f / 480.0f - 54.5f;
}

void saveDrawSlotList()
{
    const float x0 = saveListX(), y0 = saveListY();
    textSetScale(listScale, listScale);
    textSetAlign(0);
    textSetWrap(0);
    textClearHighlight();
    textSetBox(x0, x0 + listWidth, 0.0f, static_cast<float>(screenHeight));
    // The end is cut to the list's length, so a short list draws fewer rows than fit.
    const std::int32_t end = std::min(saveListLength(), saveDialog.listTop + saveVisibleRows);
    for (std::int32_t i = std::max(0, saveDialog.listTop); i < end; ++i) {
        textSetColor(i == saveDialog.selected ? &frontEndHighlightColour : &frontEndTextColour);
        textSetPosition(x0, y0 + rowHeight * static_cast<float>(i - saveDialog.listTop));
        textPrint(saveListRowText(i));
    }
}

// Moves the selection without wrapping; a step past either end is ignored. The window then
// follows, which also brings back a selection that saveListScroll had left out of view.
void saveListMoveSelection(std::int32_t delta)
{
    SaveDialog& d = saveDialog;
    const std::int32_t length = saveListLength();
    if (delta == 0 || length == 0)
        return;
    const std::int32_t next = d.selected + delta;
    if (next < 0 || next >= length)
        return;
    d.selected = next;
    if (next < d.listTop)
        d.listTop = next;
    // The last top that still fills the window, or 0 when the whole list fits. With 12 rows and,
    // say, 5 visible it would be 7.
    const std::int32_t lastTop = std::max(0, length - saveVisibleRows);
    while (next >= d.listTop + saveVisibleRows && d.listTop < lastTop)
        ++d.listTop;
}

// Moves the window alone, leaving the selection where it is. A list shorter than the window cannot
// scroll down, as the limit is then negative.
void saveListScroll(std::int32_t delta)
{
    SaveDialog& d = saveDialog;
    if (delta < 0 && d.listTop - 1 >= 0)
        --d.listTop;
    else if (delta > 0 && d.listTop + 1 <= saveListLength() - saveVisibleRows)
        ++d.listTop;
}

void saveListPointer()
{
    SaveDialog& d = saveDialog;
    const float x = menuMouseX(), y = menuMouseY();
    const bool clicked = menuMouseClicked(0);
    // Hovering selects only when the pointer has moved, so a resting mouse does not undo a
    // selection made with the keys.
    const bool moved = x != d.pointerX || y != d.pointerY;
    const float x0 = saveListX(), y0 = saveListY();
    const bool over = x >= x0 && x <= x0 + listWidth;
    if ((moved || clicked) && over) {
        const std::int32_t visible = std::min(saveVisibleRows, saveListLength() - d.listTop);
        const float offset = y - y0;
        const std::int32_t band = offset >= 0.0f ? static_cast<std::int32_t>(offset / rowHeight) : -1;
        // Offset 50 gives band 2 (50 / 22 = 2.27) and passes, since 50 is above 44. Offset 44 also
        // gives band 2 but fails the last test: the exact border between rows belongs to neither.
        const bool inside = offset > 0.0f && band < visible && offset > rowHeight * static_cast<float>(band);
        if (inside && !d.pointerLatch) {
            d.selected = d.listTop + band;
            d.pointerRepeat = 0;
        }
        if (clicked && inside) {
            // A click inside toggles the latch. While it is set, hovering no longer changes the
            // selection, which holds the row during name entry; a click that releases it neither
            // loads nor starts an edit.
            d.pointerLatch = !d.pointerLatch;
            if (d.pointerLatch) {
                if (d.loadActive) {
                    d.state = saveStateLoad;
                    focusList();
                } else {
                    focusEntry();
                }
            }
        }
    }
    // Held just above or below the visible rows, the pointer steps the
    // selection past the edge every few frames.
    if (over && !d.pointerLatch) {
        const float offset = y - y0;
        const float bottom = rowHeight * static_cast<float>(saveVisibleRows);
        const std::int32_t step = offset < 0.0f && offset > -rowHeight ? -1
                                  : offset >= bottom && offset < bottom + rowHeight ? 1
                                                                                   : 0;
        if (step == 0) {
            // The counter must exceed 10, so the selection steps on every 11th call in the edge
            // zone; leaving the zone starts the count again.
            d.pointerRepeat = 0;
        } else if (++d.pointerRepeat > edgeRepeatFrames) {
            d.pointerRepeat = 0;
            saveListMoveSelection(step);
        }
    }
    // Stored after the comparison above, ready for the next call's movement test.
    d.pointerX = x;
    d.pointerY = y;
    ActionState* up = inputGetPlayerAction(0, menuActionScrollUp);
    ActionState* down = inputGetPlayerAction(0, menuActionScrollDown);
    if (up && up->pressed)
        saveListScroll(-1);
    if (down && down->pressed)
        saveListScroll(1);
}

std::int32_t saveMessageStep()
{
    // Clears the save name on each call. That is harmless to the load or write, which has finished
    // before the end states call this.
    saveCurrentName[0] = '\0';
    // Returns 0 for saveMessageFrames calls, then 1 on the next, resetting the count for another
    // message.
    if (saveDialog.messageFrames < saveMessageFrames) {
        ++saveDialog.messageFrames;
        return 0;
    }
    saveDialog.messageFrames = 0;
    return 1;
}

std::int32_t saveDrawResultMessage(const char* text)
{
    // Between the message running out and the closing call, nothing is drawn.
    if (saveDialog.messageDone)
        return 1;
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    textSetScale(listScale, listScale);
    textSetAlign(0);
    textSetWrap(0);
    textClearHighlight();
    textSetBox(0.0f, w, 0.0f, h);
    textSetColor(&frontEndTextColour);
    // The lift above the panel's middle scales with the screen, as the name
    // box's place does: unscaled, the message falls below the box on taller
    // screens.
    textSetPosition(w * 435.0f / 640.0f - 55.0f, h * (312.0f - 32.0f) / 480.0f);
    textPrint(text ? text : "");
    return 0;
}

bool saveMessageShowing()
{
    return saveDialog.messageFrames > 0;
}

void saveListClearLatch()
{
    saveDialog.pointerLatch = 0;
}

// Puts the dialog in its closed state without saveDialogClose, which would restore text settings
// that no opening has stored yet.
void saveSystemInit()
{
    saveDialog.loadActive = saveDialog.saveActive = 0;
    saveDialog.listItem = nullptr;
    saveDialogResetState();
    saveShowResults = 1;
}

void saveSystemRefresh(std::int32_t)
{
}
