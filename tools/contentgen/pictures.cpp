/*
 * Paints each track texture and prop picture in layers on a fresh canvas. Most painters start from
 * a flat base colour, roughen it with grain, then add lines, joints, shapes or lettering, and the
 * order matters because later layers cover or darken earlier ones. The randomness comes from
 * hashes of a seed, so a painter has no state and gives the same picture for the same arguments.
 * The strip painters share stripX, stripLines and rubberAt, which work in world units across the
 * strip, so lines and rubber fall in the same places on both surfaces.
 */
#include "contentgen/pictures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "contentgen/strip.h"

namespace contentgen {

namespace {

// Gives each layer of each picture its own seed. The multiplier of what is odd, so under 32-bit
// wrap-around two different values of what never give the same seed for one track; a new layer
// needs a number not yet used here.
constexpr std::uint32_t seedOf(std::uint32_t trackSeed, std::uint32_t what)
{
    return trackSeed * 31u + what * 0x9E3779B9u;
}

// 1 inside [-half, half] of centre, falling to 0 over soft either side.
double band(double x, double centre, double half, double soft)
{
    double d = std::fabs(x - centre) - half;
    if (d <= 0.0)
        return 1.0;
    return d >= soft ? 0.0 : 1.0 - d / soft;
}


// Fine grain and a slower mottle over a base colour; tiles at size.
void grain(Picture& p, std::uint32_t seed, double fine, double mottle, int cell)
{
    // Whole cells across the picture, at least one, so that the mottle repeats at the edges. A 256
    // pixel picture with cell 16 has 16 periods; the size should be a multiple of the cell for a
    // seamless tile.
    const int periodX = std::max(1, p.width / cell), periodY = std::max(1, p.height / cell);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Both terms are centred on 0, so on average the base colour keeps its brightness.
            // With fine = 0.10 the grain alone scales a pixel by 0.9 to 1.1.
            double n = (hash01(seed, x, y) - 0.5) * 2.0 * fine;
            double m = (tiledFractal(seed + 7, x, y, cell, periodX, periodY, 3) - 0.5) * 2.0 * mottle;
            p.at(x, y) = shade(p.at(x, y), 1.0 + n + m);
        }
}

// Where the tyres of both lanes have laid rubber, 0 to 1, at x across the
// strip (world units) and row y of a picture that repeats along v.
double rubberAt(std::uint32_t seed, double x, int y, int height, double strength)
{
    double r = 0.0;
    for (double lane : {-strip::laneX, strip::laneX}) {
        double groove = band(x, lane, 0.09, 0.05);
        double tyres = band(x, lane - 0.072, 0.022, 0.012) + band(x, lane + 0.072, 0.022, 0.012);
        // A lane's groove gives 0.45 on its own and the two tyre tracks inside it bring that to 1.
        // Taking the larger of the lanes instead of their sum keeps overlapping bands from adding
        // up.
        r = std::max(r, 0.45 * groove + 0.55 * std::min(1.0, tyres));
    }
    // Streaks along the strip: noise stretched along v.
    double streak = tiledNoise(seed, (x / strip::wallX + 1.0) * 48.0, y / 16.0, 1, 96, std::max(1, height / 16));
    // The streak noise varies the strength from 0.7 to 1.2 times, and the clamp keeps the result
    // usable as a mix factor.
    return std::clamp(r * strength * (0.7 + 0.5 * streak), 0.0, 1.0);
}

// Maps a pixel's centre to its place between the walls. Without the half pixel the picture would
// be lopsided: at width 256 the outer columns land at -0.996 and +0.996 of wallX.
double stripX(int px, int width)
{
    return ((px + 0.5) / width * 2.0 - 1.0) * strip::wallX;
}

// The painted lines: the centre line and an edge line near each wall.
void stripLines(Picture& p, std::uint32_t seed)
{
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            double sx = stripX(x, p.width);
            double paint = std::max(band(sx, 0.0, 0.006, 0.006),
                                    std::max(band(sx, -strip::wallX + 0.04, 0.004, 0.005),
                                             band(sx, strip::wallX - 0.04, 0.004, 0.005)));
            if (paint <= 0.0)
                continue;
            // Wear is drawn afresh for each pixel, so the paint keeps 55 to 100 percent of its
            // cover and the asphalt shows through in specks.
            double wear = 0.55 + 0.45 * hash01(seed + 3, x, y);
            blendPixel(p, x, y, {236, 236, 226, 255}, paint * wear);
        }
}

}  // namespace

