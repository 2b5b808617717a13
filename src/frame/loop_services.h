// Small services of the game loop: the visitor that frees the level world's
// clumps, the replay overlay step and the test for a held or changing game.
#pragma once

struct Clump;

// Takes the clump out of its world and destroys it; returns it (a world
// visitor, so that every clump of the level world can go at shutdown).
Clump* clumpDestroyVisitor(Clump* clump, void* data);
void replayOverlayStep();
bool gameIsHeldOrChanging();
