/*
 * Attaches ready-made commands to menu items. Most helpers add a command of a fixed kind to one of
 * the item's lists, then fill its data block through the struct that belongs to that kind, so kind
 * number and cast must change together. If no command could be added, they return quietly and the
 * item goes without it. The page controller is put together from these helpers, while the selected
 * look works on an image's frame table instead.
 */
#include "menu/pages/pages_internal.h"

#include <cstdlib>

#include "engine/core/texture.h"
#include "kit/draw2d/message_table.h"

namespace menupages {

namespace {

constexpr std::int32_t backMessage = 223;

}  // namespace

MenuCommand* addAt(MenuItem* item, MenuListId list, std::int32_t kind, float at)
{
    return menuAddCommand(item, list, kind, at, at);
}

void addLock(MenuItem* item, MenuListId list, std::int32_t playerCode, float end)
{
    if (MenuCommand* lock = menuAddCommand(item, list, 15, 0.0f, end, -1.0f, 1))
        static_cast<MenuLockData*>(lock->data)->playerCode = playerCode;
}

void addStore(MenuItem* item, MenuListId list, std::int32_t* target, std::int32_t value, float delay,
              std::uint32_t useItemClock)
{
    MenuCommand* command = menuAddCommand(item, list, 11, delay, delay, -1.0f, useItemClock);
    if (!command)
        return;
    auto* store = static_cast<MenuSetWordData*>(command->data);
    store->action = 0;
    // Only the pointer is kept, so the word must still exist when the command runs.
    store->target = target;
    store->value = value;
}

void addCall(MenuItem* item, MenuListId list, void (*function)(), std::uint32_t useItemClock)
{
    if (MenuCommand* call = menuAddCommand(item, list, 18, 0.0f, 0.0f, -1.0f, useItemClock))
        static_cast<MenuCallData*>(call->data)->function = function;
}

void addItemCall(MenuItem* item, MenuListId list, void (*function)(MenuItem*, std::int32_t, std::int32_t))
{
    if (MenuCommand* call = menuAddCommand(item, list, 19, 0.0f, 0.0f))
        static_cast<MenuCallDrawData*>(call->data)->update = function;
}

void addPrompt(MenuItem* item, MenuListId list, std::int32_t slot, const char* text, std::int32_t action)
{
    MenuCommand* command = menuAddCommand(item, list, 22, 0.0f, 0.0f);
    if (!command)
        return;
    auto* prompt = static_cast<MenuSetPromptData*>(command->data);
    prompt->slot = slot;
    // The text is not copied here; it must stay valid as long as the command can run.
    prompt->text = text;
    prompt->action = action;
}

// Takes over the selected texture: both failure paths release it, so the caller must not release
// it afterwards. Frame set 0 is overwritten without being freed, so it should be empty on entry.
void addSelectedLook(MenuImageData* image, Texture* selected)
{
    if (!image) {
        if (selected)
            textureRelease(selected);
        return;
    }
    image->frames[0] = static_cast<Texture**>(std::calloc(1, sizeof(Texture*)));
    if (!image->frames[0]) {
        if (selected)
            textureRelease(selected);
        return;
    }
    image->frames[0][0] = selected;
    image->frameCount[0] = 1;
}

// With an open delay of 0.5, opening is done at 0.5 while the prompts are cleared and set at 0.
// The clearing command is added ahead of the "back" prompt, and the lock goes on a different list
// from the other entry commands.
void addPageController(MenuItem* item, float openDelay, float lockEnd)
{
    addAt(item, menuOnEnter, 4, openDelay);
    addAt(item, menuOnEnter, 23, 0.0f);
    addPrompt(item, menuOnEnter, 5, getMessageString(backMessage));
    addAt(item, menuOnBack, 4, 0.0f);
    addLock(item, menuOnEnterNow, -1, lockEnd);
}

}  // namespace menupages
