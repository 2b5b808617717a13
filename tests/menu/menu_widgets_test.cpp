// Widgets: the control-prompt bar, the scrolling lists, the value slider,
// the option spinner, the text field and the tuning meter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/pads.h"
#include "kit/loop/window.h"
#include "kit/draw2d/sprites.h"
#include "menu/menu.h"
#include "menu_test_support.h"
#include "objects/objects.h"
#include "sound/sound.h"

namespace {

using MenuWidgets = MenuTest;

// With no callback and an action of -1 a prompt falls back to its slot's default, which is why
// slots 4 and 13 report accept and the third prompt action. Buttons come out left to right from
// the highest slot to the lowest, here 13, 5, 4.
TEST_F(MenuWidgets, ThePromptBarCentresItsButtonsInEqualWidths)
{
    menuSetPrompt(4, "select", -1, nullptr, 0, 1.0f);  // 61 wide
    menuSetPrompt(5, "back", -1, nullptr, 0, 1.0f);  // 41
    menuSetPrompt(13, "auto tune", -1, nullptr, 0, 1.0f);  // 91
    EXPECT_EQ(menuPrompts.action[4], menuActionAccept);
    EXPECT_EQ(menuPrompts.action[13], menuActionPromptThird);
    MenuPromptButton b[menuPromptSlotCount];
    ASSERT_EQ(menuPromptBarLayout(1, b), 3);
    EXPECT_EQ(b[0].slot, 13);  // slot 17 stands leftmost
    EXPECT_EQ(b[2].slot, 4);
    // The widest prompt sets the width of the other buttons too: 3 * 91 + 2 * 30 = 333, so the row
    // starts at (640 - 333) / 2 = 153.5. The centres then fall at 199, 320 and 441.
    const float row = 3 * 91.0f + 2 * 30.0f;
    const float x0 = (640.0f - row) / 2.0f;
    EXPECT_FLOAT_EQ(b[0].centreX, x0 + 45.5f);
    EXPECT_FLOAT_EQ(b[1].centreX, x0 + 91.0f + 30.0f + 45.5f);
    EXPECT_FLOAT_EQ(b[1].width, 91.0f);
    EXPECT_FLOAT_EQ(b[0].y, 440.0f + 14.0f - 10.0f);
    // Without slot 4 the accept prompt is left out.
    EXPECT_EQ(menuPromptBarLayout(0, b), 2);
}

// Six buttons as wide as the widest would not fit. If the glyphs run as in the test above, ten
// units a character plus one, the twenty-letter text is 201 wide and the row would need 6 * 201 +
// 5 * 30 = 1356 of 640, so equal widths are given up.
TEST_F(MenuWidgets, WidePromptsFallBackToTheirOwnWidths)
{
    const char* texts[6] = {"aaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbb", "cc", "dddddddddddd", "eeeeeeeeeeeeeeeeeeee",
                            "f"};
    for (std::int32_t i = 0; i < 6; ++i)
        menuSetPrompt(i, texts[i], -1, nullptr, 0, 1.0f);
    MenuPromptButton b[menuPromptSlotCount];
    ASSERT_EQ(menuPromptBarLayout(1, b), 6);
    // Sums the widths in layout order, then adds the five gaps between six buttons. The left edge
    // of the first button must stand where a row of that total, centred on 640, begins.
    float natural = 0.0f;
    for (std::int32_t k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(b[k].width, menuPrompts.width[b[k].slot]);
        natural += b[k].width;
    }
    natural += 5 * 30.0f;
    EXPECT_FLOAT_EQ(b[0].centreX - b[0].width / 2.0f, (640.0f - natural) / 2.0f);
}

// The hints of slots 10 to 12 (what the arrows and the scroll keys do) show:
// in the row at their place while the row fits the screen, else in a row of
// their own above the buttons, each row centred on its own.
TEST_F(MenuWidgets, ThePromptBarShowsTheHintsInItsRowOrAboveItWhenTheRowIsTooWide)
{
    const float barY = 440.0f + 14.0f - 10.0f;
    // 440 + 14 - 10 gives 444 for the bar, and a cap height of 28 plus a space of 4 puts the hint
    // row at 412.
    const float hintY = barY - 28.0f - 4.0f;  // the test font's cap: its space height + 8
    const struct {
        const char* name;
        std::vector<std::pair<std::int32_t, const char*>> prompts;
        // Slots in the order the layout returns them. In a single row that is highest slot first;
        // when the hints move up they come first in the array, so 11 and 10 precede 13 in the crew
        // chief's case.
        std::vector<std::int32_t> order;
        // Parallel to order: true where the button stands in the upper row. The crew chief's
        // prompts need 477 of text and 6 * 30 of gaps, 657 in all, so the hints move up. The four
        // prompts before that need at most 4 * 71 + 3 * 30 = 374 and share one row.
        std::vector<bool> above;
    } cases[] = {
        {"the qualifying chart", {{4, "continue"}, {12, "scroll"}}, {12, 4}, {false, false}},
        {"a fuel point edited", {{4, "confirm"}, {5, "cancel"}, {10, "time"}, {11, "percent"}}, {11, 10, 5, 4},
         {false, false, false, false}},
        {"the same with the crew chief's prompts",
         {{4, "confirm"}, {5, "cancel"}, {10, "time"}, {11, "percent"}, {13, "auto tune"}, {9, "conditions"},
          {8, "help"}},
         {11, 10, 13, 9, 8, 5, 4},
         {true, true, false, false, false, false, false}},
        {"hints alone", {{11, "scroll choices"}, {10, "adjust"}}, {11, 10}, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menuClearPrompts();
        for (const auto& [slot, text] : c.prompts)
            menuSetPrompt(slot, text, -1, nullptr, 0, 1.0f);
        MenuPromptButton b[menuPromptSlotCount];
        const std::int32_t n = menuPromptBarLayout(1, b);
        ASSERT_EQ(n, static_cast<std::int32_t>(c.order.size()));
        // Index 0 is the bar's row and index 1 the row above. The start values lie the wrong way
        // round, so a row without buttons keeps left greater than right and is skipped by the
        // centring check below.
        float left[2] = {1e9f, 1e9f}, right[2] = {-1e9f, -1e9f};
        for (std::int32_t k = 0; k < n; ++k) {
            EXPECT_EQ(b[k].slot, c.order[k]);
            EXPECT_FLOAT_EQ(b[k].y, c.above[k] ? hintY : barY);
            const std::int32_t row = c.above[k] ? 1 : 0;
            left[row] = std::min(left[row], b[k].centreX - b[k].width / 2.0f);
            right[row] = std::max(right[row], b[k].centreX + b[k].width / 2.0f);
            // Measured with the prompt's own text width rather than the button's, since a button
            // may be wider than its text. No text may run off either side of the screen.
            EXPECT_GE(b[k].centreX - menuPrompts.width[b[k].slot] / 2.0f, 0.0f);
            EXPECT_LE(b[k].centreX + menuPrompts.width[b[k].slot] / 2.0f, 640.0f);
        }
        for (std::int32_t row = 0; row < 2; ++row) {
            // A row centred on 320 has edges equally far from it, so their sum is 640 whatever the
            // row's width.
            if (left[row] < right[row])
                EXPECT_FLOAT_EQ(left[row] + right[row], 640.0f) << "row " << row << " centred";
        }
    }
}

// The bar driven by the mouse on a page of its own: page 1 (a box item that
// has the focus and the bar) under page 0. A click on a button does what
// its key does, on the page as it runs.
std::int32_t barCalled;

// Builds two pages alike: item 0 carries the page's commands and takes neither mouse nor accept,
// item 1 is the focused box and item 2 the prompt bar. Returns null when the pages cannot be
// allocated, which the tests catch on the result of build.
MenuPage* barPages(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*)[menuMaxItems])
{
    if (!menuAllocPages(m, 2))
        return nullptr;
    // The child page is the one that opens, so that backing out has somewhere to go.
    m->active = 1;
    for (std::int32_t p = 0; p < 2; ++p) {
        pageIds[p] = menuPageId(0x01 + static_cast<std::uint32_t>(p));
        MenuPage* page = &m->pages[p];
        menuAllocItems(page, 3);
        MenuItem* opener = menuInitItem(page, 0);
        opener->type = 7;
        opener->mouseSelectable = opener->acceptEnabled = 0;
        menuAddCommand(opener, menuOnEnter, 4, 0.0f, 0.0f);
        menuAddCommand(opener, menuOnBack, 4, 0.0f, 0.0f);
        menuAddCommand(opener, menuOnLeaveUnfocused, 4, 0.0f, 0.0f);
        MenuItem* item = menuInitItem(page, 1);
        item->type = 7;
        menuSetItemPosRaw(item, 300.0f, 100.0f + 100.0f * static_cast<float>(p), 0.5f);
        item->width = 120;
        item->height = 40;
        item->hasFocus = 1;
        menuAddPromptBar(page, 2, 1);
    }
    // Names page 0 by the id it was given in the loop, 0x01 + 0. This link is what makes a cancel
    // on page 1 a step back to its parent.
    m->pages[1].parentId = menuPageId(0x01);
    return &m->pages[1];
}

// Each case gets a fresh menu, sets the same four prompts, clicks one of them and looks at three
// results: whether the slot counted as clicked, whether the callback ran, and whether the page
// left state 3.
TEST_F(MenuWidgets, AClickOnTheBarsButtonsActsAsTheirKeysOnTheRunningPage)
{
    enum class Then { backedOut, called, stays };
    const struct {
        const char* name;
        std::int32_t slot;
        bool boxOpen, suspended;
        Then then;
    } cases[] = {
        {"back: the page backs out", 5, false, false, Then::backedOut},
        {"a callback prompt: called with its action", 7, false, false, Then::called},
        {"a hint: recorded, nothing pressed", 12, false, false, Then::stays},
        {"a prompt without action: nothing", 3, false, false, Then::stays},
        {"back under a modal box: nothing", 5, true, false, Then::stays},
        {"back while the bar is suspended: nothing", 5, false, true, Then::stays},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(build(barPages), nullptr);
        MenuPage* page = &menu->pages[1];
        ASSERT_TRUE(runUntil(page, 3));
        menuSetPrompt(5, "back", -1, nullptr, 0, 1.0f);
        menuSetPrompt(7, "save", 45, [](std::int32_t action) { barCalled = action; }, 0, 1.0f);
        menuSetPrompt(12, "scroll", -1, nullptr, 0, 1.0f);
        menuSetPrompt(3, "nothing", -1, nullptr, 0, 1.0f);
        // A value no prompt passes, so 45 afterwards proves that the callback ran and got the
        // action given with the prompt.
        barCalled = -1;
        MenuPromptButton b[menuPromptSlotCount];
        const std::int32_t n = menuPromptBarLayout(1, b);
        // The target is looked up by slot because a button's place depends on which other prompts
        // are set and how wide they are.
        const MenuPromptButton* target = std::find_if(b, b + n, [&](const MenuPromptButton& x) { return x.slot == c.slot; });
        ASSERT_NE(target, b + n);
        if (c.boxOpen)
            ASSERT_NE(msgBoxOpen("Wait", 1, 1, 0, nullptr, 0), 0u);
        menuSetPromptBarSuspended(c.suspended ? 1 : 0);
        // The cap lies to the right of the button's width, so a point 8 past the right edge must
        // still hit. It also stays inside the 30-wide gap to the next button.
        mouseAt(target->centreX + target->width / 2.0f + 8.0f, target->y);  // on the button's cap
        click();
        frame();
        // A click on a hint or on a prompt without action is still recorded as 1, although nothing
        // follows from it. Under a modal box or with the bar suspended the click is not even
        // recorded.
        EXPECT_EQ(menuPromptSlotClicked(c.slot), c.boxOpen || c.suspended ? 0 : 1);
        EXPECT_EQ(barCalled, c.then == Then::called ? 45 : -1);
        if (c.then == Then::backedOut)
            EXPECT_NE(page->state, 3);
        else
            EXPECT_EQ(page->state, 3);
        // Suspension is set through a call of its own, not by building a page, so it is lifted
        // here before the next case starts.
        menuSetPromptBarSuspended(0);
        TearDown();
        SetUp();
    }
}

// A click beside the buttons, or in the gap between two, does nothing.
TEST_F(MenuWidgets, AClickBesideTheBarsButtonsDoesNothing)
{
    ASSERT_NE(build(barPages), nullptr);
    MenuPage* page = &menu->pages[1];
    ASSERT_TRUE(runUntil(page, 3));
    menuSetPrompt(5, "back", -1, nullptr, 0, 1.0f);
    menuSetPrompt(6, "load", -1, nullptr, 0, 1.0f);
    MenuPromptButton b[menuPromptSlotCount];
    ASSERT_EQ(menuPromptBarLayout(1, b), 2);
    // The middle between the right edge of the first button and the left edge of the second. It
    // lies 15 from both, clear of the cap that reaches past a button's right edge.
    const float gap = (b[0].centreX + b[0].width / 2.0f + b[1].centreX - b[1].width / 2.0f) / 2.0f;
    // The second point keeps a button's x but lies 40 above it, so the hit test has to look at the
    // height as well.
    for (const auto& [x, y] : {std::pair{gap, b[0].y}, std::pair{b[1].centreX, b[1].y - 40.0f}}) {
        mouseAt(x, y);
        click();
        frame();
        EXPECT_EQ(menuPromptSlotClicked(5) + menuPromptSlotClicked(6), 0);
        EXPECT_EQ(page->state, 3);
    }
}

// Calls the slot's activation directly, without mouse or page, to separate the choice of effect
// from the hit test: a callback is called with the action, a slot with a default action presses it
// for player 0, and slot 7 with neither does nothing.
TEST_F(MenuWidgets, AClickOnAPromptPressesItsActionOrCallsItsCallback)
{
    // Static so that the lambda can write it without a capture; a lambda with captures would not
    // convert to the plain function pointer a callback needs.
    static std::int32_t called;
    called = -1;
    menuSetPrompt(5, "back", -1, nullptr, 0, 1.0f);
    menuSetPrompt(2, "help", 20, [](std::int32_t action) { called = action; }, 0, 1.0f);
    menuSetPrompt(7, "nothing", -1, nullptr, 0, 1.0f);
    menuPromptSlotActivate(5);
    EXPECT_EQ(playerActionMaps[0].GetAction(menuActionCancel)->pressed, 1);
    menuPromptSlotActivate(2);
    EXPECT_EQ(called, 20);
    menuPromptSlotActivate(7);  // no default action: nothing
    // Setting a null text removes the prompt, which shows as its bit going out of the mask.
    menuSetPrompt(5, nullptr, -1, nullptr, 0, 1.0f);
    EXPECT_EQ(menuPrompts.mask & (1u << 5), 0u);
}

// A horizontal selector over five children 100 pixels apart; the window
// shows x from 150 to 350.
std::int32_t chosen;
// Items 1 to 5 are the children at x 100 to 500 and item 6 is the list that moves them. The list
// knows its children by id, so the ids go both into its array and into the page's id table.
MenuPage* selectorPage(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    MenuPage* page = singlePage(m, pageIds, 1, 7);
    std::uint32_t ids[5];
    for (std::int32_t k = 0; k < 5; ++k) {
        MenuItem* child = menuInitItem(page, 1 + k);
        child->type = 7;
        menuSetItemPosRaw(child, 100.0f + 100.0f * static_cast<float>(k), 200.0f, 0.5f);
        ids[k] = menuItemId(0x20 + static_cast<std::uint32_t>(k));
        itemIds[0][1 + k] = ids[k];
    }
    MenuItem* list = menuInitItem(page, 6);
    menuSetItemPosRaw(list, 250.0f, 200.0f, 0.5f);
    MenuListData* data = menuMakeList(list, 9, ids, 5, &chosen, 2);
    // Two pairs of bounds: the chosen child is brought between winMinX and winMaxX, while minX and
    // maxX are the outer limits beyond which a child is hidden.
    data->minX = 50;
    data->maxX = 450;
    data->winMinX = 150;
    data->winMaxX = 350;
    list->itemLinkId = 0;
    itemIds[0][6] = menuItemId(0x30);
    // The list gets the focus by hand, in both the menu and the item, so the arrow presses reach
    // it as soon as the page is active.
    m->focused = list;
    list->hasFocus = 1;
    return page;
}

TEST_F(MenuWidgets, ASelectorStepsAndScrollsItsChildrenIntoTheWindow)
{
    chosen = 0;
    ASSERT_NE(build(selectorPage), nullptr);
    MenuPage* page = &menu->pages[0];
    auto child = [&](std::int32_t k) { return &page->items[1 + k]; };
    // Child 0 at 100 was brought into the window by one step.
    EXPECT_FLOAT_EQ(child(0)->x, 200.0f);
    EXPECT_EQ(child(0)->colour.alpha, 255);
    ASSERT_TRUE(runUntil(page, 3));
    ASSERT_EQ(menu->focused, &page->items[6]);
    for (std::int32_t i = 0; i < 3; ++i) {
        press(menuActionRight);
        frame();
    }
    // Opening moved the row right by 100, so child 3 would stand at 500 if nothing scrolled. It
    // has to come back to between 150 and 350.
    EXPECT_EQ(chosen, 3);
    EXPECT_GE(child(3)->x, 150.0f);
    EXPECT_LE(child(3)->x, 350.0f);
    // The children move together: the spacing of 100 survives the scrolling.
    EXPECT_FLOAT_EQ(child(3)->x - child(2)->x, 100.0f);
    // One press reaches child 4 and the other three are spare, to show that they change nothing.
    // The seven presses back likewise hold three more than the four needed.
    for (std::int32_t i = 0; i < 4; ++i) {
        press(menuActionRight);
        frame();
    }
    EXPECT_EQ(chosen, 4);  // no wrap: it stops at the end
    for (std::int32_t i = 0; i < 7; ++i) {
        press(menuActionLeft);
        frame();
    }
    EXPECT_EQ(chosen, 0);
    // The row returns to where it stood on opening, with child 0 at 200. Child 4 is then at 600,
    // past the outer limit of 450.
    EXPECT_FLOAT_EQ(child(0)->x, 200.0f);
    // A child outside the outer bounds is invisible, so the mouse passes it by.
    EXPECT_EQ(child(4)->colour.alpha, 0);
}

// The widgets hold pointers to these variables, so they live outside the builder and the tests. A
// test sets them before it builds a page, since building already reads and clamps them.
float sliderValue;
std::int32_t spinnerIndex;
std::int32_t spinnerChanges;
const char* spinnerEntries[3] = {"low", "mid", "high"};
// Room for five characters and the terminator; the text field is given this size as its limit.
char entryText[6];

// Stacks a slider, a spinner and a text field as items 1 to 3. Item i gets id i, and the links
// name their neighbours by those ids: the slider leads down to 2, the spinner to 1 and 3, the
// field up to 2. A zero is an end without neighbour.
MenuPage* widgetPage(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    MenuPage* page = singlePage(m, pageIds, 1, 4);
    MenuItem* slider = menuInitItem(page, 1);
    menuSetItemPosRaw(slider, 320.0f, 100.0f, 0.5f);
    menuMakeSlider(slider, "Volume", &sliderValue, 0.0f, 1.0f, 0.25f);
    MenuItem* spinner = menuInitItem(page, 2);
    menuSetItemPosRaw(spinner, 320.0f, 200.0f, 0.5f);
    // The callback counts changes instead of recording them, so a test can tell a step from a
    // press that had no effect.
    menuMakeSpinner(spinner, spinnerEntries, 3, &spinnerIndex)->changed = [](std::int32_t, std::int32_t) {
        ++spinnerChanges;
    };
    MenuItem* entry = menuInitItem(page, 3);
    menuSetItemPosRaw(entry, 320.0f, 300.0f, 0.5f);
    menuMakeTextEntry(entry, entryText, sizeof entryText);
    for (std::int32_t i = 1; i <= 3; ++i)
        itemIds[0][i] = menuItemId(static_cast<std::uint32_t>(i));
    menuLinkItem(slider, 0, menuItemId(2), 0, 0);
    menuLinkItem(spinner, menuItemId(1), menuItemId(3), 0, 0);
    menuLinkItem(entry, menuItemId(2), 0, 0, 0);
    return page;
}

// Starts each widget where one press can hit its end, then checks that a press against the end
// leaves the value alone and, for the spinner, does not call the change callback.
TEST_F(MenuWidgets, ValueWidgetsClampAtTheirEnds)
{
    sliderValue = 3.0f;  // out of range: clamped when the page opens
    spinnerIndex = 1;
    spinnerChanges = 0;
    std::strcpy(entryText, "ab");
    ASSERT_NE(build(widgetPage), nullptr);
    MenuPage* page = &menu->pages[0];
    // Checked before the page has run to its active state: the clamp from 3.0 to 1.0 belongs to
    // building the page.
    EXPECT_FLOAT_EQ(sliderValue, 1.0f);
    ASSERT_TRUE(runUntil(page, 3));
    ASSERT_EQ(menu->focused, &page->items[1]);
    press(menuActionRight);
    frame();
    EXPECT_FLOAT_EQ(sliderValue, 1.0f);
    // Four steps of 0.25 bring 1.0 down to 0.0; the remaining two must not take it below the
    // minimum.
    for (std::int32_t i = 0; i < 6; ++i) {
        press(menuActionLeft);
        frame();
    }
    EXPECT_FLOAT_EQ(sliderValue, 0.0f);

    menuGoToItem(&page->items[2]);
    frame();
    press(menuActionRight);
    frame();
    EXPECT_EQ(spinnerIndex, 2);
    EXPECT_EQ(spinnerChanges, 1);
    press(menuActionRight);
    frame();
    EXPECT_EQ(spinnerIndex, 2);  // the last entry: no change, no callback
    EXPECT_EQ(spinnerChanges, 1);
}

// A page of one focused spinner over the first `spinnerCount` entries.
std::int32_t spinnerCount;
// With a count of zero the spinner gets a null array as well, so stepping and drawing arrows have
// to manage without any entry.
MenuPage* spinnerPage(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*itemIds)[menuMaxItems])
{
    MenuPage* page = singlePage(m, pageIds, 1, 2);
    MenuItem* spinner = menuInitItem(page, 1);
    menuSetItemPosRaw(spinner, 320.0f, 200.0f, 0.5f);
    menuMakeSpinner(spinner, spinnerCount > 0 ? spinnerEntries : nullptr, spinnerCount, &spinnerIndex)->changed =
        [](std::int32_t, std::int32_t) { ++spinnerChanges; };
    itemIds[0][1] = menuItemId(1);
    m->focused = spinner;
    spinner->hasFocus = 1;
    return page;
}

