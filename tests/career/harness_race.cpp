/*
 * Packs a pairing into a RaceSetup with game mode 3, runs it on the race harness and copies out
 * both lanes' slips; when the run fails or stays incomplete, slips is left untouched.
 */
#include "harness_race.h"

#include "car/harness/race_harness.h"

bool harnessRace(std::int32_t carClass, std::int32_t lane0Driver, std::int32_t lane1Driver, std::uint32_t seed,
                 const LevelPreset& conditions, std::int32_t difficulty, TimingSlip slips[2])
{
    RaceSetup setup;
    setup.carClass = carClass;
    setup.lanes[0].driverId = lane0Driver;
    setup.lanes[1].driverId = lane1Driver;
    setup.seed = seed;
    setup.conditions = conditions;
    setup.gameMode = 3;
    setup.difficulty = difficulty;
    RaceResult result;
    if (!raceHarnessRun(setup, &result) || !result.complete)
        return false;
    slips[0] = result.lanes[0].slip;
    slips[1] = result.lanes[1].slip;
    return true;
}
