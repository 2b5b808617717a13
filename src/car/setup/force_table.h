// The chassis and force table: one row per class of what the rest of the
// car code names without giving, namely the geometry a model would carry, the
// drivetrain's torque-to-force factors, the tyres' grip and wheelspin, drag,
// rolling resistance and down-force, and the constants the reset puts into
// the lateral and body steps. Every value says where it comes from; the
// drivetrain and tyre values are calibrated so that a default tune on a
// neutral track runs the class's usual numbers.
#pragma once

#include <cstdint>

struct CarChassisRow {
    // Geometry, track units (10 m), from the body's origin.
    float frontAxleZ;
    float rearAxleZ;
    float frontHalfTrack;
    float rearHalfTrack;
    float frontWheelRadius;
    float rearWheelRadius;
    float cgHeight;
    float rearWeightShare;   // of the car, driver and fuel standing still
    float ballastRearShare;  // of the front ballast, which hangs ahead of the front axle

    // Drivetrain.
    float clutchCapacity;   // engine torque units per unit of the clutch coupling
    float forcePerTorque;   // newtons at the rear contact patch per unit of clutch torque in first gear
    float driveMass;        // kg: wheels, tyres and driveline as mass at the contact patch
    float launchTorqueHuman;     // engine torque factor once the clutch curve passes its second time
    float launchTorqueComputer;

    // Tyres.
    float tyreGrip;       // friction coefficient on a prepared strip (grip 1.0), tyres warm
    float spinningGrip;   // share of that grip while the tyres spin
    float spinThreshold;  // rear spin that counts as wheelspin
    float spinDecay;      // what the second spin accumulator keeps per frame step
    float rollingResistance;  // coefficient of the wheel loads
    float brakeForce;         // newtons at full brake

    // Aerodynamics, square metres of drag or lift area.
    float dragArea;
    float dragAreaPerRearWing;
    float dragAreaPerFrontWing;
    float liftAreaPerRearWing;
    float liftAreaPerFrontWing;
    float bodyLiftArea;  // down-force of the body itself, on the front axle

    // Constants the reset hands to the lateral and body steps.
    float rollFactor;
    float rollStiffness;
    float rollLimit;
    float rollDamping;
    float pitchDamping;
    float frontLoadBase;
    float frontDownforce;
    float rearDownforce;
    float yawResponseRate;
    float steeringPullPerForce;  // yaw torque units of the traction split's pull per newton of drive
    float chassisConstant;
    float computerDriverMass;
    float engineBasePitch;    // engine loop pitch at 2000 revs, Hz
    float burnoutSmokeRate;   // countdown milliseconds per frame step
};

extern const CarChassisRow carChassisTable[3];

// The row of a class; a class outside 0 to 2 reads the Top Fuel row.
const CarChassisRow& carChassis(std::int32_t carClass);
float computerDriverMass(std::int32_t carClass);

// Physical constants of the force step.
constexpr float gravity = 9.80665f;
constexpr float metresPerSecondPerUnit = 599.4f;  // track units per frame step to m/s
// One unit of rear spin is 1/3600 track unit per frame step (the drive
// impulse and the spin integrator share the factor).
constexpr float spinUnitSpeed = 1.0f / 3600.0f;
// The air's density for a temperature (F) and an altitude (ft), kg/m3.
float airDensity(float airTemperature, float altitude);
