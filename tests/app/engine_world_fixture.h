// The engine on the stand-in driver with the world library attached, for the
// tests of the cameras and the engine utility layer: every class's live
// objects are counted (rasters and textures too), and a raster can be made to
// fail at a chosen creation, so that a failed step can be shown to leave
// nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "test_device.h"
#include "world_test_support.h"

struct RasterCounts {
    int live = 0;
    int made = 0;
    int failAt = -1;  // the creation (counted from 0) that fails; -1 none
};
RasterCounts& rasterCounts();
int liveTextures();

bool attachForAppTests();

class EngineWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        takeError();
        warmFreeLists();
        takeError();
        liveCounts() = LiveCounts{};
        rasterCounts() = RasterCounts{};
        texturesBefore = liveTextures();
    }

    void expectNothingLeft(const char* what = "")
    {
        EXPECT_EQ(liveCounts(), LiveCounts{}) << what << " " << describe(liveCounts());
        EXPECT_EQ(rasterCounts().live, 0) << what << ": rasters";
        EXPECT_EQ(liveTextures(), texturesBefore) << what << ": textures";
    }

    int texturesBefore = 0;
    TestEngine engine{0x40000, attachForAppTests};
};
