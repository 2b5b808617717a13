/*
 * Puts two cars on the start line, then waits for both runs to end and prints their time slips
 * once. demoRaceCreateCars makes, places and tunes the cars and leaves a watcher object behind,
 * whose update handler checks both cars' phases. demoRaceSlipsTaken links the two: creation clears
 * it and the watcher sets it.
 */
#include "car/setup/demo_race.h"

#include <algorithm>
#include <cstdio>

#include "app/hud/timing_board.h"
#include "app/frame/level_transition.h"
#include "car/car_data.h"
#include "car/race.h"
#include "car/setup/level_presets.h"
#include "car/setup/tuning.h"
#include "car/step/car_object.h"
#include "objects/objdef.h"
#include "objects/level.h"
#include "objects/objects.h"

std::int32_t demoRaceSlipsTaken;

namespace {

void printSlip(const CarData* car)
{
    // The text is read from the shared table, so timingBoardCapture must have run first; the mask
    // keeps the index at 0 or 1.
    const SlipTexts& t = slipTextTable[car->lane & 1];
    std::printf("Time slip, %s lane: %s  %s  %s  RT %s  60ft %s  330ft %s  660ft %s  1000ft %s  %s\n",
                car->inRightLane ? "right" : "left", t.fields[slipDriver], t.fields[slipElapsed],
                t.fields[slipSpeed], t.fields[slipReaction], t.fields[slip60], t.fields[slip330],
                t.fields[slip660], t.fields[slip1000], t.fields[slipWinner]);
}

}  // namespace

bool demoRaceCreateCars()
{
    // The cars ask the collision world for the ground and for walls; until
    // the level names one of its own, its world answers.
    if (!collisionWorld)
        collisionWorld = levelWorld;
    const std::int32_t carClass = std::clamp(raceClass, 0, 2);
    tuningCurrentClass = carClass;
    // The track's conditions: the set-up drew them before the level was known.
    levelPresetTableBuild();
    // Both lanes are emptied and given their drivers before either car is made, so carCreate for
    // lane 0 never runs beside a leftover lane 1.
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        carLaneEmpty(lane);
        carLanes[lane].driverId = laneCarNumber[lane];
    }
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const bool left = lane == 0;
        if (!carCreate(lane, left, true, lane)) {
            // Both lanes are torn down whichever one failed, so a failure in lane 1 also removes
            // the car already made in lane 0.
            carDestroyLane(0);
            carDestroyLane(1);
            std::printf("Demo race: the cars cannot be made\n");
            return false;
        }
        carLaneSlots[lane].object->position = Vector3{left ? trackLaneHalf : -trackLaneHalf, 0.0f, 0.0f};
        carLaneReset(carOfLane(lane));
        tuningLaneRecords[lane] = tuningClassDefaults[carClass];
    }
    carLanesSetUp();
    static const char* const classNames[3] = {"Top Fuel", "Funny Car", "Pro Stock"};
    std::printf("Demo race: %s on level %d, drivers %d and %d\n", classNames[carClass], levelNumber,
                laneCarNumber[0], laneCarNumber[1]);
    demoRaceSlipsTaken = 0;
    // Without a watcher the race still counts as made; only the slips are not taken.
    if (GenObject* watcher = objectCreateNamed(nullptr, -1, objKindCode, demoRaceWatchCode, "demoRaceWatchCode"))
        watcher->update = demoRaceWatchCode;
    return true;
}

void demoRaceWatchCode(GenObject*)
{
    const CarData* a = carOfLane(0);
    const CarData* b = carOfLane(1);
    // The null tests come before the phases are read, and the flag makes later updates return at
    // once after the slips are out.
    if (demoRaceSlipsTaken || !a || !b || a->racePhase < phasePastFinish || b->racePhase < phasePastFinish)
        return;
    demoRaceSlipsTaken = 1;
    // The capture fills the slip texts that both printSlip calls read, so it goes first.
    timingBoardCapture(a, b);
    printSlip(a);
    printSlip(b);
}
