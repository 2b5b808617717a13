/*
 * Plays a video over the whole screen in a loop of its own, and shows the prompt that waits for a
 * controller. Both block their caller, so they pump window messages, wait while the application is
 * inactive and poll input themselves, and both leave when a quit is requested. For a video,
 * playEntry opens the file and makes the raster, playUntilDone decodes and times the frames, and
 * videoDrawFrame puts them on the screen. The shared videoFade carries the fade between these
 * steps: setting its restart word asks the next draw to start the fade clock.
 */
#include "objects/video_player.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "kit/common/event_log.h"
#include "kit/input/action_map.h"
#include "kit/state/camera_words.h"
#include "kit/loop/clocks.h"
#include "kit/engine/engine_files.h"
#include "kit/input/input_bindings.h"
#include "kit/input/input_devices.h"
#include "kit/input/accept_keys.h"
#include "kit/input/pads.h"
#include "kit/draw2d/screens.h"
#include "kit/draw2d/sprites.h"
#include "kit/state/startup_words.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "kit/settings/options_record.h"
#include "engine/core/camera.h"
#include "engine/core/colour.h"
#include "engine/core/raster.h"
#include "objects/level.h"
#include "platform/video/video.h"
#include "platform/win32/messages.h"
#include "platform/win32/timers.h"
#include "platform/win32/window.h"
#include "sound/sound.h"

const FullScreenVideo fullScreenVideos[fullScreenVideoCount] = {
    {"videos\\LEGAL.BIK", false, false, false},    {"videos\\RENDER.BIK", true, true, true},
    {"videos\\TARSEL.BIK", true, false, false},    {"videos\\Kormivex.BIK", true, false, true},
    {"videos\\GAME.BIK", true, false, false},      {"videos\\Palvento.bik", true, false, false},
    {"videos\\ESRB.bik", false, true, true},
};

// The sign of the counter picks the fade: positive in, negative out, 0 none. The start time means
// nothing while restart is set.
VideoFade videoFade;

namespace {

// Copy flags of the frame raster: 32-bit pixels, the whole frame, never
// skipped.
constexpr std::uint32_t frameCopyFlags = 0x80080000u | vidSurface32;
// The volume is set on each of these tracks before playback.
constexpr std::int32_t soundTracks = 4;
constexpr int showDefault = 10;
// A fade-out ends at the second check after its second has run.
constexpr int fadeOutEndChecks = 2;
// A fade alone is redrawn no faster than the display shows it: on virtual
// time the loop's 1 ms rests would draw every step of grey.
constexpr double fadeRedrawSeconds = 1.0 / 60.0;

constexpr std::int32_t padStartButton = 0x0800;
constexpr std::int32_t soundMenuConfirm = 101;
constexpr std::int32_t promptBackgroundTexture = 19;  // "BlankDialogC"
constexpr std::int32_t promptTextSize = 18;

// Both are made and released by playEntry; the draw and play steps only borrow them.
struct Playback {
    HVID video;
    Raster* raster;
};

// One waiting message, if any; a quit is remembered and passed on.
void pumpOneMessage()
{
    MSG msg{};
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD))
        return;
    if (msg.message == WM_QUIT) {
        // Reading the quit message has removed it from the queue. The flag ends the loops here,
        // and posting it again lets the program's main loop see it too.
        appParams.quitRequested = 1;
        PostQuitMessage(0);
        return;
    }
    mainDispatchMessage(msg);
}

// Pumps until the application is active again or a quit comes.
void pumpWhileInactive()
{
    while (!appActivated && !appParams.quitRequested) {
        pumpOneMessage();
        // Both conditions are tested again because the message just handled may have changed them;
        // waiting regardless would block until some further message arrived.
        if (!appActivated && !appParams.quitRequested)
            WaitMessage();
    }
}

void failVideo(const std::string& why)
{
    // Static because videoErrorText keeps a pointer to these characters after the call. The next
    // failure overwrites them.
    static std::string text;
    text = why;
    videoErrorText = text.c_str();
    if (videoErrorHook)
        videoErrorHook();
}

double secondsSince(std::int64_t start)
{
    return clockTicksToSeconds(clockNow() - start);
}

std::int32_t currentFadeLevel()
{
    return videoFadeLevel(videoFade.counter, videoFade.restart != 0, secondsSince(videoFade.start));
}

