// Golden images: an RGBA image compared with tests/golden/<name>.png.
//
//     EXPECT_TRUE(matchesGolden("gl_clear_viewport", width, height, rgba));
//
// Each channel may differ by `tolerance`, and up to `allowedPixels` pixels may
// differ by more. A mismatch writes what was drawn to
// <build>/golden-actual/<name>.png for a look.
//
// To make or refresh goldens, run the tests with ZEPT_UPDATE_GOLDENS=1 in the
// environment: every image compared is written to tests/golden/ instead, and
// the comparison passes. Look at each new image before committing it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

::testing::AssertionResult matchesGolden(const std::string& name, unsigned width, unsigned height,
                                         const std::vector<std::uint8_t>& rgba, int tolerance = 2,
                                         std::size_t allowedPixels = 0);

// Where goldens live (the source tree's tests/golden).
std::string goldenDirectory();
