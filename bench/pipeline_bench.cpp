// The world library's pipelines on the OpenGL device at 640 x 480: a level
// world of 100,352 triangles in 1,024 sectors (bench/grid_world.h), lit by a
// directional, an ambient and two local lights, seen whole by a camera above
// it. Frames per second of drawing it with its instanced data kept, and of
// drawing it with every sector instanced anew each frame; and the strip
// builder on one large mesh. Each frame clears, renders the visible sectors
// through the camera and presents without waiting; a read of one pixel ends
// it, so that the GL work is finished inside the timing.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/resource_arena.h"
#include "engine/core/stream.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_strip_builder.h"
#include "engine/world/bin_mesh.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_camera.h"
#include "grid_world.h"
#include "gl_window.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"
#include "test_device.h"

namespace {

constexpr int width = 640;
constexpr int height = 480;

assetwriter::MaterialSlot colour(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    assetwriter::MaterialSlot s;
    s.material.colour[0] = r;
    s.material.colour[1] = g;
    s.material.colour[2] = b;
    return s;
}

struct Scene {
    HWND window = nullptr;
    Camera* camera = nullptr;
    SceneWorld* world = nullptr;
    std::vector<Light*> lights;
    IDirect3DSurface8* probe = nullptr;
    bool started = false;
    int triangles = 0;

    bool open()
    {
        window = benchwindow::open("ZeptPipelineBench", width, height);
        if (!window)
            return false;
        d3d8DriverInstall();
        // The arena the game runs with.
        if (!renderEngineInitialise(nullptr, 0, 8u * 1024u * 1024u) || !worldPluginAttach())
            return false;
        RenderEngineOpenParams params{window};
        if (!renderEngineOpen(&params) || !renderEngineStart())
            return false;
        started = true;
        return makeWorld() && makeCamera() && makeLights() &&
               SUCCEEDED(d3d8Device->CreateImageSurface(1, 1, D3DFMT_X8R8G8B8, &probe));
    }

    bool makeWorld()
    {
        // Positions, pre-lit colours, normals, lit, modulated by the material.
        std::vector<std::uint8_t> bytes =
            gridworld::bytes(10, 0x02 | 0x08 | 0x10 | 0x20 | 0x40, {colour(200, 190, 160), colour(110, 170, 100)});
        StreamMemory memory{bytes.data(), bytes.size()};
        Stream* s = streamOpen(streamTypeMemory, streamAccessRead, &memory);
        world = s && streamSeekChunk(s, chunkWorld, nullptr, nullptr) ? worldStreamRead(s) : nullptr;
        if (s)
            streamClose(s, nullptr);
        if (!world)
            return false;
        worldVisitSectors(world, [](WorldSector* sector, void* data) -> WorldSector* {
            *static_cast<int*>(data) += sector->triangleCount;
            return sector;
        }, &triangles);
        return true;
    }

    bool makeCamera()
    {
        camera = benchwindow::createCamera(width, height);
        if (!camera)
            return false;
        const Vector2 view{1.0f, 0.75f};
        cameraSetViewExtent(camera, &view);
        cameraSetNearPlane(camera, 1.0f);
        cameraSetFarPlane(camera, 300.0f);
        // High above the middle, looking straight down: every sector in view.
        const Vector3 right{1, 0, 0};
        const Vector3 above{0, 140, 0};
        TransformFrame* frame = camera->object.parent;
        frameRotate(frame, &right, 90.0f, matrixCombineReplace);
        frameTranslate(frame, &above, matrixCombinePostConcat);
        worldAttachCamera(world, camera);
        return true;
    }

    Light* addLight(std::uint8_t kind, ColourReal c, Vector3 at, float radius)
    {
        Light* l = lightCreate(kind);
        TransformFrame* f = frameCreate();
        if (!l || !f)
            return nullptr;
        lightSetColour(l, &c);
        l->radius = radius;
        const Vector3 axis{1, 0.3f, 0};
        frameRotate(f, &axis, 70.0f, matrixCombineReplace);
        frameTranslate(f, &at, matrixCombinePostConcat);
        objectSetParentFrame(&l->object, f);
        worldAttachLight(world, l);
        lights.push_back(l);
        return l;
    }

