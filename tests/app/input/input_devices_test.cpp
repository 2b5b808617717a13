/*
 * Drives the keyboard, mouse and joystick polls with pushed SDL events, a virtual controller and a
 * hand-moved clock, and checks what the controls and the player actions bound to them then report.
 * A test creates the devices, queues input and calls frame(), which moves the clock and polls
 * once, so input pushed before a frame is seen by that frame's poll. States are read through
 * pointers that stay good from poll to poll, and an edge such as pressed or released belongs to a
 * single poll. The later tests check binding names, the options filled at creation, and a device
 * that can never be acquired again.
 */
#include "kit/input/input_devices.h"

#include <gtest/gtest.h>

#include <string>

#include "input_test_support.h"

namespace {

class InputDevices : public InputFixture {};

// The figures fit a first repeat once 250 ms have passed and then one every 50 ms: nothing at 240
// ms, and at 260 ms a repeat that already counts five intervals.
TEST_F(InputDevices, HeldKeyRepeatsAfterTheDelayThenEveryInterval)
{
    createDevices();
    pushKey(SDL_SCANCODE_UP, true);
    frame();
    // Both pointers are fetched once and read after every later poll, so the poll has to update
    // these states in place.
    const ControlState* up = keyboardGetKey(DIK_UP);
    const ActionState* menuUp = inputGetPlayerAction(0, 27);
    EXPECT_EQ(up->pressed, 1);
    EXPECT_EQ(menuUp->pressed, 1);
    EXPECT_EQ(menuUp->triggered, 1);

    // Frame lengths after the press, and whether that poll repeats with what count.
    struct Step {
        int ms;
        bool repeated;
        // Whole intervals since the last repeat, or since the press for the first one: 260 / 50
        // gives 5, 60 / 50 gives 1 and 200 / 50 gives 4. The remainder is dropped; carried over,
        // the 10 ms left at 260 would bring the next repeat at 300 instead of 320.
        int count;
        // Turns true with the first repeat and stays true between repeats until the key goes up.
        bool held;
    } steps[] = {
        {20, false, 0, false},  {20, false, 0, false}, {20, false, 0, false}, {20, false, 0, false},
        {20, false, 0, false},  {20, false, 0, false}, {20, false, 0, false}, {20, false, 0, false},
        {20, false, 0, false},  {20, false, 0, false}, {20, false, 0, false}, {20, false, 0, false},  // 240 ms
        {20, true, 5, true},                                                   // 260 ms: five whole intervals
        {20, false, 0, true},   {20, false, 0, true},  {20, true, 1, true},    // 320
        {20, false, 0, true},   {20, false, 0, true},  {20, true, 1, true},    // 380
        {200, true, 4, true},                                                  // a long frame
    };
    int elapsed = 0;
    for (const Step& s : steps) {
        frame(s.ms);
        elapsed += s.ms;
        SCOPED_TRACE("at " + std::to_string(elapsed) + " ms");
        EXPECT_EQ(up->repeated, s.repeated);
        EXPECT_EQ(up->held, s.held);
        EXPECT_EQ(up->pressed, 0);
        EXPECT_EQ(menuUp->repeated, s.repeated);
        // An action triggers on the press and again on each repeat, so after the press frame it
        // follows repeated exactly.
        EXPECT_EQ(menuUp->triggered, s.repeated);
        EXPECT_EQ(menuUp->held, s.held);
        if (s.repeated) {
            EXPECT_EQ(up->repeatCount, s.count);
            EXPECT_EQ(menuUp->repeatCount, s.count);
        } else {
            // The action clears its count on a poll without a repeat; the key's own count is not
            // checked here.
            EXPECT_EQ(menuUp->repeatCount, 0);
        }
    }
    pushKey(SDL_SCANCODE_UP, false);
    frame();
    EXPECT_EQ(up->released, 1);
    EXPECT_EQ(up->down, 0);
    EXPECT_EQ(up->held, 0);
    EXPECT_EQ(menuUp->released, 1);
    // A poll with no new event shows that released lasts one poll.
    frame();
    EXPECT_EQ(up->released, 0);
}

// Angles are in hundredths of a degree, clockwise from up. Each of the eight directions owns 45
// degrees centred on its own angle, and the lower bound belongs to the sector: 2249 is still up
// alone, 2250 is up and right, 6750 is right alone. The top sector wraps, so 35999 and 0 both give
// up.
TEST_F(InputDevices, HatDirectionsByAngle)
{
    struct Case {
        // Two values stand for a centred hat: all bits set, and 0xFFFF in the low word alone.
        DWORD pov;
        bool up, right, down, left;
    } cases[] = {
        {0xFFFFFFFFu, false, false, false, false},
        {0x0000FFFFu, false, false, false, false},
        {0, true, false, false, false},
        {2249, true, false, false, false},
        {2250, true, true, false, false},
        {4500, true, true, false, false},
        {6749, true, true, false, false},
        {6750, false, true, false, false},
        {13500, false, true, true, false},
        {18000, false, false, true, false},
        {27000, false, false, false, true},
        {29249, false, false, false, true},
        {29250, true, false, false, true},
        {33749, true, false, false, true},
        {35999, true, false, false, false},
    };
    for (const Case& c : cases) {
        // Filled in the order up, right, down, left, which the joystick hat binding names follow
        // too.
        bool d[4];
        joystickHatDirections(c.pov, d);
        EXPECT_EQ(d[0], c.up) << c.pov;
        EXPECT_EQ(d[1], c.right) << c.pov;
        EXPECT_EQ(d[2], c.down) << c.pov;
        EXPECT_EQ(d[3], c.left) << c.pov;
    }
}

// Follows input from the virtual controller through the joystick controls to the menu actions. The
// controller must be attached before the devices are created, since creation is what finds it and
// fills joystickDevice.
TEST_F(InputDevices, ControllerHatAxesAndButtons)
{
    controller.attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    createDevices();
    ASSERT_NE(joystickDevice.device, nullptr);

    SDL_JoystickSetVirtualHat(controller.joystick, 0, SDL_HAT_RIGHTUP);  // 4500
    SDL_JoystickSetVirtualButton(controller.joystick, 2, SDL_PRESSED);
    frame();
    // A diagonal presses two separate controls at once, and each drives its own action.
    EXPECT_EQ(joystickGetControl(joystickHatBase + 0)->down, 1);  // up
    EXPECT_EQ(joystickGetControl(joystickHatBase + 1)->down, 1);  // right
    EXPECT_EQ(joystickGetControl(joystickHatBase + 2)->down, 0);
    EXPECT_EQ(joystickGetControl(joystickHatBase + 3)->down, 0);
    EXPECT_EQ(inputGetPlayerAction(0, 27)->down, 1);  // Menu Up: hat up
    EXPECT_EQ(inputGetPlayerAction(0, 30)->down, 1);  // Menu Right: hat right
    EXPECT_EQ(joystickGetControl(2)->pressed, 1);
    EXPECT_EQ(inputGetPlayerAction(0, 31)->pressed, 1);  // Menu Accept: button 2

    // Raw SDL values and what they scale to on the -127..127 range.
    struct Case {
        // The figures fit a scaling by 127 / 32768 to the nearest whole number: -5160 gives
        // -19.999 and reads -20, while -8643 gives -33.498 and reads -33.
        Sint16 raw;
        int value;
        bool negativeDown, positiveDown;
    } cases[] = {
        {0, 0, false, false},
        {-5160, -20, false, false},
        {-8385, -32, false, false},  // down only beyond 32
        {-8643, -33, true, false},
        {-10325, -40, true, false},
        {10325, 40, false, true},
        {-32768, -127, true, false},
    };
    for (const Case& c : cases) {
        SDL_JoystickSetVirtualAxis(controller.joystick, 1, c.raw);  // Y
        frame();
        // An axis has two controls, the negative one first. The one on the side of the deflection
        // carries the value with its sign kept, and the other reads 0, so the two are never down
        // together.
        const ControlState* negative = joystickGetControl(joystickAxisBase + 2);
        const ControlState* positive = joystickGetControl(joystickAxisBase + 3);
        EXPECT_EQ(negative->analog, c.value < 0 ? c.value : 0) << c.raw;
        EXPECT_EQ(positive->analog, c.value > 0 ? c.value : 0) << c.raw;
        EXPECT_EQ(negative->down, c.negativeDown) << c.raw;
        EXPECT_EQ(positive->down, c.positiveDown) << c.raw;
    }
}

// For a lock key, down follows the toggle carried in the modifier bits of the key event, not the
// position of the key.
TEST_F(InputDevices, LockKeysReadAsDownWhileTheirToggleIsOn)
{
    createDevices();
    const ControlState* caps = keyboardGetKey(DIK_CAPITAL);
    pushKey(SDL_SCANCODE_CAPSLOCK, true, KMOD_CAPS);
    // The key goes down and up before a single poll, so its position alone would read as up.
    pushKey(SDL_SCANCODE_CAPSLOCK, false, KMOD_CAPS);
    frame();
    EXPECT_EQ(caps->down, 1);  // released, but the lock is on
    frame();
    EXPECT_EQ(caps->down, 1);
    pushKey(SDL_SCANCODE_CAPSLOCK, true, 0);  // held while the lock goes off
    frame();
    EXPECT_EQ(caps->down, 0);
    // The edge follows the toggle as well: a release is reported although the key itself has just
    // gone down.
    EXPECT_EQ(caps->released, 1);
    pushKey(SDL_SCANCODE_CAPSLOCK, false, 0);
}

// Mouse controls from 8 on are pairs for X, Y and the wheel, negative side first. Unlike a
// joystick axis, motion needs no deflection beyond 32: -5 already counts as down.
TEST_F(InputDevices, MouseAxesAndWheel)
{
    createDevices();
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = -5;
    e.motion.yrel = 7;
    SDL_PushEvent(&e);
    // SDL_PushEvent copies the event, so the variable can be used again. It is cleared first
    // because the wheel fields share a union with the motion fields.
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    SDL_PushEvent(&e);
    frame();
    EXPECT_EQ(mouseGetButton(8)->down, 1);
    EXPECT_EQ(mouseGetButton(8)->analog, -5);
    EXPECT_EQ(mouseGetButton(9)->down, 0);
    EXPECT_EQ(mouseGetButton(9)->analog, 0);
    EXPECT_EQ(mouseGetButton(11)->analog, 7);
    EXPECT_EQ(mouseGetButton(13)->analog, 127);  // one notch: 120 / 120 x 127
    EXPECT_EQ(mouseGetButton(13)->down, 1);
    EXPECT_EQ(inputGetPlayerAction(0, 37)->down, 1);  // Menu Scroll Up: wheel +
    // Motion and wheel are relative, so a poll without new events brings them back to 0 and ends
    // the press of control 8.
    frame();
    EXPECT_EQ(mouseGetButton(8)->down, 0);
    EXPECT_EQ(mouseGetButton(8)->released, 1);
    EXPECT_EQ(mouseGetButton(13)->analog, 0);
}

// While the focus is away the last known state is kept rather than cleared, and keeping it must
// not produce a second press or trigger.
TEST_F(InputDevices, LostFocusSkipsTheDeviceAndRecoversOnce)
{
    createDevices();
    pushKey(SDL_SCANCODE_ESCAPE, true);
    frame();
    const ControlState* escape = keyboardGetKey(DIK_ESCAPE);
    EXPECT_EQ(escape->pressed, 1);

    dinputSetWindowFocus(FALSE);
    for (int i = 0; i < 3; ++i) {
        frame();  // the read fails; one acquisition is tried and the poll goes on
        EXPECT_EQ(escape->down, 1);
        EXPECT_EQ(escape->pressed, 0);  // the press is not reported again
        EXPECT_EQ(inputGetPlayerAction(0, 10)->triggered, 0);
        EXPECT_EQ(keyboardDevice.lastResult, 0);
    }
    dinputSetWindowFocus(TRUE);
    // Recovery takes two frames: the first poll acquires the device, the second reads it. No key
    // up is ever pushed, so the release has to come from the state read after the acquisition.
    frame();  // acquired again
    frame();
    EXPECT_EQ(escape->down, 0);  // the key went up while the window was away
    EXPECT_EQ(escape->released, 1);
}

// A binding code joins a device (0 mouse, 1 keyboard, 2 joystick) and a control number counted
// from 0, while names count from 1: joystick button 4 is Joy B5. Joystick controls run as buttons
// up to 127, hats from 128, axes and rotations from 144 and sliders from 156. Control 143 is 15
// past 128, so 15 / 4 gives hat index 3, named Hat4, and 15 % 4 gives direction 3, left.
TEST_F(InputDevices, BindingNamesAndDescriptions)
{
    createDevices();
    struct Case {
        BindingCode code;
        const char* name;
        // The same as the name for joystick buttons; for hats the direction is spelled out, Y-
        // being up.
        const char* description;
    } cases[] = {
        {bindingCodeMake(1, DIK_Y), "Y", "the Y key"},
        {bindingCodeMake(1, DIK_LEFT), "Left", "the Left key"},
        {bindingCodeMake(0, 0), "Mouse B1", "left mouse button"},
        {bindingCodeMake(0, 1), "Mouse B2", "right mouse button"},
        {bindingCodeMake(0, 2), "Mouse B3", "middle mouse button"},
        {bindingCodeMake(0, 5), "Mouse B6", "mouse button 6"},
        {bindingCodeMake(0, 9), "Mouse X+", "mouse X+ axis"},
        {bindingCodeMake(0, 10), "Mouse Y-", "mouse Y- axis"},
        {bindingCodeMake(0, 12), "Mouse Z-", "mouse wheel-"},
        {bindingCodeMake(2, 4), "Joy B5", "Joy B5"},
        {bindingCodeMake(2, 127), "Joy B128", "Joy B128"},
        {bindingCodeMake(2, 128), "Joy Hat1 Y-", "joystick hat 1 up"},
        {bindingCodeMake(2, 129), "Joy Hat1 X+", "joystick hat 1 right"},
        {bindingCodeMake(2, 130), "Joy Hat1 Y+", "joystick hat 1 down"},
        {bindingCodeMake(2, 143), "Joy Hat4 X-", "joystick hat 4 left"},
        {bindingCodeMake(2, 144), "Joy X-", "joystick X- axis"},
        {bindingCodeMake(2, 149), "Joy Z+", "joystick Z+ axis"},
        {bindingCodeMake(2, 150), "Joy XRot-", "joystick X- rotation"},
        {bindingCodeMake(2, 155), "Joy ZRot+", "joystick Z+ rotation"},
        {bindingCodeMake(2, 156), "Joy Slider1-", "joystick slider 1-"},
        {bindingCodeMake(2, 159), "Joy Slider2+", "joystick slider 2+"},
    };
    for (const Case& c : cases) {
        const char* name = inputGetBindingName(c.code);
        ASSERT_NE(name, nullptr) << c.code;
        EXPECT_STREQ(name, c.name);
        const char* description = inputGetBindingDescription(c.code);
        ASSERT_NE(description, nullptr) << c.code;
        EXPECT_STREQ(description, c.description);
    }
    // Mouse 14 follows the last wheel control at 13, joystick 160 follows the last slider at 159,
    // keyboard 0 and 300 have no key, and 3 is no device. Both functions answer null for them, so
    // a caller has to check before using the text.
    for (BindingCode bad : {bindingCodeMake(0, 14), bindingCodeMake(1, 0x00), bindingCodeMake(1, 300),
                            bindingCodeMake(2, 160), bindingCodeMake(3, 0)}) {
        EXPECT_EQ(inputGetBindingName(bad), nullptr) << bad;
        EXPECT_EQ(inputGetBindingDescription(bad), nullptr) << bad;
    }
    // One buffer per function and device: the next call overwrites it.
    const char* first = inputGetBindingName(bindingCodeMake(2, 0));
    const char* second = inputGetBindingName(bindingCodeMake(2, 1));
    // The text made for button 0 now reads as button 1's, so a caller that keeps a name past the
    // next call has to copy it.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Joy B2");
}

// The used flag and the code sit in parallel arrays under the same indices. Where the flag is 0
// only the flag is checked, not the code beside it.
TEST_F(InputDevices, CreationCopiesPlayerOneBindingsIntoTheOptions)
{
    createDevices();
    EXPECT_EQ(optionsRecord.bindingUsed[1][0], 1);
    EXPECT_EQ(optionsRecord.bindingCodes[1][0], bindingCodeMake(1, DIK_LEFT));
    EXPECT_EQ(optionsRecord.bindingUsed[8][1], 0);
    EXPECT_EQ(optionsRecord.bindingUsed[100][0], 0);
    EXPECT_EQ(joystickDevice.device, nullptr);  // no controller attached: still a success
}

}  // namespace