// Rubber goes on last so that it darkens the painted lines as well as the asphalt. The 0.8 keeps
// the track's rubber setting weaker here than on the launch pad.
Picture paintAsphalt(const Track& t, int size)
{
    Picture p(size, size, rgba(t.asphalt));
    grain(p, seedOf(t.seed(), 1), 0.10, 0.06, 16);
    stripLines(p, seedOf(t.seed(), 2));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double r = rubberAt(seedOf(t.seed(), 3), stripX(x, size), y, size, t.rubber * 0.8);
            p.at(x, y) = mix(p.at(x, y), {22, 22, 24, 255}, r);
        }
    return p;
}

Picture paintLaunchPad(const Track& t, int size)
{
    Picture p(size, size, {168, 166, 158, 255});
    grain(p, seedOf(t.seed(), 11), 0.08, 0.05, 16);
    // Joints: across every quarter of the picture (one unit) and down the middle.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // At size 256 the cross joints fall on rows 0, 64, 128 and 192, so the spacing holds
            // across the repeat as well. The size must be at least 4, as size / 4 is a divisor.
            bool joint = y % (size / 4) == 0 || x == size / 2;
            if (joint)
                p.at(x, y) = shade(p.at(x, y), 0.62);
        }
    stripLines(p, seedOf(t.seed(), 12));
    // The launch: rubber laid thick and black.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The added 0.35 means that even a track with rubber 0 shows a darkened launch; the
            // sum is capped at 1.
            double r = rubberAt(seedOf(t.seed(), 13), stripX(x, size), y, size, std::min(1.0, 0.35 + t.rubber));
            p.at(x, y) = mix(p.at(x, y), {16, 16, 18, 255}, r);
        }
    return p;
}

Picture paintPlainAsphalt(const Track& t, int size)
{
    Picture p(size, size, shade(rgba(t.asphalt), 1.08));
    grain(p, seedOf(t.seed(), 21), 0.10, 0.08, 16);
    return p;
}

Picture paintConcrete(const Track& t, int size)
{
    Picture p(size, size, {182, 180, 172, 255});
    grain(p, seedOf(t.seed(), 31), 0.07, 0.05, 16);
    frame(p, 1, {120, 118, 112, 255});
    return p;
}

Picture paintSand(const Track& t, int size)
{
    Picture p(size, size, {196, 172, 126, 255});
    grain(p, seedOf(t.seed(), 41), 0.12, 0.06, 8);
    // Raked ridges across the trap.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The sine has eight periods over the height, so the ridges meet at the top and bottom
            // edges. The inner sine bends each ridge by up to two rows as x changes.
            double ridge = 0.5 + 0.5 * std::sin((y + 2.0 * std::sin(x * 0.2)) * 2.0 * std::numbers::pi / (size / 8.0));
            p.at(x, y) = shade(p.at(x, y), 0.94 + 0.08 * ridge);
        }
    return p;
}

