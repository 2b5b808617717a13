/*
 * Checks the layer that fills the two players' action maps and shapes what they report: default
 * bindings by layout, bindings loaded from an options record, the sensitivity ramp for steering
 * and pedals, and key hints in menu labels. The maps, the options record and the devices are
 * globals, and the tests work on them through the shared input fixture. Tests with real key events
 * create the devices, push a key and run a frame before they read the action. The others write the
 * control arrays or call the functions directly.
 */
#include "kit/input/input_bindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "input_test_support.h"

namespace {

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

// Lists the bound codes in slot order and leaves out empty slots, so a gap between two bindings
// does not show.
std::vector<BindingCode> bindingsOf(int player, int action)
{
    std::vector<BindingCode> out;
    for (int slot = 0; slot < 4; ++slot) {
        // Left unset on purpose of no test: it is read just after GetBinding has reported success.
        BindingCode code;
        if (playerActionMaps[player].GetBinding(action, slot, &code))
            out.push_back(code);
    }
    return out;
}

class Bindings : public InputFixture {};

TEST_F(Bindings, DefaultsByLayout)
{
    // The layout changes the joystick part alone: action 3 has joy 2 in layout 0 and joy 156 in
    // layout 1, with the same keys and mouse button. The four slots are the limit, so an action
    // with two keys has room for two more controls.
    struct Case {
        int layout;
        int action;
        std::vector<BindingCode> codes;  // slot order: keyboard, joystick, mouse
    } cases[] = {
        {0, 1, {key(DIK_LEFT), key(DIK_A), joy(144), mouse(8)}},
        {0, 3, {key(DIK_UP), key(DIK_W), joy(2), mouse(0)}},
        {1, 3, {key(DIK_UP), key(DIK_W), joy(156), mouse(0)}},
        {0, 5, {key(DIK_Q), joy(1), joy(5), mouse(2)}},
        {1, 6, {key(DIK_SPACE), joy(4), joy(13), mouse(13)}},
        {0, 8, {key(DIK_E)}},
        {0, 9, {key(DIK_LSHIFT), key(DIK_RSHIFT), joy(4), joy(131)}},
        {0, 17, {key(DIK_NUMPAD3), key(DIK_NEXT), joy(7), joy(11)}},
        {0, 31, {key(DIK_RETURN), key(DIK_NUMPADENTER), joy(2)}},
        {1, 31, {key(DIK_RETURN), key(DIK_NUMPADENTER), joy(0), joy(156)}},
        {1, 32, {key(DIK_ESCAPE), joy(3), joy(157), mouse(1)}},
        {0, 38, {key(DIK_NUMPAD2), joy(149), mouse(12)}},
        {7, 1, {key(DIK_LEFT), key(DIK_A), mouse(8)}},  // an unknown layout binds no joystick
        {0, 41, {key(DIK_Y)}},
        {0, 54, {key(DIK_F1), key(DIK_H)}},
        {0, 55, {key(DIK_RETURN), key(DIK_NUMPADENTER)}},
        {0, 65, {}},
    };
    for (const Case& c : cases) {
        // The same player is bound again in every pass, so the defaults must replace the old
        // bindings. If they were added instead, action 3 would still hold joy 2 after the switch
        // to layout 1.
        EXPECT_TRUE(actionMapBindDefaults(1, c.layout));
        EXPECT_EQ(bindingsOf(1, c.action), c.codes) << "layout " << c.layout << " action " << c.action;
    }
    // There are two players, 0 and 1.
    EXPECT_FALSE(actionMapBindDefaults(2, 0));
}

// Steering sensitivity runs from 0 to 1 and the pedals' from 0 to 100. The steps fit 7 + 23 * s
// for steering, cut to a whole number: 0.73 gives 23.79, so 23. For the pedals they fit 3 + 0.27 *
// s: 68 gives 21.36, so 21. The top of either range jumps to 127, a full press in one frame.
// Values outside the range act like its nearest end, and a NaN gives the lowest step.
TEST_F(Bindings, RampStepBySensitivity)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int action;
        float sensitivity;
        int step;
    } cases[] = {
        {1, 0.0f, 7},   {1, 0.5f, 18},  {2, 0.73f, 23},   {1, 0.999f, 29}, {1, 1.0f, 127},
        {2, 3.0f, 127}, {1, -1.0f, 7},  {1, nan, 7},      // a damaged options file
        {3, 0.0f, 3},   {3, 50.0f, 16}, {3, 68.0f, 21},   {4, 71.0f, 22},  {4, 100.0f, 127},
        {3, 250.0f, 127}, {4, -20.0f, 3},
    };
    for (const Case& c : cases) {
        // All three options get the same value, so a case need not say which one its action reads.
        optionsRecord.steeringSensitivity = optionsRecord.accelSensitivity = optionsRecord.brakeSensitivity =
            c.sensitivity;
        EXPECT_EQ(rampStep(c.action), c.step) << "action " << c.action << " sensitivity " << c.sensitivity;
    }
}

