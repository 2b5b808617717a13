// The frame render. Only the least is here: the main camera is cleared to the
// level's fog colour and presented, paced to 60 Hz; no world, list or HUD is
// drawn yet.
#pragma once

#include <cstdint>

struct SceneWorld;

// The high-resolution clock just before the previous present.
extern std::int64_t lastPresentTick;

// Renders and presents one frame; a null world renders nothing and does not
// present.
void mainRender(SceneWorld* world);
// The milliseconds to sleep before a present when `elapsedMs` have passed
// since the previous one: the rest of 16.666666 ms, truncated, or 0.
std::int32_t renderPacingSleepMs(double elapsedMs);
