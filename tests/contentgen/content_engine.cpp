/*
 * Brings the engine up over a fake Direct3D 8 device before each test and takes it down
 * afterwards. A failed ASSERT leaves SetUp at once, so `started` turns true only when each checked
 * step has passed, and TearDown, which runs either way, stops the engine only then.
 */
#include "content_engine.h"

#include "kit/engine/engine_files.h"
#include "frame/startup.h"
#include "engine/core/engine.h"
#include "engine/d3d8/d3d8_driver.h"
#include "engine/fs/file_system.h"
#include "generated_game.h"

void ContentEngineTest::SetUp()
{
    previous = std::filesystem::current_path();
    std::filesystem::current_path(generatedGame());
    fake.install();
    d3d8DriverInstall();
    ASSERT_TRUE(renderEngineInitialise(&gameMemoryFuncs, 0, 0x800000));
    enginePluginsAttach();
    RenderEngineOpenParams params{window.hwnd()};
    ASSERT_TRUE(renderEngineOpen(&params));
    ASSERT_TRUE(renderEngineStart());
    ASSERT_TRUE(fileSystemManagerOpen(-1));
    ASSERT_EQ(fileSystemInstallGame(), 1);
    imageFormatsRegister();
    started = true;
}

void ContentEngineTest::TearDown()
{
    if (started)
        engineStop();
    renderEngineSetDriver(nullptr);
    fake.uninstall();
    std::filesystem::current_path(previous);
    // Counted last, once the engine has stopped and the driver is unset, so a device object still
    // held fails the test.
    EXPECT_EQ(fake.liveObjects(), 0);
}