// An arrow is there just when a step in its direction is possible. With three entries, index 2 has
// the left arrow alone and index 0 the right one alone; with one entry or none there is neither.
TEST_F(MenuWidgets, TheSpinnerStepsWithinItsEntries)
{
    const struct {
        const char* name;
        std::int32_t count, start, action;
        std::int32_t index, changes;
        bool leftArrow, rightArrow;  // after the step
    } cases[] = {
        {"steps on", 3, 1, menuActionRight, 2, 1, true, false},
        {"steps back", 3, 1, menuActionLeft, 0, 1, false, true},
        {"stops at the last", 3, 2, menuActionRight, 2, 0, true, false},
        {"stops at the first", 3, 0, menuActionLeft, 0, 0, false, true},
        {"one entry", 1, 0, menuActionRight, 0, 0, false, false},
        {"no entries, on", 0, 0, menuActionRight, 0, 0, false, false},
        {"no entries, back", 0, 0, menuActionLeft, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spinnerCount = c.count;
        spinnerIndex = c.start;
        spinnerChanges = 0;
        ASSERT_NE(build(spinnerPage), nullptr);
        MenuPage* page = &menu->pages[0];
        ASSERT_TRUE(runUntil(page, 3));
        press(c.action);
        frame();
        EXPECT_EQ(spinnerIndex, c.index);
        EXPECT_EQ(spinnerChanges, c.changes);
        float x, y, w, h;
        // The return value tells whether there is an arrow on that side, -1 for left and 1 for
        // right. The rectangle itself is not looked at.
        EXPECT_EQ(menuListArrowRect(&page->items[1], -1, &x, &y, &w, &h, 0), c.leftArrow);
        EXPECT_EQ(menuListArrowRect(&page->items[1], 1, &x, &y, &w, &h, 0), c.rightArrow);
        // The menu is destroyed and reclaimed inside the loop so that the next case builds its
        // own, and the pointer is cleared because its object is gone.
        objectDestroy(menu->object);
        objectReclaimDead();
        menu = nullptr;
    }
}

// The meter's marker (11 pixels wide) runs 140 pixels from 70 left of the
// meter's centre; equal limits leave it at the left end.
TEST_F(MenuWidgets, TheMeterMarkerStandsAtTheValuesFraction)
{
    const struct {
        float minimum, maximum, value;
        std::int32_t centre;
    } cases[] = {
        {0.0f, 10.0f, 5.0f, 320}, {0.0f, 10.0f, 0.0f, 250}, {0.0f, 10.0f, 10.0f, 390},
        {5.0f, 5.0f, 5.0f, 250},  {5.0f, 5.0f, 9.0f, 250},  {-3.0f, -3.0f, -3.0f, 250},
    };
    DrawRecorder recorder;
    // Only the marker has a texture: it is the one draw.
    Texture* saved = spriteSlots[menuSlotMeterMarker];
    // The sprite slots are shared by the whole program, so the old texture is kept and put back
    // after the loop.
    spriteSlots[menuSlotMeterMarker] = &recorder.blank;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " at " << c.value);
        // The recorder's list is shared and grows with each draw; without clearing, the second
        // case would see two entries.
        DrawRecorder::draws().clear();
        menuDrawMeter(320, 240, c.minimum, c.maximum, c.value, 0, nullptr, 0);
        ASSERT_EQ(DrawRecorder::draws().size(), 1u);
        const std::vector<Im2DVertex>& marker = DrawRecorder::draws()[0];
        // Taking the smallest and largest x makes the check independent of the order of the
        // vertices.
        float left = marker[0].x, right = marker[0].x;
        for (const Im2DVertex& v : marker) {
            left = std::min(left, v.x);
            right = std::max(right, v.x);
        }
        // Eleven pixels from centre - 5 to centre + 6: a centre of 320 gives edges of 315 and 326.
        EXPECT_FLOAT_EQ(left, static_cast<float>(c.centre - 5));
        EXPECT_FLOAT_EQ(right, static_cast<float>(c.centre + 6));
    }
    spriteSlots[menuSlotMeterMarker] = saved;
}

