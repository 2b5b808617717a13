// The camera modes: every mode through a whole race on the race harness
// (never a point at no place, under the floor or inside a car), the fixed,
// chase, blimp and car-mounted cameras' places, the trackside cameras'
// points and holds, the pad and stick modes' input rules, the photo-finish
// shot, the car's camera buttons and actions, and the cinematic camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "view/camera/cameras.h"
#include "kit/loop/frame_words.h"
#include "kit/input/pads.h"
#include "kit/loop/window.h"
#include "car/car_data.h"
#include "car/pointbody/crash_body.h"
#include "car/setup/force_table.h"
#include "car/harness/race_harness.h"
#include "car/presentation/car_cameras.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/plugins/random.h"
#include "engine/world/world_attach.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "test_device.h"

namespace {

bool attachCamerasAndRandom()
{
    return worldPluginAttach() && randomPluginAttach();
}

bool finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 unit(const Vector3& v)
{
    const float l = std::sqrt(dot(v, v));
    return Vector3{v.x / l, v.y / l, v.z / l};
}

// The body of a car: its chassis between the wheels and below its top, in
// the car's own frame.
bool insideBody(const CarData* car, const Vector3& p)
{
    const CarChassisRow& row = carChassis(car->carClass);
    const Matrix& m = car->body;
    const Vector3 d{p.x - m.position.x, p.y - m.position.y, p.z - m.position.z};
    const float x = dot(d, m.right);
    const float y = dot(d, m.up);
    const float z = dot(d, m.at);
    return std::fabs(x) < 0.06f && y > -row.rearWheelRadius && y < 0.075f &&
           z > row.rearAxleZ - row.rearWheelRadius && z < row.frontAxleZ + row.frontWheelRadius;
}

class CameraModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        savedWidth = screenWidth;
        savedHeight = screenHeight;
        screenWidth = 640;
        screenHeight = 480;
        for (CameraSlot& slot : cameraSlots)
            slot = CameraSlot{};
        levelFarDistance = 30.0f;
        levelFogDistance = 0.1f;
        cameraCreateViewports(2);
        cameraLayoutViewports(1, 0);
        ASSERT_NE(cameraSlots[0].camera, nullptr);
        padResetAll();
        tracksidePointCount = 0;
        tracksideRow = 0;
        tracksideVisibilityCounter = 100;
        tracksideTvPreviousPoint = -1;
        startCameraCountdown = 0;
        versusFlag = 0;
        twoPlayerFlag = 0;
        gameMode = 1;
    }

    void TearDown() override
    {
        raceHarnessEnd();
        playerCar = opponentCar = nullptr;
        for (CameraSlot& slot : cameraSlots) {
            cameraDestroyKeepParents(slot.camera);
            slot = CameraSlot{};
        }
        cameraDestroy(mainCamera);
        mainCamera = referenceCamera = currentDrawCamera = nullptr;
        viewportCount = viewportCamerasCreated = 0;
        tracksidePointCount = 0;
        startCameraCountdown = 0;
        screenWidth = savedWidth;
        screenHeight = savedHeight;
    }

    // A slot in a mode that follows the target, its eye where a level would
    // have put it.
    CameraSlot& follow(std::int32_t mode, GenObject* target, std::int32_t index = 0)
    {
        CameraSlot& slot = cameraSlots[index];
        slot.mode = mode;
        slot.target = target;
        slot.eye = Vector3{0.3f, 0.4f, -6.0f};
        slot.at = Vector3{0.0f, 0.0f, 1.0f};
        return slot;
    }

    std::int32_t savedWidth = 0;
    std::int32_t savedHeight = 0;
    TestEngine engine{0x40000, attachCamerasAndRandom};
};

// The driver's eye and the seat camera sit in the car by design; so does
// the stick fly of an on-foot target, a walker's head height behind it.
bool insideByDesign(std::int32_t mode)
{
    return mode == 11 || mode == 13 || mode == 23;
}

