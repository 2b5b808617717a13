#include "car/presentation/car_cameras.h"

#include <algorithm>

#include "kit/input/action_map.h"
#include "kit/state/camera_words.h"
#include "kit/state/hud_words.h"
#include "kit/input/input_bindings.h"
#include "car/car_data.h"
#include "car/pointbody/crash_body.h"
#include "car/race.h"

namespace {

constexpr std::int32_t actionZoomIn = 11;
constexpr std::int32_t actionZoomOut = 12;
constexpr std::int32_t actionRotateLeft = 13;
constexpr std::int32_t actionRotateRight = 14;
constexpr std::int32_t firstRaceCamera = 15;
constexpr std::int32_t lastRaceCamera = 27;
constexpr std::int32_t seatCamera = 23;
constexpr std::int32_t carCamera = 21;
constexpr float sideDefault = 0.7f;
constexpr float sideNearest = 0.4f;
constexpr std::int32_t sideCamera = 17;

// The slot of the player who drives the car: the lane's in split screen,
// else the first; -1 for a car no player drives.
std::int32_t playerSlot(const CarData* car)
{
    if (!car || car->computerDriven || carIsRemote(car))
        return -1;
    return twoPlayerFlag ? (car->lane & 1) : 0;
}

float amount(std::int32_t player, std::int32_t action)
{
    const ActionState* state = inputGetPlayerAction(player, action);
    return state ? static_cast<float>(state->analog) : 0.0f;
}

}  // namespace

void carAttachCamera(CarData* car)
{
    // The car object stands for the car (the cameras follow its body).
    if (car && car->lane < viewportCount && car->object)
        cameraSlots[car->lane].target = car->object;
}

void raceCamerasReset()
{
    for (std::int32_t i = 0; i < cameraDefaultSlots; ++i) {
        CameraSlot& slot = cameraSlots[i];
        slot.mode = slot.mode == seatCamera ? carCamera : cameraModeDefault;
        slot.finishShot = 0;
        slot.orbitRadius = sideDefault;
        slot.orbitYaw = 0.0f;
    }
}

void carCameraActions(CarData* car)
{
    const std::int32_t index = playerSlot(car);
    if (index < 0)
        return;
    CameraSlot& slot = cameraSlots[index];
    const std::int32_t player = car->playerIndex;
    slot.orbitRadius += (amount(player, actionZoomOut) - amount(player, actionZoomIn)) * 0.0001f;
    slot.orbitYaw += (amount(player, actionRotateRight) - amount(player, actionRotateLeft)) * 0.01f;
    slot.orbitRadius = std::clamp(slot.orbitRadius, sideNearest, 1.0f);
    slot.orbitYaw = std::clamp(slot.orbitYaw, -50.0f, 50.0f);
    if (carHeldButtons(car) & buttonCameraReset) {
        slot.orbitRadius = sideDefault;
        slot.orbitYaw = 0.0f;
    }
}

void carCameraButtons(CarData* car)
{
    const std::int32_t index = playerSlot(car);
    if (index < 0)
        return;
    const std::int32_t pressed = carPressedButtons(car);
    const bool next = (pressed & buttonCameraNext) != 0;
    const bool previous = (pressed & buttonCameraPrevious) != 0;
    if (next == previous)
        return;
    CameraSlot& slot = cameraSlots[index];
    // During the photo-finish shot the choice waits for the shot to end.
    const std::int32_t current = slot.finishShot ? slot.savedMode : slot.mode;
    std::int32_t mode;
    if (next)
        mode = current < firstRaceCamera || current >= lastRaceCamera ? firstRaceCamera : current + 1;
    else
        mode = current <= firstRaceCamera || current > lastRaceCamera ? lastRaceCamera : current - 1;
    slot.savedMode = mode;
    if (!slot.finishShot)
        slot.mode = mode;
    cameraNameTimer[index] = cameraNameShowMs;
    if (CrashBlock* block = crashBlockOf(car->crashObject))
        block->visible = mode == seatCamera ? 1 : 0;
    // The side camera starts square across the strip at its nearest: the
    // cleared distance is held at its least by the next frame's limits, so
    // it takes that at once rather than a frame inside the car.
    if (mode == sideCamera) {
        slot.orbitRadius = sideNearest;
        slot.orbitYaw = 0.0f;
    }
}
