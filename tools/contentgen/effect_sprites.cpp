// The effect sprites of art/sprites: sparks, smoke and dust puffs, flames and
// muzzle flashes, water, splashes and puddles, skid and scorch marks, glows.
// Each is drawn by code from a few shapes (soft discs, value noise, streaks)
// and written as RGBA PNG whose alpha falls to zero at its edges, so no
// sprite shows a square outline. Everything is computed from fixed seeds:
// the files come out the same on every build.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "contentgen/generators.h"

namespace contentgen {

namespace {

constexpr double pi = std::numbers::pi;

struct Colour {
    double r, g, b;
};

// Value noise on a lattice of `cells` per side that wraps, so tiles join.
class Noise {
public:
    Noise(std::uint32_t seed, int cells) : seed_(seed), cells_(cells) {}

    double at(double x, double y) const
    {
        const double fx = x * cells_, fy = y * cells_;
        const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
        const double tx = smooth(fx - x0), ty = smooth(fy - y0);
        const double a = lattice(x0, y0), b = lattice(x0 + 1, y0);
        const double c = lattice(x0, y0 + 1), d = lattice(x0 + 1, y0 + 1);
        return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
    }
    // Two octaves, in [0, 1).
    double fractal(double x, double y) const
    {
        const Noise fine(seed_ * 31u + 7u, cells_ * 2);
        return 0.65 * at(x, y) + 0.35 * fine.at(x, y);
    }

private:
    static double smooth(double t) { return t * t * (3 - 2 * t); }
    double lattice(int x, int y) const
    {
        const auto wrap = [&](int v) { return static_cast<std::uint32_t>(((v % cells_) + cells_) % cells_); };
        std::uint32_t h = seed_ ^ (wrap(x) * 73856093u) ^ (wrap(y) * 19349663u);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return static_cast<double>(h & 0xFFFFFF) / 16777216.0;
    }

    std::uint32_t seed_;
    int cells_;
};

// A sprite being painted: a colour and an alpha per pixel, each 0 to 1.
class Sprite {
public:
    Sprite(int width, int height) : w_(width), h_(height), px_(static_cast<std::size_t>(width) * height) {}

    // Paints every pixel from its centre in [0, 1] x [0, 1].
    template <typename Paint>
    void paint(Paint f)
    {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                const double u = (x + 0.5) / w_, v = (y + 0.5) / h_;
                px_[static_cast<std::size_t>(y) * w_ + x] = f(u, v);
            }
    }

    void write(Output& out, const std::string& name) const
    {
        std::vector<std::uint8_t> rgba;
        rgba.reserve(px_.size() * 4);
        const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
        for (const Texel& t : px_)
            rgba.insert(rgba.end(), {byte(t.c.r), byte(t.c.g), byte(t.c.b), byte(t.a)});
        out.writePng("art/sprites/" + name + ".png", static_cast<unsigned>(w_), static_cast<unsigned>(h_), rgba);
    }

