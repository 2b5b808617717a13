/*
 * Implements the DirectInput 8 entry point, device enumeration and the rules common to all devices
 * on top of SDL. An SDL event watch records key and mouse changes in one input table guarded by
 * its mutex. Device handles formats, cooperative levels, acquiring and loss, and leaves the
 * reading itself to readState. When the window loses focus, held keys and buttons are let go and
 * foreground devices must be acquired again. The interface and the devices each hold a share in
 * SDL, which shuts down with the last one.
 */
#include "platform/dinput/dinput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/dinput/dinput_internal.h"
#include "platform/win32/keys.h"
#include "platform/win32/timers.h"

const GUID IID_IDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_ConstantForce = {0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
const GUID GUID_Square = {0x13541C22, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
const GUID GUID_Sine = {0x13541C23, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
const GUID GUID_Triangle = {0x13541C24, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
const GUID GUID_SawtoothUp = {0x13541C25, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
const GUID GUID_SawtoothDown = {0x13541C26, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
const GUID GUID_Spring = {0x13541C27, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
const GUID GUID_Damper = {0x13541C28, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};

const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 0, 256, 1};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), 0, sizeof(DIMOUSESTATE), 2};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), 0, sizeof(DIMOUSESTATE2), 3};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 0, sizeof(DIJOYSTATE), 4};
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIDATAFORMAT), 0, sizeof(DIJOYSTATE2), 5};

namespace dinput {

namespace {

// Starts as true so that foreground devices can be acquired before any focus change has been
// reported.
std::atomic<bool> focused{true};
// Number of sdlAcquire calls not yet matched by sdlRelease.
int sdlUsers;
// The devices in existence, not owned: the constructor adds each one and the destructor takes it
// out. The static inside the function is built on first use, whatever the order of start-up.
std::vector<Device*>& liveDevices()
{
    static std::vector<Device*> devices;
    return devices;
}

// SDL counts left, middle, right from 1, while DirectInput puts right before middle and counts
// from 0. Extra buttons 4 to 8 become 3 to 7, and anything else gives 0xFF, which the caller
// drops.
BYTE mouseButtonIndex(Uint8 sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return sdlButton >= 4 && sdlButton <= 8 ? static_cast<BYTE>(sdlButton - 1) : 0xFF;
    }
}

// The caller must hold table.lock.
void takeLocks(InputTable& table, Uint16 mod)
{
    table.capsLock = (mod & KMOD_CAPS) != 0;
    table.numLock = (mod & KMOD_NUM) != 0;
    table.scrollLock = (mod & KMOD_SCROLL) != 0;
}

// The time a scripted key is pushed for (0: the time it comes), and the time
// keyboard reads report (0: now). Game thread only.
LONGLONG pushedKeyTime;
LONGLONG stateTime;

LONGLONG counterNow()
{
    LARGE_INTEGER now;
    return QueryPerformanceCounter(&now) ? now.QuadPart : 0;
}

LONGLONG transitionTime()
{
    return pushedKeyTime != 0 ? pushedKeyTime : counterNow();
}

// Runs for every event that enters SDL's queue, whoever takes it out later.
int SDLCALL watchEvents(void*, SDL_Event* event)
{
    // SDL may call this on whichever thread adds the event, so each case takes the table's lock
    // before it changes anything.
    InputTable& table = inputTable();
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        std::lock_guard<std::mutex> hold(table.lock);
        takeLocks(table, event->key.keysym.mod);
        // Auto-repeat is no new transition, as the key is already down. The lock states above are
        // still taken from it.
        if (event->key.repeat)
            break;
        DWORD scan = keyScanCodeFromSdl(event->key.keysym.scancode);
        // A scan code of 0 means the key has no counterpart in the table.
        if (scan)
            queueKeyTransition(table, static_cast<BYTE>(scan), event->type == SDL_KEYDOWN, transitionTime());
        break;
    }
    case SDL_MOUSEMOTION: {
        std::lock_guard<std::mutex> hold(table.lock);
        table.mouseX += event->motion.xrel;
        table.mouseY += event->motion.yrel;
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        BYTE i = mouseButtonIndex(event->button.button);
        if (i < 8) {
            std::lock_guard<std::mutex> hold(table.lock);
            const bool down = event->type == SDL_MOUSEBUTTONDOWN;
            // Only a change from up to down counts as a press. The count survives the release, so
            // a click that falls between two reads can still be noticed.
            if (down && !table.mouseButtons[i])
                ++table.mousePresses[i];
            table.mouseButtons[i] = down ? 0x80 : 0;
        }
        break;
    }
    case SDL_MOUSEWHEEL: {
        std::lock_guard<std::mutex> hold(table.lock);
        std::int64_t notches = event->wheel.y;
        // A flipped wheel reports the opposite sign, so it is turned back before scaling. One
        // notch is 120 units as in Windows: two flipped notches of -1 each add 240.
        if (event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        table.mouseWheel += notches * 120;
        break;
    }
    default:
        break;
    }
    // SDL ignores what an event watch returns, so the event stays in the queue either way.
    return 0;
}

