/*
 * Does arithmetic on affine transforms stored as three axis rows and a position row, with points
 * treated as row vectors, so in a product the left operand acts first. Flag bits record what is
 * known of the elements, and multiplication and inversion trust them to take short cuts; code that
 * writes elements must therefore keep the flags in step. The combining functions check their mode
 * first, and general products go through a replaceable multiply function. That function, the
 * tolerances and the matrix pool live in module data reachable between open and close; outside
 * that span the arithmetic uses built-in defaults, but no matrix can be created.
 */
#include "engine/core/matrix.h"

#include <cmath>
#include <initializer_list>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/modules.h"

namespace {

constexpr std::uint32_t hintMatrixList = 0x4000D;
constexpr std::uint32_t hintMatrix = 0x3000D;
constexpr float degreesToRadians = 0.017453292f;

// Successful opens less the closes that found a list to destroy.
std::int32_t matrixModuleOpens = 0;
// The module's data while it is open.
MatrixModuleData* matrixData = nullptr;

std::uint32_t identityMask()
{
    return matrixData ? matrixData->identityMask : matrixFlagIdentity;
}

bool isIdentity(const Matrix* m)
{
    return (m->flags & identityMask()) != 0;
}

MatrixMultiplyFunc multiplySlot()
{
    return matrixData ? matrixData->multiply : matrixMultiplyDefault;
}

// Relies on the combine modes being unsigned with post-concatenation the highest, so one
// comparison covers them. Callers test this before touching the matrix, which is why a bad mode
// leaves it unchanged, and why the default branches of their switches can stand for
// post-concatenation.
bool badCombine(std::uint32_t combine)
{
    if (combine <= matrixCombinePostConcat)
        return false;
    errorPostCode(engineCoreModuleId, errorMakeCode(errorBadValue, "Invalid combination type"));
    return true;
}

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector3 scaled(const Vector3& v, float s)
{
    return {v.x * s, v.y * s, v.z * s};
}

// Normalised by the table reciprocal root; a zero vector stays zero.
Vector3 normalised(const Vector3& v)
{
    return scaled(v, mathTableInvSqrt(dot(v, v)));
}

// The twelve element words; flags and pads stay.
void copyElements(Matrix* out, const Matrix* in)
{
    out->right = in->right;
    out->up = in->up;
    out->at = in->at;
    out->position = in->position;
}

void setAxes(Matrix* m, const Vector3& right, const Vector3& up, const Vector3& at, const Vector3& position)
{
    m->right = right;
    m->up = up;
    m->at = at;
    m->position = position;
}

// Through the slot, which never sees out equal to an operand.
void product(Matrix* out, const Matrix* a, const Matrix* b)
{
    // A replacement multiply function may write its output while still reading its operands, so an
    // aliased result is built in a temporary. Only the elements are copied back, which leaves
    // setting the flags to the caller.
    MatrixMultiplyFunc multiply = multiplySlot();
    if (out == a || out == b) {
        Matrix t = *out;
        multiply(&t, a, b);
        copyElements(out, &t);
    } else {
        multiply(out, a, b);
    }
}

}  // namespace

// Rows of a are carried through b's axes, and only the position row also gains b's position. All
// four rows are finished before out is written, so this version would work even with out equal to
// an operand.
Matrix* matrixMultiplyDefault(Matrix* out, const Matrix* a, const Matrix* b)
{
    auto row = [b](const Vector3& r, const Vector3* add) {
        Vector3 v;
        v.x = r.x * b->right.x + r.y * b->up.x + r.z * b->at.x;
        v.y = r.x * b->right.y + r.y * b->up.y + r.z * b->at.y;
        v.z = r.x * b->right.z + r.y * b->up.z + r.z * b->at.z;
        if (add) {
            v.x += add->x;
            v.y += add->y;
            v.z += add->z;
        }
        return v;
    };
    Vector3 right = row(a->right, nullptr);
    Vector3 up = row(a->up, nullptr);
    Vector3 at = row(a->at, nullptr);
    Vector3 position = row(a->position, &b->position);
    setAxes(out, right, up, at, position);
    return out;
}

bool matrixSetMultiplyFunction(MatrixMultiplyFunc multiply)
{
    if (!matrixData)
        return false;
    // Null puts the default back. The choice lasts until the module is next opened, because
    // matrixModuleOpen resets the slot.
    matrixData->multiply = multiply ? multiply : matrixMultiplyDefault;
    return true;
}

