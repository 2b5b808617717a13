// A driven clock, pushed SDL events and a virtual controller for the input
// tests.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/loop/clocks.h"
#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "kit/input/pads.h"
#include "car/car_data.h"
#include "kit/settings/options_record.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/haptic.h"
#include "platform/win32/debug.h"
#include "platform/win32/timers.h"
#include "support/recording_rumble.h"

// Microseconds, read as the performance counter (frequency 10^6) and as the
// millisecond clocks.
struct DrivenClock {
    static inline std::int64_t micros = 0;
    static void advanceMs(std::int64_t ms) { micros += ms * 1000; }
};

inline const Win32TimeSource drivenTimeSource{
    [] { return static_cast<DWORD>(DrivenClock::micros / 1000); },
    [] { return static_cast<DWORD>(DrivenClock::micros / 1000); },
    [](LARGE_INTEGER* c) {
        c->QuadPart = DrivenClock::micros;
        return BOOL(TRUE);
    },
    [](LARGE_INTEGER* f) {
        f->QuadPart = 1000000;
        return BOOL(TRUE);
    },
    nullptr,
};

// What the components wrote to the debugger output.
inline std::vector<std::string>& debugLines()
{
    static std::vector<std::string> lines;
    return lines;
}
inline void captureDebugLine(const char* text)
{
    debugLines().push_back(text);
}
inline bool debugSaid(const std::string& text)
{
    for (const std::string& line : debugLines())
        if (line == text)
            return true;
    return false;
}

inline void pushKey(SDL_Scancode code, bool down, Uint16 mod = 0)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// A virtual controller: 8 axes, 16 buttons, 2 hats.
struct VirtualController {
    int index = -1;
    SDL_Joystick* joystick = nullptr;

    // With motors, its rumble calls go to rumbleCalls().
    void attach(SDL_JoystickType type = SDL_JOYSTICK_TYPE_WHEEL, Uint16 vendor = 0, Uint16 product = 0,
                bool motors = false)
    {
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        index = attachVirtualController(type, motors, vendor, product);
        ASSERT_GE(index, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(index);
        ASSERT_NE(joystick, nullptr);
    }
    void detach()
    {
        if (joystick)
            SDL_JoystickClose(joystick);
        joystick = nullptr;
        if (index >= 0)
            SDL_JoystickDetachVirtual(index);
        if (index >= 0)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        index = -1;
    }
    SDL_JoystickID id() const { return SDL_JoystickInstanceID(joystick); }
};

// The clock driven from 1 s on, the options at their defaults, the pads reset
// and the game racing with no car.
class InputFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        DrivenClock::micros = 1000000;
        win32SetTimeSource(&drivenTimeSource);
        clockInit();
        debugLines().clear();
        debugOutputSetSink(captureDebugLine);
        optionsRecordDefaults(&optionsRecord);
        padResetAll();
        frameCounter = 0;
        gameState = 2;
        levelReloadRequest = 0;
        playerCar = nullptr;
        padPlayerCarHook = playerCarGear;
        replayPlaying = 0;
        raceComputerOnly = 0;
    }
    void TearDown() override
    {
        inputDeviceRelease(&joystickDevice);
        inputDeviceRelease(&mouseDevice);
        inputDeviceRelease(&keyboardDevice);
        inputReleaseDirectInput();
        controller.detach();
        dinputSetWindowFocus(TRUE);
        dinputSetHapticOpener(nullptr);
        debugOutputSetSink(nullptr);
        win32SetTimeSource(nullptr);
        clockInit();
    }

    void createDevices() { ASSERT_TRUE(inputCreateDevices()); }
    // One frame of the given length: the clock moves, then the input poll.
    void frame(std::int64_t ms = 20)
    {
        DrivenClock::advanceMs(ms);
        ++frameCounter;
        inputPoll();
    }

    VirtualController controller;
};
