/*
 * Implements the canvas and the drawing steps the painters build on. Colours are changed pixel by
 * pixel with shade and mix, while rectangles, discs and letters all end in blendPixel, which does
 * the clipping. The noise depends on nothing but seed and position: hash01 feeds tiledNoise, which
 * feeds tiledFractal. Text alone has shared state, a single FreeType face that is opened at first
 * use and resized by each drawText call.
 */
#include "contentgen/picture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>

namespace contentgen {

namespace {

std::uint8_t clampByte(double v)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l));
}

// Eases t from 0 to 1 with zero slope at both ends, so noise cells meet without a visible crease;
// 0.25 gives 0.156.
double smooth(double t)
{
    return t * t * (3.0 - 2.0 * t);
}

// The % operator keeps the sign of v, so negative remainders are lifted by one period: wrap(-1, 8)
// is 7. The period must be above 0.
int wrap(int v, int period)
{
    int m = v % period;
    return m < 0 ? m + period : m;
}

constexpr const char* fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    FreeType()
    {
        if (FT_Init_FreeType(&library) != 0)
            throw ContentError("FreeType could not start");
        if (FT_New_Face(library, fontPath, 0, &face) != 0)
            throw ContentError(std::string(fontPath) + " cannot be read: install fonts-dejavu-core (scripts/setup)");
    }
    ~FreeType()
    {
        // The face goes first, because closing the library discards its faces too and would leave
        // this handle stale.
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

// Built on the first call, so a run that draws no text does not need the font.
FreeType& freeType()
{
    static FreeType ft;
    return ft;
}

// The pen advance of the text at the face's current size, in pixels.
double textWidth(FT_Face face, const std::string& text)
{
    double width = 0.0;
    for (unsigned char c : text)
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0)
            width += static_cast<double>(face->glyph->advance.x) / 64.0;
    return width;
}

}  // namespace

Picture::Picture(int w, int h, Rgba fill)
    : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill)
{
}

Rgba& Picture::wrapped(int x, int y)
{
    return at(wrap(x, width), wrap(y, height));
}

std::vector<std::uint8_t> Picture::bytes() const
{
    std::vector<std::uint8_t> out;
    out.reserve(pixels.size() * 4);
    for (const Rgba& c : pixels)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

Rgba rgba(const Colour& c, std::uint8_t alpha)
{
    return {c[0], c[1], c[2], alpha};
}

Rgba mix(const Rgba& a, const Rgba& b, double t)
{
    Rgba out;
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = clampByte(a[i] + (b[i] - a[i]) * t);
    return out;
}

Rgba shade(const Rgba& c, double f)
{
    return {clampByte(c[0] * f), clampByte(c[1] * f), clampByte(c[2] * f), c[3]};
}

// x and y enter at different stages, so (1, 2) and (2, 1) give different numbers. Keeping 24 bits
// and dividing by 2^24 leaves the result below 1.
double hash01(std::uint32_t seed, int x, int y)
{
    std::uint32_t h = seed ^ 0x9E3779B9u;
    h ^= static_cast<std::uint32_t>(x) * 0x85EBCA6Bu;
    h = (h ^ (h >> 13)) * 0xC2B2AE35u;
    h ^= static_cast<std::uint32_t>(y) * 0x27D4EB2Fu;
    h = (h ^ (h >> 16)) * 0x85EBCA6Bu;
    h ^= h >> 13;
    return static_cast<double>(h >> 8) / 16777216.0;
}

// Blends the hashed values of the four surrounding lattice points. With cell 16 and periodX 4, x =
// 60 lies between columns 3 and 4, and column 4 wraps to 0, so the noise runs on into the left
// edge of a 64 pixel picture.
double tiledNoise(std::uint32_t seed, double x, double y, int cell, int periodX, int periodY)
{
    double gx = x / cell, gy = y / cell;
    int ix = static_cast<int>(std::floor(gx)), iy = static_cast<int>(std::floor(gy));
    double fx = smooth(gx - ix), fy = smooth(gy - iy);
    auto v = [&](int i, int j) { return hash01(seed, wrap(i, periodX), wrap(j, periodY)); };
    double top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * fx;
    double bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * fx;
    return top + (bottom - top) * fy;
}

double tiledFractal(std::uint32_t seed, double x, double y, int cell, int periodX, int periodY, int octaves)
{
    double sum = 0.0, weight = 0.5, total = 0.0;
    for (int o = 0; o < octaves && cell >= 1; ++o) {
        sum += tiledNoise(seed + static_cast<std::uint32_t>(o) * 101u, x, y, cell, periodX, periodY) * weight;
        total += weight;
        weight *= 0.5;
        // Halving the cell while doubling the periods keeps the repeat length: 16 x 4, 8 x 8 and 4
        // x 16 are all 64 pixels.
        cell /= 2;
        periodX *= 2;
        periodY *= 2;
    }
    return total > 0.0 ? sum / total : 0.0;
}

void blendPixel(Picture& p, int x, int y, const Rgba& colour, double weight)
{
    if (x < 0 || y < 0 || x >= p.width || y >= p.height)
        return;
    double a = weight * colour[3] / 255.0;
    Rgba& d = p.at(x, y);
    for (std::size_t i = 0; i < 3; ++i)
        d[i] = clampByte(d[i] + (colour[i] - d[i]) * a);
    // Alpha only rises towards 255, so painting on a transparent canvas makes it opaque where it
    // is covered.
    d[3] = clampByte(d[3] + (255 - d[3]) * a);
}

void fillRect(Picture& p, int x0, int y0, int x1, int y1, const Rgba& colour)
{
    for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x)
            blendPixel(p, x, y, colour);
}

