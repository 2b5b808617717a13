// Timed commands: each starts when its list's clock reaches its delay and
// carries its effect to its end time.
#include <gtest/gtest.h>

#include "kit/loop/frame_words.h"
#include "car/presentation/menu_car.h"
#include "kit/state/front_end_state.h"
#include "menu/menu.h"
#include "menu/menu_internal.h"
#include "menu_test_support.h"
#include "objects/level.h"
#include "objects/objects.h"

namespace {

// A page with one driver item and one item (index 1) that the tests give
// commands before the set is entered.
using Decorate = void (*)(MenuItem* item);
// The page builder has a fixed signature, so a test hands over its item setup through this
// pointer. The lambdas capture nothing, which lets them convert to a plain function pointer. Tests
// set it back to null after the build so that a later build adds no commands by accident.
Decorate decorate;
// When the page turns active after it opens.
float openDelay;

// Builder passed to build(): slot 0 is the driver item, and slots 1 and 2 are two plain items that
// are each other's vertical neighbours.
MenuPage* onePage(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    MenuPage* page = singlePage(m, pageIds, 1, 3, openDelay);
    MenuItem* item = menuInitItem(page, 1);
    item->type = 7;
    menuSetItemPosRaw(item, 100.0f, 100.0f, 0.5f);
    MenuItem* other = menuInitItem(page, 2);
    other->type = 7;
    itemIds[0][1] = menuItemId(1);
    itemIds[0][2] = menuItemId(2);
    // Neighbours are given by id in the order up, down, left, right, with 0 for none. Item 2 is
    // below item 1, and item 1 is above item 2.
    menuLinkItem(item, 0, menuItemId(2), 0, 0);
    menuLinkItem(other, menuItemId(1), 0, 0, 0);
    // Runs last, so a test can override the position, colour or links set above.
    if (decorate)
        decorate(item);
    return page;
}

using MenuCommands = MenuTest;

TEST_F(MenuCommands, AMoveStartsAtItsDelayAndLandsAtItsEndTime)
{
    decorate = [](MenuItem* item) {
        // Kind 0 is the move: it waits until 0.5 s and ends at 1.0 s. The target goes into the
        // command's own data after it is added, before the set is entered.
        MenuCommand* move = menuAddCommand(item, menuOnEnter, 0, 0.5f, 1.0f);
        auto* to = static_cast<MenuMoveData*>(move->data);
        *to = MenuMoveData{400.0f, 300.0f, 0.5f, 0.0f};
    };
    // The test runs 64 frames, about 1.07 s, so the page is still opening when the move ends. With
    // no delay the page would turn active first and cut the move short, as the next test shows.
    openDelay = 2.0f;  // the move runs while the page opens
    ASSERT_NE(build(onePage), nullptr);
    decorate = nullptr;
    openDelay = 0.0f;
    MenuItem* item = &menu->pages[0].items[1];
    frame(29);  // 0.483 s
    EXPECT_FLOAT_EQ(item->x, 100.0f);
    frame(10);  // 0.65 s: on its way
    EXPECT_GT(item->x, 100.0f);
    EXPECT_LT(item->x, 400.0f);
    // A running move raises this flag; the driver test sets it by hand to imitate sliding items.
    EXPECT_TRUE(menuMovedItemFlag);
    frame(25);  // past 1.0 s
    EXPECT_FLOAT_EQ(item->x, 400.0f);
    EXPECT_FLOAT_EQ(item->y, 300.0f);
}

// The move would last 5 s, but the page turns active within three frames. Ending the phase must
// put the item on its target, not leave it about 1% of the way there.
TEST_F(MenuCommands, AMoveWhosePhaseEndsLandsAtOnce)
{
    decorate = [](MenuItem* item) {
        MenuCommand* move = menuAddCommand(item, menuOnEnter, 0, 0.0f, 5.0f);
        *static_cast<MenuMoveData*>(move->data) = MenuMoveData{400.0f, 300.0f, 0.5f, 0.0f};
    };
    ASSERT_NE(build(onePage), nullptr);
    decorate = nullptr;
    MenuItem* item = &menu->pages[0].items[1];
    frame(3);  // the page turned active: the opening's commands were reset
    EXPECT_FLOAT_EQ(item->x, 400.0f);
}

TEST_F(MenuCommands, AColourFadeRepeatsEveryPeriod)
{
    decorate = [](MenuItem* item) {
        item->colour = ColourRGBA{0, 0, 0, 255};
        // Kind 3 fades from 0 s to 0.5 s and starts over with a period of 1.0 s.
        MenuCommand* fade = menuAddCommand(item, menuOnActiveUnfocused, 3, 0.0f, 0.5f, 1.0f, 1);
        static_cast<MenuFadeData*>(fade->data)->target = ColourRGBA{200, 100, 50, 255};
    };
    ASSERT_NE(build(onePage), nullptr);
    decorate = nullptr;
    MenuItem* item = &menu->pages[0].items[1];
    // The fade is in the list for an active page and an unfocused item, so the focus has to be on
    // item 2 for item 1 to fade.
    menuGoToItem(&menu->pages[0].items[2]);
    ASSERT_TRUE(runUntil(&menu->pages[0], 3));
    // About 0.67 s in: the fade ended at 0.5 s and the next period has not begun, so the colour is
    // exactly the target.
    frame(40);
    EXPECT_EQ(item->colour.red, 200);
    EXPECT_EQ(item->colour.green, 100);
    // Set back: the next period fades it again.
    item->colour = ColourRGBA{0, 0, 0, 255};
    // About 1.42 s in all, some 0.42 s into the second period. That fade is still under way, so
    // the check only asks that red has left 0.
    frame(45);
    EXPECT_GT(item->colour.red, 0);
}

TEST_F(MenuCommands, LockInputCodesLockTheirPlayers)
{
    const struct {
        std::int32_t code;
        // Expected lock words of players 0 and 1. Codes 0 and 1 lock that player, -1 and -2 lock
        // the other one (-2 locks player 0), and 2, 3 and -3 lock both.
        std::uint32_t first, second;
    } cases[] = {{0, 1, 0}, {1, 0, 1}, {-1, 0, 1}, {-2, 1, 0}, {2, 1, 1}, {3, 1, 1}, {-3, 1, 1}};
    for (const auto& c : cases) {
        // Static so that the captureless lambda can read the current case's code.
        static std::int32_t code;
        code = c.code;
        decorate = [](MenuItem* item) {
            MenuCommand* lock = menuAddCommand(item, menuOnEnterNow, 15, 0.0f, 0.1f, -1.0f, 1);
            static_cast<MenuLockData*>(lock->data)->playerCode = code;
        };
        ASSERT_NE(build(onePage), nullptr);
        decorate = nullptr;
        // No frame is run by the test between the build and these checks: an enter-now command has
        // already taken effect.
        EXPECT_EQ(menu->inputDisabled[0], c.first) << c.code;
        EXPECT_EQ(menu->inputDisabled[1], c.second) << c.code;
        frame(30);  // past the end time
        EXPECT_EQ(menu->inputDisabled[0], 0u) << c.code;
        EXPECT_EQ(menu->inputDisabled[1], 0u) << c.code;
        // Every case builds its own menu, so the old object is destroyed and reclaimed before the
        // next build.
        objectDestroy(menu->object);
        objectReclaimDead();
    }
}

TEST_F(MenuCommands, AHotkeyChoosesTheLinkAndAWordCommandStores)
{
    // The store command keeps this address and writes through it after the lambda has returned, so
    // the word must be static.
    static std::int32_t word;
    word = 0;
    decorate = [](MenuItem* item) {
        item->itemLinkId = menuItemId(2);
        MenuCommand* hotkey = menuAddCommand(item, menuOnEnterNow, 6, 0.0f, 0.0f);
        static_cast<MenuHotkeyData*>(hotkey->data)->action = menuActionPause;
        MenuCommand* store = menuAddCommand(item, menuOnLeaveFocused, 11, 0.0f, 0.0f);
        auto* set = static_cast<MenuSetWordData*>(store->data);
        set->action = 0;
        set->target = &word;
        set->value = 42;
    };
    ASSERT_NE(build(onePage), nullptr);
    decorate = nullptr;
    ASSERT_TRUE(runUntil(&menu->pages[0], 3));
    // Item 1 takes the focus first, so that the hotkey's jump to item 2 leaves a focused item and
    // sets off the store command.
    menuGoToItem(&menu->pages[0].items[1]);
    frame();
    press(menuActionPause);
    frame();
    EXPECT_EQ(menu->focused, &menu->pages[0].items[2]);
    EXPECT_EQ(word, 42);
}

TEST_F(MenuCommands, DisablingPassesTheFocusOnAndCutsTheItemOutOfTheChain)
{
    ASSERT_NE(build(onePage), nullptr);
    MenuPage* page = &menu->pages[0];
    MenuItem* item = &page->items[1];
    MenuItem* below = &page->items[2];
    ASSERT_TRUE(runUntil(page, 3));
    // The item being disabled has to hold the focus, or there would be nothing to pass on.
    menuGoToItem(below);
    menuItemDisable(below);
    EXPECT_EQ(menu->focused, item);  // up first
    EXPECT_EQ(item->down, nullptr);
    EXPECT_EQ(below->colour.red, 128);
    menuItemEnable(below);
    EXPECT_EQ(item->down, below);

    // Kind 25 follows its word.
    static std::int32_t off;
    off = 1;
    // The end time of 1000 s keeps the command running throughout the test. The focus stayed on
    // item 1 after the enabling, so this item's unfocused list is the one that runs.
    MenuCommand* command = menuAddCommand(below, menuOnActiveUnfocused, 25, 0.0f, 1000.0f, -1.0f, 1);
    static_cast<MenuDisableWhileData*>(command->data)->condition = &off;
    frame();
    EXPECT_EQ(below->disabled, 1u);
    EXPECT_EQ(item->down, nullptr);
    off = 0;
    frame();
    EXPECT_EQ(below->disabled, 0u);
    EXPECT_EQ(item->down, below);
}

}  // namespace

