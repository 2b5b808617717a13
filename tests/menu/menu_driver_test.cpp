// The menu object's frame on the two-page set: focus moves by keys and by
// the mouse, page changes forward and back, and what blocks the input.
#include <gtest/gtest.h>

#include "frame/level_transition.h"
#include "view/hud/gauges.h"
#include "view/hud/race_hud.h"
#include "kit/input/input_bindings.h"
#include "car/car_data.h"
#include "car/presentation/data_logger.h"
#include "car/presentation/replay.h"
#include "menu/menu.h"
#include "menu_test_support.h"

namespace {

// Holds the two-page set with its first page already active. The pointers lead into the menu's own
// page and item arrays, so they are good only while that menu exists.
class MenuDriver : public MenuTest {
public:
    MenuPage* first = nullptr;
    MenuPage* second = nullptr;
    MenuItem* a = nullptr;
    MenuItem* b = nullptr;
    MenuItem* e = nullptr;

    void SetUp() override
    {
        MenuTest::SetUp();
        ASSERT_NE(build(buildTwoPageSet), nullptr);
        first = &menu->pages[0];
        second = &menu->pages[1];
        a = &first->items[1];
        b = &first->items[2];
        e = &first->items[3];
        // State 3 is active. Waiting for it here lets the tests press keys at once, without
        // running the opening themselves.
        ASSERT_TRUE(runUntil(first, 3));
    }
};

TEST_F(MenuDriver, DirectionsFollowTheNeighbourLinks)
{
    const struct {
        std::int32_t action;
        // Pointers to fixture members: this->*c.from looks up the item when the case runs.
        MenuItem* MenuDriver::*from;
        MenuItem* MenuDriver::*to;
    } cases[] = {
        {menuActionDown, &MenuDriver::a, &MenuDriver::b},
        {menuActionUp, &MenuDriver::b, &MenuDriver::a},
        {menuActionUp, &MenuDriver::a, &MenuDriver::a},  // no link: the focus stays
        {menuActionRight, &MenuDriver::b, &MenuDriver::b},
    };
    for (const auto& c : cases) {
        // Placing the focus directly keeps a case independent of where the previous one ended.
        menuGoToItem(this->*c.from);
        press(c.action);
        frame();
        EXPECT_EQ(menu->focused, this->*c.to) << c.action;
        EXPECT_EQ((this->*c.to)->hasFocus, 1u);
    }
}

TEST_F(MenuDriver, TheMouseFocusesTheItemUnderItAndOnlyThat)
{
    // E's box is 100 x 40 centred on (500, 400): its edges are outside.
    const struct {
        float x, y;
        bool inside;
    } cases[] = {
        {500, 400, true}, {451, 381, true}, {549, 419, true}, {450, 400, false}, {550, 400, false},
        {500, 380, false}, {500, 420, false},
    };
    for (const auto& c : cases) {
        // Back to A with the mouse in the corner for one frame, so that the next position counts
        // as a mouse movement and E is not still focused from the case before.
        menuGoToItem(a);
        mouseAt(0, 0);
        frame();
        mouseAt(c.x, c.y);
        frame();
        EXPECT_EQ(menu->focused == e, c.inside) << c.x << "," << c.y << " focused " << (menu->focused - first->items);
        EXPECT_EQ(menu->mouseOver == e, c.inside) << c.x << "," << c.y;
    }
    // An item whose alpha is 0 is not focused by the mouse.
    menuGoToItem(a);
    // E stays in place and only turns fully transparent, so the position that focused it above now
    // has to leave the focus on A.
    e->colour.alpha = 0;
    mouseAt(0, 0);
    frame();
    mouseAt(500, 400);
    frame();
    EXPECT_EQ(menu->focused, a);
}

// A mouse left resting over an item does not take the focus back from the
// keys as the page's items slide under it; moved, it takes the focus again.
TEST_F(MenuDriver, AMouseRestingOverThePageLeavesTheFocusToTheKeys)
{
    menuGoToItem(a);
    mouseAt(500, 400);
    frame();
    ASSERT_EQ(menu->focused, e) << "the mouse moved onto E";
    // The focus is taken from E while the mouse stays on it, and Down then moves from A to B. A
    // mouse that still counted would pull the focus back to E.
    menuGoToItem(a);
    press(menuActionDown);
    frame();
    ASSERT_EQ(menu->focused, b);
    for (int i = 0; i < 3; ++i) {
        // Set by hand before every frame, as a running move command would, to make the driver look
        // at the mouse again although the mouse itself has not moved.
        menuMovedItemFlag = 1;
        frame();
        EXPECT_EQ(menu->focused, b) << "items sliding under a resting mouse";
    }
    // One pixel is enough to count as a movement.
    mouseAt(501, 400);
    frame();
    EXPECT_EQ(menu->focused, e) << "the mouse moved again";
}

TEST_F(MenuDriver, AcceptFollowsTheLinkToTheOtherPageAndCancelComesBack)
{
    menuGoToItem(b);
    press(menuActionAccept);
    frame();
    // The focus reaches the new page in the same frame, while the old page is still in its leaving
    // state. It is closed (state 0) by the time the new page is active.
    EXPECT_EQ(first->state, 4);  // leaving: its driver item closes it
    EXPECT_EQ(menu->focused, &second->items[1]);
    ASSERT_TRUE(runUntil(second, 3));
    EXPECT_EQ(first->state, 0);
    press(menuActionDown);
    frame();
    EXPECT_EQ(menu->focused, &second->items[2]);

    press(menuActionCancel);
    frame();
    // Only the start of the leave is checked here; the page needs further frames to close, which
    // the runUntil below gives it.
    EXPECT_NE(second->state, 3);
    ASSERT_TRUE(runUntil(first, 3));
    EXPECT_EQ(second->state, 0);
    // Cancel on the page without a parent changes nothing.
    MenuItem* before = menu->focused;
    // Pressed with the first page active again: both its state and the focused item must stay as
    // they were.
    press(menuActionCancel);
    frame();
    EXPECT_EQ(first->state, 3);
    EXPECT_EQ(menu->focused, before);
}

TEST_F(MenuDriver, AClickChoosesTheClickedItemsLink)
{
    // The hover frame gives B the focus before the click, and the click then follows B's link just
    // as Accept does.
    mouseAt(itemBX, itemBY);
    frame();
    EXPECT_EQ(menu->focused, b);
    click();
    frame();
    EXPECT_EQ(menu->focused, &second->items[1]);
    EXPECT_TRUE(runUntil(second, 3));
}

TEST_F(MenuDriver, AModalBoxOrAnInputOwnerStopsTheFocus)
{
    const std::uint32_t box = msgBoxOpen("Wait", 1, 1, 0, nullptr, 0);
    ASSERT_NE(box, 0u);
    press(menuActionDown);
    frame();
    EXPECT_EQ(menu->focused, a);
    // Closed before the input owner is set, so that the owner alone must account for the second
    // blocked press.
    msgBoxClose(box);
    menuSetInputOwner(1);
    press(menuActionDown);
    frame();
    EXPECT_EQ(menu->focused, a);
    // Releasing the owner lets the last press through, which shows that the box opened next does
    // not block it.
    menuSetInputOwner(0);
    // A box that is not modal blocks nothing.
    msgBoxOpen("Note", 0, 0, 0, nullptr, 0);
    press(menuActionDown);
    frame();
    EXPECT_EQ(menu->focused, b);
}

TEST_F(MenuDriver, PlayerZeroActsFirstAndALockedPlayerIsIgnored)
{
    press(menuActionDown, 1);
    frame();
    EXPECT_EQ(menu->focused, b);
    menu->inputDisabled[1] = 1;
    // Up would lead from B to A, so a focus still on B shows that the press was ignored.
    press(menuActionUp, 1);
    frame();
    EXPECT_EQ(menu->focused, b);
    menu->inputDisabled[1] = 0;
    // Both players press in one frame with the focus on B. Player 0's Up gives A; had player 1's
    // Down been carried out after it, the focus would be back on B.
    press(menuActionUp, 0);
    press(menuActionDown, 1);
    frame();
    EXPECT_EQ(menu->focused, a);
}

TEST_F(MenuDriver, EventsEqualToTheStateChangeNothingAndRedirectCyclesEnd)
{
    // A marker value: sending the state the page is already in must not restart its clock.
    first->stateTime = 5.0f;
    menuSendPageEvent(first, 3);
    EXPECT_FLOAT_EQ(first->stateTime, 5.0f);
    // Hovering an item whose redirect chain loops still picks an item.
    e->focusRedirect = b;
    // E now redirects to B and B to E. The walk along the redirects has to stop, and either item
    // is an acceptable end.
    b->focusRedirect = e;
    mouseAt(500, 400);
    frame();
    EXPECT_TRUE(menu->focused == e || menu->focused == b);
}

TEST_F(MenuDriver, KeyRepeatIntervalsShorten)
{
    std::vector<std::int32_t> delays{menu->repeatDelay[0]};
    for (std::int32_t i = 0; i < 200; ++i) {
        playerActionMaps[0].GetAction(menuActionLeft)->down = 1;
        // Runs the menu object's code directly with the key held down, 200 times over. The key is
        // released after each call so that the state does not leak out of the loop.
        menuObjCode(menu->object);
        playerActionMaps[0].GetAction(menuActionLeft)->down = 0;
        // Only changes are recorded, so the list shows the steps of the interval and not how long
        // each lasted.
        if (delays.empty() || delays.back() != menu->repeatDelay[0])
            delays.push_back(menu->repeatDelay[0]);
    }
    // Each step takes 10 off, from 60 down to 10, where it stays for the rest of the 200 calls.
    EXPECT_EQ(delays, (std::vector<std::int32_t>{60, 50, 40, 30, 20, 10}));
    // A frame without the key held brings back the first, longest interval.
    frame();
    EXPECT_EQ(menu->repeatDelay[0], 60);
}

TEST_F(MenuDriver, TheFrontEndLeavesNoRaceOnView)
{
    struct Case {
        const char* name;
        std::int32_t level;
        bool cleared;
    };
    const Case cases[] = {{"the front end", 0, true}, {"a track level", 3, false}};
    const std::int32_t savedLevel = levelNumber;
    for (const Case& c : cases) {
        levelNumber = c.level;
        replayPlaying = replayState.available = 1;
        replayState.speedMode = 5;
        dataLog.graphMode = 2;
        timingBoardOnly = gaugeExtraSets = 1;
        frame();
        // Adding the words checks all six at once: 1 + 1 + 5 + 2 + 1 + 1 = 11 when none was
        // touched, 0 when all were cleared.
        const std::int32_t left = replayPlaying + replayState.available + replayState.speedMode + dataLog.graphMode +
                                  timingBoardOnly + gaugeExtraSets;
        EXPECT_EQ(left, c.cleared ? 0 : 11) << c.name;
    }
    levelNumber = savedLevel;
    // The track case leaves the words set, so they are cleared by hand for the tests that follow.
    replayPlaying = replayState.available = replayState.speedMode = dataLog.graphMode = 0;
    timingBoardOnly = gaugeExtraSets = 0;
}

}  // namespace