Picture paintGround(const Track& t, int size)
{
    const std::uint32_t seed = seedOf(t.seed(), 51);
    Picture p(size, size, rgba(t.soil));
    switch (t.ground) {
    case Ground::Grass:
        grain(p, seed, 0.16, 0.10, 32);
        // Mowing stripes.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                p.at(x, y) = shade(p.at(x, y), (x / (size / 4)) % 2 ? 1.05 : 0.95);
        break;
    case Ground::Desert:
        grain(p, seed, 0.10, 0.12, 32);
        // The number of pebbles grows with the area, 728 at size 256, so their density stays the
        // same at other sizes. Radii run from 0.6 to 1.8 pixels.
        for (int i = 0; i < size * size / 90; ++i) {
            double x = hash01(seed + 1, i, 0) * size, y = hash01(seed + 2, i, 0) * size;
            double r = 0.6 + 1.2 * hash01(seed + 3, i, 0);
            fillDisc(p, x, y, r, shade(rgba(t.soil), 0.65 + 0.5 * hash01(seed + 4, i, 0)));
        }
        break;
    case Ground::Dirt:
        grain(p, seed, 0.14, 0.16, 32);
        break;
    case Ground::Lakebed: {
        grain(p, seed, 0.05, 0.05, 32);
        // Cracks where two cells of the dried mud meet.
        const int cells = 8, cell = size / cells;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                double best = 1e9, second = 1e9;
                for (int j = -1; j <= cells; ++j)
                    for (int i = -1; i <= cells; ++i) {
                        // The ring of cells outside the picture borrows the points of the opposite
                        // side. Cell -1 uses the hash of cell 7, shifted left by a whole picture,
                        // so the cracks continue across the edges.
                        int ci = (i + cells) % cells, cj = (j + cells) % cells;
                        double px = (i + hash01(seed + 5, ci, cj)) * cell, py = (j + hash01(seed + 6, ci, cj)) * cell;
                        double d = std::hypot(x - px, y - py);
                        if (d < best) {
                            second = best;
                            best = d;
                        } else if (d < second) {
                            second = d;
                        }
                    }
                // Where the nearest and second nearest points are almost equally far, the pixel
                // lies on the border of two cells. Raising 1.2 widens the cracks.
                if (second - best < 1.2)
                    p.at(x, y) = shade(p.at(x, y), 0.72);
            }
        break;
    }
    }
    return p;
}

Picture paintWall(const Track& t, int width, int height)
{
    Picture p(width, height, rgba(t.wall));
    grain(p, seedOf(t.seed(), 61), 0.05, 0.04, 8);
    // Fifteen percent of the height, rounded down but at least 2 rows: a wall 64 pixels high gets
    // 9.
    const int band = std::max(2, height * 15 / 100);
    fillRect(p, 0, 0, width, band, rgba(t.stripe));
    fillRect(p, 0, band, width, band + 1, {60, 60, 60, 160});
    // Joints between the barrier sections, and scuffs low down.
    for (int x = 0; x < width; x += width / 4)
        fillRect(p, x, band, x + 1, height, {70, 70, 70, 200});
    const std::uint32_t seed = seedOf(t.seed(), 62);
    for (int i = 0; i < 6; ++i) {
        int x0 = static_cast<int>(hash01(seed, i, 0) * width);
        int len = 4 + static_cast<int>(hash01(seed, i, 1) * width / 4);
        int y0 = height - 2 - static_cast<int>(hash01(seed, i, 2) * height / 3);
        // The modulo carries a scuff that runs off the right edge on to the left one, so it is not
        // cut where the wall texture repeats.
        for (int x = x0; x < x0 + len; ++x)
            blendPixel(p, x % width, y0, {40, 40, 40, 255}, 0.35);
    }
    return p;
}

// Diagonal stripes a quarter of the width across. Four stripes make an even number, so the pattern
// also joins up from left to right; the width must be at least 4.
Picture paintCatchWall(int width, int height)
{
    Picture p(width, height, {230, 190, 20, 255});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (((x + y) / (width / 4)) % 2)
                p.at(x, y) = {24, 24, 24, 255};
    frame(p, 1, {40, 40, 40, 255});
    return p;
}

Picture paintMetal(int size)
{
    Picture p(size, size, {150, 154, 160, 255});
    // The fixed seed ties this to no track, so metal looks the same everywhere. With mottle 0 only
    // the fine grain remains.
    grain(p, 71, 0.06, 0.0, 4);
    return p;
}

