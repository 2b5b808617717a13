/*
 * Turns raw DirectInput reads of the keyboard, mouse and first usable game controller into
 * ControlState records, then runs player 1's action map over them. inputCreateDevices sets up the
 * maps and devices, and after that one polling routine refreshes the records, suppresses repeats
 * of held-over controls and evaluates the map. Outside step polling, inputPoll does this once per
 * frame. With step polling on, the order within a frame matters: inputPoll clears the old edges,
 * each inputStepPoll samples and gathers new ones, and inputStepsDone writes the gathered edges
 * back for the frame's readers. The rest turns control indices into display names built from the
 * message table.
 */
#include "kit/input/input_devices.h"

#include <cstdio>
#include <cstring>

#include "kit/input/action_map.h"
#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "kit/loop/window.h"
#include "kit/input/input_bindings.h"
#include "kit/input/pads.h"
#include "kit/settings/options_record.h"
#include "kit/draw2d/message_table.h"
#include "platform/win32/keystate.h"

DirectInputSystem directInputSystem;
KeyboardDevice keyboardDevice;
MouseDevice mouseDevice;
JoystickDevice joystickDevice;

// --- DirectInputSystem ---

DirectInputSystem::DirectInputSystem()
    : directInput(nullptr), lastResult(0), exclusive(0), foreground(1), immediate(1), noWindowsKey(0)
{
    // Reads the four flags set in the initializer list, so it has to run after them. With these
    // defaults the result is nonexclusive and foreground, without the Windows key flag.
    cooperativeFlags = CooperativeLevel();
    repeatDelay = clockSecondsToTicks(0.25);
    repeatInterval = clockSecondsToTicks(0.05);
}

DWORD DirectInputSystem::CooperativeLevel() const
{
    DWORD flags = (exclusive ? DISCL_EXCLUSIVE : DISCL_NONEXCLUSIVE) | (foreground ? DISCL_FOREGROUND : DISCL_BACKGROUND);
    if (noWindowsKey && !exclusive && foreground)
        flags |= DISCL_NOWINKEY;
    return flags;
}

bool DirectInputSystem::Create(HINSTANCE instance)
{
    // The clock's frequency is known by now, which it may not be while the
    // static objects are built.
    repeatDelay = clockSecondsToTicks(0.25);
    repeatInterval = clockSecondsToTicks(0.05);
    // Recomputed here so that flags changed since construction reach the devices, which take
    // cooperativeFlags when they are created.
    cooperativeFlags = CooperativeLevel();
    LPVOID out = nullptr;
    lastResult = DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr);
    if (FAILED(lastResult))
        return false;
    directInput = static_cast<IDirectInput8A*>(out);
    return true;
}

void DirectInputSystem::Release()
{
    // Clearing the pointer makes a second call do nothing and makes later device creation return
    // false. The devices hold interfaces of their own, which inputDeviceRelease gives back.
    if (directInput) {
        directInput->Release();
        directInput = nullptr;
    }
}

// --- Devices ---

const char* InputDevice::BindingName(std::uint32_t)
{
    return nullptr;
}

const char* InputDevice::BindingDescription(std::uint32_t)
{
    return nullptr;
}

// The last step of each device's Create. A failed Acquire is recorded but does not fail the
// attachment, because a window in the background cannot get a foreground device yet; a later poll
// or window activation tries again. So acquired means "attached and to be polled", not that
// DirectInput granted the device.
bool InputDevice::Attach(DirectInputSystem* owner, HWND windowHandle)
{
    if (!owner || !owner->directInput || !device)
        return false;
    lastResult = device->Acquire();
    system = owner;
    window = windowHandle;
    bufferSize = 16;
    acquired = 1;
    return true;
}

HRESULT InputDevice::Acquire()
{
    if (!device)
        return DIERR_NOTINITIALIZED;
    lastResult = device->Acquire();
    return lastResult;
}

