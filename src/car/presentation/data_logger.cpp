#include "car/presentation/data_logger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/common/event_log.h"
#include "kit/input/action_map.h"
#include "kit/loop/frame_words.h"
#include "kit/input/input_bindings.h"
#include "kit/draw2d/sprites.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/car_data.h"
#include "car/race.h"
#include "engine/core/colour.h"

DataLog dataLog;

namespace {

constexpr std::int32_t actionToggle = 20;
constexpr std::int32_t actionNext = 21;
constexpr std::int32_t actionPrevious = 22;
constexpr std::int32_t actionShorter = 23;
constexpr std::int32_t actionLonger = 24;
constexpr std::int32_t actionBack = 25;
constexpr std::int32_t actionForward = 26;
constexpr std::int32_t minimumWindow = 100;
constexpr std::int32_t samplesToDraw = 60;
constexpr float labelOffset = 0.04f;

// The channels the graph draws, with their titles and colours.
struct ChannelStyle {
    const char* title;
    ColourRGBA colour;
};
const ChannelStyle styles[datalogChannelCount] = {
    {"Time", {255, 255, 255, 255}},
    {"Velocity (Miles Per Hour)", {80, 220, 80, 255}},
    {"Engine Revs Per Minute (R.P.M.)", {240, 70, 60, 255}},
    {"Drive Shaft Revs Per Minute (R.P.M.)", {240, 160, 40, 255}},
    {"Slip Ratio", {200, 90, 220, 255}},
    {"Acceleration (G)", {70, 200, 230, 255}},
    {"Distance Travelled (Miles)", {250, 240, 90, 255}},
    {"Boost (P.S.I.)", {120, 140, 255, 255}},
    {"E.G.T (degrees F)", {255, 120, 170, 255}},
    {"", {150, 150, 150, 255}},
};
// The order in which "all" draws them.
constexpr std::int32_t allChannels[] = {
    datalogChannelDistance, datalogChannelVelocity,     datalogChannelRevs,  datalogChannelShaftRevs,
    datalogChannelSlip,     datalogChannelAcceleration, datalogChannelBoost, datalogChannelExhaust,
};

struct Level {
    float value;
    const char* label;
};

const ColourRGBA panelColour{0, 0, 0, 160};
const ColourRGBA axisColour{200, 200, 200, 255};
const ColourRGBA levelColour{110, 110, 110, 255};
const ColourRGBA markColour{255, 255, 255, 180};

float actionAmount(std::int32_t action)
{
    const ActionState* state = inputGetPlayerAction(0, action);
    return state ? static_cast<float>(state->analog) : 0.0f;
}

bool actionPressed(std::int32_t action)
{
    const ActionState* state = inputGetPlayerAction(0, action);
    return state && state->pressed;
}

std::int32_t stepChannel(std::int32_t channel, std::int32_t delta, bool proStock)
{
    do {
        channel = (channel + delta + 9) % 9;
    } while (proStock && channel == datalogChannelBoost);
    return channel;
}

// What the graph showed last; logged each time that changes.
struct GraphShown {
    std::int32_t mode = -1;
    std::int32_t selected = -1;
    std::int32_t count = -1;
};
GraphShown graphShown;

void logGraphShown()
{
    const DataLog& log = dataLog;
    if (log.graphMode == graphShown.mode && log.selected == graphShown.selected && log.count == graphShown.count)
        return;
    graphShown = {log.graphMode, log.selected, log.count};
    const float start = log.channels[datalogChannelTime][0];
    const auto sinceStart = [&](std::int32_t mark) {
        return log.marks[mark] != 0.0f ? static_cast<std::int64_t>(std::lround(log.marks[mark] - start)) : 0;
    };
    EventLine("runGraph")
        .add("mode", log.graphMode)
        .add("channel", log.selected)
        .add("samples", log.count)
        .add("topMph", log.channels[datalogChannelVelocity][datalogSampleLimit], 2)
        .add("reaction", sinceStart(0))
        .add("finish", sinceStart(datalogMarkCount - 1));
}

void graphInput(bool proStock)
{
    DataLog& log = dataLog;
    if (actionPressed(actionToggle))
        log.graphMode = (log.graphMode + 1) % 3;
    if (actionPressed(actionPrevious))
        log.selected = stepChannel(log.selected, -1, proStock);
    if (actionPressed(actionNext))
        log.selected = stepChannel(log.selected, 1, proStock);
    const float longer = actionAmount(actionLonger);
    const float shorter = actionAmount(actionShorter);
    if (longer > 50.0f)
        log.windowLength += static_cast<std::int32_t>(longer / 50.0f);
    if (shorter > 50.0f)
        log.windowLength -= static_cast<std::int32_t>(shorter / 50.0f);
    const float back = actionAmount(actionBack);
    const float forward = actionAmount(actionForward);
    if (back > 50.0f)
        log.windowStart -= static_cast<std::int32_t>(back / 50.0f);
    if (forward > 50.0f)
        log.windowStart += static_cast<std::int32_t>(forward / 50.0f);
    log.windowLength = std::clamp(log.windowLength, minimumWindow, std::max(log.count - 1, minimumWindow));
    log.windowStart = std::clamp(log.windowStart, 0, std::max(log.count - 101, 0));
    log.windowStart = std::min(log.windowStart, std::max(log.count - log.windowLength, 0));
}

struct Frame {
    DatalogPanel panel;
    std::int32_t first, last;  // the window's samples
    float timeStart, timeSpan;
    bool full;
};

float sampleX(const Frame& f, float time)
{
    return f.panel.x + (time - f.timeStart) * f.panel.width / f.timeSpan;
}

float valueY(const Frame& f, std::int32_t channel, float value, float maximum)
{
    const float bottom = f.panel.y + f.panel.height;
    if (!(maximum > 0.0f))
        return bottom;
    if (channel == datalogChannelAcceleration)
        return f.panel.y + f.panel.height * 0.5f - value * f.panel.height * 0.5f / maximum;
    return bottom - value * f.panel.height / maximum;
}

void drawCurve(const Frame& f, std::int32_t channel)
{
    const float* time = dataLog.channels[datalogChannelTime];
    const float* v = dataLog.channels[channel];
    const float maximum = v[datalogSampleLimit];
    const ColourRGBA& colour = styles[channel].colour;
    for (std::int32_t i = f.first; i + 1 <= f.last; ++i) {
        draw2dLine(sampleX(f, time[i]), valueY(f, channel, v[i], maximum), sampleX(f, time[i + 1]),
                   valueY(f, channel, v[i + 1], maximum), &colour);
    }
}

void label(float x, float y, const char* text, const ColourRGBA& colour, float scale)
{
    textSetColor(&colour);
    textSetScale(scale, scale);
    textSetPosition(x, y);
    textPrint(text);
}

void drawLevels(const Frame& f, std::int32_t channel, const Level* levels, std::int32_t count)
{
    const float maximum = dataLog.channels[channel][datalogSampleLimit];
    for (std::int32_t i = 0; i < count; ++i) {
        const float y = valueY(f, channel, levels[i].value, maximum);
        if (y < f.panel.y || y > f.panel.y + f.panel.height)
            continue;
        draw2dLine(f.panel.x, y, f.panel.x + f.panel.width, y, &levelColour);
        if (f.full)
            label(f.panel.x + 2.0f, y - f.panel.height * labelOffset - 8.0f, levels[i].label, axisColour, 0.5f);
    }
}

void channelLevels(const Frame& f, std::int32_t channel, std::int32_t carClass)
{
    static const Level velocity[] = {{50.0f, "50"}, {100.0f, "100"}, {200.0f, "200"}};
    static const Level revs[] = {{4000.0f, "4000"}, {7500.0f, "7500"}};
    static const Level shaft[] = {{1000.0f, "1000"}, {4000.0f, "4000"}, {7500.0f, "7500"}};
    static const Level slip[] = {{5.0f, "5"}, {100.0f, "100"}, {1000.0f, "1000"}};
    static const Level acceleration[] = {{3.0f, "3"}, {-3.0f, "-3"}};
    static const Level boost[] = {{30.0f, "30"}, {40.0f, "40"}, {50.0f, "50"}};
    static const Level exhaustProStock[] = {{500.0f, "500.0"}, {1000.0f, "1000.0"}, {1400.0f, "1400.0"}};
    static const Level exhaust[] = {{500.0f, "500.0"}, {1000.0f, "1000.0"}, {1500.0f, "1500.0"},
                                    {1700.0f, "1700.0"}, {2000.0f, "2000.0"}};
    switch (channel) {
    case datalogChannelDistance: {
        // The short marks only while the quarter is far beyond the run so far.
        const float farthest = dataLog.channels[datalogChannelDistance][datalogSampleLimit];
        Level levels[5] = {{trackFinish, "QTR"}};
        std::int32_t n = 1;
        const Level fractions[] = {{2.5146f, "1/64"}, {5.0292f, "1/32"}, {10.0584f, "1/16"}, {20.1168f, "1/8"}};
        const float ratios[] = {4.0f, 2.0f, 1.0f, 0.5f};
        for (std::int32_t i = 0; i < 4; ++i) {
            if (trackFinish > ratios[i] * farthest)
                levels[n++] = fractions[i];
        }
        drawLevels(f, channel, levels, n);
        break;
    }
    case datalogChannelVelocity:
        drawLevels(f, channel, velocity, 3);
        break;
    case datalogChannelRevs:
        drawLevels(f, channel, revs, 2);
        break;
    case datalogChannelShaftRevs:
        drawLevels(f, channel, shaft, 3);
        break;
    case datalogChannelSlip:
        drawLevels(f, channel, slip, 3);
        break;
    case datalogChannelAcceleration:
        drawLevels(f, channel, acceleration, 2);
        break;
    case datalogChannelBoost:
        drawLevels(f, channel, boost, 3);
        break;
    case datalogChannelExhaust:
        if (carClass == classProStock)
            drawLevels(f, channel, exhaustProStock, 3);
        else
            drawLevels(f, channel, exhaust, 5);
        break;
    default:
        break;
    }
}

void drawMarks(const Frame& f)
{
    static const char* const names[datalogMarkCount] = {"", "60ft", "330ft", "660", "1000", "ET"};
    const float end = f.timeStart + f.timeSpan;
    for (std::int32_t i = 0; i < datalogMarkCount; ++i) {
        const float t = dataLog.marks[i];
        if (t == 0.0f || t < f.timeStart || t > end)
            continue;
        const float x = sampleX(f, t);
        draw2dLine(x, f.panel.y, x, f.panel.y + f.panel.height, &markColour);
        if (*names[i])
            label(x + 2.0f, f.panel.y + 2.0f, names[i], markColour, 0.5f);
    }
}

}  // namespace

