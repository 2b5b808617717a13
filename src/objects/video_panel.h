// Video panels: menu items that show a short video from a fixed table. One
// video is open at a time, shared by every panel: each frame it is decoded
// into a buffer, turned into the engine's pixel order and copied into a
// texture that the panel's item draws as a sprite. The first panel also
// makes the music loop object (musicLoopObject, sound.h), which follows
// camera slot 0 and plays the menu music loop.
#pragma once

#include <cstdint>

class ActionMap;
struct GenObject;
struct Image;
struct MenuItem;
struct MenuTask;
using MenuMaps = ActionMap* const*;
struct Raster;
struct Texture;
struct VidHandle;

constexpr std::int32_t videoPathCount = 27;
extern const char* const videoPathTable[videoPathCount];

// The state all panels share.
struct VideoState {
    std::uint32_t frameReady;  // a frame is in the texture
    VidHandle* video;          // null while closed
    std::int32_t currentIndex;  // -1 none
    std::uint32_t openFlag;
    std::uint32_t spare;
};
extern VideoState videoState;
// Beside it, made for each video at the video's own size.
extern std::uint8_t* videoDecodeBuffer;
extern std::uint8_t* videoConvertedBuffer;
extern Raster* videoRaster;
extern Image* videoImage;
extern Texture* videoTexture;
// Set: no panel decodes or draws.
extern std::int32_t videoDisabled;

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

// Before a page set is built: no current video (one still open is closed).
void videoStateReset();
// Around losing and regaining the window, and texture loads: close the open
// video, and open it again.
void videoClose();
void videoOpen();
// The level set-up stops the in-world video.
void videoStop();

// One decoded pixel in the image's order: red and blue swapped, opaque.
inline std::uint32_t videoPixelConvert(std::uint32_t p)
{
    return 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
}