class DirectInput final : public IDirectInput8A {
public:
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        ULONG left = --references_;
        if (left == 0) {
            // Gives back the share in SDL taken by DirectInput8Create. Devices that are still
            // alive hold their own.
            sdlRelease();
            delete this;
        }
        return left;
    }

    // Chooses the device by GUID: the two system devices, or a controller by the instance GUID
    // that EnumDevices reported. An unknown GUID gives DIERR_DEVICENOTREG, and a device that could
    // not be made gives DIERR_NOTFOUND. In both cases out is left null.
    HRESULT CreateDevice(REFGUID device, IDirectInputDevice8A** out, LPUNKNOWN) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        Device* created = nullptr;
        SDL_JoystickID instance;
        if (device == GUID_SysKeyboard)
            created = createKeyboard();
        else if (device == GUID_SysMouse)
            created = createMouse();
        else if (joystickInstanceFromGuid(device, &instance))
            created = createJoystick(instance);
        else
            return DIERR_DEVICENOTREG;
        if (!created)
            return DIERR_NOTFOUND;
        *out = created;
        return DI_OK;
    }

    // Reports the keyboard, the mouse and then the controllers, as far as the class asks for them.
    // The callback can end the listing at any point, and that still counts as success. One
    // structure is reused for all calls, so the callback has to copy what it wants to keep.
    HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD) override
    {
        if (!callback)
            return DIERR_INVALIDPARAM;
        if (deviceClass > DI8DEVCLASS_GAMECTRL)
            return DIERR_INVALIDPARAM;
        DIDEVICEINSTANCEA instance;
        if (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_KEYBOARD) {
            describeSystemDevice(&instance, GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD, "Keyboard");
            if (callback(&instance, ref) == DIENUM_STOP)
                return DI_OK;
        }
        if (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_POINTER) {
            describeSystemDevice(&instance, GUID_SysMouse, DI8DEVTYPE_MOUSE, "Mouse");
            if (callback(&instance, ref) == DIENUM_STOP)
                return DI_OK;
        }
        if (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_GAMECTRL) {
            // Take the list first: the callback may open devices.
            std::vector<SDL_JoystickID> ids;
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                ids.push_back(SDL_JoystickGetDeviceInstanceID(i));
            for (SDL_JoystickID id : ids) {
                // Device indices shift when a controller comes or goes, but instance ids do not.
                // The index is therefore looked up afresh for each id, and a controller that has
                // vanished meanwhile is skipped.
                int index = -1;
                for (int i = 0; i < SDL_NumJoysticks(); ++i)
                    if (SDL_JoystickGetDeviceInstanceID(i) == id)
                        index = i;
                if (index < 0)
                    continue;
                std::memset(&instance, 0, sizeof(instance));
                instance.dwSize = sizeof(instance);
                instance.guidInstance = joystickInstanceGuid(id);
                // The product id goes into the high word and the vendor id into the low one:
                // product 0x1234 of vendor 0x5678 gives 0x12345678.
                instance.guidProduct.Data1 = static_cast<DWORD>(SDL_JoystickGetDeviceProduct(index)) << 16 |
                                             SDL_JoystickGetDeviceVendor(index);
                instance.dwDevType = joystickDeviceType(index);
                const char* name = SDL_JoystickNameForIndex(index);
                std::snprintf(instance.tszInstanceName, MAX_PATH, "%s", name ? name : "Controller");
                std::snprintf(instance.tszProductName, MAX_PATH, "%s", name ? name : "Controller");
                if (callback(&instance, ref) == DIENUM_STOP)
                    return DI_OK;
            }
        }
        return DI_OK;
    }

