// The game's text on the OpenGL device at 640 x 480: a menu page's worth of
// text (24 wrapped lines of about 60 characters, with shadows) printed into
// one camera per iteration, each print measured first as the convenience
// printers do; and the layout alone, measuring the same page. A read of one
// pixel ends each frame, so that the GL work is inside the timing.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "view/camera/cameras.h"
#include "kit/draw2d/fonts.h"
#include "frame/startup.h"
#include "kit/draw2d/text.h"
#include "kit/loop/window.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_renderstate.h"
#include "gl_window.h"
#include "platform/d3d8/gl_device.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"

namespace {

constexpr int width = 640;
constexpr int height = 480;

const char* const page =
    "The crew chief looks over the car after the last qualifying round. The clutch is slipping too early, "
    "so add a little static pressure and move the first stage back by a tenth of a second.\n"
    "Tire pressure: lower it by half a pound to keep the launch from smoking the tires.\n\n"
    "Weather: the track is warm and the air is dry; expect the engine to make less power than this morning, "
    "so lean the fuel mixture a little and keep the ignition timing where it is. Gears: leave them alone.\n"
    "Wings: more rear wing angle keeps the car planted at the top end, at the cost of a little speed.";

// One benchmark's window, engine, camera and font, used in the order open, frame, close. The
// global font slots point into this object's table and at its font, so close has to run before the
// object goes out of scope, even when open failed halfway.
struct Scene {
    HWND window = nullptr;
    Camera* camera = nullptr;
    Texture* font = nullptr;
    IDirect3DSurface8* probe = nullptr;
    std::array<GlyphRecord, glyphTableSize> records{};
    std::array<GlyphRecord*, glyphTableSize> table{};
    bool started = false;

    // Stops at the first step that fails and undoes nothing; the caller hands whatever was made to
    // close. The driver is installed before the engine initialises, and the engine must be running
    // before the camera, font and probe can be created.
    bool open()
    {
        window = benchwindow::open("ZeptTextBench", width, height);
        if (!window)
            return false;
        d3d8DriverInstall();
        if (!renderEngineInitialise(nullptr, 0, 0x100000))
            return false;
        RenderEngineOpenParams params{window};
        if (!renderEngineOpen(&params) || !renderEngineStart())
            return false;
        // From here on close has engine objects to release and an engine to stop.
        started = true;
        camera = benchwindow::createCamera(width, height);
        if (!camera)
            return false;
        cameraSetNearPlane(camera, 0.1f);
        // The main camera and the screen size are globals that nothing else in this benchmark
        // sets.
        mainCamera = camera;
        screenWidth = width;
        screenHeight = height;
        return makeFont() && SUCCEEDED(d3d8Device->CreateImageSurface(1, 1, D3DFMT_X8R8G8B8, &probe));
    }

    // 16 x 8 cells of 16 x 32 texels; every code its own cell.
    bool makeFont()
    {
        Image* image = imageCreate(256, 256, 32);
        if (!image || !imageAllocatePixels(image))
            return false;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                std::uint8_t* p = image->pixels + y * image->stride + x * 4;
                p[0] = p[1] = p[2] = 0xFF;
                // The texels are all white, and the alpha alone shapes a glyph: a 12 x 28 block
                // with every third diagonal left clear. The remaining 4 columns and rows of a cell
                // stay transparent, which keeps neighbouring glyphs apart.
                p[3] = (x % 16 < 12 && y % 32 < 28 && (x + y) % 3) ? 0xFF : 0;
            }
        Raster* raster = rasterCreate(256, 256, 0, reRASTERTYPETEXTURE | reRASTERFORMAT8888);
        const bool filled = raster && rasterSetImage(raster, image);
        // The image was only a source for the raster, so it is destroyed whether or not the
        // transfer worked, before the result is tested.
        imageDestroy(image);
        if (!filled)
            return false;
        font = textureCreate(raster);
        if (!font)
            return false;
        for (int code = 0; code < 128; ++code) {
            // The column is code % 16 and the row code / 16, both in whole cells. Code 65 is in
            // column 1, row 4, so its u is 16 / 256 = 0.0625 and its v is 128 / 256 = 0.5.
            const float u = static_cast<float>(code % 16 * 16) / 256.0f;
            const float v = static_cast<float>(code / 16 * 32) / 256.0f;
            records[code] = {12, 12, 28, 0, u, v, u + 12.0f / 256.0f, v + 28.0f / 256.0f, 0, {}};
            table[code] = &records[code];
        }
        // Font slot 0 is the one setUpPage selects. It only borrows the texture and the table,
        // which still belong to the Scene.
        fontTextures[0] = font;
        fontGlyphTables[0] = table.data();
        textResetState();
        return true;
    }

