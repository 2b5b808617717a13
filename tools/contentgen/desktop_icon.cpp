// The desktop's icon of the game, drawn by code: a rounded dark tile, the two
// lanes of a strip running away to the horizon, the starting lights beside
// them and the name below. The install puts it among the desktop's icons;
// the game directory keeps it under "icon/".
#include <algorithm>
#include <cmath>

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

Picture paintIcon()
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
    drawText(p, "ZEPT", iconSize / 2.0, 222, 44, 200, Rgba{255, 60, 40, 255});
    return p;
}

}  // namespace

void generateDesktopIcon(Context& context)
{
    const Picture icon = paintIcon();
    context.out.writePng("icon/zept.png", static_cast<unsigned>(icon.width), static_cast<unsigned>(icon.height),
                         icon.bytes());
}

}  // namespace contentgen
