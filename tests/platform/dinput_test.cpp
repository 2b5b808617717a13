/*
 * Drives the DirectInput 8 layer over SDL and checks what its devices report. Tests open devices
 * through the fixture, push SDL events or set a virtual controller's inputs, and then read the
 * state back with GetDeviceState. ForceFeedback adds an exclusively acquired wheel whose haptic
 * calls go to a recorder, so that effects can be compared as SDL would get them. The window focus,
 * the state time and the haptic opener are settings shared by the whole process, so a test or
 * TearDown puts them back.
 */
#include "platform/dinput/dinput.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/keystate.h"
#include "support/recording_haptic.h"
#include "support/recording_rumble.h"

namespace {

// Owns the interface, the objects opened from it and at most one virtual controller, and lets them
// go in a fixed order.
class DirectInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                     reinterpret_cast<LPVOID*>(&di), nullptr),
                  DI_OK);
    }
    // Effects and devices are released first, then the virtual joystick is closed and detached,
    // and the interface goes last because the others were made from it.
    void TearDown() override
    {
        dinputSetHapticOpener(nullptr);
        dinputSetWindowFocus(TRUE);
        for (IUnknown* object : held)
            object->Release();
        // A test that unplugs the controller itself sets the index back to -1, which keeps it from
        // being detached twice.
        if (virtualIndex >= 0) {
            if (virtualJoystick)
                SDL_JoystickClose(virtualJoystick);
            SDL_JoystickDetachVirtual(virtualIndex);
        }
        di->Release();
        // Cleared after the releases, so that whatever they record does not reach the next test.
        // Pointers into the logs end here.
        hapticLogs().clear();
    }

    // Takes a device through the usual order: create, data format, cooperative level, acquire. The
    // format has to come before Acquire. The result belongs to held, so callers must not release
    // it; it is null if creation failed, which callers check.
    IDirectInputDevice8A* open(REFGUID guid, const DIDATAFORMAT& format, DWORD cooperation)
    {
        IDirectInputDevice8A* device = nullptr;
        EXPECT_EQ(di->CreateDevice(guid, &device, nullptr), DI_OK);
        if (!device)
            return nullptr;
        held.push_back(device);
        EXPECT_EQ(device->SetDataFormat(&format), DI_OK);
        EXPECT_EQ(device->SetCooperativeLevel(nullptr, cooperation), DI_OK);
        EXPECT_EQ(device->Acquire(), DI_OK);
        return device;
    }

    // A virtual controller: 8 axes, 16 buttons, 2 hats; with motors, its
    // rumble goes to rumbleCalls().
    GUID attachController(SDL_JoystickType type = SDL_JOYSTICK_TYPE_WHEEL, bool motors = false)
    {
        virtualIndex = attachVirtualController(type, motors);
        EXPECT_GE(virtualIndex, 0) << SDL_GetError();
        // Opened here as well, because the tests set axes, hats and buttons through this handle.
        virtualJoystick = SDL_JoystickOpen(virtualIndex);
        EXPECT_NE(virtualJoystick, nullptr);
        GUID found{};
        di->EnumDevices(
            DI8DEVCLASS_GAMECTRL,
            [](const DIDEVICEINSTANCEA* instance, LPVOID ref) {
                *static_cast<GUID*>(ref) = instance->guidInstance;
                // Stops at the first controller listed, whose instance GUID is the one returned.
                // With none listed, the GUID stays all zero.
                return DIENUM_STOP;
            },
            &found, DIEDFL_ATTACHEDONLY);
        return found;
    }

    // mod stands for the modifier and lock state at the time of the event; the lock toggle test
    // depends on it.
    static void pushKey(SDL_Scancode code, bool down, Uint16 mod = 0)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }

    IDirectInput8A* di = nullptr;
    // Released from front to back, so an effect has to stand before its device.
    std::vector<IUnknown*> held;
    // -1 while no virtual controller is attached.
    int virtualIndex = -1;
    SDL_Joystick* virtualJoystick = nullptr;
};

// Each refusal has its own code: a version older than 8, a GUID that names an effect and no
// interface, and an effect GUID asked for as a device. The output stays null.
TEST_F(DirectInput, CreationChecksVersionAndInterface)
{
    LPVOID out = nullptr;
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr), DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, GUID_Sine, &out, nullptr), DIERR_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    IDirectInputDevice8A* device = nullptr;
    EXPECT_EQ(di->CreateDevice(GUID_Spring, &device, nullptr), DIERR_DEVICENOTREG);
}