    bool makeLights()
    {
        return addLight(lightDirectional, {0.8f, 0.8f, 0.7f, 1}, {0, 50, 0}, 0) &&
               addLight(lightAmbient, {0.25f, 0.25f, 0.3f, 1}, {0, 0, 0}, 0) &&
               addLight(lightPoint, {0.9f, 0.5f, 0.1f, 1}, {-40, 2, 30}, 25) &&
               addLight(lightPoint, {0.2f, 0.4f, 0.9f, 1}, {50, 2, -20}, 30);
    }

    // Every sector's instanced data goes: the next frame makes it again.
    void dropInstances()
    {
        worldVisitSectors(world, [](WorldSector* sector, void*) -> WorldSector* {
            if (sector->instancedData)
                resourceEntryRelease(sector->instancedData);
            return sector;
        }, nullptr);
    }

    bool frame()
    {
        const ColourRGBA sky{0x70, 0x90, 0xC0, 0xFF};
        if (!cameraClearBuffers(camera, &sky, cameraClearImage | cameraClearZ) || !cameraStartRender(camera))
            return false;
        worldRenderVisible(world);
        cameraFinishRender(camera);
        if (!cameraPresent(camera, nullptr, 0))
            return false;
        const RECT pixel{width / 2, height / 2, width / 2 + 1, height / 2 + 1};
        d3d8Device->CopyRects(d3d8State.renderTarget, &pixel, 1, probe, nullptr);
        resourceArenaNewFrame();
        return true;
    }

    int visibleSectors()
    {
        CameraWorldData* data = worldCameraData(camera);
        return data ? data->count : 0;
    }

    void close()
    {
        if (started) {
            if (probe)
                probe->Release();
            for (Light* l : lights) {
                TransformFrame* f = l->object.parent;
                lightDestroy(l);
                frameDestroy(f);
            }
            if (camera && world)
                worldDetachCamera(world, camera);
            benchwindow::destroyCamera(camera);
            if (world)
                worldDestroy(world);
            renderEngineStop();
        }
        benchwindow::closeEngine(window, "ZeptPipelineBench");
    }
};

void run(benchmark::State& state, bool instanceEachFrame)
{
    Scene scene;
    // Programs compiled and the world instanced outside the timing.
    if (!scene.open() || !scene.frame() || scene.visibleSectors() != 1024) {
        state.SkipWithError("the world did not draw on the OpenGL device");
        scene.close();
        return;
    }
    for (auto _ : state) {
        if (instanceEachFrame)
            scene.dropInstances();
        if (!scene.frame()) {
            state.SkipWithError("a frame failed");
            break;
        }
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = scene.triangles;
    scene.close();
}

void BM_WorldRender(benchmark::State& state)
{
    run(state, false);
}
BENCHMARK(BM_WorldRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorldInstanceAndRender(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(BM_WorldInstanceAndRender)->Unit(benchmark::kMillisecond)->UseRealTime();

// One material's grid of side x side vertices, its triangles shuffled, made
// into strips.
void BM_StripBuilder(benchmark::State& state)
{
    TestEngine engine{0x10000, worldPluginAttach};
    const int side = static_cast<int>(state.range(0));
    Material* material = materialCreate();
    std::vector<std::array<std::uint16_t, 3>> tris;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            auto a = static_cast<std::uint16_t>(y * side + x);
            auto b = static_cast<std::uint16_t>(a + 1);
            auto c = static_cast<std::uint16_t>(a + side);
            auto d = static_cast<std::uint16_t>(c + 1);
            tris.push_back({a, b, c});
            tris.push_back({b, d, c});
        }
    std::shuffle(tris.begin(), tris.end(), std::mt19937(3));
    // Sized up front, as the geometry editors do: adding grows one entry at a time.
    MeshBuilder* builder = meshBuilderCreate(static_cast<std::uint32_t>(tris.size()));
    for (const auto& t : tris)
        meshBuilderAddTriangle(builder, material, t[0], t[1], t[2], 0, 0, 0, 0);
    for (auto _ : state) {
        MeshHeader* header = meshBuildStrips(builder, 1);
        // Read-only: GCC can miscompile the read-write form around a pointer.
        const MeshHeader* const built = header;
        benchmark::DoNotOptimize(built);
        meshHeaderDestroy(header);
    }
    state.counters["triangles"] = static_cast<double>(tris.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(tris.size()));
    meshBuilderDestroy(builder);
    materialRelease(material);
}
BENCHMARK(BM_StripBuilder)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
