// The load and save page: one page for every load and save (careers, tunes,
// options, ghost data) in eight modes. Its save-slot list item (type 29)
// opens the mode's dialog when the page opens, steps and draws it as a menu
// task with two scroll arrows and a preview of the selected file, and when
// the dialog ends replays accept (a load or save that succeeded follows the
// item's link) or back (anything else backs out of the page).
//
//   mode 0 ghost load    1 ghost save    2 career load   3 career save
//   mode 4 options load  5 options save  6 tuning load   7 tuning save
#pragma once

#include <cstddef>
#include <cstdint>

#include "career/career_pages.h"
#include "career/career_record.h"
#include "car/setup/tuning.h"
#include "platform/win32/systime.h"

struct MenuItem;
struct Texture;

constexpr std::int32_t loadSaveModeCount = 8;
// The list item's type.
constexpr std::int32_t saveListItemType = 29;

// The list item's type data.
struct SaveListItemData {
    std::int32_t mode;
    std::int32_t busy;   // 1 while the dialog runs
    std::int32_t* done;  // the dialog's load or save confirmed flag
    std::int32_t player;
    MenuItem* entry;  // the page's name entry
};

// What the preview shows, kept between frames: the file is read again only
// when the selection or the slot count changes.
struct SaveSlotPreview {
    std::int32_t lastSelected;
    std::int32_t lastSlotCount;
    std::int32_t valid;
    SYSTEMTIME stamp;
    CareerRecord career;
    TuningRecord tune;
    Texture* arrow;  // "MeterRightArrow", loaded once
    std::int32_t promptShown;  // whether the prompts were last set for a message; -1 not yet
    MenuItem* listItem;
};
extern SaveSlotPreview saveSlotPreview;

// menuBuildLoadSavePage (career_pages.h) builds the page in a slot:
// background, header, panels, the name entry (the current save name, at most
// 40 characters) and the list item with the id and link given. A mode
// outside 0 to 7 builds a page whose list opens nothing.
void loadSavePageEnter();
// Clears the prompts and shows "back" when no outcome message shows, and
// keeps the menu's input to the owner while one does.
void loadSavePagePrompt(MenuItem* owner);
// The type-29 handler: opens the mode's dialog and runs it as the item's task.
void saveListItemStart(MenuItem* item);
void saveListItemRelease(MenuItem* item);
void saveListFocusEntry(MenuItem* item);
void saveListFocusSelf(MenuItem* item);
void saveSlotPreviewUpdate(MenuItem* item);
void saveSlotPreviewDraw(MenuItem* item);
// The preview's event entry: the event's number and track, or "-" once the
// career is in its sixth season.
void saveSlotPreviewEvent(const CareerRecord& record, char* out, std::size_t size);
// The centre of a scroll arrow (direction -1 up, +1 down) in screen pixels.
void saveListArrowCentre(std::int32_t direction, float* x, float* y);