TEST_F(DirectInput, KeyboardReadsKeysByScanCode)
{
    IDirectInputDevice8A* keyboard = open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(keyboard, nullptr);
    // scan is the byte's index in the state. Extended keys have 0x80 added to their code: Right is
    // 0x4D + 0x80 = 0xCD and keypad Enter 0x1C + 0x80 = 0x9C, while keypad 8 stays at 0x48.
    struct Case {
        SDL_Scancode sdl;
        int scan;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_A, 0x1E},     {SDL_SCANCODE_Y, 0x15},
        {SDL_SCANCODE_RIGHT, 0xCD},  {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D},
        {SDL_SCANCODE_KP_8, 0x48},   {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_RSHIFT, 0x36},
    };
    BYTE keys[256];
    for (const Case& c : cases) {
        pushKey(c.sdl, true);
        ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
        // Goes through all 256 bytes, so a key that sets a second byte or another key's byte is
        // caught.
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(keys[i], i == c.scan ? 0x80 : 0) << "scan " << c.scan << " byte " << i;
        pushKey(c.sdl, false);
        ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
        EXPECT_EQ(keys[c.scan], 0);
    }
    // The buffer size must match the data format's 256 bytes; 100 is refused.
    EXPECT_EQ(keyboard->GetDeviceState(100, keys), DIERR_INVALIDPARAM);
}

TEST_F(DirectInput, KeyTappedBetweenTwoReadsReadsDownOnce)
{
    IDirectInputDevice8A* keyboard = open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(keyboard, nullptr);
    BYTE keys[256];
    // A first read with nothing pressed, so the press below is the first change the device sees.
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    // Down and up within one frame: the next read still sees the press.
    pushKey(SDL_SCANCODE_RETURN, true);
    pushKey(SDL_SCANCODE_RETURN, false);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_RETURN], 0x80);
    EXPECT_EQ(keys[DIK_SPACE], 0);
    // The release that waited behind the press shows now, without another event.
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_RETURN], 0);
    // A key held across reads stays down; its release shows at once.
    pushKey(SDL_SCANCODE_SPACE, true);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_SPACE], 0x80);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_SPACE], 0x80);
    pushKey(SDL_SCANCODE_SPACE, false);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_SPACE], 0);
}

// Taps that come faster than the reads: each reads as a press of its own
// (a key that read up, then down), one read later when it had to wait.
TEST_F(DirectInput, EveryTapBetweenReadsReadsAsAPressOfItsOwn)
{
    IDirectInputDevice8A* keyboard = open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(keyboard, nullptr);
    // One read of the state, with the transitions pushed just before it and the value expected.
    struct Step {
        std::vector<bool> pushes;  // the key's transitions before this read
        BYTE reads;
    };
    // A read takes at most one transition of a key and leaves the rest waiting. Down, up, down, up
    // pushed at once therefore come out over four reads as 0x80, 0, 0x80, 0.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"two taps within one read", {{{true, false, true, false}, 0x80}, {{}, 0}, {{}, 0x80}, {{}, 0}}},
        {"a tap in each of two reads", {{{true, false}, 0x80}, {{true, false}, 0}, {{}, 0x80}, {{}, 0}}},
        {"a held key let go and pressed again", {{{true}, 0x80}, {{false, true}, 0}, {{}, 0x80}, {{false}, 0}}},
        {"a tap, then a press held", {{{true, false, true}, 0x80}, {{}, 0}, {{}, 0x80}, {{}, 0x80}}},
    };
    BYTE keys[256];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shows that no transition of the previous case is still waiting.
        ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
        ASSERT_EQ(keys[DIK_DOWN], 0);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            for (bool down : c.steps[i].pushes)
                pushKey(SDL_SCANCODE_DOWN, down);
            ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
            EXPECT_EQ(keys[DIK_DOWN], c.steps[i].reads) << "read " << i;
        }
        // Lets go of the key for the case that ends with it held; the read after it takes the
        // release in before the next case.
        pushKey(SDL_SCANCODE_DOWN, false);
        ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    }
}

