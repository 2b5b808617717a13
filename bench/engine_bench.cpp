// Frames a second of the engine on the OpenGL device at 640 x 480: a lit,
// textured terrain of about 50,000 triangles drawn the way the world's
// pipelines draw, through the engine's own calls. Each frame clears the
// camera, begins its update, gathers the world's lights (a directional and an
// ambient light) and a point light through the driver's light services, sets
// the material, texture, linear fog and buffers through the device-call
// caches, draws one indexed list, ends the update and presents without
// waiting for the display. A read of one pixel ends the frame, so that the GL
// work is finished inside the timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device_calls.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_lights.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "engine/world/light.h"
#include "gl_window.h"
#include "terrain.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"

namespace {

using terrain::Vertex;
using terrain::vertexFormat;
constexpr int width = 640;
constexpr int height = 480;


// Head of a circular list of the world's lights, which makeLights fills. The engine reaches it
// through the worldGlobalLights hook, and benchWorldLights returns it whatever world it is asked
// about.
EngineLink worldLights;
EngineLink* benchWorldLights(SceneWorld*)
{
    return &worldLights;
}

// Owns the window, the engine session and the resources of the drawn scene. Call open first, then
// frame as often as wanted, and close at the end, also after an open that failed part of the way.
struct Scene {
    HWND window = nullptr;
    Camera* camera = nullptr;
    Texture* texture = nullptr;
    IDirect3DVertexBuffer8* vertices = nullptr;
    IDirect3DIndexBuffer8* indices = nullptr;
    IDirect3DSurface8* probe = nullptr;
    // Slot 0 is the directional light, 1 the ambient light and 2 the point light. frame uses slot
    // 2 by number.
    Light* lights[3] = {};
    TransformFrame* lightFrames[3] = {};
    // Only the address matters: it gives currentWorld a non-null value without a real world behind
    // it. It must not be used as a SceneWorld.
    int worldTag = 0;
    UINT vertexCount = 0;
    UINT triangles = 0;
    // Set once the engine runs, and tells close whether there are engine resources to take down.
    bool started = false;

    // Each step relies on the ones before it: the driver is installed before the engine is
    // initialised, and the light plugin is attached before the engine opens. The final chain stops
    // at the first failure and leaves the remaining members null for close to test.
    bool open()
    {
        window = benchwindow::open("ZeptEngineBench", width, height);
        if (!window)
            return false;
        d3d8DriverInstall();
        if (!renderEngineInitialise(nullptr, 0, 0x100000) || !d3d8LightPluginAttach())
            return false;
        RenderEngineOpenParams params{window};
        if (!renderEngineOpen(&params))
            return false;
        if (!renderEngineStart())
            return false;
        started = true;
        return d3d8LightsOpen() && makeCamera() && makeTexture() && makeGeometry() && makeLights() &&
               SUCCEEDED(d3d8Device->CreateImageSurface(1, 1, D3DFMT_X8R8G8B8, &probe));
    }

    bool makeCamera()
    {
        camera = benchwindow::createCamera(width, height);
        if (!camera)
            return false;
        // The extents have the ratio of the image, 480 / 640 = 0.75, so the picture is not
        // stretched.
        const Vector2 window{1.0f, 0.75f};
        cameraSetViewExtent(camera, &window);
        cameraSetNearPlane(camera, 0.1f);
        cameraSetFarPlane(camera, 40.0f);
        camera->fogPlane = 10.0f;
        return true;
    }

    bool makeTexture()
    {
        Image* image = imageCreate(256, 256, 32);
        if (!image || !imageAllocatePixels(image))
            return false;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                // Makes a checkerboard of 32-texel squares. At x = 40, y = 10 the sum is 1 + 0,
                // which is odd, so the texel is light.
                const bool light = (x / 32 + y / 32) % 2 != 0;
                // Rows are stepped by the image's stride, which need not equal width times four.
                std::uint8_t* p = image->pixels + y * image->stride + x * 4;
                p[0] = light ? 0xC0 : 0x60;
                p[1] = light ? 0xA0 : 0x70;
                p[2] = light ? 0x70 : 0x40;
                p[3] = 0xFF;
            }
        Raster* raster = rasterCreate(256, 256, 0, reRASTERTYPETEXTURE | reRASTERFORMAT888);
        const bool filled = raster && rasterSetImage(raster, image);
        // The image is only a source for the raster, so it is destroyed here whether or not the
        // copy worked.
        imageDestroy(image);
        if (!filled)
            return false;
        texture = textureCreate(raster);
        if (!texture)
            return false;
        // Packs three settings into one word: the filter in the low bits, and the two wrap modes
        // starting at bits 8 and 12.
        texture->filterAddressing = textureFilterLinear | textureAddressWrap << 8 | textureAddressWrap << 12;
        return true;
    }