// A key is on or off, so steering by key is eased: the amount moves one step per frame toward 127
// or back toward 0.
TEST_F(Bindings, DigitalPressRampsUpAndReleaseRampsDown)
{
    createDevices();
    optionsRecord.steeringSensitivity = 0.73f;  // step 23
    const ActionState* left = inputGetPlayerAction(0, actionSteerLeft);
    // The same arrow key also drives this menu action, which must answer in full at once.
    const ActionState* menuLeft = inputGetPlayerAction(0, 29);
    pushKey(SDL_SCANCODE_LEFT, true);
    // 115 + 23 would be 138, so the sixth frame stops at 127 and the seventh stays there.
    for (int expected : {23, 46, 69, 92, 115, 127, 127}) {
        frame();
        EXPECT_EQ(left->analog, expected);
        EXPECT_EQ(menuLeft->analog, 127);  // other actions are not ramped
    }
    pushKey(SDL_SCANCODE_LEFT, false);
    // On release the amount goes down by the same step: 127 - 23 = 104, and from 12 it stops at 0
    // and does not go negative.
    for (int expected : {104, 81, 58, 35, 12, 0, 0}) {
        frame();
        EXPECT_EQ(left->analog, expected);
        EXPECT_EQ(menuLeft->analog, 0);
    }
    // At full sensitivity the step is 127, so one frame reaches the end.
    optionsRecord.steeringSensitivity = 1.0f;
    pushKey(SDL_SCANCODE_LEFT, true);
    frame();
    EXPECT_EQ(left->analog, 127);
    pushKey(SDL_SCANCODE_LEFT, false);
}

TEST_F(Bindings, AnalogControlsScaleBySensitivity)
{
    ActionMap& map = playerActionMaps[0];
    // Drops the default bindings, so the three axes below are the whole map.
    map.Clear();
    map.SetAnalogHandler(rampAnalog);
    map.AddBinding(actionSteerLeft, joy(144));
    map.AddBinding(actionAccelerate, joy(157));
    map.AddBinding(12, joy(146));
    std::memset(joystickDevice.controls, 0, sizeof(joystickDevice.controls));
    joystickDevice.controls[144].analog = -100;
    joystickDevice.controls[157].analog = 50;
    joystickDevice.controls[146].analog = -60;
    optionsRecord.steeringSensitivity = 0.5f;  // x 3
    optionsRecord.accelSensitivity = 25.0f;     // x 2
    map.Evaluate();
    // 100 * 3 = 300: a scaled axis is not held to 127 as a key is.
    EXPECT_EQ(map.GetAction(actionSteerLeft)->analog, 300);
    EXPECT_EQ(map.GetAction(actionAccelerate)->analog, 100);
    // Neither steering nor a pedal, so no sensitivity applies and just the sign is dropped.
    EXPECT_EQ(map.GetAction(12)->analog, 60);
    EXPECT_TRUE(actionMapHasAnalogBinding(0, actionSteerLeft));
    EXPECT_TRUE(inputAccelIsAnalog(0));
    // Nothing is bound to the brake since the map was cleared.
    EXPECT_FALSE(inputBrakeIsAnalog(0));
}

