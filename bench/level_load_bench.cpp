// Loading one of our levels from the game directory the build writes
// (build/game), as the level change does it: the game script with its
// definitions and level list, the level's texture dictionary (uploaded to
// the OpenGL device), its level file and world, and its layout: every object
// with the models it uses, and the AI network. Everything is torn down again between
// iterations, outside the timing.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "kit/engine/engine_files.h"
#include "kit/engine/engine_util.h"
#include "frame/level_transition.h"
#include "frame/level_world.h"
#include "frame/startup.h"
#include "engine/core/engine.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/fs/file_system.h"
#include "gl_window.h"
#include "objects/level.h"
#include "objects/objects.h"
#include "objects/script/ai_network.h"
#include "objects/script/level_scripts.h"
#include "objects/script/script_reader.h"
#include "objects/setup/level_setup.h"
#include "frame/level_scene.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* className = "ZeptLevelLoadBench";

// The engine started as the game starts it, with the game's file system over
// the game directory, which is the current directory meanwhile.
struct Game {
    HWND window = nullptr;
    fs::path previous;
    bool ready = false;

    Game()
    {
        previous = fs::current_path();
        std::error_code error;
        fs::current_path(ZEPT_GAME_DIR, error);
        if (error)
            return;
        window = benchwindow::open(className, 320, 240);
        if (!window)
            return;
        d3d8DriverInstall();
        if (!renderEngineInitialise(&gameMemoryFuncs, 0, 0x800000))
            return;
        enginePluginsAttach();
        RenderEngineOpenParams params{window};
        if (!renderEngineOpen(&params) || !renderEngineStart() || !fileSystemManagerOpen(-1) ||
            fileSystemInstallGame() != 1)
            return;
        imageFormatsRegister();
        textureModuleSetOption(1);
        scriptDiagnostics.quiet = 1;
        objectPoolInit();
        ready = true;
    }

    ~Game()
    {
        for (Light*& light : levelLights) {
            levelWorldDestroyLight(nullptr, light);
            light = nullptr;
        }
        if (ready)
            engineStop();
        benchwindow::closeEngine(window, className);
        fs::current_path(previous);
    }
};

// With setUp, the level start's part that reads files too: the interface
// and effect textures, and the level set-up (sky, background, track shadow,
// the race's models).
void load(benchmark::State& state, bool setUp)
{
    Game game;
    if (!game.ready) {
        state.SkipWithError("no game directory or no engine");
        return;
    }
    if (setUp)
        levelCreateLights();
    const auto level = static_cast<std::int32_t>(state.range(0));
    levelNumber = level;
    const std::string dictionary = "art/level" + std::to_string(level) + ".dic";
    std::int64_t objects = 0;
    for (auto _ : state) {
        gameScriptLoad("scripts/game.gam");
        levelDictionary = texDictionaryLoad(dictionary.c_str());
        levelFileLoad(level - 1);
        levelObjectsBuild();
        // The layout: its objects with their models, and the AI network.
        aiNetworkBuild();
        if (setUp) {
            levelLoadUiTextures();
            levelSetupScene();
        }
        state.PauseTiming();
        if (!levelWorld || !levelDictionary) {
            state.SkipWithError("the level did not load");
            break;
        }
        objects = objectLiveCount();
        levelUnload(5);
        levelReleaseTextureSlots();
        texDictionaryDestroyAll(levelDictionary);
        levelDictionary = nullptr;
        gameScriptRelease();
        objectPoolInit();
        state.ResumeTiming();
    }
    state.counters["objects"] = static_cast<double>(objects);
}

void loadLevel(benchmark::State& state)
{
    load(state, false);
}

void loadAndSetUpLevel(benchmark::State& state)
{
    load(state, true);
}

// A day and a night level of the first track, and the last track by day.
BENCHMARK(loadLevel)->Arg(1)->Arg(2)->Arg(39)->Unit(benchmark::kMillisecond);
BENCHMARK(loadAndSetUpLevel)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