    struct Texel {
        Colour c;
        double a;
    };

private:
    int w_, h_;
    std::vector<Texel> px_;
};

using Texel = Sprite::Texel;

double radius(double u, double v)
{
    return std::hypot(u - 0.5, v - 0.5) * 2.0;  // 0 at the centre, 1 at the edge's middle
}

double softDisc(double r, double edge = 1.0)
{
    const double t = std::clamp(1.0 - r / edge, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

Colour mix(const Colour& a, const Colour& b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void spark(Output& out, const std::string& name, const Colour& tint)
{
    Sprite s(32, 32);
    s.paint([&](double u, double v) {
        const double r = radius(u, v);
        const double core = std::exp(-r * r * 40.0);
        const double halo = softDisc(r) * 0.55;
        return Texel{mix(tint, {1, 1, 1}, core), std::min(1.0, core + halo)};
    });
    s.write(out, name);
}

// A puff of smoke or dust: a soft disc broken up by noise.
void puff(Output& out, const std::string& name, std::uint32_t seed, const Colour& light, const Colour& dark,
          double density)
{
    const Noise noise(seed, 4);
    Sprite s(64, 64);
    s.paint([&](double u, double v) {
        const double n = noise.fractal(u, v);
        const double r = radius(u, v) * (0.85 + 0.3 * n);
        return Texel{mix(dark, light, n), softDisc(r) * density * (0.55 + 0.45 * n)};
    });
    s.write(out, name);
}

// A flash with spikes round its centre.
void flash(Output& out, const std::string& name, int spikes, double spikeLength, const Colour& tint)
{
    Sprite s(64, 64);
    s.paint([&](double u, double v) {
        const double r = radius(u, v);
        const double angle = std::atan2(v - 0.5, u - 0.5);
        const double ray = std::pow(std::fabs(std::cos(angle * spikes * 0.5)), 8.0);
        const double reach = 0.35 + spikeLength * ray;
        const double a = softDisc(r, reach);
        return Texel{mix(tint, {1, 1, 0.9}, softDisc(r, 0.3)), a};
    });
    s.write(out, name);
}

// A strip texture: u across (soft at both sides), v along.
template <typename Along>
void strip(Output& out, const std::string& name, int width, int height, Along along)
{
    Sprite s(width, height);
    s.paint([&](double u, double v) {
        const double across = std::sin(u * pi);
        Texel t = along(u, v);
        t.a *= across * across;
        return t;
    });
    s.write(out, name);
}

void ring(Output& out, const std::string& name, double at, double width, const Colour& tint, double alpha)
{
    Sprite s(32, 32);
    s.paint([&](double u, double v) {
        const double r = radius(u, v);
        const double d = (r - at) / width;
        return Texel{tint, alpha * std::exp(-d * d)};
    });
    s.write(out, name);
}

}  // namespace

void generateEffectSprites(Context& context)
{
    Output& out = context.out;
    spark(out, "sparkgray", {0.75, 0.75, 0.8});
    spark(out, "sparkred", {1.0, 0.45, 0.1});
    spark(out, "sparkgreen", {0.3, 1.0, 0.35});
    spark(out, "sparkblue", {0.35, 0.55, 1.0});
    spark(out, "sparkpurple", {0.75, 0.35, 1.0});
    spark(out, "reddot_32", {1.0, 0.1, 0.05});

    puff(out, "spritebw", 11, {1, 1, 1}, {0.85, 0.85, 0.85}, 0.9);
    puff(out, "smokeblack", 12, {0.3, 0.3, 0.32}, {0.08, 0.08, 0.09}, 0.85);
    puff(out, "steam", 13, {1, 1, 1}, {0.82, 0.85, 0.9}, 0.6);
    puff(out, "smokedust", 14, {0.78, 0.7, 0.58}, {0.5, 0.43, 0.34}, 0.7);
    puff(out, "dust", 15, {0.8, 0.72, 0.6}, {0.55, 0.47, 0.37}, 0.65);
    puff(out, "watermist", 16, {0.9, 0.95, 1.0}, {0.7, 0.8, 0.9}, 0.4);
    puff(out, "skidblob", 17, {0.1, 0.1, 0.1}, {0.02, 0.02, 0.02}, 1.0);
    puff(out, "blastmark", 18, {0.15, 0.12, 0.1}, {0.03, 0.03, 0.03}, 1.0);
    puff(out, "silt_32", 19, {0.55, 0.45, 0.3}, {0.35, 0.28, 0.2}, 0.8);

    flash(out, "muzzleFlash", 6, 0.45, {1.0, 0.6, 0.15});
    flash(out, "muzzleSpread", 10, 0.6, {1.0, 0.5, 0.1});
    flash(out, "corona", 4, 0.15, {1.0, 0.95, 0.8});
    flash(out, "flare", 8, 0.6, {0.9, 0.95, 1.0});

    // Flames: yellow at the root (v = 0), orange, then red and thin at the tip.
    const Noise flicker(21, 4);
    strip(out, "muzzleFlare", 32, 64, [&](double u, double v) {
        const Colour c = v < 0.5 ? mix({1, 0.95, 0.6}, {1, 0.55, 0.1}, v * 2) : mix({1, 0.55, 0.1}, {0.8, 0.1, 0}, v * 2 - 1);
        return Texel{c, (1.0 - v) * (0.7 + 0.3 * flicker.fractal(u, v))};
    });
    strip(out, "muzzleSpike", 16, 64, [&](double, double v) {
        return Texel{mix({1, 1, 0.85}, {1, 0.5, 0.1}, v), std::pow(1.0 - v, 1.5)};
    });
    {
        const Noise tongues(22, 4);
        Sprite s(64, 64);
        s.paint([&](double u, double v) {
            const double up = 1.0 - v;  // 0 at the bottom row
            const double sway = 0.12 * (tongues.at(u * 0.5, v) - 0.5);
            const double width = 0.45 * (1.0 - up * 0.8);
            const double across = std::fabs(u - 0.5 + sway * up) / std::max(width, 0.01);
            const double body = softDisc(across) * softDisc(std::fabs(up - 0.45) / 0.5);
            const Colour c = mix({1, 0.9, 0.45}, {0.9, 0.2, 0.02}, std::clamp(up * 1.3, 0.0, 1.0));
            return Texel{c, body * (0.6 + 0.4 * tongues.fractal(u, v))};
        });
        s.write(out, "fire");
    }

    // Water: a tiling ripple, running streaks, splashes, puddles and rain.
    {
        const Noise ripple(31, 8);
        Sprite s(64, 64);
        s.paint([&](double u, double v) {
            const double n = ripple.fractal(u, v);
            const double wave = 0.5 + 0.5 * std::sin((u + v + n * 0.6) * 8 * pi);
            return Texel{mix({0.18, 0.3, 0.38}, {0.7, 0.82, 0.9}, wave * 0.6 + n * 0.4), 0.75};
        });
        s.write(out, "water");
    }
    strip(out, "waterRun", 32, 64, [&](double u, double v) {
        const Noise run(32, 8);
        return Texel{{0.75, 0.85, 0.95}, 0.5 * run.at(u * 0.25, v) * softDisc(std::fabs(v - 0.5) * 2)};
    });
    {
        const Noise drops(33, 8);
        for (int k = 0; k < 2; ++k) {
            Sprite s(32, 32);
            s.paint([&](double u, double v) {
                const double r = radius(u, v);
                const double band = std::exp(-std::pow((r - 0.6) / 0.18, 2.0));
                const double bits = drops.at(u + k * 0.37, v) > 0.55 ? 1.0 : 0.35;
                return Texel{{0.85, 0.92, 1.0}, band * bits * 0.9};
            });
            s.write(out, k ? "splash2" : "splash");
        }
    }
    ring(out, "raindropsplash", 0.55, 0.15, {0.85, 0.9, 1.0}, 0.8);
    {
        const Noise edge(34, 4);
        Sprite s(64, 64);
        s.paint([&](double u, double v) {
            const double r = radius(u, v) * (0.8 + 0.35 * edge.fractal(u, v));
            return Texel{{0.3, 0.36, 0.42}, softDisc(r) * 0.7};
        });
        s.write(out, "puddle");
    }
    {
        Sprite s(32, 32);
        s.paint([&](double u, double v) {
            const double across = std::exp(-std::pow((u - 0.5) / 0.08, 2.0));
            return Texel{{0.8, 0.85, 0.95}, across * std::sin(v * pi) * 0.8};
        });
        s.write(out, "rain_32");
    }
    // Shade and light: the soft shadow the track shadows and blob shadows are
    // drawn with, a beam of light, and brushed chrome (which also paints the
    // start and finish lines).
    {
        Sprite s(32, 32);
        s.paint([&](double u, double v) { return Texel{{0, 0, 0}, 0.6 * softDisc(radius(u, v))}; });
        s.write(out, "shadow");
    }
    strip(out, "godray", 32, 64, [&](double, double v) {
        return Texel{{1, 0.97, 0.85}, 0.6 * std::pow(1.0 - v, 1.2) * std::sin(v * pi * 0.5 + pi * 0.5)};
    });
    {
        const Noise brush(35, 16);
        Sprite s(64, 16);
        s.paint([&](double u, double v) {
            const double streak = brush.at(u * 0.125, v);
            const double edge = std::sin(u * pi) * std::sin(v * pi);
            return Texel{mix({0.78, 0.8, 0.84}, {1, 1, 1}, streak), std::min(1.0, 3.0 * edge)};
        });
        s.write(out, "shiny_chrome");
    }
    // The photo-finish picture: the line camera's stripes of the two lanes.
    {
        Sprite s(64, 32);
        s.paint([&](double u, double v) {
            const double band = std::fmod(u * 16.0, 1.0) < 0.5 ? 0.9 : 0.75;
            const Colour c = v < 0.5 ? Colour{band, band * 0.95, band * 0.85} : Colour{band * 0.85, band * 0.9, band};
            return Texel{c, std::min(1.0, 4.0 * std::sin(u * pi) * std::sin(v * pi))};
        });
        s.write(out, "photofinish");
    }

    // The shine on a puddle: a soft highlight streak.
    {
        Sprite s(64, 32);
        s.paint([&](double u, double v) {
            const double along = std::sin(u * pi);
            const double across = std::exp(-std::pow((v - 0.5) / 0.18, 2.0));
            return Texel{{1, 1, 1}, along * along * across};
        });
        s.write(out, "shiny");
    }
}

}  // namespace contentgen
