/*
 * Releases a cut-scene camera's name; target tracking and action lists do nothing.
 */
#include "app/camera_objects.h"

#include <cstdlib>

#include "objects/objects.h"
#include "objects/script/level_commands.h"

std::uint32_t cameraModeFlag;

void lookAtTargetCode(GenObject*) {}

void cutSceneCameraDestroy(GenObject* object)
{
    auto* data = object ? static_cast<CutSceneCameraData*>(object->data) : nullptr;
    if (!data)
        return;
    std::free(data->name);
    // Cleared so that a second destroy call frees null, which is harmless.
    data->name = nullptr;
}

void actionListPlay(const char*) {}
void actionListFree() {}
