// A force-feedback device that records what the DirectInput effects send it,
// one log per controller, for tests without real hardware.
#pragma once

#include <SDL.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dinput/haptic.h"

// One call as the device got it. Calls to the whole device, and a "new" that failed, have the id
// -1.
struct HapticCall {
    std::string op;  // "new", "update", "run", "stop", "destroy", "gain", "autocenter", "unpause", "stopall"
    int id;
    // For "run", "stop" and "destroy" a copy of the effect as it stood then, so later updates
    // don't change it; zeroed for calls to the whole device.
    SDL_HapticEffect effect;
    // The iterations of a "run", the percent of "gain" and "autocenter", otherwise 0.
    int value;
};

// Both the settings a test makes for the device and the record it reads back. It lives apart from
// the device, so it can be set up before the device opens and read after it is gone.
struct HapticLog {
    unsigned int supported = SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SINE | SDL_HAPTIC_TRIANGLE | SDL_HAPTIC_SAWTOOTHUP |
                             SDL_HAPTIC_SAWTOOTHDOWN | SDL_HAPTIC_SPRING | SDL_HAPTIC_DAMPER | SDL_HAPTIC_GAIN |
                             SDL_HAPTIC_AUTOCENTER | SDL_HAPTIC_STATUS;
    int axes = 1;
    // A refused effect is still logged, but takes no id.
    bool failNew = false;
    // The call is logged, and the effect keeps its old contents.
    bool failUpdate = false;
    std::vector<HapticCall> calls;
    std::map<int, bool> playing;
    std::map<int, SDL_HapticEffect> effects;
    // Counts up only, so the id of a destroyed effect is not given out again.
    int nextId = 0;

    int count(const std::string& op) const
    {
        int n = 0;
        for (const HapticCall& c : calls)
            n += c.op == op;
        return n;
    }
    // The calls of one kind, in order.
    std::vector<HapticCall> of(const std::string& op) const
    {
        std::vector<HapticCall> out;
        for (const HapticCall& c : calls)
            if (c.op == op)
                out.push_back(c);
        return out;
    }
    // Null when there was no such call. The pointer goes into calls, so the next recorded call can
    // make it invalid.
    const HapticCall* last(const std::string& op) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->op == op)
                return &*it;
        return nullptr;
    }
    // The effect of an id with the given SDL type that is playing now.
    int playingOfType(Uint16 type) const
    {
        int n = 0;
        for (const auto& [id, on] : playing)
            if (on && effects.at(id).type == type)
                ++n;
        return n;
    }
};

// Logs by SDL joystick instance id.
inline std::map<SDL_JoystickID, HapticLog>& hapticLogs()
{
    static std::map<SDL_JoystickID, HapticLog> logs;
    return logs;
}
inline HapticLog& hapticLog(SDL_JoystickID id)
{
    // Makes a log with the default settings at the first use of an id. A std::map keeps its
    // elements in place, so the reference stays good as other controllers are added.
    return hapticLogs()[id];
}

class RecordingHaptic final : public HapticDevice {
public:
    explicit RecordingHaptic(HapticLog& log) : log_(log) {}

    unsigned int query() override { return log_.supported; }
    int numAxes() override { return log_.axes; }
    int newEffect(const SDL_HapticEffect& effect) override
    {
        if (log_.failNew) {
            log_.calls.push_back({"new", -1, effect, 0});
            return -1;
        }
        int id = log_.nextId++;
        log_.effects[id] = effect;
        log_.playing[id] = false;
        log_.calls.push_back({"new", id, effect, 0});
        return id;
    }
    int updateEffect(int id, const SDL_HapticEffect& effect) override
    {
        log_.calls.push_back({"update", id, effect, 0});
        if (log_.failUpdate)
            return -1;
        log_.effects[id] = effect;
        return 0;
    }
    int runEffect(int id, Uint32 iterations) override
    {
        // SDL_HAPTIC_INFINITY, 4294967295, is logged as -1. No time passes here: even a single
        // iteration plays until it is stopped or destroyed.
        log_.calls.push_back({"run", id, log_.effects[id], static_cast<int>(iterations)});
        log_.playing[id] = true;
        return 0;
    }
    int stopEffect(int id) override
    {
        log_.calls.push_back({"stop", id, log_.effects[id], 0});
        log_.playing[id] = false;
        return 0;
    }
    void destroyEffect(int id) override
    {
        // Logged first, since the entry copies the effect that is erased below.
        log_.calls.push_back({"destroy", id, log_.effects[id], 0});
        log_.playing.erase(id);
        log_.effects.erase(id);
    }
    int getEffectStatus(int id) override
    {
        // Without the status feature the answer is -1, unknown, even for an effect that is
        // playing.
        if (!(log_.supported & SDL_HAPTIC_STATUS))
            return -1;
        auto it = log_.playing.find(id);
        return it != log_.playing.end() && it->second ? 1 : 0;
    }
    int setGain(int percent) override
    {
        log_.calls.push_back({"gain", -1, {}, percent});
        return 0;
    }
    int setAutocenter(int percent) override
    {
        log_.calls.push_back({"autocenter", -1, {}, percent});
        return 0;
    }
    int unpause() override
    {
        log_.calls.push_back({"unpause", -1, {}, 0});
        return 0;
    }
    int stopAll() override
    {
        log_.calls.push_back({"stopall", -1, {}, 0});
        // The effects stay and can be run again; only their playing state ends.
        for (auto& [id, on] : log_.playing)
            on = false;
        return 0;
    }

private:
    HapticLog& log_;
};

inline std::unique_ptr<HapticDevice> openRecordingHaptic(SDL_Joystick* joystick)
{
    return std::make_unique<RecordingHaptic>(hapticLog(SDL_JoystickInstanceID(joystick)));
}
