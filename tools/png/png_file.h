// RGBA images as PNG files: 8 bits a channel, rows top-down, width x 4 bytes a
// row. For tests and tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes the image; false (with the reason in *why when given) on failure.
bool pngWriteRgba(const std::string& path, unsigned width, unsigned height, const std::vector<std::uint8_t>& rgba,
                  std::string* why = nullptr);

// Reads any PNG as RGBA; false (with the reason) when the file is missing or
// not a PNG.
bool pngReadRgba(const std::string& path, unsigned& width, unsigned& height, std::vector<std::uint8_t>& rgba,
                 std::string* why = nullptr);
