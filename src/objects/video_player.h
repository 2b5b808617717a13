// Full-screen videos and the controller prompt. videoPlayFullScreen plays one
// of the logo and notice videos over the whole screen with its own message
// pump, so the window stays responsive and a quit ends the video at once;
// padPromptScreen waits, drawn over the main camera, until a controller is
// back or START is pressed. Here, above the sound: it stops the music.
#pragma once

#include <cstddef>
#include <cstdint>

struct FullScreenVideo {
    const char* path;  // in the game directory
    bool skippable;    // Menu Accept or Menu Cancel ends it
    bool fadeIn;       // from black over the first second
    bool fadeOut;      // to black over a second after the last frame
};
constexpr std::int32_t fullScreenVideoCount = 7;
extern const FullScreenVideo fullScreenVideos[fullScreenVideoCount];

// The frame raster: 720 x 480, or the video's own size where it is larger.
constexpr std::int32_t videoRasterWidth = 720;
constexpr std::int32_t videoRasterHeight = 480;
constexpr float videoFadeSeconds = 1.0f;
// The volume of a video played at the fixed volume, of the video library's
// 32768; otherwise music volume option x this + 1 (videoOptionVolume).
constexpr std::int32_t videoFixedVolume = 15000;
std::int32_t videoOptionVolume(float musicVolume);

// The fade of the playing video: counter 1 fades in, -1 out, 0 none; while
// restart is set the next drawn frame starts the fade's clock.
struct VideoFade {
    std::int32_t counter;
    std::uint8_t restart;
    std::int64_t start;  // clockNow ticks
};
extern VideoFade videoFade;

// Plays video `code` (0 to 6); returns when it ends, is skipped or a quit is
// requested. fixedVolume non-zero plays it at videoFixedVolume, else at the
// music volume option. Its sound streams through the sound device, which
// opens here when it is not up yet; without one the video plays silent. A
// video that cannot be played goes to videoErrorHook and is passed over.
void videoPlayFullScreen(std::int32_t code, std::int32_t fixedVolume);
// Plays the video of that path in the game directory the same way:
// skippable, without fades, at the music volume option.
void videoPlayByPath(const char* path);

// The grey level (0 black to 255 as decoded) the current frame is drawn at,
// `seconds` after the fade's start; a set restart counts as no time passed.
std::int32_t videoFadeLevel(std::int32_t counter, bool restart, double seconds);

// Where a video of width x height goes on a screen of screenW x screenH:
// as large as fits with its shape kept, centred.
struct VideoScreenRect {
    float x, y, width, height;
};
VideoScreenRect videoFitToScreen(std::int32_t width, std::int32_t height, std::int32_t screenW,
                                 std::int32_t screenH);

// The controller prompt: mode 2 waits for START on a connected controller;
// a pad number (0 or 1) waits until that pad is connected again.
void padPromptScreen(std::int32_t mode);
// The prompt's text for the mode and the pads' connection flags.
const char* padPromptText(std::int32_t mode, const std::int32_t* connected, std::int32_t padTotal, char* out,
                          std::size_t size);