namespace {

// The null pointer is what the polls, Acquire and inputDeviceRelease test, so it must be cleared
// together with the release.
void releaseInterface(InputDevice* d)
{
    if (d->device) {
        d->device->Release();
        d->device = nullptr;
    }
}

// Creates a system device with its data format and cooperative level.
bool createSystemDevice(InputDevice* d, DirectInputSystem* system, HWND window, REFGUID guid,
                        const DIDATAFORMAT& format)
{
    if (!system || !system->directInput)
        return false;
    d->lastResult = system->directInput->CreateDevice(guid, &d->device, nullptr);
    if (FAILED(d->lastResult))
        return false;
    // The format and cooperative level have to be in place before Attach acquires the device, as
    // DirectInput refuses to change them on an acquired one. If either fails the interface is
    // released again, so the caller is left with a null device.
    d->lastResult = d->device->SetDataFormat(&format);
    if (SUCCEEDED(d->lastResult))
        d->lastResult = d->device->SetCooperativeLevel(window, system->cooperativeFlags);
    if (FAILED(d->lastResult)) {
        releaseInterface(d);
        return false;
    }
    return true;
}

// A read failed: one new acquisition for the next poll, and the records keep
// their state without this poll's edges, so nothing fires twice.
template <int N>
void readFailed(InputDevice* d, ControlState (&controls)[N])
{
    d->device->Acquire();
    d->lastResult = 0;
    d->lost = 1;
    // down, held and analog stay as they were. A key held throughout the failure therefore gives
    // no second press, and one let go meanwhile reports its release at the next good read.
    for (ControlState& c : controls) {
        c.pressed = 0;
        c.released = 0;
        c.repeated = 0;
        c.changed = 0;
    }
}

// While the race's steps poll, the edges of a frame's steps, gathered for the
// frame's readers.
bool stepPolling;

// The flags are ORed over a frame's steps and repeatCount is summed, so an edge seen in a single
// step survives to the end of the frame.
struct ControlEdges {
    std::int32_t pressed, released, repeated, changed, repeatCount;
};
struct ActionEdges {
    std::int32_t pressed, released, repeated, triggered, repeatCount, secondary;
};
// Holds actions of player 1 only, since that is the one map the poll evaluates.
struct FrameEdges {
    ControlEdges keyboard[keyboardControlCount];
    ControlEdges mouse[mouseControlCount];
    ControlEdges joystick[joystickControlCount];
    ActionEdges actions[actionMapSize];
    std::uint32_t padPressed[padCount], padReleased[padCount];
    std::uint32_t combinedPressed, combinedReleased;
};
FrameEdges frameEdges;

template <int N>
void clearControlEdges(ControlState (&controls)[N])
{
    // repeatCount is left alone: it means something only while repeated is set, and
    // controlUpdateDigital also leaves an old count standing between repeats.
    for (ControlState& c : controls)
        c.pressed = c.released = c.repeated = c.changed = 0;
}

template <int N>
void gatherControlEdges(const ControlState (&controls)[N], ControlEdges (&edges)[N])
{
    for (int i = 0; i < N; ++i) {
        const ControlState& c = controls[i];
        ControlEdges& e = edges[i];
        e.pressed |= c.pressed;
        e.released |= c.released;
        e.repeated |= c.repeated;
        e.changed |= c.changed;
        // The count of an earlier repeat stays in the record during polls without one. If step 1
        // repeats with a count of 5 and step 2 does not repeat, adding without this test would
        // give 10 instead of 5.
        if (c.repeated)
            e.repeatCount += c.repeatCount;
    }
}

template <int N>
void applyControlEdges(ControlState (&controls)[N], const ControlEdges (&edges)[N])
{
    for (int i = 0; i < N; ++i) {
        ControlState& c = controls[i];
        const ControlEdges& e = edges[i];
        c.pressed = e.pressed;
        c.released = e.released;
        c.repeated = e.repeated;
        c.changed = e.changed;
        if (e.repeated)
            c.repeatCount = e.repeatCount;
    }
}

// The edges of every record the frame's readers use, cleared.
void clearFrameEdges()
{
    clearControlEdges(keyboardDevice.controls);
    clearControlEdges(mouseDevice.controls);
    clearControlEdges(joystickDevice.controls);
    for (int a = 0; a < actionMapSize; ++a) {
        ActionState* state = playerActionMaps[0].GetAction(a);
        // The action's repeatCount is cleared too, unlike that of a control, because
        // gatherFrameEdges adds it without looking at repeated.
        state->pressed = state->released = state->repeated = state->triggered = state->repeatCount = 0;
        state->secondary = 0;
    }
    for (PadState& pad : padStates)
        pad.justPressed = pad.justReleased = 0;
    padCombinedPressed = padCombinedReleased = 0;
    // The next step's gather ORs and adds into this, so it has to start from zero or the last
    // frame's edges would be reported again.
    frameEdges = FrameEdges{};
}

void gatherFrameEdges()
{
    gatherControlEdges(keyboardDevice.controls, frameEdges.keyboard);
    gatherControlEdges(mouseDevice.controls, frameEdges.mouse);
    gatherControlEdges(joystickDevice.controls, frameEdges.joystick);
    for (int a = 0; a < actionMapSize; ++a) {
        const ActionState* state = playerActionMaps[0].GetAction(a);
        ActionEdges& e = frameEdges.actions[a];
        e.pressed |= state->pressed;
        e.released |= state->released;
        e.repeated |= state->repeated;
        e.triggered |= state->triggered;
        e.repeatCount += state->repeatCount;
        e.secondary += state->secondary;
    }
    for (int p = 0; p < padCount; ++p) {
        // These are bit masks, so ORing keeps each button that went down or up in some step of the
        // frame.
        frameEdges.padPressed[p] |= padStates[p].justPressed;
        frameEdges.padReleased[p] |= padStates[p].justReleased;
    }
    frameEdges.combinedPressed |= padCombinedPressed;
    frameEdges.combinedReleased |= padCombinedReleased;
}

void applyFrameEdges()
{
    // Only edges and repeat counts are overwritten; down, held and analog keep the last step's
    // values. A key tapped within one frame, down in step 1 and up in step 3, ends with pressed
    // and released both 1 and down 0.
    applyControlEdges(keyboardDevice.controls, frameEdges.keyboard);
    applyControlEdges(mouseDevice.controls, frameEdges.mouse);
    applyControlEdges(joystickDevice.controls, frameEdges.joystick);
    for (int a = 0; a < actionMapSize; ++a) {
        ActionState* state = playerActionMaps[0].GetAction(a);
        const ActionEdges& e = frameEdges.actions[a];
        state->pressed = e.pressed;
        state->released = e.released;
        state->repeated = e.repeated;
        state->triggered = e.triggered;
        state->repeatCount = e.repeatCount;
        state->secondary = e.secondary;
    }
    for (int p = 0; p < padCount; ++p) {
        padStates[p].justPressed = frameEdges.padPressed[p];
        padStates[p].justReleased = frameEdges.padReleased[p];
    }
    padCombinedPressed = frameEdges.combinedPressed;
    padCombinedReleased = frameEdges.combinedReleased;
}

// Controls held down when the game moved on to another state (a run ended
// under a held brake, the pause menu opened under a held steering key) do
// not repeat until they are let go: a key held for one screen does not drive
// the menus of the next.
bool keyboardHeldOver[keyboardControlCount];
bool mouseHeldOver[mouseControlCount];
bool joystickHeldOver[joystickControlCount];

template <int N>
void latchHeld(const ControlState (&controls)[N], bool (&over)[N])
{
    // Overwrites every flag, so a control that is up at this moment also loses a latch from an
    // earlier call.
    for (int i = 0; i < N; ++i)
        over[i] = controls[i].down != 0;
}

template <int N>
void holdOver(ControlState (&controls)[N], bool (&over)[N])
{
    for (int i = 0; i < N; ++i) {
        if (!over[i])
            continue;
        ControlState& c = controls[i];
        // Once the control is up the latch ends, and its next press repeats as usual.
        if (!c.down) {
            over[i] = false;
            continue;
        }
        // Only the repeat is taken away. down, held and pressed stay, so a held control still
        // counts as held.
        c.repeated = 0;
        c.repeatCount = 0;
        // controlUpdateDigital derived changed from the repeat just removed, so it has to be
        // derived again from the press alone.
        c.changed = c.pressed;
    }
}

// The repeat timing follows the clock's frequency, which virtual time
// changes after the devices were made.
void refreshRepeatTiming()
{
    static std::int64_t frequency;
    // The static starts at zero, so the first poll with a nonzero frequency sets the timing; later
    // polls pay only for the comparison.
    if (clockFrequency() == frequency)
        return;
    frequency = clockFrequency();
    directInputSystem.repeatDelay = clockSecondsToTicks(0.25);
    directInputSystem.repeatInterval = clockSecondsToTicks(0.05);
}

void pollDevicesAt(std::int64_t now)
{
    refreshRepeatTiming();
    // The state time covers the three device reads and is put back to 0 after them, so it does not
    // carry over past this poll.
    dinputSetStateTime(now);
    keyboardDevice.PollAt(now);
    mouseDevice.PollAt(now);
    joystickDevice.PollAt(now);
    dinputSetStateTime(0);
    // Has to come after the polls, which work out the repeats anew, and before Evaluate, or the
    // action map would still see the repeats of held-over controls.
    holdOver(keyboardDevice.controls, keyboardHeldOver);
    holdOver(mouseDevice.controls, mouseHeldOver);
    holdOver(joystickDevice.controls, joystickHeldOver);
    playerActionMaps[0].Evaluate();
}

void updateAxisPair(ControlState* negative, ControlState* positive, LONG value, LONG threshold, std::int64_t now,
                    const DirectInputSystem* system)
{
    // The negative side keeps its sign instead of a magnitude. With a threshold of 32, a value of
    // -40 gives negative->analog = -40 and puts that side down, while 20 gives positive->analog =
    // 20 with neither side down. Exactly 32 is still up.
    negative->analog = value < 0 ? value : 0;
    positive->analog = value > 0 ? value : 0;
    controlUpdateDigital(negative, value < -threshold, now, frameCounter, system->repeatDelay,
                         system->repeatInterval);
    controlUpdateDigital(positive, value > threshold, now, frameCounter, system->repeatDelay,
                         system->repeatInterval);
}

}  // namespace

