// The effect sprites the content generator draws: every sprite the effects
// load is made, each fades to nothing at its edges (strips across their
// width only, the water tile not at all), and two runs write the same bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "contentgen/content.h"
#include "contentgen/generators.h"
#include "png/png_file.h"
#include "support/temp_dir.h"

namespace {

enum class Edge { all, sides, none };

struct SpriteCase {
    const char* name;
    Edge edge;
};

const SpriteCase sprites[] = {
    {"sparkgray", Edge::all},   {"sparkred", Edge::all},    {"sparkgreen", Edge::all}, {"sparkblue", Edge::all},
    {"sparkpurple", Edge::all}, {"reddot_32", Edge::all},   {"spritebw", Edge::all},   {"smokeblack", Edge::all},
    {"steam", Edge::all},       {"smokedust", Edge::all},   {"dust", Edge::all},       {"watermist", Edge::all},
    {"skidblob", Edge::all},    {"blastmark", Edge::all},   {"silt_32", Edge::all},    {"muzzleFlash", Edge::all},
    {"muzzleSpread", Edge::all}, {"corona", Edge::all},     {"flare", Edge::all},      {"fire", Edge::all},
    {"muzzleFlare", Edge::sides}, {"muzzleSpike", Edge::sides}, {"waterRun", Edge::sides}, {"water", Edge::none},
    {"splash", Edge::all},      {"splash2", Edge::all},     {"raindropsplash", Edge::all}, {"puddle", Edge::all},
    {"rain_32", Edge::all},     {"shiny", Edge::all},
};

std::string bytesOf(const std::string& path)
{
    // Binary mode keeps the bytes unaltered on platforms that translate line ends. A file that
    // cannot be opened gives an empty string, so a sprite missing from only one run still fails
    // the comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void generate(const TempDir& dir)
{
    contentgen::Output out(dir.path());
    contentgen::Context context{dir.path(), out};
    contentgen::generateEffectSprites(context);
    out.finish();
}

TEST(EffectSprites, EverySpriteIsMadeSoftEdgedAndTheSameEachRun)
{
    // Each run writes to its own directory, so the second cannot overwrite the first's files
    // before they are compared.
    TempDir first;
    TempDir second;
    generate(first);
    generate(second);
    for (const SpriteCase& c : sprites) {
        const std::string path = first.file(std::string("art/sprites/") + c.name + ".png");
        unsigned w = 0, h = 0;
        std::vector<std::uint8_t> rgba;
        // An unreadable sprite ends the whole test here, because the pixel loops below index rgba
        // by w and h.
        ASSERT_TRUE(pngReadRgba(path, w, h, rgba)) << c.name;
        ASSERT_GE(w, 16u);
        ASSERT_GE(h, 16u);
        // Pixels lie row by row, four bytes each with alpha last: at w = 16, pixel (2, 1) has its
        // alpha at (16 + 2) * 4 + 3 = 75.
        auto alpha = [&](unsigned x, unsigned y) { return rgba[(std::size_t{y} * w + x) * 4 + 3]; };
        unsigned visible = 0;
        unsigned edgeMax = 0;
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                // The comparison adds 0 or 1. The threshold of 32 lies above the 24 allowed at an
                // edge, so a faint border does not count as visible.
                visible += alpha(x, y) > 32;
                const bool side = x == 0 || x == w - 1;
                const bool end = y == 0 || y == h - 1;
                // With Edge::none neither branch matches, edgeMax stays 0 and the edge check below
                // passes for the water tile.
                if ((c.edge == Edge::all && (side || end)) || (c.edge == Edge::sides && side))
                    edgeMax = std::max<unsigned>(edgeMax, alpha(x, y));
            }
        }
        // The division is whole: a 32 x 32 sprite gives 1024 / 50 = 20 and so needs at least 21
        // visible pixels.
        EXPECT_GT(visible, w * h / 50) << c.name << " shows something";
        EXPECT_LE(edgeMax, 24u) << c.name << " fades out at its edges";
        EXPECT_EQ(bytesOf(path), bytesOf(second.file(std::string("art/sprites/") + c.name + ".png"))) << c.name;
    }
}

}  // namespace
