// The replay as the player drives it: the commands of the pause and results
// pages, and the overlay of five buttons (mouse or pad), a clock and a pause
// prompt with its control step. Each start of the playback runs the race
// again from its start, which is the step's to reset; the recording itself
// is the presentation's (car/presentation/replay.h).
#pragma once

#include <cstdint>

// Plays the recording from its start.
void replayStartPlayback();
// Forget the recording and reset the cars (the second only offline).
void replayClearBuffers();
void replayClearBuffersAlt();

// Lays the buttons out; the control step each frame; the overlay's drawing.
void replayControlsInit();
void replayUpdate(std::int32_t flag);
void replayDrawHud();