// Goes through one edit from accept to cancel: the buffer itself changes while typing, and cancel
// puts back the text held when the edit began.
TEST_F(MenuWidgets, TheTextFieldEditsWithinItsBufferAndCancelRestores)
{
    spinnerIndex = 0;
    std::strcpy(entryText, "abcd");
    ASSERT_NE(build(widgetPage), nullptr);
    MenuPage* page = &menu->pages[0];
    ASSERT_TRUE(runUntil(page, 3));
    MenuItem* entry = &page->items[3];
    menuGoToItem(entry);
    frame();
    press(menuActionAccept);
    frame();
    auto* data = static_cast<MenuTextEntryData*>(entry->typeData);
    ASSERT_EQ(data->editing, 1);
    EXPECT_EQ(menuTextEntryState, 1);
    // Overwrite mode at the end appends and keeps the terminator; the buffer
    // holds five characters at most.
    press(menuActionInsertToggle);
    frame();
    for (char c : std::string("xyz")) {
        typedChar = c;
        // The character is stamped with the current frame count, which ties it to the frame about
        // to run. The last one stays in typedChar but its stamp is out of date by the cancel
        // below.
        typedCharFrame = frameCounter;
        frame();
    }
    // Four characters were there, so x takes the fifth place and y and z are dropped; the sixth
    // byte stays the terminator.
    EXPECT_STREQ(entryText, "abcdx");
    press(menuActionCancel);
    frame();
    EXPECT_STREQ(entryText, "abcd");
    EXPECT_EQ(data->editing, 0);
    EXPECT_EQ(menuTextEntryState, 0);
}