// A damaged record must not bring in codes that would index past the device arrays, and must not
// cost the player the good bindings either.
TEST_F(Bindings, SavedCodesThatNameNoControlAreIgnored)
{
    OptionsRecord saved;
    optionsRecordDefaults(&saved);
    struct Saved {
        int action, slot;
        BindingCode code;
    } entries[] = {
        {1, 0, bindingCodeMake(5, 3)},       // no such device
        {2, 1, key(0x1FF)},
        {3, 0, mouse(20)},
        {4, 0, joy(200)},
        {4, 2, 0xFFFFFFFFu},
        {5, 3, key(DIK_Q)},                  // a good one
        {6, 0, joy(159)},
    };
    for (const Saved& e : entries) {
        // A saved binding needs both its used flag and its code.
        saved.bindingUsed[e.action][e.slot] = 1;
        saved.bindingCodes[e.action][e.slot] = e.code;
    }
    saved.bindingCodes[7][0] = key(DIK_R);  // a code without its used flag
    // False reports that some code was refused; the good ones are loaded all the same, as the
    // checks on actions 5 and 6 show.
    EXPECT_FALSE(actionMapLoadBindings(0, &saved));
    ActionMap& map = playerActionMaps[0];
    for (int action : {1, 2, 3, 4, 7})
        EXPECT_EQ(map.GetBindingCount(action), 0) << action;
    EXPECT_TRUE(map.HasBinding(5, 3));
    EXPECT_TRUE(map.HasBinding(6, 0));
    EXPECT_EQ(bindingsOf(0, 41), std::vector<BindingCode>{key(DIK_Y)});  // the extra bindings follow
    map.Evaluate();  // nothing out of range is read

    // Started afresh, so that the record holds nothing but good codes and the load can succeed.
    optionsRecordDefaults(&saved);
    saved.bindingUsed[1][0] = 1;
    saved.bindingCodes[1][0] = key(DIK_Z);
    EXPECT_TRUE(actionMapLoadBindings(0, &saved));
    EXPECT_FALSE(actionMapLoadBindings(0, nullptr));
    EXPECT_FALSE(actionMapLoadBindings(3, &saved));
}

// A label underlines the first of its letters that is a key of the action. Failing that, Enter and
// Escape are added as symbols at the end.
TEST_F(Bindings, ExpandedLabels)
{
    createDevices();
    ActionMap& map = playerActionMaps[0];
    // The label Accept contains the bound C, so the letter is marked and Escape adds no symbol.
    map.AddBinding(60, key(DIK_ESCAPE));  // C and Escape
    // Bound before Enter, yet the label Go shows Enter's symbol first, so the order of the symbols
    // does not follow the slots.
    map.AddBinding(8, key(DIK_ESCAPE));   // E and Escape, with Enter
    map.AddBinding(8, key(DIK_RETURN));
    struct Case {
        const char* label;
        int action;
        std::string text;
    } cases[] = {
        {"Yes", 41, "<FONT+ UNDERLINE+>Y<FONT- UNDERLINE->es"},
        {"Shift", 52, "S<FONT+ UNDERLINE+>h<FONT- UNDERLINE->ift"},  // H, in the label's own case
        {"Help", 54, "<FONT+ UNDERLINE+>H<FONT- UNDERLINE->elp"},     // F1's name is two letters
        {"Back", 50, "Back \xB7"},
        {"OK", 49, "OK \xB6"},
        {"Go", 8, "Go \xB6/\xB7"},
        {"Accept", 60, "A<FONT+ UNDERLINE+>c<FONT- UNDERLINE->cept"},
        {"Plain", -1, "Plain"},
        {"None", 100, "None"},
    };
    char out[128];
    for (const Case& c : cases) {
        inputExpandBindingText(out, sizeof(out), c.label, c.action);
        EXPECT_EQ(std::string(out), c.text) << c.label;
    }
    // Room for five characters and the terminator. The cut may fall inside a tag.
    char small[6];
    // Filled with junk, so that a missing terminator would show.
    std::memset(small, 'x', sizeof(small));
    inputExpandBindingText(small, sizeof(small), "Yes", 41);
    EXPECT_STREQ(small, "<FONT");
}

// An index out of range gives null and not a pointer past the array: player 2, action 128, key 256
// and mouse button 14 are each the first number too high.
TEST_F(Bindings, Accessors)
{
    EXPECT_EQ(inputGetPlayerActionMap(1), &playerActionMaps[1]);
    EXPECT_EQ(inputGetPlayerActionMap(2), nullptr);
    EXPECT_EQ(inputGetSpareActionMap(), &spareActionMap);
    EXPECT_EQ(inputGetPlayerAction(1, 4), &playerActionMaps[1].states[4]);
    EXPECT_EQ(inputGetPlayerAction(0, 128), nullptr);
    EXPECT_EQ(actionMapGetAction(&spareActionMap, 9), &spareActionMap.states[9]);
    EXPECT_EQ(inputGetKey(DIK_ESCAPE), &keyboardDevice.controls[1]);
    EXPECT_EQ(inputGetKey(256), nullptr);
    EXPECT_EQ(inputGetMouseButton(14), nullptr);
}

}  // namespace
