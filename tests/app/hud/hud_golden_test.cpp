// Golden pictures of the race HUD on the OpenGL device, drawn with our own
// font sheets and HUD art as the content generator makes them, over car
// records set by the test: at staging (the camera banner, the staged tree,
// the prompt and hurry-up line, the staging bar, line-up indicator, grip
// meters and power panel), at the tree (the ambers lit) and at the finish
// (the timing board's two result lines and the winner).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../engine/game_screen_golden.h"
#include "view/camera/cameras.h"
#include "kit/draw2d/fonts.h"
#include "kit/loop/frame_words.h"
#include "view/hud/hud.h"
#include "view/hud/hud_art.h"
#include "view/hud/race_hud.h"
#include "car/presentation/timing_board.h"
#include "frame/level_transition.h"
#include "frame/startup.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/car_data.h"
#include "car/race.h"
#include "kit/state/front_end_state.h"
#include "kit/settings/options_record.h"
#include "contentgen/hud_pictures.h"
#include "objects/objects.h"
#include "support/golden.h"

namespace {

class HudGolden : public GameScreenGoldenTest {
protected:
    GenObject objects[2]{};
    CarData cars[2]{};

    void setUpScreen() override
    {
        viewportCount = 1;
        cameraSlots[0].camera = camera;
        cameraSlots[0].target = &objects[0];
        cameraSlots[0].mode = 21;
        useFontSheets();
        for (int i = 0; i < hudArtCount; ++i)
            hudArtTexture(i) = fromPicture(contentgen::paintHudArt(hudArtNames[i]));
        textResetState();
        textSetSmallFont();

        levelNumber = 1;
        gameState = 2;
        gameMode = 1;
        frameMs = 0;
        optionsRecord.difficulty = 0;
        for (std::int32_t lane = 0; lane < 2; ++lane) {
            CarData& car = cars[lane];
            car.lane = lane;
            car.carClass = classTopFuel;
            car.object = &objects[lane];
            car.fuel = 10.0f;
            car.gear = 1;
            car.body.at = Vector3{0.0f, 0.0f, 1.0f};
            car.laneCentreX = lane == 0 ? 0.455f : -0.455f;
            car.body.position.x = car.laneCentreX;
            car.computerDriven = lane;
            carLaneSlots[lane].car = &car;
        }
        cars[0].driverName = "Player";
        cars[1].driverName = "Opponent";
        playerCar = &cars[0];
        opponentCar = &cars[1];
        treeRunning = treeGreen = 0;
        stagingTimeLeft = 85000;
        carRaceTick = 0;
        resultsCaptured = 0;
        lineUpLevel[0] = lineUpLevel[1] = 0;
        cameraNameTimer[0] = 0;
    }

    void tearDownScreen() override
    {
        hudArt = HudArt{};
        fontTextures[0] = fontTextures[1] = nullptr;
        textResetState();
        playerCar = opponentCar = nullptr;
        carLaneSlots[0].car = carLaneSlots[1].car = nullptr;
        cameraSlots[0] = CameraSlot{};
        levelNumber = 0;
        treeRunning = treeGreen = 0;
    }

    Picture drawHud(int frames = 1)
    {
        // As the frame render sets up the HUD of a viewport.
        return renderScreen(70, 96, 128, [frames] {
            EXPECT_TRUE(state(reRENDERSTATEZTESTENABLE, 0));
            for (int i = 0; i < frames; ++i)
                hudRace();
        });
    }

    // Pixels in the rectangle that differ clearly from the cleared colour.
    static int drawnIn(const Picture& p, unsigned x0, unsigned y0, unsigned x1, unsigned y1)
    {
        int n = 0;
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = x0; x < x1; ++x)
                n += !near(p.at(x, y), 70, 96, 128, 12);
        return n;
    }
};