// A default text offered for editing (a new file's name): the first key
// typed replaces it; a cursor move first keeps it for editing.
TEST_F(MenuWidgets, ADefaultTextIsReplacedByWhatIsTypedUnlessTheCursorMovesFirst)
{
    struct Case {
        const char* name;
        bool moveFirst;
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        {"typed", false, "xy", "xy"},
        {"backspace", false, "\bz", "z"},
        {"cursor moved", true, "x", "abcx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spinnerIndex = 0;
        std::strcpy(entryText, "abc");
        ASSERT_NE(build(widgetPage), nullptr);
        MenuPage* page = &menu->pages[0];
        ASSERT_TRUE(runUntil(page, 3));
        MenuItem* entry = &page->items[3];
        menuGoToItem(entry);
        frame();
        menuTextBeginEdit(entry);
        auto* data = static_cast<MenuTextEntryData*>(entry->typeData);
        // Set after the edit has begun, on the field's own data, to turn the present text into an
        // offered default.
        data->replaceOnType = 1;
        if (c.moveFirst) {
            // Home and then End leave the cursor at the end of the text, so the x is appended.
            // What differs from the first case is that the cursor has moved, not where it stands.
            press(menuActionHome);
            frame();
            press(menuActionEnd);
            frame();
        }
        for (const char* t = c.typed; *t; ++t) {
            typedChar = *t;
            typedCharFrame = frameCounter;
            frame();
        }
        // Cleared so that the frame that handles accept finds no character to type. Accept then
        // ends the edit before the menu is destroyed.
        typedChar = 0;
        EXPECT_STREQ(entryText, c.expected);
        press(menuActionAccept);
        frame();
        objectDestroy(menu->object);
        objectReclaimDead();
        menu = nullptr;
    }
}

// The width covers digits and point but not the unit: 2.5 with one decimal is three characters,
// and two zeros fill it up to five before the space and "mph".
TEST_F(MenuWidgets, TheSliderValueTextIsZeroPadded)
{
    MenuSliderData slider{};
    slider.value = 2.5f;
    slider.fieldWidth = 5;
    slider.precision = 1;
    slider.displayFactor = 1.0f;
    slider.unit = "mph";
    char text[32];
    menuSliderFormatValue(&slider, text, sizeof text);
    EXPECT_STREQ(text, "002.5 mph");
    // A width far beyond the 32 bytes of the buffer. The result has to stay terminated inside it,
    // which is what the length check proves.
    slider.fieldWidth = 1000;  // held within reason
    menuSliderFormatValue(&slider, text, sizeof text);
    EXPECT_LT(std::strlen(text), sizeof text);
}

// ---- slide sounds of image items ----

Texture slideTextures[2];
// Filled in by the builder so that the test can move a picture after the page is built.
MenuItem* slideItems[2];

// Places one picture at 100, away from the middle, and the other at 320, the middle of the
// 640-wide screen, so both positions are covered at once.
MenuPage* slidePage(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*)[menuMaxItems])
{
    MenuPage* page = singlePage(m, pageIds, 1, 3);
    const float xs[2] = {100.0f, 320.0f};
    for (std::int32_t k = 0; k < 2; ++k) {
        slideItems[k] = menuInitItem(page, 1 + k);
        menuSetItemPosRaw(slideItems[k], xs[k], 200.0f, 0.5f);
        menuMakeImage(slideItems[k], &slideTextures[k], 64, 32, 4);
    }
    return page;
}

