// The engine's three-float vector, its table-driven square roots and the
// point and direction transforms. The two 4096-entry tables and the four
// transform slots are the vector module's data (module 0x401), made when the
// engine starts and gone when it stops.
#pragma once

#include <cstdint>

struct Vector3 {
    float x, y, z;
};

struct Matrix;

// Square root and reciprocal square root by table, accurate to about one part
// in 4096; 0 gives 0. Negative inputs are not supported. Before the engine
// starts the same entries are computed on the spot.
float mathTableSqrt(float x);
float mathTableInvSqrt(float x);

// Length by the table square root; 0 for the zero vector.
float vectorLength(const Vector3* v);
// Writes in scaled by the table reciprocal of its length and returns that
// factor (not the length); the zero vector gives the zero vector and 0. out
// may be in.
float vectorNormalize(Vector3* out, const Vector3* in);
inline float vectorNormalise(Vector3* out, const Vector3* in)
{
    return vectorNormalize(out, in);
}

// The transform slots. A point is carried to x * right + y * up + z * at +
// position; a direction takes the same sum without the position. Arrays are
// packed Vector3s; out may be in. Replacements write only the vectors and are
// never called with a count of 0.
using VectorTransformPointFunc = Vector3* (*)(Vector3* out, const Vector3* in, const Matrix* matrix);
using VectorTransformPointsFunc = Vector3* (*)(Vector3* out, const Vector3* in, std::int32_t count,
                                               const Matrix* matrix);

// Each calls its slot (the portable default while the module is closed) and
// returns out; a count of 0 or less transforms nothing.
Vector3* vectorTransformPoint(Vector3* out, const Vector3* in, const Matrix* matrix);
Vector3* vectorTransformPoints(Vector3* out, const Vector3* in, std::int32_t count, const Matrix* matrix);
Vector3* vectorTransformVector(Vector3* out, const Vector3* in, const Matrix* matrix);
Vector3* vectorTransformVectors(Vector3* out, const Vector3* in, std::int32_t count, const Matrix* matrix);

// The portable routines the module installs when it opens.
Vector3* vectorTransformPointDefault(Vector3* out, const Vector3* in, const Matrix* matrix);
Vector3* vectorTransformPointsDefault(Vector3* out, const Vector3* in, std::int32_t count, const Matrix* matrix);
Vector3* vectorTransformVectorDefault(Vector3* out, const Vector3* in, const Matrix* matrix);
Vector3* vectorTransformVectorsDefault(Vector3* out, const Vector3* in, std::int32_t count, const Matrix* matrix);

// Installs the four slots; null installs that slot's default. False while the
// module is not open (the slots live in its data).
bool vectorSetTransformFunctions(VectorTransformPointFunc point, VectorTransformPointsFunc points,
                                 VectorTransformPointFunc direction, VectorTransformPointsFunc directions);

constexpr int mathTableEntries = 4096;

struct VectorModuleData {
    std::uint32_t* sqrtTable;
    std::uint32_t* invSqrtTable;
    VectorTransformPointFunc transformPoint;
    VectorTransformPointsFunc transformPoints;
    VectorTransformPointFunc transformVector;
    VectorTransformPointsFunc transformVectors;
};
void* vectorModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* vectorModuleClose(void* instance, std::int32_t offset, std::int32_t size);
std::int32_t vectorModuleOpenCount();

struct Vector2 {
    float x, y;
};

// An axis-aligned box: the maximum corner, then the minimum corner.
struct BoundingBox {
    Vector3 max;
    Vector3 min;
};

struct BoundingSphere {
    Vector3 centre;
    float radius;
};