private:
    static void describeSystemDevice(DIDEVICEINSTANCEA* instance, REFGUID guid, DWORD type, const char* name)
    {
        std::memset(instance, 0, sizeof(*instance));
        instance->dwSize = sizeof(*instance);
        instance->guidInstance = guid;
        instance->guidProduct = guid;
        instance->dwDevType = type;
        std::snprintf(instance->tszInstanceName, MAX_PATH, "%s", name);
        std::snprintf(instance->tszProductName, MAX_PATH, "%s", name);
    }

    // The first reference belongs to the caller of DirectInput8Create.
    std::atomic<ULONG> references_{1};
};

}  // namespace

InputTable& inputTable()
{
    static InputTable table{};
    return table;
}

// Records a key change both as current state and as a queue entry. The caller must hold
// table.lock. When the queue is over its limit the oldest entry is dropped, and the sequence
// numbers simply run on, so a gap shows that entries were lost.
void queueKeyTransition(InputTable& table, BYTE scan, bool down, LONGLONG time)
{
    table.keys[scan] = down ? 0x80 : 0;
    table.keyQueue.push_back({table.nextSequence++, time, scan, down});
    if (table.keyQueue.size() > keyQueueLimit)
        table.keyQueue.pop_front();
}

LONGLONG keyboardStateTime()
{
    return stateTime;
}

bool windowFocused()
{
    return focused.load();
}

// The first user starts SDL and the later ones are only counted. On failure the count stays as it
// was, so no sdlRelease is due.
bool sdlAcquire()
{
    if (sdlUsers == 0) {
        // SDL normally holds back controller input while the program has no focus. Devices with
        // DISCL_BACKGROUND need it to keep coming.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK) != 0)
            return false;
        // Without a haptic subsystem controllers simply have no force feedback.
        SDL_InitSubSystem(SDL_INIT_HAPTIC);
        {
            // Nothing carries over from an earlier start.
            InputTable& table = inputTable();
            std::lock_guard<std::mutex> hold(table.lock);
            std::memset(table.keys, 0, sizeof(table.keys));
            table.keyQueue.clear();
            std::memset(table.mouseButtons, 0, sizeof(table.mouseButtons));
            takeLocks(table, static_cast<Uint16>(SDL_GetModState()));
        }
        // Added once, by the first user only, and after the table has been reset. A second watch
        // would count every mouse movement twice.
        SDL_AddEventWatch(watchEvents, nullptr);
    }
    ++sdlUsers;
    return true;
}

void sdlRelease()
{
    if (sdlUsers == 0 || --sdlUsers > 0)
        return;
    // The watch goes first, so that it no longer runs while the subsystems shut down.
    SDL_DelEventWatch(watchEvents, nullptr);
    // Starting the haptic part may have failed, so it is closed only if it is running.
    if (SDL_WasInit(SDL_INIT_HAPTIC))
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    SDL_QuitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK);
}

// --- Device base ---

// A device keeps SDL up even after its DirectInput interface is released.
Device::Device()
{
    sdlAcquire();
    liveDevices().push_back(this);
}

Device::~Device()
{
    auto& devices = liveDevices();
    devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
    sdlRelease();
}

ULONG Device::AddRef()
{
    return ++references_;
}

ULONG Device::Release()
{
    ULONG left = --references_;
    if (left == 0) {
        // This must happen before the delete: once the base destructor runs, the derived part is
        // gone and its onUnacquire can no longer be reached.
        if (acquired_)
            Unacquire();
        delete this;
    }
    return left;
}

HRESULT Device::GetDeviceInfo(DIDEVICEINSTANCEA* instance)
{
    if (!instance)
        return E_POINTER;
    // The caller fills in dwSize beforehand, as DirectInput requires. The memset below wipes it,
    // so it is set again.
    if (instance->dwSize != sizeof(DIDEVICEINSTANCEA))
        return DIERR_INVALIDPARAM;
    std::memset(instance, 0, sizeof(*instance));
    instance->dwSize = sizeof(*instance);
    fillInfo(instance);
    return DI_OK;
}

