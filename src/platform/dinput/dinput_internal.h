// Shared between the DirectInput stand-in's units: the input table that SDL's
// events feed, and the device base class.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/dinput/dinput.h"

namespace dinput {

// A key going down or up, at its time on the performance counter.
struct KeyTransition {
    std::uint64_t sequence;
    LONGLONG time;
    BYTE scan;
    bool down;
};
// Transitions kept for readers that have not read them yet; older ones go.
constexpr std::size_t keyQueueLimit = 4096;

// What the SDL event watch has seen: keys by scan code, the lock toggles,
// running totals of mouse movement and the mouse buttons.
struct InputTable {
    std::mutex lock;
    BYTE keys[256];
    // Every transition in the order it came, so that a reader sees a key
    // that went down and up again between two reads, and a read for an
    // earlier time leaves the later ones for the next read.
    std::deque<KeyTransition> keyQueue;
    std::uint64_t nextSequence;
    bool capsLock, numLock, scrollLock;
    std::int64_t mouseX, mouseY, mouseWheel;  // wheel in 120ths of a notch
    BYTE mouseButtons[8];
    // Presses of each button so far: a click between two reads still reads.
    std::uint64_t mousePresses[8];
};
InputTable& inputTable();
bool windowFocused();
// Queues a transition (table locked) and sets the live key state.
void queueKeyTransition(InputTable& table, BYTE scan, bool down, LONGLONG time);
// The time keyboard reads report the keys at; 0 for now.
LONGLONG keyboardStateTime();

// The key's name, null for an unnamed scan code.
const char* keyName(DWORD scanCode);

// Starts and stops the SDL side: the subsystems and the event watch.
bool sdlAcquire();
void sdlRelease();

class Device : public IDirectInputDevice8A {
public:
    Device();
    virtual ~Device();

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) override;
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) override;
    HRESULT GetProperty(const DIPROPERTYID& property, DIPROPHEADER* header) override;
    HRESULT SetProperty(const DIPROPERTYID& property, const DIPROPHEADER* header) override;
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT Acquire() override;
    HRESULT Unacquire() override;
    HRESULT Poll() override;
    HRESULT GetDeviceState(DWORD size, LPVOID data) override;
    HRESULT CreateEffect(REFGUID effect, const DIEFFECT* parameters, IDirectInputEffect** out, LPUNKNOWN outer) override;
    HRESULT SendForceFeedbackCommand(DWORD command) override;

    // The focus went away: a foreground device drops its acquisition.
    void focusLost();
    bool acquired() const { return acquired_; }
    bool exclusive() const { return (cooperation_ & DISCL_EXCLUSIVE) != 0; }

protected:
    // Whether a data format suits the device.
    virtual bool acceptsFormat(const DIDATAFORMAT& format) const = 0;
    // Fills the state record of the data format (size already checked).
    virtual HRESULT readState(LPVOID data) = 0;
    virtual void fillInfo(DIDEVICEINSTANCEA* instance) = 0;
    // The device can still be reached (a controller may be unplugged).
    virtual bool attached() { return true; }
    virtual void onAcquire() {}
    virtual void onUnacquire() {}
    // The state read on a device that is not acquired: input lost once after
    // an acquisition was taken away, then not acquired.
    HRESULT notAcquiredResult();

    const DIDATAFORMAT* format_ = nullptr;
    DWORD cooperation_ = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;
    bool acquired_ = false;
    bool lost_ = false;

private:
    std::atomic<ULONG> references_{1};
};

Device* createKeyboard();
Device* createMouse();
// The controller with this SDL instance id; null when it cannot be opened.
Device* createJoystick(SDL_JoystickID instance);
// The device-type word of a controller (low byte the DI8DEVTYPE_*).
DWORD joystickDeviceType(int deviceIndex);
void joystickProductGuid(SDL_Joystick* joystick, GUID* guid);
// GUIDs that name one attached controller.
GUID joystickInstanceGuid(SDL_JoystickID instance);
bool joystickInstanceFromGuid(REFGUID guid, SDL_JoystickID* instance);

}  // namespace dinput