    // Runs before every print, so each frame starts from the same position, box and colours
    // whatever the last print left behind. The clip, 40 to 450, is narrower than the box, 20 to
    // 470, so text at the top and bottom edges of the box meets the clip.
    void setUpPage()
    {
        const ColourRGBA white{255, 255, 255, 255};
        const ColourRGBA shadow{0, 0, 0, 160};
        textSetFont(0);
        textSetScale(0.7f, 0.7f);
        textSetColor(&white);
        textSetShadow(1, 2, 2, &shadow);
        textSetBox(20, 620, 20, 470);
        textSetClip(20, 620, 40, 450);
        textSetClipFade(0.0f);
        textSetPosition(20, 20);
    }

    // Draws one page between the camera's start and finish, then copies a pixel back. A false
    // return means that the clear, the start or the finish failed.
    bool frame()
    {
        const ColourRGBA grey{40, 40, 40, 255};
        if (!cameraClearBuffers(camera, &grey, cameraClearImage | cameraClearZ) || !cameraStartRender(camera))
            return false;
        renderStateSet(reRENDERSTATECULLMODE, renderStateValue(1));
        renderStateSet(reRENDERSTATESRCBLEND, renderStateValue(5));
        renderStateSet(reRENDERSTATEDESTBLEND, renderStateValue(6));
        setUpPage();
        benchmark::DoNotOptimize(textMeasureWidth(page));
        textPrint(page);
        if (!cameraFinishRender(camera))
            return false;
        // The right and bottom edges are exclusive, so this covers just the pixel at 320, 240.
        const RECT pixel{width / 2, height / 2, width / 2 + 1, height / 2 + 1};
        d3d8Device->CopyRects(d3d8State.renderTarget, &pixel, 1, probe, nullptr);
        return true;
    }

    // Takes the font and camera out of the globals first, so the text code holds no pointer to
    // them when they are released. The probe, font and camera then go while the engine still runs,
    // and the window is closed last.
    void close()
    {
        fontTextures[0] = nullptr;
        fontGlyphTables[0] = nullptr;
        textResetState();
        mainCamera = nullptr;
        if (started) {
            if (probe)
                probe->Release();
            if (font)
                textureRelease(font);
            benchwindow::destroyCamera(camera);
            renderEngineStop();
        }
        benchwindow::closeEngine(window, "ZeptTextBench");
    }
};

void BM_TextPrintPage(benchmark::State& state)
{
    Scene scene;
    if (!scene.open()) {
        state.SkipWithError("the engine did not start");
        scene.close();
        return;
    }
    for (auto _ : state)
        if (!scene.frame()) {
            // SkipWithError doesn't leave the loop by itself; the break does, and the scene is
            // still closed below.
            state.SkipWithError("a frame failed");
            break;
        }
    // An item is one character of the page, so the rate reads as characters a second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::string(page).size()));
    scene.close();
}
BENCHMARK(BM_TextPrintPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Measuring draws nothing, so there is no window, engine or texture here, only a glyph table and
// the text state.
void BM_TextMeasurePage(benchmark::State& state)
{
    std::array<GlyphRecord, glyphTableSize> records{};
    std::array<GlyphRecord*, glyphTableSize> table{};
    for (int code = 0; code < 128; ++code) {
        // The same glyph sizes as in the printing benchmark, with the texture coordinates left at
        // zero. Together with the equal scale and box below, they make the page wrap over the same
        // widths.
        records[code] = {12, 12, 28, 0, 0, 0, 0, 0, 0, {}};
        table[code] = &records[code];
    }
    fontGlyphTables[0] = table.data();
    screenWidth = width;
    screenHeight = height;
    textResetState();
    textSetFont(0);
    textSetScale(0.7f, 0.7f);
    textSetBox(20, 620, 20, 470);
    textSetPosition(20, 20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(textMeasureWidth(page));
        benchmark::DoNotOptimize(textMeasureHeight(page));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::string(page).size()));
    // The table is a local array, so the global slot must let go of it before the function
    // returns.
    fontGlyphTables[0] = nullptr;
}
BENCHMARK(BM_TextMeasurePage);

}  // namespace
