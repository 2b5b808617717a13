// The loading screen: a picture for the front end and one for each track,
// each with a clear window in its lower left corner through which the
// turning logo shows, and the logo itself, a solid letter Z.
#include "contentgen/loading.h"

#include <cctype>
#include <cmath>

#include "car/presentation/track_names.h"
#include "contentgen/generators.h"

namespace contentgen {

namespace {

constexpr int pictureWidth = 640;
constexpr int pictureHeight = 480;

// The names the game's loading-picture table gives, by index: the front end,
// then track 1 to 20 in level order.
const char* const pictureNames[trackCount + 1] = {
    "Loading screen_003", "Loading-Pomona",       "Loading-NationalTrail", "Loading-Arizona",
    "Loading-Atlanta",    "Loading-Florida",      "Loading-Minnesota",     "Loading-Corvasse",
    "Loading-Texas",      "Loading-Vegas",        "Loading-Wisconsin",     "Loading-Route66",
    "Loading-Gainesville", "Loading-MapleGrove",  "Loading-Pacific",       "Loading-Indianapolis",
    "Loading-Nebraska",   "Loading-NewYork",      "Loading-Louisiana",     "Loading-Utah",
    "Loading-DeathValley",
};

const Rgba zeptRed{214, 32, 40, 255};

// "NationalTrail" as "NATIONAL TRAIL", "Route66" as "ROUTE 66".
std::string displayName(const std::string& key)
{
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool wordStart = i > 0 && ((std::isupper(static_cast<unsigned char>(c)) &&
                                          !std::isupper(static_cast<unsigned char>(key[i - 1]))) ||
                                         (std::isdigit(static_cast<unsigned char>(c)) &&
                                          !std::isdigit(static_cast<unsigned char>(key[i - 1]))));
        if (wordStart)
            out += ' ';
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The strip from the start line towards the horizon, in the track's colours.
void paintStrip(Picture& p, const Track* t)
{
    const Rgba sky = t ? Rgba{110, 165, 225, 255} : Rgba{20, 26, 60, 255};
    const Rgba haze = t ? Rgba{205, 225, 245, 255} : Rgba{70, 60, 110, 255};
    const Rgba soil = t ? rgba(t->soil) : Rgba{40, 40, 48, 255};
    const Rgba asphalt = t ? rgba(t->asphalt) : Rgba{54, 54, 58, 255};
    const Rgba wall = t ? rgba(t->wall) : Rgba{200, 200, 200, 255};
    const Rgba stripe = t ? rgba(t->stripe) : zeptRed;
    const int horizon = p.height * 42 / 100;
    const double vanishX = p.width * 0.5;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (y < horizon) {
                p.at(x, y) = mix(sky, haze, static_cast<double>(y) / horizon);
                continue;
            }
            // Across the strip: -1 and 1 are the walls' feet.
            const double depth = static_cast<double>(y - horizon) / (p.height - horizon);
            const double across = (x - vanishX) / (depth * p.width * 0.55 + 1e-6);
            Rgba c = soil;
            if (std::abs(across) < 1.0) {
                c = asphalt;
                // Two lanes, and the dark grooves the tyres laid.
                if (std::abs(across) < 0.01 + 0.004 / (depth + 0.05))
                    c = Rgba{235, 235, 225, 255};
                else if (std::abs(std::abs(across) - 0.5) < 0.12)
                    c = shade(asphalt, 0.75);
            } else if (std::abs(across) < 1.08) {
                // The guard walls, their top band in the stripe colour.
                c = std::abs(across) < 1.02 ? stripe : wall;
            }
            p.at(x, y) = mix(haze, c, std::min(1.0, depth * 6.0));
        }
    }
    // Light poles along both sides.
    for (int k = 1; k <= 6; ++k) {
        const double depth = 1.0 / (k * 1.6);
        const int y = horizon + static_cast<int>(depth * (p.height - horizon));
        const int h = static_cast<int>(depth * p.height * 0.7);
        for (int side : {-1, 1}) {
            const int x = static_cast<int>(vanishX + side * depth * p.width * 0.55 * 1.2);
            fillRect(p, x - 1, y - h, x + 2, y, Rgba{90, 90, 95, 255});
            fillRect(p, x - 6, y - h - 3, x + 7, y - h + 3, Rgba{240, 240, 220, 255});
        }
    }
}

}  // namespace

