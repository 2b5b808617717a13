// The race data logger: the local car sampled once a frame into ten channels
// of 600 samples during its run, and the run graph that draws them as curves
// over time while the run is replayed. Also the two engine quantities only
// the logger shows: the exhaust-gas temperature and the boost.
#pragma once

#include <cstdint>

struct CarData;

constexpr std::int32_t datalogSampleLimit = 600;
enum DatalogChannel : std::int32_t {
    datalogChannelTime,
    datalogChannelVelocity,
    datalogChannelRevs,
    datalogChannelShaftRevs,
    datalogChannelSlip,
    datalogChannelAcceleration,
    datalogChannelDistance,
    datalogChannelBoost,
    datalogChannelExhaust,
    datalogChannelClutch,
    datalogChannelCount,
};
constexpr std::int32_t datalogMarkCount = 6;  // reaction, 60, 330, 660, 1000 feet, finish

struct DataLog {
    // Samples 0..599 and, last, the largest so far (acceleration: in size).
    float channels[datalogChannelCount][datalogSampleLimit + 1];
    std::int32_t count;
    float marks[datalogMarkCount];
    std::int32_t graphMode;  // 0 off, 1 small panel, 2 full screen
    std::int32_t selected;   // 0 all, 1..8 one channel
    std::int32_t windowStart;
    std::int32_t windowLength;  // at least 100 once drawn
};
extern DataLog dataLog;

// Everything back to 0, the graph to its small panel.
void datalogReset();
// The race reset's name for it.
void datalogClear();
void datalogSample(CarData* car);
float datalogDriveShaftRevs(const CarData* car);
// The graph's input step and drawing, during a replay with at least 60
// samples; the viewport is not used.
void datalogDrawGraph(std::int32_t viewport = 0);
// The panel of a graph mode: left, top, width, height and label spacing.
struct DatalogPanel {
    float x, y, width, height, spacing;
};
DatalogPanel datalogPanel(std::int32_t mode);
