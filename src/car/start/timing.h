// Timing: the distance from the start line, the run start with its jitter,
// the reaction time against the green with its fouls, the 60, 330, 660 and
// 1000-foot times, the finish time interpolated to the line and the trap
// speed; and the scoreboard object that shows each lane's elapsed time and
// trap speed in digit textures.
#pragma once

#include <cstdint>

struct CarData;
struct Clump;
struct GenObject;

// A reaction time at or below this stops all timing of the run.
constexpr std::int32_t reactionNoTiming = -4000;
constexpr std::int32_t reactionNoStart = -5000;

void carTiming(CarData* car);

// The ten characters of a scoreboard column: five of the elapsed time in
// milliseconds, three of the trap speed's whole mph and two of its hundredths.
void scoreBoardDigits(float elapsedMs, float trapSpeed, char out[10]);
GenObject* scoreBoardCreate(Clump* clump);
void scoreBoardCode(GenObject* object);