// A newly decoded frame into the raster, then the raster over the screen in
// the fade's grey. Gives the grey drawn.
std::int32_t videoDrawFrame(const Playback& playback, bool newPicture)
{
    // Read before the clock restarts, so the first picture of a fade shows its first step: 0 when
    // fading in, 255 when fading out.
    const std::int32_t level = currentFadeLevel();
    if (videoFade.restart) {
        videoFade.start = clockNow();
        videoFade.restart = 0;
    }
    Raster* raster = playback.raster;
    // Without a new picture, or when the lock fails, the raster keeps its last frame and that is
    // drawn again.
    std::uint8_t* pixels = newPicture ? rasterLockPixels(raster, 0, rasterLockWrite) : nullptr;
    if (pixels) {
        VidCopyToBuffer(playback.video, pixels, raster->stride, static_cast<std::uint32_t>(raster->height), 0, 0,
                        frameCopyFlags);
        rasterUnlockPixels(raster);
    }
    Camera* camera = mainCamera;
    if (!camera)
        return level;
    cameraClearBuffers(camera, &levelFogColour, cameraClearImage);
    if (cameraStartRender(camera)) {
        const auto grey = static_cast<std::uint8_t>(level);
        // The grey multiplies the picture, so 255 shows it unchanged and 0 shows black.
        const ColourRGBA colour{grey, grey, grey, grey};
        const std::int32_t width = static_cast<std::int32_t>(playback.video->width);
        const std::int32_t height = static_cast<std::int32_t>(playback.video->height);
        const VideoScreenRect at = videoFitToScreen(width, height, screenWidth, screenHeight);
        const auto rw = static_cast<float>(raster->width);
        const auto rh = static_cast<float>(raster->height);
        // The raster can be larger than the video, so only the video's part is mapped, pulled in
        // by half a texel to keep filtering off the unused rest. A 640 wide video in a 1024 wide
        // raster runs from 0.5/1024 to 639.5/1024.
        const ScreenQuadUV uv{0.5f / rw, 0.5f / rh, (static_cast<float>(width) - 0.5f) / rw,
                              (static_cast<float>(height) - 0.5f) / rh};
        screenQuadDraw(at.x, at.y, at.width, at.height, raster, &colour, &uv);
        cameraFinishRender(camera);
    }
    cameraPresent(camera, nullptr, 1);
    return level;
}

// Each pass handles messages, decodes a frame if one is due, draws if something changed, then
// checks for the end and for a skip. It returns on the end of the video, a skip, a decoding error
// or a quit, and leaves closing to playEntry.
void playUntilDone(const FullScreenVideo& entry, const Playback& playback)
{
    HVID video = playback.video;
    std::uint32_t lastFrame = video->frameNum;
    bool ended = false;
    bool fadingOut = false;
    int checksAfterFade = 0;
    // No grey is -1, so the first level always differs from it.
    std::int32_t drawnLevel = -1;
    std::int64_t drawnAt = clockNow();
    while (!appParams.quitRequested) {
        pumpOneMessage();
        pumpWhileInactive();
        if (appParams.quitRequested)
            break;
        // Once the video has ended nothing more is decoded, so a fade-out works on the last
        // picture left in the raster.
        const bool fresh = !ended && VidWait(video) == 0;
        if (fresh && VidDoFrame(video) != 0) {
            failVideo(VidGetError());
            break;
        }
        // Between frames the screen is drawn again only when the fade has
        // moved, at most once a display refresh (its last step always);
        // otherwise the loop rests instead of redrawing the same picture.
        const std::int32_t level = currentFadeLevel();
        // Steps in between wait for the redraw interval, but 0 and 255 do not, or the final
        // picture of a fade could be held back.
        const bool fadeMoved = level != drawnLevel && (level == 0 || level == 255 ||
                                                       secondsSince(drawnAt) >= fadeRedrawSeconds);
        if (fresh || videoFade.restart || fadeMoved) {
            drawnLevel = videoDrawFrame(playback, fresh);
            drawnAt = clockNow();
        } else {
            Sleep(1);
        }
        if (fresh) {
            // Moves on only after the draw has copied the decoded frame.
            VidNextFrame(video);
            // The end shows as a frame number that fails to rise: if 300 is followed by 1, or by
            // 300 again, the video is over.
            ended = video->frameNum <= lastFrame;
            lastFrame = video->frameNum;
        }
        if (ended) {
            if (!entry.fadeOut)
                break;
            if (!fadingOut) {
                fadingOut = true;
                // The fade-out begins at the next draw, which the restart word forces even though
                // no new frame is due.
                videoFade.counter = -1;
                videoFade.restart = 1;
            } else if (!videoFade.restart && secondsSince(videoFade.start) >= videoFadeSeconds &&
                       ++checksAfterFade >= fadeOutEndChecks) {
                break;
            }
        }
        inputPoll();
        // This also applies during the fade-out, so a key press can cut it short.
        if (entry.skippable && inputAcceptOrCancelPressed())
            break;
    }
}

