// Pictures drawn by code: an RGBA canvas, deterministic noise, and the few
// drawing steps the painters use. Everything is computed in integers or in
// floats from fixed seeds, so a picture comes out byte for byte the same on
// every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assetwriter/native_texture.h"
#include "contentgen/tracks.h"

namespace contentgen {

using assetwriter::Rgba;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;  // rows top-down

    Picture() = default;
    Picture(int w, int h, Rgba fill = {0, 0, 0, 255});

    Rgba& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Rgba& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Coordinates wrap around the edges (for pictures that tile).
    Rgba& wrapped(int x, int y);

    // RGBA bytes for the PNG writer.
    std::vector<std::uint8_t> bytes() const;
};

Rgba rgba(const Colour& c, std::uint8_t alpha = 255);
Rgba mix(const Rgba& a, const Rgba& b, double t);  // t = 0 gives a
// Colour channels times f (alpha kept), clamped.
Rgba shade(const Rgba& c, double f);

// A number in [0, 1) from a seed and a lattice point.
double hash01(std::uint32_t seed, int x, int y);
// Smooth value noise in [0, 1) that repeats every period cells of size cell
// pixels in both directions: seamless when the picture is a whole number of
// periods.
double tiledNoise(std::uint32_t seed, double x, double y, int cell, int periodX, int periodY);
// Octaves of tiledNoise, each half the cell of the one before; [0, 1).
double tiledFractal(std::uint32_t seed, double x, double y, int cell, int periodX, int periodY, int octaves);

// Paints over the rectangle [x0, x1) x [y0, y1), clipped, blending by the
// colour's alpha.
void fillRect(Picture& p, int x0, int y0, int x1, int y1, const Rgba& colour);
// Blends colour over a pixel by weight (0 to 1) times the colour's alpha.
void blendPixel(Picture& p, int x, int y, const Rgba& colour, double weight = 1.0);
// A filled disc with a soft edge one pixel wide.
void fillDisc(Picture& p, double cx, double cy, double radius, const Rgba& colour);
// A thin border of the given width just inside the edges.
void frame(Picture& p, int width, const Rgba& colour);

// Lettering from the Debian-packaged free font (fonts-dejavu-core), bold:
// the text centred on (cx, cy), scaled down to fit maxWidth when wider.
// An error when the font is missing.
void drawText(Picture& p, const std::string& text, double cx, double cy, int pixelHeight, int maxWidth,
              const Rgba& colour);

}  // namespace contentgen