// Keys pushed with their times and read for a time: each read sees the
// transitions up to its time, once, and leaves the later ones for the read
// whose time they fall in, however early they were pushed.
TEST_F(DirectInput, ReadsForATimeTakeTheKeysThatCameByThen)
{
    IDirectInputDevice8A* keyboard = open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(keyboard, nullptr);
    LARGE_INTEGER now;
    ASSERT_TRUE(QueryPerformanceCounter(&now));
    // Times are performance counter ticks. The base lies well ahead, so the transitions are still
    // in the future when they are pushed.
    const LONGLONG t = now.QuadPart + 1000000;  // still to come
    ASSERT_TRUE(dinputPushKeyAt("Up", true, t + 10));
    ASSERT_TRUE(dinputPushKeyAt("Up", false, t + 15));  // a tap within one read's time
    ASSERT_TRUE(dinputPushKeyAt("Down", true, t + 25));
    ASSERT_TRUE(dinputPushKeyAt("Down", false, t + 60));
    // Pushed after a later one: read by its own time all the same.
    ASSERT_TRUE(dinputPushKeyAt("Left", true, t + 40));
    ASSERT_TRUE(dinputPushKeyAt("Left", false, t + 70));
    // An unknown key name is refused and nothing is queued for it.
    ASSERT_FALSE(dinputPushKeyAt("No Such Key", true, t));
    // The time a read is made for and the three bytes expected then. Up goes down at t + 10 and up
    // at t + 15: the read at t + 20 shows the press and the one at t + 30 the release. Down is
    // held from t + 25 to t + 60, so it still reads down at t + 59.
    struct Read {
        LONGLONG at;
        BYTE up, down, left;
    } const reads[] = {
        {t, 0, 0, 0},            // before any of them
        {t + 20, 0x80, 0, 0},    // the tap reads down once
        {t + 30, 0, 0x80, 0},
        {t + 50, 0, 0x80, 0x80},
        {t + 59, 0, 0x80, 0x80},  // held
        {t + 60, 0, 0, 0x80},     // up at its time
        {t + 70, 0, 0, 0},
        {0, 0, 0, 0},             // now: nothing left
    };
    BYTE keys[256];
    for (const Read& r : reads) {
        // Sets the time for the GetDeviceState that follows; 0 means the present.
        dinputSetStateTime(r.at);
        ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
        EXPECT_EQ(keys[DIK_UP], r.up) << r.at - t;
        EXPECT_EQ(keys[DIK_DOWN], r.down) << r.at - t;
        EXPECT_EQ(keys[DIK_LEFT], r.left) << r.at - t;
    }
    // Back to the present, as the time is not tied to this device and later tests read for now.
    dinputSetStateTime(0);
}

TEST_F(DirectInput, KeyNamesByScanCode)
{
    IDirectInputDevice8A* keyboard = open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(keyboard, nullptr);
    // Asks for the name by offset. In the keyboard format a key's offset is its scan code, so the
    // code goes straight into dwObj.
    auto name = [&](DWORD scan, HRESULT* result) {
        DIPROPSTRING text{};
        text.diph = {sizeof(DIPROPSTRING), sizeof(DIPROPHEADER), scan, DIPH_BYOFFSET};
        *result = keyboard->GetProperty(DIPROP_KEYNAME, &text.diph);
        std::string out;
        // Narrows the wide characters one by one, which is enough for the plain ASCII names
        // expected here.
        for (int i = 0; text.wsz[i]; ++i)
            out += static_cast<char>(text.wsz[i]);
        return out;
    };
    HRESULT hr;
    EXPECT_EQ(name(DIK_Y, &hr), "Y");
    EXPECT_EQ(hr, DI_OK);
    EXPECT_EQ(name(DIK_LEFT, &hr), "Left");
    EXPECT_EQ(name(DIK_NUMPADENTER, &hr), "Num Enter");
    // Neither code names a key: 0x00 is unused and 0x1234 lies beyond the 256 bytes of the format.
    name(0x00, &hr);
    EXPECT_EQ(hr, DIERR_OBJECTNOTFOUND);
    name(0x1234, &hr);
    EXPECT_EQ(hr, DIERR_OBJECTNOTFOUND);
}

// The low bit of GetKeyState is the toggle. It follows the modifiers carried by the latest key
// event and not the presses of the lock keys themselves.
TEST_F(DirectInput, LockTogglesFollowTheKeyEvents)
{
    pushKey(SDL_SCANCODE_CAPSLOCK, true, KMOD_CAPS | KMOD_SCROLL);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    EXPECT_EQ(GetKeyState(VK_SCROLL) & 1, 1);
    EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 0);
    pushKey(SDL_SCANCODE_CAPSLOCK, false, KMOD_CAPS);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    // An ordinary key without KMOD_CAPS turns Caps Lock off and Num Lock on, though neither lock
    // key was pressed.
    pushKey(SDL_SCANCODE_A, true, KMOD_NUM);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
    EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);
    // An event without modifiers, so the locks read off again once it is taken in.
    pushKey(SDL_SCANCODE_A, false, 0);
}

