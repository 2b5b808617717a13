// The game itself, as "zept --frames 600 --level N" runs it headless on the
// OpenGL device in a game directory of our content: it starts, goes from the
// front end to the track level, loads and sets it up, and draws it. The last
// frame is read back from the device and checked where its pixels are known:
// the sky above the horizon, the background ring, the strip and the painted
// start line. A longer run has the player stage and launch with typed keys.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "view/camera/cameras.h"
#include "frame/level_transition.h"
#include "frame/render.h"
#include "frame/startup.h"
#include "frame/main_loop.h"
#include "car/car_data.h"
#include "car/race.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/core/texture.h"
#include "objects/fx/fx.h"
#include "objects/fx/fx_context.h"
#include "objects/level.h"
#include "objects/objects.h"
#include "generated_game.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/resources.h"
#include "support/golden.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Frame {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgba;
    bool read = false;

    int at(unsigned x, unsigned y, int channel) const { return rgba[(std::size_t{y} * width + x) * 4 + channel]; }
};

Frame gameFrame;
Frame startLineFrame;
Frame screenCopyFrame;
// Whether the screen-copy texture stood on the environment pass's raster.
bool screenCopyOnEnvironment;

Frame readFrame()
{
    Frame f;
    UINT w = 0, h = 0;
    f.read = glDeviceReadRenderTarget(d3d8Device, f.rgba, w, h);
    f.width = w;
    f.height = h;
    return f;
}

// The same view with a row of feedback sprites moved onto an effect list the
// frame draws: they show the environment pass's picture of this very frame,
// shifted by their offsets, over the start line.
void drawScreenCopySprites()
{
    GenObject* pool = feedbackSpritePool;
    if (!pool)
        return;
    const std::int32_t list = pool->renderList;
    pool->slotsUsed = 0;
    const std::uint32_t grey = 0xC8808080u;
    for (int i = 0; i < 5; ++i) {
        const Vector3 at{-0.6f + 0.3f * static_cast<float>(i), 0.05f, 0.4f};
        const std::int32_t index = objectSlotAddOne(pool, &at, 0.6f, 30.0f * static_cast<float>(i), &grey);
        if (index < 0)
            return;
        pool->slots[index].effect[0].f = 0.15f;
        pool->slots[index].effect[1].f = -0.1f;
    }
    objectSetRenderList(pool, 22);
    mainRender(levelWorld);
    screenCopyFrame = readFrame();
    objectSetRenderList(pool, list);
    pool->slotsUsed = 0;
}

// After the last frame: what the game drew, then the same level drawn again
// from behind the start line, looking down the strip (the cameras stay where
// the level start put them until a car gives them a target).
void readLastFrames()
{
    gameFrame = readFrame();
    screenCopyOnEnvironment = screenCopyTexture && environmentRasters[0] &&
                              screenCopyTexture->raster == environmentRasters[0];
    CameraSlot& slot = cameraSlots[0];
    if (!slot.camera || !slot.camera->object.parent || !levelWorld)
        return;
    TransformFrame* frame = slot.camera->object.parent;
    const Vector3 eye{0.0f, 0.25f, -1.0f};
    const Vector3 right{1.0f, 0.0f, 0.0f};
    frameRotate(frame, &right, 14.0f, matrixCombineReplace);
    frameTranslate(frame, &eye, matrixCombinePostConcat);
    slot.eye = eye;
    // Without the cars: where a car has rolled to by now varies by a hair
    // between runs, and a hair decides whether it stands in this view.
    struct Hidden {
        GenObject* object;
        decltype(GenObject::modelFlag) modelFlag;
        decltype(GenObject::drawRoutine) drawRoutine;
        decltype(GenObject::atomic) atomic;
    };
    std::vector<Hidden> hidden;
    auto hide = [&](GenObject* object) {
        if (!object)
            return;
        hidden.push_back({object, object->modelFlag, object->drawRoutine, object->atomic});
        object->modelFlag = 0;
        object->drawRoutine = nullptr;
        object->atomic = nullptr;
    };
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        if (CarData* car = carOfLane(lane)) {
            hide(car->object);
            for (GenObject* part : car->parts)
                hide(part);
        }
    }
    mainRender(levelWorld);
    startLineFrame = readFrame();
    drawScreenCopySprites();
    for (const Hidden& h : hidden) {
        h.object->modelFlag = h.modelFlag;
        h.object->drawRoutine = h.drawRoutine;
        h.object->atomic = h.atomic;
    }
}