std::string loadingPictureTitle(int index)
{
    if (index == 0)
        return "ZEPT DRAG RACING";
    // The name the menus give the track; a picture beyond the named tracks
    // keeps the one its file names.
    std::string name = index <= trackNameCount ? trackNames[index - 1] : displayName(std::string(pictureNames[index]).substr(8));
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

Picture paintLoadingPicture(int index, const Track* track)
{
    Picture p(pictureWidth, pictureHeight);
    paintStrip(p, track);
    // A band for the name across the top.
    fillRect(p, 0, 24, p.width, 96, Rgba{0, 0, 0, 170});
    fillRect(p, 0, 96, p.width, 100, zeptRed);
    const std::string name = loadingPictureTitle(index);
    drawText(p, name, p.width / 2.0, 60.0, 40, p.width - 80, Rgba{255, 255, 255, 255});
    // The logo's window: clear inside a ring.
    const double cx = loadingLogoCentreX * p.width;
    const double cy = loadingLogoCentreY * p.height;
    const double r = loadingLogoRadius * p.height;
    fillDisc(p, cx, cy, r + 6.0, zeptRed);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d < r)
                p.at(x, y) = Rgba{0, 0, 0, 0};
            else if (d < r + 1.0)
                p.at(x, y)[3] = static_cast<std::uint8_t>((d - r) * 255.0);
        }
    drawText(p, "LOADING", cx, cy + r + 22.0, 18, 200, Rgba{255, 255, 255, 255});
    return p;
}

std::string loadingPicturePath(int index)
{
    return std::string("art/menus/") + pictureNames[index] + ".png";
}

Mesh loadingLogo()
{
    Mesh mesh;
    const std::uint16_t face = mesh.material("", zeptRed);
    const std::uint16_t edge = mesh.material("", Rgba{120, 14, 20, 255});
    const std::uint16_t rim = mesh.material("", Rgba{250, 200, 200, 255});
    const float uv[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const float depth = 0.05f;
    // A four-cornered piece of the letter, pushed out along z: its faces
    // towards and away from the camera in red, its sides darker, its top
    // and bottom lighter.
    auto piece = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
        const Vec3 front{0, 0, -depth}, back{0, 0, depth};
        mesh.quadFacing(a + front, b + front, c + front, d + front, uv, face, Vec3{0, 0, -1});
        mesh.quadFacing(a + back, b + back, c + back, d + back, uv, face, Vec3{0, 0, 1});
        const Vec3 corners[4] = {a, b, c, d};
        const Vec3 middle = (a + b + c + d) * 0.25f;
        for (int i = 0; i < 4; ++i) {
            const Vec3 p = corners[i], q = corners[(i + 1) % 4];
            const Vec3 out = normalised((p + q) * 0.5f - middle);
            mesh.quadFacing(p + front, q + front, q + back, p + back, uv, std::abs(out.y) > 0.7f ? rim : edge, out);
        }
    };
    // The engine's x runs to the left of the screen: the letter's right is
    // at negative x.
    const float w = 0.22f, h = 0.24f, bar = 0.07f;
    piece({w, h, 0}, {-w, h, 0}, {-w, h - bar, 0}, {w, h - bar, 0});
    piece({-w + 0.1f, h - bar, 0}, {-w, h - bar, 0}, {w - 0.1f, -h + bar, 0}, {w, -h + bar, 0});
    piece({w, -h + bar, 0}, {-w, -h + bar, 0}, {-w, -h, 0}, {w, -h, 0});
    return mesh;
}

void generateLoadingScreens(Context& context)
{
    const std::vector<Track> tracks = readTracks(context);
    for (int index = 0; index <= trackCount; ++index) {
        const Picture p = paintLoadingPicture(index, index ? &tracks[static_cast<std::size_t>(index - 1)] : nullptr);
        context.out.writePng(loadingPicturePath(index), static_cast<unsigned>(p.width),
                             static_cast<unsigned>(p.height), p.bytes());
    }
    context.out.write("art/menus/logo.dff", clumpBytes(loadingLogo(), false));
}

}  // namespace contentgen
