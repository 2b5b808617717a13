// Force feedback for up to two steering wheels or force-feedback joysticks:
// a spring, a damper, a negative damper, a constant force, a short jolt and
// three vibrations per channel. Every force remembers what it last sent, so an
// unchanged request costs nothing; failures are reported as "ERROR:" lines on
// the debugger output, never to the caller.
#pragma once

#include <cstdint>

#include "platform/dinput/dinput.h"

constexpr int wheelChannelCount = 2;
constexpr int wheelSlotsPerChannel = 8;
constexpr int wheelCurveSize = 1024;

// Force kinds, as the query and stop operations name them.
enum WheelForceKind : std::int32_t {
    wheelForceSpring = 0,
    wheelForceConstant = 1,
    wheelForceDamper = 2,
    wheelForceConstant2 = 3,  // a constant slot no force uses; status only
    wheelForceJolt = 4,
    wheelForceSine = 5,
    wheelForceSquare = 6,
    wheelForceNegativeDamper = 7,
    wheelForceVibration = 8,
    wheelForcePaused = 9,
};

struct WheelDeviceSet {
    DIJOYSTATE2 current[wheelChannelCount];
    std::int32_t curves[wheelChannelCount][wheelCurveSize];
    std::uint8_t isJoystick[wheelChannelCount];
    std::uint8_t isGamepad[wheelChannelCount];
    std::uint8_t isDriving[wheelChannelCount];
    std::int32_t quirk[wheelChannelCount];  // sine, square and vibration are not played
    IDirectInputDevice8A* handle[wheelChannelCount];
    std::int32_t ffAxes[wheelChannelCount];  // 0, 1 or 2
    DIJOYSTATE2 previous[wheelChannelCount];
    std::int32_t actuatorsOn[wheelChannelCount];
    IDirectInput8A* directInput;
};

struct WheelEffectSlots {
    std::int32_t playing[wheelChannelCount][wheelSlotsPerChannel];
    IDirectInputEffect* effect[wheelChannelCount][wheelSlotsPerChannel];
};

// What each force last sent on a channel.
struct WheelForceMemory {
    DWORD joltTime;  // milliseconds
    std::int32_t joltAccumulated;
    std::int32_t springOffset, springSaturation, springCoefficient;
    std::int32_t constantMagnitude, constantAngle;
    std::int32_t damperCoefficient;
    std::int32_t joltMagnitude;
    std::int32_t sineMagnitude;
    std::int32_t squareMagnitude;
    std::int32_t negativeDamperCoefficient;
    std::int32_t vibrationWaveform, vibrationMagnitude, vibrationPeriod;
    std::int32_t rumbleLarge, rumbleSmall;
    DWORD rumbleTime;  // milliseconds, when the motors were last sent
    std::int32_t rumbleFailed;  // reported once until a send succeeds
};

class WheelWrapper {
public:
    explicit WheelWrapper(HWND window);
    virtual ~WheelWrapper();

    void SetResponseCurve(std::int32_t channel, std::int32_t k);
    bool IsPresent(std::int32_t channel) const;
    void Update();
    bool IsPlaying(std::int32_t channel, std::int32_t kind);

    void SetSpring(std::int32_t channel, std::int32_t offset, std::int32_t saturation, std::int32_t coefficient);
    void SetConstant(std::int32_t channel, std::int32_t magnitude);
    void SetConstantAtAngle(std::int32_t channel, std::int32_t magnitude, std::int32_t degrees);
    void SetDamper(std::int32_t channel, std::int32_t coefficient);
    void Jolt(std::int32_t channel, std::int32_t magnitude);
    void SetSine(std::int32_t channel, std::int32_t magnitude);
    void SetSquare(std::int32_t channel, std::int32_t magnitude);
    void SetNegativeDamper(std::int32_t channel, std::int32_t coefficient);
    // Waveform 0 sine, 1 square, 2 triangle, 3 sawtooth up, 4 sawtooth down.
    void SetVibration(std::int32_t channel, std::int32_t waveform, std::int32_t magnitude, std::int32_t periodMs);

    // A gamepad's two motors, 0 to 65535 each, which the forces above do not
    // reach. Sent when they change; unchanged, only kept going before the
    // device's hold of them runs out.
    bool CanRumble(std::int32_t channel) const;
    void SetRumble(std::int32_t channel, std::int32_t large, std::int32_t small);

    void Stop(std::int32_t channel, std::int32_t kind);
    void StopConstant(std::int32_t channel);
    void StopSine(std::int32_t channel);
    void StopSquare(std::int32_t channel);
    void StopNegativeDamper(std::int32_t channel);
    void StopVibration(std::int32_t channel);
    void Pause(std::int32_t channel);
    void Resume(std::int32_t channel);

    DIJOYSTATE2 current[wheelChannelCount];
    std::int32_t curves[wheelChannelCount][wheelCurveSize];
    std::int32_t paused[wheelChannelCount];
    WheelDeviceSet devices;
    WheelEffectSlots conditions;
    WheelEffectSlots constants;
    WheelEffectSlots periodics;
    std::int32_t suspendedDamper[wheelChannelCount];
    std::int32_t suspendedSpring[wheelChannelCount];
    std::int32_t wasPlaying[wheelChannelCount][10];
    std::int32_t sine[360];  // sin of each whole degree x 1000
    WheelForceMemory memory[wheelChannelCount];

private:
    struct Description;
    bool canPlay(std::int32_t channel);
    void describe(Description* d, std::int32_t channel, bool spring) const;
    WheelEffectSlots* slotsOf(std::int32_t kind, int* slot);
    // Plays a force; true when its parameters were taken (created or updated).
    bool play(std::int32_t channel, WheelEffectSlots& table, int slot, REFGUID guid, bool changed,
              const Description& d, const char* createError, const char* updateError);
    void startSlot(std::int32_t channel, WheelEffectSlots& table, int slot);
    void stopSlot(std::int32_t channel, WheelEffectSlots& table, int slot);
    void unloadSlot(std::int32_t channel, WheelEffectSlots& table, int slot);
    void readChannel(std::int32_t channel);
    void dropChannel(std::int32_t channel);

    bool reportedNoHandle_[wheelChannelCount] = {};
};
