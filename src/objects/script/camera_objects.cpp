/*
 * Keeps the playing list's name, its timer and the letterbox height in step. The name buffer
 * doubles as the playing flag, and a negative bar height means no letterbox.
 */
#include "objects/script/camera_objects.h"

#include <cstdio>

#include "kit/common/event_log.h"
#include "kit/draw2d/sprites.h"

std::uint32_t cameraModeFlag;
char actionListCurrent[actionListNameSize];
std::int32_t actionListTimer;
std::int32_t actionListWallHitReady = 1;
std::int32_t actionListRunOffReady = 1;

void actionListPlay(const char* name)
{
    if (!name || !*name)
        return;
    std::snprintf(actionListCurrent, sizeof actionListCurrent, "%s", name);
    actionListTimer = 0;
    letterboxBarHeight = 0.0f;
    EventLine("cameraList").add("name", actionListCurrent);
}

bool actionListPlaying()
{
    return actionListCurrent[0] != '\0';
}

void actionListStop()
{
    // An open letterbox is still cleared away when no name is set.
    if (!actionListPlaying() && letterboxBarHeight < 0.0f)
        return;
    // Logged first, because actionListFree empties the name.
    EventLine("cameraListEnd").add("name", actionListCurrent);
    actionListFree();
}

void actionListFree()
{
    actionListCurrent[0] = '\0';
    actionListTimer = 0;
    letterboxBarHeight = -1.0f;
    actionListWallHitReady = 1;
    actionListRunOffReady = 1;
}