// Compares the new position with the down flag left by the previous poll, so it must run once per
// control and poll: a second call with the same position would wipe the press or release. Times
// are in clock ticks, and delay and interval must be in the same unit.
void controlUpdateDigital(ControlState* c, bool down, std::int64_t now, std::uint32_t frame, std::int64_t delay,
                          std::int64_t interval)
{
    bool wasDown = c->down != 0;
    if (!down && wasDown) {
        c->released = 1;
        c->down = 0;
        c->pressed = 0;
        c->repeated = 0;
        c->repeatCount = 0;
        c->transitionTime = c->repeatTime = now;
        c->transitionFrame = c->repeatFrame = frame;
    } else if (!down) {
        // Only released needs clearing here, as the release itself cleared the press and repeat.
        // Edges written back by applyFrameEdges are the exception; clearFrameEdges removes those
        // at the start of the next frame.
        c->released = 0;
    } else if (!wasDown) {
        c->down = 1;
        c->pressed = 1;
        c->released = 0;
        c->repeated = 0;
        c->repeatCount = 0;
        c->transitionTime = c->repeatTime = now;
        c->transitionFrame = c->repeatFrame = frame;
    } else {
        c->pressed = 0;
        c->released = 0;
        c->repeated = 0;
        // A press sets repeatTime equal to transitionTime, so repeatTime <= transitionTime means
        // no repeat has happened yet and only the delay counts. With a delay of 250 ticks and an
        // interval of 50, a key pressed at 0 first repeats at 250, then from 300 on.
        if (now >= c->transitionTime + delay &&
            (c->repeatTime <= c->transitionTime || now >= c->repeatTime + interval)) {
            c->repeated = 1;
            // The first test covers a first repeat that comes sooner than one interval after the
            // press, and the second avoids dividing by zero. Otherwise whole intervals since the
            // last repeat are counted: 250 / 50 = 5 at the first repeat, and a late poll at 420
            // after a repeat at 300 gives 2.
            if (now < c->repeatTime + interval || interval <= 0)
                c->repeatCount = 1;
            else
                c->repeatCount = static_cast<std::int32_t>((now - c->repeatTime) / interval);
            // Set to now and not to the last whole interval, so the remainder is dropped: after
            // the poll at 420 the next repeat is due at 470, not 450.
            c->repeatTime = now;
            c->repeatFrame = frame;
        }
    }
    c->changed = c->pressed || c->repeated;
    c->held = c->down && now >= c->transitionTime + delay;
}

