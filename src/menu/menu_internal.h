// The handlers the framework registers in its tables, and helpers its files
// share; page builders use menu.h.
#pragma once

#include "menu/menu.h"

// Item-type init and release handlers.
void menuEmptyItemHandler(MenuItem* item);
// Type 8: attaches the in-world video to the item.
void videoPanelInit(MenuItem* item);
void menuWatcherInit(MenuItem* item);
void menuImageInit(MenuItem* item);
void menuImageRelease(MenuItem* item);
void menuLabelInit(MenuItem* item);
void menuButtonInit(MenuItem* item);
void menuTextRelease(MenuItem* item);
void menuSliderInit(MenuItem* item);
void menuSliderRelease(MenuItem* item);
void menuSelectorInit(MenuItem* item);
void menuPagedListInit(MenuItem* item);
void menuListRelease(MenuItem* item);
void menuSpinnerInit(MenuItem* item);
void menuSpinnerRelease(MenuItem* item);
void menuTextEntryInit(MenuItem* item);
void menuTextEntryRelease(MenuItem* item);
void menuPanelInit(MenuItem* item);
void menuPanelRelease(MenuItem* item);
void menuStaticImageInit(MenuItem* item);
void menuItemStartSoundEmitter(MenuItem* item);
void menuWheelNoticeInit(MenuItem* item);
void menuPromptSetInit(MenuItem* item);

// Command-kind run handlers (and the one release handler).
void menuCmdMove(MenuCommand* command);
void menuCmdScale(MenuCommand* command);
void menuCmdFade(MenuCommand* command);
void menuCmdPageEvent(MenuCommand* command);
void menuCmdFlipBook(MenuCommand* command);
void menuCmdFlipBookRelease(MenuCommand* command);
void menuCmdHotkey(MenuCommand* command);
void menuCmdWaitThenGo(MenuCommand* command);
void menuCmdFollow(MenuCommand* command);
void menuCmdRestartScroll(MenuCommand* command);
void menuCmdStartRace(MenuCommand* command);
// Leaves the front end for the race on the next frame; the game mode stays,
// so the race's results and the front end after it are the mode's own.
void menuStartRace();
void menuCmdSetWord(MenuCommand* command);
void menuCmdResume(MenuCommand* command);
void menuCmdArc(MenuCommand* command);
void menuCmdTrail(MenuCommand* command);
void menuCmdLockInput(MenuCommand* command);
void menuCmdConditionalPrompt(MenuCommand* command);
void menuCmdCall(MenuCommand* command);
void menuCmdCallDraw(MenuCommand* command);
void menuCmdReenable(MenuCommand* command);
void menuCmdFocusKeys(MenuCommand* command);
void menuCmdSetPrompt(MenuCommand* command);
void menuCmdClearPrompts(MenuCommand* command);
void menuCmdDisableWhile(MenuCommand* command);
void menuCmdQuit(MenuCommand* command);
void menuCmdHover(MenuCommand* command);

// The task of an item: frees it (with its release) when the item's page has
// closed; true when it did.
bool menuTaskEndsWithPage(MenuTask* task);
// The common input conditions of item tasks: no modal box waits, no input
// owner, the item has the focus and its page is active.
bool menuItemTakesInput(const MenuItem* item);
// Applies the text style of a text item (font, alignment, scale, shadow).
void menuApplyTextStyle(MenuItem* item, const MenuTextData* text, std::int32_t wrap);
// The enable and disable of kinds 20 and 25.
void menuItemEnable(MenuItem* item);
void menuItemDisable(MenuItem* item);
// The text-entry widget on its record at (x, y): the shared step of the type-12
// task and the message boxes' text field.
void menuTextEntryStep(MenuTextEntryData* entry, ActionMap* map0, ActionMap* map1);
void menuTextEntryDraw(const MenuTextEntryData* entry, float x, float y, float depth, const ColourRGBA* colour,
                       std::int32_t focused);
// The global character set text entry accepts.
extern const char menuAllowedChars[];
// Sprite-slot texture or null.
Texture* menuSlot(std::int32_t slot);
float menuTextureWidth(const Texture* texture);
float menuTextureHeight(const Texture* texture);
// Text is drawn that far in front of the near plane: an item's depth above 0
// only picks its layer, as a text behind the near plane would not show.
inline float menuTextDepth(float z)
{
    return z < 0.0f ? z : 0.0f;
}
// The height of the space character in the current text state.
float menuSpaceHeight();
// Draws a texture centred on (x, y), mirrored by a negative size.
void menuDrawSprite(Texture* texture, float x, float y, float depth, float width, float height, float rotation,
                    const ColourRGBA* colour);
