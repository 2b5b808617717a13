// What the tuning sub-screens share: the class limits of a record field, the
// frame gate (page gone, sliding, crew-chief panel open), the prompts, mouse
// boxes and the hold-to-repeat of arrows, finite clamps, the art, and the
// builder contract (slide in when brought up, slide out when left).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "car/setup/tuning.h"
#include "engine/core/colour.h"
#include "menu/menu.h"

struct Texture;

// The limits of record field k (offset / 4) in the page's class
// (tuningClass), and the only ways the screens change a field: a value set
// or a step, clamped to those limits; a value that is not a finite number is
// refused and the field keeps its value.
float tuningLimitLow(std::int32_t k);
float tuningLimitHigh(std::int32_t k);
float tuningLimitStep(std::int32_t k);
bool tuningScreenSet(TuningRecord* record, std::int32_t k, float value);
void tuningScreenStep(TuningRecord* record, std::int32_t k, std::int32_t direction);

// The record the screens edit: the lane's, 0 or 1.
TuningRecord* tuningScreenRecord(std::int32_t lane);

// The head of every sub-screen's type data.
struct TuningScreenBase {
    float homeX, homeY;  // screen pixels when brought up
    std::int32_t lane;
};

// The frame gate: frees the task when the page is gone; false while the
// page is not active, the item slides, a message box waits for its answer
// (the keys are the box's), or the crew-chief panel is open (its menu
// buttons and actions 29, 30, 45 and 46 are then cleared). On true the
// player whose pad acts (the first free slot) and its map are given.
bool tuningScreenBegin(MenuTask* task, MenuMaps maps, std::int32_t* player, ActionMap** map);
// True while the item stands at its home position on an active page.
bool tuningScreenStill(const MenuItem* item);

// Clears the menu buttons and actions 29, 30, 45 and 46, so that the page
// does not act on them too.
void tuningScreenSwallow(ActionMap* map);

// The prompts of slots 4, 5, 6, 7, 10 and 11 (the others are the page's);
// unchanged prompts are not set again.
struct TuningPrompt {
    std::int32_t slot;
    const char* text;
    std::int32_t action;
};
void tuningScreenPrompts(std::initializer_list<TuningPrompt> prompts);
// The three sets most rows use.
void tuningPromptsHeader();
void tuningPromptsChoose();
void tuningPromptsEdit(const char* right, const char* up);

// The mouse over the box (screen pixels, top-left corner).
bool tuningMouseIn(float x, float y, float width, float height);

// An arrow held with the mouse acts once on the press and then once a frame
// after half a second, only for the control it was pressed on.
struct TuningArrowHold {
    std::int32_t control;  // 0 none
};
bool tuningArrowFires(TuningArrowHold* hold, std::int32_t control, bool over);

// Art from "art/menus/tuning/" and the two glows of "art/menus/generic/"
// (0 the meter glow, 1 the graph glow, loaded once and kept).
Texture* tuningScreenLoad(const char* name);
void tuningScreenRelease(Texture** textures, std::int32_t count);
Texture* tuningScreenGlowTexture(std::int32_t which);
// The glows load on first use into the level's dictionary: they go before it.
void tuningScreenGlowsRelease();
// A texture centred on the screen point; nothing for a missing texture.
void tuningScreenDrawArt(Texture* texture, float cx, float cy, float width, float height,
                         const ColourRGBA* colour);
// Text at scale s, left-aligned at the screen point.
void tuningScreenText(float x, float y, float scale, const ColourRGBA& colour, const char* text);

constexpr ColourRGBA tuningWhite{255, 255, 255, 255};
constexpr ColourRGBA tuningGrey{128, 128, 128, 255};
constexpr ColourRGBA tuningBlack{0, 0, 0, 255};
constexpr ColourRGBA tuningAdviceGlow{0, 235, 43, 128};

// The builder contract: the item at the layout point with its type, its
// type data (calloc'd, size bytes, its base's home set), slid in when
// brought up (setting tuningRow to firstRow when it is not negative and the
// menu car's view), slid out by -640 when the page is entered and when it
// is left. Null when out of memory.
void* tuningScreenBuild(MenuPage* page, std::int32_t index, float x, float y, std::int32_t type,
                        std::size_t size, std::int32_t firstRow, std::int32_t view);
// The task of an install handler (kind 4 layer), null when none is free.
MenuTask* tuningScreenTask(MenuItem* item, MenuTaskUpdate update, MenuTaskDraw draw);

// Text right-aligned to the screen x.
void tuningScreenTextRight(float right, float y, float scale, const ColourRGBA& colour, const char* text);
// The value text in the number window of the meter drawn last, centred where
// menuDrawMeter left the text state.
void tuningScreenMeterText(const ColourRGBA& colour, const char* text);