// Lane 0's car after the last frame of a scripted run.
struct LaneCapture {
    bool present = false;
    bool computerDriven = false;
    std::int32_t racePhase = -1;
    TimingSlip slip{};
    float speedMph = 0.0f;
};
LaneCapture laneZero;

void captureLaneZero()
{
    const CarData* car = carOfLane(0);
    laneZero = LaneCapture{};
    if (!car)
        return;
    laneZero.present = true;
    laneZero.computerDriven = car->computerDriven != 0;
    laneZero.racePhase = car->racePhase;
    laneZero.slip = car->slip;
    laneZero.speedMph = car->speedMph;
}

// Every 2 x 2 block averaged: the golden keeps the picture at half size.
Frame halved(const Frame& f)
{
    Frame out;
    out.width = f.width / 2;
    out.height = f.height / 2;
    out.rgba.resize(std::size_t{out.width} * out.height * 4);
    for (unsigned y = 0; y < out.height; ++y)
        for (unsigned x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c) {
                const int sum = f.at(2 * x, 2 * y, c) + f.at(2 * x + 1, 2 * y, c) + f.at(2 * x, 2 * y + 1, c) +
                                f.at(2 * x + 1, 2 * y + 1, c);
                out.rgba[(std::size_t{y} * out.width + x) * 4 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
            }
    return out;
}

class GameRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = fs::current_path();
        fs::copy(generatedGame(), game, fs::copy_options::recursive);
        fs::current_path(game);
        std::ofstream("ZEPT.ini") << "[ZEPT Kestrelmoor]\nResolution=0\nFullScreen=0\n";
        // The single-instance lock lives in a runtime directory of the run's own.
        fs::create_directories(runtime);
        chmod(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        glDeviceInstall();
        appLastFrameHook = readLastFrames;
        gameFrame = startLineFrame = screenCopyFrame = Frame{};
        screenCopyOnEnvironment = false;
    }

    void TearDown() override
    {
        appLastFrameHook = nullptr;
        glDeviceUninstall();
        fs::current_path(previous);
    }

    int run(const std::string& options)
    {
        std::string commandLine = options;
        return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), 1);
    }

    TempDir dir;
    fs::path game = fs::path(dir.path()) / "game";
    fs::path runtime = fs::path(dir.path()) / "runtime";
    fs::path previous;
};

TEST_F(GameRun, ATrackLevelLoadsAndDrawsItsStripSkyAndStartLine)
{
    ASSERT_EQ(run("--frames 600 --level 2 --virtual-time"), 0);
    EXPECT_EQ(levelNumber, 2);
    EXPECT_TRUE(screenCopyOnEnvironment) << "the effects' screen copy is what the environment pass draws";
    for (const Frame* f : {&gameFrame, &startLineFrame}) {
        ASSERT_TRUE(f->read);
        ASSERT_EQ(f->width, 640u);
        ASSERT_EQ(f->height, 480u);
    }
    auto rgb = [](const Frame& f, unsigned x, unsigned y) {
        return std::to_string(f.at(x, y, 0)) + "," + std::to_string(f.at(x, y, 1)) + "," + std::to_string(f.at(x, y, 2));
    };
    const unsigned cx = 320;

    // The game's own view, behind the player's car on its way to the line:
    // the sky covers the top, the strip runs away below the horizon beside
    // the car.
    const Frame& g = gameFrame;
    const unsigned side = 40;
    EXPECT_GT(g.at(cx, 10, 2), g.at(cx, 10, 0) + 30) << "sky " << rgb(g, cx, 10);
    EXPECT_LT(std::abs(g.at(side, 300, 0) - g.at(side, 300, 2)), 30) << "strip " << rgb(g, side, 300);
    EXPECT_GT(g.at(side, 300, 0), 60) << "strip " << rgb(g, side, 300);
    // The car stands short of the line until the player drives it; between
    // runs its dials may differ by a hair, which moves a few thousand pixels.
    EXPECT_TRUE(matchesGolden("game_level2_frame", 320, 240, halved(g).rgba, 4, 6000));

    // From a starter's place a step behind the line: the sky, and the start
    // line across each lane (its warm additive colour lifts red over blue)
    // but not between the lanes.
    const Frame& s = startLineFrame;
    EXPECT_GT(s.at(cx, 10, 2), s.at(cx, 10, 0) + 30) << "sky " << rgb(s, cx, 10);
    auto warmth = [&](unsigned x, unsigned y) { return s.at(x, y, 0) - s.at(x, y, 2); };
    auto lineWarmth = [&](unsigned x) {
        int most = -255;
        for (unsigned y = 235; y <= 243; ++y)
            most = std::max(most, warmth(x, y));
        return most;
    };
    for (unsigned lane : {179u, 461u})
        EXPECT_GE(lineWarmth(lane) - warmth(lane, 226), 5) << "start line at x " << lane << ": " << rgb(s, lane, 239);
    EXPECT_LT(lineWarmth(cx) - warmth(cx, 226), 5) << "between the lanes: " << rgb(s, cx, 239);
    EXPECT_TRUE(matchesGolden("game_level2_start_line", 320, 240, halved(s).rgba, 4, 300));

    // Sprites that sample the screen copy get this frame's environment
    // picture, whether or not other frames drew one.
    ASSERT_TRUE(screenCopyFrame.read);
    std::size_t moved = 0;
    for (std::size_t i = 0; i < s.rgba.size(); i += 4)
        moved += std::abs(s.rgba[i] - screenCopyFrame.rgba[i]) > 8 ? 1 : 0;
    EXPECT_GT(moved, 2000u) << "the sprites show";
    EXPECT_TRUE(matchesGolden("game_level2_screen_copy", 320, 240, halved(screenCopyFrame).rgba, 4, 300));
}

