// The car record: one per lane, the data block of the car object, read and
// written by every step of the car simulation; beside it the per-lane car
// slots, and the force-feedback values the car leaves for its player each
// frame. Track positions are metres / 10 (the finish line at 40.2336),
// velocities track units per frame step, race ticks milliseconds of the game
// clock.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "kit/input/pads.h"

struct GenObject;

constexpr std::int32_t carPartCount = 29;
constexpr std::int32_t carGrooveEntries = 40;

// Part slots the simulation reads.
constexpr std::int32_t carPartBody = 0;
constexpr std::int32_t carPartFunnyShell = 6;
constexpr std::int32_t carPartEngineArea = 7;
constexpr std::int32_t carPartFrontWheel = 10;  // 11 the other side
constexpr std::int32_t carPartRearWheel = 12;   // 13 the other side
constexpr std::int32_t carPartChutePack = 16;
constexpr std::int32_t carPartEngine = 19;

// Race phases.
constexpr std::int32_t phaseRollUp = 0;
constexpr std::int32_t phaseBurnoutBox = 1;
constexpr std::int32_t phaseBurnout = 2;
constexpr std::int32_t phaseRollThrough = 3;
constexpr std::int32_t phaseStopping = 4;
constexpr std::int32_t phaseBackingUp = 5;
constexpr std::int32_t phaseSettling = 6;
constexpr std::int32_t phaseCreeping = 7;
constexpr std::int32_t phasePreStaged = 8;
constexpr std::int32_t phaseStaged = 9;
constexpr std::int32_t phaseStagedDeep = 10;
constexpr std::int32_t phaseLaunched = 11;
constexpr std::int32_t phasePastFinish = 12;
constexpr std::int32_t phaseRunOver = 13;
constexpr std::int32_t phaseRunFailed = 14;

constexpr std::int32_t classTopFuel = 0;
constexpr std::int32_t classFunnyCar = 1;
constexpr std::int32_t classProStock = 2;

// The buttons of the car's controls (a pad record's held and newly pressed
// bits).
constexpr std::int32_t buttonLineLock = 0x01;
constexpr std::int32_t buttonShiftDown = 0x04;
constexpr std::int32_t buttonShiftUp = 0x08;
constexpr std::int32_t buttonChute = 0x20;
constexpr std::int32_t buttonCameraReset = 0x100;
constexpr std::int32_t buttonCameraPrevious = 0x200;
constexpr std::int32_t buttonCameraNext = 0x400;

// The distances of the strip.
constexpr float trackMark60 = 1.8288f;
constexpr float trackMark330 = 10.0584f;
constexpr float trackMark660 = 20.1168f;
constexpr float trackMark1000 = 30.48f;
constexpr float trackFinish = 40.2336f;
constexpr float trackShutdownEnd = 84.490555f;
constexpr float trackLaneHalf = 0.455f;
constexpr float startBehindLine = 4.572f;
// speedMph = forward speed x 10 x 60 x 2.237.
constexpr float mphPerTrackUnit = 1342.2f;

struct TimingSlip {
    std::int32_t runStartTick;
    std::int32_t runStartCopy;
    std::int32_t elapsedTime;
    std::int32_t totalTime;  // elapsed + reaction
    std::int32_t reactionTime;
    std::int32_t time60;
    std::int32_t time330;
    std::int32_t time660;
    std::int32_t time1000;
    std::int32_t finishTime;
    float trapSpeed;  // mph
    float distance;   // front wheel from the start line
    float previousDistance;
};

// One parachute canopy in flight.
struct CanopyState {
    Vector3 scale;
    float stringLength;
    float collapse;
    float flutter;
    float tilt;
    float offsetVelocity[2];  // x and y
    Vector3 position;
};

