// The banner of demo and spectator races: "Demo" or "Spectator Mode" over
// the viewport, the demo car's dashboard, and the automatic camera changes
// between the two cars. Here in the race view: it reads the cars and drives
// the cameras.
#include "view/hud/hud.h"

#include "kit/loop/frame_words.h"
#include "kit/state/level_words.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/screens.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "view/camera/cameras.h"
#include "car/car_data.h"
#include "car/parts/car_parts.h"
#include "car/presentation/dashboard.h"
#include "engine/core/camera.h"
#include "engine/core/colour.h"

namespace {

constexpr ColourRGBA white{255, 255, 255, 255};
constexpr ColourRGBA bannerHighlight{10, 10, 50, 120};

constexpr std::int32_t raceClassProStock = 2;
constexpr std::int32_t demoCameraFirstMode = 17;  // "SIDE CAM"; 17 to 25
constexpr std::int32_t demoCameraModes = 9;
constexpr float demoCameraViewWindow = 0.5f;

// The camera of the viewport being drawn.
Camera* viewportCamera()
{
    // Tests the index before using it. A slot outside the array, or one without a camera, falls
    // back to mainCamera; the caller still tests the result for null.
    if (currentCameraSlot >= 0 && currentCameraSlot < cameraSlotCount && cameraSlots[currentCameraSlot].camera)
        return cameraSlots[currentCameraSlot].camera;
    return mainCamera;
}

// The demo camera follows one car from a car camera mode picked at random.
void demoCameraFollow(CarData* followed, CarData* other)
{
    // Truncation turns the draw into an offset: 0.5 gives 4, so mode 21. A draw of exactly 1 would
    // give 9, one past the last mode, and wraps to 0.
    auto k = static_cast<std::int32_t>(randomPoolFloat("demoCamera") * static_cast<float>(demoCameraModes));
    if (k > demoCameraModes - 1)
        k = 0;
    else if (k < 0)
        k = demoCameraModes - 1;
    GenObject* object = followed ? followed->object : nullptr;
    cameraSlotSetTarget(currentCameraSlot, object, demoCameraFirstMode + k);
    // hudDemoBanner compares this with the player car's object to choose the dashboard, so it has
    // to change together with the slot's target.
    cameraTargetObject = object;
    cameraSetViewWindow(currentCameraSlot, demoCameraViewWindow);
    carLaneModel(followed, 1);
    carLaneModel(other, 0);
}

// Counts calls, not time: the change comes on the call that takes the timer past
// demoCameraChangeFrames, and the count then restarts at 0.
void demoCameraStep()
{
    if (++demoCameraTimer <= demoCameraChangeFrames)
        return;
    demoCameraTimer = 0;
    // Weights the choice: 0 to 2 follow the player, 3 and 4 the opponent, and 5 sets both
    // automatic flags without touching the target. A draw of 0.7 gives 4, the opponent.
    const auto r = static_cast<std::int32_t>(randomPoolFloat("demoCamera") * 6.0f);
    if (r <= 2) {
        cameraAutoFlags[0] = cameraAutoFlags[1] = 0;
        cameraFollowPlayer = 1;
        demoCameraFollow(playerCar, opponentCar);
    } else if (r <= 4) {
        cameraAutoFlags[0] = cameraAutoFlags[1] = 0;
        cameraFollowOpponent = 1;
        demoCameraFollow(opponentCar, playerCar);
    } else {
        cameraAutoFlags[0] = cameraAutoFlags[1] = 1;
    }
    // Applies after all three outcomes, so in attract mode a camera change also asks for a new
    // random race.
    if (attractMode)
        randomRaceSetupPending = 1;
}

}  // namespace

void hudDemoBanner()
{
    if (levelNumber == 0)
        return;
    Camera* camera = viewportCamera();
    const bool spectator = raceIsComputerOnly() && !demoRaceActive;
    textSetFont(0);
    textSetHighlight(&bannerHighlight);
    if (spectator)
        textSetScale(1.0f, 0.9f);
    else
        textSetScale(1.2f, 1.2f);
    textSetColor(&white);
    if (camera && cameraStartRender(camera)) {
        textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
        textSetAlign(1);
        if (spectator) {
            textSetPosition(40.0f, 30.0f);
            textPrint("Spectator Mode");
        } else {
            const bool proStock = playerCar && playerCar->carClass == raceClassProStock;
            // Pro Stock lifts the word by 15 pixels: on a 480-line screen it prints at 345 instead
            // of 360.
            textSetPosition(0.0f, static_cast<float>(screenHeight / 2 + (proStock ? 105 : 120)));
            textPrint("Demo");
        }
        cameraFinishRender(camera);
    }
    textClearHighlight();
    if (spectator)
        return;
    if (demoRaceActive && camera && cameraStartRender(camera)) {
        const bool playerTargeted = playerCar && cameraTargetObject == playerCar->object;
        if (CarData* car = playerTargeted ? playerCar : opponentCar)
            raceDrawDashboard(car);
        cameraFinishRender(camera);
    }
    // Comes last, so the dashboard above was chosen for the target that held during this pass.
    demoCameraStep();
}
