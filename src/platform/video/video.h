// The video library: plays a video file frame by frame at its own pace. The
// caller asks whether the next frame is due (VidWait), decodes it
// (VidDoFrame), copies it into 32-bit pixels of its own (VidCopyToBuffer) and
// steps on (VidNextFrame); after the last frame the video starts again at
// frame 1, so a frame number that stops growing marks the end. The sound of a
// video goes to the sound output chosen with VidSetSoundSystem.
//
// Files are probed by their content, not their name: any video in a container
// and with codecs on the lists in video.cpp plays, whatever it is called.
#pragma once

#include <cstdint>

struct VidDecoder;

// What callers read of an open video.
struct VidHandle {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t frames;    // 1 or more
    std::uint32_t frameNum;  // the frame VidDoFrame decodes next, from 1
    std::uint32_t framesPerSecondTimes1000;
    std::uint32_t soundTracks;  // 0 or 1
    VidDecoder* decoder;
};
using HVID = VidHandle*;

// Larger videos are refused at open.
constexpr std::uint32_t vidMaxDimension = 4096;

// Copy flags: the surface type in the low four bits; the rest are hints that
// every copy here honours anyway (a whole frame, never skipped).
constexpr std::uint32_t vidSurfaceMask = 0xF;
// 32 bits a pixel, bytes blue, green, red, alpha (alpha 255).
constexpr std::uint32_t vidSurface32 = 3;

// Volumes for VidSetVolume: 0 silent, 32768 as recorded.
constexpr std::int32_t vidVolumeFull = 32768;

// Null when the file is missing, is not a video the library plays, or is
// larger than vidMaxDimension; VidGetError then says why. The path is a file
// path of the host. flags: none are defined; pass 0.
HVID VidOpen(const char* path, std::uint32_t flags);
// Non-zero while it is too early for the frame VidDoFrame would decode. A
// caller that falls more than half a second behind is not made to catch up:
// the pace starts again from the frame that is due.
std::int32_t VidWait(HVID video);
// Decodes frame frameNum (and the sound that comes before it); 0 on success.
// A frame that cannot be decoded keeps the last good picture and gives
// non-zero.
std::int32_t VidDoFrame(HVID video);
// Copies the decoded frame to (destX, destY) of a destination destPitch bytes
// a row and destHeight rows; what lies beyond the destination's width
// (destPitch / 4) or height is left out. 0 on success; non-zero (nothing
// written) for a bad argument, a surface type other than vidSurface32, or
// before the first decoded frame.
std::int32_t VidCopyToBuffer(HVID video, void* dest, std::int32_t destPitch, std::uint32_t destHeight,
                             std::uint32_t destX, std::uint32_t destY, std::uint32_t flags);
// The next frame, or frame 1 again after the last.
void VidNextFrame(HVID video);
// Null is ignored.
void VidClose(HVID video);
// Volume of one sound track (0 to 3; a video has at most one).
void VidSetVolume(HVID video, std::uint32_t track, std::int32_t volume);
// The reason the last call failed, or "" .
const char* VidGetError();

// Where the sound of videos goes: open gives a voice for 16-bit interleaved
// samples of that rate and channel count (null: the video plays silent),
// queue adds samples to its end, volume sets its gain (0 to 1), close ends it.
// The decoder keeps the sound it queues a little ahead of the picture, so a
// voice that plays what it is given as it comes never runs dry between frames.
struct VidSoundOutput {
    void* (*open)(std::int32_t rate, std::int32_t channels);
    void (*queue)(void* voice, const std::int16_t* samples, std::int32_t frameCount);
    void (*volume)(void* voice, float gain);
    void (*close)(void* voice);
};
// For videos opened from now on; null plays them silent. 1.
std::int32_t VidSetSoundSystem(const VidSoundOutput* output);

// A sound system: the output over the device `parameter` names, or null when
// there is none.
using VidSoundSystemOpen = const VidSoundOutput* (*)(void* parameter);
// Opens the sound system for videos opened from now on: 1, or 0 when it gave
// no output and they play silent.
std::int32_t VidSetSoundSystem(VidSoundSystemOpen open, void* parameter);
// The sound system over DirectSound; `parameter` is the IDirectSound8 the
// game's sound runs on (held until another DirectSound system is opened), or
// null on a machine without sound, which gives no output. Each video's sound
// is one streaming secondary buffer with volume control, released when the
// video closes; a video whose buffer cannot be made plays silent.
const VidSoundOutput* VidOpenDirectSound(void* parameter);
