// The affine 4x3 matrix with its flags word, and the matrix module (module
// 0x402): its free list, the identity mask, the replaceable product and the
// tolerances of the flag update. Vectors are rows: a point p goes to
// p.x * right + p.y * up + p.z * at + position, so a * b applies a first.
#pragma once

#include <cstdint>

#include "engine/core/memory.h"
#include "engine/core/vector.h"

struct Matrix {
    Vector3 right;
    std::uint32_t flags;
    Vector3 up;
    std::uint32_t pad1;
    Vector3 at;
    std::uint32_t pad2;
    Vector3 position;
    std::uint32_t pad3;
};
static_assert(sizeof(Matrix) == 64);

constexpr std::uint32_t matrixFlagNormal = 0x1;      // the axis rows have unit length
constexpr std::uint32_t matrixFlagOrthogonal = 0x2;  // the axis rows are mutually perpendicular
constexpr std::uint32_t matrixFlagOrthonormal = 0x3;
constexpr std::uint32_t matrixFlagIdentity = 0x20000;

// How rotate, translate, scale and transform combine a matrix M with their
// own matrix N.
constexpr std::uint32_t matrixCombineReplace = 0;     // M = N
constexpr std::uint32_t matrixCombinePreConcat = 1;   // M = N * M: N acts first
constexpr std::uint32_t matrixCombinePostConcat = 2;  // M = M * N: N acts after M

// The multiply slot: out = a * b, writing only out's twelve element words.
// Never called with out equal to a or b.
using MatrixMultiplyFunc = Matrix* (*)(Matrix* out, const Matrix* a, const Matrix* b);
Matrix* matrixMultiplyDefault(Matrix* out, const Matrix* a, const Matrix* b);
// Installs the slot; null installs the default. False while the module is not
// open.
bool matrixSetMultiplyFunction(MatrixMultiplyFunc multiply);

// Upper bounds of the three error measures for the flag update.
struct MatrixTolerances {
    float normality;
    float orthogonality;
    float identity;
};
constexpr float matrixDefaultTolerance = 0.01f;

// From the free list, set to the identity with flags 0x20003; null when the
// module is closed or the free list fails.
Matrix* matrixCreate();
bool matrixDestroy(Matrix* matrix);
// Callers that write the elements directly clear 0x20003 with this.
Matrix* matrixMarkModified(Matrix* matrix);

// out = a * b with the identity short-cuts; out may be a or b. Flags of a
// computed product: a.flags & b.flags.
Matrix* matrixMultiply(Matrix* out, const Matrix* a, const Matrix* b);
// Identity copied, orthonormal transposed (flags 3), anything else by the
// adjugate over the determinant (flags 0; a zero determinant leaves the
// adjugate unscaled). out may be in.
Matrix* matrixInvert(Matrix* out, const Matrix* in);
// Normalises the rows, keeps one, rebuilds the other two from cross products;
// out may be in.
Matrix* matrixOrthonormalise(Matrix* out, const Matrix* in);
// Recomputes bits 0x1, 0x2 and 0x20000; null takes the module's tolerances.
Matrix* matrixUpdateFlags(Matrix* matrix, const MatrixTolerances* tolerances);

// Each returns the matrix, or null (matrix unchanged, error {1, 0x80000003})
// for a combine mode other than 0, 1 and 2. The angle is in degrees.
Matrix* matrixRotate(Matrix* matrix, const Vector3* axis, float angle, std::uint32_t combine);
Matrix* matrixRotateCosSin(Matrix* matrix, const Vector3* unitAxis, float oneMinusCos, float sine,
                           std::uint32_t combine);
Matrix* matrixTranslate(Matrix* matrix, const Vector3* translation, std::uint32_t combine);
Matrix* matrixScale(Matrix* matrix, const Vector3* scale, std::uint32_t combine);
Matrix* matrixTransform(Matrix* matrix, const Matrix* other, std::uint32_t combine);

// right . (up x at)
float matrixDeterminant(const Matrix* matrix);
// Sum of (|row|^2 - 1)^2 over the axis rows.
float matrixNormalityError(const Matrix* matrix);
// (at . up)^2 + (at . right)^2 + (up . right)^2
float matrixOrthogonalityError(const Matrix* matrix);
// Sum of squares of the axis part less the unit matrix, and of the position.
float matrixIdentityError(const Matrix* matrix);

struct MatrixModuleData {
    FreeList* matrices;
    std::uint32_t identityMask;
    MatrixMultiplyFunc multiply;
    MatrixTolerances tolerances;
};
void* matrixModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* matrixModuleClose(void* instance, std::int32_t offset, std::int32_t size);
std::int32_t matrixModuleOpenCount();
