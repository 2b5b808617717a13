// The video of the video panels (menu/video_panel_item.h): one video from a
// fixed table is open at a time, shared by every panel, with the buffers,
// raster and texture made for it. Here, below the menu, because the car's
// texture loads and the level start close, reopen and stop it.
#pragma once

#include <cstdint>

struct Image;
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

// The open video's path from the table, opened through the game directory,
// its sound following the music volume from its next update; null (reported)
// when it cannot be played.
VidHandle* videoOpenEntry(std::int32_t index);
// Everything made for the open video goes, the video is closed and no frame
// is ready.
void videoRelease();
// The volume the open video's sound was last given; -1 for none yet.
extern std::int32_t videoSoundVolume;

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
