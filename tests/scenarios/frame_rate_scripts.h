// Key scripts that drive a race by time, not by frames: the same keys reach
// the same race steps at any frame rate. Shared by the frame-rate scenarios.
#pragma once

namespace scenario {

// A fuel car by time: roll up, burn out, stop, back up, first gear, creep
// into the beams and hold the brake; off the brake as the tree comes down,
// full throttle to the finish, the chute and the brake. A time counted from
// an event is 0.12 s or more after it, so it falls in its race step at any
// rate.
inline const char* const fuelCarByTime = R"(
wait prompt lane=0 id=FORWARD
+2.5s-3.833s Up
wait prompt lane=0 id=BURNOUT_STRAIGHT
+0.25s-2.25s Up
wait prompt lane=0 id=STOP
+0.25s-2.5s Down
wait prompt lane=0 id=SHIFT_DOWN
+0.333s R
wait prompt lane=0 id=BACK_UP_SLOWLY
+0.333s-6s Up
wait prompt lane=0 id=STOP
+0.25s-1s Down
wait prompt lane=0 id=SHIFT_UP
+0.333s Space
wait prompt lane=0 id=SLOWLY_FORWARD
wait prompt lane=0 id=STOP
+0.167s-33s Down
wait prompt lane=0 id=NONE
release +0.2s Down
+0s-7s Up
wait prompt lane=0 id=CHUTE_!
+0.25s Q
wait prompt lane=0 id=SLOW_DOWN
+0.25s-11.667s Down
)";

// A Pro Stock by time: the burnout on the line-lock in third, staged on the
// line-lock with the throttle held, the gears at the shift light.
inline const char* const proStockByTime = R"(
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
wait prompt lane=0 id=STOP
+0.25s-2.5s Down
wait prompt lane=0 id=SHIFT_DOWN
+0.333s R
+0.333s R
wait prompt lane=0 id=BACK_UP_SLOWLY
+0.333s-6s Up
wait prompt lane=0 id=STOP
+0.25s-1s Down
wait prompt lane=0 id=SHIFT_TO_NEUTRAL
+0.333s Space
wait prompt lane=0 id=SHIFT_TO_1st
+0.333s Space
wait prompt lane=0 id=INCH_FORWARD
wait prompt lane=0 id=HOLD_LINE-LOC
+0.167s-50s Left Shift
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

// Each class's script, by class number.
struct RateClass {
    const char* name;
    const char* driving;
};
inline const RateClass rateClasses[3] = {
    {"Top Fuel", fuelCarByTime},
    {"Funny Car", fuelCarByTime},
    {"Pro Stock", proStockByTime},
};

}  // namespace scenario