struct CarData {
    std::int32_t laneHold;
    const char* driverName;
    std::int32_t racePhase;  // 0 to 14; 12 or more: the run is over
    std::int32_t started;
    std::int32_t stageBeams;  // bit 1 pre-stage, bit 2 stage
    GenObject* crashObject;
    std::int32_t crashed;
    float rumblePulse;
    std::int32_t stopped;
    float finishOvershoot;
    std::int32_t pullSide;
    TimingSlip slip;
    std::int32_t inRightLane;
    std::int32_t finishTick;
    std::int32_t preStageTick;
    std::int32_t foulTick;
    std::int32_t lane;  // 0 or 1
    std::int32_t computerDriven;
    std::int32_t playerIndex;
    // What drives the car: its player's pad record, or embeddedControls. It
    // is read by name: buttons held and justPressed, the steering stick
    // (stick[padSteerStick], -255 to 255), the throttle and brake pressures
    // (pressure[padThrottlePressure] and pressure[padBrakePressure], 0 to
    // 255).
    PadState* controls;
    // The second player's throttle and brake on analog controls, for the
    // prompts of a lane-1 car.
    std::int32_t accelAnalog;
    // The remote car's chute flag as the network brings it, and whether the
    // car has deployed on it.
    std::int32_t remoteChute;
    std::int32_t remoteChuteDeployed;
    std::int32_t brakeAnalog;
    std::int32_t bodyKind;
    std::int32_t carClass;  // 0 Top Fuel, 1 Funny Car, 2 Pro Stock
    PadState embeddedControls;  // a computer driver's own record
    std::int32_t driverId;
    std::uint8_t flags;  // 0x20: the car's model animates at the full rate
    GenObject* object;   // the car's own object, whose data this record is

    // The start pose and the lane's start line.
    Vector3 startPosition;
    Matrix startMatrix;
    Vector3 startLine;
    // The body's frame: the physics pose of part slot 0.
    Matrix body;
    float bodyPhysicsWords[2];

    // From the driver's profile.
    float launchSkill;
    float reactionSkill;
    float shiftFactor;
    float skillA;
    float skillB;
    float randomRange;
    float reactionBase;
    float aggression;
    std::int32_t behaviourCode;  // the computer tuning row
    // The computer driver's working values.
    float steerResponse;
    float speedFactor;
    std::int32_t deepStager;
    float stagingTolerance;
    float throttleSkill;
    std::int32_t liftCount;
    std::uint32_t liftUntil;
    std::uint32_t liftResume;
    float pedal;
    std::int32_t turnOffState;
    std::int32_t shiftPending;
    std::int32_t shiftTimer;
    std::int32_t hasWheel;

    // Damage and failures.
    float partDamage[16];
    std::int32_t partFailed[16];
    float heat;
    float wear;
    float stuckSteer;
    std::int32_t steerDeadZone;
    float steerOffset;
    float wobbleA;
    float wobbleB;
    std::int32_t misfireCountdown;
    std::int32_t engineFailing;  // flames
    std::int32_t engineOff;
    std::int32_t engineBlown;  // 0, 1 or 2
    std::int32_t cylinders[8];

    // Engine and pedals.
    float idleRevs;
    float revLimit;
    float revs;
    float lastRevs;
    std::int32_t revLimitCopy;
    float peakTorqueRevs;
    float burnoutRevs;
    float peakTorque;
    float throttle;  // percent
    float lastThrottle;
    float throttleChange;
    float brake;  // percent
    float lastBrake;
    float filteredBrake;
    float brakeInput;   // 0 to 1 this frame
    float throttleInput;  // 0 to 1 this frame
    float steerInput;
    float steerAngle;  // degrees
    float engineOutput;  // net torque of this frame
    float brakeHeat;
    float brakeFade;  // -1, 0 or +1
    std::int32_t brakesFailed;
    float fuel;
    float failureFactor;
    float misfireFactor;
    float loggedEngine[2];
    std::int32_t throttleSwingCount;
    float lastSwingThrottle;
    float proStockShiftPoints[4];
    std::int32_t shiftLight;
    std::int32_t shiftLightHold;
    float engineOverdrive;
    float compressionRatio;
    float sparkAdvance;
    float launchRevs;
    std::int32_t fullThrottleFrames;

    // Parachute.
    std::int32_t chuteOut;
    std::int32_t chuteRequested;
    float chuteRandom[3];

