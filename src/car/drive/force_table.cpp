#include "car/drive/force_table.h"

#include <cmath>

// Sources, by group:
// - Geometry: the classes' rule books and published dimensions (Top Fuel
//   wheelbase 300 in, Funny Car 125 in, Pro Stock about 105 in; 36 in rear
//   slicks on the fuel cars, 33 in on Pro Stock). The rear radius of the fuel
//   cars is the one their fixed gear factor (0.25327823 per step at 9500 revs
//   through 0.554217 x 4.15) implies, so the engine and the wheels agree:
//   0.035135 (0.35 m). The Pro Stock radius sets its top speed per gear:
//   0.0399 gives 225 mph at the 9995 limit in fifth.
// - Drivetrain: the clutch coupling of the car step holds 2500 units per unit
//   of engagement cubed; a unit of it is `clutchCapacity` engine torque units,
//   enough that the fully engaged clutch carries about 1.4 times the peak
//   torque (a multi-disc slipper clutch is sized to hold the engine once its
//   counterweights are in). `forcePerTorque` turns the clutch's torque into
//   force at the tyres: torque unit x overall ratio x driveline efficiency /
//   tyre radius; it is the calibrated value (ET and speed of a default tune).
//   `driveMass` is the rotating inertia of the rear axle seen at the contact
//   patch, I / r^2: a fuel car's two 36 in slicks, wheels, axle and ring gear
//   about 90 kg m^2 at 0.35 m radius (Pro Stock about half).
// - Tyres: drag slicks on a prepared strip reach friction coefficients of 3
//   to 4 when warm (a Top Fuel car's first 60 ft pull of 4 to 5 g with about
//   70 % of its weight on the rear); the value is calibrated within that
//   range. Spinning slicks keep about three quarters of it. Rolling
//   resistance of soft, low-pressure slicks: 0.015 to 0.02.
// - Aerodynamics: drag area and down-force from published wind-tunnel and
//   track figures: a Top Fuel car carries about 6500 lbf on its rear wing and
//   pulls about 2 g of drag at 330 mph; a Funny Car a little less down-force
//   and more body drag; a Pro Stock a drag coefficient near 0.3 on 2 m2.
//   The wing settings of the tune scale the wing parts.
// - Reset constants of the lateral and body steps: the rolling and pitching
//   of the bodies are critically damped springs with the periods the cars
//   show on video (about 0.5 s); the down-force and load terms are the wings'
//   loads at 100 mph in kg; the driver with his suit and helmet weighs 85 kg.
// - The Pro Stock engine loop is recorded an octave below the fuel cars', so
//   its pitch starts at half their base (11025 Hz), keeping the top of its rev
//   range under the 100,000 Hz a voice takes.
CarChassisRow carChassisTable[3] = {
    // Top Fuel.
    {
        0.55f, -0.212f, 0.045f, 0.062f, 0.0203f, 0.035135f, 0.06f, 0.75f, -0.1f,
        24.0f, 0.85f, 140.0f, 1.0f, 1.0f,
        5.0f, 0.75f, 3.0f, 0.9f, 0.018f, 12000.0f,
        1.0f, 0.12f, 0.03f, 0.42f, 0.10f, 0.0f,
        0.8f, 0.15f, 2.0f, 0.35f, 0.35f, 150.0f, 60.0f, 270.0f, 0.05f, 20.0f, 85.0f, 22050.0f, 25.0f,
    },
    // Funny Car.
    {
        0.2f, -0.118f, 0.075f, 0.075f, 0.0305f, 0.035135f, 0.055f, 0.65f, -0.2f,
        24.0f, 0.85f, 150.0f, 1.0f, 1.0f,
        5.0f, 0.75f, 3.0f, 0.9f, 0.018f, 12500.0f,
        1.2f, 0.06f, 0.0f, 0.25f, 0.0f, 0.3f,
        0.9f, 0.15f, 2.0f, 0.35f, 0.35f, 150.0f, 40.0f, 150.0f, 0.05f, 20.0f, 85.0f, 22050.0f, 17.0f,
    },
    // Pro Stock.
    {
        0.15f, -0.117f, 0.075f, 0.07f, 0.031f, 0.0374f, 0.05f, 0.52f, -0.2f,
        24.0f, 0.85f, 90.0f, 1.0f, 1.0f,
        3.0f, 0.75f, 3.0f, 0.9f, 0.015f, 13000.0f,
        0.58f, 0.01f, 0.0f, 0.05f, 0.0f, 0.05f,
        1.0f, 0.15f, 2.0f, 0.35f, 0.35f, 150.0f, 10.0f, 25.0f, 0.05f, 20.0f, 85.0f, 11025.0f, 17.0f,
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
