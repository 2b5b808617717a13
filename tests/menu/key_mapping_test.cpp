// The key-mapping page with the real keyboard device: a selected cell takes
// the next key pressed and shows its name; an action keeps a code once, other
// actions may share it; the name cell fills the first free slot; clearing,
// the defaults, cancel and accept; mouse movements as bindings; and the
// scrolling list's keys and its window.
#include <gtest/gtest.h>

#include <string>

#include "../app/input/input_test_support.h"
#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "career/controller_options_page.h"
#include "kit/settings/options_record.h"
#include "menu/menu.h"
#include "frame/sets/menu_sets.h"
#include "menu_test_support.h"
#include "objects/video_panel.h"
#include "online/net_lobby.h"

namespace {

// Two ways into the key mapping are tested. The KeyMapping fixture drives the whole page: pushKey
// and inputPoll feed the keyboard device, frame lets the page act on it, and the tests read the
// result from playerActionMaps[0]. The KeyMapCapture tests go round the page and write control
// states straight into the device globals before they call keyMapCaptureBinding. Both use the
// global keyMap and the same devices, so leftovers of one test would show in another. The
// scrolling-list tests need no page and work on plain row numbers.
constexpr std::int32_t steerLeft = 1;
constexpr std::int32_t accelerate = 3;
constexpr std::int32_t shiftUp = 6;
constexpr std::int32_t clearBinding = 44;
constexpr std::int32_t defaultBindings = 63;

BindingCode key(std::uint32_t scan)
{
    return bindingCodeMake(bindingDeviceKeyboard, scan);
}

// Puts a test on row 0 of the key-mapping page with newly created devices, and releases those
// devices after it.
class KeyMapping : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        videoDisabled = 1;
        netOnline = 0;
        ASSERT_TRUE(inputCreateDevices());
        ASSERT_NE(build(menuBuildMainSet), nullptr);
        menuGoToItem(menuFindItem(0xABDAE0));
        ASSERT_TRUE(settle());
        ASSERT_EQ(keyMap.row, 0);
    }
    void TearDown() override
    {
        inputDeviceRelease(&joystickDevice);
        inputDeviceRelease(&mouseDevice);
        inputDeviceRelease(&keyboardDevice);
        inputReleaseDirectInput();
        videoDisabled = 0;
        MenuTest::TearDown();
    }
    bool settle()
    {
        // 120 frames bound the wait, so a page that does not become active fails the test instead
        // of hanging it.
        for (std::int32_t i = 0; i < 120; ++i) {
            if (menu->focused && menu->focused->page->state == menuPageActive)
                return true;
            frame();
        }
        return false;
    }
    void act(std::int32_t action, std::int32_t times = 1)
    {
        // A frame follows each press, so that repeated moves are taken one by one.
        for (std::int32_t i = 0; i < times; ++i) {
            press(action);
            frame();
        }
    }
    // A key typed: down for one frame, then up.
    void type(SDL_Scancode code)
    {
        // The poll comes before the frame so that the page finds the new key state. Without the
        // release half the key would still be down when the next one is typed.
        pushKey(code, true);
        inputPoll();
        frame();
        pushKey(code, false);
        inputPoll();
        frame();
    }
    ActionMap& map() { return playerActionMaps[0]; }
    // Gives 0 for an unused slot; HasBinding is the direct way to ask whether a slot is used.
    BindingCode binding(std::int32_t action, std::int32_t slot)
    {
        BindingCode code = 0;
        return map().GetBinding(action, slot, &code) ? code : 0;
    }
    std::uint32_t focusedPageId() const
    {
        return menuPageIds[static_cast<std::int32_t>(menu->focused->page - menu->pages)];
    }
};

TEST_F(KeyMapping, ACellTakesTheNextKeyAndShowsItsName)
{
    // Column 0 is the name cell and column n shows slot n - 1, so one step right selects slot 0.
    act(menuActionRight);
    ASSERT_EQ(keyMap.column, 1);
    act(menuActionAccept);
    ASSERT_EQ(keyMap.capturing, 1);
    frame();
    EXPECT_STREQ(keyMap.description, "Press a key or button, or move an axis or hat.");
    type(SDL_SCANCODE_Q);
    EXPECT_EQ(keyMap.capturing, 0);
    EXPECT_EQ(keyMap.column, 1) << "a capture started on a cell stays on it";
    ASSERT_EQ(binding(steerLeft, 0), key(DIK_Q));
    ASSERT_NE(inputGetBindingName(binding(steerLeft, 0)), nullptr);
    EXPECT_STREQ(inputGetBindingName(binding(steerLeft, 0)), "Q");
    frame();
    EXPECT_GT(keyMap.cellScale[0][0], 0.0f) << "measured again for its new name";
    EXPECT_EQ(focusedPageId(), 0xABDE70u);
}

