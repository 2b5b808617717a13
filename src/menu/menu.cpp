/*
 * Traces three menu calls by name, does nothing for oldMenuFocusFirst, and keeps the graphics
 * flags, initially 4.
 */
#include "menu/menu.h"

#include "app/call_trace.h"

std::uint8_t graphicsOptionFlags = 4;

void menuRegisterHandlers()
{
    callTrace("menuRegisterHandlers");
}

void menuBuildSet(const char* name)
{
    callTraceText("menuBuildSet", name);
}

void menuDrawWorldRecord()
{
    callTrace("menuDrawWorldRecord");
}

void oldMenuFocusFirst() {}
