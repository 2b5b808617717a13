// The engine started as the game starts it (its memory functions and
// plug-ins, the Direct3D 8 driver, here over FakeDevice) with the game's file
// system over the generated game directory, which is the current directory
// while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/d3d8/fake_device.h"
#include "support/fake_window.h"

class ContentEngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    FakeDevice fake;
    FakeWindow window{640, 480};
    std::filesystem::path previous;
    bool started = false;
};
