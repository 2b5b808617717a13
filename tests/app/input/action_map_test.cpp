/*
 * Checks the table that turns device controls into game actions, from binding codes into slots to
 * reading the state an evaluation leaves behind. A binding code joins a device and a control
 * number, and Evaluate looks those up in the global keyboard, mouse and joystick arrays, so the
 * tests write the arrays by hand and need no hardware. The order is bind, set the controls,
 * Evaluate, then read the state through GetAction. Since the device arrays are shared, the
 * evaluation tests zero them first. The texts that name and describe the actions are checked
 * separately, without a map.
 */
#include "kit/input/action_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/input/input_devices.h"

namespace {

// This helper and the two below accept any control number; whether the control exists is for the
// map to decide when the code is bound.
constexpr BindingCode key(std::uint32_t scan)
{
    return bindingCodeMake(bindingDeviceKeyboard, scan);
}
constexpr BindingCode joy(std::uint32_t control)
{
    return bindingCodeMake(bindingDeviceJoystick, control);
}
constexpr BindingCode mouse(std::uint32_t control)
{
    return bindingCodeMake(bindingDeviceMouse, control);
}

// Lists all four slots with empty ones marked, so a test sees which slot a code sits in and not
// just that it is bound.
std::vector<BindingCode> slotsOf(const ActionMap& map, int action)
{
    std::vector<BindingCode> out;
    for (int slot = 0; slot < 4; ++slot) {
        // A marker value: if GetBinding reported success without writing a code, it would show up
        // in the comparison.
        BindingCode code = 0xDEAD;
        if (map.GetBinding(action, slot, &code))
            out.push_back(code);
        else
            out.push_back(0xFFFFFFFFu);
    }
    return out;
}

// Same value that slotsOf puts in for an empty slot. The map refuses it as a binding, so it cannot
// be confused with a bound control.
constexpr BindingCode none = 0xFFFFFFFFu;

// Adding takes the first free slot and refuses a code the action already has or a fifth code.
// Setting names the slot and replaces what is there.
TEST(ActionMap, BindRebindAndUnbind)
{
    ActionMap map;
    // The steps share one map and each starts from what the last one left, so their order matters.
    // Setting key 0x12 into slot 0 of action 6 replaces joy 7 and empties slot 2, because a code
    // sits in one slot of an action at a time. The count is of actions with a binding, not of
    // bindings: it falls from 2 to 1 when action 6 loses its last one.
    struct Step {
        const char* op;  // "add", "set", "unbind"
        int action;
        BindingCode code;
        int slot;
        bool result;
        std::vector<BindingCode> slots;  // of the action afterwards
        int count;
    } steps[] = {
        {"add", 5, key(0x10), 0, true, {key(0x10), none, none, none}, 1},
        {"add", 5, key(0x10), 0, false, {key(0x10), none, none, none}, 1},  // same code twice
        {"add", 5, joy(1), 0, true, {key(0x10), joy(1), none, none}, 1},
        {"add", 5, joy(5), 0, true, {key(0x10), joy(1), joy(5), none}, 1},
        {"add", 5, mouse(2), 0, true, {key(0x10), joy(1), joy(5), mouse(2)}, 1},
        {"add", 5, mouse(3), 0, false, {key(0x10), joy(1), joy(5), mouse(2)}, 1},  // full
        {"set", 6, key(0x12), 2, true, {none, none, key(0x12), none}, 2},         // a free entry
        {"set", 6, joy(7), 0, true, {joy(7), none, key(0x12), none}, 2},
        {"set", 6, key(0x12), 0, true, {key(0x12), none, none, none}, 2},         // the code moves
        {"unbind", 6, 0, 1, false, {key(0x12), none, none, none}, 2},             // unused slot
        {"unbind", 6, 0, 0, true, {none, none, none, none}, 1},                   // entry freed
        {"unbind", 6, 0, 0, false, {none, none, none, none}, 1},
        {"set", 5, mouse(2), 0, true, {mouse(2), joy(1), joy(5), none}, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.op) + " action " + std::to_string(s.action));
        // Any word other than add or set means unbind. Adding ignores the slot of the step.
        bool result = std::strcmp(s.op, "add") == 0   ? map.AddBinding(s.action, s.code)
                      : std::strcmp(s.op, "set") == 0 ? map.SetBinding(s.action, s.code, s.slot)
                                                      : map.Unbind(s.action, s.slot);
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(slotsOf(map, s.action), s.slots);
        EXPECT_EQ(map.count, s.count);
    }
    // An entry without bindings is marked free by an id of -1.
    EXPECT_EQ(map.entries[6].id, -1);
    // So it is an upper bound for a walk over the entries, which may meet free ones on the way.
    EXPECT_EQ(map.highestId, 6);  // not lowered by the unbind
    // The last step moved mouse 2 from slot 3 to slot 0 over key 0x10, which leaves three of the
    // four codes.
    EXPECT_EQ(map.GetBindingCount(5), 3);
    EXPECT_EQ(map.GetBindingCount(6), 0);
}