Picture paintDisplayBoard(int frameIndex, int width, int height, bool night)
{
    Picture p(width, height, {18, 18, 22, 255});
    // A chase of lamps round the edge: every fourth lamp is lit, the lit ones
    // one step further on in each frame.
    const int step = 4;
    // One counter runs through all four loops, clockwise from the top left, so the spacing of lit
    // lamps carries on round the corners.
    int lamp = 0;
    auto put = [&](int x, int y) {
        bool lit = (lamp + frameIndex) % step == 0;
        Rgba on = night ? Rgba{255, 236, 150, 255} : Rgba{255, 220, 110, 255};
        p.at(x, y) = lit ? on : Rgba{70, 60, 40, 255};
        ++lamp;
    };
    for (int x = 1; x < width - 1; x += 2)
        put(x, 1);
    for (int y = 3; y < height - 2; y += 2)
        put(width - 2, y);
    for (int x = width - 2; x >= 1; x -= 2)
        put(x, height - 2);
    for (int y = height - 4; y >= 3; y -= 2)
        put(1, y);
    const Rgba colours[4] = {{255, 60, 40, 255}, {255, 255, 255, 255}, {255, 200, 40, 255}, {80, 200, 255, 255}};
    // The lamps repeat after four frames and so do these colours, so frame 4 matches frame 0. The
    // text limit of width - 8 keeps the letters clear of the lamps at the sides.
    drawText(p, "ZEPT", width / 2.0, height / 2.0, height * 7 / 10, width - 8, colours[frameIndex % 4]);
    return p;
}

Picture paintStands(const Track& t, int size)
{
    Picture p(size, size, {176, 180, 186, 255});
    // Rows of seat planks with the shadow of the next row.
    const int row = size / 8;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int r = y % row;
            // For size 128 a row is 16 pixels: 8 bright ones for the plank, 4 dark ones for the
            // shadow and 4 in between.
            double f = r < row / 2 ? 1.08 : r < row * 3 / 4 ? 0.72 : 0.9;
            p.at(x, y) = shade(p.at(x, y), f);
        }
    grain(p, seedOf(t.seed(), 81), 0.04, 0.0, 8);
    return p;
}

Picture paintCrowd(const Track& t, int width, int height, bool night)
{
    const std::uint32_t seed = seedOf(t.seed(), 91);
    Picture p(width, height, {60, 62, 68, 255});
    const Rgba skins[4] = {{232, 190, 160, 255}, {200, 150, 110, 255}, {150, 100, 70, 255}, {96, 64, 46, 255}};
    const int rows = 8, rowHeight = height / rows, seat = 4;
    // A seat is empty when its hash is below the limit, so each seat empty by day is empty at
    // night too. Those who stay keep their place, shirt and skin, because these come from other
    // seeds that do not depend on the time of day.
    for (int r = 0; r < rows; ++r)
        for (int s = 0; s * seat < width; ++s) {
            // Some seats stay empty, more of them at night.
            if (hash01(seed, s, r) < (night ? 0.3 : 0.15))
                continue;
            double cx = s * seat + 2.0 + (hash01(seed + 1, s, r) - 0.5);
            // The figure is built up from its row's lower edge. With rows 16 pixels high, the
            // first has its base at 15, the shirt starting at row 7 and the head centred near row
            // 5.
            double base = (r + 1) * rowHeight - 1.0;
            Rgba shirt{static_cast<std::uint8_t>(40 + 215 * hash01(seed + 2, s, r)),
                       static_cast<std::uint8_t>(40 + 215 * hash01(seed + 3, s, r)),
                       static_cast<std::uint8_t>(40 + 215 * hash01(seed + 4, s, r)), 255};
            fillRect(p, static_cast<int>(cx - 1.5), static_cast<int>(base - rowHeight * 0.45),
                     static_cast<int>(cx + 1.5), static_cast<int>(base), shirt);
            fillDisc(p, cx, base - rowHeight * 0.62, rowHeight * 0.2,
                     skins[static_cast<int>(hash01(seed + 5, s, r) * 4) % 4]);
        }
    return p;
}

Picture paintRoof(const Track& t, int size)
{
    Picture p(size, size, shade(rgba(t.stripe), 0.85));
    // The sine repeats every 4 columns, with factors of about 0.85, 1.03, 1.10 and 1.03, which
    // reads as corrugated sheet. It tiles when the size is a multiple of 4.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            p.at(x, y) = shade(p.at(x, y), 0.85 + 0.25 * std::fabs(std::sin(x * std::numbers::pi / 4.0)));
    return p;
}

