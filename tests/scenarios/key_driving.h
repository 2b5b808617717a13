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
// car leaves the beams just after the green (a reaction of about 0.06 s
// where waiting for the green gives about 0.4 s).
inline const std::string fuelCarLaunchOnTheAmbers = std::string(fuelCarToTheBeams) + R"(
wait tree state=amber
release +8 Down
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

}  // namespace scenario
