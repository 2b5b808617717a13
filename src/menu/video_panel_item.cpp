/*
 * Plays one shared video inside menu items, through a menu task that updates and draws. The update
 * opens the file the panel asks for, decodes a frame when one is due and puts it into the shared
 * raster; the draw shows the shared texture at the item's place. The current index in videoState
 * says whose video is open, and a panel with another index closes that one and opens its own. The
 * task ends itself when the item is hidden, its page closes or the play limit is reached. Release
 * closes the video only for the panel whose index is open.
 */
#include "menu/video_panel_item.h"

#include <cstdlib>

#include "kit/state/camera_words.h"
#include "kit/draw2d/sprites.h"
#include "kit/settings/options_record.h"
#include "objects/video_player.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "menu/menu.h"
#include "objects/objdef.h"
#include "objects/objects.h"
#include "platform/video/video.h"
#include "platform/win32/debug.h"
#include "sound/sound.h"

namespace {

constexpr std::int32_t menuTaskRangeItems = 1;
constexpr float videoMusicVolumeOffset = 0.7f;

// The menu music volume the sound object last applied, kept in the object.
float& storedMusicVolume(GenObject* object)
{
    // A reference, so callers both read and write the stored value through it.
    return object->word10.f;
}

// The video's sound follows the music volume option, as full-screen videos do.
void followVolumeOption(VidHandle* video)
{
    const std::int32_t volume = videoOptionVolume(optionsRecord.musicVolume);
    // videoSoundVolume holds the last volume applied, so the video is only called when the option
    // has changed.
    if (video && volume != videoSoundVolume) {
        videoSoundVolume = volume;
        VidSetVolume(video, 0, volume);
    }
}

// The buffers, raster, image and texture of a newly opened video, at its
// own size.
bool makeSurfaces(const VidHandle* video)
{
    const auto width = static_cast<std::int32_t>(video->width);
    const auto height = static_cast<std::int32_t>(video->height);
    // Four bytes a pixel: a 320 by 240 video needs 307,200 bytes in each buffer.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    videoDecodeBuffer = static_cast<std::uint8_t*>(std::malloc(bytes));
    videoConvertedBuffer = static_cast<std::uint8_t*>(std::malloc(bytes));
    videoRaster = rasterCreate(width, height, 24, reRASTERTYPETEXTURE);
    videoImage = imageCreate(width, height, 32);
    // What was made before a failure is left in the globals; the caller answers false with
    // videoRelease.
    if (!videoDecodeBuffer || !videoConvertedBuffer || !videoRaster || !videoImage)
        return false;
    // Set by hand to the row length of videoConvertedBuffer, which becomes the image's pixels:
    // 1,280 bytes for 320 pixels.
    videoImage->stride = width * 4;
    videoTexture = textureCreate(videoRaster);
    return videoTexture != nullptr;
}

void decodeFrame(MenuTask* task, VideoPanel* panel)
{
    VidHandle* video = videoState.video;
    // Read before VidNextFrame moves the video on, or the end of a play would be judged by the
    // wrong frame.
    const bool lastFrame = video->frameNum >= video->frames;
    const std::int32_t pitch = static_cast<std::int32_t>(video->width) * 4;
    // Zero from both calls means there is a picture. Otherwise the raster keeps the previous one,
    // and the video still moves on below.
    if (VidDoFrame(video) == 0 &&
        VidCopyToBuffer(video, videoDecodeBuffer, pitch, video->height, 0, 0, vidSurface32) == 0) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(videoDecodeBuffer);
        auto* out = reinterpret_cast<std::uint32_t*>(videoConvertedBuffer);
        const std::size_t count = static_cast<std::size_t>(video->width) * video->height;
        for (std::size_t i = 0; i < count; ++i)
            out[i] = videoPixelConvert(in[i]);
        videoState.frameReady = 1;
        videoImage->pixels = videoConvertedBuffer;
        rasterSetImage(videoRaster, videoImage);
    }
    VidNextFrame(video);
    if (lastFrame) {
        ++panel->playCount;
        // With a limit of 2 the task goes at the end of the second play; a limit of 0 skips the
        // test. The task must not be used after this, which is why decoding is the last step of
        // the update.
        if (panel->playLimit && panel->playCount >= panel->playLimit)
            menuTaskFree(task);
    }
}

}  // namespace

VideoPanel* videoPanelCreate(std::int32_t videoIndex, std::int32_t width, std::int32_t height,
                             std::uint32_t playLimit)
{
    auto* panel = static_cast<VideoPanel*>(std::calloc(1, sizeof(VideoPanel)));
    if (!panel)
        return nullptr;
    panel->width = width;
    panel->height = height;
    panel->playLimit = playLimit;
    panel->videoIndex = videoIndex;
    return panel;
}