// Returns null while the module is closed or when the pool gives no memory. The new matrix is
// flagged as identity, so multiplying by it is a plain copy until its flags change.
Matrix* matrixCreate()
{
    if (!matrixData)
        return nullptr;
    auto* m = static_cast<Matrix*>(renderEngine->freeListAllocFunc(matrixData->matrices, hintMatrix));
    if (!m)
        return nullptr;
    *m = Matrix{{1.0f, 0.0f, 0.0f}, matrixFlagIdentity | matrixFlagOrthonormal, {0.0f, 1.0f, 0.0f}, 0,
                {0.0f, 0.0f, 1.0f}, 0, {0.0f, 0.0f, 0.0f}, 0};
    return m;
}

// Returns true even when there was nothing to free, that is for a null matrix or a closed module.
bool matrixDestroy(Matrix* matrix)
{
    if (matrix && matrixData)
        renderEngine->freeListFreeFunc(matrixData->matrices, matrix);
    return true;
}

// To be called after writing elements directly. With stale flags, matrixMultiply would skip a
// matrix still marked identity, and matrixInvert would merely transpose one still marked
// orthonormal.
Matrix* matrixMarkModified(Matrix* matrix)
{
    matrix->flags &= ~(matrixFlagIdentity | matrixFlagOrthonormal);
    return matrix;
}

Matrix* matrixMultiply(Matrix* out, const Matrix* a, const Matrix* b)
{
    // The short cuts copy the whole matrix, flags included, so the result keeps what was known of
    // the other operand.
    if (isIdentity(a)) {
        if (out != b)
            *out = *b;
        return out;
    }
    if (isIdentity(b)) {
        if (out != a)
            *out = *a;
        return out;
    }
    // Read before the product because out may be a or b. A flag survives only if both operands
    // carry it.
    std::uint32_t flags = a->flags & b->flags;
    product(out, a, b);
    out->flags = flags;
    return out;
}

Matrix* matrixInvert(Matrix* out, const Matrix* in)
{
    if (isIdentity(in)) {
        if (out != in)
            *out = *in;
        return out;
    }
    // Copies of the rows, so that out may be the same matrix as in.
    const Vector3 r = in->right, u = in->up, a = in->at, p = in->position;
    // The whole mask must be set, not just part of it. The inverse of such axes is their
    // transpose, and the new position is the old one, negated and measured along each original
    // row; no division is needed.
    if ((in->flags & matrixFlagOrthonormal) == matrixFlagOrthonormal) {
        setAxes(out, {r.x, u.x, a.x}, {r.y, u.y, a.y}, {r.z, u.z, a.z}, {-dot(p, r), -dot(p, u), -dot(p, a)});
        out->flags = matrixFlagOrthonormal;
        return out;
    }
    // The columns of the inverse are the cross products of the rows.
    Vector3 c0 = cross(u, a), c1 = cross(a, r), c2 = cross(r, u);
    // Example: axes scaled by 2 with position (4, 0, 0) give c0 = (4, 0, 0) and determinant 8, so
    // right becomes (0.5, 0, 0) and the position's x becomes -(4 * 0.5) = -2.
    float determinant = dot(r, c0);
    // Both zeros leave the adjugate unscaled: a singular matrix gives finite
    // numbers whichever sign its determinant came out with.
    float scale = determinant == 0.0f ? 1.0f : 1.0f / determinant;
    Vector3 right{c0.x * scale, c1.x * scale, c2.x * scale};
    Vector3 up{c0.y * scale, c1.y * scale, c2.y * scale};
    Vector3 at{c0.z * scale, c1.z * scale, c2.z * scale};
    Vector3 position{-(p.x * right.x + p.y * up.x + p.z * at.x), -(p.x * right.y + p.y * up.y + p.z * at.y),
                     -(p.x * right.z + p.y * up.z + p.z * at.z)};
    setAxes(out, right, up, at, position);
    out->flags = 0;
    return out;
}

Matrix* matrixOrthonormalise(Matrix* out, const Matrix* in)
{
    Vector3 rows[3] = {in->right, in->up, in->at};
    float reciprocal[3];
    for (int i = 0; i < 3; ++i) {
        reciprocal[i] = mathTableInvSqrt(dot(rows[i], rows[i]));
        rows[i] = scaled(rows[i], reciprocal[i]);
    }
    enum { right = 0, up = 1, at = 2 };
    int kept, second;
    // A reciprocal of zero marks a row without a usable direction. The other two rows become the
    // pair, and the missing one is rebuilt from their cross product.
    if (reciprocal[right] <= 0.0f) {
        kept = up, second = at;
    } else if (reciprocal[up] <= 0.0f) {
        kept = at, second = right;
    } else if (reciprocal[at] <= 0.0f) {
        kept = right, second = up;
    } else {
        // With three usable rows, the pair closest to perpendicular is chosen, as the smallest
        // absolute dot product shows. That pair gives the best conditioned cross product.
        float upAt = std::fabs(dot(rows[up], rows[at]));
        float rightAt = std::fabs(dot(rows[right], rows[at]));
        float upRight = std::fabs(dot(rows[up], rows[right]));
        if (upAt < rightAt && upAt < upRight)
            kept = up, second = at;
        else if (upAt >= rightAt && rightAt < upRight)
            kept = at, second = right;
        else
            kept = right, second = up;
    }
    // The pairs (up, at), (at, right), (right, up) each make the third row in
    // that order, so the result keeps its handedness.
    int third = 3 - kept - second;
    // The kept row only has its length changed. The third is made perpendicular to the pair, then
    // the second is recomputed from those two, which turns it just far enough to be square to the
    // kept row.
    rows[third] = normalised(cross(rows[kept], rows[second]));
    rows[second] = normalised(cross(rows[third], rows[kept]));
    setAxes(out, rows[right], rows[up], rows[at], in->position);
    out->flags = (out->flags & ~matrixFlagIdentity) | matrixFlagOrthonormal;
    return out;
}