// Walks the queued one-shot requests and counts those with the given id. An empty queue gives 0.
std::int32_t queuedSounds(std::int32_t id)
{
    std::int32_t n = 0;
    for (const SoundRequest* r = soundOneShotRequests; r; r = r->next)
        n += r->id == id;
    return n;
}

// Pictures that are no button make no slide sound, whatever button code an
// earlier picture left; a button slides with one sound and lands with one.
TEST_F(MenuWidgets, OnlyButtonPicturesMakeSlideAndLandingSounds)
{
    constexpr std::int32_t slide = 102, land = 106;
    // The textures are plain globals; the high count keeps a release by the menu from bringing it
    // to zero.
    for (Texture& t : slideTextures)
        t.refCount = 1000;
    // The texture's name decides whether a picture is a button. Neither of these counts as one,
    // although both pictures belong to the page.
    std::strcpy(slideTextures[0].name, "race-results-name");
    std::strcpy(slideTextures[1].name, "raceresultsbkd");
    menuButtonCode = 6;  // kept from a button of an earlier page
    soundDiscardOneShots();
    ASSERT_NE(build(slidePage), nullptr);
    DrawRecorder recorder;
    std::int32_t slides = 0, lands = 0;
    // Frames drawn as the game draws them: both render passes, then the
    // sound service takes what they queued.
    const auto frames = [&](std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) {
            frame();
            menuRender(menu->object);
            menuRender(menu->object);
            // Counted before the queue is emptied. The totals run on over the calls of this
            // lambda, so the later checks are about the whole test and not the last twenty frames.
            slides += queuedSounds(slide);
            lands += queuedSounds(land);
            soundDiscardOneShots();
        }
    };
    frames(20);
    EXPECT_EQ(slides, 0);
    EXPECT_EQ(lands, 0);

    // Renames the texture in place, so the same item at 100 becomes a button. Twenty frames must
    // give a single slide, not one for each frame.
    std::strcpy(slideTextures[0].name, "single-event-button");
    frames(20);
    EXPECT_EQ(slides, 1) << "one slide while away from the middle";
    EXPECT_EQ(lands, 0);
    // Moving the button to the middle ends the slide: the landing is heard once and the slide
    // total stays at 1.
    menuSetItemPosRaw(slideItems[0], 320.0f, 200.0f, 0.5f);
    frames(20);
    EXPECT_EQ(slides, 1);
    EXPECT_EQ(lands, 1) << "one landing in the middle";
}

