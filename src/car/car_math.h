// The exact vector helpers of the car's physics: frames carried from frame to
// frame need the full square root, not the engine's table.
#pragma once

#include <cmath>

#include "engine/core/matrix.h"
#include "engine/core/vector_ops.h"

inline float carLength(const Vector3& v)
{
    return std::sqrt(vectorDot(v, v));
}

// At unit length; a vector too short to have a direction gives the fallback.
inline Vector3 carUnitOr(const Vector3& v, const Vector3& fallback)
{
    const float n = carLength(v);
    return n > 1e-9f ? vectorScaled(v, 1.0f / n) : fallback;
}

// Keeps the at axis; the up axis only guides.
inline void carOrthonormalise(Matrix& m)
{
    m.at = carUnitOr(m.at, Vector3{0.0f, 0.0f, 1.0f});
    m.up = carUnitOr(vectorSub(m.up, vectorScaled(m.at, vectorDot(m.up, m.at))), Vector3{0.0f, 1.0f, 0.0f});
    m.right = vectorCross(m.up, m.at);
    m.flags = matrixFlagOrthonormal;
}

// A direction of the frame's own space in the world.
inline Vector3 carCarry(const Matrix& m, const Vector3& v)
{
    return Vector3{v.x * m.right.x + v.y * m.up.x + v.z * m.at.x, v.x * m.right.y + v.y * m.up.y + v.z * m.at.y,
                   v.x * m.right.z + v.y * m.up.z + v.z * m.at.z};
}
