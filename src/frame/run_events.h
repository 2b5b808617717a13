// The events a run logs by watching the game's words from frame to frame:
// game state and mode, the cars of a race and their race phases.
#pragma once

// After each game frame.
void runEventsFrame();
// Forgets what was seen, so the next frame logs the words afresh (a level
// load starts the cars again).
void runEventsReset();