namespace {

// A device that reports its input lost for ever, and counts what it is asked.
struct LostDevice final : IDirectInputDevice8A {
    // Poll and GetDeviceState both count as reads, so the total does not depend on which of them a
    // device calls first.
    int acquires = 0, reads = 0;
    // The count is constant because the object lives on the test's stack: no Release may destroy
    // it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA*) override { return DI_OK; }
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA, LPVOID, DWORD) override { return DI_OK; }
    HRESULT GetProperty(const DIPROPERTYID&, DIPROPHEADER*) override { return DIERR_UNSUPPORTED; }
    HRESULT SetProperty(const DIPROPERTYID&, const DIPROPHEADER*) override { return DI_OK; }
    HRESULT SetDataFormat(const DIDATAFORMAT*) override { return DI_OK; }
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return DI_OK; }
    // Acquisition fails too, so a poll that retried until the device came back would never end.
    HRESULT Acquire() override
    {
        ++acquires;
        return DIERR_INPUTLOST;
    }
    HRESULT Unacquire() override { return DI_OK; }
    HRESULT Poll() override
    {
        ++reads;
        return DIERR_INPUTLOST;
    }
    HRESULT GetDeviceState(DWORD, LPVOID) override
    {
        ++reads;
        return DIERR_INPUTLOST;
    }
    HRESULT CreateEffect(REFGUID, const DIEFFECT*, IDirectInputEffect**, LPUNKNOWN) override { return DIERR_UNSUPPORTED; }
    HRESULT SendForceFeedbackCommand(DWORD) override { return DIERR_UNSUPPORTED; }
};