// A page with its own back and select buttons (which show prompt slots 5
// and 4) and a prompt bar: the bar leaves out what the buttons show, so no
// prompt stands twice on the page.
std::int32_t buttonsBack, buttonsSelect;

// The bar is item 1 and the two buttons start at item 2. The flags come from the globals because a
// builder's parameters are fixed; the call takes select before back.
MenuPage* buttonsPage(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*)[menuMaxItems])
{
    MenuPage* page = singlePage(m, pageIds, 1, 5);
    menuAddPromptBar(page, 1, 1);
    menuAddBackSelectButtons(page, 2, 0.0f, 0, buttonsSelect, buttonsBack, nullptr, 0);
    return page;
}

TEST_F(MenuWidgets, ThePromptBarLeavesOutThePromptsThePagesOwnButtonsShow)
{
    const struct {
        std::int32_t back, select;
        // The mask of slots the page's own buttons cover, one bit for each slot. Of three prompts
        // set, those in the mask go missing from the bar: bits 4 and 5 leave just slot 13.
        std::uint32_t leftOut;
        std::int32_t inBar;
    } cases[] = {
        {1, 1, (1u << 4) | (1u << 5), 1},
        {1, 0, 1u << 5, 2},
        {0, 1, 1u << 4, 2},
        {0, 0, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "back " << c.back << ", select " << c.select);
        buttonsBack = c.back;
        buttonsSelect = c.select;
        ASSERT_NE(build(buttonsPage), nullptr);
        menuSetPrompt(4, "select", -1, nullptr, 0, 1.0f);
        menuSetPrompt(5, "back", -1, nullptr, 0, 1.0f);
        menuSetPrompt(13, "auto tune", -1, nullptr, 0, 1.0f);
        const std::uint32_t leftOut = menuPageButtonSlots(&menu->pages[0]);
        EXPECT_EQ(leftOut, c.leftOut);
        MenuPromptButton b[menuPromptSlotCount];
        ASSERT_EQ(menuPromptBarLayout(1, b, leftOut), c.inBar);
        EXPECT_EQ(b[0].slot, 13);
        TearDown();
        SetUp();
    }
}

