// The video library on fixture videos written by the tests: frames in order at
// the pace of the file, copies that keep to the destination's pitch and size,
// the end, the sound, and files that are not videos.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/video/video.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/video_fixture.h"

namespace {

constexpr int fixtureWidth = 64;
constexpr int fixtureHeight = 48;
constexpr int fixtureFrames = 6;
constexpr int fixtureRate = 10;

class VideoLibrary : public ::testing::Test {
protected:
    TempDir dir;
    std::string fixture;

    void SetUp() override
    {
        ManualClock::reset(1000);
        win32SetTimeSource(&manualClockSource);
        fixture = dir.file("fixture.webm");
        std::string why;
        ASSERT_TRUE(writeFixtureVideo(fixture, fixtureWidth, fixtureHeight, fixtureFrames, fixtureRate, false, &why))
            << why;
    }

    void TearDown() override
    {
        VidSetSoundSystem(nullptr);
        win32SetTimeSource(nullptr);
    }

    std::vector<char> bytes(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }

    std::string writeBytes(const std::string& name, const std::vector<char>& data) const
    {
        const std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return path;
    }

    // The top-half and bottom-half colour of the decoded frame.
    static std::pair<std::uint32_t, std::uint32_t> decodedHalves(HVID video)
    {
        std::vector<std::uint32_t> pixels(fixtureWidth * fixtureHeight);
        EXPECT_EQ(VidCopyToBuffer(video, pixels.data(), fixtureWidth * 4, fixtureHeight, 0, 0, vidSurface32), 0);
        return {pixels[fixtureWidth * 8 + 32], pixels[fixtureWidth * 40 + 32]};
    }
};

TEST_F(VideoLibrary, OpenGivesSizeFramesAndRate)
{
    HVID video = VidOpen(fixture.c_str(), 0);
    ASSERT_NE(video, nullptr) << VidGetError();
    EXPECT_EQ(video->width, 64u);
    EXPECT_EQ(video->height, 48u);
    EXPECT_EQ(video->frames, 6u);
    EXPECT_EQ(video->frameNum, 1u);
    EXPECT_EQ(video->framesPerSecondTimes1000, 10000u);
    EXPECT_EQ(video->soundTracks, 0u);
    VidClose(video);
}

// Every frame in order, the right way up; after the last the frame number goes
// back to 1 and the video plays again from its first frame.
TEST_F(VideoLibrary, FramesInOrderThenBackToTheFirst)
{
    HVID video = VidOpen(fixture.c_str(), 0);
    ASSERT_NE(video, nullptr) << VidGetError();
    std::vector<std::uint32_t> numbers;
    for (int pass = 0; pass < fixtureFrames + 2; ++pass) {
        numbers.push_back(video->frameNum);
        ASSERT_EQ(VidDoFrame(video), 0) << VidGetError();
        const auto [top, bottom] = decodedHalves(video);
        const int expected = pass % fixtureFrames;
        EXPECT_TRUE(colourNear(top, fixtureColour(expected))) << "pass " << pass << std::hex << " got " << top;
        EXPECT_TRUE(colourNear(bottom, 0xFF000000u)) << "pass " << pass << std::hex << " got " << bottom;
        EXPECT_EQ(top >> 24, 0xFFu);
        VidNextFrame(video);
    }
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 1, 2}));
    VidClose(video);
}

// At 10 frames a second each frame is due 100 ms after the one before; a
// caller that falls far behind starts the pace again instead of rushing.
TEST_F(VideoLibrary, WaitKeepsThePaceOfTheFile)
{
    HVID video = VidOpen(fixture.c_str(), 0);
    ASSERT_NE(video, nullptr) << VidGetError();
    EXPECT_EQ(VidWait(video), 0);  // the first frame is due at once
    VidDoFrame(video);
    VidNextFrame(video);
    struct Step {
        std::int64_t advanceMs;
        bool tooEarly;
    };
    const Step steps[] = {{0, true}, {60, true}, {39, true}, {1, false}};
    for (const Step& step : steps) {
        ManualClock::ms += step.advanceMs;
        EXPECT_EQ(VidWait(video) != 0, step.tooEarly) << "at " << ManualClock::ms;
    }
    VidDoFrame(video);
    VidNextFrame(video);
    // Frame 3 is due at 1200 ms; at 1199 it is too early.
    ManualClock::ms = 1199;
    EXPECT_NE(VidWait(video), 0);
    // Two seconds late: due at once, and the next one frame later, not at once.
    ManualClock::ms = 3200;
    EXPECT_EQ(VidWait(video), 0);
    VidDoFrame(video);
    VidNextFrame(video);
    EXPECT_NE(VidWait(video), 0);
    ManualClock::ms += 100;
    EXPECT_EQ(VidWait(video), 0);
    VidClose(video);
}