    // Clutch, gears and fuel curve.
    float clutch;
    float clutchRevTerm;
    float clutchTimeTerm;
    std::int32_t launched;
    float clutchPrimaryWeight;
    float clutchSecondaryWeight;
    float clutchTime1, clutchTime2, clutchTime3;
    float clutchLevel0, clutchLevel1, clutchLevel2;
    float clutchPrimaryFactor;
    float clutchTimeFactor;
    float clutchInitial;
    float launchTick;
    std::int32_t lockUpJolt;
    std::int32_t clutchLocked;  // the locked clutch holds the engine to the wheels
    float fuelInitial, fuelLevel1, fuelLevel2, fuelFinal;
    float fuelTime0, fuelTime1, fuelTime2, fuelTime3;
    float fuelFlow;
    std::int32_t gear;  // -1 reverse, 0 neutral, 1 to 5
    float gearRatios[7];  // reverse, neutral, gears 1 to 5
    float gearFactor;     // the gear's top speed in track units per step
    float proStockFirstGearClutch;
    std::int32_t lineLock;
    float clutchTorque;  // what the clutch carried this frame
    Vector3 travelDir;
    Vector3 lastTravelDir;

    // Wheels and tyres.
    float laneCentreX;
    std::int32_t gripStrip;
    float headingTerm;
    float acceleration;  // smoothed, in g
    float yawRate;
    float yawTorque;
    float lastYawTorque;
    float yawDamping;
    float extraYawTorque;
    float yawResponse;
    float yawResponseRate;
    float pivotBlend;
    float frontLateral;
    float rollLoad;
    float rollFactor;
    float rollStiffness;
    float rollLimit;
    float rollDamping;
    float pitchDamping;
    float chassisConstant;
    std::int32_t frontSliding;
    std::int32_t rearSlipping;
    float frontSlipPercent;
    float rearSlipPercent;  // rear grip use
    float scrub;
    float frontAxleZ;
    float rearAxleZ;
    Vector3 bodyDisplacement;
    Vector3 frontDisplacement;
    Vector3 rearDisplacement;
    std::int32_t frontWheelsUp;
    std::int32_t frontWheelsLight;
    std::int32_t rearContactFlag;
    float gripLoss[2];  // rear wheels 12 and 13
    float frontLoadBase;
    float frontDownforce;
    float frontLoad;
    float rearLoad;
    float rearDownforce;
    float tyrePressure;
    float pressureNorm;
    float tyreCondition;
    float tyreShakeLevel;
    float tyreShake;
    float rearSpin;
    float rearSpin2;
    float rearSpinCopy;
    float frontSpinA;
    float frontSpinB;
    std::int32_t wheelspin;
    float frontWheelRadius;
    float rearWheelRadius;
    float frontWheelAngle;
    float rearWheelAngle;
    float rearWheelTurn;  // degrees this step, spin included
    float wheelConstants[4];
    float grooveX[carGrooveEntries];

    // Body.
    float bodyPitch;
    float bodyPitchRate;
    float pitchRate;
    std::int32_t onWheelieBar;
    std::int32_t frontSkimming;
    float wheelieBarHeight;
    float tractionPercent[2];
    std::int32_t tractionOverLimit[2];  // the side's traction at or over its limit
    std::int32_t tractionPercentInt[2];
    float steeringPull;
    float frontWing;
    float rearWing;
    float antiSquat;

    // Effects.
    float burnoutSmoke;
    float skidLevel;
    float markers[6];

    // Masses (kg), and the added weight, which the front ballast sets.
    float carMass;
    float weightBalance;
    float totalMass;
    float frontShare;
    float rearShare;
    float addedWeight;
    float wheelMass;
    float driveMass;
    float driverMass;

    // Motion.
    Vector3 velocity;
    Vector3 lastVelocity;
    float forwardSpeed10;
    float lastForwardSpeed10;
    float speedMph;
    // The longitudinal forces of this frame, newtons.
    float dragForce;
    float rollingForce;
    float downForce;
    float brakeForce;
    float driveForce;
    float tractionLimit;

    // Part objects.
    GenObject* parts[carPartCount];
    Vector3 partOffsets[carPartCount];
    std::int32_t partRenderKind[carPartCount];