    bool makeGeometry()
    {
        vertexCount = terrain::vertexCount;
        triangles = terrain::triangles;
        if (!d3d8CreateVertexBuffer(vertexFormat, vertexCount * sizeof(Vertex), &vertices) ||
            !d3d8CreateIndexBuffer(triangles * 3, &indices))
            return false;
        return terrain::fill(vertices, indices);
    }

    // Builds a light and a frame that points it along at, which may have any length except zero.
    // Returns null on failure, with whatever was already made kept in the slot arrays for close to
    // free.
    Light* makeLight(int slot, std::uint8_t kind, ColourReal colour, Vector3 at, Vector3 position)
    {
        // The registry's size covers the data that plugins add behind the Light, which
        // sizeof(Light) would miss. The zeroed memory gives the fields not set below a defined
        // value.
        auto* light = static_cast<Light*>(std::calloc(1, static_cast<std::size_t>(lightRegistry.size)));
        if (!light)
            return nullptr;
        light->object.type = lightObjectType;
        light->object.subtype = kind;
        light->object.flags = lightLightsAtomics;
        // A link that points at itself is an empty ring, so the object starts out unlinked.
        light->object.link.next = light->object.link.prev = &light->object.link;
        light->colour = colour;
        light->radius = 12.0f;
        pluginRegistryConstructObject(&lightRegistry, light);
        // Stored before the frame is created, so that close still finds the light if frameCreate
        // fails.
        lights[slot] = light;
        TransformFrame* frame = frameCreate();
        if (!frame)
            return nullptr;
        lightFrames[slot] = frame;
        const float l = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
        at = {at.x / l, at.y / l, at.z / l};
        // This is the cross product of the world's up axis and at, hence level and perpendicular
        // to at. For a direction straight up or down its length is zero, and the x axis is used
        // instead of dividing by it.
        Vector3 right{at.z, 0.0f, -at.x};
        const float r = std::sqrt(right.x * right.x + right.z * right.z);
        right = r > 0 ? Vector3{right.x / r, 0.0f, right.z / r} : Vector3{1, 0, 0};
        Matrix m{};
        m.right = right;
        m.at = at;
        // The cross product of at and right completes the orthonormal basis. With at = (0, 0, 1)
        // and right = (1, 0, 0) it yields (0, 1, 0).
        m.up = {at.y * right.z - at.z * right.y, at.z * right.x - at.x * right.z, at.x * right.y - at.y * right.x};
        m.position = position;
        frameTransform(frame, &m, matrixCombineReplace);
        objectSetParentFrame(&light->object, frame);
        return light;
    }

    bool makeLights()
    {
        // The ring has to be closed on itself before the insertions below, which follow
        // worldLights.prev.
        worldLights.next = worldLights.prev = &worldLights;
        Light* sun = makeLight(0, lightDirectional, {0.9f, 0.85f, 0.7f, 1.0f}, {0.4f, -1.0f, 0.3f}, {0, 0, 0});
        Light* sky = makeLight(1, lightAmbient, {0.125f, 0.125f, 0.125f, 1.0f}, {0, 0, 1}, {0, 0, 0});
        Light* lamp = makeLight(2, lightPoint, {0.6f, 0.3f, 0.1f, 1.0f}, {0, 0, 1}, {0, 0, 10});
        if (!sun || !sky || !lamp)
            return false;
        // Appends the sun and the sky at the tail of the ring. The lamp stays out because frame
        // adds it as a local light, and listing it here too would offer it twice.
        for (Light* l : {sun, sky}) {
            l->worldLink.prev = worldLights.prev;
            l->worldLink.next = &worldLights;
            // The old tail is linked to the new light before worldLights.prev moves on; in the
            // other order the old tail would be lost.
            worldLights.prev->next = &l->worldLink;
            worldLights.prev = &l->worldLink;
        }
        worldGlobalLights = benchWorldLights;
        renderEngine->currentWorld = reinterpret_cast<SceneWorld*>(&worldTag);
        return true;
    }