// The copy writes only inside the destination: rows at the pitch, from the
// given corner, cut to the destination's width (pitch / 4) and height.
TEST_F(VideoLibrary, CopyKeepsToPitchCornerAndSize)
{
    struct Case {
        const char* name;
        std::uint32_t destWidth;  // pitch / 4
        std::uint32_t destHeight;
        std::uint32_t x, y;
    };
    const Case cases[] = {
        {"exact", 64, 48, 0, 0},
        {"wide pitch", 77, 48, 0, 0},
        {"corner", 100, 70, 13, 9},
        {"cut right and bottom", 40, 30, 0, 0},
        {"cut from a corner", 70, 50, 20, 10},
    };
    constexpr std::uint32_t canary = 0x5A5A5A5Au;
    HVID video = VidOpen(fixture.c_str(), 0);
    ASSERT_NE(video, nullptr) << VidGetError();
    ASSERT_EQ(VidDoFrame(video), 0);
    for (const Case& c : cases) {
        // One spare row below the destination, which nothing may touch.
        std::vector<std::uint32_t> dest(static_cast<std::size_t>(c.destWidth) * (c.destHeight + 1), canary);
        ASSERT_EQ(VidCopyToBuffer(video, dest.data(), static_cast<std::int32_t>(c.destWidth * 4), c.destHeight, c.x,
                                  c.y, 0x80080000u | vidSurface32),
                  0)
            << c.name;
        for (std::uint32_t y = 0; y <= c.destHeight; ++y) {
            for (std::uint32_t x = 0; x < c.destWidth; ++x) {
                const std::uint32_t pixel = dest[y * c.destWidth + x];
                const bool inside = y < c.destHeight && x >= c.x && y >= c.y && x - c.x < 64 && y - c.y < 48;
                if (!inside) {
                    ASSERT_EQ(pixel, canary) << c.name << " at " << x << "," << y;
                } else if (y - c.y == 8 && x - c.x == 8) {
                    EXPECT_TRUE(colourNear(pixel, fixtureColour(0))) << c.name;
                } else if (y - c.y == 40 && x - c.x == 8) {
                    EXPECT_TRUE(colourNear(pixel, 0xFF000000u)) << c.name;
                }
            }
        }
    }
    VidClose(video);
}

TEST_F(VideoLibrary, CopyRefusesBadArgumentsAndWritesNothing)
{
    HVID video = VidOpen(fixture.c_str(), 0);
    ASSERT_NE(video, nullptr) << VidGetError();
    std::vector<std::uint32_t> dest(64 * 48, 7u);
    // Nothing decoded yet.
    EXPECT_NE(VidCopyToBuffer(video, dest.data(), 256, 48, 0, 0, vidSurface32), 0);
    ASSERT_EQ(VidDoFrame(video), 0);
    EXPECT_NE(VidCopyToBuffer(video, nullptr, 256, 48, 0, 0, vidSurface32), 0);
    EXPECT_NE(VidCopyToBuffer(video, dest.data(), 0, 48, 0, 0, vidSurface32), 0);
    EXPECT_NE(VidCopyToBuffer(video, dest.data(), -256, 48, 0, 0, vidSurface32), 0);
    EXPECT_NE(VidCopyToBuffer(video, dest.data(), 256, 48, 0, 0, 4), 0);
    EXPECT_NE(VidCopyToBuffer(nullptr, dest.data(), 256, 48, 0, 0, vidSurface32), 0);
    EXPECT_NE(std::string(VidGetError()), "");
    for (std::uint32_t pixel : dest)
        ASSERT_EQ(pixel, 7u);
    VidClose(video);
}

