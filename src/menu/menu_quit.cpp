/*
 * Starts the shutdown hook on an empty function instead of null.
 */
#include "menu/menu_quit.h"

namespace {

void noLobby()
{
}

}  // namespace

void (*netLobbyShutdownHook)() = noLobby;
