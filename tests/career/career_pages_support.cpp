/*
 * Gives the career page tests small pages to land on and a way to drive the menu by actions. A
 * test builds a set, presses an action through act, which runs frames until the focused page is
 * active, and then asks focusedSlot or focusedId where the focus went. The ids written by
 * buildTestPage are what focusedId later looks up.
 */
#include "career_pages_support.h"

#include "kit/loop/frame_words.h"
#include "frame/level_transition.h"
#include "car/race.h"
#include "career/career_page_kit.h"
#include "career/career_pages.h"
#include "career/career_record.h"
#include "kit/state/front_end_state.h"
#include "career/select_pages.h"
#include "career_test_support.h"
#include "online/net_lobby.h"

std::int32_t buildTestPage(MenuObject* menu, std::uint32_t (*itemIds)[menuMaxItems], std::int32_t slot,
                           std::uint32_t itemId, std::uint32_t linkId, std::uint32_t parentId)
{
    MenuPage* page = &menu->pages[slot];
    page->parentId = parentId;
    // A failed allocation still returns the next slot, so the caller's numbering goes on.
    if (!menuAllocItems(page, 2))
        return slot + 1;
    careerPageDriver(page, 0);
    MenuItem* item = menuInitItem(page, 1);
    item->type = 7;
    item->itemLinkId = linkId;
    item->hasFocus = 1;
    itemIds[slot][1] = itemId;
    return slot + 1;
}

void CareerPageTest::SetUp()
{
    MenuTest::SetUp();
    resetLiveState();
    // Has to follow resetLiveState, which replaces the whole career record and would wipe the
    // money.
    careerRecord.money = 100000.0f;
    gameMode = 1;
    netOnline = 0;
    eventEntry = -1;
    trackNumber = -1;
    raceClass = 0;
    for (std::int32_t lane = 0; lane < 2; ++lane)
        carSelectSetLaneDriver(lane, 9);
}

void CareerPageTest::TearDown()
{
    MenuTest::TearDown();
    resetLiveState();
    gameMode = 0;
    gameState = 0;
    eventEntry = -1;
    trackNumber = -1;
    levelReloadRequest = 0;
    carSelectChoosingPlayer = 0;
}

bool CareerPageTest::settle()
{
    // Looks before it runs a frame, so a page that is already active costs none.
    for (std::int32_t i = 0; i < 120; ++i) {
        if (menu->focused && menu->focused->page->state == menuPageActive)
            return true;
        frame();
    }
    return false;
}

void CareerPageTest::act(std::int32_t action, std::int32_t times)
{
    for (std::int32_t i = 0; i < times; ++i) {
        press(action);
        frame();
        // The result is dropped here, so a test that depends on the page being active must assert
        // settle itself.
        settle();
    }
}

std::int32_t CareerPageTest::focusedSlot() const
{
    return menu && menu->focused ? static_cast<std::int32_t>(menu->focused->page - menu->pages) : -1;
}

std::uint32_t CareerPageTest::focusedId() const
{
    const std::int32_t slot = focusedSlot();
    if (slot < 0)
        return 0;
    const MenuPage& p = menu->pages[slot];
    // The item's distance from the start of its page's items is its column in the id table.
    return menuItemIds[slot][menu->focused - p.items];
}

const char* CareerPageTest::prompt(std::int32_t slot)
{
    return menuPrompts.mask & (1u << slot) ? menuPrompts.text[slot] : "";
}
