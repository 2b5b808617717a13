// Shared by the car tests: an engine with the random generator, an empty
// object pool, the car's globals at their race defaults and neutral track
// conditions; cars built in code for a lane.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "car/car_data.h"
#include "engine/plugins/random.h"
#include "test_device.h"

class CarTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The lane's car of the class, reset on its lane's line (left lane at
    // x 0.455, right lane at -0.455) with the class's default tune.
    CarData* makeCar(std::int32_t lane, std::int32_t carClass, bool computerDriven = false);
    // Puts the car's front wheel at a distance from its start line.
    void placeFrontWheel(CarData* car, float distance);

    TestEngine engine{0x10000, randomPluginAttach};
};