TEST_F(HudGolden, AtStaging)
{
    CarData& car = cars[0];
    car.racePhase = phasePreStaged;
    car.stageBeams = 1;
    car.slip.distance = -0.035f;
    car.body.position.x = 0.5f;
    car.revs = 3200.0f;
    car.tractionPercent[0] = 30.0f;
    car.tractionPercent[1] = 45.0f;
    cars[1].racePhase = phaseStaged;
    cars[1].stageBeams = 3;
    stagingTimeLeft = 22500;
    cameraNameTimer[0] = cameraNameShowMs;

    const Picture p = drawHud(40);  // the line-up indicator fades in
    ASSERT_EQ(p.width, static_cast<unsigned>(screenW));
    EXPECT_EQ(hudPromptWidth > 0.0f, true);
    EXPECT_GT(drawnIn(p, 520, 35, 552, 163), 500) << "the player's tree";
    EXPECT_GT(drawnIn(p, 240, 30, 400, 60), 100) << "the prompt";
    EXPECT_GT(drawnIn(p, 240, 62, 400, 92), 100) << "the hurry-up line";
    EXPECT_GT(drawnIn(p, 230, 420, 410, 440), 200) << "the camera banner";
    EXPECT_TRUE(matchesGolden("app_hud_staging", p.width, p.height, p.rgba, 3, 60));
}

TEST_F(HudGolden, AtTheTree)
{
    for (CarData& car : cars) {
        car.racePhase = phaseStagedDeep;
        car.stageBeams = 3;
        car.brakeInput = 0.8f;
        car.slip.distance = -0.01f;
    }
    cars[1].racePhase = phaseStaged;
    treeRunning = 1;
    const Picture p = drawHud();
    // The ambers of both trees are lit: orange in the middle of each tree.
    for (const unsigned x : {528u, 576u}) {
        int amber = 0;
        for (unsigned y = 35 + 40; y < 35 + 80; ++y)
            for (unsigned dx = 0; dx < 32; ++dx) {
                const Pixel c = p.at(x + dx - 8, y);
                amber += c.r > 200 && c.g > 100 && c.g < 200 && c.b < 90;
            }
        EXPECT_GT(amber, 40) << x;
    }
    EXPECT_TRUE(matchesGolden("app_hud_tree", p.width, p.height, p.rgba, 3, 60));
}

TEST_F(HudGolden, AtTheFinishWithTheTimingBoard)
{
    treeGreen = 1;
    const std::int32_t et[2] = {4512, 4650};
    const std::int32_t rt[2] = {62, 95};
    const float trap[2] = {331.2f, 322.71f};
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        CarData& car = cars[lane];
        car.racePhase = phasePastFinish;
        car.started = car.launched = 1;
        car.speedMph = 250.0f;
        car.slip.distance = 45.0f;
        car.slip.elapsedTime = et[lane];
        car.slip.reactionTime = rt[lane];
        // As the timing stores them: the finish is the elapsed time, the
        // total counts the reaction too.
        car.slip.finishTime = et[lane];
        car.slip.totalTime = et[lane] + rt[lane];
        car.slip.trapSpeed = trap[lane];
        car.finishTick = 10000 + lane * 200;
    }
    carRaceTick = 12000;
    const Picture p = drawHud();
    EXPECT_EQ(resultShown, 1);
    EXPECT_EQ(resultsCaptured, 0) << "not yet five seconds after the finish";
    EXPECT_GT(drawnIn(p, 100, 80, 320, 100), 300) << "the player's result line";
    EXPECT_GT(drawnIn(p, 320, 80, 540, 100), 300) << "the opponent's result line";
    EXPECT_GT(drawnIn(p, 170, 58, 250, 78), 50) << "WINNER over the player's line";
    EXPECT_EQ(drawnIn(p, 390, 58, 470, 78), 0) << "no WINNER over the opponent's";
    EXPECT_TRUE(matchesGolden("app_hud_finish", p.width, p.height, p.rgba, 3, 60));

    // Five seconds on the capture runs once and the board falls silent.
    carRaceTick = 15001;
    drawHud();
    EXPECT_EQ(resultsCaptured, 1);
    EXPECT_STREQ(slipTextTable[0].fields[slipElapsed], "4.512s");
    EXPECT_STREQ(slipTextTable[0].fields[slipWinner], "WINNER");
    resultShown = 0;
    drawHud();
    EXPECT_EQ(resultShown, 0);
}

}  // namespace