    // Driver skill: the factor rolled for the driver of this run, and the
    // tick the rear tyres began to slip (0 while they grip), which the
    // computer driver weighs against its throttle skill.
    float driverSkill;
    std::uint32_t slipSinceTick;
    // Body roll and pitch, the parts on the body, the chute canopies, the
    // collisions, the crash and the running costs.
    float rollAngle;
    float rollRate;
    float rollTwist;
    float pitchFromRoll;
    float revChangeFilter;  // the engine rock's filtered rev change
    float frontPartTilt;    // degrees, part slot 1 after a front wall hit
    float swingAngles[2];   // degrees, part slots 3 and 4
    std::int32_t detached[carPartCount];  // no longer placed by the body step
    std::int32_t chuteFailed;
    GenObject* chuteStrings;
    CanopyState canopies[2];
    float runningCost;
    float totalDamage;
    float sway;
    float smokeStrength;
    std::int32_t bodyGone;  // the body shell blew off
    Vector3 skidCorners[4];  // the last corners of the marks: wheel 12 inner and outer, then wheel 13
    std::int32_t viewSide;  // the player view that shows this car
    // The car's box in its own frame (x across, z along, centred at
    // boxCentreZ) for the car-to-car test, and its radius.
    float halfWidth;
    float halfLength;
    float boxCentreZ;
    float collisionRadius;
    float lastCarDistance;
    Vector3 lastAxis;
    // The axles and the level heading before the yaw's turn, for the step's
    // displacements.
    Vector3 stepFrontBefore;
    Vector3 stepRearBefore;
    Vector3 stepHeadingBefore;
};
constexpr std::uint8_t carFlagFullRateAnimation = 0x20;
bool carFullRateAnimation(const CarData* car);

// The track measurements of the reset: the strip's half-width, the end of
// the run-off and the back wall behind the start (z). The values without a
// level stand until the measurement runs.
extern float trackHalfWidth;
extern float trackRunOffEnd;
extern float trackBackWall;

// The local car and the opponent; null outside a race.
extern CarData* playerCar;
extern CarData* opponentCar;
extern std::int32_t replayPlaying;
// Set by the race when both lanes are computer-driven.
extern std::int32_t raceComputerOnly;

// Both lanes are computer-driven and the game is not online.
bool raceIsComputerOnly();
// The player's car's gear and class, for the pads' shift toggle; false
// without a car.
bool playerCarGear(std::int32_t* gear, std::int32_t* carClass);

// The car camera control: two automatic-camera flags (the race picks its own
// cameras while set), the flags that follow the player's or the opponent's
// car, and the object the race cameras look at.
extern std::int32_t cameraAutoFlags[2];
extern std::int32_t cameraFollowPlayer;
extern std::int32_t cameraFollowOpponent;
extern GenObject* cameraTargetObject;


// ---- small readers of the record ----

// The signed speed along the body's forward axis, in track units per step.
float carForwardSpeed(const CarData* car);
// Where the body carries a part slot: the part object's position when it has
// one, else the body's frame applied to the slot's offset.
Vector3 carPartPosition(const CarData* car, std::int32_t slot);
// The body's frame onto the body part object.
void carSyncBody(CarData* car);
// 0 to 1 from the tyre pressure and the rear wheel spin.
float carTyreSquash(const CarData* car);
// The gear's top speed in track units per step (gearFactor), by the gear,
// the class and, for a Pro Stock, its ratio, rev limit and wheel radius.
void carGearFactor(CarData* car);
// A player's car read from the pads with the throttle on a key or button.
bool carDrivenByKeys(const CarData* car);
// The car's controls by name; 0 without a record.
std::uint32_t carHeldButtons(const CarData* car);
std::uint32_t carPressedButtons(const CarData* car);
std::int32_t carSteerControl(const CarData* car);
std::int32_t carThrottleControl(const CarData* car);
std::int32_t carBrakeControl(const CarData* car);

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
// The car's least centring spring and damper for the wheel; the wheel's own
// speed feel gives more where it asks for more.
extern float ffCentring[2];
extern float ffDamping[2];

// The force-feedback table of each pull side, which the car's step, its
// collisions and its crash fill, and the wheel feedback hands on.
struct CarForceFeedback {
    float centring;
    float damping;
    std::int32_t shutdown;  // in the run-off: the wheel centres hard
    std::int32_t loose;     // front wheels up or crashed
    float constantForce;    // -2500 to 2500
    float joltStrength;
    float joltDirection;
    float joltSecond;
    float speed;            // m/s
    std::int32_t tick;      // race tick of the last update
};
extern CarForceFeedback carForceFeedback[2];

// Written back by the wheel forces per wheel channel.
extern float wheelSteerInput[2];
extern float wheelThrottleInput[2];
extern float wheelBrakeInput[2];
// A value the car and the wheel forces share per channel: the wheel forces keep
// last frame's in the previous slot and clear it and the extra value.
extern float ffShared[2];
extern float ffSharedPrevious[2];
extern float ffSharedExtra[2];