// Puts the same failing device under the keyboard, the mouse and the joystick in turn and polls
// each twice.
TEST_F(InputDevices, DeviceLostForEverCostsOneAcquisitionPerPoll)
{
    createDevices();
    LostDevice lost;
    struct Case {
        InputDevice* device;
        // A plain function pointer is enough, as the lambdas capture nothing and reach the devices
        // as globals.
        void (*poll)();
    } cases[] = {
        {&keyboardDevice, [] { keyboardDevice.Poll(); }},
        {&mouseDevice, [] { mouseDevice.Poll(); }},
        {&joystickDevice, [] { joystickDevice.Poll(); }},
    };
    for (const Case& c : cases) {
        // Kept and put back after the case so that TearDown releases the real device and not the
        // stack object. For the joystick it is null, since no controller is attached.
        IDirectInputDevice8A* own = c.device->device;
        c.device->device = &lost;
        // The poll is to meet a device that counts as acquired and then fails its read. This is
        // set by hand because the joystick was never opened here.
        c.device->acquired = 1;
        c.device->system = &directInputSystem;
        lost.acquires = lost.reads = 0;
        c.poll();
        c.poll();
        // Two polls give two reads and two acquisitions. Reading again after the failed
        // acquisition would make it four reads.
        EXPECT_EQ(lost.reads, 2);
        EXPECT_EQ(lost.acquires, 2);
        c.device->device = own;
    }
}

}  // namespace