// Missing files, files that are not videos and truncated videos fail at open
// with a reason, or play what they hold and come round to frame 1: never a
// crash or a hang.
TEST_F(VideoLibrary, BadFilesFailCleanly)
{
    const std::vector<char> whole = bytes(fixture);
    ASSERT_GT(whole.size(), 200u);
    struct Case {
        std::string name;
        std::string path;
        bool mustFail;
    };
    std::vector<Case> cases = {
        {"missing", dir.file("missing.bik"), true},
        {"empty", writeBytes("empty.bik", {}), true},
        {"text", writeBytes("text.bik", std::vector<char>(200, 'x')), true},
        {"header only", writeBytes("head.bik", std::vector<char>(whole.begin(), whole.begin() + 40)), true},
    };
    for (std::size_t cut : {whole.size() / 4, whole.size() / 2, whole.size() * 3 / 4, whole.size() - 1}) {
        const std::string name = "cut" + std::to_string(cut) + ".bik";
        cases.push_back({name, writeBytes(name, std::vector<char>(whole.begin(), whole.begin() + cut)), false});
    }
    for (const Case& c : cases) {
        HVID video = VidOpen(c.path.c_str(), 0);
        if (!video) {
            EXPECT_NE(std::string(VidGetError()), "") << c.name;
            continue;
        }
        EXPECT_FALSE(c.mustFail) << c.name;
        std::vector<std::uint32_t> dest(64 * 48);
        std::uint32_t last = 0;
        bool wrapped = false;
        for (int pass = 0; pass < 20 && !wrapped; ++pass) {
            last = video->frameNum;
            if (VidDoFrame(video) == 0)
                VidCopyToBuffer(video, dest.data(), 256, 48, 0, 0, vidSurface32);
            VidNextFrame(video);
            wrapped = video->frameNum <= last;
        }
        EXPECT_TRUE(wrapped) << c.name;
        EXPECT_LE(video->frames, 6u) << c.name;
        VidClose(video);
    }
}

TEST_F(VideoLibrary, LargerThanTheLimitIsRefused)
{
    const std::string path = dir.file("wide.webm");
    std::string why;
    ASSERT_TRUE(writeFixtureVideo(path, 4100, 16, 1, 10, false, &why)) << why;
    EXPECT_EQ(VidOpen(path.c_str(), 0), nullptr);
    EXPECT_NE(std::string(VidGetError()).find("4100 x 16"), std::string::npos) << VidGetError();
}

// The sound goes to the chosen output as it is decoded, at the volume set.
struct RecordedSound {
    int opens = 0, closes = 0;
    std::int32_t rate = 0, channels = 0;
    std::size_t frames = 0;
    float gain = -1.0f;
    std::int16_t peak = 0;
};
RecordedSound recorded;

const VidSoundOutput recordingOutput{
    [](std::int32_t rate, std::int32_t channels) -> void* {
        ++recorded.opens;
        recorded.rate = rate;
        recorded.channels = channels;
        return &recorded;
    },
    [](void*, const std::int16_t* samples, std::int32_t frameCount) {
        recorded.frames += static_cast<std::size_t>(frameCount);
        for (std::int32_t i = 0; i < frameCount * recorded.channels; ++i)
            recorded.peak = std::max<std::int16_t>(recorded.peak, samples[i]);
    },
    [](void*, float gain) { recorded.gain = gain; },
    [](void*) { ++recorded.closes; },
};

TEST_F(VideoLibrary, SoundGoesToTheChosenOutput)
{
    const std::string path = dir.file("sound.webm");
    std::string why;
    ASSERT_TRUE(writeFixtureVideo(path, 64, 48, 20, 10, true, &why)) << why;
    recorded = {};
    VidSetSoundSystem(&recordingOutput);
    HVID video = VidOpen(path.c_str(), 0);
    ASSERT_NE(video, nullptr) << VidGetError();
    EXPECT_EQ(video->soundTracks, 1u);
    EXPECT_EQ(recorded.opens, 1);
    EXPECT_EQ(recorded.rate, 22050);
    EXPECT_EQ(recorded.channels, 1);
    VidSetVolume(video, 0, 15000);
    EXPECT_NEAR(recorded.gain, 15000.0f / 32768.0f, 1e-6f);
    VidSetVolume(video, 0, 99999);
    EXPECT_EQ(recorded.gain, 1.0f);
    for (std::uint32_t f = 0; f < video->frames; ++f) {
        ASSERT_EQ(VidDoFrame(video), 0);
        VidNextFrame(video);
    }
    // Two seconds of sound, give or take what the last packets hold back.
    EXPECT_GT(recorded.frames, 22050u * 3 / 2);
    EXPECT_LE(recorded.frames, 22050u * 2 + 4096);
    EXPECT_GT(recorded.peak, 6000);
    VidClose(video);
    EXPECT_EQ(recorded.closes, 1);

    // Without an output the same video plays silent.
    VidSetSoundSystem(nullptr);
    recorded = {};
    video = VidOpen(path.c_str(), 0);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(VidDoFrame(video), 0);
    VidSetVolume(video, 0, 15000);
    VidClose(video);
    EXPECT_EQ(recorded.opens, 0);
    EXPECT_EQ(recorded.frames, 0u);
}

}  // namespace