bool padStartPressed(std::int32_t pad)
{
    if (pad < 0 || pad >= padCount)
        return false;
    if (padStates[pad].justPressed & padStartButton)
        return true;
    // Keyboard and mouse players have no START button: pause or accept stand in.
    if (pad != 0)
        return false;
    // Reached for pad 0 only, whose action map is the one read here.
    for (std::int32_t action : {actionPause, actionMenuAccept}) {
        const ActionState* state = playerActionMaps[0].GetAction(action);
        if (state && state->pressed)
            return true;
    }
    return false;
}

void promptBlankScreen(Camera* camera)
{
    static const ColourRGBA black{0, 0, 0, 255};
    cameraClearBuffers(camera, &black, cameraClearImage | cameraClearZ | cameraClearStencil);
    if (cameraStartRender(camera))
        cameraFinishRender(camera);
    cameraPresent(camera, nullptr, 1);
}

}  // namespace

// Gives the grey from 0 to 255. Halfway through, t is 0.5 and both directions give 127; a restart
// counts as time 0, whatever the clock says.
std::int32_t videoFadeLevel(std::int32_t counter, bool restart, double seconds)
{
    if (counter == 0)
        return 255;
    double t = restart ? 0.0 : seconds;
    if (!(t < videoFadeSeconds) && counter > 0)
        return 255;
    // The clamp holds a fade-out at 0 once its time has run, so the screen stays black until the
    // loop ends.
    t = std::clamp(t / videoFadeSeconds, 0.0, 1.0);
    if (counter < 0)
        t = 1.0 - t;
    return static_cast<std::int32_t>(t * 255.0);
}

// The added 1 comes before the cut to a whole number, so music volume 0 gives 1, and full volume
// gives one more than videoFixedVolume.
std::int32_t videoOptionVolume(float musicVolume)
{
    return static_cast<std::int32_t>(musicVolume * static_cast<float>(videoFixedVolume) + 1.0f);
}

// Scales the video to touch two opposite screen edges and centres it between the other two,
// keeping its shape. A 640 x 480 video on a 1920 x 1080 screen is narrower than the screen, so it
// becomes 1440 x 1080 at x = 240. One of 1280 x 544 on 1280 x 1024 keeps its size and sits at y =
// 240.
VideoScreenRect videoFitToScreen(std::int32_t width, std::int32_t height, std::int32_t screenW, std::int32_t screenH)
{
    // At least 1, so a video reporting no size cannot cause a division by zero.
    const auto w = static_cast<float>(std::max(width, 1));
    const auto h = static_cast<float>(std::max(height, 1));
    const auto sw = static_cast<float>(screenW);
    const auto sh = static_cast<float>(screenH);
    if (w / h > sw / sh) {
        const float fitted = sw * h / w;
        return {0.0f, (sh - fitted) / 2.0f, sw, fitted};
    }
    const float fitted = sh * w / h;
    return {(sw - fitted) / 2.0f, 0.0f, fitted, sh};
}

namespace {

void playEntry(const FullScreenVideo& entry, std::int32_t fixedVolume)
{
    if (appParams.quitRequested || !entry.path)
        return;
    // Each way out below this point starts the music again.
    musicStop();
    // The logo videos come before the sound layer starts.
    soundDeviceInit(appWindow.window);
    // Has to come before VidOpen, so the video is opened with this sound device.
    VidSetSoundSystem(VidOpenDirectSound, soundDirectSound());
    std::string path;
    Playback playback{};
    if (gamePathResolve(entry.path, &path))
        playback.video = VidOpen(path.c_str(), 0);
    if (!playback.video) {
        failVideo(std::string(entry.path) + ": " + (path.empty() ? "no such file in the game directory" : VidGetError()));
        musicPlay();
        return;
    }
    // A video larger than the usual raster gets a raster of its own size, so
    // the copy never runs past it.
    const std::int32_t rasterWidth = std::max(videoRasterWidth, static_cast<std::int32_t>(playback.video->width));
    const std::int32_t rasterHeight = std::max(videoRasterHeight, static_cast<std::int32_t>(playback.video->height));
    playback.raster = rasterCreate(rasterWidth, rasterHeight, 32, reRASTERTYPECAMERATEXTURE);
    pumpWhileInactive();
    if (!playback.raster) {
        failVideo(std::string(entry.path) + ": no frame raster of " + std::to_string(rasterWidth) + " x " +
                  std::to_string(rasterHeight));
        VidClose(playback.video);
        musicPlay();
        return;
    }
    EventLine("video").add("path", entry.path);
    // Any non-zero fixedVolume ignores the player's music setting.
    const std::int32_t volume = fixedVolume ? videoFixedVolume : videoOptionVolume(optionsRecord.musicVolume);
    for (std::int32_t track = 0; track < soundTracks; ++track)
        VidSetVolume(playback.video, static_cast<std::uint32_t>(track), volume);
    ShowWindow(appWindow.window, showDefault);
    videoFade.counter = entry.fadeIn ? 1 : 0;
    // The fade clock starts with the first draw rather than here, so time spent before that
    // picture does not eat into the fade.
    videoFade.restart = 1;

    playUntilDone(entry, playback);

    VidClose(playback.video);
    rasterDestroy(playback.raster);
    musicPlay();
}

}  // namespace

