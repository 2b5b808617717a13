#include "frame/level_scene.h"

#include <cstdio>

#include "car/car_data.h"
#include "car/parts/car_parts.h"
#include "car/presentation/replay.h"
#include "car/race.h"
#include "car/start/timing.h"
#include "car/start/tree_lights.h"
#include "car/step/car_object.h"
#include "car/step/replay_controls.h"
#include "career/career_pages.h"
#include "kit/state/front_end_state.h"
#include "engine/core/frame.h"
#include "kit/common/random_pool.h"
#include "kit/draw2d/screens.h"
#include "kit/loop/call_trace.h"
#include "kit/loop/frame_words.h"
#include "kit/state/level_words.h"
#include "objects/collision/world_collision.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/object_lists.h"
#include "objects/objects.h"
#include "objects/script/level_commands.h"
#include "objects/setup/level_setup.h"
#include "objects/video_panel.h"
#include "online/net_lobby.h"
#include "platform/win32/debug.h"
#include "sound/sound.h"
#include "tuning/screens/tuning_screens.h"
#include "view/camera/cameras.h"
#include "objects/script/object_defs.h"

namespace {

// The start tree stands between the lanes a little past the start line; the
// scoreboard on the left lane's walkway just past the finish line. Both
// models face the cars coming up the strip.
constexpr Vector3 startTreePosition{0.0f, 0.0f, 0.3f};
constexpr Vector3 scoreBoardPosition{1.28f, 0.0f, 41.73f};

// Camera warm-up.
constexpr std::int32_t warmUpMode = 18;
constexpr float warmUpLift = 0.25f;
constexpr float warmUpStiffness = 0.3f;
constexpr float warmUpFrameTime = 1.0f / 60.0f;

// The default camera path.
constexpr Vector3 defaultCameraPath[cameraPathPointCount] = {
    {2.0f, 0.5f, 0.0f},         {-2.0f, 0.7f, 0.0f},        {2.0f, 0.5f, 18.1051f},     {-2.0f, 0.6f, 18.1051f},
    {2.0f, 0.7f, 36.2102f},     {-2.0f, 1.0f, 36.2102f},    {2.0f, 0.8f, 54.864f},      {-2.0f, 1.3f, 54.864f},
    {1.0f, 0.5f, 72.4205f},     {-1.0f, 0.5f, 72.4205f},    {-1.0f, 0.5f, 72.4205f},    {-1.0f, 0.5f, 72.4205f},
    {-1.0f, 0.5f, 72.4205f},    {-1.0f, 0.5f, 72.4205f},    {-1.0f, 0.5f, 72.4205f},
};

void fillCameraPath()
{
    if (cameraPathTable[0].x != 0.0f)
        return;
    for (std::int32_t i = 0; i < cameraPathPointCount; ++i)
        cameraPathTable[i] = defaultCameraPath[i];
}

// Whether lane 0's car starts in the left lane (+x). A single player races
// in the lane chosen on the tuning page (or given by the event's ladder;
// online the host's car on the right on both screens, so that each game
// places the other's car where that game drives it); two players and a race
// that plays itself keep lane 0 on the left.
bool laneZeroOnLeft()
{
    if (versusFlag || twoPlayerFlag || demoRaceActive)
        return true;
    return laneChoiceForRace() == 1;
}

// The car of a lane on its side's start line. The body, or null when the car
// cannot be made.
GenObject* createLaneCar(std::int32_t lane, bool computer, bool left)
{
    GenObject* body = carCreate(lane, left, computer, lane);
    if (!body) {
        debugOutputPrintf("The car of lane %d cannot be made\n", static_cast<int>(lane));
        return nullptr;
    }
    carLaneSlots[lane].object->position = Vector3{left ? trackLaneHalf : -trackLaneHalf, 0.0f, 0.0f};
    return body;
}

// 1 when both lanes have their cars: a race needs two.
std::int32_t carsReady()
{
    return carOfLane(0) && carOfLane(1) ? 1 : 0;
}

// A track model placed where the race needs it; null when its definition
// or its model is missing.
GenObject* placeTrackModel(const char* name, const Vector3& at)
{
    const std::int32_t index = levelSpawnNamedObject(name);
    GenObject* object = index >= 0 ? &objectPool[index] : nullptr;
    if (!object || !object->clump) {
        debugOutputPrintf("The track has no \"%s\" model\n", name);
        return nullptr;
    }
    object->position = at;
    objectUpdateFrame(object);
    return object;
}

void createTreeAndScoreBoard()
{
    if (GenObject* tree = placeTrackModel("starttree", startTreePosition)) {
        // The lamps run while the tree is in view.
        if (GenObject* lamps = treeLightsCreate(tree->clump)) {
            lamps->position = tree->position;
            lamps->boundingRadius = tree->boundingRadius;
        }
    }
    if (GenObject* board = placeTrackModel("scoreboard", scoreBoardPosition))
        scoreBoardCreate(board->clump);
}

}  // namespace