// Lists no objects: the callback is checked for null but not called.
HRESULT Device::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID, DWORD)
{
    return callback ? DI_OK : DIERR_INVALIDPARAM;
}

HRESULT Device::GetProperty(const DIPROPERTYID&, DIPROPHEADER* header)
{
    return header ? DIERR_UNSUPPORTED : E_POINTER;
}

HRESULT Device::SetProperty(const DIPROPERTYID& property, const DIPROPHEADER* header)
{
    if (!header)
        return E_POINTER;
    // Immediate mode only: a buffer size is accepted and not used.
    if (property.id == DIPROP_BUFFERSIZE.id)
        return DI_OK;
    return DIERR_UNSUPPORTED;
}

// Only the pointer is kept, so the format must live as long as the device uses it, as the c_df
// constants do. The format cannot change while the device is acquired.
HRESULT Device::SetDataFormat(const DIDATAFORMAT* format)
{
    if (!format)
        return E_POINTER;
    if (acquired_)
        return DIERR_ACQUIRED;
    if (!acceptsFormat(*format))
        return DIERR_INVALIDPARAM;
    format_ = format;
    return DI_OK;
}

HRESULT Device::SetCooperativeLevel(HWND, DWORD flags)
{
    if (acquired_)
        return DIERR_ACQUIRED;
    bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
    bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
    // Exactly one flag of each pair is needed. DISCL_EXCLUSIVE with DISCL_FOREGROUND passes; both
    // flags of a pair, or neither, are refused.
    if (exclusive == shared || foreground == background)
        return DIERR_INVALIDPARAM;
    cooperation_ = flags;
    return DI_OK;
}

// Needs a data format and an attached device, and for a foreground device also the window focus.
// Acquiring twice is harmless and gives S_FALSE without calling onAcquire again.
HRESULT Device::Acquire()
{
    if (!format_)
        return DIERR_INVALIDPARAM;
    if (!attached())
        return DIERR_UNPLUGGED;
    if (acquired_)
        return S_FALSE;
    if ((cooperation_ & DISCL_FOREGROUND) && !windowFocused())
        return DIERR_OTHERAPPHASPRIO;
    acquired_ = true;
    lost_ = false;
    onAcquire();
    return DI_OK;
}

HRESULT Device::Unacquire()
{
    if (!acquired_)
        return DI_NOEFFECT;
    acquired_ = false;
    onUnacquire();
    return DI_OK;
}

// A loss of focus is reported once as DIERR_INPUTLOST. Later calls give DIERR_NOTACQUIRED until
// the device is acquired again.
HRESULT Device::notAcquiredResult()
{
    if (lost_) {
        lost_ = false;
        return DIERR_INPUTLOST;
    }
    return DIERR_NOTACQUIRED;
}

HRESULT Device::Poll()
{
    if (!acquired_)
        return notAcquiredResult();
    return DI_NOEFFECT;
}

HRESULT Device::GetDeviceState(DWORD size, LPVOID data)
{
    if (!data)
        return E_POINTER;
    if (!acquired_)
        return notAcquiredResult();
    // A device pulled out while acquired is let go here and reported as lost at once. lost_ stays
    // false, so the next read already gives DIERR_NOTACQUIRED.
    if (!attached()) {
        acquired_ = false;
        onUnacquire();
        return DIERR_INPUTLOST;
    }
    // The buffer has to be exactly as large as the chosen format says, because readState gets no
    // size.
    if (!format_ || size != format_->dwDataSize)
        return DIERR_INVALIDPARAM;
    return readState(data);
}

HRESULT Device::CreateEffect(REFGUID, const DIEFFECT*, IDirectInputEffect** out, LPUNKNOWN)
{
    if (out)
        *out = nullptr;
    return DIERR_UNSUPPORTED;
}

HRESULT Device::SendForceFeedbackCommand(DWORD)
{
    return DIERR_UNSUPPORTED;
}