// A code outside the table plays nothing and reports no error.
void videoPlayFullScreen(std::int32_t code, std::int32_t fixedVolume)
{
    if (code < 0 || code >= fullScreenVideoCount)
        return;
    playEntry(fullScreenVideos[code], fixedVolume);
}

// Passes 0 for the fixed volume, so the sound follows the music setting. A null path is ignored by
// playEntry.
void videoPlayByPath(const char* path)
{
    playEntry(FullScreenVideo{path, true, false, false}, 0);
}

// Mode 2 asks for START on a connected pad; any other mode is the pad's index, shown as a port
// counted from 1, so mode 0 names port 1. The text is cut to the buffer's size, and out is
// returned.
const char* padPromptText(std::int32_t mode, const std::int32_t* connected, std::int32_t padTotal, char* out,
                          std::size_t size)
{
    if (mode != 2) {
        std::snprintf(out, size, "Please reconect the controller to port %i.", mode + 1);
        return out;
    }
    std::int32_t ports[4] = {};
    std::int32_t count = 0;
    // Collects the connected ports in rising order, stopping at four so the array cannot overrun.
    // Connected pads 0 and 2 give ports 1 and 3, and the text reads "controller 1 or 3".
    for (std::int32_t i = 0; i < padTotal && count < 4; ++i) {
        if (connected[i])
            ports[count++] = i + 1;
    }
    switch (count) {
    case 0:
        std::snprintf(out, size, "Please reconnect a controller on any port.");
        break;
    case 1:
        std::snprintf(out, size, "Please press START on controller %i to continue.", ports[0]);
        break;
    case 2:
        std::snprintf(out, size, "Please press START on controller %i or %i to continue.", ports[0], ports[1]);
        break;
    case 3:
        std::snprintf(out, size, "Please press START on controller %i, %i, or %i to continue.", ports[0], ports[1],
                      ports[2]);
        break;
    default:
        std::snprintf(out, size, "Please press START on controller 1, 2, 3, or 4 to continue.");
        break;
    }
    return out;
}

// Blocks until the prompt is answered or a quit is requested. Mode 2 waits for START on a
// connected pad, while another valid mode waits for that pad to be connected again. Mode 2 is
// always the START prompt, so this cannot wait for the pad with index 2.
void padPromptScreen(std::int32_t mode)
{
    Camera* camera = mainCamera;
    // Anything but START or a pad that exists would wait for ever.
    if (!camera || (mode != 2 && (mode < 0 || mode >= padCount)))
        return;
    // The prompt changes the font, size, box, alignment, colour and position. The copy is put back
    // at the end, after a quit as well.
    const TextState saved = textState;
    promptBlankScreen(camera);
    promptBlankScreen(camera);
    static const ColourRGBA white{255, 255, 255, 255};
    bool done = false;
    while (!done && !appParams.quitRequested) {
        pumpOneMessage();
        pumpWhileInactive();
        inputPoll();
        std::int32_t connected[padCount];
        bool started = false;
        for (std::int32_t i = 0; i < padCount; ++i) {
            connected[i] = padStates[i].connected;
            started = started || (connected[i] && padStartPressed(i));
        }
        soundPauseGameSounds(0);
        // The longest prompt, the one for four controllers, is 59 characters, so it fits.
        char text[96];
        padPromptText(mode, connected, padCount, text, sizeof text);
        static const ColourRGBA black{0, 0, 0, 255};
        cameraClearBuffers(camera, &black, cameraClearImage | cameraClearZ);
        if (cameraStartRender(camera)) {
            spriteDraw(genericMenuTextures[promptBackgroundTexture], 0, screenHeight / 2 - 40, screenWidth, 80,
                       &white);
            textSetDefaultFont();
            textSetPixelSize(promptTextSize, 1.0f);
            textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
            textSetAlign(1);
            textSetColor(&white);
            textSetPosition(static_cast<float>(screenWidth / 2), static_cast<float>(screenHeight / 2 - 10));
            textPrint(text);
            cameraFinishRender(camera);
        }
        cameraPresent(camera, nullptr, 1);
        // Decided after the picture is presented, so the prompt appears at least once even if the
        // pad is already back.
        done = mode == 2 ? started : connected[mode] != 0;
    }
    // A quit leaves the loop without an answer, and then no confirming sound is played.
    if (done)
        soundPlay(nullptr, soundMenuConfirm, 5.0f, 1.0f);
    textState = saved;
}
