/*
 * Defines the globals that the race code shares and the few operations on them. A run ends through
 * carEndRun, which raises the car's phase and stamps it from carRaceTick, while cars are found
 * through carLaneSlots and the level through the career record's current event.
 */
#include "car/race.h"

#include <algorithm>

#include "car/car_data.h"
#include "kit/state/career_record.h"
#include "kit/state/online_words.h"

float playerCarDamage;
std::int32_t replayAllowed;

CarLaneSlot carLaneSlots[2];
CarLaneState carLanes[2];
float carFrameStep = 1.0f;
std::int32_t carRaceTick;
std::uint32_t carRunFrames;
std::int32_t raceRunStarted;
float carShimmerPhase;
GenObject* carEffectsObject;

std::int32_t treeRunning;
std::int32_t treeGreen;
std::int32_t treeGreenTick;
std::int32_t treeStartTick;
std::int32_t treeDueTick;
std::int32_t stagingTimeLeft = 85000;
std::int32_t deepStageCounter;
std::int32_t raceOverFlag;
std::int32_t humansStoppedFlag;
std::int32_t startCameraCountdown;
std::int32_t slowMotionLevel;

std::int32_t twoPlayerFlag;
std::int32_t mainMenuRaceFlag;
std::int32_t defaultBehaviourCode = 30;
std::int32_t currentRound;

const std::int32_t eventLevelTable[eventCount] = {1,  5,  23, 15, 17, 35, 7,  3,  31, 21, 9, 19,
                                                  13, 27, 37, 11, 33, 29, 25, 15, 21, 17, 1};


void carEndRun(CarData* car, bool failure)
{
    if (!car)
        return;
    const std::int32_t phase = carGetFinishState(failure ? 1 : 0);
    if (car->racePhase < phase)
        car->racePhase = phase;
    // Zero stands for "not finished", so an end at tick 0 is stored as 1; otherwise a second call
    // would stamp the car again.
    if (car->finishTick == 0)
        car->finishTick = carRaceTick != 0 ? carRaceTick : 1;
}

CarData* carOfLane(std::int32_t lane)
{
    return lane == 0 || lane == 1 ? carLaneSlots[lane].car : nullptr;
}

bool carIsRemote(const CarData* car)
{
    return car && car->lane == 1 && NetMatch_IsOnline();
}

std::int32_t eventLevel()
{
    // The clamp keeps the index inside the 23 entries: event -1 reads entry 0 and event 40 reads
    // entry 22.
    return eventLevelTable[std::clamp(careerRecord.currentEvent, 0, eventCount - 1)];
}