Picture paintTower(const Track& t, int size, bool night)
{
    Picture p(size, size, rgba(t.wall));
    grain(p, seedOf(t.seed(), 101), 0.04, 0.03, 8);
    // A band of windows, lit from inside at night; the stripe colour above.
    const int top = size / 8, bottom = size * 5 / 8;
    fillRect(p, 0, 0, size, top, rgba(t.stripe));
    for (int x = 0; x < size; ++x)
        for (int y = top + 3; y < bottom; ++y) {
            bool mullion = x % (size / 8) == 0;
            // By day the glass brightens downwards: at size 128 the windows end at row 80, and row
            // 48 is halfway, {115, 145, 170}. At night it is one flat colour.
            Rgba glass = night ? Rgba{250, 216, 140, 255} : mix(Rgba{60, 90, 120, 255}, Rgba{170, 200, 220, 255},
                                                                   static_cast<double>(y - top) / (bottom - top));
            p.at(x, y) = mullion ? Rgba{50, 50, 55, 255} : glass;
        }
    fillRect(p, 0, bottom, size, bottom + 2, {60, 60, 60, 255});
    return p;
}

Picture paintLamp(int width, int height, bool night)
{
    Picture p(width, height, {60, 62, 66, 255});
    const int cols = 4, rows = 2;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            double cx = (c + 0.5) * width / cols, cy = (r + 0.5) * height / rows;
            // The radius leaves a gap between lamps: in a 64 x 32 picture the centres are 16
            // pixels apart and the discs about 14 across.
            fillDisc(p, cx, cy, height / 4.5, night ? Rgba{255, 252, 232, 255} : Rgba{206, 210, 214, 255});
        }
    return p;
}

Picture paintSign(const Sponsor& s, int width, int height)
{
    Picture p(width, height, rgba(s.background));
    fillRect(p, 0, height - height / 6, width, height, rgba(s.accent));
    frame(p, 1, {230, 230, 230, 255});
    // The text sits above the middle because the accent strip takes the bottom sixth.
    drawText(p, s.name, width / 2.0, height * 0.44, height * 11 / 20, width - 10, rgba(s.lettering));
    return p;
}

Picture paintDistanceBoard(const std::string& text, int width, int height)
{
    Picture p(width, height, {246, 246, 240, 255});
    frame(p, 2, {20, 20, 20, 255});
    // The margin of 8 covers the 2 pixel frame and 2 clear pixels on each side.
    drawText(p, text, width / 2.0, height / 2.0, height * 6 / 10, width - 8, {16, 16, 16, 255});
    return p;
}

Picture paintCone(int size)
{
    // The colour depends on the row alone, so the white band joins up when the picture is wrapped
    // round a cone.
    Picture p(size, size, {250, 110, 20, 255});
    fillRect(p, 0, size * 3 / 8, size, size * 5 / 8, {250, 250, 250, 255});
    return p;
}

Picture paintShadowBlob(int size)
{
    Picture p(size, size, {0, 0, 0, 0});
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Distance is in units of half the size, so alpha falls from nearly 200 in the middle
            // to 0 at the edges, and the corners stay fully transparent.
            double d = std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0) / (size / 2.0);
            p.at(x, y)[3] = static_cast<std::uint8_t>(std::clamp(1.0 - d, 0.0, 1.0) * 200.0);
        }
    return p;
}