void levelSetupScene()
{
    callTrace("levelSetupScene");
    if (!NetMatch_IsOnline())
        gameState = 2;

    levelSetFog();
    levelSetLightDirections();
    levelSetAmbient();
    objectReclaimDead();

    prepareWorlds();
    createEffectPools();

    videoStop();
    levelCreateCars();

    loadSky();
    textureSlotLoad(fxSlotBackground, levelBackgroundName(levelNumber));
    createTrackShadow();
    createSkyObjects();

    decalShinyPuddlePoolCreate(&levelWorldCentre, fxSlotShiny);
    decalRainPuddlePoolCreate();
    layStartLinePuddles();
    layStartAndFinishLines();
    fillLightSpheres();

    cameraWarmUp(10);
    fillCameraPath();

    const std::uint32_t r = randomPoolInt();
    cameraSlots[0].tracksidePoint = static_cast<std::int32_t>(r & 7);
    cameraSlots[0].holdCounter = 120 + static_cast<std::int32_t>(randomPoolInt() & 127);
    createTreeAndScoreBoard();
    frameCounter = 0;
    raceFrameCounter = 0;
    soundStopAll();
    soundChannelsReset();
    cameraWarmUp(50);
    levelRefreshLighting(-1.35f, 4, 1.0f);

    filterLevelTextures();
}

bool levelRaceWatched()
{
    return spectatorFlag != 0 && (gameMode == 2 || gameMode == 3) && !NetMatch_IsOnline();
}

std::int32_t levelCreateCars()
{
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        carLaneEmpty(lane);
        carLanes[lane].driverId = laneCarNumber[lane];
    }
    objDefFindResolved("parachute");
    carBuildPartSlots();
    for (std::int32_t i = 1; i <= 7; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "debris%d", i);
        objDefFindResolved(name);
    }
    // Lane 0 is the player's unless the race plays itself (the demo race, or
    // a watched pairing of an event between two computer drivers); lane 1 is
    // a second player's in versus play, the remote player's online, else the
    // computer's.
    const bool online = NetMatch_IsOnline() != 0;
    const bool zeroLeft = laneZeroOnLeft();
    keptObject = createLaneCar(0, demoRaceActive != 0 || levelRaceWatched(), zeroLeft);
    createLaneCar(1, !versusFlag && !online, !zeroLeft);
    carLanesSetUp();
    // On the line with the wheels the parts just gave.
    for (std::int32_t lane = 0; lane < 2; ++lane)
        if (CarData* car = carOfLane(lane))
            carLaneReset(car);
    replayClearBuffersAlt();
    return carsReady();
}

void cameraWarmUp(std::int32_t steps)
{
    currentCameraSlot = 0;
    for (std::int32_t i = 0; i < cameraDefaultSlots; ++i) {
        CameraSlot& slot = cameraSlots[i];
        if (!slot.target && keptObject) {
            slot.target = keptObject;
            slot.mode = warmUpMode;
        }
        // Nothing to look at: the slot keeps its view.
        const GenObject* target = slot.target;
        if (!target)
            continue;
        Vector3 at{0.0f, 0.0f, 1.0f};
        if (target->frame)
            at = target->frame->localMatrix.at;
        vecNormalize(&at, &at);
        slot.lookAtPoint = Vector3{target->position.x - at.x, target->position.y - at.y, target->position.z - at.z};
        cameraSlots[0].eye.y += warmUpLift;
        frameCounter = 0;
        slot.followStiffnessTarget = 1.0f;
        slot.followStiffness = 1.0f;
        slot.upSmoothing = 1.0f;
        for (std::int32_t s = 0; s < steps; ++s) {
            slot.followStiffnessTarget = warmUpStiffness;
            slot.followStiffness = warmUpStiffness;
            frameTime = warmUpFrameTime;
            frameTimeSmoothed = warmUpFrameTime;
            cameraUpdate(i);
            ++frameCounter;
        }
        slot.tvSwitchHold = 0;
        slot.framingCountdown = 0;
        frameCounter = 0;
    }
}