// Two runs of the game in one process log the same, line for line and frame
// for frame: nothing a run leaves behind (the quit its window's end posts,
// the track conditions it drew, its frame counts) reaches the next, which
// once ended at its start or raced another computer set-up.
TEST_F(GameRun, ASecondRunInTheProcessRunsAsTheFirst)
{
    const std::string options = "--frames 240 --level 2 --virtual-time --event-log ";
    ASSERT_EQ(run(options + "first.log"), 0);
    ASSERT_EQ(run(options + "second.log"), 0);
    // The exit line counts the threads still running, the renderer's among
    // them, which outlive a run in a process that goes on.
    auto lines = [](const char* path) {
        std::vector<std::string> kept;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            if (line.find(" exit ") == std::string::npos)
                kept.push_back(line);
        return kept;
    };
    const std::vector<std::string> first = lines("first.log");
    const std::vector<std::string> second = lines("second.log");
    ASSERT_GT(first.size(), 100u);
    EXPECT_NE(std::find(first.begin(), first.end(), "0 start virtualTime=1 virtualFps=0 scriptLines=0 installed=0"),
              first.end());
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i], second[i]) << "line " << i + 1;
}

// The player drives lane 0 with the keyboard alone, following the prompts
// as a key script on virtual time (the same run every time): roll up, a
// burnout, stop, reverse back behind the line, first gear and a creep into
// the beams, the brake held on the line until the tree comes down, and full
// throttle on the green. The car leaves on the green and runs down the strip.
TEST_F(GameRun, KeysStageAndLaunchThePlayersCar)
{
    appLastFrameHook = captureLaneZero;
    std::ofstream("keys.txt") << R"(
wait prompt lane=0 id=FORWARD
+150-230 Up
wait prompt lane=0 id=BURNOUT_STRAIGHT
+15-135 Up
wait prompt lane=0 id=STOP
+15-150 Down
wait prompt lane=0 id=SHIFT_DOWN
+20 R
wait prompt lane=0 id=BACK_UP_SLOWLY
+20-360 Up
wait prompt lane=0 id=STOP
+15-60 Down
wait prompt lane=0 id=SHIFT_UP
+20 Space
wait prompt lane=0 id=SLOWLY_FORWARD
wait prompt lane=0 id=STOP
+10-2000 Down
wait prompt lane=0 id=NONE
release +12 Down
+0-420 Up
)";
    // The green comes at about frame 2540: the last frame sees the run. No
    // picture is looked at: the frames are left undrawn.
    ASSERT_EQ(run("--frames 2700 --level 2 --virtual-time --no-draw --script keys.txt"), 0);
    ASSERT_TRUE(laneZero.present);
    EXPECT_FALSE(laneZero.computerDriven);
    EXPECT_EQ(laneZero.racePhase, phaseLaunched);
    EXPECT_GT(laneZero.slip.reactionTime, 0) << "staged, and left on the green";
    EXPECT_GT(laneZero.slip.time60, 0);
    EXPECT_GT(laneZero.slip.distance, trackFinish / 6.6f) << "past the 200-foot mark";
    EXPECT_GT(laneZero.speedMph, 100.0f);
}

}  // namespace