// Each device has its own range. The first number refused is 256 for keys, 160 for the joystick
// and 14 for the mouse, and the last valid one of each is accepted further down.
TEST(ActionMap, CodesThatNameNoControlAreRefused)
{
    ActionMap map;
    struct Case {
        int action;
        BindingCode code;
        int slot;
    } refused[] = {
        {1, bindingCodeMake(3, 1), 0},      // no such device
        {1, 0xFFFFFFFFu, 0},
        {1, mouse(14), 0},
        {1, key(256), 0},
        {1, joy(160), 0},
        {128, key(0x10), 0},                // action out of range
        {-1, key(0x10), 0},
        {1, key(0x10), 4},                  // slot out of range
        {1, key(0x10), -1},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(map.SetBinding(c.action, c.code, c.slot)) << c.code;
        // AddBinding takes no slot, so the two rows with a bad slot would be valid for it and
        // would leave an entry behind.
        if (c.slot == 0) {
            EXPECT_FALSE(map.AddBinding(c.action, c.code)) << c.code;
        }
    }
    // A refused call must not use up an entry.
    EXPECT_EQ(map.count, 0);
    EXPECT_TRUE(map.AddBinding(1, joy(159)));
    EXPECT_TRUE(map.AddBinding(1, mouse(13)));
    EXPECT_TRUE(map.AddBinding(1, key(255)));
    // A slot out of range reads as unbound, and an action out of range gives no state.
    EXPECT_FALSE(map.HasBinding(1, 7));
    EXPECT_EQ(map.GetAction(128), nullptr);
}

// Zeroes the shared device arrays before each test and offers handlers that record their calls.
class Evaluation : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(keyboardDevice.controls, 0, sizeof(keyboardDevice.controls));
        std::memset(mouseDevice.controls, 0, sizeof(mouseDevice.controls));
        std::memset(joystickDevice.controls, 0, sizeof(joystickDevice.controls));
        // Static, so it would otherwise still hold the calls of the test before.
        calls.clear();
    }

    struct Call {
        char kind;
        int action;
        std::uint32_t device, control;
    };
    // Static because the handlers are plain function pointers and have no fixture object to write
    // to.
    static inline std::vector<Call> calls;
    static void down(ActionMap*, int a, std::uint32_t d, std::uint32_t c, ActionState* s)
    {
        calls.push_back({'d', a, d, c});
        // Leaves a trace in the state, so a test can tell the amounts a handler adds from those
        // the map works out by itself.
        s->analog += 1;
    }
    static void up(ActionMap*, int a, std::uint32_t d, std::uint32_t c, ActionState*)
    {
        calls.push_back({'u', a, d, c});
    }
    static void analog(ActionMap*, int a, std::uint32_t d, std::uint32_t c, ActionState*)
    {
        calls.push_back({'a', a, d, c});
    }
};

// An injected press needs no binding and no device. It sets down, pressed and triggered for one
// evaluation.
TEST_F(Evaluation, InjectedPressLastsOneEvaluation)
{
    ActionMap map;
    map.pressFlags[40] = 1;
    map.Evaluate();
    // The pointer is kept across both evaluations, as the state is updated in place.
    const ActionState* s = map.GetAction(40);
    EXPECT_EQ(s->actionId, 40);
    EXPECT_EQ(s->down, 1);
    EXPECT_EQ(s->pressed, 1);
    EXPECT_EQ(s->triggered, 1);
    // The flag was used up by the first evaluation; if it stayed set, the action would look held
    // from here on.
    map.Evaluate();
    EXPECT_EQ(s->down, 0);
    EXPECT_EQ(s->pressed, 0);
    EXPECT_EQ(s->triggered, 0);
    EXPECT_EQ(s->actionId, 40);
}

