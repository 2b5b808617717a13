// The engine's three-float vector and its table-driven square roots.
#pragma once

struct Vector3 {
    float x, y, z;
};

// Square root and reciprocal square root from two 4096-entry tables, accurate
// to about one part in 4096; 0 gives 0. Negative inputs are not supported.
float mathTableSqrt(float x);
float mathTableInvSqrt(float x);