Picture paintTree(Trees kind, int width, int height)
{
    Picture p(width, height, {0, 0, 0, 0});
    // Seeded by the kind instead of a track, because these pictures are shared by the tracks. The
    // canvas starts transparent and whatever is painted becomes the outline of the tree.
    const std::uint32_t seed = 1000u + static_cast<std::uint32_t>(kind);
    const double cx = width / 2.0;
    // A clump is three overlapping discs scattered round a point, each lighter than the last, with
    // factors 0.80, 0.93 and 1.07.
    auto leaves = [&](double x, double y, double r, Rgba c) {
        for (int i = 0; i < 3; ++i)
            fillDisc(p, x + (hash01(seed, static_cast<int>(x), i) - 0.5) * r,
                     y + (hash01(seed + 1, static_cast<int>(y), i) - 0.5) * r, r * 0.6, shade(c, 0.8 + 0.4 * i / 3.0));
    };
    switch (kind) {
    case Trees::Pine:
        fillRect(p, static_cast<int>(cx - 2), height * 8 / 10, static_cast<int>(cx + 2), height, {80, 56, 36, 255});
        for (int y = height / 16; y < height * 17 / 20; ++y) {
            // The half width grows evenly from 0 at the tip; in a 64 x 128 picture it reaches
            // about 27 pixels at the lowest row. The bounds check below is needed because at does
            // not clip.
            double half = (y - height / 16.0) / height * width * 0.55;
            for (int x = static_cast<int>(cx - half); x <= static_cast<int>(cx + half); ++x)
                if (x >= 0 && x < width)
                    p.at(x, y) = shade({34, 82, 42, 255}, 0.8 + 0.35 * hash01(seed, x, y));
        }
        break;
    case Trees::Broadleaf:
        fillRect(p, static_cast<int>(cx - 3), height / 2, static_cast<int>(cx + 3), height, {92, 66, 44, 255});
        for (int i = 0; i < 14; ++i)
            leaves(cx + (hash01(seed + 2, i, 0) - 0.5) * width * 0.6,
                   height * 0.15 + hash01(seed + 3, i, 0) * height * 0.4, width * 0.22, {52, 104, 46, 255});
        break;
    case Trees::Palm: {
        const double top = height / 4.0;
        for (int y = static_cast<int>(top); y < height; ++y) {
            double x = cx + std::sin(y * 0.03) * 3.0;
            Rgba bark = y % 6 < 2 ? Rgba{96, 76, 50, 255} : Rgba{128, 102, 68, 255};
            fillRect(p, static_cast<int>(x - 2), y, static_cast<int>(x + 3), y + 1, bark);
        }
        for (int f = 0; f < 12; ++f) {
            // Twelve fronds fan out from just below the horizontal on one side, over the top, to
            // just below it on the other.
            double a = std::numbers::pi * (-0.12 + 1.24 * f / 11.0);
            double length = width * (0.38 + 0.12 * hash01(seed, f, 1));
            for (int s = 0; s < static_cast<int>(length); ++s) {
                // The squared term makes the fronds droop: 2 pixels at s = 10 but 8 at s = 20. The
                // discs shrink from 2.4 to about 0.8 towards the tip.
                double x = cx + std::cos(a) * s, y = top - std::sin(a) * s * 0.7 + s * s * 0.02;
                fillDisc(p, x, y, 2.4 - 1.6 * s / length, shade({44, 116, 42, 255}, 0.8 + 0.3 * hash01(seed, f, 2)));
            }
        }
        break;
    }
    case Trees::Cactus:
        fillRect(p, static_cast<int>(cx - 5), height / 6, static_cast<int>(cx + 5), height, {58, 120, 60, 255});
        fillRect(p, static_cast<int>(cx - 18), height / 3, static_cast<int>(cx - 12), height * 3 / 5,
                 {58, 120, 60, 255});
        // The short bar joins the raised arm to the trunk. All parts have one opaque colour, so
        // their overlaps do not show.
        fillRect(p, static_cast<int>(cx - 18), height * 3 / 5 - 6, static_cast<int>(cx - 5), height * 3 / 5,
                 {58, 120, 60, 255});
        fillRect(p, static_cast<int>(cx + 12), height / 4, static_cast<int>(cx + 18), height / 2,
                 {58, 120, 60, 255});
        fillRect(p, static_cast<int>(cx + 5), height / 2 - 6, static_cast<int>(cx + 18), height / 2,
                 {58, 120, 60, 255});
        break;
    case Trees::None:
        break;
    }
    return p;
}

}  // namespace contentgen
