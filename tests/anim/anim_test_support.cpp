/*
 * Attaches the animation plug-ins for the test engine and builds rotations and keyframe
 * animations, turning predecessor indexes into pointers within the animation's own array.
 */
#include "anim_test_support.h"

bool attachAnimForTests()
{
    animPluginAttach();
    return hanimPluginAttach();
}

HanimQuat axisAngle(float x, float y, float z, float angle)
{
    // The half angle gives a unit quaternion when the axis has length one.
    float s = std::sin(angle / 2.0f);
    return {x * s, y * s, z * s, std::cos(angle / 2.0f)};
}

Animation* makeAnimation(float duration, const std::vector<Key>& keys)
{
    Animation* anim = animCreate(hanimSchemeId, static_cast<std::int32_t>(keys.size()), 0, duration);
    if (!anim)
        return nullptr;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        HanimKeyframe* k = keyOf(anim, static_cast<int>(i));
        k->time = keys[i].time;
        k->q = keys[i].q;
        k->t = keys[i].t;
        k->prev = keys[i].prev >= 0 ? keyOf(anim, keys[i].prev) : nullptr;
    }
    return anim;
}
