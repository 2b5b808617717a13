/*
 * The draw and play calls hand their name to callTrace and return, and videoErrorScreen does
 * nothing.
 */
#include "app/screens.h"

#include "app/call_trace.h"

std::int32_t demoRaceActive;
// Null at start, as nothing here sets it.
void (*videoErrorHook)();

void startScreenDraw(Texture*, const char*)
{
    callTrace("startScreenDraw");
}

void loadingScreenDraw()
{
    callTrace("loadingScreenDraw");
}

void videoErrorScreen() {}

void videoPlayFullScreen(std::int32_t code, std::int32_t)
{
    callTrace("videoPlayFullScreen", code);
}
