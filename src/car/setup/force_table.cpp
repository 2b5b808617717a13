#include "car/setup/force_table.h"

#include <cmath>

// Calibration: with its default tune, on a neutral track (80 F air, 60 F
// surface, dry, sea level, grip 1.0) and driven by the computer driver, a Top
// Fuel car runs 4.76 s at 327 mph, a Funny Car 4.98 s at 326 mph and a Pro
// Stock 6.64 s at 213 mph (the race harness; the race tests hold these inside
// the classes' envelopes), and every class stays inside its envelope under
// each level's conditions. The values marked "calibrated" were chosen for
// that, within the range their physics allows.
const CarChassisRow carChassisTable[3] = {
    // Top Fuel.
    {
        .frontAxleZ = 0.55f,        // wheelbase 300 in (7.62 m); the body's origin at the centre of mass,
        .rearAxleZ = -0.212f,       // 2.1 m ahead of the rear axle
        .frontHalfTrack = 0.045f,   // front track about 0.9 m
        .rearHalfTrack = 0.062f,    // rear tyre centres about 1.25 m apart
        .frontWheelRadius = 0.0286f,  // 22.5 in front tyres
        .rearWheelRadius = 0.035135f,  // what the fixed gear factor implies: 9500 revs at 0.25327823 through 2.3
        .cgHeight = 0.06f,          // centre of mass 0.6 m up
        .rearWeightShare = 0.75f,   // three quarters of the car on the rear tyres standing
        .ballastRearShare = -0.1f,  // ballast bolted to the front wing's mount, ahead of the front axle
        .clutchCapacity = 25.5f,    // calibrated; the locked clutch holds 63,750 units, about 94 % of the
                                    // peak torque, and at the hit (0.875 engaged) two thirds of that: enough
                                    // to hold every computer set-up's engine under the rev limit as it slips
        .forcePerTorque = 0.81f,    // calibrated; about 0.13 N m a unit through 2.3 : 1 and a 0.35 m tyre
        .driveMass = 140.0f,        // rear axle, wheels and 36 in slicks: about 17 kg m2 at 0.35 m
        .launchTorqueHuman = 1.0f,  // the engine model as it stands once the clutch curve passes its
        .launchTorqueComputer = 1.0f,  // second time
        .tyreGrip = 5.0f,           // calibrated; fuel cars pull up to 5 g at the hit with all their weight
                                    // on the rear tyres
        .spinningGrip = 0.75f,      // spinning slicks keep about three quarters of it
        .spinThreshold = 3.0f,      // 1 mph of slip counts as wheelspin
        .spinDecay = 0.9f,          // the second spin accumulator dies in a few frames
        .rollingResistance = 0.018f,  // soft slicks at 7 psi
        .brakeForce = 12000.0f,     // carbon brakes: about 1.1 g
        .dragArea = 1.0f,           // body, wheels and driver's cage
        .dragAreaPerRearWing = 0.12f,  // with the default 5.5 about 1.75 m2 in all: 2 g of drag at 330 mph
        .dragAreaPerFrontWing = 0.03f,
        .liftAreaPerRearWing = 0.42f,  // 5.5 gives 2.3 m2: about 6500 lbf at 330 mph
        .liftAreaPerFrontWing = 0.1f,
        .bodyLiftArea = 0.0f,
        .rollFactor = 0.8f,         // long and narrow: rolls little for its yaw
        .rollStiffness = 0.15f,     // body roll and pitch as critically damped springs of about 0.5 s
        .rollLimit = 2.0f,
        .rollDamping = 0.35f,
        .pitchDamping = 0.35f,
        .frontLoadBase = 150.0f,    // the front end's own weight under the front tyres, kg
        .frontDownforce = 36.0f,    // the wings' loads at 100 mph, kg
        .rearDownforce = 277.0f,
        .yawResponseRate = 0.05f,   // the yaw response builds over about a third of a second
        .steeringPullPerForce = 0.004f,  // calibrated; an uneven groove pulls a few units at full drive
        .chassisConstant = 20.0f,   // the groove grip swings by a twentieth before staging
        .computerDriverMass = 85.0f,  // driver with suit and helmet
        .engineBasePitch = 22050.0f,  // the engine loops' own rate
        .burnoutSmokeRate = 25.0f,  // a fuel car's burnout smoke clears faster than the others'
    },
    // Funny Car.
    {
        .frontAxleZ = 0.2f,         // wheelbase 125 in (3.18 m)
        .rearAxleZ = -0.118f,
        .frontHalfTrack = 0.075f,
        .rearHalfTrack = 0.075f,
        .frontWheelRadius = 0.0305f,  // 24 in front tyres
        .rearWheelRadius = 0.035135f,  // the same drivetrain as Top Fuel
        .cgHeight = 0.055f,
        .rearWeightShare = 0.65f,   // the body and the engine further forward than a dragster's
        .ballastRearShare = -0.2f,  // ballast in the nose, well ahead of the short wheelbase
        .clutchCapacity = 25.5f,    // the same clutch as Top Fuel
        .forcePerTorque = 0.81f,    // the same drivetrain as Top Fuel
        .driveMass = 110.0f,        // calibrated; at 150 the heavier car ran 5.45 s at 5800 ft, where
                                    // more force put the quickest computer set-ups on the gear's ceiling
        .launchTorqueHuman = 1.0f,
        .launchTorqueComputer = 1.0f,
        .tyreGrip = 5.0f,           // the same slicks as Top Fuel
        .spinningGrip = 0.75f,
        .spinThreshold = 3.0f,
        .spinDecay = 0.9f,
        .rollingResistance = 0.018f,
        .brakeForce = 12500.0f,
        .dragArea = 1.2f,           // a full body and its open rear
        .dragAreaPerRearWing = 0.06f,  // the rear spoiler by its height
        .dragAreaPerFrontWing = 0.0f,
        .liftAreaPerRearWing = 0.25f,  // 5 in of spoiler: about 3500 lbf at 320 mph
        .liftAreaPerFrontWing = 0.0f,
        .bodyLiftArea = 0.3f,       // the body presses the nose down
        .rollFactor = 0.9f,
        .rollStiffness = 0.15f,
        .rollLimit = 2.0f,
        .rollDamping = 0.35f,
        .pitchDamping = 0.35f,
        .frontLoadBase = 150.0f,
        .frontDownforce = 36.0f,
        .rearDownforce = 150.0f,
        .yawResponseRate = 0.05f,
        .steeringPullPerForce = 0.004f,
        .chassisConstant = 20.0f,
        .computerDriverMass = 85.0f,
        .engineBasePitch = 22050.0f,
        .burnoutSmokeRate = 17.0f,
    },
    // Pro Stock.
    {
        .frontAxleZ = 0.15f,        // wheelbase about 105 in (2.67 m)
        .rearAxleZ = -0.117f,
        .frontHalfTrack = 0.075f,
        .rearHalfTrack = 0.07f,
        .frontWheelRadius = 0.031f,
        .rearWheelRadius = 0.0378f,  // calibrated; 213 mph at the limiter in fifth: above every level's
                                     // default-tune trap, so the trap follows the air and the track, yet
                                     // the shortest gears still reach it (0.0374, 211 mph, held every
                                     // level's run on the limiter at 211.01 mph)
        .cgHeight = 0.05f,
        .rearWeightShare = 0.52f,   // a door car stands nearly even
        .ballastRearShare = -0.2f,
        .clutchCapacity = 24.0f,    // 60,000 units: more than the engine gives in any gear, so the clutch
                                    // slips only while it engages
        .forcePerTorque = 1.03f,    // calibrated; the engine model has the gear's factor inside it
        .driveMass = 90.0f,         // 33 in slicks on a lighter axle
        .launchTorqueHuman = 1.0f,  // not used: the launch torque factor is a fuel car's
        .launchTorqueComputer = 1.0f,
        .tyreGrip = 3.4f,           // calibrated; door cars pull about 2.5 g off the line, and on hot or
                                    // slippery tracks 3.0 spun the tyres at every shift
        .spinningGrip = 0.75f,
        .spinThreshold = 3.0f,
        .spinDecay = 0.9f,
        .rollingResistance = 0.015f,
        .brakeForce = 13000.0f,
        .dragArea = 2.68f,          // calibrated; the body's own is about 0.58 (0.3 on 1.9 m2), but the
                                    // engine model gives about 2000 hp at the wheels in fifth; with the
                                    // body's drag alone the car ran 215 to 235 mph
        .dragAreaPerRearWing = 0.01f,  // the rear spoiler by its height
        .dragAreaPerFrontWing = 0.0f,
        .liftAreaPerRearWing = 0.05f,
        .liftAreaPerFrontWing = 0.0f,
        .bodyLiftArea = 0.05f,
        .rollFactor = 1.0f,         // a tall body rolls most
        .rollStiffness = 0.15f,
        .rollLimit = 2.0f,
        .rollDamping = 0.35f,
        .pitchDamping = 0.35f,
        .frontLoadBase = 150.0f,
        .frontDownforce = 6.0f,
        .rearDownforce = 30.0f,
        .yawResponseRate = 0.05f,
        .steeringPullPerForce = 0.004f,
        .chassisConstant = 20.0f,
        .computerDriverMass = 85.0f,
        .engineBasePitch = 11025.0f,  // the loop is recorded an octave down: 10,000 revs stay under 100,000 Hz
        .burnoutSmokeRate = 17.0f,
    },
};

const CarChassisRow& carChassis(std::int32_t carClass)
{
    return carChassisTable[carClass >= 0 && carClass <= 2 ? carClass : 0];
}

float computerDriverMass(std::int32_t carClass)
{
    return carChassis(carClass).computerDriverMass;
}

float airDensity(float airTemperature, float altitude)
{
    // Sea-level density at 59 F, corrected for the absolute temperature and
    // the standard atmosphere's fall with height.
    const float kelvinRatio = 518.67f / std::fmax(airTemperature + 459.67f, 300.0f);
    const float height = std::fmax(1.0f - 6.8756e-6f * std::fmax(altitude, -2000.0f), 0.2f);
    return 1.225f * kelvinRatio * std::pow(height, 4.2559f);
}
