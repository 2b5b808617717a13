/*
 * Opens, closes and reopens the one video the panels share, and frees the surfaces made for it.
 * videoClose shuts only the file and keeps the index and surfaces, so videoOpen can carry on with
 * them; videoStateReset drops everything and forgets the index. The buffers, raster, image and
 * texture are only released here, not made.
 */
#include "objects/video_panel.h"

#include <cstdlib>
#include <string>

#include "kit/engine/engine_files.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "platform/video/video.h"
#include "platform/win32/debug.h"
#include "sound/sound.h"

// The position is the index callers pass. Entries 3 and 11 name the same file.
const char* const videoPathTable[videoPathCount] = {
    "videos\\ZEPT01.BIK",    "videos\\MAINMENU.BIK",   "videos\\TITLE.BIK",      "videos\\TUNING.BIK",
    "videos\\LEGALSCREEN.BIK", "videos\\ENGINELOGO.BIK", "videos\\BRIMHOLLOW.BIK", "videos\\KORMIVEX.BIK",
    "videos\\GAMEINTRO.BIK", "videos\\MONTAGE.BIK",    "videos\\DMONTAGE.BIK",   "videos\\TUNING.BIK",
    "videos\\DRIVER1.BIK",   "videos\\DRIVER2.BIK",    "videos\\DRIVER3.BIK",    "videos\\DRIVER4.BIK",
    "videos\\DRIVER5.BIK",   "videos\\DRIVER6.BIK",    "videos\\DRIVER7.BIK",    "videos\\DRIVER8.BIK",
    "videos\\SPONSOR.BIK",   "videos\\TFBURN.BIK",     "videos\\TFSTAGE.BIK",    "videos\\TFRUN.BIK",
    "videos\\PSBURN.BIK",    "videos\\PSSTAGE.BIK",    "videos\\PSRUN.BIK",
};

VideoState videoState{0, nullptr, -1, 0, 0};
std::uint8_t* videoDecodeBuffer;
std::uint8_t* videoConvertedBuffer;
Raster* videoRaster;
Image* videoImage;
Texture* videoTexture;
std::int32_t videoDisabled;
std::int32_t videoSoundVolume = -1;

VidHandle* videoOpenEntry(std::int32_t index)
{
    if (index < 0 || index >= videoPathCount)
        return nullptr;
    std::string path;
    // The video's own sound streams through the sound device, when there is one.
    VidSetSoundSystem(VidOpenDirectSound, soundDirectSound());
    VidHandle* video = gamePathResolve(videoPathTable[index], &path) ? VidOpen(path.c_str(), 0) : nullptr;
    // Forgets the volume given to the previous video, so the new one counts as not yet set.
    videoSoundVolume = -1;
    if (!video) {
        // An empty path means the file was not found; otherwise the video library's own error is
        // reported.
        const std::string line = std::string("video panel: ") + videoPathTable[index] + ": " +
                                 (path.empty() ? "no such file in the game directory" : VidGetError()) + "\n";
        OutputDebugStringA(line.c_str());
    }
    return video;
}

void videoRelease()
{
    if (videoImage) {
        // The pixel pointer is cleared first, so imageDestroy gets an image without pixels; the
        // buffers are freed separately below.
        videoImage->pixels = nullptr;
        imageDestroy(videoImage);
        videoImage = nullptr;
    }
    std::free(videoConvertedBuffer);
    videoConvertedBuffer = nullptr;
    // The raster is destroyed directly only when no texture was made over it; doing both would
    // destroy it twice.
    if (videoTexture)
        textureRelease(videoTexture);  // takes its raster with it
    else if (videoRaster)
        rasterDestroy(videoRaster);
    videoTexture = nullptr;
    videoRaster = nullptr;
    std::free(videoDecodeBuffer);
    videoDecodeBuffer = nullptr;
    VidClose(videoState.video);
    videoState.video = nullptr;
    videoState.frameReady = 0;
}

void videoStateReset()
{
    videoRelease();
    // With the index at -1, videoClose and videoOpen do nothing until a new video is chosen.
    videoState.currentIndex = -1;
    videoState.spare = 0;
}

void videoClose()
{
    if (videoState.currentIndex < 0)
        return;
    VidClose(videoState.video);
    videoState.video = nullptr;
}

// Does nothing without a current index or while a video is still open. If the file cannot be
// opened, or its size differs from the raster's (a 512 x 256 video against a 640 x 480 raster,
// say), the whole state is reset.
void videoOpen()
{
    if (videoState.currentIndex < 0 || videoState.video)
        return;
    VidHandle* video = videoOpenEntry(videoState.currentIndex);
    // The same file as before, so the surfaces still fit; anything else
    // starts afresh at the next update.
    if (!video || !videoRaster || video->width != static_cast<std::uint32_t>(videoRaster->width) ||
        video->height != static_cast<std::uint32_t>(videoRaster->height)) {
        VidClose(video);
        videoStateReset();
        return;
    }
    videoState.video = video;
}

// Only clears the flag; the video and its surfaces stay as they are.
void videoStop()
{
    videoState.openFlag = 0;
}