TEST_F(DirectInput, MouseReportsMovementSinceTheLastRead)
{
    IDirectInputDevice8A* mouse = open(GUID_SysMouse, c_dfDIMouse2, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(mouse, nullptr);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 5;
    e.motion.yrel = -3;
    // The same motion goes in twice, and the read adds them up: 5 + 5 = 10 across and -3 - 3 = -6
    // down.
    SDL_PushEvent(&e);
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -2;
    SDL_PushEvent(&e);
    // SDL numbers the middle button before the right one, while DirectInput keeps left, right,
    // middle at 0, 1, 2. The middle press must therefore land at index 2 and leave index 1 alone.
    for (Uint8 button : {SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE}) {
        e = {};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = button;
        SDL_PushEvent(&e);
    }
    DIMOUSESTATE2 state;
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 10);
    EXPECT_EQ(state.lY, -6);
    // A wheel notch counts 120, so -2 notches read as -240.
    EXPECT_EQ(state.lZ, -240);
    EXPECT_EQ(state.rgbButtons[0], 0x80);
    EXPECT_EQ(state.rgbButtons[1], 0);
    EXPECT_EQ(state.rgbButtons[2], 0x80);
    // Movement and wheel are relative and start from 0 after a read; buttons are a state and stay.
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lY, 0);
    EXPECT_EQ(state.lZ, 0);
    EXPECT_EQ(state.rgbButtons[0], 0x80);  // still held
}

// Clicks quicker than the reads: each reads as a press of its own.
TEST_F(DirectInput, EveryClickBetweenReadsReadsAsAPressOfItsOwn)
{
    IDirectInputDevice8A* mouse = open(GUID_SysMouse, c_dfDIMouse2, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(mouse, nullptr);
    auto push = [](bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        SDL_PushEvent(&e);
    };
    struct Step {
        std::vector<bool> pushes;  // the left button's transitions before this read
        BYTE reads;
    };
    // The same rule as for keys, one transition per read. In the third case the button is held
    // over two reads, then the release and the new press come together: that read shows 0 and the
    // next one 0x80.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a click within one read", {{{true, false}, 0x80}, {{}, 0}}},
        {"two clicks within one read", {{{true, false, true, false}, 0x80}, {{}, 0}, {{}, 0x80}, {{}, 0}}},
        {"a held button let go and pressed again", {{{true}, 0x80}, {{}, 0x80}, {{false, true}, 0}, {{}, 0x80}}},
    };
    DIMOUSESTATE2 state;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
        ASSERT_EQ(state.rgbButtons[0], 0);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            for (bool down : c.steps[i].pushes)
                push(down);
            ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
            EXPECT_EQ(state.rgbButtons[0], c.steps[i].reads) << "read " << i;
        }
        // The third case ends with the button down, and the next run must start with it up.
        push(false);
        ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    }
}

// The same loss of focus takes the foreground keyboard away and leaves the background mouse
// readable.
TEST_F(DirectInput, ForegroundDevicesFollowTheWindowFocus)
{
    IDirectInputDevice8A* keyboard = open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    IDirectInputDevice8A* mouse = open(GUID_SysMouse, c_dfDIMouse2, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    ASSERT_TRUE(keyboard && mouse);
    pushKey(SDL_SCANCODE_W, true);
    dinputSetWindowFocus(FALSE);

    BYTE keys[256];
    // The loss is reported once as DIERR_INPUTLOST; after that the device is simply not acquired.
    // Callers use the difference to know when to acquire again.
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DIERR_INPUTLOST);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DIERR_NOTACQUIRED);
    // A foreground device cannot be acquired while the window lacks the focus.
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);
    DIMOUSESTATE2 state;
    EXPECT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);  // background

    dinputSetWindowFocus(TRUE);
    EXPECT_EQ(keyboard->Acquire(), DI_OK);
    // S_FALSE says the device was already acquired, which is not an error.
    EXPECT_EQ(keyboard->Acquire(), S_FALSE);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    // No key-up event was ever pushed for W: the loss of focus itself has cleared it.
    EXPECT_EQ(keys[DIK_W], 0);  // released while away
}