void joystickHatDirections(DWORD pov, bool directions[4])
{
    // Only the low word is tested, so a centred hat is recognised whether it reads 65535 or -1.
    if ((pov & 0xFFFF) == 0xFFFF) {
        directions[0] = directions[1] = directions[2] = directions[3] = false;
        return;
    }
    // Angles are hundredths of a degree clockwise from up. Each direction spans 135 degrees and
    // overlaps its neighbours by 45, which gives the diagonals: 4500 sets up and right, 9000 right
    // alone, 31500 up and left. Up needs an "or" because its span crosses zero.
    directions[0] = pov < 6750 || pov > 29249;
    directions[1] = pov > 2249 && pov < 15750;
    directions[2] = pov > 11249 && pov < 24750;
    directions[3] = pov > 20249 && pov < 33750;
}

// --- Keyboard ---

bool KeyboardDevice::Create(DirectInputSystem* owner, HWND windowHandle)
{
    if (!createSystemDevice(this, owner, windowHandle, GUID_SysKeyboard, c_dfDIKeyboard))
        return false;
    // All records start as up, so a key already down at the first poll is reported as pressed.
    std::memset(controls, 0, sizeof(controls));
    std::memset(previous, 0, sizeof(previous));
    return Attach(owner, windowHandle);
}

