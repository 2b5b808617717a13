// The race HUD's pictures of art/hud: the small start tree (its housing with
// dim lamps, and the same lamps lit, in bands down its length that the HUD
// cuts out), the staging bar, a needle, the shift lamp, the power panel, a
// tire grip bar, a round dial and a meter bar for the gauge sets. White and
// grey where the HUD tints them by vertex colour. Drawn from fixed shapes:
// the files come out the same on every build.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "view/hud/hud_art.h"
#include "contentgen/generators.h"
#include "contentgen/hud_pictures.h"

namespace contentgen {

namespace {

constexpr Rgba clear{0, 0, 0, 0};

// The tree's lamp bands down its length, as fractions: pre-stage, stage,
// three ambers, green, red.
struct Lamp {
    double from, to;
    Rgba colour;
};
constexpr Lamp treeLamps[] = {
    {0.0, 0.125, {255, 236, 170, 255}},   {0.125, 0.227, {255, 236, 170, 255}}, {0.227, 0.377, {255, 170, 20, 255}},
    {0.377, 0.527, {255, 170, 20, 255}},  {0.527, 0.678, {255, 170, 20, 255}},  {0.678, 0.826, {40, 240, 60, 255}},
    {0.826, 0.99, {240, 40, 30, 255}},
};

// Two lamps side by side in each band.
void treeLampsPaint(Picture& p, bool lit)
{
    for (const Lamp& lamp : treeLamps) {
        const double top = lamp.from * p.height, bottom = lamp.to * p.height;
        const double cy = (top + bottom) / 2.0;
        const double r = std::min(bottom - top, p.width / 2.0) * 0.36;
        for (const double cx : {p.width * 0.27, p.width * 0.73}) {
            if (lit) {
                fillDisc(p, cx, cy, r * 1.45, {lamp.colour[0], lamp.colour[1], lamp.colour[2], 90});
                fillDisc(p, cx, cy, r, lamp.colour);
                fillDisc(p, cx - r * 0.3, cy - r * 0.3, r * 0.35, {255, 255, 255, 200});
            } else {
                fillDisc(p, cx, cy, r, shade(lamp.colour, 0.22));
            }
        }
    }
}

Picture paintTree(bool lit)
{
    Picture p(32, 128, clear);
    if (!lit) {
        fillRect(p, 1, 0, 31, 128, {34, 34, 38, 255});
        fillRect(p, 15, 0, 17, 128, {20, 20, 22, 255});
        frame(p, 1, {120, 120, 126, 255});
    }
    treeLampsPaint(p, lit);
    return p;
}

Picture paintStagingBar()
{
    Picture p(128, 16, clear);
    for (int x = 0; x < p.width; ++x) {
        const auto v = static_cast<std::uint8_t>(150 + 105 * x / (p.width - 1));
        fillRect(p, x, 3, x + 1, 13, {v, v, v, 255});
    }
    for (int x = 0; x < p.width; x += 16)
        fillRect(p, x, 1, x + 1, 15, {255, 255, 255, 255});
    frame(p, 1, {255, 255, 255, 255});
    return p;
}

Picture paintNeedle()
{
    Picture p(8, 64, clear);
    for (int y = 0; y < p.height; ++y) {
        const double half = 0.8 + 2.6 * y / (p.height - 1.0);  // thin tip at the top
        for (int x = 0; x < p.width; ++x) {
            const double d = std::fabs(x + 0.5 - p.width / 2.0);
            const double w = std::clamp(half + 0.5 - d, 0.0, 1.0);
            if (w > 0.0)
                blendPixel(p, x, y, {255, 255, 255, 255}, w);
        }
    }
    return p;
}

Picture paintShiftLight()
{
    Picture p(32, 32, clear);
    fillDisc(p, 16, 16, 15, {60, 60, 64, 255});
    fillDisc(p, 16, 16, 12, {235, 235, 235, 255});
    fillDisc(p, 12, 12, 4, {255, 255, 255, 255});
    return p;
}

Picture paintPowerPanel()
{
    Picture p(128, 64, {18, 22, 30, 230});
    frame(p, 2, {150, 160, 175, 255});
    fillRect(p, 4, 31, 124, 33, {90, 100, 115, 255});
    drawText(p, "RPM", 104, 16, 10, 30, {150, 170, 200, 255});
    drawText(p, "MPH", 60, 46, 10, 30, {150, 170, 200, 255});
    return p;
}

Picture paintGripMeter()
{
    Picture p(16, 64, clear);
    for (int y = 0; y < p.height; ++y) {
        const auto v = static_cast<std::uint8_t>(255 - 80 * y / (p.height - 1));
        fillRect(p, 2, y, 14, y + 1, {v, v, v, 255});
    }
    for (int y = 8; y < p.height; y += 8)
        fillRect(p, 2, y, 14, y + 1, {0, 0, 0, 120});
    return p;
}

Picture paintGaugeFace()
{
    constexpr double pi = std::numbers::pi;
    Picture p(128, 128, clear);
    fillDisc(p, 64, 64, 62, {200, 205, 215, 255});
    fillDisc(p, 64, 64, 58, {16, 18, 24, 255});
    // Ticks over 270 degrees, every tenth long.
    for (int i = 0; i <= 40; ++i) {
        const double a = (135.0 + 270.0 * i / 40.0) * pi / 180.0;
        const double inner = i % 5 == 0 ? 44.0 : 50.0;
        for (double r = inner; r < 55.0; r += 0.5)
            blendPixel(p, static_cast<int>(64 + r * std::cos(a)), static_cast<int>(64 + r * std::sin(a)),
                       {240, 240, 240, 255});
    }
    fillDisc(p, 64, 64, 5, {180, 40, 30, 255});
    return p;
}

Picture paintGaugeBar()
{
    Picture p(128, 16, clear);
    for (int x = 0; x < p.width; ++x) {
        if (x % 8 == 7)
            continue;  // segments
        const auto v = static_cast<std::uint8_t>(200 + 55 * x / (p.width - 1));
        fillRect(p, x, 2, x + 1, 14, {v, v, v, 255});
    }
    return p;
}

}  // namespace

Picture paintHudArt(const std::string& name)
{
    if (name == "hud_tree")
        return paintTree(false);
    if (name == "hud_tree_lit")
        return paintTree(true);
    if (name == "hud_stagebar")
        return paintStagingBar();
    if (name == "hud_needle")
        return paintNeedle();
    if (name == "hud_shiftlight")
        return paintShiftLight();
    if (name == "hud_power")
        return paintPowerPanel();
    if (name == "hud_grip")
        return paintGripMeter();
    if (name == "hud_gauge_face")
        return paintGaugeFace();
    if (name == "hud_gauge_bar")
        return paintGaugeBar();
    throw ContentError("no HUD picture called " + name);
}

void generateHudArt(Context& context)
{
    for (const char* name : hudArtNames) {
        const Picture p = paintHudArt(name);
        context.out.writePng(std::string("art/hud/") + name + ".png", static_cast<unsigned>(p.width),
                             static_cast<unsigned>(p.height), p.bytes());
    }
}

}  // namespace contentgen
