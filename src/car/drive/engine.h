// The engine: a revs value driven each frame by a torque model that the tune
// (overdrive, spark advance, compression ratio, fuel curve) and the weather
// shape, tied to the rear wheels through the gear once the clutch locks; the
// failure and misfire factors the car step rolls against; and the two engine
// loops whose volume and pitch follow the revs.
#pragma once

#include <cstdint>

struct CarData;

constexpr std::int32_t engineCurvePoints = 20;
// Per lane: the full-throttle output every 500 revs for the tuning graph.
extern std::int32_t carEngineCurves[2][engineCurvePoints];
// The fuel cars' engine torque after the clutch curve's second time, for a
// human and for a computer driver; 1.0 until an event's simulated runs set
// them.
extern float carLaunchTorqueHuman;
extern float carLaunchTorqueComputer;
// The engine loops' keys: lane 0, then lane 1.
constexpr std::int32_t engineLoopKeys[2][2] = {{196, 197}, {232, 233}};

// The class's physical defaults; at creation, before the tune.
void carSetClassDefaults(CarData* car);
// The net torque. A negative revsOverride is the per-frame call with the
// car's own revs and throttle (it updates the fuel flow and stores the
// failure and misfire factors); 0 or more a full-throttle test point.
float carEngineModel(CarData* car, float throttle, float revsOverride);
// The same torque at other revs with this frame's throttle and fuel flow,
// changing nothing: what the clutch step needs to know the torque's slope.
float carEngineTorqueAt(const CarData* car, float revs);
void carRevsFromThrottle(CarData* car, float torque);
// The revs the rear wheels' turn of this step gives through the gear.
float carWheelRevs(const CarData* car);
float carRevsFromWheels(CarData* car);
void carLockRevsToWheels(CarData* car);
void carOverrevCheck(CarData* car);
void carEngineSound(CarData* car);
void carBuildEngineCurve(std::int32_t lane);
void carRemoteEngineFailure(CarData* car);
// The engine loop's frequency for the revs, within what a voice takes.
std::int32_t carEnginePitch(const CarData* car);

// The data logger's engine gauges, which the engine model works out each
// frame (the exhaust temperature also weighs on its failures): the exhaust
// temperature (degrees F), updated and returned; the boost (psi); both at
// once, out[0] the boost and out[1] the temperature.
float datalogExhaustTemp(CarData* car);
float datalogBoost(const CarData* car);
void datalogEngineValues(CarData* car, float out[2]);
