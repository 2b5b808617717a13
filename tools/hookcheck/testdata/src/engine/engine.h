// The engine's own pointers are no business of the game's table.
#pragma once
extern void (*engineFileHook)();