TEST_F(CameraModes, EveryModeRunsAWholeRaceAtAPlaceOutsideTheCars)
{
    for (std::int32_t mode = 1; mode <= 38; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        RaceSetup setup;
        setup.carClass = mode % 3;
        setup.seed = static_cast<std::uint32_t>(mode);
        ASSERT_TRUE(raceHarnessBegin(setup));
        GenObject* target = carLaneSlots[0].object;
        ASSERT_NE(target, nullptr);
        // What a model would give the car's object, and the orbit modes'
        // settings as the game starts them.
        target->radius = 0.4f;
        CameraSlot& slot = follow(mode, target);
        slot.orbitDistance = 2.5f;
        slot.orbitRadius = 0.7f;
        slot.lookHeight = 0.05f;
        slot.actionMinDistance = 0.5f;
        slot.actionMaxDistance = 3.0f;
        slot.actionYawRate = slot.actionDistanceRate = 0.01f;
        std::int32_t frames = 0;
        std::int32_t inside = 0;
        std::int32_t under = 0;
        std::int32_t broken = 0;
        for (; frames < 6000; ++frames) {
            raceHarnessFrame();
            // The race reset at the first frame puts the players' modes back.
            slot.mode = mode;
            slot.target = target;
            cameraUpdate(0);
            const Matrix* m = &cameraGetFrame(slot.camera)->localMatrix;
            if (!finite(slot.eye) || !finite(slot.at) || !finite(m->at) || !finite(m->right) || !finite(m->up))
                ++broken;
            if (slot.eye.y < 0.0f)
                ++under;
            for (std::int32_t lane = 0; lane < 2; ++lane) {
                const CarData* car = carOfLane(lane);
                if (lane == 0 && insideByDesign(mode))
                    continue;
                if (car && insideBody(car, slot.eye))
                    ++inside;
            }
            const CarData* a = carOfLane(0);
            const CarData* b = carOfLane(1);
            if (a->racePhase >= phasePastFinish && b->racePhase >= phasePastFinish)
                break;
        }
        EXPECT_LT(frames, 6000) << "the race ends";
        EXPECT_EQ(broken, 0) << "frames with a camera at no place";
        EXPECT_EQ(under, 0) << "frames under the floor";
        EXPECT_EQ(inside, 0) << "frames inside a car";
        raceHarnessEnd();
    }
}