// The triple product of the axis rows; position plays no part. Scaling by (2, 3, 4) gives 24, and
// a mirrored set of axes gives a negative value.
float matrixDeterminant(const Matrix* m)
{
    return dot(m->right, cross(m->up, m->at));
}

// Sums squared deviations of the squared row lengths, so tolerances are compared with squares: one
// row of length 1.1 gives 1.21 - 1 = 0.21 and an error of about 0.044.
float matrixNormalityError(const Matrix* m)
{
    float e = 0.0f;
    for (const Vector3* row : {&m->right, &m->up, &m->at}) {
        float d = dot(*row, *row) - 1.0f;
        e += d * d;
    }
    return e;
}

float matrixOrthogonalityError(const Matrix* m)
{
    float au = dot(m->at, m->up), ar = dot(m->at, m->right), ur = dot(m->up, m->right);
    return au * au + ar * ar + ur * ur;
}

float matrixIdentityError(const Matrix* m)
{
    const Vector3 unit[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    const Vector3* rows[3] = {&m->right, &m->up, &m->at};
    float e = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float dx = rows[i]->x - unit[i].x, dy = rows[i]->y - unit[i].y, dz = rows[i]->z - unit[i].z;
        e += dx * dx + dy * dy + dz * dz;
    }
    return e + dot(m->position, m->position);
}

Matrix* matrixUpdateFlags(Matrix* matrix, const MatrixTolerances* tolerances)
{
    // Tolerances come from the caller if given, else from the open module, else from the default
    // constant.
    MatrixTolerances t{matrixDefaultTolerance, matrixDefaultTolerance, matrixDefaultTolerance};
    if (tolerances)
        t = *tolerances;
    else if (matrixData)
        t = matrixData->tolerances;
    bool normal = matrixNormalityError(matrix) <= t.normality;
    bool orthogonal = matrixOrthogonalityError(matrix) <= t.orthogonality;
    std::uint32_t flags = matrix->flags & ~(matrixFlagIdentity | matrixFlagOrthonormal);
    if (normal)
        flags |= matrixFlagNormal;
    if (orthogonal)
        flags |= matrixFlagOrthogonal;
    // Identity is only tested once both other properties hold, so it is never set without them.
    if (normal && orthogonal && matrixIdentityError(matrix) <= t.identity)
        flags |= matrixFlagIdentity;
    matrix->flags = flags;
    return matrix;
}

Matrix* matrixRotate(Matrix* matrix, const Vector3* axis, float angle, std::uint32_t combine)
{
    if (badCombine(combine))
        return nullptr;
    Vector3 unit = normalised(*axis);
    float radians = angle * degreesToRadians;
    return matrixRotateCosSin(matrix, &unit, 1.0f - std::cos(radians), std::sin(radians), combine);
}

// Takes 1 - cos and sin directly. The axis must already have unit length, since the result is
// flagged orthonormal without a check. For 90 degrees about (0, 0, 1), c1 and s are both 1, giving
// right = (0, 1, 0) and up = (-1, 0, 0), so the point (1, 0, 0) moves to (0, 1, 0).
Matrix* matrixRotateCosSin(Matrix* matrix, const Vector3* unitAxis, float c1, float s, std::uint32_t combine)
{
    if (badCombine(combine))
        return nullptr;
    const float x = unitAxis->x, y = unitAxis->y, z = unitAxis->z;
    Matrix r;
    r.right = {1.0f - (1.0f - x * x) * c1, x * y * c1 + z * s, x * z * c1 - y * s};
    r.up = {x * y * c1 - z * s, 1.0f - (1.0f - y * y) * c1, y * z * c1 + x * s};
    r.at = {x * z * c1 + y * s, y * z * c1 - x * s, 1.0f - (1.0f - z * z) * c1};
    r.position = {0.0f, 0.0f, 0.0f};
    r.flags = matrixFlagOrthonormal;

    if (combine == matrixCombineReplace || isIdentity(matrix)) {
        copyElements(matrix, &r);
        matrix->flags = matrixFlagOrthonormal;
        return matrix;
    }
    // Taken before the product overwrites the matrix. A rotation keeps orthonormal axes
    // orthonormal, but the identity flag must go.
    std::uint32_t flags = matrix->flags & matrixFlagOrthonormal;
    if (combine == matrixCombinePreConcat)
        product(matrix, &r, matrix);
    else
        product(matrix, matrix, &r);
    matrix->flags = flags;
    return matrix;
}

