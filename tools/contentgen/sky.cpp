// The sky: the dome and the mountain ring that the level set-up places
// round the camera, the sky pictures it chooses by weather and time of day,
// and the background pictures of the horizon that it puts on the ring.
#include <cmath>
#include <numbers>

#include "contentgen/generators.h"
#include "contentgen/mesh.h"
#include "contentgen/picture.h"

namespace contentgen {

namespace {

constexpr const char* skyFolder = "art/levels/skydomes/";
constexpr float pi = std::numbers::pi_v<float>;
constexpr float domeRadius = 150.0f;
constexpr float bandTop = 15.0f * pi / 180.0f;  // where the dome's picture meets the band

Vec3 onSphere(float radius, float elevation, float azimuth)
{
    return {radius * std::cos(elevation) * std::cos(azimuth), radius * std::sin(elevation),
            radius * std::cos(elevation) * std::sin(azimuth)};
}

// The dome seen from inside. The level set-up swaps the textures of the
// materials named "sky_01" (the dome, mapped straight down from above) and
// "sky_01_solid" (the band round the horizon); "sky_01" comes first, as the
// set-up finds a material by the start of its texture's name.
Mesh skyDome()
{
    Mesh m;
    const std::uint16_t dome = m.material("sky_01", {255, 255, 255, 255}, true);
    const std::uint16_t band = m.material("sky_01_solid", {255, 255, 255, 255}, true);
    const int sides = 24, rings = 6;
    const float edge = domeRadius * std::cos(bandTop);
    auto planar = [&](Vec3 p, float* uv) {
        uv[0] = 0.5f + p.x / (2.0f * edge);
        uv[1] = 0.5f + p.z / (2.0f * edge);
    };
    for (int r = 0; r < rings; ++r) {
        float e0 = bandTop + (pi / 2 - bandTop) * static_cast<float>(r) / rings;
        float e1 = bandTop + (pi / 2 - bandTop) * static_cast<float>(r + 1) / rings;
        for (int i = 0; i < sides; ++i) {
            float a0 = 2 * pi * static_cast<float>(i) / sides, a1 = 2 * pi * static_cast<float>(i + 1) / sides;
            Vec3 p[4] = {onSphere(domeRadius, e0, a0), onSphere(domeRadius, e0, a1), onSphere(domeRadius, e1, a1),
                         onSphere(domeRadius, e1, a0)};
            float uv[8];
            for (int k = 0; k < 4; ++k)
                planar(p[k], uv + 2 * k);
            Vec3 centre = (p[0] + p[2]) * 0.5f;
            m.quadFacing(p[0], p[1], p[2], p[3], uv, dome, centre * -1.0f);
        }
    }
    const float bandBottom = -bandTop;
    for (int i = 0; i < sides; ++i) {
        float a0 = 2 * pi * static_cast<float>(i) / sides, a1 = 2 * pi * static_cast<float>(i + 1) / sides;
        float u0 = 4.0f * static_cast<float>(i) / sides, u1 = 4.0f * static_cast<float>(i + 1) / sides;
        Vec3 p[4] = {onSphere(domeRadius, bandBottom, a0), onSphere(domeRadius, bandBottom, a1),
                     onSphere(domeRadius, bandTop, a1), onSphere(domeRadius, bandTop, a0)};
        const float uv[8] = {u0, 1.0f, u1, 1.0f, u1, 0.0f, u0, 0.0f};
        m.quadFacing(p[0], p[1], p[2], p[3], uv, band, (p[0] + p[2]) * -0.5f);
    }
    return m;
}

// The ring of the horizon: the level set-up puts its background picture on
// the material named "Vegasday".
Mesh mountains()
{
    Mesh m;
    const std::uint16_t picture = m.material(MeshMaterial{"Vegasday", {255, 255, 255, 255}, false, true});
    const int sides = 32;
    const float radius = 140.0f, low = -4.0f, high = 10.0f;
    for (int i = 0; i < sides; ++i) {
        float a0 = 2 * pi * static_cast<float>(i) / sides, a1 = 2 * pi * static_cast<float>(i + 1) / sides;
        float u0 = 4.0f * static_cast<float>(i) / sides, u1 = 4.0f * static_cast<float>(i + 1) / sides;
        Vec3 b0{radius * std::cos(a0), low, radius * std::sin(a0)}, b1{radius * std::cos(a1), low, radius * std::sin(a1)};
        Vec3 t0{b0.x, high, b0.z}, t1{b1.x, high, b1.z};
        const float uv[8] = {u0, 1.0f, u1, 1.0f, u1, 0.0f, u0, 0.0f};
        m.quadFacing(b0, b1, t1, t0, uv, picture, Vec3{b0.x + b1.x, 0.0f, b0.z + b1.z} * -1.0f);
    }
    return m;
}

enum class Weather { Clear, Sunny, Whispy, Cloudy };

struct SkyStyle {
    const char* name;
    bool night;
    Weather weather;
    std::uint32_t seed;
};

// The names the level set-up asks for, by weather and time of day.
const SkyStyle skyStyles[] = {
    {"clearsky_01", false, Weather::Clear, 1},   {"sunnysky_01", false, Weather::Sunny, 2},
    {"sunnysky_02", false, Weather::Sunny, 3},   {"sunnysky_03", false, Weather::Sunny, 4},
    {"sunnysky_04", false, Weather::Sunny, 5},   {"whispysky_01", false, Weather::Whispy, 6},
    {"whispysky_02", false, Weather::Whispy, 7}, {"whispysky_03", false, Weather::Whispy, 8},
    {"cloudysky_01", false, Weather::Cloudy, 9}, {"cloudysky_02", false, Weather::Cloudy, 10},
    {"cloudysky_04", false, Weather::Cloudy, 11}, {"nightsky_01", true, Weather::Clear, 12},
    {"nightsky_02", true, Weather::Whispy, 13},  {"nightsky_03", true, Weather::Sunny, 14},
    {"nightsky_04", true, Weather::Cloudy, 15},  {"sky_01", false, Weather::Sunny, 16},
};

Rgba zenithOf(const SkyStyle& s)
{
    if (s.night)
        return {8, 12, 34, 255};
    return s.weather == Weather::Cloudy ? Rgba{112, 128, 150, 255} : Rgba{52, 108, 196, 255};
}

Rgba horizonOf(const SkyStyle& s)
{
    if (s.night)
        return {28, 34, 62, 255};
    return s.weather == Weather::Cloudy ? Rgba{178, 184, 192, 255} : Rgba{176, 206, 232, 255};
}

// The dome's picture: the sky seen straight up, the zenith in the middle and
// the dome's lower edge on the inscribed circle.
Picture skyPicture(const SkyStyle& s, int size)
{
    Picture p(size, size);
    const double cover = s.weather == Weather::Clear ? 0.0 : s.weather == Weather::Sunny ? 0.35
                         : s.weather == Weather::Whispy ? 0.45 : 0.8;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double dx = (x + 0.5) / size - 0.5, dy = (y + 0.5) / size - 0.5;
            double r = std::min(1.0, std::hypot(dx, dy) * 2.0);
            Rgba c = mix(zenithOf(s), horizonOf(s), r * r);
            if (cover > 0.0) {
                double n = s.weather == Weather::Whispy
                               ? tiledFractal(s.seed, x * 0.25, y * 2.0, 8, size / 2, size / 2, 4)
                               : tiledFractal(s.seed, x, y, 32, size / 32, size / 32, 4);
                double cloud = std::clamp((n - (1.0 - cover)) * 3.0, 0.0, 1.0);
                Rgba white = s.night ? Rgba{60, 64, 84, 255} : s.weather == Weather::Cloudy ? Rgba{210, 212, 216, 255}
                                                                                        : Rgba{248, 248, 250, 255};
                c = mix(c, white, cloud * (s.weather == Weather::Whispy ? 0.7 : 1.0));
            }
            if (s.night && s.weather != Weather::Cloudy && hash01(s.seed, x, y) > 0.992)
                c = mix(c, {255, 255, 240, 255}, 0.4 + 0.6 * hash01(s.seed + 1, x, y));
            p.at(x, y) = c;
        }
    if (s.night && s.weather == Weather::Sunny)
        fillDisc(p, size * 0.68, size * 0.3, size * 0.04, {240, 240, 220, 255});  // the moon
    return p;
}

// The band round the horizon: the dome's edge colour at the top, the haze at
// the horizon in the middle, and below it the colour of the far land.
Picture skyBandPicture(const SkyStyle& s, int width, int height)
{
    Picture p(width, height);
    const Rgba haze = s.night ? Rgba{40, 44, 70, 255} : mix(horizonOf(s), {235, 232, 224, 255}, 0.5);
    const Rgba below = s.night ? Rgba{14, 16, 22, 255} : Rgba{120, 126, 130, 255};
    for (int y = 0; y < height; ++y) {
        double v = (y + 0.5) / height;
        Rgba c = v < 0.5 ? mix(horizonOf(s), haze, v * 2.0) : mix(haze, below, (v - 0.5) * 2.0);
        for (int x = 0; x < width; ++x)
            p.at(x, y) = c;
    }
    return p;
}

enum class Skyline { Hills, Trees, Mesas, Forest, Flat, Plains, Mountains };

struct Background {
    const char* day;
    const char* night;
    Skyline skyline;
    Rgba far, near;
};

// The level set-up's background pictures, by region.
const Background backgrounds[] = {
    {"pamonaday", "pamonanight", Skyline::Hills, {150, 160, 172, 255}, {104, 112, 98, 255}},
    {"trailday", "trailnight", Skyline::Trees, {120, 140, 130, 255}, {50, 78, 52, 255}},
    {"AZday", "AZnight", Skyline::Mesas, {196, 150, 120, 255}, {160, 96, 64, 255}},
    {"atlantaday", "atlantanight", Skyline::Forest, {118, 146, 128, 255}, {58, 92, 56, 255}},
    {"floridaday", "floridanight", Skyline::Flat, {140, 160, 150, 255}, {60, 96, 60, 255}},
    {"TEXASday", "TEXASnight", Skyline::Plains, {170, 164, 150, 255}, {112, 100, 80, 255}},
    {"Vegasday", "Vegasnight", Skyline::Mountains, {170, 150, 150, 255}, {120, 96, 88, 255}},
};

// The height of the land at column x, 0 to 1 of the picture, for one of two
// layers (far 0, near 1); repeats across the picture's width.
double skylineHeight(Skyline k, int layer, int x, int width, std::uint32_t seed)
{
    auto noise = [&](int cell, int octaves) {
        return tiledFractal(seed + static_cast<std::uint32_t>(layer) * 17u, x, 0, cell, width / cell, 1, octaves);
    };
    switch (k) {
    case Skyline::Hills:
        return layer == 0 ? 0.25 + 0.45 * noise(64, 3) : 0.15 + 0.25 * noise(32, 3);
    case Skyline::Trees:
        return layer == 0 ? 0.2 + 0.1 * noise(32, 2) : 0.22 + 0.18 * noise(8, 2);
    case Skyline::Mesas: {
        double n = noise(64, 2);
        double mesa = n > 0.55 ? 0.6 : n > 0.45 ? 0.6 * (n - 0.45) / 0.1 : 0.0;
        return layer == 0 ? 0.15 + mesa : 0.1 + 0.12 * noise(16, 2);
    }
    case Skyline::Forest:
        return layer == 0 ? 0.3 + 0.3 * noise(64, 3) : 0.2 + 0.2 * noise(8, 3);
    case Skyline::Flat:
        return layer == 0 ? 0.12 + 0.05 * noise(32, 2) : 0.16 + 0.12 * noise(4, 2);
    case Skyline::Plains: {
        double h = layer == 0 ? 0.1 + 0.04 * noise(64, 2) : 0.12;
        // A few derricks and towers stand on the plain.
        if (layer == 1 && x % (width / 5) < 3)
            h = 0.42;
        return h;
    }
    case Skyline::Mountains:
        return layer == 0 ? 0.3 + 0.6 * noise(32, 5) : 0.12 + 0.2 * noise(16, 4);
    }
    return 0.0;
}

// A strip of land against a clear background: opaque below the skyline,
// clear above it.
Picture backgroundPicture(const Background& b, bool night, int width, int height)
{
    Picture p(width, height, {0, 0, 0, 0});
    const std::uint32_t seed = static_cast<std::uint32_t>(b.skyline) * 1000u + 7u;
    for (int layer = 0; layer < 2; ++layer) {
        Rgba colour = layer == 0 ? b.far : b.near;
        if (night)
            colour = shade(colour, 0.28);
        for (int x = 0; x < width; ++x) {
            double top = (1.0 - skylineHeight(b.skyline, layer, x, width, seed)) * height;
            for (int y = 0; y < height; ++y) {
                double cover = std::clamp(y + 1.0 - top, 0.0, 1.0);
                if (cover <= 0.0)
                    continue;
                double depth = (y - top) / height;
                blendPixel(p, x, y, shade(colour, 1.0 - 0.3 * depth), cover);
            }
        }
    }
    // Lights of the towns at night.
    if (night)
        for (int i = 0; i < width / 6; ++i) {
            int x = static_cast<int>(hash01(seed, i, 0) * width);
            int y = height - 1 - static_cast<int>(hash01(seed, i, 1) * height * 0.12);
            blendPixel(p, x, y, {255, 220, 150, 255});
        }
    return p;
}

void writePicture(Context& context, const std::string& name, const Picture& p)
{
    context.out.writePng(std::string(skyFolder) + "textures/" + name + ".png", static_cast<unsigned>(p.width),
                         static_cast<unsigned>(p.height), p.bytes());
}

}  // namespace

void generateSky(Context& context)
{
    context.out.write(std::string(skyFolder) + "skydome.dff", clumpBytes(skyDome(), false));
    context.out.write(std::string(skyFolder) + "mountains.dff", clumpBytes(mountains(), false));
    for (const SkyStyle& s : skyStyles) {
        writePicture(context, s.name, skyPicture(s, 128));
        writePicture(context, std::string(s.name) + "_solid", skyBandPicture(s, 4, 64));
    }
    for (const Background& b : backgrounds) {
        writePicture(context, b.day, backgroundPicture(b, false, 256, 64));
        writePicture(context, b.night, backgroundPicture(b, true, 256, 64));
    }
}

}  // namespace contentgen
