// Key script lines that drive the player's car of lane 0 as a player with a
// keyboard drives it, following the driving prompts: the shared routes of the
// scenarios that race.
#pragma once

#include <cstdlib>
#include <string>

#include "kit/common/event_log.h"

namespace scenario {

// A fuel car (Top Fuel or Funny Car), from its first prompt to the beams:
// roll up, burn out, stop, back up behind the line (off the throttle once
// the car is told to stop, at any frame rate), first gear, creep into the
// beams and hold the brake on the line, held until the route lets it go (an
// online tree waits on the other racer, which may be slow to stage).
inline const char* const fuelCarToTheBeams = R"(
wait prompt lane=0 id=FORWARD
+20-100 Up
wait prompt lane=0 id=BURNOUT_STRAIGHT
+15-135 Up
wait prompt lane=0 id=STOP
+15-150 Down
wait prompt lane=0 id=SHIFT_DOWN
+20 R
wait prompt lane=0 id=BACK_UP_SLOWLY
+20-360 Up
wait prompt lane=0 id=STOP
release +1 Up       # back far enough: at 30 frames a second the hold would last 12 s
+14-59 Down
wait prompt lane=0 id=SHIFT_UP
+20 Space
wait prompt lane=0 id=SLOWLY_FORWARD
wait prompt lane=0 id=STOP
+10-30000 Down
)";

// From the beams to the green: the last line lets go of the brake as the
// tree comes down; the next line is timed from it.
inline const std::string fuelCarToTheGreen = std::string(fuelCarToTheBeams) + R"(
wait prompt lane=0 id=NONE
release +12 Down
)";

// As a racer leaves: the brake let go while the ambers are lit, timed so the
// car leaves the beams just after the green (a reaction of about 0.05 s
// where waiting for the green gives about 0.4 s); the run that follows opens
// the throttle at once.
inline const std::string fuelCarLaunchOnTheAmbers = std::string(fuelCarToTheBeams) + R"(
wait tree state=amber
release +13 Down
)";

// The run after the green: full throttle down the strip, the chute past the
// finish and the brake to a stop; ends when the car's run is over.
inline const char* const fuelCarRunToAStop = R"(
+0-420 Up
wait prompt lane=0 id=CHUTE_!
+15 Q
wait prompt lane=0 id=SLOW_DOWN
+15-700 Down
wait carRun lane=0
)";

// A Pro Stock, from its first prompt to a stop: the burnout on the line-lock
// in third, staged on the line-lock with the throttle held, the gears at the
// shift light, the chute and the brake; ends when the car's run is over. The
// first key goes down 150 frames after the first prompt.
inline const char* const proStockRunToAStop = R"(
wait prompt lane=0 id=SHIFT_UP
+150 Space
wait prompt lane=0 id=FORWARD
+20-100 Up
wait prompt lane=0 id=STOP
+12-600 Down
wait prompt lane=0 id=HOLD_LINE-LOC
release +12 Down
+0-400 Left Shift
wait prompt lane=0 id=SHIFT_TO_2nd
+15 Space
wait prompt lane=0 id=SHIFT_TO_3rd
+15 Space
wait prompt lane=0 id=PRESS_GAS
+15-200 Up
wait prompt lane=0 id=LET_GO_OF_LINE-LOC
release +12 Left Shift
+0-100 Up
wait prompt lane=0 id=STOP
+15-150 Down
wait prompt lane=0 id=SHIFT_DOWN
+20 R
+20 R
wait prompt lane=0 id=BACK_UP_SLOWLY
+20-360 Up
wait prompt lane=0 id=STOP
+15-60 Down
wait prompt lane=0 id=SHIFT_TO_NEUTRAL
+20 Space
wait prompt lane=0 id=SHIFT_TO_1st
+20 Space
wait prompt lane=0 id=INCH_FORWARD
wait prompt lane=0 id=HOLD_LINE-LOC
+10-3000 Left Shift
wait prompt lane=0 id=HOLD_GAS
+15-3000 Up
wait prompt lane=0 id=NONE
release +12 Left Shift
wait shiftLight lane=0 on=1 gear=1
+8 Space
wait shiftLight lane=0 on=1 gear=2
+8 Space
wait shiftLight lane=0 on=1 gear=3
+8 Space
wait shiftLight lane=0 on=1 gear=4
+8 Space
wait prompt lane=0 id=CHUTE_!
release +1 Up
+15 Q
wait prompt lane=0 id=SLOW_DOWN
+15-700 Down
wait carRun lane=0
)";

// The by-time scripts: a time counted from an event is 0.12 s or more after
// it, so it falls in its race step at any rate.

// After the burnout: stopped, `shifts` taps down into reverse, backed up
// slowly and stopped again.
inline std::string backUpByTime(int shifts)
{
    std::string keys = "wait prompt lane=0 id=STOP\n+0.25s-2.5s Down\nwait prompt lane=0 id=SHIFT_DOWN\n";
    for (int i = 0; i < shifts; ++i)
        keys += "+0.333s R\n";
    return keys + "wait prompt lane=0 id=BACK_UP_SLOWLY\n+0.333s-6s Up\nwait prompt lane=0 id=STOP\n+0.25s-1s Down\n";
}