// Items of one layer draw in item order even when a later item's task took
// an earlier slot (slots freed by a page that was still closing): otherwise
// a page's background could cover its own labels.
Texture orderTextures[3];

// Three pictures 20 wide centred at 100, 200 and 300, so the left edge of a quad, 90, 190 or 290,
// tells which item it belongs to.
MenuPage* orderPage(MenuObject* m, std::uint32_t* pageIds, std::uint32_t (*)[menuMaxItems])
{
    MenuPage* page = singlePage(m, pageIds, 1, 4);
    for (std::int32_t k = 0; k < 3; ++k) {
        MenuItem* item = menuInitItem(page, 1 + k);
        menuSetItemPosRaw(item, 100.0f + 100.0f * static_cast<float>(k), 200.0f, 0.5f);
        menuMakeImage(item, &orderTextures[k], 20, 20, 4);
    }
    return page;
}

TEST_F(MenuWidgets, ItemsOfOneLayerDrawInItemOrderWhateverSlotsTheirTasksHold)
{
    for (Texture& t : orderTextures)
        t.refCount = 1000;
    ASSERT_NE(build(orderPage), nullptr);
    MenuPage* page = &menu->pages[0];
    ASSERT_TRUE(runUntil(page, 3));
    MenuTask* first = nullptr;
    MenuTask* last = nullptr;
    for (MenuTask& task : menu->tasks) {
        if (task.inUse && task.item == &page->items[1])
            first = &task;
        if (task.inUse && task.item == &page->items[3])
            last = &task;
    }
    ASSERT_TRUE(first && last);
    // The swap below only puts the tasks out of order if item 1's task came first, so that is
    // checked beforehand.
    ASSERT_LT(first, last);
    // Exchanges the contents of the two slots: item 3's task now comes before item 2's and item
    // 1's. Drawing by slot would give 290, 190, 90.
    std::swap(*first, *last);
    DrawRecorder recorder;
    DrawRecorder::draws().clear();
    menuRender(menu->object);
    menuRender(menu->object);
    std::vector<float> lefts;
    for (const std::vector<Im2DVertex>& quad : DrawRecorder::draws()) {
        // An empty quad must not be indexed; it counts as 0 and fails the comparison at the end,
        // as would a draw too many or too few.
        float left = quad.empty() ? 0.0f : quad[0].x;
        for (const Im2DVertex& v : quad)
            left = std::min(left, v.x);
        lefts.push_back(left);
    }
    EXPECT_EQ(lefts, (std::vector<float>{90.0f, 190.0f, 290.0f}));
}

}  // namespace