TEST_F(CameraModes, FixedCamerasLookAlongTheStrip)
{
    struct Case {
        std::int32_t mode;
        Vector3 eye;
        Vector3 at;
    } const cases[] = {
        {34, {0.0f, 0.5f, -5.0f}, {0.0f, 0.0f, 1.0f}},
        {35, {0.0f, 0.2f, 40.2336f}, {0.0f, 0.0f, -1.0f}},
        {36, {-2.0f, 0.5f, 40.2336f}, {1.0f, 0.0f, 0.0f}},
        {37, {2.0f, 0.5f, 40.2336f}, {-1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Whatever the target: none here.
        CameraSlot& slot = follow(c.mode, nullptr);
        cameraUpdate(0);
        EXPECT_FLOAT_EQ(slot.eye.x, c.eye.x);
        EXPECT_FLOAT_EQ(slot.eye.y, c.eye.y);
        EXPECT_FLOAT_EQ(slot.eye.z, c.eye.z);
        EXPECT_NEAR(dot(slot.at, c.at), 1.0f, 1e-3f);
        const Matrix& m = cameraGetFrame(slot.camera)->localMatrix;
        EXPECT_NEAR(m.position.z, c.eye.z, 1e-4f);
        EXPECT_NEAR(m.right.y, 0.0f, 1e-4f) << "kept level";
        EXPECT_NEAR(slot.matrixCopy.at.z, c.at.z, 1e-3f);
    }
}

// The chase behind and the driver's eye of a car heading down the strip,
// the blimp straight down: their places from the car's body, not from its
// object (which stays at the start line).
TEST_F(CameraModes, CarTargetsAreSeenWhereTheirBodyIs)
{
    RaceSetup setup;
    ASSERT_TRUE(raceHarnessBegin(setup));
    raceHarnessFrame();
    CarData* car = carOfLane(0);
    car->body.position = Vector3{0.455f, 0.035f, 12.0f};
    GenObject* target = car->object;
    struct Case {
        std::int32_t mode;
        Vector3 eye;
        Vector3 at;
    } const cases[] = {
        {12, {0.455f, 0.035f + 0.048f + 0.02f, 12.0f - 0.44f}, {0.0f, 0.0f, 1.0f}},
        {13, {0.455f, 0.035f + 0.09f, 12.025f}, {0.0f, 0.0f, 1.0f}},
        {19, {0.0f, 10.035f, 12.3f}, {0.0f, -1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CameraSlot& slot = follow(c.mode, target);
        target->alpha = 100;
        cameraUpdate(0);
        EXPECT_NEAR(slot.eye.x, c.eye.x, 1e-4f);
        EXPECT_NEAR(slot.eye.y, c.eye.y, 1e-4f);
        EXPECT_NEAR(slot.eye.z, c.eye.z, 1e-4f);
        EXPECT_NEAR(dot(unit(slot.at), c.at), 1.0f, 1e-3f);
        if (c.mode == 12)
            EXPECT_EQ(target->alpha, 255) << "nothing near: the car fully shown";
    }
}

TEST_F(CameraModes, CarMountedEyesStayAboveTheGround)
{
    RaceSetup setup;
    setup.carClass = classFunnyCar;
    ASSERT_TRUE(raceHarnessBegin(setup));
    raceHarnessFrame();
    CarData* car = carOfLane(0);
    // A car sunk low: the nose camera (0.09 up) would be under the ground.
    struct Case {
        float z;
        float floor;
    } const cases[] = {{20.0f, 0.01f}, {84.3f, 0.01f}, {84.4f, -0.02f}};  // the eye 0.15 ahead
    for (const Case& c : cases) {
        car->body.position = Vector3{0.455f, -0.2f, c.z};
        CameraSlot& slot = follow(25, car->object);
        cameraUpdate(0);
        EXPECT_FLOAT_EQ(slot.eye.y, c.floor) << c.z;
    }
    // The seat camera takes the car's own orientation.
    car->body.position = Vector3{0.455f, 0.035f, 5.0f};
    const float s = std::sin(0.1f);
    const float k = std::cos(0.1f);
    car->body.at = Vector3{s, 0.0f, k};
    car->body.right = Vector3{k, 0.0f, -s};
    CameraSlot& slot = follow(23, car->object);
    cameraUpdate(0);
    const Matrix& m = cameraGetFrame(slot.camera)->localMatrix;
    EXPECT_NEAR(dot(m.at, car->body.at), 1.0f, 1e-4f);
    EXPECT_NEAR(dot(m.right, car->body.right), 1.0f, 1e-4f);
}

// A slot whose target is gone keeps its camera where it was, in every mode
// that follows a target.
TEST_F(CameraModes, WithoutATargetTheCameraStays)
{
    for (std::int32_t mode : {1, 2, 4, 5, 7, 8, 12, 13, 16, 17, 18, 19, 20, 23, 26, 27, 30, 33, 38}) {
        SCOPED_TRACE(mode);
        CameraSlot& slot = follow(mode, nullptr);
        const Vector3 eye = slot.eye;
        cameraUpdate(0);
        EXPECT_EQ(std::memcmp(&slot.eye, &eye, sizeof eye), 0);
    }
    // Without the second pad record nothing moves at all.
    CameraSlot& slot = follow(34, nullptr);
    PadState* second = padList[1];
    padList[1] = nullptr;
    cameraUpdate(0);
    padList[1] = second;
    EXPECT_FLOAT_EQ(slot.eye.z, -6.0f);
}

// The crowd camera picks its point by the player's third of the strip and
// holds it 120 to 247 updates; points the level does not supply are never
// used, and with none at all the camera stays.
TEST_F(CameraModes, CrowdCameraPointsAndHolds)
{
    CarData car{};
    car.body.position = Vector3{0.455f, 0.035f, 20.0f};  // the second third
    playerCar = &car;
    GenObject target{};
    target.position = car.body.position;
    for (std::int32_t i = 0; i < tracksidePointLimit; ++i)
        tracksidePoints[i] = Vector3{2.0f, 0.5f, static_cast<float>(i)};
    tracksidePointCount = tracksidePointLimit;
    tracksideRow = 0;
    CameraSlot& slot = follow(27, &target);
    cameraUpdate(0);
    EXPECT_EQ(slot.tracksidePoint, 8) << "row 0, second third";
    EXPECT_FLOAT_EQ(slot.eye.z, 8.0f);
    EXPECT_GE(slot.holdCounter, 120);
    EXPECT_LE(slot.holdCounter, 247);
    const std::int32_t hold = slot.holdCounter;
    for (int i = 0; i < 5; ++i)
        cameraUpdate(0);
    EXPECT_EQ(slot.holdCounter, hold - 5);

    // Only points 0 to 7: row 0's point 8 is missing, so rows are drawn
    // (a bounded number of times) until one names a point there is.
    tracksidePointCount = 8;
    slot.holdCounter = 0;
    cameraUpdate(0);
    EXPECT_LT(slot.tracksidePoint, 8);
    EXPECT_FLOAT_EQ(slot.eye.z, static_cast<float>(slot.tracksidePoint));

    // No point at all: the update ends and the camera stays.
    tracksidePointCount = 0;
    slot.holdCounter = 0;
    slot.eye = Vector3{1.0f, 2.0f, 3.0f};
    cameraUpdate(0);
    EXPECT_FLOAT_EQ(slot.eye.z, 3.0f);
    playerCar = nullptr;
}

// The replay-TV camera changes its framing of the two cars at most every 71
// updates (36 in split screen).
TEST_F(CameraModes, ReplayTvFramingHoldsAfterAChange)
{
    for (std::int32_t split : {0, 1}) {
        SCOPED_TRACE(split);
        versusFlag = split;
        CarData a{};
        CarData b{};
        a.body.position = Vector3{0.455f, 0.0f, 20.0f};
        b.body.position = Vector3{-0.455f, 0.0f, 20.0f};
        playerCar = &a;
        opponentCar = &b;
        GenObject target{};
        for (std::int32_t i = 0; i < tracksidePointLimit; ++i)
            tracksidePoints[i] = Vector3{3.0f, 0.5f, 0.0f};
        tracksidePointCount = tracksidePointLimit;
        CameraSlot& slot = follow(38, &target);
        slot.tvFraming = 0;
        slot.previousMode = 0;
        cameraUpdate(0);
        ASSERT_EQ(slot.tvFraming, 1) << "the two cars side by side fit together";
        b.body.position.z = 60.0f;
        std::int32_t updates = 0;
        while (slot.tvFraming == 1 && updates < 200) {
            cameraUpdate(0);
            ++updates;
        }
        EXPECT_EQ(updates, split ? 36 : 71);
        EXPECT_TRUE(finite(slot.at));
        EXPECT_FLOAT_EQ(slot.eye.x, 3.0f);
    }
    versusFlag = 0;
    playerCar = opponentCar = nullptr;
}

TEST_F(CameraModes, PadAndStickInput)
{
    GenObject target{};
    target.position = Vector3{0.0f, 0.0f, 5.0f};
    target.radius = 1.0f;

    // Mode 1: exactly 0x00A0 resets the distance; with another bit it does not.
    for (std::uint32_t word : {0x00A0u, 0x00A1u}) {
        CameraSlot& slot = follow(1, &target);
        slot.orbitDistance = 4.0f;
        padList[1]->buttons = word | 0x10000u;
        cameraUpdate(0);
        EXPECT_FLOAT_EQ(slot.orbitDistance, word == 0x00A0u ? 2.5f : 4.0f) << std::hex << word;
        EXPECT_NEAR(slot.eye.z, 5.0f - slot.orbitDistance, 1e-3f) << "behind the target, facing +z";
    }
    padList[1]->buttons = 0;

    // Mode 8 at full stick turns the yaw toward -180 degrees by 5 % an update.
    padStates[0].centred[0] = 127;
    CameraSlot& orbit = follow(8, &target);
    orbit.stickYaw = 0.0f;
    cameraUpdate(0);
    EXPECT_NEAR(orbit.stickYaw, -180.0f * 0.05f, 1e-3f);
    cameraUpdate(0);
    EXPECT_NEAR(orbit.stickYaw, -180.0f * (1.0f - 0.95f * 0.95f), 1e-3f);
    padStates[0].centred[0] = 0;

    // Mode 9 without a focus object becomes mode 7.
    CameraSlot& pair = follow(9, &target);
    cameraUpdate(0);
    EXPECT_EQ(pair.mode, 7);

    EXPECT_FLOAT_EQ(mathParabolicHump(15.0f, 30.0f), 7.5f);
    EXPECT_FLOAT_EQ(mathParabolicHump(30.0f, 30.0f), 0.0f);
    EXPECT_FLOAT_EQ(mathParabolicHump(45.0f, 30.0f), 0.0f);
    EXPECT_FLOAT_EQ(mathParabolicHump(5.0f, 0.0f), 0.0f) << "no limit, no hump";
}

TEST_F(CameraModes, QuadEdgeContacts)
{
    const Vector3 a{0.0f, 0.0f, 0.0f};
    const Vector3 b{1.0f, 0.0f, 0.0f};
    struct Case {
        Vector3 point;
        std::int32_t contact;
        float movedZ;
    } const cases[] = {
        {{0.5f, 0.0f, 0.0f}, 1, 0.0f},     // on the edge's line
        {{0.5f, 0.0f, -0.05f}, 1, -0.05f},  // inside, near the edge
        {{0.5f, 0.0f, -0.5f}, 0, -0.5f},    // inside, far from it
        {{0.5f, 0.0f, 0.02f}, 1, 0.0f},     // outside: pushed back by its distance, at least 0.005
        {{0.5f, 0.0f, 0.5f}, 1, 0.47f},     // far outside: pushed by at most 0.03
    };
    for (const Case& c : cases) {
        Vector3 p = c.point;
        EXPECT_EQ(cameraQuadEdgeContact(&a, &b, &p), c.contact) << c.point.z;
        EXPECT_NEAR(p.z, c.movedZ, 1e-5f) << c.point.z;
    }
    Vector3 p{0.0f, 0.0f, 0.0f};
    EXPECT_EQ(cameraQuadEdgeContact(&a, &a, &p), 0) << "an edge of no length";
}

// The photo-finish shot puts slot 0 on the side camera and slot 1 on the
// blimp, and gives them their modes back when it ends; a camera button
// pressed meanwhile takes effect then.
TEST_F(CameraModes, FinishShotImposesAndRestoresModes)
{
    cameraLayoutViewports(2, 0);
    follow(21, nullptr, 0);
    follow(12, nullptr, 1);
    startCameraCountdown = 2;
    cameraUpdate(0);
    cameraUpdate(1);
    EXPECT_EQ(cameraSlots[0].mode, 17);
    EXPECT_EQ(cameraSlots[1].mode, cameraModeBlimp);

    CarData car{};
    car.controls = &car.embeddedControls;
    car.controls->justPressed = buttonCameraNext;
    carCameraButtons(&car);
    EXPECT_EQ(cameraSlots[0].mode, 17) << "the shot runs on";

    startCameraCountdown = 0;
    cameraUpdate(0);
    cameraUpdate(1);
    EXPECT_EQ(cameraSlots[0].mode, 22) << "the button's choice";
    EXPECT_EQ(cameraSlots[1].mode, 12);
}

TEST_F(CameraModes, CarCameraButtonsAndActions)
{
    CarData car{};
    car.controls = &car.embeddedControls;
    struct Case {
        std::int32_t from;
        std::int32_t button;
        std::int32_t to;
    } const cases[] = {
        {15, buttonCameraNext, 16},     {27, buttonCameraNext, 15},     {12, buttonCameraNext, 15},
        {15, buttonCameraPrevious, 27}, {20, buttonCameraPrevious, 19}, {12, buttonCameraPrevious, 27},
        {20, buttonCameraNext | buttonCameraPrevious, 20},
    };
    for (const Case& c : cases) {
        cameraSlots[0].mode = c.from;
        car.controls->justPressed = c.button;
        carCameraButtons(&car);
        EXPECT_EQ(cameraSlots[0].mode, c.to) << c.from << " " << c.button;
    }
    car.computerDriven = 1;
    car.controls->justPressed = buttonCameraNext;
    carCameraButtons(&car);
    EXPECT_EQ(cameraSlots[0].mode, 20) << "a computer car has no player";
    car.computerDriven = 0;

    // Without actions bound the side offset and shift are held in range; the
    // reset button puts them back.
    CameraSlot& slot = cameraSlots[0];
    slot.orbitRadius = 3.0f;
    slot.orbitYaw = -80.0f;
    carCameraActions(&car);
    EXPECT_FLOAT_EQ(slot.orbitRadius, 1.0f);
    EXPECT_FLOAT_EQ(slot.orbitYaw, -50.0f);
    car.controls->buttons = buttonCameraReset;
    carCameraActions(&car);
    EXPECT_FLOAT_EQ(slot.orbitRadius, 0.7f);
    EXPECT_FLOAT_EQ(slot.orbitYaw, 0.0f);
}

// Stepping to the seat camera marks the car's crash body as shown from the
// cockpit and stepping away unmarks it; stepping to the side camera squares
// it across the strip at its nearest, which the limits then keep.
TEST_F(CameraModes, CameraButtonsMarkTheCrashShownAndSquareTheSideCamera)
{
    objectPoolInit();
    GenObject* owner = objectCreate(nullptr, -1, objKindCode, emptyObjectCode);
    ASSERT_NE(owner, nullptr);
    CarData car{};
    car.controls = &car.embeddedControls;
    car.crashObject = crashObjectCreate(owner, 0, 0.0f, 0.0f, 0.0f, 0);
    CrashBlock* block = crashBlockOf(car.crashObject);
    ASSERT_NE(block, nullptr);
    CameraSlot& slot = cameraSlots[0];
    struct Case {
        std::int32_t from;
        std::int32_t button;
        std::int32_t visible;
    } const cases[] = {
        {22, buttonCameraNext, 1}, {23, buttonCameraNext, 0}, {24, buttonCameraPrevious, 1}, {23, buttonCameraPrevious, 0},
    };
    for (const Case& c : cases) {
        slot.mode = c.from;
        car.controls->justPressed = c.button;
        carCameraButtons(&car);
        EXPECT_EQ(block->visible, c.visible) << c.from << " " << c.button;
    }
    slot.mode = 16;
    slot.orbitRadius = 0.9f;
    slot.orbitYaw = 30.0f;
    car.controls->justPressed = buttonCameraNext;
    carCameraButtons(&car);
    ASSERT_EQ(slot.mode, 17);
    EXPECT_FLOAT_EQ(slot.orbitRadius, 0.4f);
    EXPECT_FLOAT_EQ(slot.orbitYaw, 0.0f);
    car.controls->justPressed = 0;
    carCameraActions(&car);
    EXPECT_FLOAT_EQ(slot.orbitRadius, 0.4f) << "inside its limits";
    // Another choice leaves the side camera's place as the player had it.
    slot.orbitRadius = 0.9f;
    car.controls->justPressed = buttonCameraNext;
    carCameraButtons(&car);
    EXPECT_FLOAT_EQ(slot.orbitRadius, 0.9f);
    objectDestroy(car.crashObject);
    objectDestroy(owner);
    objectReclaimDead();
}

// A zoom goes with the mode that made it. The crash camera zooms in on the
// wreck; the race reset of a retry, a restart or a replay puts the slot back
// on the race camera, which then sees the track whole, and so does any other
// camera the player steps to. A camera that zooms takes over the zoom as it
// is; between two that do not, a window set for the slot stays.
TEST_F(CameraModes, AZoomGoesWithTheModeThatMadeIt)
{
    CarData car{};
    car.body.position = Vector3{0.455f, 0.035f, 2.0f};
    playerCar = &car;
    GenObject target{};
    target.position = car.body.position;
    for (std::int32_t i = 0; i < tracksidePointLimit; ++i)
        tracksidePoints[i] = Vector3{-1.3f, 0.15f, 40.0f};
    tracksidePointCount = tracksidePointLimit;
    CameraSlot& slot = follow(cameraModeCrowd, &target);
    for (int i = 0; i < 120; ++i)
        cameraUpdate(0);
    ASSERT_LT(slot.viewWindow, 0.05f) << "the crowd camera's close-up from far along the strip";
    raceCamerasReset();
    ASSERT_EQ(slot.mode, cameraModeDefault);
    cameraUpdate(0);
    EXPECT_FLOAT_EQ(slot.viewWindow, 0.5f);
    EXPECT_FLOAT_EQ(slot.camera->viewWindow.y, 0.5f);
    EXPECT_FLOAT_EQ(slot.camera->viewWindow.x, 0.5f / slot.aspect);
    playerCar = nullptr;

    struct Case {
        std::int32_t from, to;
        float window;  // after the update
    } const cases[] = {
        {cameraModeCrowd, 15, 0.5f},
        {cameraModeCrowd, 21, 0.5f},
        {cameraModeBlimp, 20, 0.5f},
        {cameraModeReplayTv, 17, 0.5f},
        {cameraModeCrowd, 10, 0.5f},
        {12, 21, 0.2f},
        {21, 10, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        CameraSlot& s = follow(c.from, nullptr);
        cameraSetViewWindow(0, 0.2f);
        s.previousMode = c.from;
        s.mode = c.to;
        cameraUpdate(0);
        EXPECT_FLOAT_EQ(s.viewWindow, c.window);
        EXPECT_FLOAT_EQ(s.camera->viewWindow.y, c.window);
    }
}

// The active camera object drives the slot while an action list plays; once
// destroyed it is no longer followed, and the level unload forgets it.
TEST_F(CameraModes, CinematicCameraFollowsTheActiveCameraObject)
{
    objectPoolInit();
    GenObject* camera = objectCreateNamed(nullptr, -1, objKindCode, emptyObjectCode, "camera");
    ASSERT_NE(camera, nullptr);
    camera->position = Vector3{1.0f, 2.0f, 3.0f};
    camera->scale = Vector3{1.0f, 1.0f, 1.0f};
    camera->rotation[0] = 0.0f;  // y
    camera->rotation[1] = 1.0f;  // x
    camera->rotation[2] = 0.0f;  // z
    activeCameraObject = camera;
    follow(34, nullptr);
    cinematicCameraUpdate(0);
    CameraSlot& slot = cameraSlots[0];
    EXPECT_FLOAT_EQ(slot.eye.x, 1.0f);
    EXPECT_FLOAT_EQ(slot.eye.z, 3.0f);
    EXPECT_NEAR(slot.at.x, 1.0f, 1e-4f);
    EXPECT_NEAR(cameraGetFrame(slot.camera)->localMatrix.position.y, 2.0f, 1e-4f);

    objectDestroy(camera);
    objectReclaimDead();
    activeCameraObject = camera;  // a stale pointer of a destroyed object
    cinematicCameraUpdate(0);
    EXPECT_EQ(activeCameraObject, nullptr);
    EXPECT_FLOAT_EQ(slot.eye.z, -5.0f) << "the slot's own start-line camera";

    activeCameraObject = &objectPool[3];
    tracksidePointCount = 12;
    slot.target = &objectPool[4];
    cameraLevelUnload();
    EXPECT_EQ(activeCameraObject, nullptr);
    EXPECT_EQ(tracksidePointCount, 0);
    EXPECT_EQ(slot.target, nullptr);
    objectPoolInit();
}

}  // namespace
