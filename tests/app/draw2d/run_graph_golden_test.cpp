// Golden pictures of the run graph on the OpenGL device, with our own font
// sheets: a Top Fuel run of 300 samples made up by the test, drawn full
// screen with every channel together, and with the velocity alone over its
// labelled levels and the timing marks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../../engine/game_screen_golden.h"
#include "view/camera/cameras.h"
#include "kit/draw2d/fonts.h"
#include "frame/startup.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/car_data.h"
#include "car/presentation/data_logger.h"
#include "contentgen/hud_pictures.h"
#include "support/golden.h"

namespace {

class RunGraphGolden : public GameScreenGoldenTest {
protected:
    CarData car{};

    void setUpScreen() override
    {
        useFontSheets();
        textResetState();
        car.carClass = classTopFuel;
        playerCar = &car;
        replayPlaying = 1;
        fillRun();
    }

    void tearDownScreen() override
    {
        fontTextures[0] = fontTextures[1] = nullptr;
        textResetState();
        playerCar = nullptr;
        replayPlaying = 0;
        datalogReset();
    }

    // A run of 300 frames of 17 ms: the speed rising to 330 mph, the revs
    // climbing through the clutch slip, the distance past the quarter.
    static void fillRun()
    {
        datalogReset();
        DataLog& log = dataLog;
        log.count = 300;
        const float start = 40000.0f;
        float distance = 0.0f;
        for (std::int32_t i = 0; i < log.count; ++i) {
            const float t = static_cast<float>(i) * 0.017f;
            const float mph = 330.0f * (1.0f - std::exp(-t / 1.6f));
            distance += mph / 2.237f * 0.017f * 0.1f;
            const float revs = 4500.0f + 3800.0f * (1.0f - std::exp(-t / 0.5f)) + 300.0f * std::sin(t * 9.0f);
            const float shaft = mph * 25.0f;
            float* values[] = {log.channels[datalogChannelTime],     log.channels[datalogChannelVelocity],
                               log.channels[datalogChannelRevs],     log.channels[datalogChannelShaftRevs],
                               log.channels[datalogChannelSlip],     log.channels[datalogChannelAcceleration],
                               log.channels[datalogChannelDistance], log.channels[datalogChannelBoost],
                               log.channels[datalogChannelExhaust]};
            const float sample[] = {start + t * 1000.0f,
                                    mph,
                                    revs,
                                    shaft,
                                    shaft >= 1.0f ? revs / shaft : 0.0f,
                                    4.5f * std::exp(-t / 1.2f) - 0.3f,
                                    distance,
                                    48.0f * (1.0f - std::exp(-t / 0.4f)),
                                    900.0f + 900.0f * (1.0f - std::exp(-t / 1.0f))};
            for (std::size_t c = 0; c < std::size(sample); ++c) {
                values[c][i] = sample[c];
                const float size = c == datalogChannelAcceleration ? std::fabs(sample[c]) : sample[c];
                values[c][datalogSampleLimit] = std::fmax(values[c][datalogSampleLimit], size);
            }
        }
        const float marks[datalogMarkCount] = {100.0f, 930.0f, 2300.0f, 3320.0f, 4150.0f, 4820.0f};
        for (std::int32_t i = 0; i < datalogMarkCount; ++i)
            log.marks[i] = start + marks[i];
        log.windowLength = log.count;
        log.graphMode = 2;
    }

    Picture drawGraph(std::int32_t channel)
    {
        dataLog.selected = channel;
        return renderScreen(30, 40, 52, [] {
            EXPECT_TRUE(state(reRENDERSTATEZTESTENABLE, 0));
            datalogDrawGraph();
        });
    }
};

TEST_F(RunGraphGolden, EveryChannelFullScreen)
{
    const Picture p = drawGraph(0);
    ASSERT_EQ(p.width, static_cast<unsigned>(screenW));
    // The panel's floor line and a curve in it; nothing drawn left of it.
    EXPECT_TRUE(near(p.at(40, 240), 30, 40, 52, 2)) << text(p.at(40, 240));
    EXPECT_FALSE(near(p.at(300, 360), 30, 40, 52, 2)) << "the axis at the panel's foot";
    EXPECT_TRUE(matchesGolden("app_run_graph_all", p.width, p.height, p.rgba, 3, 60));
}

TEST_F(RunGraphGolden, VelocityWithItsLevelsAndMarks)
{
    const Picture p = drawGraph(datalogChannelVelocity);
    EXPECT_TRUE(matchesGolden("app_run_graph_velocity", p.width, p.height, p.rgba, 3, 60));
}

}  // namespace
