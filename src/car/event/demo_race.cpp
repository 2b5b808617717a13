/*
 * Waits for two cars to finish and prints both time slips to the debug output. demoRaceWatchStart
 * needs a car in each lane; it clears the taken flag and creates an object whose update handler is
 * demoRaceWatchCode. The handler captures the slips from both cars first, and printSlip then reads
 * the texts from slipTextTable.
 */
#include "car/event/demo_race.h"

#include <algorithm>
#include <cstdio>

#include "car/presentation/timing_board.h"
#include "kit/state/level_words.h"
#include "car/car_data.h"
#include "car/race.h"
#include "objects/level.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "platform/win32/debug.h"

std::int32_t demoRaceSlipsTaken;

namespace {

void printSlip(const CarData* car)
{
    const SlipTexts& t = slipTextTable[car->lane & 1];
    debugOutputPrintf("Time slip, %s lane: %s  %s  %s  RT %s  60ft %s  330ft %s  660ft %s  1000ft %s  %s\n",
                car->inRightLane ? "right" : "left", t.fields[slipDriver], t.fields[slipElapsed],
                t.fields[slipSpeed], t.fields[slipReaction], t.fields[slip60], t.fields[slip330],
                t.fields[slip660], t.fields[slip1000], t.fields[slipWinner]);
}

}  // namespace

void demoRaceWatchStart()
{
    static const char* const classNames[3] = {"Top Fuel", "Funny Car", "Pro Stock"};
    const CarData* a = carOfLane(0);
    const CarData* b = carOfLane(1);
    if (!a || !b) {
        debugOutputPrintf("Demo race: the level has no cars\n");
        return;
    }
    debugOutputPrintf("Demo race: %s on level %d, drivers %d and %d\n", classNames[std::clamp(a->carClass, 0, 2)],
                levelNumber, a->driverId, b->driverId);
    // Cleared before the watcher exists, or a flag left from the previous race would stop it from
    // taking these slips.
    demoRaceSlipsTaken = 0;
    if (GenObject* watcher = objectCreateNamed(nullptr, -1, objKindCode, demoRaceWatchCode, "demoRaceWatchCode"))
        watcher->update = demoRaceWatchCode;
}

void demoRaceWatchCode(GenObject*)
{
    const CarData* a = carOfLane(0);
    const CarData* b = carOfLane(1);
    // The watcher is not removed afterwards; the flag makes its later calls return here, so the
    // slips are printed once per race.
    if (demoRaceSlipsTaken || !a || !b || a->racePhase < phasePastFinish || b->racePhase < phasePastFinish)
        return;
    demoRaceSlipsTaken = 1;
    timingBoardCapture(a, b);
    printSlip(a);
    printSlip(b);
}
