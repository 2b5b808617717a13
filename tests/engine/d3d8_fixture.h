// The engine started on the Direct3D 8 driver over FakeDevice, on a FakeWindow.
// Every test ends by checking that the fake saw no broken rule and that
// nothing the driver made outlives the engine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/d3d8/d3d8_lights.h"
#include "engine_test_helpers.h"
#include "platform/d3d8/fake_device.h"
#include "support/fake_window.h"
#include "test_device.h"

inline std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

class D3d8Test : public ::testing::Test {
protected:
    FakeDevice fake;
    FakeWindow window{640, 480};

    void SetUp() override
    {
        testEngineShutdown();
        fake.install();
    }

    void TearDown() override
    {
        testEngineShutdown();
        renderEngineSetDriver(nullptr);
        EXPECT_TRUE(fake.violations().empty()) << joinLines(fake.violations());
        EXPECT_EQ(fake.liveObjects(), 0) << joinLines(fake.liveNames());
    }

    // Initialise and open on the driver; the light extension when asked.
    bool open(bool lights = false)
    {
        d3d8DriverInstall();
        if (!renderEngineInitialise(nullptr, 0, 0x10000))
            return false;
        if (lights && !d3d8LightPluginAttach())
            return false;
        RenderEngineOpenParams params{window.hwnd()};
        return renderEngineOpen(&params);
    }

    bool start(bool lights = false)
    {
        return open(lights) && renderEngineStart();
    }

    // A camera on a frame of its own, drawing into the back buffer.
    static Camera* makeCamera(std::int32_t width = 640, std::int32_t height = 480)
    {
        Camera* camera = cameraObjectCreate();
        TransformFrame* frame = frameCreate();
        if (!camera || !frame)
            return nullptr;
        cameraSetFrame(camera, frame);
        camera->frameBuffer = rasterCreate(width, height, 0, reRASTERTYPECAMERA);
        camera->depthBuffer = rasterCreate(width, height, 0, reRASTERTYPEZBUFFER);
        return camera;
    }

    static void destroyCamera(Camera* camera)
    {
        if (!camera)
            return;
        if (camera->frameBuffer)
            rasterDestroy(camera->frameBuffer);
        if (camera->depthBuffer)
            rasterDestroy(camera->depthBuffer);
        TransformFrame* frame = camera->object.parent;
        cameraObjectDestroy(camera);
        if (frame)
            frameDestroy(frame);
    }
};
