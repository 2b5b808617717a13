/*
 * Gives force-feedback code a haptic device for a joystick, behind an interface that hides SDL's
 * haptic calls. dinputOpenHaptic uses the opener last set through dinputSetHapticOpener, or SDL's
 * when none is set. The returned object owns its SDL handle and closes it on destruction.
 */
#include "platform/dinput/haptic.h"

#include <atomic>

namespace {

class SdlHaptic final : public HapticDevice {
public:
    explicit SdlHaptic(SDL_Haptic* haptic) : haptic_(haptic) {}
    ~SdlHaptic() override { SDL_HapticClose(haptic_); }

    unsigned int query() override { return SDL_HapticQuery(haptic_); }
    int numAxes() override { return SDL_HapticNumAxes(haptic_); }
    int newEffect(const SDL_HapticEffect& effect) override
    {
        // SDL takes a non-const pointer, so it gets a copy and the caller's effect stays
        // untouched.
        SDL_HapticEffect copy = effect;
        return SDL_HapticNewEffect(haptic_, &copy);
    }
    int updateEffect(int id, const SDL_HapticEffect& effect) override
    {
        SDL_HapticEffect copy = effect;
        return SDL_HapticUpdateEffect(haptic_, id, &copy) < 0 ? -1 : 0;
    }
    int runEffect(int id, Uint32 iterations) override { return SDL_HapticRunEffect(haptic_, id, iterations) < 0 ? -1 : 0; }
    int stopEffect(int id) override { return SDL_HapticStopEffect(haptic_, id) < 0 ? -1 : 0; }
    void destroyEffect(int id) override { SDL_HapticDestroyEffect(haptic_, id); }
    int getEffectStatus(int id) override
    {
        // -1 means either that the device cannot report status or that the query failed.
        if (!(SDL_HapticQuery(haptic_) & SDL_HAPTIC_STATUS))
            return -1;
        return SDL_HapticGetEffectStatus(haptic_, id);
    }
    int setGain(int percent) override { return SDL_HapticSetGain(haptic_, percent) < 0 ? -1 : 0; }
    int setAutocenter(int percent) override { return SDL_HapticSetAutocenter(haptic_, percent) < 0 ? -1 : 0; }
    int unpause() override
    {
        // A device that cannot pause has nothing to resume, so this counts as success.
        if (!(SDL_HapticQuery(haptic_) & SDL_HAPTIC_PAUSE))
            return 0;
        return SDL_HapticUnpause(haptic_) < 0 ? -1 : 0;
    }
    int stopAll() override { return SDL_HapticStopAll(haptic_) < 0 ? -1 : 0; }

private:
    SDL_Haptic* haptic_;
};

std::unique_ptr<HapticDevice> sdlOpener(SDL_Joystick* joystick)
{
    // SDL returns -1 on error, so comparing with SDL_TRUE rejects that as well as 0.
    if (!joystick || SDL_JoystickIsHaptic(joystick) != SDL_TRUE)
        return nullptr;
    SDL_Haptic* haptic = SDL_HapticOpenFromJoystick(joystick);
    if (!haptic)
        return nullptr;
    return std::make_unique<SdlHaptic>(haptic);
}

std::atomic<HapticOpener> opener{nullptr};

}  // namespace

void dinputSetHapticOpener(HapticOpener newOpener)
{
    // Null restores the SDL opener; devices already open are unaffected.
    opener.store(newOpener);
}

std::unique_ptr<HapticDevice> dinputOpenHaptic(SDL_Joystick* joystick)
{
    // Loaded once, so the null test and the call see the same pointer.
    HapticOpener open = opener.load();
    return open ? open(joystick) : sdlOpener(joystick);
}