TEST_F(KeyMapping, AnActionHoldsACodeOnceWhileOtherActionsMayShareIt)
{
    ASSERT_EQ(binding(steerLeft, 0), key(DIK_LEFT));
    ASSERT_EQ(binding(steerLeft, 1), key(DIK_A));
    // Two steps right select slot 1, while the left arrow key already sits in slot 0 of the same
    // action.
    act(menuActionRight, 2);
    act(menuActionAccept);
    type(SDL_SCANCODE_LEFT);
    EXPECT_EQ(binding(steerLeft, 1), key(DIK_LEFT));
    EXPECT_FALSE(map().HasBinding(steerLeft, 0)) << "the slot that held the key gave it up";

    ASSERT_EQ(binding(accelerate, 0), key(DIK_UP));
    // The first capture left the selection on slot 1, so this one replaces the code just bound
    // there.
    act(menuActionAccept);
    type(SDL_SCANCODE_UP);
    EXPECT_EQ(binding(steerLeft, 1), key(DIK_UP));
    EXPECT_EQ(binding(accelerate, 0), key(DIK_UP)) << "another action keeps it";
}

TEST_F(KeyMapping, TheNameCellFillsTheFirstFreeSlot)
{
    act(menuActionAccept);
    EXPECT_EQ(keyMap.capturing, 0) << "all four slots of steer left are used";
    // Row n shows action n + 1: from row 0, five steps down reach row 5, which is action 6.
    act(menuActionDown, shiftUp - 1);
    ASSERT_EQ(keyMap.row, shiftUp - 1);
    ASSERT_FALSE(map().HasBinding(shiftUp, 3));
    act(menuActionAccept);
    EXPECT_EQ(keyMap.capturing, 1);
    // The selection jumps to column 4, which is slot 3, for the capture, and goes back to the name
    // cell where the capture was started.
    EXPECT_EQ(keyMap.column, 4);
    type(SDL_SCANCODE_E);
    EXPECT_EQ(binding(shiftUp, 3), key(DIK_E));
    EXPECT_EQ(keyMap.column, 0) << "back on the name cell";
}

TEST_F(KeyMapping, ABindingIsClearedAndTheDefaultsComeBack)
{
    act(menuActionRight);
    act(clearBinding);
    EXPECT_FALSE(map().HasBinding(steerLeft, 0));
    // Slot 0 is empty by now and slot 1 gets a foreign key, so the defaults have to fill the one
    // and replace the other.
    act(menuActionRight);
    act(menuActionAccept);
    type(SDL_SCANCODE_Z);
    ASSERT_EQ(binding(steerLeft, 1), key(DIK_Z));
    act(defaultBindings);
    EXPECT_EQ(binding(steerLeft, 0), key(DIK_LEFT));
    EXPECT_EQ(binding(steerLeft, 1), key(DIK_A));
}

