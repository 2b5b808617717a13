// Helpers shared by the image, quantiser and reader tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/image.h"
#include "engine/core/modules.h"
#include "engine/core/stream.h"
#include "test_device.h"

using Rgba = std::array<std::uint8_t, 4>;

// Destroys the image when it goes.
class HeldImage {
public:
    explicit HeldImage(Image* image = nullptr) : image_(image) {}
    ~HeldImage()
    {
        if (image_)
            imageDestroy(image_);
    }
    HeldImage(const HeldImage&) = delete;
    HeldImage& operator=(const HeldImage&) = delete;

    Image* get() const { return image_; }
    Image* operator->() const { return image_; }
    explicit operator bool() const { return image_ != nullptr; }
    Image* release()
    {
        Image* i = image_;
        image_ = nullptr;
        return i;
    }
    void reset(Image* image)
    {
        if (image_)
            imageDestroy(image_);
        image_ = image;
    }

private:
    Image* image_;
};

inline ImageModuleData* imageModule()
{
    return static_cast<ImageModuleData*>(renderEnginePluginData(renderEngineGetPluginOffset(imageModuleId)));
}

inline std::size_t imagesInUse()
{
    std::size_t n = 0;
    freeListForAllUsed(
        imageModule()->images, [](void*, void* count) { ++*static_cast<std::size_t*>(count); }, &n);
    return n;
}

// A new image with its pixels, or null.
inline Image* newImage(std::int32_t width, std::int32_t height, std::int32_t depth)
{
    Image* image = imageCreate(width, height, depth);
    if (image && !imageAllocatePixels(image)) {
        imageDestroy(image);
        return nullptr;
    }
    return image;
}

inline std::uint8_t* pixelAt(const Image* image, std::int32_t x, std::int32_t y)
{
    return image->pixels + static_cast<std::ptrdiff_t>(y) * image->stride + x * ((image->depth + 7) / 8);
}

// The colour of a pixel, through the palette for 4- and 8-bit images.
inline Rgba colourAt(const Image* image, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* p = pixelAt(image, x, y);
    if (image->depth == 32)
        return {p[0], p[1], p[2], p[3]};
    const std::uint8_t* e = image->palette + 4 * *p;
    return {e[0], e[1], e[2], e[3]};
}

inline void setColour(Image* image, std::int32_t x, std::int32_t y, const Rgba& c)
{
    std::memcpy(pixelAt(image, x, y), c.data(), 4);
}

inline void setPaletteEntry(Image* image, int i, const Rgba& c)
{
    std::memcpy(image->palette + 4 * i, c.data(), 4);
}

inline Rgba paletteEntry(const Image* image, int i)
{
    const std::uint8_t* e = image->palette + 4 * i;
    return {e[0], e[1], e[2], e[3]};
}

// Free lists give a block back as soon as it empties: a first image and a
// first stream settle them, so the count of live blocks taken afterwards is
// the one a clean operation returns to.
inline std::size_t settledLiveBlocks()
{
    if (Image* image = imageCreate(1, 1, 32))
        imageDestroy(image);
    std::uint8_t byte = 0;
    StreamMemory memory{&byte, 1};
    if (Stream* stream = streamOpen(streamTypeMemory, streamAccessRead, &memory))
        streamClose(stream, nullptr);
    return testMemory().live;
}
