// Key script lines that drive the player's car of lane 0 as a player with a
// keyboard drives it, following the driving prompts: the shared routes of the
// scenarios that race.
#pragma once

#include <string>

namespace scenario {

// A fuel car (Top Fuel or Funny Car), from its first prompt to the beams:
// roll up, burn out, stop, back up behind the line, first gear, creep into
// the beams and hold the brake on the line.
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
+15-60 Down
wait prompt lane=0 id=SHIFT_UP
+20 Space
wait prompt lane=0 id=SLOWLY_FORWARD
wait prompt lane=0 id=STOP
+10-2000 Down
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

}  // namespace scenario
