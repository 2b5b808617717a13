// Double-precision references for the engine's float maths, written apart
// from the engine so that the tests compare against independent results.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "engine/core/matrix.h"

// Rows right, up, at, position; points are rows: p' = p * M.
struct RefMatrix {
    double m[4][3];
};

inline RefMatrix toRef(const Matrix& a)
{
    const Vector3* rows[4] = {&a.right, &a.up, &a.at, &a.position};
    RefMatrix r;
    for (int i = 0; i < 4; ++i) {
        r.m[i][0] = rows[i]->x;
        r.m[i][1] = rows[i]->y;
        r.m[i][2] = rows[i]->z;
    }
    return r;
}

inline RefMatrix refMultiply(const RefMatrix& a, const RefMatrix& b)
{
    RefMatrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = i == 3 ? b.m[3][j] : 0.0;
            for (int k = 0; k < 3; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

inline double refDeterminant(const RefMatrix& a)
{
    const auto& m = a.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The inverse by Gauss-Jordan elimination on the 3x3 part.
inline RefMatrix refInvert(const RefMatrix& a)
{
    double w[3][6];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            w[i][j] = a.m[i][j];
            w[i][j + 3] = i == j ? 1.0 : 0.0;
        }
    for (int c = 0; c < 3; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::fabs(w[r][c]) > std::fabs(w[pivot][c]))
                pivot = r;
        for (int j = 0; j < 6; ++j)
            std::swap(w[c][j], w[pivot][j]);
        double d = w[c][c];
        for (int j = 0; j < 6; ++j)
            w[c][j] /= d;
        for (int r = 0; r < 3; ++r) {
            if (r == c)
                continue;
            double f = w[r][c];
            for (int j = 0; j < 6; ++j)
                w[r][j] -= f * w[c][j];
        }
    }
    RefMatrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = w[i][j + 3];
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = -(a.m[3][0] * r.m[0][j] + a.m[3][1] * r.m[1][j] + a.m[3][2] * r.m[2][j]);
    return r;
}

// Rotation about a unit axis by an angle in radians, right-handed for row
// vectors: rotating x about z by 90 degrees gives y.
inline RefMatrix refRotation(double x, double y, double z, double radians)
{
    double c = std::cos(radians), s = std::sin(radians), t = 1.0 - c;
    RefMatrix r{};
    double rows[3][3] = {{t * x * x + c, t * x * y + z * s, t * x * z - y * s},
                         {t * x * y - z * s, t * y * y + c, t * y * z + x * s},
                         {t * x * z + y * s, t * y * z - x * s, t * z * z + c}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = rows[i][j];
    return r;
}

inline double refMaxDifference(const RefMatrix& a, const Matrix& b)
{
    RefMatrix f = toRef(b);
    double worst = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            worst = std::fmax(worst, std::fabs(a.m[i][j] - f.m[i][j]) / std::fmax(1.0, std::fabs(a.m[i][j])));
    return worst;
}

// Affine matrices with entries in [-4, 4], flags 0, pads marked.
class MatrixSource {
public:
    explicit MatrixSource(std::uint32_t seed) : random_(seed) {}

    float value() { return std::uniform_real_distribution<float>(-4.0f, 4.0f)(random_); }
    Vector3 vector() { return {value(), value(), value()}; }
    Matrix general()
    {
        Matrix m;
        m.right = vector();
        m.up = vector();
        m.at = vector();
        m.position = vector();
        m.flags = 0;
        m.pad1 = 0xA1;
        m.pad2 = 0xA2;
        m.pad3 = 0xA3;
        return m;
    }
    // A rotation about a random unit axis, and a translation.
    Matrix rigid()
    {
        Vector3 axis = vector();
        double length = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
        RefMatrix r = refRotation(axis.x / length, axis.y / length, axis.z / length, value());
        Matrix m = general();
        Vector3* rows[3] = {&m.right, &m.up, &m.at};
        for (int i = 0; i < 3; ++i)
            *rows[i] = {float(r.m[i][0]), float(r.m[i][1]), float(r.m[i][2])};
        m.flags = matrixFlagOrthonormal;
        return m;
    }

private:
    std::mt19937 random_;
};