void KeyboardDevice::Poll()
{
    PollAt(clockNow());
}

void KeyboardDevice::PollAt(std::int64_t now)
{
    // Attach sets acquired together with system, so past this test system can be used without a
    // check.
    if (!device || !acquired)
        return;
    // The records before this poll. During step polling that is the previous step's state, not the
    // previous frame's.
    std::memcpy(previous, controls, sizeof(controls));
    BYTE keys[keyboardControlCount];
    lastResult = device->GetDeviceState(sizeof(keys), keys);
    if (FAILED(lastResult)) {
        readFailed(this, controls);
        return;
    }
    // The lock keys read as down while their toggle is on.
    keys[DIK_CAPITAL] = GetKeyState(VK_CAPITAL) & 1;
    // Turning a lock on therefore reads as a press and turning it off as the release, however
    // briefly the key itself is touched.
    keys[DIK_NUMLOCK] = GetKeyState(VK_NUMLOCK) & 1;
    keys[DIK_SCROLL] = GetKeyState(VK_SCROLL) & 1;
    for (int i = 0; i < keyboardControlCount; ++i)
        controlUpdateDigital(&controls[i], keys[i] != 0, now, frameCounter, system->repeatDelay,
                             system->repeatInterval);
}

const char* KeyboardDevice::BindingName(std::uint32_t control)
{
    static char name[MAX_PATH + 1];
    if (!device || control >= keyboardControlCount)
        return nullptr;
    DIPROPSTRING text{};
    // In the standard keyboard format a key's offset equals its scan code, so the control index
    // can be passed as it is.
    text.diph = {sizeof(DIPROPSTRING), sizeof(DIPROPHEADER), control, DIPH_BYOFFSET};
    if (FAILED(device->GetProperty(DIPROP_KEYNAME, &text.diph)))
        return nullptr;
    size_t i = 0;
    // Narrows the wide name to one byte per character, with '?' for codes above 255. The buffer is
    // one longer than MAX_PATH, which leaves room for the terminator after a name of full length.
    for (; i < MAX_PATH && text.wsz[i]; ++i)
        name[i] = text.wsz[i] < 256 ? static_cast<char>(text.wsz[i]) : '?';
    name[i] = 0;
    return name;
}

const char* KeyboardDevice::BindingDescription(std::uint32_t control)
{
    static char description[MAX_PATH + 64];
    const char* name = BindingName(control);
    if (!name)
        return nullptr;
    // Message 94 is itself the printf format, so its text must take exactly one string.
    std::snprintf(description, sizeof(description), getMessageString(94), name);
    return description;
}

// --- Mouse ---

bool MouseDevice::Create(DirectInputSystem* owner, HWND windowHandle)
{
    if (!createSystemDevice(this, owner, windowHandle, GUID_SysMouse, c_dfDIMouse2))
        return false;
    std::memset(controls, 0, sizeof(controls));
    std::memset(previous, 0, sizeof(previous));
    return Attach(owner, windowHandle);
}

void MouseDevice::Poll()
{
    PollAt(clockNow());
}