// With no handlers set the map adds up the amounts of all the bound controls itself.
TEST_F(Evaluation, AmountsWithoutHandlers)
{
    ActionMap map;
    map.AddBinding(3, key(0xC8));
    map.AddBinding(3, key(0x11));
    map.AddBinding(3, joy(156));
    map.AddBinding(1, mouse(8));
    map.AddBinding(1, mouse(0));
    keyboardDevice.controls[0xC8].down = 1;
    keyboardDevice.controls[0x11].down = 1;
    keyboardDevice.controls[0x11].pressed = 1;
    // Axes are signed but count by size, so -90 adds 90.
    joystickDevice.controls[156].analog = -90;
    mouseDevice.controls[8].analog = -12;
    // A mouse axis adds its movement of 12 even while it is marked down, and not the 127 of a
    // button.
    mouseDevice.controls[8].down = 1;
    mouseDevice.controls[0].down = 1;
    mouseDevice.controls[0].pressed = 1;
    joystickDevice.controls[156].repeated = 1;
    joystickDevice.controls[156].repeatCount = 3;
    map.Evaluate();

    const ActionState* accelerate = map.GetAction(3);
    // The sum of 344 is not limited to 127.
    EXPECT_EQ(accelerate->analog, 127 + 127 + 90);  // digital controls count 127, an axis its magnitude
    // Keys and the joystick add nothing to the secondary amount.
    EXPECT_EQ(accelerate->secondary, 0);
    EXPECT_EQ(accelerate->down, 1);
    // One pressed control among the three is enough, and the same goes for the repeat taken from
    // the joystick.
    EXPECT_EQ(accelerate->pressed, 1);
    EXPECT_EQ(accelerate->repeated, 1);
    EXPECT_EQ(accelerate->repeatCount, 3);
    EXPECT_EQ(accelerate->triggered, 1);

    const ActionState* steer = map.GetAction(1);
    EXPECT_EQ(steer->analog, 12 + 127);
    EXPECT_EQ(steer->secondary, 12 + 127);  // the mouse axis and the pressed button
}

// Once handlers are set, each bound control is passed to the one for its kind and state, in slot
// order.
TEST_F(Evaluation, HandlersAreCalledByControlKind)
{
    ActionMap map;
    map.SetDownHandler(down);
    map.SetUpHandler(up);
    map.SetAnalogHandler(analog);
    map.AddBinding(2, key(0xCD));
    // Bound but not held, so it goes to the up handler.
    map.AddBinding(2, key(0x20));
    map.AddBinding(2, joy(145));
    map.AddBinding(2, mouse(9));
    keyboardDevice.controls[0xCD].down = 1;
    joystickDevice.controls[145].analog = 0;  // an axis at rest calls nothing
    mouseDevice.controls[9].analog = 4;
    map.Evaluate();
    // Four bindings but three calls. The test stops here on a mismatch, since the lines below
    // index into the list.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, 'd');
    EXPECT_EQ(calls[0].control, 0xCDu);
    EXPECT_EQ(calls[1].kind, 'u');
    EXPECT_EQ(calls[1].control, 0x20u);
    EXPECT_EQ(calls[2].kind, 'a');
    EXPECT_EQ(calls[2].device, bindingDeviceMouse);
    // One call of the down handler added 1; the map adds no 127 of its own.
    EXPECT_EQ(map.GetAction(2)->analog, 1);  // only what the handlers added

    ActionMap copy;
    copy.Copy(map);
    EXPECT_EQ(copy.downHandler, nullptr);  // its own handlers stay
    EXPECT_EQ(slotsOf(copy, 2), slotsOf(map, 2));
}

// The valid actions run from 1 to 40. Zero, 41 and negative numbers give a fixed text and never
// null, so callers can print the result directly.
TEST(ActionTexts, NamesAndDescriptions)
{
    struct Case {
        int action;
        const char* name;
        const char* description;
    } cases[] = {
        {0, "Invalid String", "Invalid String"},
        {1, "Steer Left", "Steer your car to the left."},
        {26, "Data Log Right", "Scroll the data log graph right."},
        {27, "Menu Up", "Move the menu selection up."},
        {30, "Menu Right", "Move the menu selection right."},
        {31, "Menu Accept", "Accept the current menu selection."},
        {32, "Menu Cancel", "Cancel the current menu selection."},
        {40, "Menu Scroll Right", "Scroll right."},
        {41, "Invalid String", "Invalid String"},
        {-5, "Invalid String", "Invalid String"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(actionGetName(c.action), c.name) << c.action;
        EXPECT_STREQ(actionGetDescription(c.action), c.description) << c.action;
    }
}

}  // namespace
