// Sound tests: WAV files made in code, and a fixture whose sound device is
// OpenAL Soft's loopback device, so that what the voices play is rendered
// into memory and measured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/sound_levels.h"
#include "support/temp_dir.h"

namespace soundtest {

struct WavSpec {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 22050;
    std::uint16_t bits = 16;
    bool listBeforeData = false;
    std::uint32_t declaredData = 0xFFFFFFFFu;  // as written unless set
};

// A WAV file holding a sine of `frequency` Hz for `seconds`.
std::vector<std::uint8_t> wavFile(const WavSpec& spec, double frequency, double seconds);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

class SoundFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Loads a looping-friendly tone under the id; false when it failed.
    bool loadTone(std::int32_t id, double frequency, double seconds = 2.0, std::uint32_t rate = 22050);
    // Runs the frame's sound service.
    void service();

    TempDir dir_;
};

}  // namespace soundtest