void MouseDevice::PollAt(std::int64_t now)
{
    if (!device || !acquired)
        return;
    std::memcpy(previous, controls, sizeof(controls));
    DIMOUSESTATE2 state{};
    lastResult = device->GetDeviceState(sizeof(state), &state);
    if (FAILED(lastResult)) {
        readFailed(this, controls);
        return;
    }
    for (int i = 0; i < 8; ++i)
        controlUpdateDigital(&controls[i], state.rgbButtons[i] != 0, now, frameCounter, system->repeatDelay,
                             system->repeatInterval);
    // Scales one wheel notch of 120 to 127, the full deflection of a joystick axis. Two notches
    // back give -254, and a partial 60 is truncated from 63.5 to 63.
    LONG wheel = static_cast<LONG>(static_cast<float>(state.lZ) / 120.0f * 127.0f);
    // Mouse axes report movement since the last read. With a threshold of 0 even one count puts a
    // side down, and a poll without movement lets it up, so motion over consecutive polls in one
    // direction is a single press.
    updateAxisPair(&controls[8], &controls[9], state.lX, 0, now, system);
    updateAxisPair(&controls[10], &controls[11], state.lY, 0, now, system);
    updateAxisPair(&controls[12], &controls[13], wheel, 0, now, system);
}

const char* MouseDevice::BindingName(std::uint32_t control)
{
    static char name[64];
    if (control < 8) {
        std::snprintf(name, sizeof(name), "%s %s%d", getMessageString(82), getMessageString(85), control + 1);
        return name;
    }
    if (control < mouseControlCount) {
        const char* axis = getMessageString(87 + (control - 8) / 2);
        // Axis controls come in pairs from 8, the odd one being positive. Control 11 gives (11 -
        // 8) / 2 = 1, so message 88 with a plus sign.
        std::snprintf(name, sizeof(name), control % 2 ? "%s %s+" : "%s %s-", getMessageString(82), axis);
        return name;
    }
    return nullptr;
}

const char* MouseDevice::BindingDescription(std::uint32_t control)
{
    static char description[64];
    // The first three buttons have texts of their own, messages 95 to 97. Buttons 3 to 7 share the
    // format in message 98 and are shown counted from one, so control 3 appears as 4.
    if (control < 3)
        return getMessageString(95 + control);
    if (control < 8) {
        std::snprintf(description, sizeof(description), getMessageString(98), control + 1);
        return description;
    }
    if (control < mouseControlCount)
        return getMessageString(99 + (control - 8));
    return nullptr;
}

// --- Joystick ---

bool JoystickDevice::Create(DirectInputSystem* owner, HWND windowHandle)
{
    if (!owner || !owner->directInput)
        return false;
    std::memset(controls, 0, sizeof(controls));
    std::memset(previous, 0, sizeof(previous));
    // Set ahead of Attach because the enumeration callback reaches DirectInput through
    // self->system.
    system = owner;
    lastResult = owner->directInput->EnumDevices(
        DI8DEVCLASS_GAMECTRL,
        [](const DIDEVICEINSTANCEA* instance, LPVOID ref) {
            auto* self = static_cast<JoystickDevice*>(ref);
            // A controller that cannot be opened is passed over, so the first one that opens is
            // used and the enumeration stops there.
            if (FAILED(self->system->directInput->CreateDevice(instance->guidInstance, &self->device, nullptr)))
                return DIENUM_CONTINUE;
            return DIENUM_STOP;
        },
        this, DIEDFL_ATTACHEDONLY);
    if (FAILED(lastResult))
        return false;
    // Having no controller is not an error: device stays null and acquired stays 0, so the polls
    // return at once.
    if (!device)
        return true;
    lastResult = device->SetDataFormat(&c_dfDIJoystick2);
    if (SUCCEEDED(lastResult))
        lastResult = device->SetCooperativeLevel(windowHandle, owner->cooperativeFlags);
    if (FAILED(lastResult)) {
        releaseInterface(this);
        return false;
    }
    // Gives every axis the range -127 to 127, which the threshold in PollAt relies on. This has to
    // precede Attach, as DirectInput does not accept a new range on an acquired device.
    device->EnumObjects(
        [](const DIDEVICEOBJECTINSTANCEA* object, LPVOID ref) {
            if (object->dwType & DIDFT_AXIS) {
                DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), object->dwType, DIPH_BYID}, -127, 127};
                static_cast<IDirectInputDevice8A*>(ref)->SetProperty(DIPROP_RANGE, &range.diph);
            }
            return DIENUM_CONTINUE;
        },
        device, DIDFT_ALL);
    return Attach(owner, windowHandle);
}

