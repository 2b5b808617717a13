// What the application frame reads of the car simulation: the fields of the
// car record that input and the wheel forces use, the race globals, and the
// force-feedback values the car leaves for its player each frame.
#pragma once

#include <cstdint>

struct GenObject;

struct CarData {
    std::int32_t racePhase;  // 0 to 14; 12 or more: the run is over
    std::int32_t lane;       // 0 or 1
    std::int32_t carClass;   // 0 Top Fuel, 1 Funny Car, 2 Pro Stock
    std::int32_t gear;       // -1 reverse, 0 neutral, 1 to 6
    std::uint8_t flags;      // 0x20: the car's model animates at the full rate
    GenObject* object;       // the car's own object
};
constexpr std::uint8_t carFlagFullRateAnimation = 0x20;

// The local car and the opponent; null outside a race.
extern CarData* playerCar;
extern CarData* opponentCar;
extern std::int32_t replayPlaying;
// Set by the race when both lanes are computer-driven.
extern std::int32_t raceComputerOnly;

// Both lanes are computer-driven and the game is not online.
bool raceIsComputerOnly();

// The car camera control: two automatic-camera flags (the race picks its own
// cameras while set), the flags that follow the player's or the opponent's
// car, and the object the race cameras look at.
extern std::int32_t cameraAutoFlags[2];
extern std::int32_t cameraFollowPlayer;
extern std::int32_t cameraFollowOpponent;
extern GenObject* cameraTargetObject;

// Draws the car's dashboard gauges and texts on the current camera. Nothing
// yet: the car presentation is not built.
void raceDrawDashboard(CarData* car);
// Switches the car between its near (1) and far (0) model. Nothing yet: the
// car models are not built.
void carLaneModel(CarData* car, std::int32_t nearModel);

// Force-feedback values per player, written by the car every frame.
extern float ffSpeed[2];                   // speed feel; saturates at 50
extern float ffSteer[2];                   // steering load, signed
extern std::int32_t ffActive[2];           // the car can be controlled
extern float ffImpactA[2];                 // impacts, 0 to about 1
extern float ffImpactB[2];
extern std::int32_t ffWaveform[2];         // vibration waveform 0 to 4
extern std::int32_t ffVibration[2];        // vibration strength
extern std::int32_t ffVibrationPeriod[2];  // milliseconds
extern std::int32_t ffPause[2];            // pause the forces
extern std::int32_t ffSlippery[2];         // slippery surface
extern std::int32_t ffClock[2];            // the car clock, milliseconds

// Written back by the wheel forces per wheel channel.
extern float wheelSteerInput[2];
extern float wheelThrottleInput[2];
extern float wheelBrakeInput[2];
// A value the car and the wheel forces share per channel: the wheel forces keep
// last frame's in the previous slot and clear it and the extra value.
extern float ffShared[2];
extern float ffSharedPrevious[2];
extern float ffSharedExtra[2];
