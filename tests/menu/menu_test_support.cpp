/*
 * Runs menus without a device and feeds them scripted input. Tests queue presses and clicks;
 * frame() writes them into the action maps and the mouse, steps the menu's code and wipes them, so
 * each lasts one frame. The builders here name their links by id, which are resolved once the set
 * is built. DrawRecorder swaps the device's draw functions for ones that copy vertices to a shared
 * list, and its destructor puts the device back.
 */
#include "menu_test_support.h"

#include <cstring>

#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "frame/level_transition.h"
#include "kit/input/pads.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "frame/startup.h"
#include "kit/settings/options_record.h"
#include "engine/core/engine.h"
#include "objects/objects.h"
#include "sound/sound.h"

namespace {

void clearMaps()
{
    for (ActionMap* map : {&playerActionMaps[0], &playerActionMaps[1], &spareActionMap}) {
        for (std::int32_t a = 0; a < actionMapSize; ++a) {
            if (ActionState* state = map->GetAction(a))
                actionStateReset(state);
        }
    }
}

// The position is set raw, without scaling to the screen, so a test can aim the mouse with the
// same numbers.
MenuItem* box(MenuPage* page, std::int32_t index, float x, float y, std::int32_t w, std::int32_t h)
{
    MenuItem* item = menuInitItem(page, index);
    item->type = 7;
    menuSetItemPosRaw(item, x, y, 0.5f);
    item->width = w;
    item->height = h;
    return item;
}

// The item takes neither mouse nor accept, which leaves the focus to the buttons. Command 4 hangs
// on entering and on both ways of leaving, so this one item opens and closes its page.
void driver(MenuItem* item)
{
    item->type = 7;
    item->mouseSelectable = 0;
    item->acceptEnabled = 0;
    menuAddCommand(item, menuOnEnter, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnBack, 4, 0.0f, 0.0f);
    menuAddCommand(item, menuOnLeaveUnfocused, 4, 0.0f, 0.0f);
}

}  // namespace

MenuPage* singlePage(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t pageId, std::int32_t items, float openAt)
{
    if (!menuAllocPages(menu, 1))
        return nullptr;
    // The set runs from its first frame; with 0 it would wait to be activated, as the pause set
    // does.
    menu->active = 1;
    pageIds[0] = menuPageId(pageId);
    MenuPage* page = &menu->pages[0];
    // `items` includes the opener, so it must lie between 1 and menuMaxItems.
    menuAllocItems(page, items);
    MenuItem* opener = menuInitItem(page, 0);
    opener->type = 7;
    menuAddCommand(opener, menuOnEnter, 4, openAt, openAt);
    return page;
}

MenuPage* buildTwoPageSet(MenuObject* menu, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    if (!menuAllocPages(menu, 2))
        return nullptr;
    menu->active = 1;
    MenuPage* first = &menu->pages[0];
    pageIds[0] = menuPageId(0x01);
    menuAllocItems(first, 4);
    driver(menuInitItem(first, 0));
    MenuItem* a = box(first, 1, itemAX, itemAY, 120, 40);
    MenuItem* b = box(first, 2, itemBX, itemBY, 120, 40);
    box(first, 3, 500.0f, 400.0f, 100, 40);
    // The ids sit in a table beside the items, so page and item index must match the item meant.
    itemIds[0][1] = menuItemId(0x01);
    itemIds[0][2] = menuItemId(0x02);
    itemIds[0][3] = menuItemId(0x03);
    // The first id is the neighbour above and the second the one below; 0 means none.
    menuLinkItem(a, 0, menuItemId(0x02), 0, 0);
    menuLinkItem(b, menuItemId(0x01), 0, 0, 0);
    // This id is given to item C further down. That works because links are looked up only after
    // the whole set is built.
    b->itemLinkId = menuItemId(0x10);

    MenuPage* second = &menu->pages[1];
    pageIds[1] = menuPageId(0x02);
    second->parentId = menuPageId(0x01);
    menuAllocItems(second, 3);
    driver(menuInitItem(second, 0));
    MenuItem* c = box(second, 1, 300.0f, 100.0f, 120, 40);
    MenuItem* d = box(second, 2, 300.0f, 160.0f, 120, 40);
    itemIds[1][1] = menuItemId(0x10);
    itemIds[1][2] = menuItemId(0x11);
    menuLinkItem(c, 0, menuItemId(0x11), 0, 0);
    menuLinkItem(d, menuItemId(0x10), 0, 0, 0);
    return first;
}