void JoystickDevice::Poll()
{
    PollAt(clockNow());
}

void JoystickDevice::PollAt(std::int64_t now)
{
    if (!device || !acquired)
        return;
    std::memcpy(previous, controls, sizeof(controls));
    // Controllers that do not report by themselves need this call before GetDeviceState, or the
    // state read would be stale.
    lastResult = device->Poll();
    if (FAILED(lastResult)) {
        readFailed(this, controls);
        return;
    }
    DIJOYSTATE2 state;
    lastResult = device->GetDeviceState(sizeof(state), &state);
    if (FAILED(lastResult)) {
        readFailed(this, controls);
        return;
    }
    lost = 0;
    std::int64_t delay = system->repeatDelay, interval = system->repeatInterval;
    // The high bit of a button byte marks it as down.
    for (int i = 0; i < 128; ++i)
        controlUpdateDigital(&controls[i], state.rgbButtons[i] & 0x80, now, frameCounter, delay, interval);
    for (int hat = 0; hat < 4; ++hat) {
        bool directions[4];
        joystickHatDirections(state.rgdwPOV[hat], directions);
        for (int d = 0; d < 4; ++d)
            controlUpdateDigital(&controls[joystickHatBase + 4 * hat + d], directions[d], now, frameCounter, delay,
                                 interval);
    }
    // The order here fixes which control indices an axis gets. lRx is axis 3, so it drives
    // controls 150 and 151.
    const LONG axes[8] = {state.lX,  state.lY,  state.lZ,           state.lRx,
                          state.lRy, state.lRz, state.rglSlider[0], state.rglSlider[1]};
    // A stick must pass about a quarter of its travel to count as down, which keeps slight drift
    // from pressing anything; the analog value is stored below that too.
    for (int a = 0; a < 8; ++a)
        updateAxisPair(&controls[joystickAxisBase + 2 * a], &controls[joystickAxisBase + 2 * a + 1], axes[a], 32, now,
                       system);
}

const char* JoystickDevice::BindingName(std::uint32_t control)
{
    static char name[64];
    const char* joy = getMessageString(83);
    if (control < joystickHatBase) {
        std::snprintf(name, sizeof(name), "%s %s%d", joy, getMessageString(85), control + 1);
    } else if (control < joystickAxisBase) {
        // For control 133 the offset is 5, so hat 1 and direction 1: shown as hat 2, X axis, plus.
        std::uint32_t hat = (control - joystickHatBase) / 4, direction = (control - joystickHatBase) % 4;
        // Up and down move along Y, left and right along X.
        const char* axis = getMessageString(direction % 2 ? 87 : 88);
        // Right and down are the positive directions, as Y grows downwards.
        const char* sign = direction == 1 || direction == 2 ? "+" : "-";
        std::snprintf(name, sizeof(name), "%s %s%u %s%s", joy, getMessageString(86), hat + 1, axis, sign);
    } else if (control < joystickAxisBase + 12) {
        // Six axes take the twelve controls 144 to 155, with names in messages 87 to 92. The base
        // is even, so an odd control is the positive side.
        std::uint32_t axis = (control - joystickAxisBase) / 2;
        std::snprintf(name, sizeof(name), control % 2 ? "%s %s+" : "%s %s-", joy, getMessageString(87 + axis));
    } else if (control < joystickControlCount) {
        // The last four controls are the two sliders: 156 and 157 give 1, 158 and 159 give 2.
        std::uint32_t slider = (control - joystickAxisBase - 12) / 2 + 1;
        std::snprintf(name, sizeof(name), control % 2 ? "%s %s%u+" : "%s %s%u-", joy, getMessageString(93), slider);
    } else {
        return nullptr;
    }
    return name;
}