void datalogReset()
{
    std::memset(dataLog.channels, 0, sizeof dataLog.channels);
    std::memset(dataLog.marks, 0, sizeof dataLog.marks);
    dataLog.count = 0;
    dataLog.graphMode = 1;
    dataLog.selected = 0;
    dataLog.windowStart = 0;
    dataLog.windowLength = 0;
}

void datalogClear()
{
    datalogReset();
}

float datalogDriveShaftRevs(const CarData* car)
{
    // The car's own step in seconds, so a replay logs what the run logged.
    const float delta = carFrameStep / 59.94f;
    if (!(delta > 0.0f))
        return 0.0f;
    return car->rearWheelTurn / delta * (car->rearWheelRadius * 6.283285f) * 0.0027777778f * 60.0f * 60.0f * 10.0f;
}

void datalogSample(CarData* car)
{
    DataLog& log = dataLog;
    if (!car || !car->launched || gameState == 3 || replayPlaying || log.count >= datalogSampleLimit)
        return;
    const std::int32_t n = log.count;
    const float shaft = datalogDriveShaftRevs(car);
    float values[datalogChannelCount];
    values[datalogChannelTime] = static_cast<float>(carRaceTick);
    values[datalogChannelVelocity] = car->speedMph;
    values[datalogChannelRevs] = car->revs;
    values[datalogChannelShaftRevs] = shaft;
    values[datalogChannelSlip] = shaft >= 1.0f ? car->revs / shaft : 0.0f;
    values[datalogChannelAcceleration] = car->acceleration;
    values[datalogChannelDistance] = car->slip.distance;
    values[datalogChannelBoost] = car->carClass == classProStock ? 0.0f : car->loggedEngine[0];
    values[datalogChannelExhaust] = car->loggedEngine[1];
    values[datalogChannelClutch] = car->clutch;
    for (std::int32_t c = 0; c < datalogChannelCount; ++c) {
        float* channel = log.channels[c];
        channel[n] = values[c];
        const float size = c == datalogChannelAcceleration ? std::fabs(values[c]) : values[c];
        if (size > channel[datalogSampleLimit])
            channel[datalogSampleLimit] = size;
    }
    const float start = log.channels[datalogChannelTime][0];
    const TimingSlip& s = car->slip;
    const std::int32_t fields[datalogMarkCount] = {s.reactionTime, s.time60, s.time330, s.time660, s.time1000,
                                                   s.finishTime};
    for (std::int32_t i = 0; i < datalogMarkCount; ++i) {
        if (fields[i] != 0)
            log.marks[i] = static_cast<float>(fields[i]) + start;
    }
    log.count = n + 1;
    log.windowLength = log.count;
}

