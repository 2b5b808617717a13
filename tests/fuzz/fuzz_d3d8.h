// Shared by the fuzz targets of the Direct3D 8 driver's readers: an engine
// started once on the driver over FakeDevice and a fake window, and counts of
// what is alive so a target can see that a failed read left nothing.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "engine/core/engine.h"
#include "engine/core/modules.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_driver.h"
#include "fuzz_engine.h"
#include "platform/d3d8/fake_device.h"
#include "support/fake_window.h"

inline FakeDevice& fuzzFakeDevice()
{
    static FakeDevice* fake = new FakeDevice;
    return *fake;
}

// Initialises, opens and starts the engine on the driver; only the first call
// does anything. Aborts when the engine cannot start.
inline void fuzzD3d8EngineStart()
{
    static bool started = [] {
        static FakeWindow* window = new FakeWindow(640, 480);
        fuzzFakeDevice().install();
        d3d8DriverInstall();
        RenderEngineOpenParams params{window->hwnd()};
        return renderEngineInitialise(nullptr, 0, 0x10000) && renderEngineOpen(&params) && renderEngineStart();
    }();
    if (!started)
        std::abort();
}

inline std::size_t fuzzUsed(FreeList* list)
{
    std::size_t n = 0;
    freeListForAllUsed(list, [](void*, void* count) { ++*static_cast<std::size_t*>(count); }, &n);
    return n;
}

inline std::size_t fuzzRastersInUse()
{
    auto* data = static_cast<RasterModuleData*>(renderEnginePluginData(renderEngineGetPluginOffset(rasterModuleId)));
    return fuzzUsed(data->rasters);
}

inline std::size_t fuzzTexturesInUse()
{
    auto* data =
        static_cast<TextureModuleData*>(renderEnginePluginData(renderEngineGetPluginOffset(textureModuleId)));
    return fuzzUsed(data->textures);
}

// What a read may not leave behind.
struct FuzzAlive {
    std::size_t rasters = fuzzRastersInUse();
    std::size_t textures = fuzzTexturesInUse();
    int deviceObjects = fuzzFakeDevice().liveObjects();

    void check() const
    {
        if (fuzzRastersInUse() != rasters || fuzzTexturesInUse() != textures ||
            fuzzFakeDevice().liveObjects() != deviceObjects || !fuzzFakeDevice().violations().empty())
            std::abort();
    }
};
