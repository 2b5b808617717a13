// The load and save dialogs shared by every kind of saved data: a small state
// machine stepped once a frame that lists a folder's save files into slot
// rows, lets the player pick a row with the pad or the pointer, runs the load
// or the write, and shows the outcome for a while. One dialog runs at a time.
//
// List indices: in the load dialog index i is slot row i; in the save dialog
// index 0 is an extra row for a new file and index i >= 1 is slot row i - 1.
// Five rows show at a time.
#pragma once

#include <cstdint>

#include "kit/draw2d/text.h"

struct MenuItem;

constexpr std::int32_t saveSlotRows = 200;
constexpr std::int32_t saveSlotNameSize = 80;
constexpr std::int32_t saveVisibleRows = 5;
// Frames the outcome message stays.
constexpr std::int32_t saveMessageFrames = 101;

enum SaveKind : std::int32_t {
    saveKindGhost = 1,
    saveKindCareer = 2,
    saveKindOptions = 3,
    saveKindTuning = 4,
};

// The dialog's states.
enum SaveDialogState : std::int32_t {
    saveStateInit = 0,
    saveStateList = 1,
    saveStateBrowse = 2,
    saveStateLoad = 3,
    saveStateWrite = 5,
    saveStateFailure = 6,
    saveStateSuccess = 7,
    // Left without loading or writing (a right click while saving): closes
    // with no message and confirms nothing.
    saveStateCancelled = 8,
};

struct SaveSlot {
    char name[saveSlotNameSize];
};

struct SaveDialog {
    std::int32_t loadActive;
    std::int32_t saveActive;
    std::int32_t kind;
    std::int32_t state;
    std::int32_t saveMode;  // 1 in the save dialog: the list has the extra row
    SaveSlot slots[saveSlotRows];
    std::int32_t slotCount;
    std::int32_t listTop;
    std::int32_t selected;
    std::int32_t pointerLatch;
    std::int32_t messageFrames;
    std::int32_t pointerRepeat;
    std::int32_t entryEditing;  // the name entry was editing last step
    std::int32_t messageDone;
    std::int32_t loadConfirmed;
    std::int32_t saveConfirmed;
    TextState savedText;
    // The page's list item that steps and draws the dialog; null when the
    // frame renderer steps it (start-up).
    MenuItem* listItem;
    float pointerX, pointerY;
};
extern SaveDialog saveDialog;
// While set, the outcome message shows before a dialog closes. Start-up
// clears it while it loads the options.
extern std::uint8_t saveShowResults;

// The openers: each stores its player (0 where it takes none) as the front
// end's current player, sets the kind, keeps the text state and starts its
// dialog with the selection on the first row.
void saveDialogOpenGhostLoad();
void saveDialogOpenGhostSave();
void saveDialogOpenCareerLoad();
void saveDialogOpenCareerSave();
void saveDialogOpenOptionsLoad();
void saveDialogOpenOptionsSave(std::int32_t player);
void saveDialogOpenTuningLoad(std::int32_t player);
void saveDialogOpenTuningSave(std::int32_t player);

// One step of the active dialog; 1 when one ran, else 0.
std::int32_t saveDialogUpdate();
void saveDialogDraw();
void saveDialogLoadDraw();
void saveDialogSaveDraw();
// True while a dialog runs that no page item steps: the frame renderer
// steps it.
bool saveDialogActive();
void saveDialogResetState();
void saveDialogPrepare();
void saveDialogClose();

// Appends the folder's save files to the slot rows; 1 when the folder was
// read to its end. Rows whose names a save could not take (too long for the
// save name, hidden temporaries, path characters) are left out, and so is
// every file past the 200th.
std::int32_t saveListDirectory(const char* folder);
// The list's length: the slot count plus the extra row of the save dialog.
std::int32_t saveListLength();
// The text of a list index ("" outside the list).
const char* saveListRowText(std::int32_t index);
void saveDrawSlotList();
void saveListPointer();
void saveListMoveSelection(std::int32_t delta);
void saveListScroll(std::int32_t delta);
// One frame of the outcome message: clears the save name and counts the
// frame; 1 once the message has run its course (after 101 frames), when the
// count starts again at 0.
std::int32_t saveMessageStep();
// Draws the outcome message; 1 once it has run its course.
std::int32_t saveDrawResultMessage(const char* text);
// True while the outcome message counts its frames.
bool saveMessageShowing();
void saveListClearLatch();
// The list's origin in screen pixels: x0 = W*435/640 - 145, y0 = H*164/480 - 54.5.
float saveListX();
float saveListY();

// What the game frame asks of the save system: the start clears the dialog
// state; the refresh at a level change has nothing to do, as the dialogs
// keep nothing between levels.
void saveSystemInit();
void saveSystemRefresh(std::int32_t flag);
