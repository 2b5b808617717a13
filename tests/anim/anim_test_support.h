// Shared by the animation tests: an engine with the animation toolkit and
// the hierarchy plug-in attached, and animations of the rotation and
// translation scheme built from short keyframe lists.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/anim/hanim.h"
#include "engine/engine_test_helpers.h"
#include "test_device.h"

bool attachAnimForTests();

class AnimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.started());
        // The stream free list gives its first block back once it empties:
        // after one stream the block count is one that tests come back to.
        MemoryReader warm(std::vector<std::uint8_t>(1, 0));
        takeError();
    }

    TestEngine engine{0x10000, attachAnimForTests};
};

struct Key {
    float time;
    HanimQuat q;
    Vector3 t;
    std::int32_t prev;  // index, -1 none
};

constexpr HanimQuat identityQuat{0.0f, 0.0f, 0.0f, 1.0f};

// A rotation of the angle (radians) about the unit axis.
HanimQuat axisAngle(float x, float y, float z, float angle);

// An animation of scheme 1 holding the keys; null when it cannot be made.
Animation* makeAnimation(float duration, const std::vector<Key>& keys);

inline HanimInterpFrame* slotOf(AnimInterpolator* interp, int node)
{
    return static_cast<HanimInterpFrame*>(animInterpSlot(interp, node));
}

inline HanimKeyframe* keyOf(Animation* anim, int index)
{
    return static_cast<HanimKeyframe*>(animKeyframe(anim, index));
}
