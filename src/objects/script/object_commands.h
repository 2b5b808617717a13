// The object-script keywords: the lines inside an object's user properties
// and a few other blocks. Camera focus, animated level textures, render
// modes, sound-message selection, the menu-item keywords, cut-scene acts with
// an option menu, animation sequences on AI nodes and the dialog table; many
// more keywords are read and have no effect.
#pragma once

#include <cstdint>

// Registers the 74 keywords.
void objectCommandsRegister();
// Registers "fogTrigger", "nodraw", "lightMeOff", "thetop", "thebottom".
void engineSetupNamesRegister();
// Frees what a level's scripts made here: acts, animation sequences and the
// dialog table.
void objectScriptRecordsFree();