TEST_F(DirectInput, ControllerAxesHatsAndButtons)
{
    GUID guid = attachController();
    IDirectInputDevice8A* pad = open(guid, c_dfDIJoystick2, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(pad, nullptr);
    DIDEVICEINSTANCEA info{};
    info.dwSize = sizeof(info);
    ASSERT_EQ(pad->GetDeviceInfo(&info), DI_OK);
    // The low byte of dwDevType is the device type; a virtual wheel is a driving device.
    EXPECT_EQ(info.dwDevType & 0xFF, DI8DEVTYPE_DRIVING);

    struct Counts {
        // Filled by the enumeration callback through its reference pointer.
        int axes = 0, hats = 0, buttons = 0;
        std::vector<DWORD> axisIds;
    } counts;
    pad->EnumObjects(
        [](const DIDEVICEOBJECTINSTANCEA* object, LPVOID ref) {
            auto* c = static_cast<Counts*>(ref);
            if (object->dwType & DIDFT_AXIS) {
                ++c->axes;
                // The whole dwType is kept, type and instance bits together, because DIPH_BYID
                // takes it as the object's id.
                c->axisIds.push_back(object->dwType);
            } else if (object->dwType & DIDFT_POV) {
                ++c->hats;
            } else {
                ++c->buttons;
            }
            return DIENUM_CONTINUE;
        },
        &counts, DIDFT_ALL);
    EXPECT_EQ(counts.axes, 8);
    EXPECT_EQ(counts.hats, 2);
    EXPECT_EQ(counts.buttons, 16);
    // Axis 0 (X) on -10000..10000, the others on -127..127.
    for (DWORD id : counts.axisIds) {
        // The range is set axis by axis, so two ranges can be compared on the same raw value.
        DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), id, DIPH_BYID}, -127, 127};
        if (DIDFT_GETINSTANCE(id) == 0)
            range.lMin = -10000, range.lMax = 10000;
        EXPECT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    }

    // Raw values scale to the nearest whole number. -10325 gives -10325 * 127 / 32768 = -40.02, so
    // -40, and -10325 * 10000 / 32768 = -3150.9, so -3151. Both ends must hit the range limits
    // exactly.
    struct AxisCase {
        Sint16 raw;
        LONG small, large;
    } axisCases[] = {
        {-32768, -127, -10000}, {32767, 127, 10000}, {0, 0, 0}, {-5160, -20, -1575}, {-10325, -40, -3151},
    };
    for (const AxisCase& c : axisCases) {
        SDL_JoystickSetVirtualAxis(virtualJoystick, 0, c.raw);
        SDL_JoystickSetVirtualAxis(virtualJoystick, 1, c.raw);
        // The eighth axis is the second slider, rglSlider[1], the last axis place in the format.
        SDL_JoystickSetVirtualAxis(virtualJoystick, 7, c.raw);
        ASSERT_EQ(pad->Poll(), DI_OK);
        DIJOYSTATE2 state;
        ASSERT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
        EXPECT_EQ(state.lX, c.large) << c.raw;
        EXPECT_EQ(state.lY, c.small) << c.raw;
        EXPECT_EQ(state.rglSlider[1], c.small) << c.raw;
    }

    // Hats read in hundredths of a degree clockwise from up, so up-right is 45 * 100 = 4500 and
    // up-left 31500. Centred is all bits set, since 0 already means up.
    struct HatCase {
        Uint8 hat;
        DWORD pov;
    } hatCases[] = {
        {SDL_HAT_CENTERED, 0xFFFFFFFFu}, {SDL_HAT_UP, 0},          {SDL_HAT_RIGHTUP, 4500},
        {SDL_HAT_DOWN, 18000},           {SDL_HAT_LEFTUP, 31500},
    };
    for (const HatCase& c : hatCases) {
        // Turns the second hat while the first stays centred, so a mix-up of the two would show.
        SDL_JoystickSetVirtualHat(virtualJoystick, 1, c.hat);
        SDL_JoystickSetVirtualButton(virtualJoystick, 3, SDL_PRESSED);
        ASSERT_EQ(pad->Poll(), DI_OK);
        DIJOYSTATE2 state;
        ASSERT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
        EXPECT_EQ(state.rgdwPOV[1], c.pov);
        EXPECT_EQ(state.rgdwPOV[0], 0xFFFFFFFFu);
        EXPECT_EQ(state.rgdwPOV[2], 0xFFFFFFFFu);  // the controller has two hats
        EXPECT_EQ(state.rgbButtons[3], 0x80);
        EXPECT_EQ(state.rgbButtons[2], 0);
    }
}

