// The video library's open and decode over any bytes: open, then decode, copy
// and step until the frame number comes round, as the players do.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/video/video.h"

namespace {

// Sound is decoded only for an output, so one that drops it is installed.
const VidSoundOutput dropSound{
    [](std::int32_t, std::int32_t) -> void* { return const_cast<VidSoundOutput*>(&dropSound); },
    [](void*, const std::int16_t*, std::int32_t) {},
    [](void*, float) {},
    [](void*) {},
};

const std::string& inputPath()
{
    static const std::string path = "/tmp/zept-video-fuzz-" + std::to_string(getpid()) + ".bik";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(inputPath().c_str(), "wb");
    if (!file)
        return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written)
        return 0;
    VidSetSoundSystem(&dropSound);
    if (HVID video = VidOpen(inputPath().c_str(), 0)) {
        // A destination smaller than the picture, so the copy is cut on every side.
        const std::uint32_t destWidth = video->width / 2 + 1;
        const std::uint32_t destHeight = video->height / 2;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(destWidth) * destHeight);
        std::uint32_t previous = 0;
        for (int pass = 0; pass < 64 && video->frameNum > previous; ++pass) {
            previous = video->frameNum;
            VidWait(video);
            if (VidDoFrame(video) == 0)
                VidCopyToBuffer(video, pixels.data(), static_cast<std::int32_t>(destWidth * 4), destHeight, 1, 1,
                                vidSurface32);
            VidNextFrame(video);
        }
        VidClose(video);
    }
    std::remove(inputPath().c_str());
    return 0;
}