Matrix* matrixTranslate(Matrix* matrix, const Vector3* v, std::uint32_t combine)
{
    if (badCombine(combine))
        return nullptr;
    Vector3& p = matrix->position;
    switch (combine) {
    case matrixCombineReplace:
        setAxes(matrix, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, *v);
        matrix->flags = (matrix->flags | matrixFlagIdentity | matrixFlagOrthonormal) & ~matrixFlagIdentity;
        return matrix;
    case matrixCombinePreConcat: {
        const Matrix& m = *matrix;
        // Applied before the matrix, the offset is first carried through its axes. With right =
        // (0, 1, 0), an offset of (1, 0, 0) moves the position by (0, 1, 0); post-concatenation
        // would add (1, 0, 0) as it stands.
        Vector3 t{v->x * m.right.x + v->y * m.up.x + v->z * m.at.x, v->x * m.right.y + v->y * m.up.y + v->z * m.at.y,
                  v->x * m.right.z + v->y * m.up.z + v->z * m.at.z};
        p = {p.x + t.x, p.y + t.y, p.z + t.z};
        break;
    }
    default:
        p = {p.x + v->x, p.y + v->y, p.z + v->z};
        break;
    }
    matrix->flags &= ~matrixFlagIdentity;
    return matrix;
}

Matrix* matrixScale(Matrix* matrix, const Vector3* s, std::uint32_t combine)
{
    if (badCombine(combine))
        return nullptr;
    switch (combine) {
    case matrixCombineReplace:
        setAxes(matrix, {s->x, 0.0f, 0.0f}, {0.0f, s->y, 0.0f}, {0.0f, 0.0f, s->z}, {0.0f, 0.0f, 0.0f});
        break;
    // Scaling first stretches whole rows and leaves the position alone. Scaling last multiplies
    // columns, position included: with a factor of 2, a position of (1, 0, 0) stays put in the
    // first case and becomes (2, 0, 0) in the second.
    case matrixCombinePreConcat:
        matrix->right = scaled(matrix->right, s->x);
        matrix->up = scaled(matrix->up, s->y);
        matrix->at = scaled(matrix->at, s->z);
        break;
    default:
        for (Vector3* row : {&matrix->right, &matrix->up, &matrix->at, &matrix->position})
            *row = {row->x * s->x, row->y * s->y, row->z * s->z};
        break;
    }
    matrix->flags &= ~(matrixFlagIdentity | matrixFlagOrthonormal);
    return matrix;
}

Matrix* matrixTransform(Matrix* matrix, const Matrix* other, std::uint32_t combine)
{
    if (badCombine(combine))
        return nullptr;
    // The product's identity short-cuts are the ones each mode asks for.
    switch (combine) {
    case matrixCombineReplace:
        if (matrix != other)
            *matrix = *other;
        return matrix;
    case matrixCombinePreConcat:
        return matrixMultiply(matrix, other, matrix);
    default:
        return matrixMultiply(matrix, matrix, other);
    }
}

void* matrixModuleOpen(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<MatrixModuleData*>(renderEnginePluginData(offset));
    // The shared pointer and the count are set only after this list exists, so a failed open
    // changes neither.
    data->matrices = freeListCreate(sizeof(Matrix), 256, alignof(Matrix), 1, hintMatrixList);
    if (!data->matrices)
        return nullptr;
    data->identityMask = matrixFlagIdentity;
    data->tolerances = {matrixDefaultTolerance, matrixDefaultTolerance, matrixDefaultTolerance};
    data->multiply = matrixMultiplyDefault;
    matrixData = data;
    ++matrixModuleOpens;
    return instance;
}

void* matrixModuleClose(void* instance, std::int32_t offset, std::int32_t)
{
    auto* data = static_cast<MatrixModuleData*>(renderEnginePluginData(offset));
    // Clearing the list pointer keeps a repeated close, or one after a failed open, from
    // destroying the list or lowering the count again.
    if (data && data->matrices) {
        freeListDestroy(data->matrices);
        data->matrices = nullptr;
        --matrixModuleOpens;
    }
    matrixData = nullptr;
    return instance;
}

std::int32_t matrixModuleOpenCount()
{
    return matrixModuleOpens;
}