namespace {

// Two page-event commands of one leave: the first closes the page, and the
// second leaves it closed rather than making it active again.
TEST_F(MenuCommands, ASecondPageEventOfOneLeaveLeavesThePageClosed)
{
    ASSERT_NE(build(buildTwoPageSet), nullptr);
    MenuItem* b = menuFindItem(menuItemId(0x02));
    ASSERT_NE(b, nullptr);
    // Kind 4 is the page event. Only one is added here; the set itself brings the other.
    menuAddCommand(b, menuOnLeaveFocused, 4, 0.0f, 0.0f);
    ASSERT_TRUE(runUntil(&menu->pages[0], menuPageActive));
    menuGoToItem(b);
    frame();
    press(menuActionAccept);
    frame();
    ASSERT_TRUE(runUntil(&menu->pages[1], menuPageActive));
    // Extra frames give a late second event time to reopen the first page before its state is
    // checked.
    frame(5);
    EXPECT_EQ(menu->pages[0].state, menuPageClosed);
}

TEST_F(MenuCommands, TheRaceStartLeavesTheMenuCarAndTheUnloadWordBehindAndKeepsTheMode)
{
    // Kind 10 starts the race. The words below get non-zero values first, so that the zeros
    // expected afterwards can only come from the command.
    decorate = [](MenuItem* item) { menuAddCommand(item, menuOnEnterNow, 10, 0.0f, 0.0f); };
    const std::int32_t savedMode = gameMode;
    gameMode = 3;
    menuViewValue = 7;
    levelEffectsWord = 1;
    pauseRequest = 1;
    ASSERT_NE(build(onePage), nullptr);
    decorate = nullptr;
    frame(2);  // the command's task acts on its first update
    EXPECT_EQ(gameState, 2);
    EXPECT_EQ(levelReloadRequest, 2);
    EXPECT_EQ(pauseRequest, 0);
    EXPECT_EQ(menuViewValue, 0);
    EXPECT_EQ(levelEffectsWord, 0);
    EXPECT_EQ(gameMode, 3) << "a career race stays a career race";
    // These are globals shared with other tests, so the mode is put back and the reload request
    // withdrawn.
    gameMode = savedMode;
    levelReloadRequest = 0;
}

}  // namespace
