/*
 * Defines a zero-initialised camera mode flag and action list calls that do nothing.
 */
#include "app/camera/camera_objects.h"

std::uint32_t cameraModeFlag;

void actionListPlay(const char*) {}
void actionListFree() {}
