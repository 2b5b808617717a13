// What the shell pages' builders share: the commands they add to items, in
// the shapes the pages use them.
#pragma once

#include <cstdint>

#include "menu/menu.h"

namespace menupages {

constexpr ColourRGBA white{255, 255, 255, 255};

// A command whose delay and end time are both `at`.
MenuCommand* addAt(MenuItem* item, MenuListId list, std::int32_t kind, float at);
// Kind 15: the input of the players named by the code is locked until `end`
// on the item's clock (-1 locks the second player, -2 the first).
void addLock(MenuItem* item, MenuListId list, std::int32_t playerCode, float end);
// Kind 11 without an input action: stores value into the word at once.
void addStore(MenuItem* item, MenuListId list, std::int32_t* target, std::int32_t value, float delay = 0.0f,
              std::uint32_t useItemClock = 0);
// Kind 18: calls the function once.
void addCall(MenuItem* item, MenuListId list, void (*function)(), std::uint32_t useItemClock = 0);
// Kind 19: calls the function once with the item.
void addItemCall(MenuItem* item, MenuListId list, void (*function)(MenuItem*, std::int32_t, std::int32_t));
// Kind 22: the prompt slot shows the text (action -1: the slot's default).
void addPrompt(MenuItem* item, MenuListId list, std::int32_t slot, const char* text, std::int32_t action = -1);
// A two-state image: the texture shown while the item has the focus on an
// active page beside the one it shows otherwise. Without memory the selected
// texture is released and the image keeps one look.
void addSelectedLook(MenuImageData* image, Texture* selected);
// The usual page controller: opening done after `openDelay`, the prompts
// cleared and slot 5 "back"; backing out done at once; the second player's
// input locked until `lockEnd`.
void addPageController(MenuItem* item, float openDelay, float lockEnd);

}  // namespace menupages
