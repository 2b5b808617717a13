// The force-feedback device behind a game controller, as the DirectInput
// effects drive it. The default opener uses SDL's haptic interface; tests
// install an opener of their own that records what the effects send.
#pragma once

#include <SDL.h>

#include <memory>

class HapticDevice {
public:
    virtual ~HapticDevice() = default;
    // SDL_HAPTIC_* bits of what the device can play.
    virtual unsigned int query() = 0;
    virtual int numAxes() = 0;
    // The effect's id, or -1.
    virtual int newEffect(const SDL_HapticEffect& effect) = 0;
    // 0 on success, -1 on failure, as SDL's calls.
    virtual int updateEffect(int id, const SDL_HapticEffect& effect) = 0;
    virtual int runEffect(int id, Uint32 iterations) = 0;
    virtual int stopEffect(int id) = 0;
    virtual void destroyEffect(int id) = 0;
    // 1 playing, 0 not, -1 unknown.
    virtual int getEffectStatus(int id) = 0;
    virtual int setGain(int percent) = 0;
    virtual int setAutocenter(int percent) = 0;
    virtual int unpause() = 0;
    virtual int stopAll() = 0;
};

// Opens the force-feedback device of a controller; null when it has none.
using HapticOpener = std::unique_ptr<HapticDevice> (*)(SDL_Joystick* joystick);
// Null puts back the SDL opener.
void dinputSetHapticOpener(HapticOpener opener);
std::unique_ptr<HapticDevice> dinputOpenHaptic(SDL_Joystick* joystick);