    // Draws and presents one frame. False means that the clear, the start of rendering, the draw
    // or the present failed.
    bool frame()
    {
        const ColourRGBA fog{0x80, 0x90, 0xA0, 0xFF};
        if (!cameraClearBuffers(camera, &fog, cameraClearImage | cameraClearZ) || !cameraStartRender(camera))
            return false;
        renderStateSet(reRENDERSTATECULLMODE, renderStateValue(1));
        renderStateSet(reRENDERSTATEFOGENABLE, renderStateValue(1));
        // The same colour as the clear above, packed as ARGB, so fogged terrain fades into the
        // background.
        renderStateSet(reRENDERSTATEFOGCOLOR, renderStateValue(0xFF8090A0));
        renderStateSet(reRENDERSTATEFOGTYPE, renderStateValue(1));
        // The world's lights are gathered first, the lamp is added to them, and only then is the
        // whole set applied for the draw.
        d3d8LightsSetWorldLights(lightLightsAtomics);
        d3d8LightsAddLocal(lights[2]);
        d3d8LightsApply(true);
        const SurfaceProperties surface{1.0f, 0.0f, 1.0f};
        d3d8SetSurfaceMaterial(nullptr, &surface, false);
        d3d8SetTexture(texture, 0);
        d3d8SetWorldTransform(nullptr);
        d3d8SetVertexShader(vertexFormat);
        d3d8SetPixelShader(0);
        d3d8SetStreamSource(0, vertices, sizeof(Vertex));
        d3d8SetIndices(indices, 0);
        // The result is kept rather than returned at once, so a failed draw still ends the
        // camera's update and presents.
        const bool drawn = d3d8DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertexCount, 0, triangles * 3);
        cameraFinishRender(camera);
        if (!cameraPresent(camera, nullptr, 0))
            return false;
        // Right and bottom are exclusive, so this is the single pixel at (320, 240), which fits
        // the 1 x 1 probe surface.
        const RECT pixel{width / 2, height / 2, width / 2 + 1, height / 2 + 1};
        d3d8Device->CopyRects(d3d8State.renderTarget, &pixel, 1, probe, nullptr);
        return drawn;
    }

    void close()
    {
        if (started) {
            // The world pointer and the light hook are cleared before the lights go, so that
            // nothing reaches freed lights through them.
            renderEngine->currentWorld = nullptr;
            worldGlobalLights = nullptr;
            if (probe)
                probe->Release();
            // Buffers are unbound before their release, so neither the device nor the call caches
            // keep a binding to a buffer that is gone.
            d3d8SetStreamSource(0, nullptr, 0);
            d3d8SetIndices(nullptr, 0);
            d3d8ReleaseVertexBuffer(vertices);
            if (indices)
                indices->Release();
            if (texture) {
                d3d8SetTexture(nullptr, 0);
                textureRelease(texture);
            }
            for (int i = 0; i < 3; ++i) {
                if (lights[i]) {
                    // Plugin data is destructed while the light is whole, then the light leaves
                    // its frame, and only then is its memory freed. The frame is destroyed last,
                    // with no light attached to it.
                    pluginRegistryDestructObject(&lightRegistry, lights[i]);
                    objectUnlinkFromFrame(&lights[i]->object);
                    std::free(lights[i]);
                }
                if (lightFrames[i])
                    frameDestroy(lightFrames[i]);
            }
            benchwindow::destroyCamera(camera);
            d3d8LightsClose();
            renderEngineStop();
        }
        benchwindow::closeEngine(window, "ZeptEngineBench");
    }
};

void BM_EngineLitTexturedTerrain(benchmark::State& state)
{
    Scene scene;
    if (!scene.open() || !scene.frame()) {  // programs compiled outside the timing
        state.SkipWithError("the engine did not start on the OpenGL device");
        scene.close();
        return;
    }
    for (auto _ : state)
        if (!scene.frame()) {
            state.SkipWithError("a frame failed");
            break;
        }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = scene.triangles;
    scene.close();
}
// With wall time the fps rate covers work that the driver does on threads of its own, which the
// main thread's CPU time would leave out.
BENCHMARK(BM_EngineLitTexturedTerrain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