MenuTask* videoObjectAttach(MenuItem* item)
{
    if (!item || !item->page)
        return nullptr;
    MenuTask* task = menuTaskAlloc(item->page->owner, menuTaskRangeItems);
    if (!task)
        return nullptr;
    task->update = videoObjectUpdate;
    task->draw = videoObjectDraw;
    task->item = item;
    auto* panel = static_cast<VideoPanel*>(item->typeData);
    // A set state marks the panel as attached, which videoPanelRelease requires.
    if (panel && !panel->state)
        panel->state = &videoState;
    // One sound object serves all panels. If it cannot be made, the panel still gets its task and
    // plays without the loop.
    if (!musicLoopObject) {
        const Vector3 zero{0.0f, 0.0f, 0.0f};
        if (GenObject* object = objectCreateNamed(&zero, 0, objKindCode, nullptr, __FILE__)) {
            musicLoopObject = object;
            object->ownerSlot = &musicLoopObject;
            const float setting = optionsRecord.musicVolume;
            storedMusicVolume(object) = setting;
            // A setting of 1.0 starts the loop at 0.7, and 0.5 starts it at 0.2.
            soundRequestLoop(object, &zero, nullptr, videoMusicLoopSound, videoMusicLoopRange,
                             videoMusicVolumeOffset - (1.0f - setting));
        }
    }
    return task;
}

void videoObjectUpdate(MenuTask* task, MenuMaps)
{
    if (!task || !task->item)
        return;
    if (GenObject* object = musicLoopObject) {
        // Moved to the camera on each update, so the loop does not fade as the camera travels.
        object->position = cameraSlots[0].eye;
        const float setting = optionsRecord.musicVolume;
        // The stored value keeps the sound call to the updates where the setting really changed.
        if (storedMusicVolume(object) != setting) {
            storedMusicVolume(object) = setting;
            soundSetVolumeByKey(0, videoMusicLoopSound, setting);
        }
    }
    MenuItem* item = task->item;
    auto* panel = static_cast<VideoPanel*>(item->typeData);
    // A closed page's panel stops: the one open video belongs to the panels
    // on show, and two panels taking turns would open a file every frame.
    if (item->hidden || videoDisabled || !panel || !item->page || item->page->state == 0) {
        menuTaskFree(task);
        return;
    }
    if (panel->videoIndex != videoState.currentIndex) {
        videoRelease();
        // Stays -1 until the video and its surfaces exist, so a failed open is tried again on the
        // next update.
        videoState.currentIndex = -1;
        VidHandle* video = videoOpenEntry(panel->videoIndex);
        if (!video)
            return;
        videoState.video = video;
        if (!makeSurfaces(video)) {
            OutputDebugStringA("video panel: no surfaces for the video\n");
            videoRelease();
            return;
        }
        // Set last: a matching index tells later updates that the surfaces were made too.
        videoState.currentIndex = panel->videoIndex;
        videoState.openFlag = 1;
    }
    followVolumeOption(videoState.video);
    // Closed around a texture load or a lost window: nothing to decode.
    if (videoState.video && VidWait(videoState.video) == 0)
        decodeFrame(task, panel);
}

void videoObjectDraw(MenuTask* task)
{
    // Before the first decoded frame the texture has no picture to show.
    if (videoDisabled || !videoState.frameReady || !videoTexture || !task || !task->item || !task->item->typeData)
        return;
    const MenuItem* item = task->item;
    const auto* panel = static_cast<const VideoPanel*>(item->typeData);
    // Drawn at the panel's size and not the video's, so the picture is scaled to fit.
    spriteDrawRotated(videoTexture, static_cast<std::int32_t>(item->x), static_cast<std::int32_t>(item->y), item->z,
                      panel->width, panel->height, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, &item->colour);
}

void videoPanelRelease(MenuItem* item)
{
    auto* panel = item ? static_cast<VideoPanel*>(item->typeData) : nullptr;
    // A panel whose video is not the open one leaves the shared video and the music alone.
    if (!panel || !panel->state || panel->videoIndex != videoState.currentIndex)
        return;
    if (videoState.openFlag)
        --videoState.openFlag;
    objectDestroy(musicLoopObject);
    videoState.currentIndex = -1;
    videoRelease();
    // A second release then does nothing until the item is attached again. The panel record itself
    // is not freed here.
    panel->state = nullptr;
}

