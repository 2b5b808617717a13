// The palette quantiser: reduces one or more images to a palette of at most
// 256 colours. A 16-way tree over the top 6 bits of red, green, blue and
// alpha counts the colours; when there are more cells than palette entries,
// boxes in colour space are split by weighted variance until the palette is
// full. One cycle: init, add images, make the palette, map the added images,
// free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/memory.h"

struct Image;

constexpr int quantiserMaxColours = 256;

// Summed weight, weighted channel sums (red, green, blue, alpha, each scaled
// by its perceptual weight) and squared-error term.
struct QuantStats {
    float weight;
    float sums[4];
    float error;
};

struct QuantNode {
    QuantStats stats;
    std::uint8_t index;  // palette index, at the leaves
    QuantNode* children[16];
};

// A box of the 6-bit colour grid: min <= value < max per channel.
struct QuantBox {
    std::int32_t min[4];
    std::int32_t max[4];
};

struct PaletteQuantiser {
    QuantBox boxes[quantiserMaxColours];
    float scores[quantiserMaxColours];  // 0: no cut improves the box
    QuantStats boxStats[quantiserMaxColours];
    QuantNode* root;
    FreeList* nodes;
};

bool quantiserInit(PaletteQuantiser* state);
// Every pixel of a 4- or 8-bit image (through its palette) or a 32-bit image;
// false when the tree could not grow for some of them.
bool quantiserAddImage(PaletteQuantiser* state, const Image* image, float weight);
// Fills palette[0 .. colours - 1] (4 bytes red, green, blue, alpha each);
// returns the number of entries made.
std::int32_t quantiserMakePalette(std::uint8_t* palette, std::int32_t colours, PaletteQuantiser* state);
// Each source pixel's palette index into the destination rows; with depth 4
// and pack set two indices share a byte (even x in the low nibble).
void quantiserMapPixels(std::uint8_t* destination, std::int32_t destinationStride, std::int32_t destinationDepth,
                        bool pack, PaletteQuantiser* state, const Image* source);
void quantiserFree(PaletteQuantiser* state);
