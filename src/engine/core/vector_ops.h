// Inline arithmetic on three-float vectors, for code that works with them
// term by term.
#pragma once

#include "engine/core/vector.h"

inline Vector3 vectorAdd(const Vector3& a, const Vector3& b)
{
    return Vector3{a.x + b.x, a.y + b.y, a.z + b.z};
}

inline Vector3 vectorSub(const Vector3& a, const Vector3& b)
{
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vector3 vectorScaled(const Vector3& v, float s)
{
    return Vector3{v.x * s, v.y * s, v.z * s};
}

inline float vectorDot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vector3 vectorCross(const Vector3& a, const Vector3& b)
{
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The vector at unit length by the table square root; zero stays zero.
inline Vector3 vectorUnit(const Vector3& v)
{
    Vector3 out;
    vectorNormalize(&out, &v);
    return out;
}
