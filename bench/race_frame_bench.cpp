// One whole race frame as the game runs it (mainGameFrame): both cars' steps
// and every object, the effect pools, the player's camera, the sound service
// and the render with the race HUD in our own fonts and HUD art, presented.
// The engine draws through its Direct3D 8 driver into the recording
// FakeDevice, which draws no triangles; what it does do per pixel (clears,
// the present's copy) is kept small with a small screen, and its log of
// calls and draws is emptied outside the timing, so the time is the game's
// and the driver's own. The clocks run on virtual time, so the frame
// pacing's sleep costs nothing. The cars race on the harness's flat strip (no track world,
// no car models: what those cost is the world benchmarks').
#include <benchmark/benchmark.h>

#include "view/camera/cameras.h"
#include "kit/loop/clocks.h"
#include "kit/draw2d/fonts.h"
#include "frame/game_frame.h"
#include "kit/loop/frame_words.h"
#include "view/hud/hud_art.h"
#include "frame/level_transition.h"
#include "frame/level_world.h"
#include "kit/input/pads.h"
#include "frame/startup.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "car/harness/race_harness.h"
#include "car/race.h"
#include "contentgen/hud_pictures.h"
#include "engine/core/engine.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/plugins/random.h"
#include "engine/world/world_attach.h"
#include "objects/fx/ground_probes.h"
#include "objects/fx/fx.h"
#include "objects/level.h"
#include "objects/objects.h"
#include "platform/d3d8/fake_device.h"
#include "support/fake_window.h"

namespace {

Texture* textureOf(const contentgen::Picture& p)
{
    Image* image = imageCreate(p.width, p.height, 32);
    if (!image || !imageAllocatePixels(image))
        return nullptr;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const auto& c = p.at(x, y);
            std::uint8_t* out = image->pixels + y * image->stride + x * 4;
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
            out[3] = c[3];
        }
    }
    Raster* raster = rasterCreate(p.width, p.height, 0, reRASTERTYPETEXTURE | reRASTERFORMAT8888);
    const bool filled = raster && rasterSetImage(raster, image);
    imageDestroy(image);
    if (!filled) {
        if (raster)
            rasterDestroy(raster);
        return nullptr;
    }
    return textureCreate(raster);
}

// The effect pools a track level makes, after the harness's pool reset.
void effectPools()
{
    const Vector3 at{0.0f, 0.0f, 20.0f};
    fxPoolCreate(200);
    spriteSparkPoolCreate(&at, 0);
    spriteTrailSparkPoolCreate(&at, 0);
    floorDustPoolCreate(&at, 0);
    tempDecalPoolCreate(128, nullptr);
}

RaceSetup twoComputerCars()
{
    RaceSetup setup;
    setup.carClass = classFunnyCar;
    return setup;
}

void wholeRaceFrame(benchmark::State& state)
{
    FakeDevice fake;
    fake.install();
    // The HUD is laid out for 640 x 480 and scaled: its work is the same at
    // any size, the device's pixel work is not.
    constexpr std::int32_t width = 160;
    constexpr std::int32_t height = 120;
    FakeWindow window{width, height};
    fake.setClientSize(window.hwnd(), width, height);
    d3d8DriverInstall();
    if (!renderEngineInitialise(nullptr, 0, 0x400000) || !worldPluginAttach() || !randomPluginAttach()) {
        state.SkipWithError("engine");
        return;
    }
    RenderEngineOpenParams params{window.hwnd()};
    if (!renderEngineOpen(&params) || !renderEngineStart()) {
        state.SkipWithError("engine start");
        return;
    }
    clockUseVirtualTime();
    screenWidth = width;
    screenHeight = height;
    cameraCreateViewports(2);
    cameraLayoutViewports(1, 0);
    const BoundingBox box{{10.0f, 10.0f, 100.0f}, {-10.0f, -10.0f, -10.0f}};
    levelWorld = levelWorldCreate(&box);
    levelWorldAttachCamera(levelWorld, mainCamera);
    levelWorldAttachCamera(levelWorld, cameraSlots[0].camera);
    Texture* fonts[2] = {};
    for (int font = 0; font < 2; ++font) {
        fonts[font] = textureOf(contentgen::fontSheetPicture(font));
        fontTextures[font] = fonts[font];
        fontGlyphTables[font] = fontGlyphTable(font);
    }
    for (int i = 0; i < hudArtCount; ++i)
        hudArtTexture(i) = textureOf(contentgen::paintHudArt(hudArtNames[i]));
    textResetState();
    padResetAll();
    levelNumber = 1;

    const RaceSetup setup = twoComputerCars();
    auto begin = [&] {
        raceHarnessBegin(setup);
        effectPools();
        cameraSlots[0].mode = cameraModeDefault;
    };
    begin();
    std::int64_t frames = 0;
    std::int64_t draws = 0;
    std::int64_t races = 1;
    for (auto _ : state) {
        mainGameFrame();
        ++frames;
        state.PauseTiming();
        draws += static_cast<std::int64_t>(fake.draws().size());
        fake.log().clear();
        fake.clearDraws();
        state.ResumeTiming();
        const CarData* a = carOfLane(0);
        const CarData* b = carOfLane(1);
        if (!a || !b || (a->racePhase >= phasePastFinish && b->racePhase >= phasePastFinish) || gameState != 2) {
            state.PauseTiming();
            raceHarnessEnd();
            begin();
            ++races;
            state.ResumeTiming();
        }
    }
    state.counters["draws_per_frame"] = benchmark::Counter(static_cast<double>(draws) / static_cast<double>(frames));
    state.counters["races"] = benchmark::Counter(static_cast<double>(races));

    raceHarnessEnd();
    levelNumber = 0;
    for (int i = 0; i < hudArtCount; ++i) {
        if (hudArtTexture(i))
            textureRelease(hudArtTexture(i));
        hudArtTexture(i) = nullptr;
    }
    for (int font = 0; font < 2; ++font) {
        if (fonts[font])
            textureRelease(fonts[font]);
        fontTextures[font] = nullptr;
    }
    levelWorldDetachCamera(levelWorld, mainCamera);
    levelWorldDetachCamera(levelWorld, cameraSlots[0].camera);
    levelWorldDestroy(levelWorld);
    levelWorld = nullptr;
    for (CameraSlot& slot : cameraSlots) {
        cameraDestroyKeepParents(slot.camera);
        slot.camera = nullptr;
    }
    cameraDestroy(mainCamera);
    mainCamera = referenceCamera = currentDrawCamera = nullptr;
    renderEngineStop();
    renderEngineClose();
    renderEngineTerminate();
    renderEngineSetDriver(nullptr);
}
BENCHMARK(wholeRaceFrame)->Unit(benchmark::kMillisecond);

}  // namespace
