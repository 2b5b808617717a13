// Stand-ins for the world collision queries until they land: the strip
// bounce the sparks use, and queries that meet nothing.
#include <cmath>

#include "objects/fx/fx_collision.h"

namespace {

constexpr float stripHalfWidth = 0.877824f;

}  // namespace

std::int32_t particleMoveBounce(Vector3* position, Vector3* velocity, float radius, float damping, std::int32_t mode)
{
    // A null pointer or mode 0 skips the plain step as well, not just the bounce.
    if (!position || !velocity || !mode)
        return 0;
    Vector3& p = *position;
    Vector3& v = *velocity;
    // Velocity is the distance covered per call; no frame time enters here.
    p = Vector3{p.x + v.x, p.y + v.y, p.z + v.z};
    std::int32_t bounced = 0;
    if (p.y < radius) {
        p.y = radius;
        v = Vector3{damping * v.x, -damping * v.y, damping * v.z};
        bounced = 1;
    }
    // For radius 0.1 the centre may reach 0.777824 to either side before it is put back and its x
    // velocity reversed.
    const float limit = stripHalfWidth - radius;
    if (std::fabs(p.x) > limit) {
        p.x = p.x < 0.0f ? -limit : limit;
        v = Vector3{-damping * v.x, damping * v.y, damping * v.z};
        bounced = 1;
    }
    return bounced;
}

std::int32_t collideSlideSphereWorld(const Vector3*, Vector3*, float)
{
    return 0;
}

std::int32_t collideSphereNormal(Vector3* normal, const Vector3*, float)
{
    // The normal is cleared even though nothing is met, so a caller that reads it gets zeros.
    if (normal)
        *normal = Vector3{};
    return 0;
}

bool fxLineHitWorld(const Vector3&, const Vector3&, Vector3*, Vector3*)
{
    return false;
}