TEST_F(KeyMapping, EscapeWhileWaitingIsTakenAsTheKey)
{
    act(menuActionRight);
    act(menuActionAccept);
    // A waiting cell takes the key before the menu can act on it.
    type(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(binding(steerLeft, 0), key(DIK_ESCAPE));
    EXPECT_EQ(focusedPageId(), 0xABDE70u) << "the key did not leave the page";
}

TEST_F(KeyMapping, CancelRestoresTheMapFoundOnEntry)
{
    // Back on the controller page, menu bindings that clash with driving
    // controls are dropped again.
    ActionMap before = map();
    controllerDropMenuBindingClashesIn(before);
    act(menuActionRight, 3);
    act(menuActionAccept);
    type(SDL_SCANCODE_K);
    // K is taken out again at once, which leaves slot 2 empty; the cancel has to bring back what
    // the slot held on entry.
    act(clearBinding);
    act(menuActionCancel);
    ASSERT_TRUE(settle());
    EXPECT_EQ(focusedPageId(), 0xABDE71u);
    for (std::int32_t action = 0; action < actionMapSize; ++action) {
        for (std::int32_t slot = 0; slot < actionBindingSlots; ++slot) {
            // Zeroed so that a slot without a binding does not lead to comparing unset values.
            BindingCode a = 0, b = 0;
            ASSERT_EQ(map().GetBinding(action, slot, &a), before.GetBinding(action, slot, &b)) << action;
            EXPECT_EQ(a, b) << action << " " << slot;
        }
    }
}

TEST_F(KeyMapping, AcceptKeepsEverySlotInTheOptions)
{
    act(menuActionRight);
    act(menuActionAccept);
    type(SDL_SCANCODE_K);
    // Slot 0 holds K and slot 1 is about to be emptied, so the record can be checked for a used
    // slot and for an unused one.
    act(menuActionRight);
    act(clearBinding);
    optionsRecord.bindingUsed[100][2] = 1;  // a slot no action of the map has
    // Return with Shift held accepts the page, where Menu Accept on a cell starts a capture. Shift
    // is pushed first, so the poll inside type finds both keys down.
    pushKey(SDL_SCANCODE_LSHIFT, true);
    type(SDL_SCANCODE_RETURN);
    pushKey(SDL_SCANCODE_LSHIFT, false);
    // type has polled the release of Return but not that of Shift, which would otherwise stay
    // down.
    inputPoll();
    ASSERT_TRUE(settle());
    EXPECT_EQ(focusedPageId(), 0xABDE71u);
    EXPECT_EQ(optionsRecord.bindingUsed[steerLeft][0], 1);
    EXPECT_EQ(optionsRecord.bindingCodes[steerLeft][0], key(DIK_K));
    EXPECT_EQ(optionsRecord.bindingUsed[steerLeft][1], 0);
    EXPECT_EQ(optionsRecord.bindingUsed[100][2], 0) << "all 512 slots are written";
}

// Mouse movements: a slide one way binds its direction once it ran six polls
// and 151 units, and only when the other axis stayed nearly still.
TEST(KeyMapCapture, MouseMovementsBindTheirDirection)
{
    // Totals decide: 26 * 6 = 156 units bind, 25 * 6 = 150 do not, and a seventh poll makes that
    // 175. 40 * 5 = 200 is far enough but one poll short. On the other axis 1 unit a poll is let
    // pass, while 2 a poll stop the binding.
    struct Case {
        const char* name;
        std::int32_t dx, dy;  // per poll
        std::int32_t polls;
        std::int32_t bound;  // mouse control, -1 none
    } cases[] = {
        {"right", 26, 0, 6, 9},       {"left", -30, 1, 6, 8},      {"down", 0, 26, 6, 11},
        {"too short", 40, 0, 5, -1},  {"not far", 25, 0, 6, -1},   {"far at last", 25, 0, 7, 9},
        {"diagonal", 26, 2, 6, -1},   {"up", 1, -40, 6, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset so that a slide begun in one case does not count towards the next. The other
        // devices are cleared too, since a pressed key would be captured before any mouse
        // movement.
        keyMap = KeyMapState{};
        std::memset(&mouseDevice.controls, 0, sizeof mouseDevice.controls);
        std::memset(&keyboardDevice.controls, 0, sizeof keyboardDevice.controls);
        std::memset(&joystickDevice.controls, 0, sizeof joystickDevice.controls);
        std::uint32_t code = 0;
        std::int32_t got = -1;
        for (std::int32_t poll = 0; poll < c.polls && got < 0; ++poll) {
            // Mouse controls 8 to 11 are left, right, up and down. The sign of the movement picks
            // one control of each pair, and analog keeps that sign, so "left" puts -30 into
            // control 8.
            ControlState* axes = &mouseDevice.controls[8];
            axes[0] = ControlState{};
            axes[1] = ControlState{};
            axes[2] = ControlState{};
            axes[3] = ControlState{};
            (c.dx < 0 ? axes[0] : axes[1]).down = c.dx != 0;
            (c.dx < 0 ? axes[0] : axes[1]).analog = c.dx;
            (c.dy < 0 ? axes[2] : axes[3]).down = c.dy != 0;
            (c.dy < 0 ? axes[2] : axes[3]).analog = c.dy;
            if (keyMapCaptureBinding(&code))
                got = static_cast<std::int32_t>(bindingCodeControl(code));
        }
        EXPECT_EQ(got, c.bound);
        if (got >= 0)
            EXPECT_EQ(bindingCodeDevice(code), bindingDeviceMouse);
    }
    // The device is a global; the last movement must not reach a later test.
    std::memset(&mouseDevice.controls, 0, sizeof mouseDevice.controls);
}

TEST(KeyMapCapture, KeysComeBeforeButtonsAndButtonsBeforeTheController)
{
    std::memset(&mouseDevice.controls, 0, sizeof mouseDevice.controls);
    std::memset(&keyboardDevice.controls, 0, sizeof keyboardDevice.controls);
    std::memset(&joystickDevice.controls, 0, sizeof joystickDevice.controls);
    keyMap = KeyMapState{};
    std::uint32_t code = 0;
    EXPECT_EQ(keyMapCaptureBinding(&code), 0);
    // Three devices hold a pressed control at once; releasing the winner shows which one comes
    // next.
    joystickDevice.controls[130].pressed = 1;
    mouseDevice.controls[4].pressed = 1;
    keyboardDevice.controls[DIK_F].pressed = 1;
    ASSERT_EQ(keyMapCaptureBinding(&code), 1);
    EXPECT_EQ(code, key(DIK_F));
    keyboardDevice.controls[DIK_F].pressed = 0;
    ASSERT_EQ(keyMapCaptureBinding(&code), 1);
    EXPECT_EQ(code, bindingCodeMake(bindingDeviceMouse, 4));
    mouseDevice.controls[4].pressed = 0;
    ASSERT_EQ(keyMapCaptureBinding(&code), 1);
    EXPECT_EQ(code, bindingCodeMake(bindingDeviceJoystick, 130));
    joystickDevice.controls[130].pressed = 0;
}

// The scrolling list's keys on a list of n rows, 10 visible.
TEST_F(MenuTest, TheScrollingListKeepsTheSelectionInItsWindow)
{
    // Paging moves selection and window by 10 rows and stops at the end: 35 + 10 is held at row
    // 39, and the window at 40 - 10 = 30. Single steps move the window just enough: from row 9 to
    // 10 it starts at 1. With 5 rows the window stays at 0. Scrolling moves the window, and a
    // selection left above it follows.
    struct Case {
        const char* name;
        std::int32_t action;
        std::int32_t n, selected, first;
        std::int32_t wantSelected, wantFirst;
    } cases[] = {
        {"page down from the top", 34, 40, 0, 0, 10, 10},
        {"page down near the end", 34, 40, 35, 26, 39, 30},
        {"page up", 33, 40, 15, 10, 5, 0},
        {"down past the window", menuActionDown, 40, 9, 0, 10, 1},
        {"up past the window", menuActionUp, 40, 10, 10, 9, 9},
        {"home at the top", menuActionHome, 40, 0, 0, 0, 0},
        {"end", menuActionEnd, 40, 3, 0, 39, 30},
        {"end of a short list", menuActionEnd, 5, 0, 0, 4, 0},
        {"page down on a short list", 34, 5, 1, 0, 4, 0},
        {"scroll down drags the selection", menuActionScrollDown, 40, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionState* state = playerActionMaps[0].GetAction(c.action);
        // Marked by hand as newly pressed; the reset after the call keeps this action from acting
        // in the next case as well.
        state->pressed = state->triggered = state->down = 1;
        std::int32_t selected = c.selected, first = c.first, hold = 0, clicked = 0;
        menuScrollListInput(0, 0.0f, 0.0f, 100.0f, 320.0f, c.n, &selected, &first, 32.0f, nullptr, false, &hold, true,
                            false, true, &clicked);
        actionStateReset(state);
        EXPECT_EQ(selected, c.wantSelected);
        EXPECT_EQ(first, c.wantFirst);
    }
}

TEST(ScrollList, KeepVisibleNeverStartsBeforeTheFirstRow)
{
    // Ten rows of 32 units fit into 320. A selection above the window becomes its first row (5),
    // one below it the last: 25 - 10 + 1 = 16. A list shorter than the window starts at 0, and a
    // selection outside the list, 45 of 40, leaves the window at 7.
    struct Case {
        std::int32_t n, selected, first, want;
    } cases[] = {{40, 5, 10, 5}, {40, 25, 10, 16}, {40, 39, 0, 30}, {3, 2, 0, 0}, {3, 0, 2, 0}, {40, 45, 7, 7}};
    for (const Case& c : cases) {
        std::int32_t first = c.first;
        menuScrollListKeepVisible(320.0f, c.n, c.selected, &first, 32.0f);
        EXPECT_EQ(first, c.want) << c.n << " " << c.selected << " " << c.first;
    }
}

}  // namespace