const char* JoystickDevice::BindingDescription(std::uint32_t control)
{
    static char description[64];
    if (control < joystickHatBase) {
        std::snprintf(description, sizeof(description), "%s %s%d", getMessageString(83), getMessageString(85),
                      control + 1);
    } else if (control < joystickAxisBase) {
        static const std::int32_t directionWords[4] = {107, 110, 108, 109};  // up, right, down, left
        std::uint32_t hat = (control - joystickHatBase) / 4, direction = (control - joystickHatBase) % 4;
        std::snprintf(description, sizeof(description), getMessageString(106), hat + 1,
                      getMessageString(directionWords[direction]));
    } else if (control < joystickAxisBase + 12) {
        // One message per control here, from 113 for control 144 to 124 for control 155.
        return getMessageString(113 + (control - joystickAxisBase));
    } else if (control < joystickControlCount) {
        std::uint32_t slider = (control - joystickAxisBase - 12) / 2 + 1;
        std::snprintf(description, sizeof(description), getMessageString(control % 2 ? 112 : 111), slider);
    } else {
        return nullptr;
    }
    return description;
}

// --- Creation, activation, release ---

bool inputCreateDevices(HWND window, HINSTANCE instance)
{
    // The window sits below the input: it asks for the devices again through
    // its hook whenever it is activated.
    windowActivatedHook = inputAcquireDevices;
    // Done before DirectInput is created, so both maps have their handlers and bindings even when
    // that fails and the function returns early.
    for (std::int32_t player = 0; player < 2; ++player) {
        ActionMap& map = playerActionMaps[player];
        map.Clear();
        map.SetDownHandler(rampDigitalDown);
        map.SetUpHandler(rampDigitalUp);
        map.SetAnalogHandler(rampAnalog);
        actionMapBindDefaults(player, 0);
    }
    for (int action = 0; action < actionMapSize; ++action) {
        for (int slot = 0; slot < actionBindingSlots; ++slot) {
            optionsRecord.bindingUsed[action][slot] = playerActionMaps[0].HasBinding(action, slot) ? 1 : 0;
            optionsRecord.bindingCodes[action][slot] = playerActionMaps[0].entries[action].codes[slot];
        }
    }
    if (!directInputSystem.Create(instance))
        return false;
    // These two results are dropped: a keyboard or mouse that could not be created keeps a null
    // device and is skipped by the polls.
    keyboardDevice.Create(&directInputSystem, window);
    mouseDevice.Create(&directInputSystem, window);
    return joystickDevice.Create(&directInputSystem, window);
}

void inputAcquireDevices()
{
    // The hook can fire before the devices exist or when there is no controller; Acquire then just
    // returns an error without touching anything.
    mouseDevice.Acquire();
    keyboardDevice.Acquire();
    joystickDevice.Acquire();
}

void inputDeviceRelease(InputDevice* d)
{
    if (!d || !d->device)
        return;
    // The device is unacquired while its interface still exists. Clearing acquired afterwards
    // keeps the polls away from it.
    d->device->Unacquire();
    releaseInterface(d);
    d->acquired = 0;
}

void inputReleaseDirectInput()
{
    directInputSystem.Release();
}

void inputUpdateDevices()
{
    pollDevicesAt(clockNow());
}

void inputPoll()
{
    if (stepPolling) {
        // The steps that follow in this frame bring their own samples. Reading the devices here as
        // well would use up presses before a step could see them.
        clearFrameEdges();
        return;
    }
    inputUpdateDevices();
    inputActionsToPad();
}

void inputSetStepPolling(bool on)
{
    stepPolling = on;
}

bool inputStepPolling()
{
    return stepPolling;
}

void inputStepPoll(std::int64_t at)
{
    pollDevicesAt(at);
    // Comes after the poll, since it works from the actions just evaluated, and before the
    // gathering, which also collects the pad's edges.
    inputActionsToPad();
    if (stepPolling)
        gatherFrameEdges();
}

void inputLatchHeldControls()
{
    // Takes the state of the latest poll; the flags first take effect in the next one.
    latchHeld(keyboardDevice.controls, keyboardHeldOver);
    latchHeld(mouseDevice.controls, mouseHeldOver);
    latchHeld(joystickDevice.controls, joystickHeldOver);
}

void inputStepsDone()
{
    if (stepPolling)
        applyFrameEdges();
}

ControlState* keyboardGetKey(std::int32_t index)
{
    return index >= 0 && index < keyboardControlCount ? &keyboardDevice.controls[index] : nullptr;
}

ControlState* mouseGetButton(std::int32_t index)
{
    return index >= 0 && index < mouseControlCount ? &mouseDevice.controls[index] : nullptr;
}

ControlState* joystickGetControl(std::int32_t index)
{
    return index >= 0 && index < joystickControlCount ? &joystickDevice.controls[index] : nullptr;
}