void MenuTest::SetUp()
{
    records[0] = {10, 10, 20, 0, 0.0f, 0.0f, 0.0625f, 0.125f, 0, {}};
    table[0] = &records[0];
    for (int c = 1; c < glyphTableSize; ++c) {
        records[c] = {10, 10, 20, 0, 0.0f, 0.0f, 0.0625f, 0.125f, 0, {}};
        table[c] = &records[c];
    }
    fontGlyphTables[0] = table.data();
    fontGlyphTables[1] = table.data();
    textResetState();
    textSetFont(0);
    screenWidth = 640;
    screenHeight = 480;
    fullScreen = 1;
    levelNumber = 0;
    gameState = 1;
    levelReloadRequest = 0;
    frameTime = 1.0f / 60.0f;
    frameTimeRaw = frameTime;
    optionsRecordDefaults(&optionsRecord);
    objectPoolInit();
    padResetAll();
    // The pool has just been emptied, so a pointer kept from an earlier test would name a dead
    // object.
    menuSoundObject = nullptr;
    menuRegisterHandlers();
    msgBoxReset();
    menuClearPrompts();
    menuAllowMouseFocus(1);
    menuSetInputOwner(0);
    clearMaps();
    mouseAt(-100.0f, -100.0f);
    std::memset(mouseDevice.controls, 0, sizeof mouseDevice.controls);
}

void MenuTest::TearDown()
{
    // Searches the pool instead of using `menu`, since a test may have destroyed or replaced its
    // menu. The menus must go before the pool is reset below.
    for (GenObject& object : objectPool) {
        if (object.id && object.update == menuObjCode)
            objectDestroy(&object);
    }
    objectReclaimDead();
    objectPoolInit();
    msgBoxReset();
    menuClearPrompts();
    clearMaps();
    // The test tables are members of the fixture and die with it, so the global pointers go back
    // to the built-in ones.
    fontGlyphTables[0] = fontGlyphTable(0);
    fontGlyphTables[1] = fontGlyphTable(1);
    textResetState();
}

MenuObject* MenuTest::build(MenuSetBuilder builder)
{
    menu = menuBuildSetWith(builder);
    return menu;
}

void MenuTest::frame(std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        for (const Press& p : presses) {
            // The action must exist in the player's map, as the state is written without a null
            // check.
            ActionState* state = playerActionMaps[p.player].GetAction(p.action);
            state->pressed = state->triggered = state->down = 1;
            state->analog = 127;
        }
        mouseDevice.controls[0].pressed = clicking ? 1 : 0;
        mouseDevice.controls[0].down = clicking ? 1 : 0;
        mouseDevice.controls[0].transitionTime = 0;
        if (menu && menu->object)
            menuObjCode(menu->object);
        ++frameCounter;
        soundUpdateRequests();
        // Cleared inside the loop: after one press, frame(5) gives a frame with input and four
        // without.
        presses.clear();
        clicking = false;
        clearMaps();
        mouseDevice.controls[0].pressed = 0;
        mouseDevice.controls[0].down = 0;
    }
}

bool MenuTest::runUntil(const MenuPage* page, std::int32_t state)
{
    // The state is tested before each step, so a page already there costs no frame and leaves
    // queued input untouched.
    for (std::int32_t i = 0; i < 120; ++i) {
        if (page->state == state)
            return true;
        frame();
    }
    return page->state == state;
}

void MenuTest::press(std::int32_t action, std::int32_t player)
{
    presses.push_back({action, player});
}

void MenuTest::mouseAt(float x, float y)
{
    inputSetMousePosition(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
}

void MenuTest::click()
{
    clicking = true;
}

std::vector<std::vector<Im2DVertex>>& DrawRecorder::draws()
{
    // The device's functions are plain pointers and cannot carry an object, so the list is static.
    // Recorders therefore share it, and a new one empties it.
    static std::vector<std::vector<Im2DVertex>> list;
    return list;
}

DrawRecorder::DrawRecorder()
{
    draws().clear();
    saved = renderEngine->device;
    savedFont = fontTextures[0];
    fontTextures[0] = &blank;
    renderEngine->device.renderStateSet = [](std::int32_t, void*) { return true; };
    renderEngine->device.im2dRenderPrimitive = [](std::int32_t, Im2DVertex* v, std::int32_t count) {
        // The vertices are copied, as the caller may reuse its buffer for the next draw.
        draws().emplace_back(v, v + count);
        return true;
    };
    renderEngine->device.im2dRenderIndexedPrimitive = [](std::int32_t, Im2DVertex* v, std::int32_t count,
                                                         std::uint16_t*, std::int32_t) {
        draws().emplace_back(v, v + count);
        return true;
    };
}

DrawRecorder::~DrawRecorder()
{
    renderEngine->device = saved;
    // `blank` dies with the recorder, so the font slot must not keep pointing at it.
    fontTextures[0] = savedFont;
    draws().clear();
}