TEST_F(DirectInput, UnpluggedControllerReportsInputLost)
{
    GUID guid = attachController(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    IDirectInputDevice8A* pad = open(guid, c_dfDIJoystick2, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(pad, nullptr);
    // Closed before it is detached, and both members are reset so that TearDown leaves them alone.
    SDL_JoystickClose(virtualJoystick);
    virtualJoystick = nullptr;
    SDL_JoystickDetachVirtual(virtualIndex);
    virtualIndex = -1;
    DIJOYSTATE2 state;
    // Poll does not report the loss; it shows at the state read, and then as DIERR_UNPLUGGED when
    // acquiring again.
    EXPECT_EQ(pad->Poll(), DI_OK);
    EXPECT_EQ(pad->GetDeviceState(sizeof(state), &state), DIERR_INPUTLOST);
    EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);
}

// A gamepad's motors: asked only of a controller that has them, while it is
// held exclusively, and stopped when it is let go.
TEST_F(DirectInput, AGamepadsMotorsRumbleWhileItIsAcquiredExclusively)
{
    // The record is shared between tests, and the counts below start from zero.
    rumbleCalls().clear();
    GUID guid = attachController(SDL_JOYSTICK_TYPE_GAMECONTROLLER, true);
    IDirectInputDevice8A* shared = open(guid, c_dfDIJoystick2, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(shared, nullptr);
    // Asking whether there are motors works without exclusive access; running them does not.
    EXPECT_TRUE(dinputControllerHasRumble(shared));
    EXPECT_EQ(dinputControllerRumble(shared, 1000, 2000, 300), DIERR_NOTEXCLUSIVEACQUIRED);
    EXPECT_TRUE(rumbleCalls().empty());
    // Let go before a second device object takes the same controller exclusively.
    shared->Unacquire();

    IDirectInputDevice8A* pad = open(guid, c_dfDIJoystick2, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(dinputControllerRumble(pad, 40000, 1000, 300), DI_OK);
    ASSERT_EQ(rumbleCalls().size(), 1u);
    EXPECT_EQ(rumbleCalls()[0].large, 40000);
    EXPECT_EQ(rumbleCalls()[0].small, 1000);
    EXPECT_EQ(pad->Unacquire(), DI_OK);
    // The second call comes from Unacquire itself and sets both motors to 0; without it they would
    // run out their time.
    ASSERT_EQ(rumbleCalls().size(), 2u) << "letting go stops the motors";
    EXPECT_EQ(rumbleCalls()[1].large, 0);
    EXPECT_EQ(rumbleCalls()[1].small, 0);
    EXPECT_EQ(dinputControllerRumble(pad, 40000, 1000, 300), DIERR_NOTACQUIRED);
    EXPECT_EQ(rumbleCalls().size(), 2u);

    IDirectInputDevice8A* keyboard = open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    EXPECT_FALSE(dinputControllerHasRumble(keyboard));
    // A device that is no controller is unsupported, and a null device is reported as a bad
    // pointer.
    EXPECT_EQ(dinputControllerRumble(keyboard, 1, 1, 1), DIERR_UNSUPPORTED);
    EXPECT_EQ(dinputControllerRumble(nullptr, 1, 1, 1), E_POINTER);
}

// Acquired exclusively, so the refusal can come from the missing motors alone.
TEST_F(DirectInput, AControllerWithoutMotorsDoesNotRumble)
{
    GUID guid = attachController(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    IDirectInputDevice8A* pad = open(guid, c_dfDIJoystick2, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(pad, nullptr);
    EXPECT_FALSE(dinputControllerHasRumble(pad));
    EXPECT_EQ(dinputControllerRumble(pad, 1000, 1000, 300), DIERR_UNSUPPORTED);
}

// Force feedback through the recording device.
class ForceFeedback : public DirectInput {
protected:
    void SetUp() override
    {
        DirectInput::SetUp();
        // Installed before the wheel is opened, so that the device finds the recorder and not real
        // hardware.
        dinputSetHapticOpener(openRecordingHaptic);
        GUID guid = attachController();
        wheel = open(guid, c_dfDIJoystick2, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
        ASSERT_NE(wheel, nullptr);
        // The recorder keeps its logs by joystick instance id, the same id the wheel is opened
        // under.
        log = &hapticLog(SDL_JoystickInstanceID(virtualJoystick));
    }

    // Creates an effect on the wheel. held owns the result, and null means creation failed.
    IDirectInputEffect* create(REFGUID guid, DIEFFECT* effect)
    {
        IDirectInputEffect* out = nullptr;
        EXPECT_EQ(wheel->CreateEffect(guid, effect, &out, nullptr), DI_OK);
        if (out)
            held.insert(held.begin(), out);  // effects go before their device
        return out;
    }

    // Describes an endless effect at full gain on the X axis. The result points at the members
    // axis and dir and at the caller's params, so params must outlive it and a later call changes
    // the direction of an earlier description. With one axis, only the sign of direction matters.
    DIEFFECT describe(void* params, DWORD size, LONG direction = 1)
    {
        axis = DIJOFS_X;
        dir = direction;
        DIEFFECT e{};
        e.dwSize = sizeof(e);
        e.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
        e.dwDuration = INFINITE;
        e.dwGain = DI_FFNOMINALMAX;
        e.dwTriggerButton = DIEB_NOTRIGGER;
        e.cAxes = 1;
        e.rgdwAxes = &axis;
        e.rglDirection = &dir;
        e.cbTypeSpecificParams = size;
        e.lpvTypeSpecificParams = params;
        return e;
    }

    IDirectInputDevice8A* wheel = nullptr;
    HapticLog* log = nullptr;
    // Backing store for the pointers in describe()'s result, together with dir; not set until the
    // first call.
    DWORD axis;
    LONG dir;
};

TEST_F(ForceFeedback, DevicePropertiesReachTheHapticDevice)
{
    // Switching auto-centring off reaches the haptic device as strength 0.
    DIPROPDWORD centre{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, DIPROPAUTOCENTER_OFF};
    EXPECT_EQ(wheel->SetProperty(DIPROP_AUTOCENTER, &centre.diph), DI_OK);
    ASSERT_NE(log->last("autocenter"), nullptr);
    EXPECT_EQ(log->last("autocenter")->value, 0);
    DIPROPDWORD gain{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 7500};
    EXPECT_EQ(wheel->SetProperty(DIPROP_FFGAIN, &gain.diph), DI_OK);
    // DirectInput counts gain to 10000 and SDL to 100, so 7500 becomes 75.
    EXPECT_EQ(log->last("gain")->value, 75);

    // Takes the ability away from the recorded device; the same request that passed above must now
    // be refused.
    log->supported &= ~SDL_HAPTIC_AUTOCENTER;
    EXPECT_EQ(wheel->SetProperty(DIPROP_AUTOCENTER, &centre.diph), DIERR_UNSUPPORTED);

    // The controller has 8 axes, but only as many as the haptic device drives are marked as
    // actuators, so the filter yields 2.
    log->axes = 2;
    int actuators = 0;
    wheel->EnumObjects(
        [](const DIDEVICEOBJECTINSTANCEA* object, LPVOID ref) {
            EXPECT_TRUE(object->dwFlags & DIDOI_FFACTUATOR);
            ++*static_cast<int*>(ref);
            return DIENUM_CONTINUE;
        },
        &actuators, DIDFT_AXIS | DIDFT_FFACTUATOR);
    EXPECT_EQ(actuators, 2);
}

TEST_F(ForceFeedback, ConditionEffectPlaysStopsAndUpdates)
{
    // In order: offset, positive and negative coefficient, positive and negative saturation, dead
    // band.
    DICONDITION spring{100, 250, 250, 5000, 5000, 0};
    DIEFFECT e = describe(&spring, sizeof(spring));
    // Created while not acquired, the effect is kept by the layer and sent to the device later.
    wheel->Unacquire();
    IDirectInputEffect* effect = create(GUID_Spring, &e);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(log->count("new"), 0);  // nothing goes down before the acquisition
    EXPECT_EQ(effect->Start(1, 0), DIERR_NOTACQUIRED);

    ASSERT_EQ(wheel->Acquire(), DI_OK);
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    ASSERT_EQ(log->count("new"), 1);
    const SDL_HapticCondition& sent = log->last("new")->effect.condition;
    EXPECT_EQ(sent.type, SDL_HAPTIC_SPRING);
    EXPECT_EQ(sent.length, SDL_HAPTIC_INFINITY);
    // Offset and coefficients go from 10000 to 32767 with the fraction dropped: 100 becomes 327
    // and 250 becomes 819. Saturation uses the full 65535, so 5000 becomes 32767.
    EXPECT_EQ(sent.center[0], 100 * 32767 / 10000);
    EXPECT_EQ(sent.right_coeff[0], 250 * 32767 / 10000);
    EXPECT_EQ(sent.right_sat[0], 5000 * 65535 / 10000);
    EXPECT_EQ(sent.direction.type, SDL_HAPTIC_STEERING_AXIS);
    DWORD status = 0;
    effect->GetEffectStatus(&status);
    EXPECT_EQ(status, DIEGES_PLAYING);

    // e still points at spring, so changing it here is enough. The flag limits the change to these
    // parameters, and the effect is updated in place: 8000 becomes 26213.
    spring.lPositiveCoefficient = 8000;
    ASSERT_EQ(effect->SetParameters(&e, DIEP_TYPESPECIFICPARAMS), DI_OK);
    EXPECT_EQ(log->count("update"), 1);
    EXPECT_EQ(log->last("update")->effect.condition.right_coeff[0], 8000 * 32767 / 10000);

    EXPECT_EQ(effect->Stop(), DI_OK);
    effect->GetEffectStatus(&status);
    EXPECT_EQ(status, 0u);
}

TEST_F(ForceFeedback, PeriodicEffectsAndTheSquareStandIn)
{
    // DirectInput times are microseconds and SDL's are milliseconds. The period 75000 becomes 75,
    // the duration 150000 becomes 150 and the fade 19999 becomes 19, cut and not rounded.
    DIPERIODIC wave{6000, 0, 0, 75000};
    DIENVELOPE envelope{sizeof(DIENVELOPE), 0, 0, 0, 19999};
    DIEFFECT e = describe(&wave, sizeof(wave));
    e.dwDuration = 150000;
    e.lpEnvelope = &envelope;
    // removed lists the waveforms the device lacks. A square wave is sent as a sine, or as a
    // triangle where there is no sine.
    struct Case {
        const GUID* guid;
        unsigned int removed;
        Uint16 expected;
    } cases[] = {
        {&GUID_Sine, 0, SDL_HAPTIC_SINE},
        {&GUID_SawtoothDown, 0, SDL_HAPTIC_SAWTOOTHDOWN},
        {&GUID_Square, 0, SDL_HAPTIC_SINE},
        {&GUID_Square, SDL_HAPTIC_SINE, SDL_HAPTIC_TRIANGLE},
    };
    unsigned int all = log->supported;
    for (const Case& c : cases) {
        // Taken from the full set each time, so one case's missing waveform does not carry over.
        log->supported = all & ~c.removed;
        IDirectInputEffect* effect = create(*c.guid, &e);
        ASSERT_NE(effect, nullptr);
        // The wheel is acquired, so the effect goes down at creation, without a Start.
        const SDL_HapticPeriodic& sent = log->last("new")->effect.periodic;
        EXPECT_EQ(sent.type, c.expected);
        EXPECT_EQ(sent.length, 150u);
        EXPECT_EQ(sent.period, 75);
        EXPECT_EQ(sent.fade_length, 19);
        EXPECT_EQ(sent.magnitude, 6000 * 32767 / 10000);
    }
    // With no waveform left to stand in for the square, creation fails and the output stays null.
    log->supported = all & ~(SDL_HAPTIC_SINE | SDL_HAPTIC_TRIANGLE | SDL_HAPTIC_SAWTOOTHUP | SDL_HAPTIC_SAWTOOTHDOWN);
    IDirectInputEffect* none = nullptr;
    EXPECT_EQ(wheel->CreateEffect(GUID_Square, &e, &none, nullptr), DIERR_UNSUPPORTED);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ForceFeedback, ConstantForceSignFollowsItsDirection)
{
    DICONSTANTFORCE force{-2000};
    for (LONG direction : {1, -1}) {
        DIEFFECT e = describe(&force, sizeof(force), direction);
        // Half gain is worked into the level: -2000 becomes -1000, which scales to -3276.
        // Direction -1 turns the sign and gives 3276.
        e.dwGain = 5000;
        ASSERT_NE(create(GUID_ConstantForce, &e), nullptr);
        EXPECT_EQ(log->last("new")->effect.constant.level, direction * -1000 * 32767 / 10000);
    }
    // Four bytes too many: the parameter size has to match the effect's structure.
    DIEFFECT bad = describe(&force, sizeof(force) + 4);
    IDirectInputEffect* out = nullptr;
    EXPECT_EQ(wheel->CreateEffect(GUID_ConstantForce, &bad, &out, nullptr), DIERR_INVALIDPARAM);
}

TEST_F(ForceFeedback, LosingTheFocusStopsTheEffects)
{
    DICONDITION damper{0, 1000, 1000, 10000, 10000, 0};
    DIEFFECT e = describe(&damper, sizeof(damper));
    IDirectInputEffect* effect = create(GUID_Damper, &e);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    // Losing the focus stops the effects and also ends the wheel's acquisition, which is why the
    // command below is refused.
    dinputSetWindowFocus(FALSE);
    EXPECT_EQ(log->count("stopall"), 1);
    // Starts at 1, so a status call that wrote nothing would not pass for a stopped effect.
    DWORD status = 1;
    effect->GetEffectStatus(&status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(wheel->SendForceFeedbackCommand(DISFFC_SETACTUATORSON), DIERR_NOTACQUIRED);
    dinputSetWindowFocus(TRUE);
    ASSERT_EQ(wheel->Acquire(), DI_OK);
    // Once the wheel is acquired again, switching the actuators on reaches the device as an
    // unpause.
    EXPECT_EQ(wheel->SendForceFeedbackCommand(DISFFC_SETACTUATORSON), DI_OK);
    EXPECT_EQ(log->count("unpause"), 1);
}

}  // namespace
