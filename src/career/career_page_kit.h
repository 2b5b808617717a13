// Small builders that the career and event pages share: the page's driver
// item (opens the page and closes it when it is left), text and image items
// at layout coordinates, and the commands the pages put on their items
// (calls, word assignments, prompts, conditional jumps).
#pragma once

#include <cstdint>

#include "engine/core/colour.h"
#include "menu/menu.h"

constexpr ColourRGBA careerWhite{255, 255, 255, 255};
// The highlight of the player's lines and of focused entries.
constexpr ColourRGBA careerHighlight{255, 214, 64, 255};

// The page of a slot with that many fresh items; null when the slot lies
// outside the set or the items cannot be had.
MenuPage* careerPageIn(MenuObject* menu, std::int32_t slot, std::int32_t items);
// The slot after a page builder that could not build: the same slot when it
// lies outside the set, else the next.
std::int32_t careerNextSlot(const MenuObject* menu, std::int32_t slot);
// A type-7 item that makes the page active once it opened and closes it
// when it is left or backed out of; entry calls go on it.
MenuItem* careerPageDriver(MenuPage* page, std::int32_t index);
// A text label (type 2) at layout (x, y) bound to text, which the item reads
// every frame; align 0 left from x, 2 centred on x, 3 right-aligned at x.
MenuItem* careerText(MenuPage* page, std::int32_t index, const char* text, float x, float y, std::int32_t align,
                     float width, float scale);
// An image item at layout (x, y), centred, from folder/key (a plain quad when
// the picture is missing), not selectable.
MenuItem* careerImage(MenuPage* page, std::int32_t index, const char* folder, const char* key, float x, float y,
                      std::int32_t width, std::int32_t height);
// A size in layout units as screen pixels: a panel behind items placed in
// layout units scales with them, so it holds them at every resolution.
std::int32_t careerLayoutWidth(float width);
std::int32_t careerLayoutHeight(float height);
// The header art item ("art/menus/<folder>/<key>").
std::int32_t careerHeader(MenuPage* page, std::int32_t index, const char* folder, const char* key);

// Calls function once when the list starts.
void careerAddCall(MenuItem* item, MenuListId list, void (*function)(), float delay = 0.0f);
// Assigns the word at once when the list starts: the value, or the word read
// through valuePointer when that is given.
void careerAddSetWord(MenuItem* item, MenuListId list, std::int32_t* target, std::int32_t value,
                      const std::int32_t* valuePointer = nullptr);
// Sets a prompt slot when the list starts (action -1: the slot's default).
void careerAddPrompt(MenuItem* item, MenuListId list, std::int32_t slot, const char* text,
                     std::int32_t action = -1);
// Leaves the page along the item's link once condition(argument) holds.
void careerAddCondition(MenuItem* item, std::int32_t (*condition)(void*), void* argument = nullptr);
// A focusable type-7 item that follows its link on accept: the page's
// "continue".
MenuItem* careerContinueItem(MenuPage* page, std::int32_t index, std::uint32_t linkItemId);

// A bounded copy into a fixed text buffer, always terminated.
template <std::size_t N>
void careerCopyText(char (&out)[N], const char* text);
void careerCopyText(char* out, std::size_t size, const char* text);

template <std::size_t N>
void careerCopyText(char (&out)[N], const char* text)
{
    careerCopyText(out, N, text);
}

// Rows of a list page: row i shows the shared text line i at nameX and, for
// each cell column c below cellColumns, the shared cell (c, i) at cellX[c].
// The rows lie in a scrolled panel whose band runs from layout y 100 to 378,
// 20 pixels apart; with cutGap the rows from the seventeenth on sit 30
// pixels lower. The panel takes the focus and leads to nextItemId on accept.
// Returns the next item index.
std::int32_t careerAddListRows(MenuPage* page, std::int32_t index, float nameX, const float* cellX,
                               std::int32_t cellColumns, bool cutGap, std::uint32_t nextItemId);
