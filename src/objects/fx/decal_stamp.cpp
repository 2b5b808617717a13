/*
 * Builds an orthonormal frame from the triangle's edges, scales its two in-plane axes and hands
 * the four corners to the pool as a quad. Visibility and degenerate triangles are settled before
 * the pool is touched, so an early null leaves it unchanged. The frame is then kept in the new
 * slot's effect words.
 */
#include "objects/fx/decal_stamp.h"

#include <cmath>

#include "kit/state/camera_words.h"
#include "objects/objects.h"

namespace {

constexpr float cameraNudge = 0.002f;

Vector3 sub(const Vector3& a, const Vector3& b)
{
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector3 add(const Vector3& a, const Vector3& b)
{
    return Vector3{a.x + b.x, a.y + b.y, a.z + b.z};
}

Vector3 scaled(const Vector3& v, float s)
{
    return Vector3{v.x * s, v.y * s, v.z * s};
}

Vector3 cross(const Vector3& a, const Vector3& b)
{
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The unit vector, or false for a vector without length.
bool unit(const Vector3& v, Vector3* out)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated test so that a NaN length fails too; the second test catches overflow
    // to infinity.
    if (!(length > 1.0e-12f) || !std::isfinite(length))
        return false;
    *out = scaled(v, 1.0f / length);
    return true;
}

const Vector3& cameraEye()
{
    const std::int32_t slot = currentCameraSlot >= 0 && currentCameraSlot < cameraSlotCount ? currentCameraSlot : 0;
    return cameraSlots[slot].eye;
}

void store(SlotWord* words, const Vector3& v)
{
    words[0].f = v.x;
    words[1].f = v.y;
    words[2].f = v.z;
}

}  // namespace

DecalSlot* decalStampOnTriangle(GenObject* pool, float size, const Vector3* point, const Vector3 triangle[3],
                                const std::uint32_t* colour, std::int32_t a, std::int32_t b, float c)
{
    if (!pool || !point || !triangle || !cameraSphereVisible(point, size))
        return nullptr;
    const Vector3 e1 = sub(triangle[1], triangle[0]);
    const Vector3 e2 = sub(triangle[2], triangle[0]);
    Vector3 n;
    Vector3 s;
    Vector3 r;
    // r ends up along e1: edges (1,0,0) and (0,1,0) give n (0,0,1), s (0,1,0), r (1,0,0).
    if (!unit(cross(e1, e2), &n) || !unit(cross(n, e1), &s) || !unit(cross(s, n), &r))
        return nullptr;
    // Size is half the side: corners lie at plus and minus both axes.
    r = scaled(r, size);
    s = scaled(s, size);
    Vector3 toCamera;
    Vector3 centre = *point;
    // With the eye exactly on the point there is no direction, and the centre stays put.
    if (unit(sub(cameraEye(), *point), &toCamera))
        centre = add(centre, scaled(toCamera, cameraNudge));
    // Corners run in zigzag order, not round the edge: c1 to c2 is a diagonal.
    const Vector3 c0 = sub(add(centre, r), s);
    const Vector3 c1 = add(add(centre, r), s);
    const Vector3 c2 = sub(sub(centre, r), s);
    const Vector3 c3 = add(sub(centre, r), s);
    const std::int32_t index = objectSlotAddQuad(pool, &c0, &c1, &c2, &c3, colour);
    if (index < 0)
        return nullptr;
    DecalSlot& entry = pool->decals[index];
    // The nudged centre is stored, not the hit point.
    store(&entry.effect[0], centre);
    store(&entry.effect[3], r);
    store(&entry.effect[6], s);
    entry.effect[9].f = c;
    entry.effect[10].i = a;
    entry.effect[11].i = b;
    return &entry;
}
