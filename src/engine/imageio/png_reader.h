// The PNG reader, registered by the game under "png". Decodes through libpng
// with the engine's memory functions and an engine stream. Grey and palette
// pictures become 8-bit (or, below 8 bits, 4-bit) palettised images; colour
// and grey-with-alpha pictures become 32-bit images.
#pragma once

#include <cstdint>

struct Image;

constexpr std::uint32_t pngReaderModuleId = 0x10D;

// A new image owning its pixels and palette, or null.
Image* imageReadPng(const char* fileName);