// A fuel car by time to the beams' prompts: roll up, burn out (`burnout`:
// the prompt's id), stop, back up, first gear; ends at the prompt to creep
// forward.
inline std::string fuelCarToCreepByTime(const char* burnout)
{
    return std::string(R"(
wait prompt lane=0 id=FORWARD
+2.5s-3.833s Up
wait prompt lane=0 id=)") + burnout + R"(
+0.25s-2.25s Up
)" + backUpByTime(1) + R"(wait prompt lane=0 id=SHIFT_UP
+0.333s Space
wait prompt lane=0 id=SLOWLY_FORWARD
)";
}

// Creeping in to stage without the rookie's staging assist: the car on its
// idle would roll through the beams before a key timed from the pre-stage
// beam bites, so it is stopped short of them and let go again, and reaches
// the pre-stage beam slowly; the brake held from there (`brake`: the hold's
// line, up to the next key) stops it staged.
inline std::string proCreepToStage(const char* brake)
{
    return std::string(R"(+2.0s-50s Down
release +0.4s Down
wait prompt lane=0 id=INCH_FORWARD
)") + brake;
}

// A fuel car from staged to a stop: off the brake as the tree comes down
// (rookie) or at the green (pro), full throttle to the finish, the chute and
// the brake.
inline const char* const fuelCarRunByTime = R"(
wait prompt lane=0 id=NONE
release +0.2s Down
+0s-7s Up
wait prompt lane=0 id=CHUTE_!
+0.25s Q
wait prompt lane=0 id=SLOW_DOWN
+0.25s-11.667s Down
)";

// A fuel car by time: the rookie's assist stops the creep in the beams.
inline const std::string fuelCarByTime =
    fuelCarToCreepByTime("BURNOUT_STRAIGHT") + "wait prompt lane=0 id=STOP\n+0.167s-33s Down\n" + fuelCarRunByTime;
inline const std::string fuelCarByTimePro =
    fuelCarToCreepByTime("BURNOUT") + proCreepToStage("+0.12s-50s Down\n") + fuelCarRunByTime;

// A Pro Stock by time to its creep: the burnout on the line-lock in third,
// backed up, in first; ends at the prompt to creep forward.
inline std::string proStockToCreepByTime()
{
    return R"(
wait prompt lane=0 id=SHIFT_UP
+2.5s Space
wait prompt lane=0 id=FORWARD
+0.333s-1.667s Up
wait prompt lane=0 id=STOP
+0.2s-10s Down
wait prompt lane=0 id=HOLD_LINE-LOC
release +0.2s Down
+0s-6.667s Left Shift
wait prompt lane=0 id=SHIFT_TO_2nd
+0.25s Space
wait prompt lane=0 id=SHIFT_TO_3rd
+0.25s Space
wait prompt lane=0 id=PRESS_GAS
+0.25s-3.333s Up
wait prompt lane=0 id=LET_GO_OF_LINE-LOC
release +0.2s Left Shift
+0s-1.667s Up
)" + backUpByTime(2) + R"(wait prompt lane=0 id=SHIFT_TO_NEUTRAL
+0.333s Space
wait prompt lane=0 id=SHIFT_TO_1st
+0.333s Space
)";
}

// A Pro Stock from staged on the line-lock with the throttle held: the
// gears at the shift light, the chute and the brake.
inline const char* const proStockRunByTime = R"(
wait prompt lane=0 id=HOLD_GAS
+0.25s-50s Up
wait prompt lane=0 id=NONE
release +0.2s Left Shift
wait shiftLight lane=0 on=1 gear=1
+0.133s Space
wait shiftLight lane=0 on=1 gear=2
+0.133s Space
wait shiftLight lane=0 on=1 gear=3
+0.133s Space
wait shiftLight lane=0 on=1 gear=4
+0.133s Space
wait prompt lane=0 id=CHUTE_!
release +0.12s Up
+0.25s Q
wait prompt lane=0 id=SLOW_DOWN
+0.25s-11.667s Down
)";

// A Pro Stock by time: the rookie's assist stops the creep in the beams,
// where the line-lock holds it; at pro the brake stops it and the line-lock
// takes over.
inline const std::string proStockByTime = proStockToCreepByTime() + R"(
wait prompt lane=0 id=INCH_FORWARD
wait prompt lane=0 id=HOLD_LINE-LOC
+0.167s-50s Left Shift
)" + proStockRunByTime;
inline const std::string proStockByTimePro =
    proStockToCreepByTime() + "wait prompt lane=0 id=SLOWLY_FORWARD\n" +
    proCreepToStage("+0.12s-0.6s Down\n+0.3s-50s Left Shift\n") + proStockRunByTime;

// A lane's run as its `carRun` event gives it, for the frame-rate tables.
struct LaneRun {
    double reaction = 0, et = 0, trap = 0, side = 0;
};
inline double eventNumber(const Event* event, const char* key)
{
    const std::string* value = event ? event->field(key) : nullptr;
    return value ? std::atof(value->c_str()) : -1.0;
}
inline LaneRun laneRunOf(const Event* carRun)
{
    return {eventNumber(carRun, "reaction"), eventNumber(carRun, "et"), eventNumber(carRun, "trap"),
            eventNumber(carRun, "maxSide")};
}

// Each class's by-time script, by class number.
struct RateClass {
    const char* name;
    const std::string& driving;     // rookie
    const std::string& proDriving;  // pro: no staging assist
};
inline const RateClass rateClasses[3] = {
    {"Top Fuel", fuelCarByTime, fuelCarByTimePro},
    {"Funny Car", fuelCarByTime, fuelCarByTimePro},
    {"Pro Stock", proStockByTime, proStockByTimePro},
};

}  // namespace scenario