// Takes a foreground device away from the program; background devices carry on. Setting lost_
// makes the next read say why.
void Device::focusLost()
{
    if (!acquired_ || !(cooperation_ & DISCL_FOREGROUND))
        return;
    acquired_ = false;
    lost_ = true;
    onUnacquire();
}

}  // namespace dinput

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only the exact version is accepted, with separate errors for older and newer callers.
    if (version < DIRECTINPUT_VERSION)
        return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION)
        return DIERR_BETADIRECTINPUTVERSION;
    if (!(iid == IID_IDirectInput8A))
        return DIERR_NOINTERFACE;
    if (!dinput::sdlAcquire())
        return DIERR_GENERIC;
    auto* created = new (std::nothrow) dinput::DirectInput;
    if (!created) {
        // No object exists that could return the share in SDL later, so it is returned here.
        dinput::sdlRelease();
        return DIERR_OUTOFMEMORY;
    }
    *out = static_cast<IDirectInput8A*>(created);
    return DI_OK;
}

void dinputSetWindowFocus(BOOL nowFocused)
{
    // The exchange yields the previous state, so the code below runs only on a change from focused
    // to not focused and not for repeated messages.
    bool had = dinput::focused.exchange(nowFocused != 0);
    if (nowFocused || !had)
        return;
    // Keys and buttons released while the window is away never reach us.
    {
        dinput::InputTable& table = dinput::inputTable();
        std::lock_guard<std::mutex> hold(table.lock);
        const LONGLONG now = dinput::counterNow();
        for (int scan = 0; scan < 256; ++scan) {
            // Going through the queue lets readers of transitions see the release as well as
            // readers of the state. All of these releases carry the same time.
            if (table.keys[scan])
                dinput::queueKeyTransition(table, static_cast<BYTE>(scan), false, now);
        }
        std::memset(table.mouseButtons, 0, sizeof(table.mouseButtons));
    }
    // Walks a copy of the list, so that a device created or destroyed during focusLost cannot
    // upset the loop. The table's lock is already free at this point.
    for (dinput::Device* device : std::vector<dinput::Device*>(dinput::liveDevices()))
        device->focusLost();
}

bool dinputKeyNameKnown(const char* name)
{
    return name && SDL_GetScancodeFromName(name) != SDL_SCANCODE_UNKNOWN;
}

void dinputSetStateTime(LONGLONG counterTime)
{
    dinput::stateTime = counterTime;
}

namespace {

// SDL_PushEvent calls the event watches before it returns, so the input table already has the key
// afterwards. A result of 0 means a filter dropped the event, and only a negative one counts as
// failure.
bool pushKeyEvent(SDL_Scancode code, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    return SDL_PushEvent(&event) >= 0;
}

// The character a key types (letters in lower case, the space bar a space),
// as a keyboard's would: text fields take it from the text that follows the key.
bool pushKeyText(SDL_Scancode code)
{
    const SDL_Keycode key = SDL_GetKeyFromScancode(code);
    // SDL's key codes for printable keys are their ASCII characters. Keys outside that range, such
    // as the arrows, type nothing, and that counts as success.
    if (key < ' ' || key >= 127)
        return true;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.text[0] = static_cast<char>(key);
    return SDL_PushEvent(&text) >= 0;
}

SDL_Scancode scancodeOf(const char* name)
{
    return name ? SDL_GetScancodeFromName(name) : SDL_SCANCODE_UNKNOWN;
}

}  // namespace

bool dinputPushKeyAt(const char* name, bool down, LONGLONG counterTime)
{
    const SDL_Scancode code = scancodeOf(name);
    if (code == SDL_SCANCODE_UNKNOWN)
        return false;
    // watchEvents runs inside the push and picks this time up through transitionTime. It is reset
    // straight afterwards so that real keys get the clock's time again.
    dinput::pushedKeyTime = counterTime;
    const bool pushed = pushKeyEvent(code, down);
    dinput::pushedKeyTime = 0;
    return pushed;
}

bool dinputPushKeyText(const char* name)
{
    const SDL_Scancode code = scancodeOf(name);
    return code != SDL_SCANCODE_UNKNOWN && pushKeyText(code);
}

// Acts like a key on a keyboard: pressing it sends the key and then its character, while letting
// go sends only the key. An unknown name fails before anything is sent.
bool dinputPushKey(const char* name, bool down)
{
    const SDL_Scancode code = scancodeOf(name);
    if (code == SDL_SCANCODE_UNKNOWN || !pushKeyEvent(code, down))
        return false;
    return !down || pushKeyText(code);
}
