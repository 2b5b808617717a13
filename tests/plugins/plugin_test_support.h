// Shared by the plug-in tests: an engine started with the texture bias word,
// the world library (with the counting plug-ins of the world tests), the
// material effects and the morph sequences attached in the game's order;
// textures with pixels of their own; reading pixels back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/texture.h"
#include "world_test_support.h"

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

bool attachPluginsForTests();

// Textures made with one reference and a width x height 8888 raster.
Texture* makeTexture(const char* name, std::int32_t width, std::int32_t height,
                     const std::function<Rgba(int x, int y)>& pixel);
inline Texture* makeTexture(const char* name, std::int32_t width = 2, std::int32_t height = 2, Rgba colour = {})
{
    return makeTexture(name, width, height, [colour](int, int) { return colour; });
}

// Every pixel of a raster as 32-bit colours, row by row; empty when the
// driver cannot read it back.
std::vector<Rgba> rasterPixels(Raster* raster);

// Makes and drops a raster, an image and a material-effects record, so that
// their free lists are at the block count a test without leaks returns to.
void warmPluginFreeLists();

// Textures alive in the texture module.
std::size_t texturesAlive();

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        takeError();
        warmFreeLists();
        warmPluginFreeLists();
        takeError();
        baselineBlocks = testMemory().live;
        baselineTextures = texturesAlive();
        liveCounts() = LiveCounts{};
    }

    void expectNothingLeft(const char* what = "")
    {
        EXPECT_EQ(liveCounts(), LiveCounts{}) << what << " " << describe(liveCounts());
        EXPECT_EQ(texturesAlive(), baselineTextures) << what;
        EXPECT_EQ(testMemory().live, baselineBlocks) << what;
    }

    std::size_t baselineBlocks = 0;
    std::size_t baselineTextures = 0;
    TestEngine engine{0x40000, attachPluginsForTests};
};

// Writes an object's extension chunk through its registry.
Bytes writeExtensions(PluginRegistry* registry, const void* object);
