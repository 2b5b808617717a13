// The desktop's icon of the game, drawn by code: a rounded dark tile, the two
// lanes of a strip running away to the horizon, the starting lights beside
// them and the name below. Drawn at 256 pixels and scaled down to each size a
// desktop asks for; below 48 pixels the name, which would be a smudge, is
// left out. The game directory keeps them under "icon/SIZExSIZE/apps/", as
// the desktop's icon theme lays them out, where the install puts them.
#include <algorithm>
#include <cmath>
#include <string>

#include "contentgen/generators.h"
#include "contentgen/picture.h"

namespace contentgen {

namespace {

constexpr int iconSize = 256;
constexpr double cornerRadius = 40.0;

// Inside the tile with rounded corners, with a one-pixel soft edge.
double tileCoverage(int x, int y)
{
    const double px = x + 0.5;
    const double py = y + 0.5;
    const double cx = std::clamp(px, cornerRadius, iconSize - cornerRadius);
    const double cy = std::clamp(py, cornerRadius, iconSize - cornerRadius);
    const double d = std::hypot(px - cx, py - cy);
    return std::clamp(cornerRadius + 0.5 - d, 0.0, 1.0);
}

constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int smallestNamed = 48;

Picture paintIcon(bool named)
{
    Picture p(iconSize, iconSize, Rgba{0, 0, 0, 0});
    const Rgba top{12, 18, 52, 255};
    const Rgba bottom{4, 6, 18, 255};
    const Rgba asphalt{70, 72, 80, 255};
    const Rgba farAsphalt{42, 43, 48, 255};
    const Rgba line{240, 240, 230, 255};
    const int horizon = 70;
    const int base = 196;
    for (int y = 0; y < iconSize; ++y) {
        for (int x = 0; x < iconSize; ++x) {
            const double cover = tileCoverage(x, y);
            if (cover <= 0.0)
                continue;
            Rgba c = mix(top, bottom, static_cast<double>(y) / iconSize);
            if (y >= horizon && y < base) {
                // The strip narrows towards the horizon.
                const double t = static_cast<double>(y - horizon) / (base - horizon);
                const double half = 6.0 + t * 92.0;
                const double dx = x + 0.5 - iconSize / 2.0;
                if (std::abs(dx) < half) {
                    c = mix(asphalt, farAsphalt, 1.0 - t);
                    const double edge = std::abs(std::abs(dx) - half);
                    const double centre = std::abs(dx);
                    const double width = 0.6 + 2.4 * t;
                    if (edge < width || centre < width * 0.6)
                        c = line;
                }
            }
            c[3] = static_cast<std::uint8_t>(std::lround(255.0 * cover));
            p.at(x, y) = c;
        }
    }
    // The starting lights: two ambers and the green, on the left.
    const Rgba amber{255, 176, 20, 255};
    const Rgba green{40, 230, 90, 255};
    fillRect(p, 30, 74, 58, 170, Rgba{24, 24, 28, 255});
    fillDisc(p, 44, 92, 10, amber);
    fillDisc(p, 44, 122, 10, amber);
    fillDisc(p, 44, 152, 10, green);
    if (named)
        drawText(p, "ZEPT", iconSize / 2.0, 222, 44, 200, Rgba{255, 60, 40, 255});
    return p;
}

// The picture scaled down to size x size: each pixel the average of the area
// it covers, weighted by alpha so that the clear corners do not darken the
// edge.
Picture scaledDown(const Picture& source, int size)
{
    if (size == source.width)
        return source;
    Picture out(size, size, Rgba{0, 0, 0, 0});
    const double step = static_cast<double>(source.width) / size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double sum[4] = {0, 0, 0, 0};
            double area = 0;
            const double x0 = x * step, x1 = (x + 1) * step, y0 = y * step, y1 = (y + 1) * step;
            for (int sy = static_cast<int>(y0); sy < std::min<double>(y1, source.height); ++sy) {
                const double h = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                for (int sx = static_cast<int>(x0); sx < std::min<double>(x1, source.width); ++sx) {
                    const double w = (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0)) * h;
                    const Rgba& c = source.at(sx, sy);
                    const double a = c[3] / 255.0;
                    for (int k = 0; k < 3; ++k)
                        sum[k] += c[k] * a * w;
                    sum[3] += a * w;
                    area += w;
                }
            }
            Rgba& c = out.at(x, y);
            if (sum[3] > 0) {
                for (int k = 0; k < 3; ++k)
                    c[k] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[k] / sum[3]), 0L, 255L));
            }
            c[3] = static_cast<std::uint8_t>(std::clamp(std::lround(255.0 * sum[3] / area), 0L, 255L));
        }
    }
    return out;
}

}  // namespace

void generateDesktopIcon(Context& context)
{
    const Picture named = paintIcon(true);
    const Picture plain = paintIcon(false);
    for (int size : iconSizes) {
        const Picture icon = scaledDown(size >= smallestNamed ? named : plain, size);
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        context.out.writePng("icon/" + folder + "/apps/zept.png", static_cast<unsigned>(icon.width),
                             static_cast<unsigned>(icon.height), icon.bytes());
    }
}

}  // namespace contentgen
