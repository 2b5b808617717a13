// Video panels: menu items that show the shared video (objects/video_panel.h).
// Each frame the open video is decoded into a buffer, turned into the
// engine's pixel order and copied into a texture that the panel's item draws
// as a sprite. The first panel also makes the music loop object
// (musicLoopObject, sound.h), which follows camera slot 0 and plays the menu
// music loop.
#pragma once

#include <cstdint>

#include "objects/video_panel.h"

class ActionMap;
struct MenuItem;
struct MenuTask;
using MenuMaps = ActionMap* const*;

// The record of a video panel item (its type data).
struct VideoPanel {
    std::int32_t width;  // drawn size
    std::int32_t height;
    std::uint32_t playLimit;  // plays before the panel stops; 0 no limit
    std::uint32_t playCount;  // plays that reached the last frame
    VideoState* state;
    std::int32_t videoIndex;  // into videoPathTable
};

constexpr std::int32_t videoMusicLoopSound = 105;
constexpr float videoMusicLoopRange = 100000.0f;

// A panel record on the C heap (the item frees it with the rest of its type
// data), play count 0 and no state; null when there is no memory.
VideoPanel* videoPanelCreate(std::int32_t videoIndex, std::int32_t width, std::int32_t height,
                             std::uint32_t playLimit);
// The item-type init of a video panel item: a task that decodes and draws
// the panel's video, the shared state, and the sound object with its music
// loop when there is none. The task, or null when the menu has none free.
MenuTask* videoObjectAttach(MenuItem* item);
void videoObjectUpdate(MenuTask* task, MenuMaps maps);
void videoObjectDraw(MenuTask* task);
// The item-type release: when the item's video is the open one, it is closed
// with everything made for it, and the sound object goes.
void videoPanelRelease(MenuItem* item);
