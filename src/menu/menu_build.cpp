// The menu object a page set is built into, and the framework's handler
// tables; which sets there are and what fills the tables is the game's choice
// above the menu.
#include <cstring>

#include "menu/menu_internal.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "menu/video_panel_item.h"

MenuCommandHandler menuCommandRunHandlers[menuCommandKindCount];
MenuCommandHandler menuCommandReleaseHandlers[menuCommandReleaseCount];
MenuItemHandler menuItemInitHandlers[menuItemTypeCount];
MenuItemHandler menuItemReleaseHandlers[menuItemTypeCount];

namespace {

// The menu object runs on an always-run state list: the front end runs no
// other list, and the pause menu must run while the game is paused.
constexpr std::int32_t menuStateList = 37;
constexpr std::int32_t menuRenderList = 5;
constexpr std::uint8_t unusedIdByte = 0x11;

std::uint32_t menuSoundObjectId;

void ensureSoundObject()
{
    if (menuSoundObject && menuSoundObject->id == menuSoundObjectId && menuSoundObjectId != 0)
        return;
    menuSoundObject = objectCreateNamed(nullptr, -1, objKindCode, nullptr, "src/menu/menu_sets.cpp");
    menuSoundObjectId = menuSoundObject ? menuSoundObject->id : 0;
    if (menuSoundObject)
        menuSoundObject->ownerSlot = &menuSoundObject;
}

}  // namespace

MenuPage* menuRunBuild(GenObject* object, MenuSetBuilder builder)
{
    auto* menu = static_cast<MenuObject*>(object->data);
    menu->object = object;
    menu->focused = nullptr;
    menu->repeatDelay[0] = menu->repeatDelay[1] = 60;
    menu->repeatCounter[0] = menu->repeatCounter[1] = 60;
    std::memset(menuPageIds, unusedIdByte, sizeof menuPageIds);
    std::memset(menuItemIds, unusedIdByte, sizeof menuItemIds);
    MenuPage* first = builder ? builder(menu, menuPageIds, menuItemIds) : nullptr;
    menuResolveLinks(menu);
    // The set is the current one from here: its first page may look up ids.
    menuCurrentObject = object;
    if (first) {
        menu->focused = nullptr;
        menuEnterPage(first);
        menuSendPageEvent(first, 1);
    }
    return first;
}

GenObject* menuCreateObject()
{
    menuCurrentObject = nullptr;
    GenObject* object = objectCreateWithData(nullptr, -1, objKindCode, menuObjCode, sizeof(MenuObject),
                                             menuRenderList, menuStateList);
    if (!object)
        return nullptr;
    if (!object->data) {
        objectDestroy(object);
        return nullptr;
    }
    object->handlerName = "menuObjCode";
    ensureSoundObject();
    object->drawRoutine = menuRender;
    object->destroyCallback = menuDestroy;
    return object;
}

void menuEmptyItemHandler(MenuItem*) {}

void videoPanelInit(MenuItem* item)
{
    videoObjectAttach(item);
}

MenuObject* menuBuildSetWith(MenuSetBuilder builder)
{
    GenObject* object = menuCreateObject();
    if (!object)
        return nullptr;
    menuRunBuild(object, builder);
    return static_cast<MenuObject*>(object->data);
}
