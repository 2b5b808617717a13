// The quit command ends online play before the window is told to quit.
// Online play sits above the menu, so it hands that call in; until it does,
// there is nothing to end.
#pragma once

extern void (*netLobbyShutdownHook)();
