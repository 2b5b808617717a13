// Small builders the select, results and settings pages share beside the
// career page kit: an image by folder and name (with a focused picture), a
// label on a text buffer in either font, a hidden focus holder, and the
// commands they hang on items (per-frame calls, item calls, prompts that
// stay set, hotkeys, page refreshes).
// Each returns what it made, or null when the page has no room or memory.
#pragma once

#include <cstdint>

#include "menu/menu.h"

constexpr float pageForeverSeconds = 9999999.0f;

// A picture from the folder at a layout point, not selectable; a width or
// height of 0 takes the picture's own (1 when it is missing).
MenuItem* pageImage(MenuPage* page, std::int32_t index, const char* folder, const char* name, float x, float y,
                    std::int32_t width = 0, std::int32_t height = 0);
// The same with a second picture shown while the item has the focus.
MenuItem* pageImageWithFocus(MenuPage* page, std::int32_t index, const char* folder, const char* name,
                             const char* focusedName, float x, float y, std::int32_t width = 0,
                             std::int32_t height = 0);
// A label that prints the text (a live buffer is read every frame) at a
// layout point: font 0 or 1, align as the text items take it, box in pixels.
MenuItem* pageLabel(MenuPage* page, std::int32_t index, const char* text, float x, float y, std::int32_t font,
                    std::int32_t align, float boxWidth, float boxHeight, float scale = 1.0f);
// An invisible item (type 7) that takes the focus and the menu actions.
MenuItem* pageHiddenItem(MenuPage* page, std::int32_t index);

// Commands on one of the item's lists, started when the list starts (the
// calls, word stores and conditions of career_page_kit.h are the others):
// the function once a frame for as long as the list runs.
void pageOnFrameCall(MenuItem* item, MenuListId list, void (*function)());
void pageOnItemCall(MenuItem* item, MenuListId list, void (*function)(MenuItem*, std::int32_t, std::int32_t),
                    std::int32_t a = 0, std::int32_t b = 0, float endTime = 0.0f,
                    void (*draw)(MenuItem*, std::int32_t, std::int32_t) = nullptr);
// The function once a frame from the frame after the list starts, for as
// long as the list runs: a focus move made from here does not land inside a
// page event that is still starting the page's lists.
void pageOnItemStep(MenuItem* item, MenuListId list, void (*function)(MenuItem*, std::int32_t, std::int32_t));
void pageOnPrompt(MenuItem* item, MenuListId list, std::int32_t slot, const char* text, std::int32_t action = -1);
// The page turns active when it opens and closes when it is left (kind 4 on
// enter, back and leave-unfocused).
void pageRefreshCommands(MenuItem* item);
// A kind-6 hotkey: the action chooses the item's link from anywhere on its page.
void pageOnHotkey(MenuItem* item, std::int32_t action);

// Chains the items up and down (vertical) or left and right, ends open.
void pageChain(MenuItem* const* items, std::int32_t count, bool vertical);