DatalogPanel datalogPanel(std::int32_t mode)
{
    const auto w = static_cast<float>(screenWidth);
    const auto h = static_cast<float>(screenHeight);
    if (mode == 2)
        return DatalogPanel{80.0f, h * 0.25f, w - 160.0f, h * 0.5f, 20.0f};
    const float height = 0.15f * h;
    return DatalogPanel{w * 0.5f - 40.0f, h - 30.0f - height, w * 0.5f, height, 10.0f};
}

void datalogDrawGraph(std::int32_t)
{
    DataLog& log = dataLog;
    if (!replayPlaying || log.count < samplesToDraw) {
        graphShown = {};
        return;
    }
    const std::int32_t carClass = playerCar ? playerCar->carClass : raceClass;
    graphInput(carClass == classProStock);
    if (eventLogWanted())
        logGraphShown();
    if (log.graphMode == 0)
        return;

    Frame f;
    f.panel = datalogPanel(log.graphMode);
    f.full = log.graphMode == 2;
    const std::int32_t length = std::clamp(log.windowLength, 2, log.count);
    f.first = std::clamp(log.windowStart, 0, log.count - 2);
    f.last = std::min(f.first + length - 1, log.count - 1);
    const float* time = log.channels[datalogChannelTime];
    f.timeStart = time[f.first];
    f.timeSpan = time[f.last] - time[f.first];
    if (!(f.timeSpan > 0.0f))
        return;

    const ColourRGBA& title = axisColour;
    draw2dRectFill(f.panel.x, f.panel.y, f.panel.width, f.panel.height, &panelColour);
    draw2dLine(f.panel.x, f.panel.y + f.panel.height, f.panel.x + f.panel.width, f.panel.y + f.panel.height,
               &axisColour);
    draw2dLine(f.panel.x, f.panel.y, f.panel.x, f.panel.y + f.panel.height, &axisColour);
    textSetFont(0);
    textSetAlign(0);
    textSetWrap(0);
    textSetBox(0.0f, static_cast<float>(screenWidth), 0.0f, static_cast<float>(screenHeight));
    const float scale = f.full ? 0.7f : 0.5f;
    label(f.panel.x + f.panel.width * 0.5f, f.panel.y + f.panel.height + 2.0f, styles[datalogChannelTime].title, title,
          scale);

    if (log.selected == 0) {
        // The key below the time axis, two columns of four.
        std::int32_t shown = 0;
        for (std::int32_t channel : allChannels) {
            if (channel == datalogChannelBoost && carClass == classProStock)
                continue;
            drawCurve(f, channel);
            if (f.full) {
                const float x = f.panel.x + static_cast<float>(shown / 4) * f.panel.width * 0.5f;
                const float y = f.panel.y + f.panel.height + f.panel.spacing * static_cast<float>(1 + shown % 4);
                label(x, y, styles[channel].title, styles[channel].colour, 0.5f);
                ++shown;
            }
        }
    } else {
        const std::int32_t channel = std::clamp(log.selected, 1, 8);
        channelLevels(f, channel, carClass);
        drawCurve(f, channel);
        label(f.panel.x, f.panel.y - f.panel.spacing - f.panel.height * labelOffset, styles[channel].title,
              styles[channel].colour, scale);
    }
    drawMarks(f);
}