void fillDisc(Picture& p, double cx, double cy, double radius, const Rgba& colour)
{
    int x0 = static_cast<int>(std::floor(cx - radius - 1)), x1 = static_cast<int>(std::ceil(cx + radius + 1));
    int y0 = static_cast<int>(std::floor(cy - radius - 1)), y1 = static_cast<int>(std::ceil(cy + radius + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // Coverage is measured at the pixel's centre: for radius 3 it is 1 at distance 2.5, a
            // half at 3 and 0 at 3.5.
            double w = std::clamp(radius + 0.5 - d, 0.0, 1.0);
            if (w > 0.0)
                blendPixel(p, x, y, colour, w);
        }
}

void frame(Picture& p, int width, const Rgba& colour)
{
    fillRect(p, 0, 0, p.width, width, colour);
    fillRect(p, 0, p.height - width, p.width, p.height, colour);
    // The sides leave out the corners already painted above, so a translucent colour is not
    // blended there twice.
    fillRect(p, 0, width, width, p.height - width, colour);
    fillRect(p, p.width - width, width, p.width, p.height - width, colour);
}

void drawText(Picture& p, const std::string& text, double cx, double cy, int pixelHeight, int maxWidth,
              const Rgba& colour)
{
    FT_Face face = freeType().face;
    int size = pixelHeight;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    double width = textWidth(face, text);
    if (width > maxWidth && width > 0.0) {
        // Shrinks in proportion: size 40 and width 300 against a limit of 240 give 32. Below 4
        // pixels it stops shrinking, so very long text can still exceed maxWidth.
        size = std::max(4, static_cast<int>(size * maxWidth / width));
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
        width = textWidth(face, text);
    }
    // Capital letters centred: their height is about 0.73 of the pixel size.
    double penX = cx - width / 2.0;
    double baseline = cy + size * 0.365;
    for (unsigned char c : text) {
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& b = g->bitmap;
        int left = static_cast<int>(std::lround(penX)) + g->bitmap_left;
        int top = static_cast<int>(std::lround(baseline)) - g->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col) {
                std::uint8_t coverage = b.buffer[static_cast<int>(row) * b.pitch + static_cast<int>(col)];
                if (coverage)
                    blendPixel(p, left + static_cast<int>(col), top + static_cast<int>(row), colour, coverage / 255.0);
            }
        penX += static_cast<double>(g->advance.x) / 64.0;
    }
}

}  // namespace contentgen
