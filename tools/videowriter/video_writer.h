// Writes short videos for content and test fixtures: pictures of 32-bit
// pixels and, when asked, 16-bit sound, encoded with VP8 and Vorbis into a
// WebM file. Never part of the game, which only reads videos.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VideoWriterOptions {
    int width = 0;   // even, 16 to 8192
    int height = 0;
    int framesPerSecond = 15;
    int bitRate = 200000;  // bits a second of the picture
    int soundRate = 0;     // samples a second; 0 for a video without sound
    int soundChannels = 1;  // 1 or 2
    int soundQuality = 2;   // -1 (smallest) to 10 (best)
};

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // False, with the reason in error(), when the file or the encoders
    // cannot be set up.
    bool open(const std::string& path, const VideoWriterOptions& options);
    // One picture, width x height pixels 0xAARRGGBB, rows top-down.
    bool addFrame(const std::vector<std::uint32_t>& pixels);
    // Interleaved samples, soundChannels a frame.
    bool addSound(const std::vector<std::int16_t>& samples);
    // Flushes the encoders and closes the file.
    bool finish();
    const std::string& error() const { return why; }

private:
    struct State;
    State* state;
    std::string why;
};

// One call: the pictures (and the sound, when soundRate is set) as a file.
bool writeVideo(const std::string& path, const VideoWriterOptions& options,
                const std::vector<std::vector<std::uint32_t>>& frames, const std::vector<std::int16_t>& sound,
                std::string* why = nullptr);
