// The tree: id links resolved after a build, the limits of a set, the lookup
// by id, and the text helpers every page uses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/loop/window.h"
#include "menu/menu.h"
#include "kit/draw2d/message_table.h"
#include "menu_test_support.h"

namespace {

using MenuTree = MenuTest;

// Checks that ids become pointers in both directions, across pages and to the parent, and that an
// unknown page id gives null.
TEST_F(MenuTree, LinksAreResolvedToThePagesAndItemsTheyName)
{
    ASSERT_NE(build(buildTwoPageSet), nullptr);
    MenuPage* first = &menu->pages[0];
    MenuPage* second = &menu->pages[1];
    MenuItem* a = &first->items[1];
    MenuItem* b = &first->items[2];
    EXPECT_EQ(a->down, b);
    EXPECT_EQ(b->up, a);
    EXPECT_EQ(a->up, nullptr);
    EXPECT_EQ(b->itemLink, &second->items[1]);  // across pages
    EXPECT_EQ(second->parent, first);
    EXPECT_EQ(second->items[1].down, &second->items[2]);
    EXPECT_EQ(menuFindItem(menuItemId(0x11)), &second->items[2]);
    EXPECT_EQ(menuFindPage(menuPageId(0x02)), second);
    EXPECT_EQ(menuFindPage(menuPageId(0x77)), nullptr);
    EXPECT_EQ(menuCurrent(), menu);
    // The first page is entered and opening; its focus is on the first item
    // with a neighbour.
    EXPECT_EQ(first->state, 1);
    EXPECT_EQ(menu->focused, a);
}

// Builds a set with four ids that cannot be resolved: the down id 0x55, the up id 9, which lives
// on the other page, the page link 0x40 and the parent 0x33. The item link to id 1 does resolve,
// so it is not counted.
MenuPage* brokenLinks(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    menuAllocPages(m, 2);
    m->active = 1;
    pageIds[0] = menuPageId(1);
    pageIds[1] = menuPageId(2);
    menuAllocItems(&m->pages[0], 2);
    menuAllocItems(&m->pages[1], 1);
    itemIds[0][0] = menuItemId(1);
    itemIds[0][1] = menuItemId(1);  // the same id twice: the first wins
    itemIds[1][0] = menuItemId(9);
    MenuItem* item = &m->pages[0].items[1];
    item->downId = menuItemId(0x55);  // names nothing
    item->upId = menuItemId(9);  // on another page: neighbours stay on their page
    item->itemLinkId = menuItemId(1);
    item->pageLinkId = menuPageId(0x40);
    m->pages[1].parentId = menuPageId(0x33);
    return &m->pages[0];
}

TEST_F(MenuTree, IdsThatNameNothingLeaveTheLinksEmpty)
{
    ASSERT_NE(build(brokenLinks), nullptr);
    const MenuItem& item = menu->pages[0].items[1];
    EXPECT_EQ(item.down, nullptr);
    // Id 9 exists, but on page 1. Neighbours are looked up on the item's own page, while an item
    // link may cross pages.
    EXPECT_EQ(item.up, nullptr);
    EXPECT_EQ(item.pageLink, nullptr);
    EXPECT_EQ(item.itemLink, &menu->pages[0].items[0]);
    EXPECT_EQ(menu->pages[1].parent, nullptr);
    // Resolving again finds the same four ids without a target.
    EXPECT_EQ(menuResolveLinks(menu), 4);
}

// Tries each table one past its end and at its exact limit, so that both a limit set too low and
// one set too high are noticed.
TEST_F(MenuTree, PageAndItemCountsBeyondTheTablesAreRefused)
{
    // This object is not in the pool, so tear-down does not free what is allocated for it and the
    // test does so itself.
    MenuObject scratch{};
    EXPECT_EQ(menuAllocPages(&scratch, menuMaxPages + 1), nullptr);
    EXPECT_EQ(menuAllocPages(&scratch, 0), nullptr);
    ASSERT_NE(menuAllocPages(&scratch, menuMaxPages), nullptr);
    EXPECT_EQ(menuAllocItems(&scratch.pages[0], menuMaxItems + 1), nullptr);
    ASSERT_NE(menuAllocItems(&scratch.pages[0], menuMaxItems), nullptr);
    // Indexes count from 0, so menuMaxItems is the first one outside the page.
    EXPECT_EQ(menuInitItem(&scratch.pages[0], menuMaxItems), nullptr);
    EXPECT_EQ(menuSetItemId(0, menuMaxItems, 1), 0);
    EXPECT_EQ(menuSetPageId(menuMaxPages, 1), 0);
    // The items go first, because their pointer is stored in the page array freed next.
    std::free(scratch.pages[0].items);
    std::free(scratch.pages);
}

TEST_F(MenuTree, LayoutIsScaledFromSixForty)
{
    // The factor is 1024 / 640 = 1.6 across and 768 / 480 = 1.6 down, so (320, 240) becomes (512,
    // 384). Depth is not scaled. The base set-up restores 640 x 480 for the next test.
    screenWidth = 1024;
    screenHeight = 768;
    MenuItem item{};
    menuSetItemPos(&item, 320.0f, 240.0f, 0.25f);
    EXPECT_FLOAT_EQ(item.x, 512.0f);
    EXPECT_FLOAT_EQ(item.y, 384.0f);
    EXPECT_FLOAT_EQ(item.z, 0.25f);
    menuSetItemPosRaw(&item, 320.0f, 240.0f, 0.5f);
    EXPECT_FLOAT_EQ(item.x, 320.0f);
    float out[3];
    // The offset is added after scaling, in screen pixels: 640 * 1.6 + 2 = 1026. Adding it before
    // would give 642 * 1.6 = 1027.2.
    menuScalePoint(out, 640.0f, 480.0f, 1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_FLOAT_EQ(out[0], 1026.0f);
    EXPECT_FLOAT_EQ(out[1], 771.0f);
    EXPECT_FLOAT_EQ(out[2], 5.0f);
}

// The cases sit on both sides of each new comma. 1000001 and 20050 check that inner groups keep
// their zeros, and -5000 that the sign follows the dollar sign and is not counted as a digit.
TEST(MenuText, MoneyIsGroupedInThousands)
{
    const struct {
        double amount;
        const char* text;
    } cases[] = {
        {0, "$0"}, {999, "$999"}, {1000, "$1,000"}, {999999, "$999,999"}, {1234567, "$1,234,567"},
        {-5000, "$-5,000"}, {1000001, "$1,000,001"}, {20050, "$20,050"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        menuFormatMoney(buffer, sizeof buffer, c.amount);
        EXPECT_STREQ(buffer, c.text) << c.amount;
    }
    // Four bytes hold three characters and the terminator, so "$1,234,567" is cut to "$1,".
    char tiny[4];
    menuFormatMoney(tiny, sizeof tiny, 1234567);
    EXPECT_STREQ(tiny, "$1,");
}

TEST(MenuText, FormatsFillIntegersOnlyAndNeverReadPastTheArguments)
{
    // 255 reads as ff in hexadecimal, and 3 comes out of %c as the byte with that value. The count
    // of 3 passed below is what stops the fourth and fifth conversions.
    const std::int32_t args[3] = {7, 255, 3};
    const struct {
        const char* format;
        const char* text;
    } cases[] = {
        {"%d-%d", "7-255"},
        {"%03d|%x|%c", "007|ff|\x03"},
        {"100%%", "100%"},
        {"%s and %n", "%s and %n"},  // not integers: copied as they stand
        {"%d %d %d %d %d", "7 255 3 %d %d"},  // more conversions than arguments
        {"<COLOR %d %d %d>", "<COLOR 7 255 3>"},
        {"trailing %", "trailing %"},
    };
    for (const auto& c : cases) {
        char out[64];
        menuFormatInts(out, sizeof out, c.format, args, 3);
        EXPECT_STREQ(out, c.text) << c.format;
    }
    // The full text would be "72553"; five bytes leave room for four characters and the
    // terminator.
    char small[5];
    menuFormatInts(small, sizeof small, "%d%d%d", args, 3);
    EXPECT_STREQ(small, "7255");
}

TEST(MenuText, TheMessageTableAnswersEveryIndex)
{
    // An index outside the table gives a fixed text and not null, so a caller can print the result
    // as it is.
    EXPECT_STREQ(getMessageString(-1), "Invalid String");
    EXPECT_STREQ(getMessageString(318), "Invalid String");
    EXPECT_STREQ(getMessageString(0), "");
    EXPECT_STREQ(getMessageString(223), "back");
    EXPECT_STREQ(getMessageString(261), "Go fast !");
    for (std::int32_t i = 260; i <= 316; ++i) {
        // These two entries are left out of the length check; 261 is the nine characters of "Go
        // fast !".
        if (i == 298 || i == 261)
            continue;
        EXPECT_GT(std::strlen(getMessageString(i)), 20u) << i;
    }
    for (std::int32_t i : {315, 316}) {
        // Searching backwards from position 0 can match only at the very front, so a result of 0
        // means that the text starts with these words.
        const std::string intro = getMessageString(i);
        // No blank lines before it: the page opens on its first line.
        EXPECT_EQ(intro.rfind("Welcome to the Tuning Menu.", 0), 0u) << i;
        EXPECT_NE(intro.find("This introduction covers:"), std::string::npos) << i;
    }
}

}  // namespace
